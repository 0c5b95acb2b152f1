// The progress page's figures: the two periods, the change texts and rows of
// the comparison table, and the points of the focus chart.

#include <gtest/gtest.h>

#include "../Today/TodayTestSupport.h"
#include "app/Views/Progress/ProgressFigures.h"
#include "app/Views/Progress/ProgressViews.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

Date noonOf(const std::string &day) {
    return shanghai().parseDayKey(day)->addingSeconds(12 * 3600.0);
}

std::string key(Date date) {
    return shanghai().dayKey(date);
}

}  // namespace

TEST(ProgressFigures, PeriodsEndYesterdayForTodayAndTheyNeitherOverlapNorLeaveAGap) {
    app();
    const Calendar calendar = shanghai();
    struct Case {
        const char *selected;
        const char *today;
        int days;
        const char *currentStart;
        const char *currentEnd;
        const char *previousStart;
        const char *previousEnd;
    } cases[] = {
        {"2026-12-10", "2026-12-10", 30, "2026-11-10", "2026-12-09", "2026-10-11", "2026-11-09"},
        {"2026-12-05", "2026-12-10", 30, "2026-11-06", "2026-12-05", "2026-10-07", "2026-11-05"},
        {"2026-01-15", "2026-03-01", 90, "2025-10-18", "2026-01-15", "2025-07-20", "2025-10-17"},
        {"2026-12-10", "2026-12-10", 365, "2025-12-10", "2026-12-09", "2024-12-10", "2025-12-09"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.selected) + " / " + std::to_string(c.days));
        const ProgressPeriods periods = ProgressPeriods::make(noonOf(c.selected), c.days, noonOf(c.today), calendar);
        EXPECT_EQ(key(periods.current.start), c.currentStart);
        EXPECT_EQ(key(periods.current.end), c.currentEnd);
        EXPECT_EQ(key(periods.previous.start), c.previousStart);
        EXPECT_EQ(key(periods.previous.end), c.previousEnd);
        EXPECT_EQ(periods.previous.dayCount, c.days);
    }
    // Years show only when the period crosses one.
    const ProgressPeriods crossing = ProgressPeriods::make(noonOf("2026-01-15"), 90, noonOf("2026-03-01"), calendar);
    EXPECT_EQ(ProgressFigures::periodRangeLabel(crossing.current, calendar), "2025年10月18日 – 2026年1月15日");
    const ProgressPeriods inside = ProgressPeriods::make(noonOf("2026-12-10"), 30, noonOf("2026-12-10"), calendar);
    EXPECT_EQ(ProgressFigures::periodRangeLabel(inside.current, calendar), "11月10日 – 12月9日");
    EXPECT_EQ(ProgressFigures::dateLabel(inside.current.end, calendar), "2026年12月9日");
}

TEST(ProgressFigures, ChangeTextsUseTheMinusSignAndNeverGroupDigits) {
    using namespace ProgressFigures;
    EXPECT_EQ(durationChange(std::nullopt, 60.0), "记录不足，无法比较");
    EXPECT_EQ(durationChange(3630.0, 3600.0), "较前期 +不到 1 分钟");
    EXPECT_EQ(durationChange(3600.0, 3600.0), "较前期 ±0 分钟");
    EXPECT_EQ(durationChange(0.0, 5400.0), "较前期 \u22121 小时 30 分");
    EXPECT_EQ(scoreChange(72.4, 71.6, "分"), "较前期 +1 分");
    EXPECT_EQ(scoreChange(70.0, 73.0, "分"), "较前期 \u22123 分");
    EXPECT_EQ(scoreChange(std::nullopt, 71.6, "分"), "记录不足，无法比较");
    EXPECT_EQ(scoreChange(13000.0, 12488.0, "步/天"), "较前期 +512 步/天");
    EXPECT_EQ(scoreChange(70.2, 70.1, "分"), "较前期 ±0 分");
    EXPECT_EQ(countChange(4, 6), "较前期 \u22122 天");
    EXPECT_EQ(countChange(0, 0), "较前期 ±0 天");
    EXPECT_EQ(countChange(12345, 0), "较前期 +12345 天");

    ProgressPeriodSummary current;
    ProgressPeriodSummary previous;
    current.goalDays = 3;
    current.completedGoalDays = 2;
    EXPECT_EQ(goalCompletionChange(current, previous), "目标记录不足，无法比较");
    EXPECT_EQ(goalSummary(current), "2 / 3 天");
    EXPECT_EQ(goalSummary(previous), "未知");
    previous.goalDays = 2;
    previous.completedGoalDays = 1;
    EXPECT_EQ(goalCompletionChange(current, previous), "较前期 +17 个百分点");
}

