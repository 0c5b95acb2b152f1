#include "app/Timeline/ActivityTimeline.h"

#include <algorithm>
#include <unordered_map>

#include "core/SessionFusion.h"
#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::DateInterval;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
namespace JsonRead = ZurevEdavePlatform::JsonRead;

namespace {

bool isFocusCategory(const std::string &category) {
    return category == "工作" || category == "学习" || category == "创作";
}

double sessionsLength(const std::vector<ActivitySession> &sessions) {
    double total = 0;
    for (const ActivitySession &session : sessions) total += clampedDuration(session);
    return total;
}

}  // namespace

// MARK: Item

std::string_view toString(ActivityTimelineItem::Kind kind) {
    switch (kind) {
        case ActivityTimelineItem::Kind::activity:
            return "activity";
        case ActivityTimelineItem::Kind::capture:
            return "capture";
        case ActivityTimelineItem::Kind::gap:
            return "gap";
        case ActivityTimelineItem::Kind::place:
            return "place";
    }
    return "activity";
}

std::optional<ActivityTimelineItem::Kind> parseActivityTimelineItemKind(std::string_view text) {
    using Kind = ActivityTimelineItem::Kind;
    for (Kind kind : {Kind::activity, Kind::capture, Kind::gap, Kind::place}) {
        if (toString(kind) == text) return kind;
    }
    return std::nullopt;
}

std::string ActivityTimelineItem::category() const {
    if (capture) return "快记";
    if (placeMarker) return "地点";
    if (sessions.empty()) return "未记录";
    return sessions.front().category;
}

std::vector<TimelineAppUsage> ActivityTimelineItem::apps() const {
    std::vector<TimelineAppUsage> usage;
    std::unordered_map<std::string, std::size_t> index;
    for (const ActivitySession &session : sessions) {
        auto [it, inserted] = index.try_emplace(session.appName, usage.size());
        if (inserted) usage.push_back({session.appName, 0});
        usage[it->second].duration += clampedDuration(session);
    }
    std::stable_sort(usage.begin(), usage.end(), [](const TimelineAppUsage &a, const TimelineAppUsage &b) {
        if (a.duration != b.duration) return a.duration > b.duration;
        return a.name < b.name;
    });
    return usage;
}

std::size_t hashValue(const ActivityTimelineItem &item) {
    using ZurevEdavePlatform::hashCombine;
    std::size_t seed = std::hash<std::string>{}(item.id);
    hashCombine(seed, static_cast<std::size_t>(item.kind));
    hashCombine(seed, std::hash<double>{}(item.start.secondsSince2001()));
    hashCombine(seed, std::hash<double>{}(item.end.secondsSince2001()));
    for (const auto *list : {&item.sessions, &item.secondarySessions}) {
        hashCombine(seed, list->size());
        for (const ActivitySession &session : *list)
            hashCombine(seed, std::hash<std::string>{}(session.id.uuidString()));
    }
    hashCombine(seed, item.capture.has_value());
    hashCombine(seed, item.placeMarker.has_value());
    ZurevEdavePlatform::hashCombineOptional(seed, item.annotationKey);
    ZurevEdavePlatform::hashCombineOptional(seed, item.annotation);
    for (const ActivityTimelineItem &fragment : item.fragments) hashCombine(seed, hashValue(fragment));
    return seed;
}

std::size_t hashValue(const TimelineAppUsage &usage) {
    std::size_t seed = std::hash<std::string>{}(usage.name);
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(usage.duration));
    return seed;
}

Json toJson(const ActivityTimelinePlaceMarker &marker) {
    Json object = Json::object();
    object["id"] = marker.id.uuidString();
    object["time"] = marker.time.secondsSince2001();
    object["title"] = marker.title;
    object["detail"] = marker.detail;
    object["originDeviceID"] = marker.originDeviceID.value_or("");
    return object;
}

ActivityTimelinePlaceMarker placeMarkerFromJson(const Json &json) {
    ActivityTimelinePlaceMarker marker;
    marker.id = JsonRead::required<ZurevEdavePlatform::Uuid>(json, "id");
    marker.time = JsonRead::required<Date>(json, "time");
    marker.title = JsonRead::required<std::string>(json, "title");
    marker.detail = JsonRead::required<std::string>(json, "detail");
    marker.originDeviceID = JsonRead::required<std::string>(json, "originDeviceID");
    return marker;
}

