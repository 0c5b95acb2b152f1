// What pages, reports and the daily capture ask of the store: sessions of a
// day or an interval (other devices' included), screen time, day and range
// statistics (cached per day), and the place markers of a day.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityPlaces.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ActivityDayFiles.h"
#include "app/Storage/V2Store.h"
#include "core/PlaceResolver.h"
#include "core/SessionBuilder.h"
#include "platform/Calendar.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

std::string optionalNumber(const std::optional<std::int64_t> &value) {
    return value ? "Optional(" + std::to_string(*value) + ")" : "nil";
}

std::string wholeSeconds(Date date) {
    return std::to_string(static_cast<long long>(std::trunc(date.unixSeconds())));
}

// Every field of the sessions in order: equal digests, equal sessions.
std::size_t storedDigest(const std::vector<const ActivitySession *> &stored) {
    using ZurevEdavePlatform::hashCombine;
    using ZurevEdavePlatform::hashCombineOptional;
    std::size_t digest = stored.size();
    for (const ActivitySession *session : stored) {
        for (std::uint8_t byte : session->id.bytes) hashCombine(digest, byte);
        hashCombine(digest, std::hash<double>{}(session->start.secondsSince2001()));
        hashCombine(digest, std::hash<double>{}(session->end.secondsSince2001()));
        hashCombine(digest, std::hash<std::string>{}(session->appName));
        hashCombine(digest, std::hash<std::string>{}(session->bundleID));
        hashCombine(digest, std::hash<std::string>{}(session->category));
        hashCombineOptional(digest, session->windowTitle);
        hashCombineOptional(digest, session->originDeviceID);
        hashCombineOptional(digest, session->evidenceQuality);
        hashCombineOptional(digest, session->endReason);
    }
    return digest;
}

}  // namespace

std::vector<const ActivitySession *> ActivityStore::storedSessions(const ZurevEdavePlatform::DateInterval &interval) {
    waitForSessionsFrom(interval.start);
    // The stored sessions are kept in start order; only a session starting at
    // most the longest length before the interval can reach into it.
    const Date earliest = interval.start.addingSeconds(-longestStored_);
    auto from = std::partition_point(sessions_.begin(), sessions_.end(),
                                     [&](const ActivitySession &session) { return session.start < earliest; });
    std::vector<const ActivitySession *> result;
    for (auto it = from; it != sessions_.end() && it->start < interval.end; ++it)
        if (it->end > interval.start) result.push_back(&*it);
    return result;
}

std::vector<ActivitySession> ActivityStore::storedSessionCopies(const ZurevEdavePlatform::DateInterval &interval) {
    std::vector<ActivitySession> copies;
    for (const ActivitySession *session : storedSessions(interval)) copies.push_back(*session);
    return copies;
}

std::vector<ActivitySession> ActivityStore::liveSessions(Date day) {
    const auto calendar = ZurevEdavePlatform::Calendar::current();
    return ActivitySessionSnapshot::day(day, storedSessions(calendar.dayInterval(day)), activeSession_, now(),
                                        calendar);
}

ActivityStore::LiveDayKey ActivityStore::liveDayKey(Date day) {
    LiveDayKey key;
    key.date = day;
    key.interval = ZurevEdavePlatform::Calendar::current().dayInterval(day);
    // Read once per revision: the page and the side column ask in one turn.
    const auto known = std::find_if(storedDigests_.begin(), storedDigests_.end(), [&](const StoredDigest &digest) {
        return digest.interval == key.interval && digest.revision == sessionsRevision_;
    });
    if (known != storedDigests_.end()) {
        key.stored = known->digest;
    } else {
        key.stored = storedDigest(storedSessions(key.interval));
        if (storedDigests_.size() >= 4) storedDigests_.erase(storedDigests_.begin());
        storedDigests_.push_back({key.interval, sessionsRevision_, key.stored});
    }
    if (activeSession_) {
        ActivitySession running = *activeSession_;
        running.end = std::max(running.end, now());
        if (running.start < key.interval.end && running.end > key.interval.start) key.running = std::move(running);
    }
    return key;
}

std::vector<ActivitySession> ActivityStore::sessions(Date from, Date to) {
    if (!(to > from)) return {};
    return joinedSessions(localSessionCopies(from, to), synchronizedPhoneSessions(from, to));
}

