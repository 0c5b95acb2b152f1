#pragma once

// The body of a raw event: one flat record of optional facts. The same JSON
// form sits in the "payload_json" column, in a replicated event's payload
// bytes and inside a raw event's own JSON form.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/Models/DateCoding.h"
#include "platform/Date.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

// Day figures of health and screen-time snapshots.
struct RawEventMetrics {
    std::optional<std::int64_t> steps = std::nullopt;
    std::optional<double> distanceKm = std::nullopt;
    std::optional<double> activeEnergyKcal = std::nullopt;
    std::optional<double> sleepHours = std::nullopt;
    std::optional<std::int64_t> coreSleepMinutes = std::nullopt;
    std::optional<std::int64_t> deepSleepMinutes = std::nullopt;
    std::optional<std::int64_t> remSleepMinutes = std::nullopt;
    std::optional<std::int64_t> awakeMinutes = std::nullopt;
    std::optional<std::int64_t> screenMinutes = std::nullopt;

    // Every member optional; missing or null is absent, unknown keys are
    // ignored, a wrong JSON type throws JsonError.
    static RawEventMetrics fromJson(const ZurevEdavePlatform::Json &json);

    friend bool operator==(const RawEventMetrics &, const RawEventMetrics &) = default;
};

// Present figures only. Throws JsonError for a figure that is not finite.
ZurevEdavePlatform::Json toJson(const RawEventMetrics &metrics);

struct RawEventPayload {
    std::optional<std::string> appName = std::nullopt;
    std::optional<std::string> bundleID = std::nullopt;
    std::optional<std::string> windowTitle = std::nullopt;
    std::optional<std::string> url = std::nullopt;
    std::optional<std::string> text = std::nullopt;
    std::optional<double> latitude = std::nullopt;
    std::optional<double> longitude = std::nullopt;
    std::optional<double> horizontalAccuracy = std::nullopt;
    std::optional<ZurevEdavePlatform::Date> sessionEnd = std::nullopt;
    std::optional<std::string> locationName = std::nullopt;
    std::optional<std::string> mapAddress = std::nullopt;
    std::optional<std::string> poiCategory = std::nullopt;
    std::optional<std::string> mapProvider = std::nullopt;
    std::optional<std::string> mapResultIdentifier = std::nullopt;
    std::optional<RawEventMetrics> metrics = std::nullopt;
    // The day ("yyyy-MM-dd") a fact is filed under when that is not the day
    // of the event's own time: a quick note left for another day.
    std::optional<std::string> dayKey = std::nullopt;

    // Every member optional; missing or null is absent, unknown keys are
    // ignored, a wrong JSON type (a text latitude, an ISO-8601 sessionEnd
    // under the numeric coding) throws JsonError.
    static RawEventPayload fromJson(const ZurevEdavePlatform::Json &json,
                                    JsonDateCoding dates = JsonDateCoding::secondsSince2001);

    friend bool operator==(const RawEventPayload &a, const RawEventPayload &b);
};

// Present fields only, never null. Throws JsonError when a float field or
// sessionEnd is not finite: JSON has no form for it.
ZurevEdavePlatform::Json toJson(const RawEventPayload &payload,
                                JsonDateCoding dates = JsonDateCoding::secondsSince2001);

std::size_t hashValue(const RawEventMetrics &metrics);
std::size_t hashValue(const RawEventPayload &payload);

}  // namespace ZurevEdaveMac

template <>
struct std::hash<ZurevEdaveMac::RawEventMetrics> {
    std::size_t operator()(const ZurevEdaveMac::RawEventMetrics &value) const {
        return ZurevEdaveMac::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveMac::RawEventPayload> {
    std::size_t operator()(const ZurevEdaveMac::RawEventPayload &value) const {
        return ZurevEdaveMac::hashValue(value);
    }
};
