#include <gtest/gtest.h>

#include "TimelineTestSupport.h"

using namespace TimelineTest;
using namespace ZurevEdaveMac;
using Kind = ActivityTimelineItem::Kind;

namespace {

ActivityTimelineItem gapItem() {
    ActivityTimelineItem item;
    item.id = "gap-x";
    item.kind = Kind::gap;
    item.start = at(10);
    item.end = at(11);
    return item;
}

ActivityTimelineItem noteItem(std::optional<std::string> tag) {
    ActivityTimelineItem item;
    item.kind = Kind::capture;
    item.capture = note(1, at(9), " 买牛奶 ", std::move(tag));
    item.id = "capture-" + item.capture->id.uuidString();
    item.start = item.end = at(9);
    return item;
}

ActivityTimelineItem placeItem() {
    ActivityTimelineItem item;
    item.kind = Kind::place;
    item.placeMarker = marker(1, at(9), "公司", "停留 20 分钟");
    item.id = "place-x";
    item.start = item.end = at(9);
    return item;
}

}  // namespace

TEST(TimelinePresentationTest, CategoryAndApplicationsOfARow) {
    EXPECT_EQ(noteItem(std::nullopt).category(), "快记");
    EXPECT_EQ(placeItem().category(), "地点");
    EXPECT_EQ(gapItem().category(), "未记录");
    auto row =
        activityItem({session(1, at(10), at(10, 10), "工作", "B"), session(2, at(10, 10), at(10, 20), "娱乐", "A"),
                      session(3, at(11), at(10, 50), "娱乐", "C")});
    row.annotation = annotation("", "", "", "看球");
    EXPECT_EQ(row.category(), "工作") << "the first session's, never the label";
    const std::vector<TimelineAppUsage> apps = {{"A", 600}, {"B", 600}, {"C", 0}};
    EXPECT_EQ(row.apps(), apps);
}

TEST(TimelinePresentationTest, GapNoteAndPlaceTexts) {
    const auto gap = gapItem();
    EXPECT_FALSE(gap.evidenceRef());
    EXPECT_EQ(gap.duration(), 0);
    EXPECT_EQ(gap.title(), "没有记录的时间");
    EXPECT_EQ(gap.evidenceLine(), "这段时间没有实时足迹");
    EXPECT_EQ(gap.summary(), "这段时间没有实时足迹");
    EXPECT_FALSE(gap.needsReviewReason());

    struct Case {
        std::optional<std::string> tag;
        std::string evidenceLine;
        std::string summary;
    };
    for (const Case &c : {Case{std::nullopt, "手动记录", "留给这一天的一句话"}, Case{"  ", "手动记录", "  "},
                          Case{" 家务 ", "家务", " 家务 "}}) {
        const auto item = noteItem(c.tag);
        EXPECT_EQ(item.evidenceLine(), c.evidenceLine);
        EXPECT_EQ(item.summary(), c.summary);
        EXPECT_EQ(item.title(), " 买牛奶 ") << "as stored";
        EXPECT_EQ(item.evidenceRef(), "capture:" + item.capture->id.uuidString());
    }
    const auto place = placeItem();
    EXPECT_EQ(place.evidenceRef(), "raw:" + place.placeMarker->id.uuidString());
    EXPECT_EQ(place.title(), "公司");
    EXPECT_EQ(place.evidenceLine(), "停留 20 分钟");
    EXPECT_EQ(place.narrativeTitle(), "公司");
}

TEST(TimelinePresentationTest, ReviewReasonForLongStretchesThatNothingDescribes) {
    const std::string reason = "20 分钟没有可说明的证据";
    struct Case {
        const char *what;
        Date sessionEnd;
        Date rowEnd;
        std::optional<TimelineAnnotation> annotation;
        std::optional<std::string> windowTitle;
        bool needsReview;
    };
    const Case cases[] = {
        {"exactly 1200 s", at(10, 20), at(10, 20), std::nullopt, std::nullopt, true},
        {"1199 s", at(10, 19, 59), at(10, 19, 59), std::nullopt, std::nullopt, false},
        {"1000 s of session over a 1300 s span", at(10, 16, 40), at(10, 21, 40), std::nullopt, std::nullopt, true},
        {"a note explains it", at(10, 30), at(10, 30), annotation("", "开会"), std::nullopt, false},
        {"reviewed", at(10, 30), at(10, 30), annotation("", "", "", "", true), std::nullopt, false},
        {"blank annotation", at(10, 30), at(10, 30), annotation(" ", "\t", "\n", "　"), std::nullopt, true},
        {"a window title", at(10, 30), at(10, 30), std::nullopt, "周报.docx", false},
        {"a blank window title", at(10, 30), at(10, 30), std::nullopt, "  ", true},
    };
    for (const Case &c : cases) {
        auto item = activityItem({session(1, at(10), c.sessionEnd, "工作", "Xcode", c.windowTitle)});
        item.end = c.rowEnd;
        item.annotation = c.annotation;
        EXPECT_EQ(item.needsReviewReason(), c.needsReview ? std::optional(reason) : std::nullopt) << c.what;
    }
    // A negative span counts the sessions alone.
    auto backwards = activityItem({session(1, at(10), at(10, 30))});
    backwards.end = at(9);
    EXPECT_EQ(backwards.needsReviewReason(), reason);
}

