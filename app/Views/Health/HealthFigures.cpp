#include "app/Views/Health/HealthFigures.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/Calendar.h"

namespace ZurevEdaveMac::HealthFigures {

using ZurevEdavePlatform::Date;

namespace {

const QString unknown = QStringLiteral("未知");
const QString notSynced = QStringLiteral("未同步");
const QString notRecorded = QStringLiteral("未记录");
const QString deviceSource = QStringLiteral("iOS Health");

std::optional<std::int64_t> steps(const ZazarEntry &entry) {
    return entry.health ? entry.health->steps : std::nullopt;
}

std::optional<double> energy(const ZazarEntry &entry) {
    return entry.health ? finite(entry.health->activeEnergyKcal) : std::nullopt;
}

// Truncated toward zero, plain digits.
QString energyText(double kcal) {
    return QString::number(std::trunc(kcal), 'f', 0) + QStringLiteral(" kcal");
}

}  // namespace

std::optional<double> finite(const std::optional<double> &value) {
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

std::optional<double> sleepHours(const ZazarEntry &entry) {
    if (!entry.health) return std::nullopt;
    if (auto hours = finite(entry.health->sleepHours)) return hours;
    if (entry.health->sleepMinutes) return static_cast<double>(*entry.health->sleepMinutes) / 60.0;
    return std::nullopt;
}

std::optional<std::int64_t> storedMood(const ZazarEntry &entry) {
    if (!entry.metrics) return std::nullopt;
    const std::optional<double> mood = finite(entry.metrics->mood);
    if (!mood) return std::nullopt;
    return static_cast<std::int64_t>(std::round(std::clamp(*mood, -1e15, 1e15)));
}

QString hoursText(double hours) {
    return QString::number(hours, 'f', 1);
}

std::vector<HealthMetric> metrics(const ZazarEntry &entry) {
    const auto sleep = sleepHours(entry);
    const auto stepCount = steps(entry);
    const auto kcal = energy(entry);
    const auto mood = storedMood(entry);
    return {
        {QStringLiteral("睡眠"), sleep ? hoursText(*sleep) + QStringLiteral("h") : unknown,
         QStringLiteral("缺失不按零计算")},
        {QStringLiteral("步数"), stepCount ? QString::number(*stepCount) : unknown, QStringLiteral("设备测量")},
        {QStringLiteral("活动"), kcal ? energyText(*kcal) : unknown, QStringLiteral("设备测量")},
        {QStringLiteral("心情"), mood ? QString::number(*mood) : unknown, QStringLiteral("用户记录")},
    };
}

std::vector<HealthEvidenceRow> evidence(const ZazarEntry &entry) {
    const auto sleep = sleepHours(entry);
    const auto stepCount = steps(entry);
    const auto kcal = energy(entry);
    const auto mood = storedMood(entry);
    const auto row = [](const char *title, QString value, QString source, bool divider) {
        const bool muted = source == notSynced || source == notRecorded;
        return HealthEvidenceRow{QString::fromUtf8(title), std::move(value), std::move(source), divider, muted};
    };
    return {
        row("睡眠", sleep ? hoursText(*sleep) + QStringLiteral(" 小时") : unknown, sleep ? deviceSource : notSynced,
            true),
        row("步数", stepCount ? QString::number(*stepCount) : unknown, stepCount ? deviceSource : notSynced, true),
        row("活动能量", kcal ? energyText(*kcal) : unknown, kcal ? deviceSource : notSynced, true),
        row("心情", mood ? QString::number(*mood) + QStringLiteral(" / 100") : unknown,
            mood ? QStringLiteral("日记记录") : notRecorded, false),
    };
}

std::vector<SourceHealthItem> sources(const ZazarEntry &entry, const HealthSourceInputs &in) {
    return sourceHealthItems(in, &entry);
}

QString relativeText(Date moment, Date now) {
    return relativeTimeText(moment, now);
}

}  // namespace ZurevEdaveMac::HealthFigures

namespace ZurevEdaveMac {

MoodScoreDraft MoodScoreDraft::synchronised(std::optional<std::int64_t> stored) {
    MoodScoreDraft draft;
    draft.value = stored;
    draft.persistedValue = stored;
    return draft;
}

bool MoodScoreDraft::write(double x) {
    if (!std::isfinite(x)) return false;
    value = static_cast<std::int64_t>(std::round(std::clamp(x, 0.0, 100.0)));
    isEditing = true;
    hasExplicitSelection = true;
    return true;
}

void MoodScoreDraft::press() {
    if (!value && !isEditing) return;
    isEditing = true;
    hasExplicitSelection = true;
}

void MoodScoreDraft::record() {
    if (persistedValue) return;
    value = 50;
    isEditing = true;
    hasExplicitSelection = false;
}

void MoodScoreDraft::cancel() {
    *this = synchronised(persistedValue);
}

void MoodScoreDraft::saved() {
    persistedValue = value;
    isEditing = false;
    hasExplicitSelection = false;
}

}  // namespace ZurevEdaveMac
