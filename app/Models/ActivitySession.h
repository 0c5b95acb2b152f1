#pragma once

// One stretch of time during which one application was frontmost; sessions
// rebuilt from another device's events carry the three optional origin fields.

#include <optional>
#include <string>
#include <span>
#include <vector>

#include "Models/DateCoding.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

struct ActivitySession {
    ZurevEdavePlatform::Uuid id;
    std::string appName;
    std::string bundleID;
    std::optional<std::string> windowTitle;
    std::string category;
    ZurevEdavePlatform::Date start;
    ZurevEdavePlatform::Date end;  // equal to start while the session runs
    std::optional<std::string> originDeviceID;
    std::optional<std::string> evidenceQuality;
    std::optional<std::string> endReason;

    // Keys "id", "app", "bundle", "title", "category", "start", "end",
    // "originDeviceID", "evidenceQuality", "endReason"; absent optionals left out.
    static ActivitySession fromJson(const ZurevEdavePlatform::Json &json,
                                    JsonDateCoding dates = JsonDateCoding::secondsSince2001);

    friend bool operator==(const ActivitySession &, const ActivitySession &) = default;
};

ZurevEdavePlatform::Json toJson(const ActivitySession &session,
                                JsonDateCoding dates = JsonDateCoding::secondsSince2001);

// end − start in seconds, 0 when negative.
double clampedDuration(const ActivitySession &session);
// By start only; equal starts keep their order.
void stableSortByStart(std::vector<ActivitySession> &sessions);
// No session starts before the one ahead of it.
bool isSortedByStart(std::span<const ActivitySession> sessions);

}  // namespace ZurevEdaveMac
