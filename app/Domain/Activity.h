#pragma once

// One block of use of one application on this Mac. A plain value: the fact
// store maps it to its own columns; the JSON form serves any component that
// needs a whole activity (moments as seconds since 2001, identifiers upper-case).

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

enum class ActivityCategory { focused, exploring, communication, admin, leisure, idle, other };

inline constexpr std::array<ActivityCategory, 7> allActivityCategories = {
    ActivityCategory::focused, ActivityCategory::exploring, ActivityCategory::communication, ActivityCategory::admin,
    ActivityCategory::leisure, ActivityCategory::idle,      ActivityCategory::other,
};

std::string_view toString(ActivityCategory category);
// Exact comparison with the case texts (same case, nothing trimmed).
std::optional<ActivityCategory> parseActivityCategory(std::string_view text);

struct Activity {
    ZurevEdavePlatform::Uuid id;
    ZurevEdavePlatform::Date startTime;
    ZurevEdavePlatform::Date endTime;
    // The application's normalised identity, shared by all its activities.
    std::string groupKey;
    std::optional<std::string> primaryApp;
    ActivityCategory category = ActivityCategory::other;
    std::vector<ZurevEdavePlatform::Uuid> evidenceIDs;

    // Strict: missing, null or mistyped required members, an unknown category
    // or a malformed identifier throw JsonError. A null primaryApp is absent.
    static Activity fromJson(const ZurevEdavePlatform::Json &json);

    friend bool operator==(const Activity &a, const Activity &b);
};

ZurevEdavePlatform::Json toJson(const Activity &activity);
std::size_t hashValue(const Activity &activity);

}  // namespace ZurevEdaveMac

template <>
struct std::hash<ZurevEdaveMac::Activity> {
    std::size_t operator()(const ZurevEdaveMac::Activity &value) const { return ZurevEdaveMac::hashValue(value); }
};
