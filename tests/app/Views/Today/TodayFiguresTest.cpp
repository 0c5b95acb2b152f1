// The Today page's day figures: focus share, health line, category slices,
// the local report's fallback, place clues and the recording status line.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TodayTestSupport.h"
#include "app/Views/Today/TodayFigures.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Uuid;

TEST(TodayFigures, FocusShareRoundsHalvesAwayAndMarksTinyShares) {
    pinTimeZone();
    struct Case {
        double focus;
        const char *expected;
    } cases[] = {
        {0.4, "占全部记录不足 1%"}, {0, "占全部记录 0%"}, {99.5, "占全部记录 100%"},
        {100.5, "占全部记录 101%"}, {1, "占全部记录 1%"}, {250, "占全部记录 250%"},
    };
    for (const Case &c : cases) EXPECT_EQ(TodayFigures::focusShareText(c.focus, 100), c.expected) << c.focus;
}

TEST(TodayFigures, HealthLineShowsWhatIsKnownAndNeverCountsMissingAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<IOSHealthSummary> health;
        const char *expected;
    } cases[] = {
        {std::nullopt, "健康数据未知，不按零计算"},
        {IOSHealthSummary{.distanceKM = 3.2}, "健康数据部分缺失"},
        {IOSHealthSummary{.sleepMinutes = 450}, "睡眠 7.5h"},
        {IOSHealthSummary{.steps = 12000}, "步数 12000"},
        {IOSHealthSummary{.activeEnergyKcal = 320.9}, "活动 320kcal"},
        {IOSHealthSummary{.steps = 8000, .activeEnergyKcal = 320.9, .sleepHours = 7, .sleepMinutes = 10},
         "睡眠 7.0h · 步数 8000 · 活动 320kcal"},
        // Energy figures the export mangled are left out like missing ones.
        {IOSHealthSummary{.activeEnergyKcal = inf}, "健康数据部分缺失"},
        {IOSHealthSummary{.activeEnergyKcal = nan}, "健康数据部分缺失"},
        {IOSHealthSummary{.steps = 5, .activeEnergyKcal = 1e30}, "步数 5"},
        {IOSHealthSummary{.steps = 5, .activeEnergyKcal = -inf}, "步数 5"},
    };
    for (const Case &c : cases) EXPECT_EQ(TodayFigures::healthSummary(c.health), c.expected) << c.expected;
}

TEST(TodayFigures, CategorySlicesAreFiveSharesOfTheWholeDay) {
    FusedDayStats stats;
    const char *names[] = {"工作", "学习", "创作", "娱乐", "未记录", "沟通", "系统"};
    for (int i = 0; i < 7; ++i) stats.categoryUsage.push_back({names[i], 600.0 * (7 - i), 1, names[i]});
    const double total = 600.0 * 28;
    const auto slices = TodayFigures::categorySlices(stats);
    ASSERT_EQ(slices.size(), 5u);
    EXPECT_EQ(slices[0], (TodayCategorySlice{"工作", "1 小时 10 分", false, 4200 / total}));
    EXPECT_DOUBLE_EQ(slices[4].fraction, 1800 / total);
    EXPECT_TRUE(slices[4].usesTertiaryTint);  // 未记录
    EXPECT_EQ(TodayFigures::workDuration(stats), 600.0 * (7 + 6 + 5));
    EXPECT_EQ(TodayFigures::entertainmentDuration(stats), 600.0 * 4);

    FusedDayStats idle;
    idle.categoryUsage.push_back({"工作", 0, 0, "工作"});
    EXPECT_TRUE(TodayFigures::categorySlices(idle).empty());
    EXPECT_TRUE(TodayFigures::categorySlices(FusedDayStats{}).empty());
    EXPECT_EQ(TodayFigures::entertainmentDuration(idle), 0);
}

