// A period of days summed up and the period of the same length before it.

#include <gtest/gtest.h>

#include "app/Analysis/ProgressComparison.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

const Calendar kCalendar = Calendar::withTimeZone("Asia/Shanghai");

Date day(std::string_view key) {
    return *kCalendar.parseDayKey(key);
}

ZazarEntry entry(std::string date, std::optional<double> score, std::optional<double> mood = std::nullopt,
                 std::optional<std::string> overview = std::nullopt, std::optional<std::string> daily = std::nullopt) {
    ZazarEntry value;
    value.date = std::move(date);
    value.score = score;
    if (mood) value.metrics = DayMetrics{.mood = mood};
    value.overview = std::move(overview);
    value.daily = std::move(daily);
    return value;
}

// A day with a health summary when `health` is set, holding `steps`.
FusedDayStats dayStats(std::string key, double live, std::vector<std::pair<std::string, double>> categories,
                       bool health = false, std::optional<std::int64_t> steps = std::nullopt) {
    FusedDayStats stats;
    stats.dateKey = std::move(key);
    stats.liveTotal = live;
    for (auto &[name, duration] : categories) {
        UsageItem usage;
        usage.name = name;
        usage.duration = duration;
        stats.categoryUsage.push_back(usage);
    }
    if (health) {
        stats.health = IOSHealthSummary{};
        stats.health->steps = steps;
    }
    return stats;
}

}  // namespace

TEST(ProgressComparisonTest, PrecedingWindowsFollowEachOtherWithoutGapOrOverlap) {
    ProgressWindow march{day("2026-03-01"), day("2026-03-30"), 30};
    ProgressWindow before = march.preceding(kCalendar);
    EXPECT_EQ(before, (ProgressWindow{day("2026-01-30"), day("2026-02-28"), 30}));
    EXPECT_EQ(before.preceding(kCalendar), (ProgressWindow{day("2025-12-31"), day("2026-01-29"), 30}));

    ProgressWindow midday{day("2026-03-01").addingSeconds(13 * 3600), day("2026-03-07"), 7};
    EXPECT_EQ(midday.preceding(kCalendar).end, day("2026-02-28")) << "ends at the start of the day before";

    ProgressWindow empty{day("2026-03-01"), day("2026-03-01"), 0};
    ProgressWindow one = empty.preceding(kCalendar);
    EXPECT_EQ(one, (ProgressWindow{day("2026-02-28"), day("2026-02-28"), 1}));
}

TEST(ProgressComparisonTest, FiguresCountOnlyWhatWasRecorded) {
    FusedRangeStats stats;
    stats.dateKeys = {"2026-03-01", "2026-03-02", "2026-03-03"};
    stats.focusTotal = 5400;
    stats.dayStats = {
        dayStats("2026-03-01", 7200, {{"工作", 3600}, {"其他", 600}, {"娱乐", 300}}, true, 8000),
        dayStats("2026-03-02", 0, {{"其他", 100}}, true, 0),
        dayStats("2026-03-03", 3600, {{"娱乐", 1200}}, true),         // no step count
        dayStats("2026-02-28", 9999, {{"娱乐", 9999}}, true, 99999),  // outside the period
    };
    std::vector<ZazarEntry> entries = {
        entry("2026-03-01", 70, std::nullopt, "写了日记"),
        entry("2026-03-01", 10, 81),                            // the same date counts again; the metrics' mood wins
        entry("2026-03-02", 120, std::nullopt, "   ", "正文"),  // unusable score; blank overview chosen
        entry("2026-03-03", std::nullopt, std::nullopt, "", "正文"),
        entry("2026-02-28", 50, std::nullopt, "写了"),
    };
    std::map<std::string, std::vector<QuickCapture>> captures = {{"2026-03-01", {QuickCapture{}, QuickCapture{}}},
                                                                 {"2026-02-28", {QuickCapture{}}}};
    std::map<std::string, DailyGoal> goals = {{"2026-03-01", DailyGoal{"跑步", true}},
                                              {"2026-03-02", DailyGoal{"读书", false}},
                                              {"2026-02-01", DailyGoal{"旧", true}}};

    ProgressPeriodSummary summary = ProgressPeriodSummary::make(stats, entries, captures, goals);
    EXPECT_EQ(summary.recordedDays, 2);
    EXPECT_EQ(summary.focusDuration, 5400);
    EXPECT_EQ(summary.unclassifiedDuration, 700) << "days without live time count their categories too";
    EXPECT_EQ(summary.entertainmentDuration, 1500);
    EXPECT_EQ(summary.moodDays, 2);
    EXPECT_EQ(summary.moodAverage, 75.5);
    EXPECT_EQ(summary.writingDays, 2);
    EXPECT_EQ(summary.captureCount, 2);
    EXPECT_EQ(summary.stepDays, 2);
    EXPECT_EQ(summary.averageSteps, 4000);
    EXPECT_EQ(summary.goalDays, 2);
    EXPECT_EQ(summary.completedGoalDays, 1);

    stats.dayStats[0].liveTotal = 0;
    stats.dayStats[2].liveTotal = 0;
    ProgressPeriodSummary idle = ProgressPeriodSummary::make(stats, {}, {}, {});
    EXPECT_EQ(idle.recordedDays, 0);
    EXPECT_FALSE(idle.focusDuration) << "no live time: no focus figure even with a focus total";
    EXPECT_FALSE(idle.unclassifiedDuration);
    EXPECT_FALSE(idle.entertainmentDuration);

    stats.dayStats = {dayStats("2026-03-01", 60, {{"工作", 60}})};
    EXPECT_EQ(ProgressPeriodSummary::make(stats, {}, {}, {}).entertainmentDuration, 0) << "zero, not absent";

    EXPECT_EQ(ProgressPeriodSummary::make(FusedRangeStats{}, entries, captures, goals), ProgressPeriodSummary{});
}
