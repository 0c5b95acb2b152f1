#include "app/Timeline/TimelineAnalysis.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/LocalClockHours.h"
#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace Text = ZurevEdavePlatform::Text;
using ZurevEdavePlatform::Date;
using Kind = ActivityTimelineItem::Kind;

namespace {

struct PartOfDay {
    const char *title;
    int fromHour;
    int toHour;
};
constexpr PartOfDay partsOfDay[] = {{"凌晨", 0, 5}, {"上午", 5, 12}, {"下午", 12, 18}, {"晚上", 18, 24}};

double effectiveLength(const ActivityTimelineItem &item) {
    return std::max({0.0, item.end.secondsSince(item.start), item.duration()});
}

std::string joined(const std::vector<std::string> &parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? std::string(separator) : "") + parts[i];
    return text;
}

TimelineAnalysisInsight userNoteInsight(const ActivityTimelineItem &item) {
    TimelineAnalysisInsight insight{item, TimelineInsightKind::userNote, {}, {}};
    if (item.capture) {
        insight.title = item.capture->text;
        const std::string tag = Text::trimmed(item.capture->tag.value_or(""));
        insight.detail = tag.empty() ? "手动快记" : tag;
        return insight;
    }
    const std::optional<TimelineAnnotation> annotation =
        item.annotation ? std::optional(item.annotation->normalized()) : std::nullopt;
    std::optional<std::string> chosen;
    if (annotation) {
        for (const std::string *text :
             {&annotation->title, &annotation->activityLabel, &annotation->placeName, &annotation->note}) {
            if (!text->empty()) {
                chosen = *text;
                break;
            }
        }
    }
    insight.title = chosen ? *chosen : item.title();
    std::vector<std::string> parts;
    if (annotation) {
        for (const std::string *text : {&annotation->note, &annotation->placeName, &annotation->activityLabel}) {
            if (!text->empty() && *text != insight.title) parts.push_back(*text);
        }
    }
    insight.detail = parts.empty() ? item.evidenceLine() : joined(parts, " · ");
    return insight;
}

TimelineAnalysisInsight reviewInsight(const ActivityTimelineItem &item) {
    std::vector<std::string> parts;
    if (!item.sessions.empty()) {
        std::vector<std::string> names;
        for (const TimelineAppUsage &app : item.apps()) {
            if (names.size() == 2) break;
            names.push_back(app.name);
        }
        parts.push_back(joined(names, "、"));
    }
    if (auto reason = item.needsReviewReason()) parts.push_back(*reason);
    return {item, TimelineInsightKind::needsReview, "这段活动还没有说明", joined(parts, " · ")};
}

TimelineAnalysisInsight observationInsight(const ActivityTimelineItem &item) {
    if (item.placeMarker) {
        return {item, TimelineInsightKind::observation, item.placeMarker->title, item.placeMarker->detail};
    }
    const std::string narrative = Text::trimmed(item.narrativeTitle());
    std::vector<std::string> parts{ActivityFormatter::time(item.duration())};
    const std::string evidence = Text::trimmed(item.evidenceLine());
    if (!evidence.empty() && evidence != narrative) parts.push_back(evidence);
    return {item, TimelineInsightKind::observation, narrative.empty() ? "应用活动" : narrative, joined(parts, " · ")};
}

bool hasAnnotationText(const ActivityTimelineItem &item) {
    if (!item.annotation) return false;
    const TimelineAnnotation normalized = item.annotation->normalized();
    return !(normalized.title.empty() && normalized.note.empty() && normalized.placeName.empty() &&
             normalized.activityLabel.empty());
}

}  // namespace

std::string_view toString(TimelineInsightKind kind) {
    switch (kind) {
        case TimelineInsightKind::observation:
            return "observation";
        case TimelineInsightKind::userNote:
            return "userNote";
        case TimelineInsightKind::needsReview:
            return "needsReview";
    }
    return "observation";
}

std::optional<TimelineInsightKind> parseTimelineInsightKind(std::string_view text) {
    for (auto kind :
         {TimelineInsightKind::observation, TimelineInsightKind::userNote, TimelineInsightKind::needsReview}) {
        if (toString(kind) == text) return kind;
    }
    return std::nullopt;
}

