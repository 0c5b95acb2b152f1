#pragma once

// What the work and study page derives from its stores, without widgets: the
// category rows and evidence values. What every day page derives is in the
// day-page figures.

#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Capture/ActivityFusionEngine.h"
#include "app/Presentation/DayPageFigures.h"
#include "app/Timeline/ActivityTimeline.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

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