Json toJson(const ActivityTimelineItem &item) {
    auto sessions = [](const std::vector<ActivitySession> &list) {
        Json array = Json::array();
        for (const ActivitySession &session : list) array.push_back(toJson(session));
        return array;
    };
    Json object = Json::object();
    object["id"] = item.id;
    object["kind"] = std::string(toString(item.kind));
    object["start"] = item.start.secondsSince2001();
    object["end"] = item.end.secondsSince2001();
    object["sessions"] = sessions(item.sessions);
    object["secondarySessions"] = sessions(item.secondarySessions);
    if (item.capture) object["capture"] = toJson(*item.capture);
    if (item.placeMarker) object["placeMarker"] = toJson(*item.placeMarker);
    if (item.annotationKey) object["annotationKey"] = *item.annotationKey;
    if (item.annotation) object["annotation"] = toJson(*item.annotation);
    Json fragments = Json::array();
    for (const ActivityTimelineItem &fragment : item.fragments) fragments.push_back(toJson(fragment));
    object["fragments"] = std::move(fragments);
    return object;
}

ActivityTimelineItem ActivityTimelineItem::fromJson(const Json &json) {
    auto sessions = [](const Json &value) {
        return JsonRead::arrayOf<ActivitySession>(value, [](const Json &s) { return ActivitySession::fromJson(s); });
    };
    ActivityTimelineItem item;
    item.id = JsonRead::required<std::string>(json, "id");
    const std::string kind = JsonRead::required<std::string>(json, "kind");
    const auto parsed = parseActivityTimelineItemKind(kind);
    if (!parsed) throw JsonError("key \"kind\": unknown case \"" + kind + "\"");
    item.kind = *parsed;
    item.start = JsonRead::required<Date>(json, "start");
    item.end = JsonRead::required<Date>(json, "end");
    item.sessions = JsonRead::requiredWith(json, "sessions", sessions);
    item.secondarySessions = JsonRead::requiredWith(json, "secondarySessions", sessions);
    item.capture = JsonRead::optionalWith(json, "capture", [](const Json &v) { return QuickCapture::fromJson(v); });
    item.placeMarker = JsonRead::optionalWith(json, "placeMarker", placeMarkerFromJson);
    item.annotationKey = JsonRead::optional<std::string>(json, "annotationKey");
    item.annotation =
        JsonRead::optionalWith(json, "annotation", [](const Json &v) { return TimelineAnnotation::fromJson(v); });
    item.fragments = JsonRead::requiredWith(json, "fragments", [](const Json &value) {
        return JsonRead::arrayOf<ActivityTimelineItem>(value, ActivityTimelineItem::fromJson);
    });
    return item;
}

// MARK: Totals

double ActivityTimeline::totalDuration() const {
    return sessionsLength(sessions);
}

double ActivityTimeline::focusDuration() const {
    double total = 0;
    for (const ActivitySession &session : sessions) {
        if (isFocusCategory(session.category)) total += clampedDuration(session);
    }
    return total;
}

std::int64_t ActivityTimeline::recordedNodeCount() const {
    return std::count_if(items.begin(), items.end(),
                         [](const ActivityTimelineItem &item) { return item.kind != ActivityTimelineItem::Kind::gap; });
}

std::int64_t ActivityTimeline::fragmentNodeCount() const {
    return std::count_if(items.begin(), items.end(), ActivityTimelineEngine::isFoldable);
}

double ActivityTimeline::longestFocusSpan() const {
    double longest = 0;
    for (const ActivityTimelineItem &item : items) {
        if (item.kind != ActivityTimelineItem::Kind::activity || !isFocusCategory(item.category())) continue;
        longest = std::max(longest, sessionsLength(item.sessions));
    }
    return longest;
}