TEST(TimelinePresentationTest, TitlesAndEvidenceLinesOfActivityRows) {
    auto row = activityItem({session(1, at(10), at(10, 20), "工作", "终端"),
                             session(2, at(10, 20), at(10, 40), "工作", "Xcode"),
                             session(3, at(10, 40), at(10, 45), "工作", "Safari")});
    EXPECT_EQ(row.title(), "Xcode、终端 · 工作") << "equal times by name";
    EXPECT_EQ(row.narrativeTitle(), "使用 Xcode、终端");
    EXPECT_EQ(row.appComposition(), "Xcode 20 分钟 · 终端 20 分钟");
    EXPECT_EQ(row.evidenceLine(), row.appComposition());
    EXPECT_EQ(row.summary(), "Xcode · 终端 · Safari · 3 个原始片段");
    EXPECT_EQ(row.evidenceRef(), "raw:" + row.sessions[0].id.uuidString());

    // Annotation texts lead, trimmed; a blank title falls through to the label.
    row.annotation = annotation("   ", "  细节 ", "", " 写代码 ");
    EXPECT_EQ(row.title(), "写代码");
    EXPECT_EQ(row.narrativeTitle(), "写代码");
    EXPECT_EQ(row.evidenceLine(), "细节");
    EXPECT_EQ(row.category(), "工作");

    // Span against foreground time: 3000 s of 3600 is below 0.85, 3100 is not.
    for (double seconds : {3000.0, 3100.0}) {
        auto one = activityItem({session(1, at(14), at(14).addingSeconds(seconds), "工作", "Xcode")});
        one.end = at(15);
        EXPECT_EQ(one.evidenceLine(), seconds < 3060 ? "跨度 1 小时 · 实际前台 50 分钟" : "");
        EXPECT_EQ(one.title(), "Xcode · 工作");
    }
    // Durations over an hour read in hours and " 分", as the activity formatter writes them.
    auto long_ = activityItem({session(1, at(14), at(14, 50), "工作", "Xcode")});
    long_.end = at(15, 30);
    EXPECT_EQ(long_.evidenceLine(), "跨度 1 小时 30 分 · 实际前台 50 分钟");
    auto titled = activityItem({session(1, at(14), at(14, 5), "工作", "Xcode", " "),
                                session(2, at(14, 5), at(14, 9), "工作", "Xcode", "main.cpp")});
    EXPECT_EQ(titled.narrativeTitle(), "main.cpp");
    EXPECT_EQ(titled.evidenceLine(), "main.cpp");
    EXPECT_EQ(titled.summary(), "main.cpp");
}

TEST(TimelinePresentationTest, FoldedRunsTakeTheirShape) {
    ActivityTimelineItem run;
    run.kind = Kind::activity;
    for (int i = 0; i < 3; ++i) {
        run.fragments.push_back(
            activityItem({session(i, at(9, i), at(9, i, 50), "工作", "Xcode", "文件 " + std::to_string(i))}));
        run.sessions.push_back(run.fragments.back().sessions[0]);
    }
    run.start = at(9);
    run.end = at(9, 2, 50);
    EXPECT_EQ(run.title(), "Xcode 里的 3 段短切换") << "the shape wins over window titles";
    EXPECT_FALSE(run.evidenceRef());
    EXPECT_FALSE(run.needsReviewReason());
    EXPECT_EQ(run.evidenceLine(), "跨度 2 分钟");
    // Matching looks only into the fragments.
    EXPECT_TRUE(run.matches("文件 2", std::nullopt));
    EXPECT_FALSE(run.matches("文件 2", std::string("娱乐")));
}

TEST(TimelinePresentationTest, SearchAndCategoryFilter) {
    auto row = activityItem({session(1, at(10), at(10, 30), "工作", "Visual Studio Code", "Résumé.md")});
    row.annotation = annotation("讨论", "和小王讨论", "会议室 A");
    auto place = placeItem();
    struct Case {
        const ActivityTimelineItem *item;
        std::string query;
        std::optional<std::string> category;
        bool matches;
    };
    const auto note = noteItem("家务");
    const Case cases[] = {
        {&row, " \n ", std::nullopt, true},
        {&row, "  ", std::string("工作"), true},
        {&note, "", std::string("工作"), false},
        {&row, "resume", std::nullopt, true},
        {&row, "VISUAL studio", std::nullopt, true},
        {&row, "小王", std::nullopt, true},
        {&row, "会议室", std::nullopt, false},
        {&note, "家务", std::nullopt, true},
        {&place, "iphone_1", std::string("地点"), true},
        {&place, "studio", std::nullopt, false},
    };
    for (const Case &c : cases) EXPECT_EQ(c.item->matches(c.query, c.category), c.matches) << c.query;
}
