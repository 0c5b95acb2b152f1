#include "app/Timeline/DayTimelines.h"

#include <algorithm>
#include <mutex>

#include "app/Timeline/WorkerRelease.h"

namespace ZurevEdaveMac::DayTimelines {

namespace {

struct Build {
    ActivityStore::LiveDayKey sessions;
    std::vector<QuickCapture> captures;
    std::vector<ActivityTimelinePlaceMarker> markers;
    SharedTimelineAnnotations annotations;
    std::weak_ptr<const ActivityTimeline> timeline;
};

// The stored sessions of the days last read, by what they are made of: a
// move back to a day seen a moment ago takes them as they are instead of
// copying a busy day's thousands of sessions again.
struct StoredDay {
    ZurevEdavePlatform::DateInterval interval;
    std::size_t digest = 0;
    std::shared_ptr<const std::vector<ActivitySession>> sessions;
};
constexpr std::size_t storedDaysKept = 4;

struct Builds {
    std::mutex mutex;
    std::vector<Build> held;
    std::shared_ptr<const ActivityTimeline> latest;
    int count = 0;
    std::thread::id lastThread;
    std::vector<StoredDay> storedDays;
};

Builds &memo() {
    // Never destroyed: a build on a pool thread may still end while the
    // process exits.
    static Builds &shared = *new Builds;
    return shared;
}

// The diary's map read twice without a change in between is one map. Both
// are never null: the askers' null is `noAnnotations()`.
bool sameAnnotations(const SharedTimelineAnnotations &a, const SharedTimelineAnnotations &b) {
    return a == b || *a == *b;
}

// Keyed by what the day is made of, not by the store's revision: a session
// closing today leaves the other days' builds as they are.
std::shared_ptr<const ActivityTimeline> kept(const ActivityStore::LiveDayKey &key,
                                             const std::vector<QuickCapture> &captures,
                                             const std::vector<ActivityTimelinePlaceMarker> &markers,
                                             const SharedTimelineAnnotations &annotations) {
    Builds &all = memo();
    const std::lock_guard lock(all.mutex);
    std::erase_if(all.held, [](const Build &build) { return build.timeline.expired(); });
    for (const Build &build : all.held) {
        if (build.sessions == key && build.captures == captures && build.markers == markers &&
            sameAnnotations(build.annotations, annotations))
            if (auto found = build.timeline.lock()) return found;
    }
    return nullptr;
}

std::shared_ptr<const ActivityTimeline> keep(ActivityTimeline built, ActivityStore::LiveDayKey key,
                                             const std::vector<QuickCapture> &captures,
                                             const std::vector<ActivityTimelinePlaceMarker> &markers,
                                             const SharedTimelineAnnotations &annotations) {
    auto shared = std::make_shared<const ActivityTimeline>(std::move(built));
    Builds &all = memo();
    const std::lock_guard lock(all.mutex);
    ++all.count;
    all.lastThread = std::this_thread::get_id();
    all.held.push_back({std::move(key), captures, markers, annotations, shared});
    all.latest = shared;
    return shared;
}

std::shared_ptr<const std::vector<ActivitySession>> storedDay(const ActivityStore::LiveDayKey &key) {
    Builds &all = memo();
    const std::lock_guard lock(all.mutex);
    for (const StoredDay &day : all.storedDays)
        if (day.interval == key.interval && day.digest == key.stored) return day.sessions;
    return nullptr;
}

void keepStoredDay(const ActivityStore::LiveDayKey &key, std::shared_ptr<const std::vector<ActivitySession>> sessions) {
    std::vector<StoredDay> dropped;
    {
        Builds &all = memo();
        const std::lock_guard lock(all.mutex);
        // A day's older sessions are not asked for again.
        for (auto day = all.storedDays.begin(); day != all.storedDays.end();) {
            const bool older = day->interval == key.interval;
            if (older || all.storedDays.size() >= storedDaysKept) {
                dropped.push_back(std::move(*day));
                day = all.storedDays.erase(day);
            } else {
                ++day;
            }
        }
        all.storedDays.push_back({key.interval, key.stored, std::move(sessions)});
    }
    // A busy day's sessions take a while to free.
    if (!dropped.empty()) releaseOnWorker(std::move(dropped));
}

}  // namespace

const SharedTimelineAnnotations &noAnnotations() {
    static const SharedTimelineAnnotations none = std::make_shared<const TimelineAnnotations>();
    return none;
}

DayInputs inputs(ActivityStore &activity, ZurevEdavePlatform::Date day, std::vector<QuickCapture> captures,
                 SharedTimelineAnnotations annotations, const DayInputs *previous) {
    DayInputs made;
    made.day = day;
    made.sessions = activity.liveDayKey(day);
    if (previous && previous->stored && previous->sessions.interval == made.sessions.interval &&
        previous->sessions.stored == made.sessions.stored) {
        made.stored = previous->stored;
    } else {
        made.stored = storedDay(made.sessions);
        if (!made.stored) {
            made.stored = std::make_shared<const std::vector<ActivitySession>>(
                activity.storedSessionCopies(made.sessions.interval));
            keepStoredDay(made.sessions, made.stored);
        }
    }
    made.captures = std::move(captures);
    if (annotations) made.annotations = std::move(annotations);
    return made;
}

DayInputs inputs(ActivityStore *activity, ZurevEdavePlatform::Date day, std::vector<QuickCapture> captures,
                 SharedTimelineAnnotations annotations, const DayInputs *previous) {
    if (activity) return inputs(*activity, day, std::move(captures), std::move(annotations), previous);
    DayInputs made;
    made.day = day;
    made.sessions.date = day;
    made.sessions.interval = made.calendar.dayInterval(day);
    made.captures = std::move(captures);
    if (annotations) made.annotations = std::move(annotations);
    return made;
}

std::shared_ptr<const ActivityTimeline> kept(const DayInputs &inputs,
                                             const std::vector<ActivityTimelinePlaceMarker> &markers) {
    return kept(inputs.sessions, inputs.captures, markers, inputs.annotations);
}

std::shared_ptr<const ActivityTimeline> timeline(const DayInputs &inputs,
                                                 const std::vector<ActivityTimelinePlaceMarker> &markers) {
    if (auto found = kept(inputs, markers)) return found;
    // The running session of the key already ends now.
    const std::optional<ActivitySession> &running = inputs.sessions.running;
    const std::vector<ActivitySession> live =
        ActivitySessionSnapshot::day(inputs.day, inputs.stored ? *inputs.stored : std::vector<ActivitySession>{},
                                     running, running ? running->end : inputs.day, inputs.calendar);
    return keep(ActivityTimelineEngine::build(inputs.day, live, inputs.captures, markers, true, inputs.calendar,
                                              *inputs.annotations),
                inputs.sessions, inputs.captures, markers, inputs.annotations);
}

std::shared_ptr<const ActivityTimeline> timeline(ActivityStore &activity, ZurevEdavePlatform::Date day,
                                                 const std::vector<QuickCapture> &captures,
                                                 const std::vector<ActivityTimelinePlaceMarker> &markers,
                                                 const SharedTimelineAnnotations &given) {
    const SharedTimelineAnnotations &annotations = given ? given : noAnnotations();
    ActivityStore::LiveDayKey key = activity.liveDayKey(day);
    if (auto found = kept(key, captures, markers, annotations)) return found;
    return keep(ActivityTimelineEngine::build(day, activity.liveSessions(day), captures, markers, true,
                                              ZurevEdavePlatform::Calendar::current(), *annotations),
                std::move(key), captures, markers, annotations);
}

std::vector<ActivitySession> liveSessions(const DayInputs &inputs) {
    const std::optional<ActivitySession> &running = inputs.sessions.running;
    return ActivitySessionSnapshot::day(inputs.day,
                                        inputs.stored ? *inputs.stored : std::vector<ActivitySession>{}, running,
                                        running ? running->end : inputs.day, inputs.calendar);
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

std::thread::id lastBuildThread() {
    const std::lock_guard lock(memo().mutex);
    return memo().lastThread;
}

}  // namespace ZurevEdaveMac::DayTimelines