TEST(TodayFigures, LocalReportFallbackPrefersDiaryThenHeadlineThenNodes) {
    FusedDayStats stats;
    ActivityTimeline timeline;
    timeline.items.resize(4);
    ZazarEntry blankOverview;
    blankOverview.overview = "  \n";
    blankOverview.daily = "写在 daily 里";
    // A present overview of white space wins over daily, then trims to nothing.
    EXPECT_EQ(TodayFigures::localReportFallback(blankOverview, stats, timeline),
              (TodayFigures::LocalReportFallback{"这一天已有 4 个时间节点，可以沿时间线查看。",
                                                 LocalDayReportKind::noEvidence}));
    ZazarEntry daily;
    daily.overview = "";
    daily.daily = " 跑步，读书 ";
    EXPECT_EQ(TodayFigures::localReportFallback(daily, stats, timeline),
              (TodayFigures::LocalReportFallback{" 跑步，读书 ", LocalDayReportKind::zazarArchive}));
    stats.pipelineAvailable = true;
    stats.headline = "管道里有 3 小时";
    EXPECT_EQ(TodayFigures::localReportFallback(ZazarEntry{}, stats, timeline),
              (TodayFigures::LocalReportFallback{"管道里有 3 小时", LocalDayReportKind::sourceSnapshot}));
    EXPECT_EQ(TodayFigures::localReportFallback(ZazarEntry{}, FusedDayStats{}, ActivityTimeline{}).text,
              "这一天还没有足够证据，先从一个来源开始。");
}

TEST(TodayFigures, PlaceCluesJoinAnnotationsAndCitedSamplesOnce) {
    ActivityTimeline timeline;
    for (const char *place : {" 图书馆 ", "咖啡馆", "图书馆", ""}) {
        ActivityTimelineItem row = item(place, {session(1, "A", "工作", at(9), 60)});
        row.annotation = TimelineAnnotation{};
        row.annotation->placeName = place;
        timeline.items.push_back(row);
    }
    const Uuid known = ZurevEdaveTest::fixtureUuid(0x10C, 1);
    const Uuid unknown = ZurevEdaveTest::fixtureUuid(0x10C, 2);
    const std::string answer = "去了两处地方。\n\n<!-- evidence: location:" + known.uuidString() +
                               ",location:" + unknown.uuidString() + ",location:" + known.uuidString() + " -->";
    int lookups = 0;
    const auto places =
        TodayFigures::annotatedPlaces(timeline, answer, [&](const Uuid &id) -> std::optional<std::string> {
            ++lookups;
            if (id == known) return "咖啡馆";
            return std::nullopt;
        });
    EXPECT_EQ(places, (std::vector<std::string>{"咖啡馆", "图书馆"}));
    EXPECT_EQ(lookups, 2) << "each checked sample is looked up once";
    // A sample named only in the prose was never checked.
    EXPECT_TRUE(TodayFigures::annotatedPlaces(ActivityTimeline{}, "去了 location:" + known.uuidString(),
                                              [](const Uuid &) -> std::optional<std::string> { return "咖啡馆"; })
                    .empty());
}

TEST(TodayFigures, RecordingStatusLineHasTodaysTimeAndOptionalParts) {
    pinTimeZone();
    EXPECT_EQ(TodayFigures::recordingStatusDetail(std::nullopt, 0, std::nullopt, at(12)), "今日已记录 0 分钟");
    const ActivitySession running = session(9, "Xcode", "工作", at(11, 20), 0);
    EXPECT_EQ(TodayFigures::recordingStatusDetail(running, 5400, at(11, 45), at(12)),
              "Xcode · 已持续 40 分钟 · 今日已记录 1 小时 30 分 · 上次保存 11:45");
    EXPECT_EQ(
        TodayFigures::recordedDuration({session(1, "A", "工作", at(9), 600), session(2, "B", "工作", at(10), -50)}),
        600);
}

TEST(TodayFigures, TitlesFollowTheChineseDateForms) {
    pinTimeZone();
    EXPECT_EQ(TodayFigures::pageTitle(at(12)), "3月10日 星期二");
    EXPECT_EQ(TodayFigures::selectedDateLabel(at(12)), "3月10日");
    EXPECT_EQ(TodayFigures::shortTime(at(9, 5)), "09:05");
    EXPECT_EQ(TodayFigures::dayKey(at(0, 30)), "2026-03-10");
}
