#pragma once

// The progress page's figures without widgets: the current period and the
// one of the same length before it, the seven compared measures with their
// change texts and notes, and the points of the focus chart. Pure functions
// of their inputs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Analysis/ProgressComparison.h"
#include "app/Capture/ActivityFusionEngine.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

// The current period: `dayCount` days ending on the selected day, or on
// yesterday when today is selected, and the period just before it.
struct ProgressPeriods {
    ProgressWindow current;
    ProgressWindow previous;

    // Whole calendar days counted on dates, so a day of 23 or 25 hours is one day.
    static ProgressPeriods make(ZurevEdavePlatform::Date selectedDate, int dayCount, ZurevEdavePlatform::Date now,
                                const ZurevEdavePlatform::Calendar &calendar);
    friend bool operator==(const ProgressPeriods &, const ProgressPeriods &) = default;
};

// One row of the comparison table.
struct ProgressMetricComparison {
    std::string title;
    std::string current;
    std::string previous;
    std::string change;
    std::string coverage;
    std::string symbol;
    friend bool operator==(const ProgressMetricComparison &, const ProgressMetricComparison &) = default;
};

// One point of the focus chart: the day's place in its period and its focus
// hours; `segment` numbers the unbroken runs of days with live activity.
struct ProgressTrendPoint {
    int dayIndex = 0;
    double hours = 0;
    bool isCurrent = true;
    int segment = 1;

    std::string id() const;
    // The line the point belongs to: a new run of days starts a new line.
    std::string series() const;
    friend bool operator==(const ProgressTrendPoint &, const ProgressTrendPoint &) = default;
};

namespace ProgressFigures {

// Halves away from zero.
std::int64_t rounded(double value);
// "+", "−" (U+2212) or "±" for a difference.
std::string sign(double difference);

std::string durationChange(const std::optional<double> &current, const std::optional<double> &previous);
std::string scoreChange(const std::optional<double> &current, const std::optional<double> &previous,
                        const std::string &unit);
std::string countChange(std::int64_t current, std::int64_t previous);
std::string goalCompletionChange(const ProgressPeriodSummary &current, const ProgressPeriodSummary &previous);
std::string goalSummary(const ProgressPeriodSummary &summary);
std::string focusCoverage(const ProgressPeriodSummary &summary);

// The seven rows, in the table's order.
std::vector<ProgressMetricComparison> comparisonRows(const ProgressPeriodSummary &current,
                                                     const ProgressPeriodSummary &previous, int dayCount);

// "12月10日", or with the year when the period crosses one, joined by " – ".
std::string periodRangeLabel(const ProgressWindow &window, const ZurevEdavePlatform::Calendar &calendar);
// The last day of the current period with its year.
std::string dateLabel(ZurevEdavePlatform::Date date, const ZurevEdavePlatform::Calendar &calendar);

// The chart's points of one period, in day order. A day without live
// activity has no point and ends the run before it.
std::vector<ProgressTrendPoint> trendPoints(const FusedRangeStats &stats, const ProgressWindow &window, bool isCurrent,
                                            const ZurevEdavePlatform::Calendar &calendar);
std::vector<ProgressTrendPoint> trendPoints(const std::vector<ProgressDayFigures> &days, const ProgressWindow &window,
                                            bool isCurrent, const ZurevEdavePlatform::Calendar &calendar);
// The labelled days of the x axis: first, middle and last.
std::vector<int> axisDays(int dayCount);
// "第 16 天".
std::string axisDayLabel(int dayIndex);
// "本周期 · 有实时足迹 12/30 天".
std::string legendText(bool isCurrent, std::int64_t coverage, int dayCount);

}  // namespace ProgressFigures

}  // namespace ZurevEdaveMac
