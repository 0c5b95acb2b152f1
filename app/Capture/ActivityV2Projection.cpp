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
std::span<const ActivitySession> inOrder(std::span<const ActivitySession> sessions,
                                         std::vector<ActivitySession> &copy) {
    if (isSortedByStart(sessions)) return sessions;
    copy.assign(sessions.begin(), sessions.end());
    stableSortByStart(copy);
    return copy;
}

}  // namespace

namespace {

// Whether `session` joins the run that starts at `front` and last took `previous`.
bool joinsRun(const ActivitySession &front, const ActivitySession &previous, const ActivitySession &session) {
    return previous.category == session.category && previous.appName == session.appName &&
           session.start.secondsSince(previous.end) <= episodeGapLimit &&
           session.end.secondsSince(front.start) <= episodeSpanLimit;
}

// The episodes of sessions already in order.
std::vector<Episode> episodesInOrder(std::span<const ActivitySession> sessions) {
    std::vector<Episode> result;
    std::vector<const ActivitySession *> group;
    for (const ActivitySession &session : sessions) {
        if (!group.empty() && !joinsRun(*group.front(), *group.back(), session)) {
            result.push_back(episodeOf(group));
            group.clear();
        }
        group.push_back(&session);
    }
    if (!group.empty()) result.push_back(episodeOf(group));
    return result;
}

// Where the rows of `before` and `after` (both in order) may start to
// differ: the start of the last run that their common first sessions open.
// Runs are closed from the left, so every run before it is the same in both
// and so are its rows. 0 when an id of the rest also stands before that
// point (a repeated id: its last row is the one kept, so all are looked at).
std::size_t firstChangedRun(std::span<const ActivitySession> before, std::span<const ActivitySession> after) {
    std::size_t common = 0;
    const std::size_t shorter = std::min(before.size(), after.size());
    while (common < shorter && before[common] == after[common]) ++common;
    std::size_t run = 0;
    for (std::size_t index = 1; index < common; ++index)
        if (!joinsRun(after[run], after[index - 1], after[index])) run = index;
    if (run == 0) return 0;
    std::vector<ZurevEdavePlatform::Uuid> rest;
    rest.reserve(before.size() + after.size() - 2 * run);
    for (std::span<const ActivitySession> side : {before.subspan(run), after.subspan(run)})
        for (const ActivitySession &session : side) rest.push_back(session.id);
    std::sort(rest.begin(), rest.end());
    for (std::size_t index = 0; index < run; ++index)
        if (std::binary_search(rest.begin(), rest.end(), after[index].id)) return 0;
    return run;
}

}  // namespace

std::vector<Episode> episodes(const std::vector<ActivitySession> &sessions) {
    std::vector<ActivitySession> copy;
    return episodesInOrder(inOrder(sessions, copy));
}

bool rebuildDay(const std::vector<ActivitySession> &sessions, V2Store &store) {
    std::vector<ActivitySession> copy;
    const std::span<const ActivitySession> sorted = inOrder(sessions, copy);
    bool succeeded = true;
    // A failed row does not stop the others; the written ones commit.
    const bool committed = store.writeTogether([&] {
        for (const ActivitySession &session : sorted)
            succeeded = store.insertActivity(activity(session)) && succeeded;
        for (const Episode &episode : episodesInOrder(sorted)) succeeded = store.insertEpisode(episode) && succeeded;
        return true;
    });
    return committed && succeeded;
}

bool updateDay(std::span<const ActivitySession> previous, std::span<const ActivitySession> current, V2Store &store) {
    std::vector<ActivitySession> previousCopy;
    std::vector<ActivitySession> currentCopy;
    std::span<const ActivitySession> before = inOrder(previous, previousCopy);
    std::span<const ActivitySession> after = inOrder(current, currentCopy);
    // A switch adds a session at the end of the day: only the day's last run
    // is looked at, not the thousands of sessions before it.
    const std::size_t unchanged = firstChangedRun(before, after);
    before = before.subspan(unchanged);
    after = after.subspan(unchanged);
    std::map<ZurevEdavePlatform::Uuid, const ActivitySession *> earlierSessions;
    for (const ActivitySession &session : before) earlierSessions[session.id] = &session;
    std::map<ZurevEdavePlatform::Uuid, Episode> earlier;
    for (Episode &episode : episodesInOrder(before)) {
        const ZurevEdavePlatform::Uuid id = episode.id;
        earlier.insert_or_assign(id, std::move(episode));
    }
    // A repeated id's rows are all written again, in order, so the last one
    // stays as in rebuildDay: skipping one equal to the old row could leave
    // an earlier one's in its place.
    std::vector<ZurevEdavePlatform::Uuid> ids;
    ids.reserve(after.size());
    for (const ActivitySession &session : after) ids.push_back(session.id);
    std::sort(ids.begin(), ids.end());
    std::vector<ZurevEdavePlatform::Uuid> repeated;
    for (std::size_t index = 1; index < ids.size(); ++index)
        if (ids[index] == ids[index - 1] && (repeated.empty() || repeated.back() != ids[index]))
            repeated.push_back(ids[index]);
    const auto repeats = [&](const ZurevEdavePlatform::Uuid &id) {
        return std::binary_search(repeated.begin(), repeated.end(), id);
    };
    bool succeeded = true;
    const bool committed = store.writeTogether([&] {
        for (const ActivitySession &session : after) {
            // A session's row follows from the session alone.
            auto found = earlierSessions.find(session.id);
            if (found != earlierSessions.end() && *found->second == session && !repeats(session.id)) continue;
            succeeded = store.insertActivity(activity(session)) && succeeded;
        }
        for (const Episode &episode : episodesInOrder(after)) {
            auto found = earlier.find(episode.id);
            if (found != earlier.end() && found->second == episode && !repeats(episode.id)) continue;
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