std::vector<std::string> ActivityTimeline::categories() const {
    std::vector<std::string> result;
    for (const ActivityTimelineItem &item : items) {
        if (item.kind != ActivityTimelineItem::Kind::gap) result.push_back(item.category());
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

// MARK: Engine

namespace ActivityTimelineEngine {

namespace {

using ZurevEdaveCore::TavikAppSession;
using ZurevEdaveCore::TavikSessionEvidenceQuality;

TavikAppSession coreSession(const ActivitySession &session) {
    const auto reason =
        session.endReason ? ZurevEdaveCore::parseTavikSessionEndReason(*session.endReason) : std::nullopt;
    const bool inferred = session.evidenceQuality && *session.evidenceQuality == "1";
    return TavikAppSession(
        "session:" + session.id.lowercaseString(),
        ZurevEdaveCore::TavikDeviceID(session.originDeviceID.value_or("mac_local")), session.bundleID, session.appName,
        session.start, session.end, reason.value_or(ZurevEdaveCore::TavikSessionEndReason::observedSessionBoundary),
        inferred ? TavikSessionEvidenceQuality::inferred : TavikSessionEvidenceQuality::observed, {session.id});
}

bool isEmptyAnnotation(const std::map<std::string, TimelineAnnotation> &annotations,
                       const std::optional<std::string> &key) {
    if (!key) return true;
    auto it = annotations.find(*key);
    return it == annotations.end() || it->second.isEmpty();
}

ActivityTimelineItem plainRow(std::string id, ActivityTimelineItem::Kind kind, Date start, Date end) {
    ActivityTimelineItem row;
    row.id = std::move(id);
    row.kind = kind;
    row.start = start;
    row.end = end;
    return row;
}

ActivityTimelineItem foldedRow(std::vector<ActivityTimelineItem> run) {
    ActivityTimelineItem row;
    row.id = "fragments-" + run.front().id + "-" + run.back().id;
    row.kind = ActivityTimelineItem::Kind::activity;
    row.start = run.front().start;
    row.end = run.back().end;
    for (const ActivityTimelineItem &item : run) {
        row.sessions.insert(row.sessions.end(), item.sessions.begin(), item.sessions.end());
    }
    row.fragments = std::move(run);
    return row;
}

}  // namespace

std::vector<ActivitySession> withoutOverlaps(std::vector<ActivitySession> sorted) {
    std::vector<ActivitySession> result;
    result.reserve(sorted.size());
    std::optional<Date> cursor;
    for (ActivitySession &session : sorted) {
        if (cursor && session.start < *cursor) session.start = *cursor;
        if (!(session.end > session.start)) continue;
        cursor = session.end;
        result.push_back(std::move(session));
    }
    return result;
}

ActivityTimeline build(Date date, const std::vector<ActivitySession> &sessions,
                       const std::vector<QuickCapture> &captures,
                       const std::vector<ActivityTimelinePlaceMarker> &placeMarkers, bool grouped,
                       const ZurevEdavePlatform::Calendar &calendar,
                       const std::map<std::string, TimelineAnnotation> &annotations) {
    using Kind = ActivityTimelineItem::Kind;
    ActivityTimeline timeline;
    timeline.date = date;
    const DateInterval day = calendar.dayInterval(date);
    timeline.dayInterval = day;
    if (!(day.end > day.start)) {
        timeline.dayInterval = DateInterval{date, date};
        timeline.retrospectiveCaptures = captures;
        return timeline;
    }

    // Kept, sorted, clipped and without overlaps of any device.
    timeline.sessions = normalizedSessions(sessions, day);

    std::vector<TavikAppSession> core;
    core.reserve(timeline.sessions.size());
    for (const ActivitySession &session : timeline.sessions) core.push_back(coreSession(session));
    // Groups name their sessions by position; core[i] was made from timeline.sessions[i].
    const auto groups = ZurevEdaveCore::SessionFusionEngine::fuseIndices(core, fusionMinimumOverlap);

    std::vector<ActivityTimelineItem> rows;
    rows.reserve(groups.size());
    for (const auto &group : groups) {
        const ActivitySession *primary = &timeline.sessions[group.primary];
        std::vector<ActivitySession> secondary;
        for (std::uint32_t other : group.secondary) secondary.push_back(timeline.sessions[other]);
        Date start = primary->start;
        Date end = primary->end;
        for (const ActivitySession &session : secondary) {
            start = std::min(start, session.start);
            end = std::max(end, session.end);
        }
        const std::optional<std::string> key = TimelineAnnotation::key(*primary);
        if (grouped && !rows.empty()) {
            ActivityTimelineItem &last = rows.back();
            if (isEmptyAnnotation(annotations, key) && last.sessions.front().category == primary->category &&
                primary->start.secondsSince(last.end) <= mergeHoleLimit &&
                primary->end.secondsSince(last.start) <= mergeSpanLimit) {
                last.sessions.push_back(*primary);
                last.secondarySessions.insert(last.secondarySessions.end(), secondary.begin(), secondary.end());
                last.start = std::min(last.start, start);
                last.end = std::max(last.end, end);
                continue;
            }
        }
        ActivityTimelineItem row;
        row.id = "activity-" + primary->id.uuidString() + "-" +
                 ZurevEdavePlatform::doubleDescription(primary->start.unixSeconds());
        row.kind = Kind::activity;
        row.start = start;
        row.end = end;
        row.sessions = {*primary};
        row.secondarySessions = std::move(secondary);
        row.annotationKey = key;
        if (key) {
            if (auto it = annotations.find(*key); it != annotations.end()) row.annotation = it->second;
        }
        rows.push_back(std::move(row));
    }

    std::vector<ActivityTimelineItem> items;
    items.reserve(rows.size() * 2 + captures.size() + placeMarkers.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && rows[i].start.secondsSince(rows[i - 1].end) >= gapMinimum) {
            items.push_back(plainRow("gap-" + rows[i - 1].id, Kind::gap, rows[i - 1].end, rows[i].start));
        }
    }
    std::move(rows.begin(), rows.end(), std::back_inserter(items));

    for (const QuickCapture &capture : captures) {
        if (day.contains(capture.createdAt)) {
            items.push_back(
                plainRow("capture-" + capture.id.uuidString(), Kind::capture, capture.createdAt, capture.createdAt));
            items.back().capture = capture;
        } else {
            timeline.retrospectiveCaptures.push_back(capture);
        }
    }
    std::stable_sort(timeline.retrospectiveCaptures.begin(), timeline.retrospectiveCaptures.end(),
                     [](const QuickCapture &a, const QuickCapture &b) { return a.createdAt < b.createdAt; });

    for (const ActivityTimelinePlaceMarker &marker : placeMarkers) {
        if (!day.contains(marker.time)) continue;
        items.push_back(plainRow("place-" + marker.id.lowercaseString(), Kind::place, marker.time, marker.time));
        items.back().placeMarker = marker;
    }

    // Sort positions, not the rows themselves: a row is large to move.
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (items[a].start != items[b].start) return items[a].start < items[b].start;
        return items[a].id < items[b].id;
    });
    timeline.items.reserve(items.size());
    for (std::size_t index : order) timeline.items.push_back(std::move(items[index]));

    timeline.foldedItems = foldFragments(timeline.items);
    return timeline;
}

