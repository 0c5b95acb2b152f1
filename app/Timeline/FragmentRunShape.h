#pragma once

// The shape of a folded run of short fragments: switching inside one
// application, work composed around one dominant application, wandering
// across many, or a mix. Recomputed from the fragments' sessions on each call.

#include <cstdint>
#include <optional>
#include <string>

namespace ZurevEdaveMac {

struct ActivityTimelineItem;

struct FragmentRunShape {
    enum class Case { intraApp, composedWork, wandering, mixed };

    Case kind = Case::mixed;
    // intraApp: app; composedWork: dominant.
    std::string app;
    // composedWork only.
    std::string second;
    // intraApp: number of fragments; composedWork: returns; wandering: applications.
    std::int64_t count = 0;

    static FragmentRunShape intraApp(std::string app, std::int64_t count) {
        return {Case::intraApp, std::move(app), {}, count};
    }
    static FragmentRunShape composedWork(std::string dominant, std::string second, std::int64_t returns) {
        return {Case::composedWork, std::move(dominant), std::move(second), returns};
    }
    static FragmentRunShape wandering(std::int64_t appCount) { return {Case::wandering, {}, {}, appCount}; }
    static FragmentRunShape mixed() { return {}; }

    static FragmentRunShape classify(const ActivityTimelineItem &item);

    // Absent for a mixed run.
    std::optional<std::string> phrase() const;
    std::string rowTitle(std::int64_t fallbackCount) const;

    friend bool operator==(const FragmentRunShape &, const FragmentRunShape &) = default;
};

}  // namespace ZurevEdaveMac
