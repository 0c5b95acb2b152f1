// The local day report and the local periodic review with its Markdown.

#include <gtest/gtest.h>

#include "app/Analysis/LocalReports.h"
#include "support/ScopedEnv.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
using ItemKind = DayReportSnapshot::ItemKind;

namespace {

DayInsight insight(std::string title) {
    return DayInsight{"observation:x", "observation", std::move(title), "detail", "09:00–10:00", {}};
}

TEST(LocalDayReportTest, FactsFromLiveSessions) {
    DayReportSnapshot snapshot;
    snapshot.sessionCount = 5;
    snapshot.totalDuration = 5400;
    snapshot.items = {{ItemKind::activity, 0}, {ItemKind::activity, 1200}, {ItemKind::capture, 0}};
    snapshot.appUsage = {{"Editor", 3000}, {"Browser", 1200}, {"Mail", 600}, {"Music", 60}};
    snapshot.categoryUsage = {{"工作", 3600}, {"娱乐", 1800}};
    snapshot.timeBuckets = {{"上午", 3000}, {"下午", 2400}};
    snapshot.conflicts = {"日记与记录不一致", "手机与电脑不一致"};
    snapshot.insights = {insight("写代码")};

    LocalDayReport report = LocalDayReportBuilder::make(snapshot, "备用", LocalDayReportKind::zazarArchive);
    EXPECT_EQ(report.kind, LocalDayReportKind::observedFacts);
    EXPECT_EQ(report.headline, "已记录 5 段实时片段，共 1 小时 30 分。");
    EXPECT_EQ(report.highlights, (std::vector<std::string>{"主要使用：Editor 50 分钟、Browser 20 分钟、Mail 10 分钟",
                                                           "时间分类：工作 1 小时 · 娱乐 30 分钟",
                                                           "分时记录：上午 50 分钟 · 下午 40 分钟"}));
    EXPECT_EQ(report.overview,
              "已记录 5 段实时片段，共 1 小时 30 分。 主要使用：Editor 50 分钟、Browser 20 分钟、Mail 10 分钟。 "
              "时间分类：工作 1 小时 · 娱乐 30 分钟。 分时记录：上午 50 分钟 · 下午 40 分钟。 日记与记录不一致。 "
              "手机与电脑不一致。");
    EXPECT_EQ(report.insights, snapshot.insights);
    EXPECT_EQ(report.sourceLine, "本地事实整理 · 基于本机实时片段与快记 · 未使用 AI");

    DayReportSnapshot bare;
    bare.sessionCount = 1;
    bare.totalDuration = 30;
    bare.items = {{ItemKind::activity, 30}};
    LocalDayReport plain = LocalDayReportBuilder::make(bare, "", LocalDayReportKind::noEvidence);
    EXPECT_EQ(plain.overview, plain.headline);
    EXPECT_EQ(plain.headline, "已记录 1 段实时片段，共 不到 1 分钟。");
    EXPECT_TRUE(plain.highlights.empty());
    EXPECT_EQ(plain.sourceLine, "本地事实整理 · 基于本机实时片段 · 未使用 AI");
}

TEST(LocalDayReportTest, QuickNotesOnlyAndFallbacks) {
    DayReportSnapshot notes;
    notes.items = {{ItemKind::capture, 0}, {ItemKind::capture, 0}, {ItemKind::activity, 0}};
    notes.insights = {insight("一"), insight("二"), insight("三"), insight("四")};
    LocalDayReport report = LocalDayReportBuilder::make(notes, "备用", LocalDayReportKind::noEvidence);
    EXPECT_EQ(report.kind, LocalDayReportKind::observedFacts);
    EXPECT_EQ(report.headline, "这一天留下了 2 条快记。");
    EXPECT_EQ(report.highlights, (std::vector<std::string>{"一", "二", "三"}));
    EXPECT_EQ(report.overview, "这一天留下了 2 条快记。 一 二 三");
    EXPECT_EQ(report.sourceLine, "本地事实整理 · 基于快记 · 未使用 AI");
    notes.insights.clear();
    EXPECT_EQ(LocalDayReportBuilder::make(notes, "", LocalDayReportKind::noEvidence).overview,
              "这一天留下了 2 条快记。");

    DayReportSnapshot idle;
    idle.sessionCount = 2;
    idle.items = {{ItemKind::activity, 0}, {ItemKind::gap, 0}};
    idle.insights = {insight("一")};
    const std::vector<std::pair<LocalDayReportKind, std::string>> kinds = {
        {LocalDayReportKind::zazarArchive, "日记档案内容 · 来源文本，未由本页实时片段验证"},
        {LocalDayReportKind::sourceSnapshot, "数据源摘要 · 来自导入快照，未由本页实时片段验证"},
        {LocalDayReportKind::noEvidence, "当前没有足够的日记内容或实时片段；未知不代表未发生"},
        {LocalDayReportKind::observedFacts, "本地事实整理 · 基于本机实时片段与快记 · 未使用 AI"},
    };
    for (const auto &[kind, line] : kinds) {
        LocalDayReport fallback = LocalDayReportBuilder::make(idle, "  日记原文\n", kind);
        EXPECT_EQ(fallback.kind, kind);
        EXPECT_EQ(fallback.overview, "  日记原文\n");
        EXPECT_EQ(fallback.headline, "  日记原文\n");
        EXPECT_TRUE(fallback.highlights.empty());
        EXPECT_EQ(fallback.insights, idle.insights);
        EXPECT_EQ(fallback.sourceLine, line);
    }
}

class LocalReviewTest : public ::testing::Test {
protected:
    void SetUp() override { ZazarEntry::resetDateFormatterForTesting(); }
    void TearDown() override { ZazarEntry::resetDateFormatterForTesting(); }