std::vector<ActivitySession> ActivityStore::localSessionCopies(Date from, Date to) {
    std::vector<ActivitySession> result;
    if (!(to > from)) return result;
    for (const ActivitySession *session : storedSessions(ZurevEdavePlatform::DateInterval{from, to})) {
        ActivitySession copy = *session;
        copy.start = std::max(copy.start, from);
        copy.end = std::min(copy.end, to);
        if (copy.end > copy.start) result.push_back(std::move(copy));
    }
    if (activeSession_ && activeSession_->start < to) {
        ActivitySession copy = *activeSession_;
        copy.end = std::max(now(), copy.end);
        copy.start = std::max(copy.start, from);
        if (copy.end > copy.start) result.push_back(std::move(copy));
    }
    return result;
}

std::vector<ActivitySession> ActivityStore::joinedSessions(std::vector<ActivitySession> local,
                                                           std::vector<ActivitySession> others) {
    std::vector<ActivitySession> result = std::move(local);
    for (ActivitySession &session : others) result.push_back(std::move(session));
    std::erase_if(result,
                  [](const ActivitySession &s) { return !ActivityClassifier::isRecordable(s.appName, s.bundleID); });
    std::sort(result.begin(), result.end(), [](const ActivitySession &a, const ActivitySession &b) {
        if (a.start != b.start) return a.start < b.start;
        return a.id.uuidString() < b.id.uuidString();
    });
    return result;
}

std::vector<ActivitySession> ActivityStore::synchronizedPhoneSessions(Date from, Date to) {
    const auto local = v2Store().localDeviceIdentifier();
    if (!local) return {};
    return otherDeviceSessions(v2Store(), local->rawValue, from, to);
}

std::vector<ActivitySession> ActivityStore::otherDeviceSessions(V2Store &facts, const std::string &localDevice,
                                                                Date from, Date to) {
    std::vector<ActivitySession> result;
    std::vector<ZurevEdaveCore::TavikEvent> events;
    // This device's own events only ever make its own sessions, which are
    // left out below: they are not read at all.
    for (const RawEvent &event : facts.rawEventsFromOtherDevices(from.addingSeconds(-7200), to, localDevice))
        if (auto replica = event.replica()) events.push_back(std::move(*replica));
    for (const ZurevEdaveCore::TavikAppSession &built : ZurevEdaveCore::SessionBuilder::build(events, 7200)) {
        if (built.originDeviceID.rawValue == localDevice || !built.end || !(built.start < to) || !(*built.end > from))
            continue;
        std::string idText = built.id;
        for (std::size_t at = idText.find("session:"); at != std::string::npos; at = idText.find("session:"))
            idText.erase(at, 8);
        ActivitySession session;
        session.id = Uuid::parse(idText).value_or(Uuid::random());
        session.appName = built.displayName;
        session.bundleID = built.applicationIdentifier;
        session.category = ActivityClassifier::category(built.displayName, std::nullopt);
        session.start = std::max(built.start, from);
        session.end = std::min(*built.end, to);
        session.originDeviceID = built.originDeviceID.rawValue;
        session.evidenceQuality = std::to_string(ZurevEdaveCore::rawValue(built.quality));
        session.endReason = std::string(ZurevEdaveCore::toString(built.endReason));
        result.push_back(std::move(session));
    }
    return result;
}

std::vector<ActivitySession> ActivityStore::localSessionsIncludingActive(
    const ZurevEdavePlatform::DateInterval &interval) {
    std::vector<ActivitySession> result;
    for (const ActivitySession *session : storedSessions(interval))
        if (ActivityClassifier::isRecordable(session->appName, session->bundleID)) result.push_back(*session);
    if (activeSession_ && ActivityClassifier::isRecordable(activeSession_->appName, activeSession_->bundleID)) {
        ActivitySession running = *activeSession_;
        running.end = std::max(now(), running.end);
        if (running.start < interval.end && running.end > interval.start) result.push_back(std::move(running));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const ActivitySession &a, const ActivitySession &b) { return a.start < b.start; });
    return result;
}

std::vector<ActivitySession> ActivityStore::allSessionsIncludingActive() {
    finishLoading();
    std::vector<ActivitySession> result = sessions_;
    if (activeSession_) {
        ActivitySession running = *activeSession_;
        running.end = std::max(now(), running.end);
        result.push_back(std::move(running));
    }
    std::erase_if(result,
                  [](const ActivitySession &s) { return !ActivityClassifier::isRecordable(s.appName, s.bundleID); });
    std::stable_sort(result.begin(), result.end(),
                     [](const ActivitySession &a, const ActivitySession &b) { return a.start < b.start; });
    return result;
}

