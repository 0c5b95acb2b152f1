#include "app/Timeline/DayTimelines.h"

#include <algorithm>
#include <mutex>

#include "platform/Calendar.h"

namespace ZurevEdaveMac::DayTimelines {

namespace {

struct Build {
    ActivityStore::LiveDayKey sessions;
    std::vector<QuickCapture> captures;
    std::vector<ActivityTimelinePlaceMarker> markers;
    std::map<std::string, TimelineAnnotation> annotations;
    std::weak_ptr<const ActivityTimeline> timeline;
};

struct Builds {
    std::mutex mutex;
    std::vector<Build> held;
    std::shared_ptr<const ActivityTimeline> latest;
    int count = 0;
};

Builds &memo() {
    static Builds shared;
    return shared;
}

}  // namespace

std::shared_ptr<const ActivityTimeline> timeline(ActivityStore &activity, ZurevEdavePlatform::Date day,
                                                 const std::vector<QuickCapture> &captures,
                                                 const std::vector<ActivityTimelinePlaceMarker> &markers,
                                                 const std::map<std::string, TimelineAnnotation> &annotations) {
    // Keyed by what the day is made of, not by the store's revision: a session
    // closing today leaves the other days' builds as they are.
    ActivityStore::LiveDayKey key = activity.liveDayKey(day);
    Builds &all = memo();
    {
        const std::lock_guard lock(all.mutex);
        std::erase_if(all.held, [](const Build &build) { return build.timeline.expired(); });
        for (const Build &build : all.held) {
            if (build.sessions == key && build.captures == captures && build.markers == markers &&
                build.annotations == annotations)
                if (auto kept = build.timeline.lock()) return kept;
        }
    }
    auto built = std::make_shared<const ActivityTimeline>(ActivityTimelineEngine::build(
        day, activity.liveSessions(day), captures, markers, true, ZurevEdavePlatform::Calendar::current(),
        annotations));
    const std::lock_guard lock(all.mutex);
    ++all.count;
    all.held.push_back({std::move(key), captures, markers, annotations, built});
    all.latest = built;
    return built;
}

void releaseLatest() {
    Builds &all = memo();
    std::shared_ptr<const ActivityTimeline> released;
    {
        const std::lock_guard lock(all.mutex);
        released = std::move(all.latest);
    }
    // Outside the lock: a large day's timeline takes a while to go.
    released.reset();
    const std::lock_guard lock(all.mutex);
    // What the builds of days no longer held were made of goes with them.
    std::erase_if(all.held, [](const Build &build) { return build.timeline.expired(); });
}

int builds() {
    const std::lock_guard lock(memo().mutex);
    return memo().count;
}

}  // namespace ZurevEdaveMac::DayTimelines
