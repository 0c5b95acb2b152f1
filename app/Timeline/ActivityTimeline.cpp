#include "app/Timeline/ActivityTimeline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <unordered_map>

#include "core/SessionFusion.h"
#include "platform/Hashing.h"
#include "platform/PermuteInPlace.h"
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

const std::vector<ActivityTimelineItem> &rowsOf(const SharedTimelineItems &items) {
    static const std::vector<ActivityTimelineItem> none;
    return items ? *items : none;
}

SharedTimelineItems shareRows(std::vector<ActivityTimelineItem> items) {
    return std::make_shared<const std::vector<ActivityTimelineItem>>(std::move(items));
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

// Device texts ranked in text order, for the fusion sweep; a day has a few.
std::vector<std::uint32_t> deviceRanks(const std::vector<ActivitySession> &sessions) {
    static const std::string local = "mac_local";
    std::vector<const std::string *> spellings;
    std::vector<std::uint32_t> slots;
    slots.reserve(sessions.size());
    for (const ActivitySession &session : sessions) {
        const std::string &device = session.originDeviceID ? *session.originDeviceID : local;
        auto found = std::find_if(spellings.begin(), spellings.end(),
                                  [&](const std::string *spelling) { return *spelling == device; });
        if (found == spellings.end()) found = spellings.insert(spellings.end(), &device);
        slots.push_back(static_cast<std::uint32_t>(found - spellings.begin()));
    }
    // Spellings that are equal texts share a rank, as the texts' order has it.
    std::map<std::string, std::uint32_t, ZurevEdavePlatform::Text::Less> ranks;
    for (const std::string *spelling : spellings) ranks.try_emplace(*spelling, 0);
    std::uint32_t next = 0;
    for (auto &entry : ranks) entry.second = next++;
    std::vector<std::uint32_t> bySpelling;
    bySpelling.reserve(spellings.size());
    for (const std::string *spelling : spellings) bySpelling.push_back(ranks.find(*spelling)->second);
    for (std::uint32_t &slot : slots) slot = bySpelling[slot];
    return slots;
}

// Groups by position in `sessions`, through the core's sort-and-sweep.
std::vector<ZurevEdaveCore::TavikFusedSessionIndices> fusedGroups(const std::vector<ActivitySession> &sessions) {
    const std::vector<std::uint32_t> devices = deviceRanks(sessions);
    std::vector<ZurevEdaveCore::TavikFusionSpan> spans;
    spans.reserve(sessions.size());
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        spans.push_back({sessions[i].start, sessions[i].end, devices[i], sessions[i].id});
    }
    return ZurevEdaveCore::SessionFusionEngine::fuseSpans(spans, fusionMinimumOverlap);
}

// The upper-case text of a UUID, appended.
void appendUuid(std::string &out, const ZurevEdavePlatform::Uuid &uuid) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[uuid.bytes[i] >> 4]);
        out.push_back(hex[uuid.bytes[i] & 0xF]);
    }
}

std::string activityRowID(const ActivitySession &primary) {
    const std::string seconds = ZurevEdavePlatform::doubleDescription(primary.start.unixSeconds());
    std::string id;
    id.reserve(9 + 36 + 1 + seconds.size());
    id += "activity-";
    appendUuid(id, primary.id);
    id += '-';
    id += seconds;
    return id;
}

ActivityTimelineItem plainRow(std::string id, ActivityTimelineItem::Kind kind, Date start, Date end) {
    ActivityTimelineItem row;
    row.id = std::move(id);
    row.kind = kind;
    row.start = start;
    row.end = end;
    return row;
}

// A run of two or more foldable rows as one row; the run's rows are moved in.
ActivityTimelineItem foldedRow(std::vector<ActivityTimelineItem> &run) {
    ActivityTimelineItem row;
    row.id = "fragments-" + run.front().id + "-" + run.back().id;
    row.kind = ActivityTimelineItem::Kind::activity;
    row.start = run.front().start;
    row.end = run.back().end;
    std::size_t count = 0;
    for (const ActivityTimelineItem &item : run) count += item.sessions.size();
    row.sessions.reserve(count);
    for (const ActivityTimelineItem &item : run) {
        row.sessions.insert(row.sessions.end(), item.sessions.begin(), item.sessions.end());
    }
    row.fragments.assign(std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
    run.clear();
    return row;
}

}  // namespace