std::optional<ScreenTimeSnapshot> ActivityStore::screenTimeSnapshot() {
    const std::vector<ActivitySession> today = liveSessions(now());
    if (today.empty()) return std::nullopt;
    double total = 0;
    std::map<std::string, double> perApp;
    std::vector<std::string> order;
    for (const ActivitySession &session : today) {
        const double duration = clampedDuration(session);
        total += duration;
        if (!perApp.contains(session.appName)) order.push_back(session.appName);
        perApp[session.appName] += duration;
    }
    // Equal sums keep the order in which the applications first appeared.
    std::stable_sort(order.begin(), order.end(),
                     [&](const std::string &a, const std::string &b) { return perApp[a] > perApp[b]; });
    if (order.size() > 5) order.resize(5);
    ScreenTimeSnapshot snapshot;
    snapshot.totalMinutes = static_cast<std::int64_t>(total / 60);
    snapshot.topApps = order;
    return snapshot;
}

std::string ActivityStore::pipelineFingerprint(const std::optional<ZazarEntry> &entry) {
    return pipelineFingerprint(entry ? &*entry : nullptr);
}

std::string ActivityStore::pipelineFingerprint(const ZazarEntry *entry) {
    if (entry == nullptr) return "none";
    std::string apps;
    if (entry->screenApps)
        for (const ScreenAppUsage &app : *entry->screenApps) {
            if (!apps.empty()) apps += ",";
            apps += app.app + ":" + optionalNumber(app.minutes);
        }
    std::string sites;
    if (entry->browseSites)
        for (const BrowseSiteUsage &site : *entry->browseSites) {
            if (!sites.empty()) sites += ",";
            sites += site.site + ":" + optionalNumber(site.visits());
        }
    std::string health;
    if (entry->health) {
        health = std::to_string(entry->health->steps.value_or(0)) + ":" +
                 ZurevEdavePlatform::doubleDescription(entry->health->distanceKM.value_or(0)) + ":" +
                 ZurevEdavePlatform::doubleDescription(entry->health->activeEnergyKcal.value_or(0)) + ":" +
                 entry->health->updatedAt.value_or("");
    }
    const auto minutes = entry->screenMinutes();
    return entry->pageID + "|" + (minutes ? std::to_string(*minutes) : "-1") + "|" + apps + "|" + sites + "|" +
           entry->screenNote.value_or("") + "|" + entry->browseNote.value_or("") + "|" + health + "|4";
}

std::string ActivityStore::runningFingerprint(const ZurevEdavePlatform::DateInterval &interval, Date now) const {
    // The running session counts in whole seconds, as the day file will keep it.
    if (!activeSession_ || !ActivityClassifier::isRecordable(activeSession_->appName, activeSession_->bundleID))
        return {};
    const Date start = std::max(activeSession_->start, interval.start);
    const Date end = std::min(std::max(activeSession_->end, now), interval.end);
    if (!(end > start)) return {};
    return activeSession_->id.uuidString() + ":" + wholeSeconds(start) + ":" + wholeSeconds(end) + ":" +
           activeSession_->windowTitle.value_or("") + ":" + activeSession_->category;
}

const FusedDayStats &ActivityStore::cachedDayStats(const std::vector<ZazarEntry> &entries, Date date) {
    const std::string key = ActivityDayFiles::dayKey(date);
    const ZazarEntry *entry = nullptr;
    for (const ZazarEntry &candidate : entries) {
        if (candidate.date == key) {
            entry = &candidate;
            break;
        }
    }
    return cachedDayStats(entry, key, date, true, ZurevEdavePlatform::Calendar::current());
}

