#include "app/Views/Progress/ProgressFigures.h"

#include <QDate>

#include <algorithm>
#include <cmath>

#include "app/Capture/ActivityClassifier.h"
#include "app/Models/ZazarData.h"
#include "app/Presentation/ReviewFigures.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

const char *const insufficient = "记录不足，无法比较";

std::string durationText(const std::optional<double> &seconds) {
    return seconds ? ActivityFormatter::time(*seconds) : std::string("未知");
}

std::string days(std::int64_t count) {
    return std::to_string(count) + " 天";
}

ProgressWindow windowEnding(Date end, int dayCount, const Calendar &calendar) {
    ProgressWindow window;
    window.end = end;
    window.dayCount = std::max(dayCount, 1);
    window.start = addingDays(end, static_cast<int>(1 - window.dayCount), calendar);
    return window;
}

QDate localDate(Date date, const Calendar &calendar) {
    const ZurevEdavePlatform::DateComponents parts = calendar.components(date);
    return QDate(parts.year.value_or(1), parts.month.value_or(1), parts.day.value_or(1));
}

}  // namespace

ProgressPeriods ProgressPeriods::make(Date selectedDate, int dayCount, Date now, const Calendar &calendar) {
    const Date selectedStart = calendar.startOfDay(selectedDate);
    const Date end = calendar.isSameDay(selectedDate, now) ? addingDays(selectedStart, -1, calendar) : selectedStart;
    ProgressPeriods periods;
    periods.current = windowEnding(end, dayCount, calendar);
    periods.previous =
        windowEnding(addingDays(periods.current.start, -1, calendar), static_cast<int>(periods.current.dayCount), calendar);
    return periods;
}

std::string ProgressTrendPoint::id() const {
    return std::string(isCurrent ? "true" : "false") + "-" + std::to_string(segment) + "-" + std::to_string(dayIndex);
}

std::string ProgressTrendPoint::series() const {
    return std::string(isCurrent ? "current" : "previous") + "-" + std::to_string(segment);
}