std::size_t hashValue(const TimelineAnalysisInsight &insight) {
    using ZurevEdavePlatform::hashCombine;
    std::size_t seed = hashValue(insight.item);
    hashCombine(seed, static_cast<std::size_t>(insight.kind));
    hashCombine(seed, std::hash<std::string>{}(insight.title));
    hashCombine(seed, std::hash<std::string>{}(insight.detail));
    return seed;
}

std::size_t hashValue(const TimelineTimeBucket &bucket) {
    std::size_t seed = std::hash<std::string>{}(bucket.title);
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(bucket.duration));
    return seed;
}

std::string TimelineAnalysisInsight::id() const {
    return std::string(toString(kind)) + ":" + item.id;
}

std::vector<std::string> TimelineAnalysisInsight::evidenceReferences() const {
    switch (item.kind) {
        case Kind::activity: {
            std::vector<std::string> references;
            for (const ActivitySession &session : item.sessions) references.push_back("raw:" + session.id.uuidString());
            return references;
        }
        case Kind::capture:
            if (item.capture) return {"capture:" + item.capture->id.uuidString()};
            return {};
        case Kind::place:
            if (item.placeMarker) return {"raw:" + item.placeMarker->id.uuidString()};
            return {};
        case Kind::gap:
            return {};
    }
    return {};
}

