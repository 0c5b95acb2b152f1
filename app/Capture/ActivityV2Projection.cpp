#include "app/Capture/ActivityV2Projection.h"

#include <algorithm>
#include <map>

#include "app/Capture/ActivityClassifier.h"
#include "app/Storage/V2Store.h"
#include "platform/Bytes.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"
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

namespace {

// `sessions` itself when already in order, else a sorted copy kept in `copy`.
const std::vector<ActivitySession> &inOrder(const std::vector<ActivitySession> &sessions,
                                            std::vector<ActivitySession> &copy) {
    if (isSortedByStart(sessions)) return sessions;
    copy = sessions;
    stableSortByStart(copy);
    return copy;
}

}  // namespace

std::vector<Episode> episodes(const std::vector<ActivitySession> &sessions) {
    std::vector<ActivitySession> copy;
    std::vector<Episode> result;
    std::vector<const ActivitySession *> group;
    for (const ActivitySession &session : inOrder(sessions, copy)) {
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
    std::vector<ActivitySession> copy;
    const std::vector<ActivitySession> &sorted = inOrder(sessions, copy);
    bool succeeded = true;
    // A failed row does not stop the others; the written ones commit.
    const bool committed = store.writeTogether([&] {
        for (const ActivitySession &session : sorted)
            succeeded = store.insertActivity(activity(session)) && succeeded;
        for (const Episode &episode : episodes(sorted)) succeeded = store.insertEpisode(episode) && succeeded;
        return true;
    });
    return committed && succeeded;
}

bool updateDay(const std::vector<ActivitySession> &previous, const std::vector<ActivitySession> &current,
               V2Store &store) {
    std::map<ZurevEdavePlatform::Uuid, const ActivitySession *> before;
    for (const ActivitySession &session : previous) before[session.id] = &session;
    std::map<ZurevEdavePlatform::Uuid, Episode> earlier;
    for (Episode &episode : episodes(previous)) {
        const ZurevEdavePlatform::Uuid id = episode.id;
        earlier.insert_or_assign(id, std::move(episode));
    }
    std::vector<ActivitySession> copy;
    const std::vector<ActivitySession> &sorted = inOrder(current, copy);
    bool succeeded = true;
    const bool committed = store.writeTogether([&] {
        for (const ActivitySession &session : sorted) {
            // A session's row follows from the session alone.
            auto found = before.find(session.id);
            if (found != before.end() && *found->second == session) continue;
            succeeded = store.insertActivity(activity(session)) && succeeded;
        }
        // Ids repeat within a day only when sessions do; the last row written wins, as in rebuildDay.
        for (const Episode &episode : episodes(sorted)) {
            auto found = earlier.find(episode.id);
            if (found != earlier.end() && found->second == episode) continue;
            succeeded = store.insertEpisode(episode) && succeeded;
        }
        return true;
    });
    return committed && succeeded;
}

std::string dayDigest(std::span<const ActivitySession> sessions, std::string_view timeZone) {
    ZurevEdavePlatform::Crypto::Sha256 hash;
    // The bytes go to the hash in large pieces: a busy day hashed field by
    // field spent more on the calls than on the hashing.
    std::string pending;
    pending.reserve(std::size_t{1} << 16);
    const auto flush = [&] {
        hash.update(pending);
        pending.clear();
    };
    // Every text with its length, so no two lists read alike.
    auto text = [&pending](std::string_view value) {
        pending += std::to_string(value.size());
        pending += ':';
        pending += value;
    };
    auto optional = [&](const std::optional<std::string> &value) {
        pending += value ? '+' : '-';
        if (value) text(*value);
    };
    auto number = [&](double value) { text(ZurevEdavePlatform::doubleBitsDecimal(value)); };
    text("activity-projection-1");
    text(timeZone);
    for (const ActivitySession &session : sessions) {
        if (pending.size() >= (std::size_t{1} << 16) - 4096) flush();
        pending.append(reinterpret_cast<const char *>(session.id.bytes.data()), session.id.bytes.size());
        text(session.appName);
        text(session.bundleID);
        optional(session.windowTitle);
        text(session.category);
        number(session.start.secondsSince2001());
        number(session.end.secondsSince2001());
        optional(session.originDeviceID);
        optional(session.evidenceQuality);
        optional(session.endReason);
    }
    flush();
    const ZurevEdavePlatform::Crypto::Digest digest = hash.finish();
    return ZurevEdavePlatform::hexEncode(digest.data(), digest.size());
}

}  // namespace ZurevEdaveMac::ActivityV2Projection
