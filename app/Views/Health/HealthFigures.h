#pragma once

// What the health page shows of one day, without widgets: the four summary
// cells, the evidence rows, the four source rows and the mood score draft.
// An absent measurement is shown as absent and never counted as zero; a value
// that is not a finite number counts as absent.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Presentation/SourceHealth.h"
#include "app/Models/ZazarData.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

struct HealthMetric {
    QString title;
    QString value;
    QString detail;
    friend bool operator==(const HealthMetric &, const HealthMetric &) = default;
};

struct HealthEvidenceRow {
    QString title;
    QString value;
    QString source;
    bool showsDivider = false;
    // The value is drawn muted when its source says nothing was recorded.
    bool muted = false;
    friend bool operator==(const HealthEvidenceRow &, const HealthEvidenceRow &) = default;
};

// The stores' published values the source rows are made of.
using HealthSourceInputs = SourceHealthInputs;

namespace HealthFigures {

// A finite value, else nothing.
std::optional<double> finite(const std::optional<double> &value);
// sleepHours, else sleepMinutes / 60; nothing without a summary.
std::optional<double> sleepHours(const ZazarEntry &entry);
// The day's mood rounded half away from zero.
std::optional<std::int64_t> storedMood(const ZazarEntry &entry);
// One fraction digit: 7.5, 7.0.
QString hoursText(double hours);

std::vector<HealthMetric> metrics(const ZazarEntry &entry);
std::vector<HealthEvidenceRow> evidence(const ZazarEntry &entry);
std::vector<SourceHealthItem> sources(const ZazarEntry &entry, const HealthSourceInputs &inputs);

// "昨天", "3小时前": the long-style relative text of a moment seen from now,
// in the user's locale as on the sources page.
QString relativeText(ZurevEdavePlatform::Date moment, ZurevEdavePlatform::Date now);


}  // namespace HealthFigures

// The mood score editor's state. The slider's default position (50) is only
// a suggestion: a score can be saved after the user moved or pressed the
// slider during the edit, and never equal to the stored one.
struct MoodScoreDraft {
    std::optional<std::int64_t> value;
    std::optional<std::int64_t> persistedValue;
    bool isEditing = false;
    bool hasExplicitSelection = false;

    static MoodScoreDraft synchronised(std::optional<std::int64_t> stored);
    bool choosing() const { return isEditing && !persistedValue && !hasExplicitSelection; }
    bool canSave() const {
        return isEditing && hasExplicitSelection && value && (!persistedValue || *value != *persistedValue);
    }
    std::int64_t sliderPosition() const { return value.value_or(50); }
    bool showsSlider() const { return value.has_value() || isEditing; }

    // The slider wrote x: rounded half away from zero, clamped to 0...100.
    // False (nothing changes) for a value that is not finite.
    bool write(double x);
    // The slider was pressed or dragged.
    void press();
    // "记录心情".
    void record();
    // "取消" and Escape.
    void cancel();
    // A successful save.
    void saved();

    friend bool operator==(const MoodScoreDraft &, const MoodScoreDraft &) = default;
};

}  // namespace ZurevEdaveMac