bool isFoldable(const ActivityTimelineItem &item) {
    return item.kind == ActivityTimelineItem::Kind::activity && item.fragments.empty() &&
           item.end.secondsSince(item.start) < foldableSpanLimit && (!item.annotation || item.annotation->isEmpty());
}

std::vector<ActivityTimelineItem> foldFragments(const std::vector<ActivityTimelineItem> &items) {
    std::vector<ActivityTimelineItem> output;
    output.reserve(items.size());
    std::vector<ActivityTimelineItem> run;
    auto flush = [&] {
        if (run.size() == 1) output.push_back(std::move(run.front()));
        if (run.size() >= 2) output.push_back(foldedRow(std::move(run)));
        run.clear();
    };
    for (const ActivityTimelineItem &item : items) {
        if (!isFoldable(item)) {
            flush();
            output.push_back(item);
            continue;
        }
        if (!run.empty() &&
            (item.end.secondsSince(run.front().start) > foldRunSpanLimit || run.size() >= foldRunItemLimit)) {
            flush();
        }
        run.push_back(item);
    }
    flush();
    return output;
}

std::vector<ActivityTimelineItem> flattenFragments(const std::vector<ActivityTimelineItem> &items) {
    std::vector<ActivityTimelineItem> output;
    output.reserve(items.size());
    for (const ActivityTimelineItem &item : items) {
        if (item.fragments.empty()) {
            output.push_back(item);
        } else {
            output.insert(output.end(), item.fragments.begin(), item.fragments.end());
        }
    }
    return output;
}

}  // namespace ActivityTimelineEngine

// MARK: Cache

const ActivityTimeline &TimelineDayCache::store(const TimelineDayKey &key, ActivityTimeline timeline) {
    // A day's older inputs never come back: drop its earlier builds.
    std::erase_if(entries_, [&](const auto &entry) { return entry.first.dayKey == key.dayKey; });
    while (capacity_ > 0 && entries_.size() >= capacity_) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const auto &a, const auto &b) { return a.second.used < b.second.used; });
        entries_.erase(oldest);
    }
    Entry &entry = entries_[key];
    entry.timeline = std::move(timeline);
    entry.used = ++clock_;
    return entry.timeline;
}

}  // namespace ZurevEdaveMac