std::string TimelineAnalysisInsight::timeRange() const {
    if (item.kind != Kind::capture) return ActivityFormatter::timeRange(item.start, item.end);
    const auto components = ZurevEdavePlatform::Calendar::current().components(item.start);
    auto two = [](int value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    return two(components.hour.value_or(0)) + ":" + two(components.minute.value_or(0));
}

std::vector<TimelineAppUsage> TimelineAnalysisSnapshot::sortedUsage(std::vector<TimelineAppUsage> usage) {
    std::stable_sort(usage.begin(), usage.end(), [](const TimelineAppUsage &a, const TimelineAppUsage &b) {
        if (a.duration != b.duration) return a.duration > b.duration;
        return Text::localizedStandardCompare(a.name, b.name) < 0;
    });
    return usage;
}

std::vector<TimelineTimeBucket> TimelineAnalysisSnapshot::splitByTimeOfDay(
    const std::vector<ActivitySession> &sessions, const ZurevEdavePlatform::Calendar &calendar) {
    double totals[std::size(partsOfDay)] = {};
    LocalClockHours hours(calendar);
    for (const ActivitySession &session : sessions) {
        Date cursor = session.start;
        while (cursor < session.end) {
            const auto hour = hours.at(cursor);
            if (!hour) break;
            const Date pieceEnd = std::min(hour->end, session.end);
            for (std::size_t i = 0; i < std::size(partsOfDay); ++i) {
                if (partsOfDay[i].fromHour <= hour->hour && hour->hour < partsOfDay[i].toHour) {
                    totals[i] += pieceEnd.secondsSince(cursor);
                    break;
                }
            }
            cursor = pieceEnd;
        }
    }
    std::vector<TimelineTimeBucket> buckets;
    for (std::size_t i = 0; i < std::size(partsOfDay); ++i) {
        if (totals[i] > 0) buckets.push_back({partsOfDay[i].title, totals[i]});
    }
    return buckets;
}

std::vector<TimelineAnalysisInsight> TimelineAnalysisSnapshot::makeInsights(
    const std::vector<ActivityTimelineItem> &items, const std::optional<ZurevEdavePlatform::Uuid> &reservedSessionID,
    std::int64_t limit) {
    if (limit < 1) return {};
    std::vector<const ActivityTimelineItem *> candidates;
    for (const ActivityTimelineItem &item : items) {
        if (item.kind != Kind::gap) candidates.push_back(&item);
    }
    // Ids of rows already chosen; the rows outlive this call.
    std::unordered_set<std::string_view> taken;
    taken.reserve(candidates.size());
    auto notTaken = [&](const ActivityTimelineItem *item) { return !taken.contains(item->id); };

    std::vector<const ActivityTimelineItem *> notes;
    for (const ActivityTimelineItem *item : candidates) {
        if (item->kind == Kind::capture || hasAnnotationText(*item)) notes.push_back(item);
    }
    std::stable_sort(notes.begin(), notes.end(), [](auto a, auto b) { return a->start < b->start; });
    for (const ActivityTimelineItem *item : notes) taken.insert(item->id);

    // Lengths are sums over sessions: worked out once per row, not per
    // comparison. Only the first `wanted` rows of a list are ever shown, so
    // only those are put in order (equal rows by their place in the list).
    struct Ranked {
        double length;
        const ActivityTimelineItem *item;
        std::size_t position;
    };
    const auto longestFirst = [](const Ranked &a, const Ranked &b) {
        if (a.length != b.length) return a.length > b.length;
        if (a.item->start != b.item->start) return a.item->start < b.item->start;
        return a.position < b.position;
    };
    const auto keepFirst = [&](std::vector<Ranked> &list, std::size_t shown) {
        const std::size_t wanted =
            static_cast<std::size_t>(limit) > shown ? static_cast<std::size_t>(limit) - shown : 0;
        const auto middle = list.begin() + static_cast<std::ptrdiff_t>(std::min(wanted, list.size()));
        std::partial_sort(list.begin(), middle, list.end(), longestFirst);
        list.erase(middle, list.end());
    };
    std::vector<Ranked> reviews;
    for (const ActivityTimelineItem *item : candidates) {
        if (notTaken(item) && item->needsReviewReason()) {
            reviews.push_back({effectiveLength(*item), item, reviews.size()});
        }
    }
    for (const Ranked &review : reviews) taken.insert(review.item->id);
    keepFirst(reviews, notes.size());

    std::vector<Ranked> observations;
    for (const ActivityTimelineItem *item : candidates) {
        if (item->kind != Kind::activity && item->kind != Kind::place) continue;
        const double duration = item->duration();
        const bool eligible = (item->kind == Kind::activity && duration > 0) || item->kind == Kind::place;
        const bool reserved =
            reservedSessionID && std::any_of(item->sessions.begin(), item->sessions.end(),
                                             [&](const auto &s) { return s.id == *reservedSessionID; });
        if (eligible && notTaken(item) && !reserved) observations.push_back({duration, item, observations.size()});
    }
    keepFirst(observations, notes.size() + reviews.size());

    std::vector<TimelineAnalysisInsight> insights;
    const auto full = [&] { return static_cast<std::int64_t>(insights.size()) >= limit; };
    for (const ActivityTimelineItem *item : notes) {
        if (full()) return insights;
        insights.push_back(userNoteInsight(*item));
    }
    for (const Ranked &review : reviews) {
        if (full()) return insights;
        insights.push_back(reviewInsight(*review.item));
    }
    for (const Ranked &observation : observations) {
        if (full()) return insights;
        insights.push_back(observationInsight(*observation.item));
    }
    return insights;
}

TimelineAnalysisSnapshot TimelineAnalysisSnapshot::make(ActivityTimeline timeline, FusedDayStats stats,
                                                        const ZurevEdavePlatform::Calendar &calendar,
                                                        std::int64_t insightLimit) {
    TimelineAnalysisSnapshot snapshot = analyse(timeline, std::move(stats), calendar, insightLimit);
    snapshot.timeline = std::move(timeline);
    return snapshot;
}

TimelineAnalysisSnapshot TimelineAnalysisSnapshot::analyse(const ActivityTimeline &timeline, FusedDayStats stats,
                                                           const ZurevEdavePlatform::Calendar &calendar,
                                                           std::int64_t insightLimit) {
    TimelineAnalysisSnapshot snapshot;
    const std::vector<ActivitySession> &sessions = timeline.sessions;
    snapshot.appUsage = aggregate(sessions, [](const ActivitySession &s) -> const std::string & { return s.appName; });
    snapshot.categoryUsage =
        aggregate(sessions, [](const ActivitySession &s) -> const std::string & { return s.category; });
    snapshot.timeBuckets = splitByTimeOfDay(sessions, calendar);
    const std::optional<ZurevEdavePlatform::Uuid> reserved =
        stats.longestSession ? std::optional(stats.longestSession->id) : std::nullopt;
    snapshot.insights = makeInsights(timeline.items, reserved, insightLimit);
    snapshot.stats = std::move(stats);
    return snapshot;
}

}  // namespace ZurevEdaveMac