const FusedDayStats &ActivityStore::cachedDayStats(const ZazarEntry *entry, const std::string &key, Date date,
                                                   bool withSessions, const ZurevEdavePlatform::Calendar &calendar) {
    const std::string pipeline = pipelineFingerprint(entry);
    const auto interval = calendar.dayInterval(date);
    std::string running = runningFingerprint(interval, now());
    CachedDayStats &cached = dayStatsCache_[key];
    cached.lastAsked = ++dayStatsAsked_;
    const bool sameOthers = cached.pipeline == pipeline && cached.running == running &&
                            cached.timeZone == calendar.timeZoneIdentifier() && !cached.stats.dateKey.empty() &&
                            (cached.withSessions || !withSessions);
    if (sameOthers && cached.revision == sessionsRevision_) return cached.stats;
    // The stored sessions changed somewhere: this day's are read again only when its own changed.
    const std::vector<const ActivitySession *> stored = storedSessions(interval);
    const std::size_t digest = storedDigest(stored);
    if (sameOthers && cached.storedDigest == digest) {
        cached.revision = sessionsRevision_;
        return cached.stats;
    }
    const std::vector<ActivitySession> live =
        ActivitySessionSnapshot::day(date, stored, activeSession_, now(), calendar);
    cached.stats =
        ActivityFusionEngine::dayStats(key, entry ? std::optional<ZazarEntry>(*entry) : std::nullopt, live, calendar);
    cached.withSessions = withSessions;
    if (!withSessions) {
        cached.stats.liveSessions = {};
        cached.stats.focusSessions = {};
    }
    cached.pipeline = pipeline;
    cached.running = std::move(running);
    cached.timeZone = calendar.timeZoneIdentifier();
    cached.storedDigest = digest;
    cached.revision = sessionsRevision_;
    boundDayStatsCache(key);
    return cached.stats;
}

std::size_t ActivityStore::dayStatsCachedWithSessions() const {
    return static_cast<std::size_t>(
        std::count_if(dayStatsCache_.begin(), dayStatsCache_.end(), [](const auto &day) { return day.second.withSessions; }));
}

void ActivityStore::boundDayStatsCache(const std::string &keep) {
    const auto leastRecent = [&](bool withSessionsOnly) {
        auto found = dayStatsCache_.end();
        for (auto it = dayStatsCache_.begin(); it != dayStatsCache_.end(); ++it) {
            if (it->first == keep || (withSessionsOnly && !it->second.withSessions)) continue;
            if (found == dayStatsCache_.end() || it->second.lastAsked < found->second.lastAsked) found = it;
        }
        return found;
    };
    while (dayStatsCache_.size() > dayStatsKeptDays) {
        const auto oldest = leastRecent(false);
        if (oldest == dayStatsCache_.end()) break;
        dayStatsCache_.erase(oldest);
    }
    // A day's sessions are the heavy part: beyond the bound only its figures stay.
    while (dayStatsCachedWithSessions() > dayStatsKeptWithSessions) {
        const auto oldest = leastRecent(true);
        if (oldest == dayStatsCache_.end()) break;
        oldest->second.withSessions = false;
        oldest->second.stats.liveSessions = {};
        oldest->second.stats.focusSessions = {};
    }
}

void ActivityStore::releaseDayStats() {
    const std::string today = ActivityDayFiles::dayKey(now());
    std::erase_if(dayStatsCache_, [&](const auto &day) { return day.first != today; });
}

FusedDayStats ActivityStore::dayStats(const std::vector<ZazarEntry> &entries, Date date) {
    return cachedDayStats(entries, date);
}

std::vector<std::pair<std::string, Date>> ActivityStore::rangeDays(int days, Date around,
                                                                   const ZurevEdavePlatform::Calendar &calendar) {
    const Date first =
        calendar.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, 1 - days, calendar.startOfDay(around))
            .value_or(around);
    std::vector<std::pair<std::string, Date>> result;
    result.reserve(static_cast<std::size_t>(std::max(days, 0)));
    for (int i = 0; i < days; ++i) {
        if (auto day = calendar.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, i, calendar.startOfDay(first))) {
            const Date date = ZazarEntry::dateFormatter().date(ActivityDayFiles::dayKey(*day)).value_or(around);
            result.emplace_back(ActivityDayFiles::dayKey(date), date);
        }
    }
    return result;
}

FusedRangeStats ActivityStore::summary(const std::vector<ZazarEntry> &entries, int days, Date around) {
    const auto calendar = ZurevEdavePlatform::Calendar::current();
    const std::vector<std::pair<std::string, Date>> range = rangeDays(days, around, calendar);
    if (!range.empty()) waitForSessionsFrom(range.front().second);
    // The first entry of each day, as a single day's look-up finds it.
    std::unordered_map<std::string_view, const ZazarEntry *> byDay;
    byDay.reserve(entries.size());
    for (const ZazarEntry &entry : entries) byDay.try_emplace(entry.date, &entry);
    std::vector<FusedDayStats> perDay;
    perDay.reserve(range.size());
    for (const auto &[key, date] : range) {
        const auto found = byDay.find(key);
        // Only a day the day page keeps comes with its sessions.
        perDay.push_back(cachedDayStats(found != byDay.end() ? found->second : nullptr, key, date, false, calendar));
    }
    return ActivityFusionEngine::rangeStats(std::move(perDay), days);
}

