#pragma once

// One period of days set beside the period of the same length just before
// it. Every figure counts only what was recorded: a figure without data is
// absent, and an average carries the number of days it rests on.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Capture/ActivityFusionEngine.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

struct ProgressWindow {
    // Start of the first day and start of the last day.
    ZurevEdavePlatform::Date start;
    ZurevEdavePlatform::Date end;
    std::int64_t dayCount = 0;

    // The window of the same length (at least one day) that ends on the day
    // before this one starts.
    ProgressWindow preceding(const ZurevEdavePlatform::Calendar &calendar) const;
    friend bool operator==(const ProgressWindow &, const ProgressWindow &) = default;
};

// What a period's figures read of one fused day: small enough to keep for
// every day of two years.
struct ProgressDayFigures {
    std::string dateKey;
    double liveTotal = 0;
    double focusTotal = 0;
    double unclassifiedDuration = 0;   // the category "其他"
    double entertainmentDuration = 0;  // the category "娱乐"
    std::optional<std::int64_t> steps;

    static ProgressDayFigures of(const FusedDayStats &day);
    friend bool operator==(const ProgressDayFigures &, const ProgressDayFigures &) = default;
};

struct ProgressPeriodSummary {
    std::int64_t recordedDays = 0;
    std::optional<double> focusDuration;
    std::optional<double> unclassifiedDuration;
    std::optional<double> entertainmentDuration;
    std::optional<double> moodAverage;
    std::int64_t moodDays = 0;
    std::int64_t writingDays = 0;
    std::int64_t captureCount = 0;
    std::optional<double> averageSteps;
    std::int64_t stepDays = 0;
    std::int64_t goalDays = 0;
    std::int64_t completedGoalDays = 0;

    // Entries, notes and goals of any days; only the period's days count.
    static ProgressPeriodSummary make(const FusedRangeStats &stats, const std::vector<ZazarEntry> &entries,
                                      const std::map<std::string, std::vector<QuickCapture>> &captures,
                                      const std::map<std::string, DailyGoal> &dailyGoals);
    // The same from the figures of the period's days, in day order.
    static ProgressPeriodSummary make(const std::vector<ProgressDayFigures> &days,
                                      const std::vector<ZazarEntry> &entries,
                                      const std::map<std::string, std::vector<QuickCapture>> &captures,
                                      const std::map<std::string, DailyGoal> &dailyGoals);
    friend bool operator==(const ProgressPeriodSummary &, const ProgressPeriodSummary &) = default;
};

namespace DiaryFigures {
// The mood of the metrics, else the score; usable when finite and 0…100.
std::optional<double> usableMood(const ZazarEntry &entry);
// The overview when not empty, else the daily text, judged after trimming.
bool hasText(const ZazarEntry &entry);
}  // namespace DiaryFigures

}  // namespace ZurevEdaveMac