    Date day(std::string_view key) const { return *calendar_.parseDayKey(key); }

    ActivitySession session(std::string category, Date start, double seconds) const {
        ActivitySession value;
        value.id = Uuid::random();
        value.appName = "App";
        value.bundleID = "app";
        value.category = std::move(category);
        value.start = start;
        value.end = start.addingSeconds(seconds);
        return value;
    }

    ZurevEdaveTest::ScopedEnv tz_{"TZ", "America/New_York"};
    Calendar calendar_ = Calendar::withTimeZone("America/New_York");
};

ZazarEntry entry(std::string date, std::optional<double> score, std::optional<std::string> overview,
                 std::optional<std::string> daily = std::nullopt) {
    ZazarEntry value;
    value.date = std::move(date);
    value.score = score;
    value.overview = std::move(overview);
    value.daily = std::move(daily);
    return value;
}

TEST_F(LocalReviewTest, SumsAWeekDayByDay) {
    // 2026-03-02 is a Monday; clocks change on Sunday 2026-03-08.
    Date monday = day("2026-03-02");
    std::vector<ActivitySession> sessions = {
        session("工作", monday.addingSeconds(9 * 3600), 3600),
        session("工作", monday.addingSeconds(9.5 * 3600), 3600),       // overlaps: counts from 10:00
        session("娱乐", monday.addingSeconds(-1800), 3600),            // from the day before: 30 min here
        session("学习", day("2026-03-08").addingSeconds(1800), 7200),  // across the clock change
        session("娱乐", day("2026-03-09").addingSeconds(3600), 600),   // after the period
    };
    ActivitySession screenSaver = session("其他", day("2026-03-03").addingSeconds(3600), 3600);
    screenSaver.appName = "ScreenSaverEngine";
    screenSaver.bundleID = "com.apple.screensaver.engine";
    sessions.push_back(screenSaver);  // not recordable: no time on its day
    std::vector<ZazarEntry> entries = {
        entry("2026-03-02", 70, "写了"),
        entry("2026-03-03", 120, "   ", "正文"),  // unusable score; blank overview is no writing day
        entry("2026-03-04", 60, "", "正文"),
        entry("2026-03-04", 81, std::nullopt),  // the later entry of a date decides
        entry("2026-03-09", 90, "期外"),
    };
    std::map<std::string, std::vector<QuickCapture>> captures = {{"2026-03-02", {QuickCapture{}}},
                                                                 {"2026-03-08", {QuickCapture{}, QuickCapture{}}},
                                                                 {"2026-03-09", {QuickCapture{}}}};

    LocalReview review = LocalReview::make(monday.addingSeconds(15 * 3600), day("2026-03-08").addingSeconds(60),
                                           entries, sessions, captures, calendar_);
    EXPECT_EQ(review.start, monday);
    EXPECT_EQ(review.end, day("2026-03-08"));
    ASSERT_EQ(review.days.size(), 7u);
    EXPECT_EQ(review.days[0], (LocalReview::Day{"2026-03-02", 1800 + 3600 + 1800, 70}));
    EXPECT_EQ(review.days[1], (LocalReview::Day{"2026-03-03", 0, std::nullopt}));
    EXPECT_EQ(review.days[2], (LocalReview::Day{"2026-03-04", 0, 81}));
    EXPECT_EQ(review.days[6], (LocalReview::Day{"2026-03-08", 7200, std::nullopt}));
    EXPECT_EQ(review.writingDays, 1);
    EXPECT_EQ(review.moodSamples, 2);
    EXPECT_EQ(review.averageMood, 75.5);
    EXPECT_EQ(review.captureCount, 3);
    EXPECT_EQ(review.duration, 14400);
    EXPECT_EQ(review.categories, (std::vector<UsageTotal>{{"学习", 7200}, {"工作", 5400}, {"娱乐", 1800}}));
    EXPECT_EQ(review.markdown(),
              "# 沃岚回顾 · 2026-03-02 – 2026-03-08\n"
              "- 写下日记：1 天\n"
              "- 快记：3 条\n"
              "- 实时足迹：4 小时\n"
              "- 平均心情：76 / 100（2 天评分）\n"
              "\n"
              "## 时间分布\n"
              "\n"
              "- 学习：2 小时\n"
              "- 工作：1 小时 30 分\n"
              "- 娱乐：30 分钟\n"
              "\n"
              "仅统计已有记录；缺失评分不按零计算，未记录时段不代表休息。");
}

TEST_F(LocalReviewTest, EmptyAndReversedPeriods) {
    std::vector<ZazarEntry> entries = {entry("2026-03-02", 70, "写了"), entry("2026-03-03", 80, "写了")};
    LocalReview reversed = LocalReview::make(day("2026-03-03"), day("2026-03-02"), entries, {}, {}, calendar_);
    EXPECT_TRUE(reversed.days.empty());
    EXPECT_EQ(reversed.duration, 0);
    EXPECT_EQ(reversed.writingDays, 0);
    EXPECT_FALSE(reversed.averageMood);

    LocalReview quiet = LocalReview::make(day("2026-03-03"), day("2026-03-03"), entries, {}, {}, calendar_);
    EXPECT_EQ(quiet.averageMood, 80);
    EXPECT_EQ(quiet.markdown(),
              "# 沃岚回顾 · 2026-03-03 – 2026-03-03\n- 写下日记：1 天\n- 快记：0 条\n- 实时足迹：0 分钟\n"
              "- 平均心情：80 / 100（1 天评分）\n\n## "
              "时间分布\n\n\n仅统计已有记录；缺失评分不按零计算，未记录时段不代表休息。");
    LocalReview none = LocalReview::make(day("2026-03-05"), day("2026-03-05"), entries, {}, {}, calendar_);
    EXPECT_NE(none.markdown().find("\n- 心情：暂无评分\n"), std::string::npos);
}

}  // namespace