TEST(ProgressFigures, RowsWithoutLiveDaysAndWithRoundedAverages) {
    ProgressPeriodSummary empty;
    std::vector<ProgressMetricComparison> rows = ProgressFigures::comparisonRows(empty, empty, 30);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (ProgressMetricComparison{"工作与学习", "未知", "未知", "记录不足，无法比较",
                                                 "没有可比较的实时足迹", "hammer.fill"}));
    EXPECT_EQ(rows[1].current, "未知");
    EXPECT_EQ(rows[1].coverage, "没有评分，不按零计算");
    EXPECT_EQ(rows[2].change, "记录不足，无法比较");
    EXPECT_EQ(rows[2].coverage, "没有可比较的实时足迹");
    EXPECT_EQ(rows[3], (ProgressMetricComparison{"活跃记录天数", "0 天", "0 天", "较前期 ±0 天",
                                                 "macOS 实时片段 · 每期 30 天", "clock"}));
    EXPECT_EQ(rows[4].coverage, "没有健康数据，不按零计算");
    EXPECT_EQ(rows[5].coverage, "本机已载入的日记记录");
    EXPECT_EQ(rows[6].current, "未知");
    EXPECT_EQ(rows[6].coverage, "没有目标记录，不按未完成计算");

    ProgressPeriodSummary current;
    current.recordedDays = 12;
    current.focusDuration = 0;
    current.unclassifiedDuration = 3 * 3600 + 5 * 60;
    current.entertainmentDuration = 600;
    current.moodAverage = 72.4;
    current.moodDays = 5;
    current.averageSteps = 12345.5;
    current.stepDays = 9;
    current.goalDays = 3;
    current.completedGoalDays = 2;
    ProgressPeriodSummary previous;
    previous.moodAverage = 71.6;
    previous.moodDays = 4;
    rows = ProgressFigures::comparisonRows(current, previous, 90);
    EXPECT_EQ(rows[0].current, "0 分钟");  // live activity without focus is no absence
    EXPECT_EQ(rows[0].coverage, "实时足迹覆盖 12 天 · 其他类别 3 小时 5 分");
    EXPECT_EQ(rows[1].current, "72 分");
    EXPECT_EQ(rows[1].previous, "72 分");
    EXPECT_EQ(rows[1].change, "较前期 +1 分");
    EXPECT_EQ(rows[1].coverage, "5 天有评分");
    EXPECT_EQ(rows[2].coverage, "按应用类别统计 · 覆盖 12 天");
    EXPECT_EQ(rows[3].change, "较前期 +12 天");
    EXPECT_EQ(rows[4].current, "12346 步/天");
    EXPECT_EQ(rows[4].coverage, "9 天有健康数据");
    EXPECT_EQ(rows[6].coverage, "你设定了 3 天的目标");
}

namespace {

FusedDayStats dayOf(const std::string &key, double live, double focus) {
    FusedDayStats day;
    day.dateKey = key;
    day.liveTotal = live;
    day.focusTotal = focus;
    return day;
}

}  // namespace

TEST(ProgressFigures, TrendPointsBreakOnDaysWithoutLiveActivityOnly) {
    app();
    const Calendar calendar = shanghai();
    const ProgressPeriods periods = ProgressPeriods::make(noonOf("2026-05-30"), 30, noonOf("2026-06-10"), calendar);
    FusedRangeStats stats;
    // Out of order on purpose; day 2 has focus but no live time, day 4 live time without focus.
    stats.dayStats = {dayOf("2026-05-06", 60, 0),    dayOf("2026-05-02", 3600, 5400), dayOf("2026-05-03", 0, 600),
                      dayOf("2026-05-01", 60, 1800), dayOf("2026-05-05", 60, 7200),   dayOf("not a day", 60, 60),
                      dayOf("2026-05-08", 60, 60)};
    const std::vector<ProgressTrendPoint> points =
        ProgressFigures::trendPoints(stats, periods.current, true, calendar);
    const std::vector<ProgressTrendPoint> expected = {
        {0, 0.5, true, 1}, {1, 1.5, true, 1}, {4, 2, true, 2}, {5, 0, true, 2}, {7, 1.0 / 60, true, 3},
    };
    EXPECT_EQ(points, expected);
    EXPECT_EQ(points[1].id(), "true-1-1");
    EXPECT_EQ(points[2].series(), "current-2");
    const std::vector<ProgressTrendPoint> previous =
        ProgressFigures::trendPoints(stats, periods.previous, false, calendar);
    EXPECT_EQ(previous.front().series(), "previous-1");
    EXPECT_EQ(previous.front().dayIndex, 30);  // these days lie after the preceding period

    EXPECT_EQ(ProgressFigures::axisDays(30), (std::vector<int>{0, 15, 29}));
    EXPECT_EQ(ProgressFigures::axisDays(365), (std::vector<int>{0, 182, 364}));
    EXPECT_EQ(ProgressFigures::axisDays(1), (std::vector<int>{0}));
    EXPECT_EQ(ProgressFigures::axisDayLabel(182), "第 183 天");
    EXPECT_EQ(ProgressFigures::legendText(true, 0, 30), "本周期 · 有实时足迹 0/30 天");
    EXPECT_EQ(ProgressFigures::legendText(false, 12, 30), "上一周期 · 有实时足迹 12/30 天");

    // About four marks on readable steps; 0 to 1 hour when every value is zero.
    EXPECT_EQ(ProgressHourAxis::make(0).top, 1);
    EXPECT_EQ(ProgressHourAxis::make(1.4).ticks, (std::vector<double>{0, 0.5, 1, 1.5}));
    // A highest value on a whole step gets the next step above it.
    EXPECT_EQ(ProgressHourAxis::make(1.5).ticks, (std::vector<double>{0, 0.5, 1, 1.5, 2}));
    EXPECT_EQ(ProgressHourAxis::make(8).ticks, (std::vector<double>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(ProgressHourAxis::make(7.2).ticks, (std::vector<double>{0, 2, 4, 6, 8}));
}
