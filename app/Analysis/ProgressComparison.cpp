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

ProgressDayFigures ProgressDayFigures::of(const FusedDayStats &day) {
    ProgressDayFigures figures;
    figures.dateKey = day.dateKey;
    figures.liveTotal = day.liveTotal;
    figures.focusTotal = day.focusTotal;
    for (const UsageItem &usage : day.categoryUsage) {
        if (usage.name == "其他") figures.unclassifiedDuration += usage.duration;
        if (usage.name == "娱乐") figures.entertainmentDuration += usage.duration;
    }
    if (day.health) figures.steps = day.health->steps;
    return figures;
}

namespace {

// `focusTotal` is the period's, as its statistics summed it.
ProgressPeriodSummary summarise(const std::vector<ProgressDayFigures> &days, double focusTotal,
                                const std::vector<ZazarEntry> &entries,
                                const std::map<std::string, std::vector<QuickCapture>> &captures,
                                const std::map<std::string, DailyGoal> &dailyGoals) {
    std::set<std::string> keys;
    for (const ProgressDayFigures &day : days) keys.insert(day.dateKey);
    ProgressPeriodSummary summary;

    for (const ProgressDayFigures &day : days) {
        if (day.liveTotal > 0) ++summary.recordedDays;
    }
    if (summary.recordedDays > 0) {
        double unclassified = 0;
        double entertainment = 0;
        for (const ProgressDayFigures &day : days) {
            unclassified += day.unclassifiedDuration;
            entertainment += day.entertainmentDuration;
        }
        summary.focusDuration = focusTotal;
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
    for (const ProgressDayFigures &day : days) {
        if (day.steps) {
            steps += *day.steps;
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

}  // namespace

ProgressPeriodSummary ProgressPeriodSummary::make(const FusedRangeStats &stats, const std::vector<ZazarEntry> &entries,
                                                  const std::map<std::string, std::vector<QuickCapture>> &captures,
                                                  const std::map<std::string, DailyGoal> &dailyGoals) {
    std::set<std::string> keys(stats.dateKeys.begin(), stats.dateKeys.end());
    std::vector<ProgressDayFigures> days;
    std::set<std::string> found;
    for (const FusedDayStats &day : stats.dayStats) {
        if (!keys.contains(day.dateKey)) continue;
        days.push_back(ProgressDayFigures::of(day));
        found.insert(day.dateKey);
    }
    // A key without its day counts for the diary, the notes and the goals alone.
    for (const std::string &key : keys)
        if (!found.contains(key)) days.push_back({key});
    return summarise(days, stats.focusTotal, entries, captures, dailyGoals);
}

ProgressPeriodSummary ProgressPeriodSummary::make(const std::vector<ProgressDayFigures> &days,
                                                  const std::vector<ZazarEntry> &entries,
                                                  const std::map<std::string, std::vector<QuickCapture>> &captures,
                                                  const std::map<std::string, DailyGoal> &dailyGoals) {
    double focusTotal = 0;
    for (const ProgressDayFigures &day : days) focusTotal += day.focusTotal;
    return summarise(days, focusTotal, entries, captures, dailyGoals);
}

}  // namespace ZurevEdaveMac
