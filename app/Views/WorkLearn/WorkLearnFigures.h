#pragma once

// What the work and study page and the footprints page derive from their
// stores, without widgets: the day timeline both pages build, the category
// rows and evidence values of the work page, and the gate that keeps the
// running session's tick from rebuilding a page more than once a minute.

#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Capture/ActivityFusionEngine.h"
#include "app/Timeline/ActivityTimeline.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class ActivityStore;
class ZazarStore;

namespace DayPages {

// The day's timeline from the recorded and running sessions, without quick
// notes or place markers, grouped, with every saved annotation.
ActivityTimeline dayTimeline(const ZazarStore *store, ActivityStore *activity, ZurevEdavePlatform::Date day);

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

struct WorkLearnFigures {
    static constexpr std::size_t categoryLimit = 8;
    static constexpr std::size_t itemLimit = 8;

    // The first eight categories, longest first; empty without evidence.
    std::vector<UsageItem> categoryRows;
    // The conflict texts joined by a space; empty when there are none or no
    // category row is shown.
    QString conflictsLine;
    QString pipelineValue;
    QString liveValue;
    QString browseValue;

    static WorkLearnFigures make(const FusedDayStats &stats);
    // The first eight folded items.
    static std::vector<ActivityTimelineItem> shownItems(const ActivityTimeline &timeline);
    // A category the day did not record: its icon is muted.
    static bool isMutedCategory(const std::string &category);
    // Adds the run when absent, removes it when present.
    static void toggleRun(std::set<std::string> &expanded, const std::string &runID);
};

}  // namespace ZurevEdaveMac
