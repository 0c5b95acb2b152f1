#pragma once

// The day timelines the pages show, built once while what they are made of
// stays the same: the timeline page and the side column showing one day share
// one build. A build is kept while someone holds it, and the latest one
// besides. Builds may run on any thread.

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Timeline/ActivityTimeline.h"
#include "platform/Calendar.h"

namespace ZurevEdaveMac::DayTimelines {

// The one empty map of annotations every day without any shares.
const SharedTimelineAnnotations &noAnnotations();

// What a day's timeline is made of but its places, copied from the stores on
// their thread so that another thread builds it while they go on changing.
struct DayInputs {
    ZurevEdavePlatform::Date day;
    ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::current();
    ActivityStore::LiveDayKey sessions;
    // The day's stored sessions as `sessions` names them.
    std::shared_ptr<const std::vector<ActivitySession>> stored;
    std::vector<QuickCapture> captures;
    // The diary's map as it was read, never null.
    SharedTimelineAnnotations annotations = noAnnotations();
};

// The store's day as it is now. The stored sessions of `previous` are taken
// as they are when the day's sessions are still those it was made of.
DayInputs inputs(ActivityStore &activity, ZurevEdavePlatform::Date day, std::vector<QuickCapture> captures,
                 SharedTimelineAnnotations annotations, const DayInputs *previous = nullptr);
// The same; without a store, the day without sessions.
DayInputs inputs(ActivityStore *activity, ZurevEdavePlatform::Date day, std::vector<QuickCapture> captures,
                 SharedTimelineAnnotations annotations, const DayInputs *previous = nullptr);
// The build of those inputs and places some asker still holds, else none;
// builds nothing.
std::shared_ptr<const ActivityTimeline> kept(const DayInputs &inputs,
                                             const std::vector<ActivityTimelinePlaceMarker> &markers);
// The day's timeline of those inputs and the day's places; any thread.
std::shared_ptr<const ActivityTimeline> timeline(const DayInputs &inputs,
                                                 const std::vector<ActivityTimelinePlaceMarker> &markers);
// The day's timeline from the store's live sessions and the diary's notes,
// places and annotations, as `ActivityTimelineEngine::build` groups it.
std::shared_ptr<const ActivityTimeline> timeline(ActivityStore &activity, ZurevEdavePlatform::Date day,
                                                 const std::vector<QuickCapture> &captures,
                                                 const std::vector<ActivityTimelinePlaceMarker> &markers,
                                                 const SharedTimelineAnnotations &annotations);
// The day's live sessions of those inputs, the running one ending where the
// key has it end; any thread.
std::vector<ActivitySession> liveSessions(const DayInputs &inputs);
// How many timelines were built so far, and the thread of the last build.
int builds();
std::thread::id lastBuildThread();
// A page was left: the latest build is no longer kept for the next asker;
// a build still held elsewhere stays shared until its last holder goes.
void releaseLatest();

}  // namespace ZurevEdaveMac::DayTimelines