namespace ProgressFigures {

std::int64_t rounded(double value) {
    return static_cast<std::int64_t>(std::round(value));
}

std::string sign(double difference) {
    if (difference > 0) return "+";
    if (difference < 0) return "\u2212";
    return "±";
}

std::string durationChange(const std::optional<double> &current, const std::optional<double> &previous) {
    if (!current || !previous) return insufficient;
    const double difference = *current - *previous;
    return "较前期 " + sign(difference) + ActivityFormatter::time(std::fabs(difference));
}

std::string scoreChange(const std::optional<double> &current, const std::optional<double> &previous,
                        const std::string &unit) {
    if (!current || !previous) return insufficient;
    const std::int64_t difference = rounded(*current - *previous);
    return "较前期 " + sign(static_cast<double>(difference)) + std::to_string(std::llabs(difference)) + " " + unit;
}

std::string countChange(std::int64_t current, std::int64_t previous) {
    const std::int64_t difference = current - previous;
    return "较前期 " + sign(static_cast<double>(difference)) + days(std::llabs(difference));
}

std::string goalCompletionChange(const ProgressPeriodSummary &current, const ProgressPeriodSummary &previous) {
    if (current.goalDays < 1 || previous.goalDays < 1) return "目标记录不足，无法比较";
    const double rate = static_cast<double>(current.completedGoalDays) / static_cast<double>(current.goalDays) -
                        static_cast<double>(previous.completedGoalDays) / static_cast<double>(previous.goalDays);
    const std::int64_t difference = rounded(rate * 100);
    return "较前期 " + sign(static_cast<double>(difference)) + std::to_string(std::llabs(difference)) + " 个百分点";
}

std::string goalSummary(const ProgressPeriodSummary &summary) {
    if (summary.goalDays < 1) return "未知";
    return std::to_string(summary.completedGoalDays) + " / " + days(summary.goalDays);
}

std::string focusCoverage(const ProgressPeriodSummary &summary) {
    if (summary.recordedDays < 1) return "没有可比较的实时足迹";
    return "实时足迹覆盖 " + days(summary.recordedDays) + " · 其他类别 " + durationText(summary.unclassifiedDuration);
}

std::vector<ProgressMetricComparison> comparisonRows(const ProgressPeriodSummary &current,
                                                     const ProgressPeriodSummary &previous, int dayCount) {
    const auto score = [](const std::optional<double> &value, const char *unit) {
        return value ? std::to_string(rounded(*value)) + " " + unit : std::string("未知");
    };
    std::vector<ProgressMetricComparison> rows;
    rows.push_back({"工作与学习", durationText(current.focusDuration), durationText(previous.focusDuration),
                    durationChange(current.focusDuration, previous.focusDuration), focusCoverage(current),
                    "hammer.fill"});
    rows.push_back({"平均状态评分", score(current.moodAverage, "分"), score(previous.moodAverage, "分"),
                    scoreChange(current.moodAverage, previous.moodAverage, "分"),
                    current.moodDays < 1 ? "没有评分，不按零计算" : days(current.moodDays) + "有评分",
                    "waveform.path.ecg"});
    rows.push_back({"娱乐识别时长", durationText(current.entertainmentDuration),
                    durationText(previous.entertainmentDuration),
                    durationChange(current.entertainmentDuration, previous.entertainmentDuration),
                    current.recordedDays < 1 ? "没有可比较的实时足迹"
                                             : "按应用类别统计 · 覆盖 " + days(current.recordedDays),
                    "play.rectangle"});
    rows.push_back({"活跃记录天数", days(current.recordedDays), days(previous.recordedDays),
                    countChange(current.recordedDays, previous.recordedDays),
                    "macOS 实时片段 · 每期 " + days(dayCount), "clock"});
    rows.push_back({"平均步数", score(current.averageSteps, "步/天"), score(previous.averageSteps, "步/天"),
                    scoreChange(current.averageSteps, previous.averageSteps, "步/天"),
                    current.stepDays < 1 ? "没有健康数据，不按零计算" : days(current.stepDays) + "有健康数据",
                    "figure.walk"});
    rows.push_back({"写下日记", days(current.writingDays), days(previous.writingDays),
                    countChange(current.writingDays, previous.writingDays), "本机已载入的日记记录", "book.closed"});
    rows.push_back({"每日目标完成", goalSummary(current), goalSummary(previous), goalCompletionChange(current, previous),
                    current.goalDays < 1 ? "没有目标记录，不按未完成计算"
                                         : "你设定了 " + std::to_string(current.goalDays) + " 天的目标",
                    "target"});
    return rows;
}

std::string periodRangeLabel(const ProgressWindow &window, const Calendar &calendar) {
    const bool sameYear = localDate(window.start, calendar).year() == localDate(window.end, calendar).year();
    const std::string_view skeleton = sameYear ? "MMMd" : "yMMMd";
    const std::string locale = ZurevEdavePlatform::DateFormat::userLocaleId();
    const std::string &zone = calendar.timeZoneIdentifier();
    return ZurevEdavePlatform::DateFormat::formatSkeleton(window.start, skeleton, locale, zone) + " \u2013 " +
           ZurevEdavePlatform::DateFormat::formatSkeleton(window.end, skeleton, locale, zone);
}

std::string dateLabel(Date date, const Calendar &calendar) {
    return ZurevEdavePlatform::DateFormat::formatSkeleton(date, "yMMMd", ZurevEdavePlatform::DateFormat::userLocaleId(),
                                                          calendar.timeZoneIdentifier());
}

std::vector<ProgressTrendPoint> trendPoints(const FusedRangeStats &stats, const ProgressWindow &window, bool isCurrent,
                                            const Calendar &calendar) {
    std::vector<ProgressDayFigures> days;
    days.reserve(stats.dayStats.size());
    for (const FusedDayStats &day : stats.dayStats) days.push_back(ProgressDayFigures::of(day));
    return trendPoints(days, window, isCurrent, calendar);
}

std::vector<ProgressTrendPoint> trendPoints(const std::vector<ProgressDayFigures> &days, const ProgressWindow &window,
                                            bool isCurrent, const Calendar &calendar) {
    const QDate base = localDate(calendar.startOfDay(window.start), calendar);
    std::vector<const ProgressDayFigures *> sorted;
    sorted.reserve(days.size());
    for (const ProgressDayFigures &day : days) sorted.push_back(&day);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProgressDayFigures *a, const ProgressDayFigures *b) { return a->dateKey < b->dateKey; });
    std::vector<ProgressTrendPoint> points;
    int run = 0;
    std::optional<int> previousIndex;
    for (const ProgressDayFigures *day : sorted) {
        const QDate date = QDate::fromString(QString::fromStdString(day->dateKey), QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid()) continue;
        const int dayIndex = base.isValid() ? static_cast<int>(base.daysTo(date)) : 0;
        if (!(day->liveTotal > 0)) {
            previousIndex.reset();
            continue;
        }
        if (!previousIndex || dayIndex != *previousIndex + 1) ++run;
        points.push_back({dayIndex, day->focusTotal / 3600.0, isCurrent, run});
        previousIndex = dayIndex;
    }
    return points;
}

std::vector<int> axisDays(int dayCount) {
    std::vector<int> values{0, dayCount / 2, std::max(dayCount - 1, 0)};
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

std::string axisDayLabel(int dayIndex) {
    return "第 " + std::to_string(dayIndex + 1) + " 天";
}

std::string legendText(bool isCurrent, std::int64_t coverage, int dayCount) {
    return std::string(isCurrent ? "本周期" : "上一周期") + " · 有实时足迹 " + std::to_string(coverage) + "/" +
           std::to_string(dayCount) + " 天";
}

}  // namespace ProgressFigures

}  // namespace ZurevEdaveMac