bool writeAnnotationKey(std::string &out, const ActivitySession &session) {
    const double seconds = std::trunc(session.start.unixSeconds());
    // [-2^63, 2^63) is exactly the range that converts without overflow.
    if (!std::isfinite(seconds) || seconds < -9223372036854775808.0 || seconds >= 9223372036854775808.0) {
        return false;
    }
    char digits[24];
    const char *end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(seconds)).ptr;
    out.assign(digits, static_cast<std::size_t>(end - digits));
    out += '|';
    out += session.bundleID;
    out += '|';
    out += session.appName;
    return true;
}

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
    const std::vector<ActivitySession> &kept = timeline.sessions;
    const auto groups = fusedGroups(kept);

    // First the shape of the rows: the groups each takes, its span and its
    // annotation key. Then every row is built once, its lists reserved.
    struct RowPlan {
        std::size_t firstGroup = 0;
        std::size_t groupCount = 0;
        std::size_t secondaryCount = 0;
        Date start;
        Date end;
        bool hasKey = false;
        std::string key;
        const TimelineAnnotation *annotation = nullptr;
    };
    std::vector<RowPlan> plans;
    plans.reserve(groups.size());
    std::string key;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const ActivitySession &primary = kept[groups[g].primary];
        Date start = primary.start;
        Date end = primary.end;
        for (std::uint32_t other : groups[g].secondary) {
            start = std::min(start, kept[other].start);
            end = std::max(end, kept[other].end);
        }
        const bool hasKey = writeAnnotationKey(key, primary);
        const TimelineAnnotation *annotation = nullptr;
        if (hasKey && !annotations.empty()) {
            if (auto it = annotations.find(key); it != annotations.end()) annotation = &it->second;
        }
        if (grouped && !plans.empty()) {
            RowPlan &last = plans.back();
            if ((!annotation || annotation->isEmpty()) &&
                kept[groups[last.firstGroup].primary].category == primary.category &&
                primary.start.secondsSince(last.end) <= mergeHoleLimit &&
                primary.end.secondsSince(last.start) <= mergeSpanLimit) {
                ++last.groupCount;
                last.secondaryCount += groups[g].secondary.size();
                last.start = std::min(last.start, start);
                last.end = std::max(last.end, end);
                continue;
            }
        }
        plans.push_back(
            {g, 1, groups[g].secondary.size(), start, end, hasKey, hasKey ? key : std::string(), annotation});
    }
    std::size_t gapCount = 0;
    for (std::size_t i = 1; i < plans.size(); ++i) {
        if (plans[i].start.secondsSince(plans[i - 1].end) >= gapMinimum) ++gapCount;
    }

    // Activity rows first, then the gaps between them, then notes and places;
    // one sort by start (then id) puts them in order.
    std::vector<ActivityTimelineItem> items;
    items.reserve(plans.size() + gapCount + captures.size() + placeMarkers.size());
    for (RowPlan &plan : plans) {
        ActivityTimelineItem &row = items.emplace_back();
        row.id = activityRowID(kept[groups[plan.firstGroup].primary]);
        row.kind = Kind::activity;
        row.start = plan.start;
        row.end = plan.end;
        row.sessions.reserve(plan.groupCount);
        row.secondarySessions.reserve(plan.secondaryCount);
        for (std::size_t g = plan.firstGroup; g < plan.firstGroup + plan.groupCount; ++g) {
            row.sessions.push_back(kept[groups[g].primary]);
            for (std::uint32_t other : groups[g].secondary) row.secondarySessions.push_back(kept[other]);
        }
        if (plan.annotation) row.annotation = *plan.annotation;
        if (plan.hasKey) row.annotationKey = std::move(plan.key);
    }
    for (std::size_t i = 1; i < plans.size(); ++i) {
        if (items[i].start.secondsSince(items[i - 1].end) >= gapMinimum) {
            items.push_back(plainRow("gap-" + items[i - 1].id, Kind::gap, items[i - 1].end, items[i].start));
        }
    }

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

    // Sort positions, not the rows themselves: a row is large to move. Ids of
    // different kinds differ by their prefix, so equal starts and ids only
    // meet within one kind, whose rows keep their order.
    std::vector<std::uint32_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (items[a].start != items[b].start) return items[a].start < items[b].start;
        return items[a].id < items[b].id;
    });
    // Into that order in place: a second list of rows would double the memory
    // a long day touches.
    ZurevEdavePlatform::permuteInPlace(items, order);
    timeline.items = std::move(items);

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
    run.reserve(foldRunItemLimit);
    auto flush = [&] {
        if (run.size() == 1) output.push_back(std::move(run.front()));
        if (run.size() >= 2) output.push_back(foldedRow(run));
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
