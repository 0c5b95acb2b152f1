#pragma once

// Fills a data folder the way a person's use would, through the application's
// own stores: days of recorded application sessions with window titles (one
// day may be a heavy one), journal entries, quick notes and durable
// memories. Deterministic for a given plan. Used by the fill tool (for
// measuring the running application) and by the page benchmarks.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Date.h"

namespace ZurevEdaveMac {
struct AppServices;
}

namespace ZurevEdaveTools {

struct FillPlan {
    // Days of sessions ending with the day before `today` (the last day of the
    // plan is `today` itself when includeToday).
    int days = 365;
    bool includeToday = true;
    int sessionsPerDay = 271;
    // One day (days back from today, 0 = today) with this many sessions; 0: none.
    int heavyDayOffset = -1;
    int heavyDaySessions = 3000;
    int journalEntries = 230;
    int quickNotes = 776;
    // The notes as an older diary holds them: in the diary only, none yet
    // handed to the fact store (the next start hands them over).
    bool notesOnlyInDiary = false;
    int memories = 0;
    ZurevEdavePlatform::Date today = ZurevEdavePlatform::Date::now();
};

struct FillReport {
    std::size_t sessions = 0;
    std::size_t journalEntries = 0;
    std::size_t quickNotes = 0;
    std::size_t memories = 0;
};

// Writes the plan into the stores of `services` (all data stores made).
// `progress` hears a line now and then.
FillReport fill(ZurevEdaveMac::AppServices &services, const FillPlan &plan,
                const std::function<void(const std::string &)> &progress = {});

}  // namespace ZurevEdaveTools
