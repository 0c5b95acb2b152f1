#include "app/Analysis/ProgressComparison.h"

#include <cmath>
#include <set>

#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::CalendarComponent;
using ZurevEdavePlatform::Date;

namespace DiaryFigures {

std::optional<double> usableMood(const ZazarEntry &entry) {
    std::optional<double> mood;
    if (entry.metrics && entry.metrics->mood) {
        mood = entry.metrics->mood;
    } else {
        mood = entry.score;
    }
    if (!mood || !std::isfinite(*mood) || *mood < 0 || *mood > 100) return std::nullopt;
    return mood;
}

bool hasText(const ZazarEntry &entry) {
    if (entry.overview && !entry.overview->empty()) return !ZurevEdavePlatform::Text::trimmed(*entry.overview).empty();
    if (entry.daily) return !ZurevEdavePlatform::Text::trimmed(*entry.daily).empty();
    return false;
}

}  // namespace DiaryFigures

ProgressWindow ProgressWindow::preceding(const ZurevEdavePlatform::Calendar &calendar) const {
    Date dayBefore = calendar.dateByAdding(CalendarComponent::day, -1, start).value_or(start);
    ProgressWindow window;
    window.end = calendar.startOfDay(dayBefore);
    window.dayCount = dayCount < 1 ? 1 : dayCount;
    window.start = calendar.dateByAdding(CalendarComponent::day, static_cast<int>(1 - window.dayCount), window.end)
                       .value_or(window.end);
    return window;
}

ProgressPeriodSummary ProgressPeriodSummary::make(const FusedRangeStats &stats, const std::vector<ZazarEntry> &entries,
                                                  const std::map<std::string, std::vector<QuickCapture>> &captures,
                                                  const std::map<std::string, DailyGoal> &dailyGoals) {
    std::set<std::string> keys(stats.dateKeys.begin(), stats.dateKeys.end());
    ProgressPeriodSummary summary;

    std::vector<const FusedDayStats *> days;
    for (const FusedDayStats &day : stats.dayStats) {
        if (keys.contains(day.dateKey)) days.push_back(&day);
    }
    for (const FusedDayStats *day : days) {
        if (day->liveTotal > 0) ++summary.recordedDays;
    }
    if (summary.recordedDays > 0) {
        double unclassified = 0;
        double entertainment = 0;
        for (const FusedDayStats *day : days) {
            for (const UsageItem &usage : day->categoryUsage) {
                if (usage.name == "其他") unclassified += usage.duration;
                if (usage.name == "娱乐") entertainment += usage.duration;
            }
        }
        summary.focusDuration = stats.focusTotal;
        summary.unclassifiedDuration = unclassified;
        summary.entertainmentDuration = entertainment;
    }

    double moodSum = 0;
    for (const ZazarEntry &entry : entries) {
        if (!keys.contains(entry.date)) continue;
        if (std::optional<double> mood = DiaryFigures::usableMood(entry)) {
            moodSum += *mood;
            ++summary.moodDays;
        }
        if (DiaryFigures::hasText(entry)) ++summary.writingDays;
    }
    if (summary.moodDays > 0) summary.moodAverage = moodSum / static_cast<double>(summary.moodDays);

    std::int64_t steps = 0;
    for (const FusedDayStats *day : days) {
        if (day->health && day->health->steps) {
            steps += *day->health->steps;
            ++summary.stepDays;
        }
    }
    if (summary.stepDays > 0) summary.averageSteps = static_cast<double>(steps) / static_cast<double>(summary.stepDays);

    for (const auto &[key, notes] : captures) {
        if (keys.contains(key)) summary.captureCount += static_cast<std::int64_t>(notes.size());
    }
    for (const auto &[key, goal] : dailyGoals) {
        if (!keys.contains(key)) continue;
        ++summary.goalDays;
        if (goal.isCompleted) ++summary.completedGoalDays;
    }
    return summary;
}

}  // namespace ZurevEdaveMac