// MARK: Place markers

namespace {

struct LocationKind {
    std::string_view kind;
    std::string_view verb;
};
constexpr LocationKind locationKinds[] = {
    {"location.visit.arrival", "到达"},
    {"location.visit.departure", "离开"},
    {"location.significant", "移动到"},
};

std::optional<std::string> presentTrimmed(const std::optional<std::string> &text) {
    if (!text) return std::nullopt;
    std::string trimmed = ZurevEdavePlatform::Text::trimmed(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace

std::vector<ActivityTimelinePlaceMarker> ActivityStore::locationMarkers(Date day) {
    return ActivityPlaces::dayMarkers(v2Store(), day);
}

std::vector<ActivityTimelinePlaceMarker> ActivityPlaces::dayMarkers(V2Store &facts, Date day) {
    std::vector<ActivityTimelinePlaceMarker> markers;
    const auto interval = ZurevEdavePlatform::Calendar::current().dayInterval(day);
    // Only the day's location rows, through the kind index: a busy day holds
    // thousands of session events that would otherwise be read and parsed.
    std::vector<std::string> kinds;
    for (const LocationKind &candidate : locationKinds) kinds.emplace_back(candidate.kind);
    std::vector<RawEvent> stored = facts.storedRawEventsOfKinds(
        kinds, std::pair{Date(interval.start.secondsSince2001() - 1), interval.end});
    std::erase_if(stored, [&](const RawEvent &event) {
        return event.timestamp < interval.start || !(event.timestamp < interval.end);
    });
    if (stored.empty()) return markers;
    std::vector<ZurevEdavePlatform::Uuid> ids;
    for (const RawEvent &event : stored) ids.push_back(event.id);
    std::set<ZurevEdavePlatform::Uuid> kept;
    for (const RawEvent &event : facts.rawEvents(ids)) kept.insert(event.id);
    const std::vector<ZurevEdaveCore::TavikPlace> places = facts.places();
    for (const RawEvent &event : stored) {
        if (kept.count(event.id) == 0) continue;
        const std::string kind = event.persistedKind();
        const LocationKind *matched = nullptr;
        for (const LocationKind &candidate : locationKinds)
            if (candidate.kind == kind) matched = &candidate;
        if (!matched) continue;
        const auto replica = event.replica();
        if (!replica) continue;
        ZurevEdaveCore::TavikEventPayload payload;
        try {
            payload = ZurevEdaveCore::TavikEventPayload::fromJson(
                ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(replica->payload)));
        } catch (const std::exception &) {
            continue;
        }
        const ZurevEdaveCore::TavikPlace *place = ActivityPlaces::nearestPlace(payload, places);
        std::optional<std::string> name;
        if (place && place->userDefinedName)
            name = place->userDefinedName;
        else if (place && place->mapName)
            name = place->mapName;
        else
            name = payload.locationName;
        std::string title(matched->verb);
        if (name)
            title += " " + ZurevEdavePlatform::Text::trimmed(*name);
        else
            title += "一个地点";
        std::vector<std::string> parts;
        if (place)
            if (auto semantic = presentTrimmed(place->semanticType)) parts.push_back(*semantic);
        std::optional<std::string> address = place ? presentTrimmed(place->mapAddress) : std::nullopt;
        if (!address) address = presentTrimmed(payload.mapAddress);
        if (address) parts.push_back(*address);
        if (event.originDeviceID)
            if (auto from = presentTrimmed("来自 " + event.originDeviceID->rawValue)) parts.push_back(*from);
        std::string detail;
        for (const std::string &part : parts) detail += (detail.empty() ? "" : " · ") + part;
        if (detail.empty()) detail = "位置事件 · " + kind;
        markers.push_back({event.id, event.timestamp, title, detail,
                           event.originDeviceID ? event.originDeviceID->rawValue : std::string("未知设备")});
    }
    return markers;
}

}  // namespace ZurevEdaveMac
