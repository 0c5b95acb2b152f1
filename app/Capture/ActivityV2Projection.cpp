#include "app/Capture/ActivityV2Projection.h"

#include <algorithm>

#include "app/Capture/ActivityClassifier.h"
#include "app/Storage/V2Store.h"
#include "platform/Calendar.h"
#include "platform/Json.h"

namespace ZurevEdaveMac::ActivityV2Projection {

using ZurevEdavePlatform::Date;

namespace {

Episode episodeOf(const std::vector<const ActivitySession *> &group) {
    const ActivitySession &first = *group.front();
    Episode episode;
    episode.id = first.id;
    episode.startTime = first.start;
    episode.endTime = group.back()->end;
    episode.title =
        group.size() == 1 ? first.appName : first.appName + " · " + std::to_string(group.size()) + " 个片段";
    std::optional<std::string> title;
    double total = 0;
    for (const ActivitySession *session : group) {
        if (!title && session->windowTitle) title = session->windowTitle;
        total += clampedDuration(*session);
        episode.activityIDs.push_back(session->id);
    }
    episode.summary = title ? *title : "连续使用 " + ActivityFormatter::time(total);
    episode.category = episodeCategory(first.category);
    episode.confidence = 0;
    episode.evidenceIDs = episode.activityIDs;
    return episode;
}

}  // namespace

std::string sourceHash(const ActivitySession &session) {
    return session.bundleID + "|" + ZurevEdavePlatform::doubleDescription(session.start.unixSeconds()) + "|" +
           ZurevEdavePlatform::doubleDescription(session.end.unixSeconds());
}

RawEvent rawEvent(const ActivitySession &session, bool includeTitle, Date recordedAt) {
    RawEvent event;
    event.id = session.id;
    event.timestamp = session.start;
    event.recordedAt = recordedAt;
    event.observedTimeZoneIdentifier = ZurevEdavePlatform::Calendar::current().timeZoneIdentifier();
    event.source = RawEventSource::systemApp;
    event.kind = RawEventKind::appForeground;
    event.payload.appName = session.appName;
    event.payload.bundleID = session.bundleID;
    if (includeTitle) event.payload.windowTitle = session.windowTitle;
    event.payload.sessionEnd = session.end;
    event.sourceHash = sourceHash(session);
    return event;
}

ActivityCategory activityCategory(std::string_view category) {
    using namespace ActivityCategoryText;
    if (category == work || category == study || category == creation) return ActivityCategory::focused;
    if (category == browsing) return ActivityCategory::exploring;
    if (category == communication) return ActivityCategory::communication;
    if (category == system) return ActivityCategory::admin;
    if (category == entertainment) return ActivityCategory::leisure;
    return ActivityCategory::other;
}

EpisodeCategory episodeCategory(std::string_view category) {
    using namespace ActivityCategoryText;
    if (category == work || category == creation) return EpisodeCategory::work;
    if (category == study) return EpisodeCategory::study;
    if (category == communication) return EpisodeCategory::communication;
    if (category == system) return EpisodeCategory::admin;
    if (category == entertainment) return EpisodeCategory::leisure;
    if (category == "生活") return EpisodeCategory::personal;
    return EpisodeCategory::other;
}

Activity activity(const ActivitySession &session) {
    Activity row;
    row.id = session.id;
    row.startTime = session.start;
    row.endTime = session.end;
    row.groupKey = ActivityClassifier::identity(session.appName, session.bundleID);
    row.primaryApp = session.appName;
    row.category = activityCategory(session.category);
    row.evidenceIDs = {session.id};
    return row;
}

std::vector<Episode> episodes(std::vector<ActivitySession> sessions) {
    stableSortByStart(sessions);
    std::vector<Episode> result;
    std::vector<const ActivitySession *> group;
    for (const ActivitySession &session : sessions) {
        if (!group.empty()) {
            const ActivitySession &previous = *group.back();
            const bool joins = previous.category == session.category && previous.appName == session.appName &&
                               session.start.secondsSince(previous.end) <= episodeGapLimit &&
                               session.end.secondsSince(group.front()->start) <= episodeSpanLimit;
            if (!joins) {
                result.push_back(episodeOf(group));
                group.clear();
            }
        }
        group.push_back(&session);
    }
    if (!group.empty()) result.push_back(episodeOf(group));
    return result;
}

bool rebuildDay(const std::vector<ActivitySession> &sessions, V2Store &store) {
    std::vector<ActivitySession> sorted = sessions;
    stableSortByStart(sorted);
    bool succeeded = true;
    for (const ActivitySession &session : sorted) succeeded = store.insertActivity(activity(session)) && succeeded;
    for (const Episode &episode : episodes(sorted)) succeeded = store.insertEpisode(episode) && succeeded;
    return succeeded;
}

}  // namespace ZurevEdaveMac::ActivityV2Projection
