// The review inbox's selection: long slices nothing describes, open digest
// questions, the order, the cut at four and the texts.

#include <gtest/gtest.h>

#include "app/Views/Today/TodayTestSupport.h"
#include "app/Presentation/ReviewInbox.h"
#include "core/StableIdentifier.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdaveCore::TavikSharedStateRecord;

namespace {

TimelineDigestClarification question(const std::string &candidate, const std::string &opening) {
    return {candidate, std::nullopt, "观察", opening, {}};
}

TavikSharedStateRecord confirmation(const std::string &candidate, const std::string &status) {
    return TavikSharedStateRecord(ZurevEdaveCore::TavikStableIdentifier::uuid("timeline-confirmation", candidate),
                                  ZurevEdaveCore::TavikSharedStateRecordKind::pendingConfirmation, status,
                                  "timeline-confirmation|" + candidate, "{}", at(8), at(8), std::nullopt, std::nullopt);
}

std::vector<std::string> ids(const std::vector<TodayReviewRowModel> &rows) {
    std::vector<std::string> out;
    for (const auto &row : rows) out.push_back(row.item.id);
    return out;
}

}  // namespace

TEST(TodayInbox, LengthRuleTakesTwentyMinutesOfUndescribedActivity) {
    pinTimeZone();
    ActivityTimelineItem exact = item("exact", {session(1, "A", "工作", at(9), 1200)});
    ActivityTimelineItem short1199 = item("short", {session(2, "A", "工作", at(10), 1199)});
    // 15 minutes of sessions over a 25-minute span: the span counts.
    ActivityTimelineItem spread =
        item("spread", {session(3, "A", "工作", at(11), 450), session(4, "A", "工作", at(11, 17), 450)});
    ActivityTimelineItem titled = item("titled", {session(5, "A", "工作", at(12), 4000, "设计稿.sketch")});
    ActivityTimelineItem noted = item("noted", {session(6, "A", "工作", at(13), 4000)});
    noted.annotation = TimelineAnnotation{};
    noted.annotation->activityLabel = "写作";
    ActivityTimelineItem reviewed = item("reviewed", {session(7, "A", "工作", at(14), 4000)});
    reviewed.annotation = TimelineAnnotation{};
    reviewed.annotation->isReviewed = true;
    ActivityTimelineItem run = item("run", {session(8, "A", "工作", at(15), 4000)});
    run.fragments.push_back(item("fragment", {session(9, "A", "工作", at(15), 100)}));
    ActivityTimelineItem gap = item("gap", {session(10, "A", "工作", at(16), 4000)});
    gap.kind = ActivityTimelineItem::Kind::gap;

    const std::vector<ActivityTimelineItem> items = {exact, short1199, spread, titled, noted, reviewed, run, gap};
    const auto byLength = TodayInbox::rows(items, {});
    EXPECT_EQ(ids(byLength), (std::vector<std::string>{"spread", "exact"}));
    EXPECT_EQ(byLength[1].detail, "20 分钟没有可说明的证据 · 09:00");
    EXPECT_EQ(byLength[1].focusID, "today-review:exact");

    // Open questions bring in what the length rule never takes, and a slice
    // that qualifies both ways shows the question.
    const auto asked = TodayInbox::rows(
        items, {question("reviewed", "这段在做什么？"), question("run", "来回切换？"), question("gap", "这里空着？"),
                question("exact", "是在开会吗？"), question("fragment", "不会单独出现")});
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(ids(asked), (std::vector<std::string>{"reviewed", "run", "gap", "spread"}));
    EXPECT_EQ(asked[0].detail, "这段在做什么？ · 14:00");
    const auto withExact = TodayInbox::rows({exact}, {question("exact", "是在开会吗？")});
    ASSERT_EQ(withExact.size(), 1u);
    EXPECT_EQ(withExact[0].detail, "是在开会吗？ · 09:00");
}

TEST(TodayInbox, SevenQualifyingSlicesShowTheFourLongestInTimelineOrderOnTies) {
    pinTimeZone();
    std::vector<ActivityTimelineItem> items;
    const double lengths[] = {1300, 2000, 1300, 5000, 1250, 2000, 1400};
    for (int i = 0; i < 7; ++i)
        items.push_back(item("s" + std::to_string(i), {session(i, "A", "工作", at(8 + i), lengths[i])}));
    const auto rows = TodayInbox::rows(items, {});
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"s3", "s1", "s5", "s6"}));
    EXPECT_EQ(TodayInbox::headerDetail(rows.size()), "4 段活动需要补充理解");
    EXPECT_EQ(TodayInbox::headerDetail(0), "暂无待确认项");
    EXPECT_EQ(TodayInbox::emptyText(true), "今天暂时没有需要确认的时间片。");
    EXPECT_EQ(TodayInbox::emptyText(false), "这一天暂时没有需要确认的时间片。");
}

TEST(TodayInbox, OnlyOpenQuestionsOfADigestOfTheCurrentInputsCount) {
    TimelineDigest digest;
    digest.sourceFingerprint = "current";
    digest.clarifications = std::vector<TimelineDigestClarification>{question("a", "第一问"), question("b", "已回答"),
                                                                     question("a", "重复"), question("c", "仍在等待")};
    const std::vector<TavikSharedStateRecord> records = {confirmation("b", "confirmed"), confirmation("c", "pending")};
    const auto open = TodayInbox::openClarifications(digest, "current", records);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].opening, "第一问");
    EXPECT_EQ(open[1].candidateID, "c");
    EXPECT_TRUE(TodayInbox::openClarifications(digest, "moved-on", records).empty());
    EXPECT_TRUE(TodayInbox::openClarifications(std::nullopt, "current", records).empty());
}
