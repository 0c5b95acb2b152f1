#pragma once

// The day timelines the pages show, built once while what they are made of
// stays the same: the timeline page and the side column showing one day share
// one build. A build is kept while someone holds it, and the latest one
// besides.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Timeline/ActivityTimeline.h"

namespace ZurevEdaveMac::DayTimelines {

// The day's timeline from the store's live sessions and the diary's notes,
// places and annotations, as `ActivityTimelineEngine::build` groups it.
std::shared_ptr<const ActivityTimeline> timeline(ActivityStore &activity, ZurevEdavePlatform::Date day,
                                                 const std::vector<QuickCapture> &captures,
                                                 const std::vector<ActivityTimelinePlaceMarker> &markers,
                                                 const std::map<std::string, TimelineAnnotation> &annotations);
// How many timelines were built so far.
int builds();
// A page was left: the latest build is no longer kept for the next asker;
// a build still held elsewhere stays shared until its last holder goes.
void releaseLatest();

}  // namespace ZurevEdaveMac::DayTimelines
