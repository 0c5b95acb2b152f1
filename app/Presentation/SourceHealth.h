#pragma once

// Whether each of the four data sources works, in one place: the rules that
// build the four standard items from the stores' published values, the word,
// symbol and colour of each state, and the relative time of the last capture
// in the user's locale. The sources page, the health page and the sidebar
// all read it, so one moment reads the same on every page.

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/Design/Theme.h"
#include "app/Ingestion/SourceHealthState.h"
#include "app/Models/ZazarData.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class ActivityStore;
class DataIngestionStore;
class LocationSourceStore;

// The stores' published values the four items are made of.
struct SourceHealthInputs {
    std::optional<std::string> ingestionError;
    bool ingestionRunning = false;
    std::string ingestionStatus;
    bool ingestionEnabled = true;
    std::optional<ZurevEdavePlatform::Date> lastIngestedAt;
    bool isTracking = false;
    std::size_t sessionCount = 0;
    SourceHealthState locationState = SourceHealthState::missing;
    std::string locationDetail;
    ZurevEdavePlatform::Date now;

    // Reads the stores' values now; an absent store reads as switched off
    // (ingestion), not recording (activity) or not connected (location).
    static SourceHealthInputs read(ActivityStore *activity, const DataIngestionStore *ingestion,
                                   const LocationSourceStore *location, ZurevEdavePlatform::Date now);
};

struct SourceHealthItem {
    QString id;
    QString title;
    QString detail;
    SourceHealthState state = SourceHealthState::missing;
    friend bool operator==(const SourceHealthItem &, const SourceHealthItem &) = default;

    // Project pipeline, live activity, health, location; always all four.
    static std::vector<SourceHealthItem> standardItems(ActivityStore &activity,
                                                       const DataIngestionStore &ingestion,
                                                       const LocationSourceStore &location,
                                                       const std::optional<ZazarEntry> &entry,
                                                       ZurevEdavePlatform::Date now);
};

// The four items of a day's entry (none: no diary data for the day).
std::vector<SourceHealthItem> sourceHealthItems(const SourceHealthInputs &inputs, const ZazarEntry *entry);

// The capture pipeline's state: an error text wins, then a running capture,
// then whether capture is on and has completed once.
SourceHealthState pipelineState(const std::optional<std::string> &lastError, bool isRunning, bool enabled,
                                const std::optional<ZurevEdavePlatform::Date> &lastIngestedAt);

// Whether a health summary holds any measurement (sleep, steps, energy or
// distance, each a finite number); a summary of absent fields is no data.
bool hasHealthValues(const IOSHealthSummary &summary);

// The symbol, colour and label of a state.
QString sourceHealthSymbol(SourceHealthState state);
ThemeColor sourceHealthColor(SourceHealthState state);
QString sourceHealthLabel(SourceHealthState state);

// `at` relative to `now` in the locale's words, named where the locale has a
// name ("昨天"), long units; without a locale, the user's.
QString relativeTimeText(ZurevEdavePlatform::Date at, ZurevEdavePlatform::Date now, const std::string &localeId);
QString relativeTimeText(ZurevEdavePlatform::Date at, ZurevEdavePlatform::Date now);

}  // namespace ZurevEdaveMac
