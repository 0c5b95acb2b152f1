#pragma once

// The diary snapshot: day by day, what the external project pipeline recorded
// (screen time, applications and sites, done items, the iPhone's health
// figures) with the day's diary text and scores. The JSON form has its own
// snake_case keys ("page_id", "screen_h", "ios_health") and holds no date
// values: every date and time is text, taken as it comes.
//
// Reading is strict for the whole document: a missing or null required
// member, or any member of the wrong JSON type, fails the read (JsonError);
// there is no partial document. Unknown keys are ignored and dropped on
// writing; absent optionals are left out, never written as null.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/DayKeyFormatter.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

struct DayMetrics {
    std::optional<double> mood = std::nullopt;
    std::optional<double> energy = std::nullopt;
    std::optional<double> focus = std::nullopt;
    std::optional<double> output = std::nullopt;
    std::optional<double> overall = std::nullopt;

    static DayMetrics fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const DayMetrics &, const DayMetrics &) = default;
};
ZurevEdavePlatform::Json toJson(const DayMetrics &metrics);

struct Stage {
    std::string label;
    std::string color;

    static Stage fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const Stage &a, const Stage &b);
};
ZurevEdavePlatform::Json toJson(const Stage &stage);

struct ScreenAppUsage {
    std::string app;
    std::optional<std::string> time = std::nullopt;      // "time": the pipeline's text, not interpreted
    std::optional<std::int64_t> minutes = std::nullopt;  // "min"

    static ScreenAppUsage fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const ScreenAppUsage &a, const ScreenAppUsage &b);
};
ZurevEdavePlatform::Json toJson(const ScreenAppUsage &usage);

struct BrowseSiteUsage {
    std::string site;
    std::optional<std::string> count = std::nullopt;   // "count": always a JSON string
    std::optional<std::int64_t> views = std::nullopt;  // "n"

    // `views` when present, else `count` read as a decimal integer (optional
    // sign, ASCII digits only, within 64 bits), else nothing.
    std::optional<std::int64_t> visits() const;

    static BrowseSiteUsage fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const BrowseSiteUsage &a, const BrowseSiteUsage &b);
};
ZurevEdavePlatform::Json toJson(const BrowseSiteUsage &usage);

struct DidItem {
    std::optional<std::string> subtitle = std::nullopt;            // "sub"
    std::optional<std::vector<std::string>> items = std::nullopt;  // "items"
    std::optional<std::string> category = std::nullopt;            // "cat"

    static DidItem fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const DidItem &a, const DidItem &b);
};
ZurevEdavePlatform::Json toJson(const DidItem &item);

// One day's health figures from the iPhone; times are texts as their writer
// formatted them.
struct IOSHealthSummary {
    std::optional<std::int64_t> steps = std::nullopt;         // "steps"
    std::optional<double> distanceKM = std::nullopt;          // "distance_km"
    std::optional<double> activeEnergyKcal = std::nullopt;    // "active_energy_kcal"
    std::optional<double> sleepHours = std::nullopt;          // "sleep_hours"
    std::optional<std::int64_t> sleepMinutes = std::nullopt;  // "sleep_minutes"
    std::optional<std::string> bedAt = std::nullopt;          // "bed_time"
    std::optional<std::string> wakeAt = std::nullopt;         // "wake_time"
    std::optional<std::string> updatedAt = std::nullopt;      // "updated_at"

    static IOSHealthSummary fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const IOSHealthSummary &a, const IOSHealthSummary &b);
};
ZurevEdavePlatform::Json toJson(const IOSHealthSummary &summary);

// One diary day, identified by its page id.
struct ZazarEntry {
    std::string pageID;  // "page_id"
    std::string date;    // "date": the day key, not validated
    std::optional<double> score = std::nullopt;
    std::optional<std::string> daily = std::nullopt;
    std::optional<std::string> overview = std::nullopt;
    std::optional<std::vector<std::string>> thoughts = std::nullopt;
    std::optional<std::vector<std::string>> memos = std::nullopt;
    std::optional<std::vector<std::string>> tags = std::nullopt;
    std::optional<std::string> category = std::nullopt;
    std::optional<DayMetrics> metrics = std::nullopt;
    std::optional<Stage> stage = std::nullopt;
    std::optional<double> screenHours = std::nullopt;                        // "screen_h"
    std::optional<std::int64_t> views = std::nullopt;                        // "views"
    std::optional<std::vector<ScreenAppUsage>> screenApps = std::nullopt;    // "screen_apps"
    std::optional<std::vector<BrowseSiteUsage>> browseSites = std::nullopt;  // "browse_sites"
    std::optional<std::string> screenNote = std::nullopt;                    // "screen_note"
    std::optional<std::string> browseNote = std::nullopt;                    // "browse_note"
    std::optional<std::vector<DidItem>> didItems = std::nullopt;             // "did"
    std::optional<IOSHealthSummary> health = std::nullopt;                   // "ios_health"

    const std::string &id() const { return pageID; }

    // A positive screenHours × 60 rounded half away from zero wins; otherwise
    // the sum of the applications' minutes (missing minutes count 0), or
    // nothing without an application list. Out-of-range results saturate.
    std::optional<std::int64_t> screenMinutes() const;
    // Screen minutes or a health summary (even an empty one) present.
    bool hasProjectSignals() const;
    // "3月7日" for "2024-03-07"; the date unchanged unless it splits at "-"
    // into exactly three non-empty pieces; a piece that does not read as an
    // integer counts as 1.
    std::string shortDate() const;

    // The process-wide day-key formatter. Its time zone is the system zone at
    // its first use and stays frozen for the life of the process.
    static DayKeyFormatter dateFormatter();
    // Forgets the frozen zone so the next use takes the current one. Tests only.
    static void resetDateFormatterForTesting();

    static ZazarEntry fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const ZazarEntry &a, const ZazarEntry &b);
};
ZurevEdavePlatform::Json toJson(const ZazarEntry &entry);

// The whole document. No equality: its three header texts are opaque and
// travel unchanged through every read, merge and write.
struct ZazarData {
    std::string generated;
    std::string today;
    std::string poem;
    std::vector<ZazarEntry> entries;

    static ZazarData fromJson(const ZurevEdavePlatform::Json &json);
};
ZurevEdavePlatform::Json toJson(const ZazarData &data);

std::size_t hashValue(const DayMetrics &metrics);
std::size_t hashValue(const Stage &stage);
std::size_t hashValue(const ScreenAppUsage &usage);
std::size_t hashValue(const BrowseSiteUsage &usage);
std::size_t hashValue(const DidItem &item);
std::size_t hashValue(const IOSHealthSummary &summary);
std::size_t hashValue(const ZazarEntry &entry);

}  // namespace ZurevEdaveMac

template <>
struct std::hash<ZurevEdaveMac::ZazarEntry> {
    std::size_t operator()(const ZurevEdaveMac::ZazarEntry &value) const { return ZurevEdaveMac::hashValue(value); }
};
template <>
struct std::hash<ZurevEdaveMac::IOSHealthSummary> {
    std::size_t operator()(const ZurevEdaveMac::IOSHealthSummary &value) const {
        return ZurevEdaveMac::hashValue(value);
    }
};
