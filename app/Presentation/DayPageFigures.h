#pragma once

// What every day page (work and study, footprints, health, habit review)
// derives from its stores, without widgets: the header's date, and the gate
// that keeps the running session's tick from rebuilding a page more than once
// a minute.

#include <QString>

#include <optional>
#include <string>

#include "platform/Date.h"

namespace ZurevEdaveMac {

class ActivityStore;

namespace DayPages {

// The locale's year, abbreviated month and day.
QString headerDate(ZurevEdavePlatform::Date day);

// What changed among the activity store's inputs besides the running
// session's end: stored sessions, the running session's identity, recording.
std::string activityKey(ActivityStore &activity);

// A page refreshes at once when anything but the live tick changed, and for
// the tick alone at most every 60 s.
class LiveRefreshGate {
public:
    static constexpr double tickInterval = 60;
    // True when a refresh is due now; otherwise the seconds to wait.
    bool dueNow(const std::string &activityKey, ZurevEdavePlatform::Date now, double *wait) const;
    void rendered(const std::string &activityKey, ZurevEdavePlatform::Date now);

private:
    std::optional<std::string> key_;
    std::optional<ZurevEdavePlatform::Date> renderedAt_;
};

}  // namespace DayPages

}  // namespace ZurevEdaveMac
