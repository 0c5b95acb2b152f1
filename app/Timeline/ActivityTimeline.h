#pragma once

// One calendar day laid out as rows: stretches of application use, quick
// notes, place visits, unrecorded stretches and folded runs of short
// fragments. Row ids are a pure function of the records a row is made of, so
// digests, annotations and selections find their rows again after a rebuild.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Capture/ActivityFusionEngine.h"
#include "app/Capture/ActivityStore.h"
#include "app/Models/ActivitySession.h"
#include "app/Models/TimelineAnnotation.h"
#include "app/Models/UserState.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

struct TimelineAppUsage {
    std::string name;
    double duration = 0;
    friend bool operator==(const TimelineAppUsage &, const TimelineAppUsage &) = default;
};

struct ActivityTimelineItem {
    enum class Kind { activity, capture, gap, place };

    std::string id;
    Kind kind = Kind::activity;
    ZurevEdavePlatform::Date start;
    ZurevEdavePlatform::Date end;
    std::vector<ActivitySession> sessions;
    std::vector<ActivitySession> secondarySessions;
    std::optional<QuickCapture> capture;
    std::optional<ActivityTimelinePlaceMarker> placeMarker;
    std::optional<std::string> annotationKey;
    std::optional<TimelineAnnotation> annotation;
    std::vector<ActivityTimelineItem> fragments;

    // "快记" for a note, "地点" for a place, "未记录" without sessions, else the
    // first session's category (an annotation's activity label never changes it).
    std::string category() const;
    // `sessions` grouped by exact application name, longest first, equal
    // durations by name.
    std::vector<TimelineAppUsage> apps() const;
    // The item is `itemID` or one of its fragments is.
    bool holds(const std::string &itemID) const;

    // Presentation (TimelineItemPresentation.cpp).
    std::optional<std::string> evidenceRef() const;
    double duration() const;
    bool hasDescribingEvidence() const;
    std::optional<std::string> needsReviewReason() const;
    std::string title() const;
    std::string narrativeTitle() const;
    std::string evidenceLine() const;
    std::string appComposition() const;
    std::string summary() const;
    bool matches(const std::string &query, const std::optional<std::string> &category) const;

    // Strict reading of the item object; throws JsonError (an unknown "kind" included).
    static ActivityTimelineItem fromJson(const ZurevEdavePlatform::Json &json);

    friend bool operator==(const ActivityTimelineItem &, const ActivityTimelineItem &) = default;
};

// A day's rows as the views that draw them hold them: a busy day has thousands
// of rows, so views share the page's rows instead of copying them.
using SharedTimelineItems = std::shared_ptr<const std::vector<ActivityTimelineItem>>;

// The rows, or none when nothing is shared.
const std::vector<ActivityTimelineItem> &rowsOf(const SharedTimelineItems &items);
SharedTimelineItems shareRows(std::vector<ActivityTimelineItem> items);

// Over the fields that equality compares (sessions by id), so sets of rows work.
std::size_t hashValue(const ActivityTimelineItem &item);
std::size_t hashValue(const TimelineAppUsage &usage);

std::string_view toString(ActivityTimelineItem::Kind kind);
std::optional<ActivityTimelineItem::Kind> parseActivityTimelineItemKind(std::string_view text);

// Dates as seconds since 2001, UUIDs upper-case; absent optionals left out.
ZurevEdavePlatform::Json toJson(const ActivityTimelineItem &item);
ZurevEdavePlatform::Json toJson(const ActivityTimelinePlaceMarker &marker);
ActivityTimelinePlaceMarker placeMarkerFromJson(const ZurevEdavePlatform::Json &json);

struct ActivityTimeline {
    ZurevEdavePlatform::Date date;
    ZurevEdavePlatform::DateInterval dayInterval;
    std::vector<ActivitySession> sessions;
    std::vector<ActivityTimelineItem> items;
    std::vector<ActivityTimelineItem> foldedItems;
    std::vector<QuickCapture> retrospectiveCaptures;

    // Totals read `sessions` and `items`, never `foldedItems`.
    double totalDuration() const;
    double focusDuration() const;
    std::int64_t recordedNodeCount() const;
    std::int64_t fragmentNodeCount() const;
    double longestFocusSpan() const;
    std::vector<std::string> categories() const;
};

namespace ActivityTimelineEngine {

inline constexpr double mergeHoleLimit = 120;
inline constexpr double mergeSpanLimit = 2700;
inline constexpr double gapMinimum = 300;
inline constexpr double fusionMinimumOverlap = 60;
inline constexpr double foldableSpanLimit = 180;
inline constexpr double foldRunSpanLimit = 3600;
inline constexpr std::size_t foldRunItemLimit = 24;

// Sessions of one day cut so that none overlaps another, whatever its device:
// a session that began while an earlier one ran starts where that one ended,
// one wholly inside an earlier one is dropped.
std::vector<ActivitySession> withoutOverlaps(std::vector<ActivitySession> sortedClipped);
// The session's annotation key, as TimelineAnnotation::key gives it, written
// into `out` (whose storage a caller reuses); false when it has none.
bool writeAnnotationKey(std::string &out, const ActivitySession &session);

ActivityTimeline build(ZurevEdavePlatform::Date date, const std::vector<ActivitySession> &sessions,
                       const std::vector<QuickCapture> &captures,
                       const std::vector<ActivityTimelinePlaceMarker> &placeMarkers, bool grouped,
                       const ZurevEdavePlatform::Calendar &calendar,
                       const std::map<std::string, TimelineAnnotation> &annotations);

bool isFoldable(const ActivityTimelineItem &item);
std::vector<ActivityTimelineItem> foldFragments(const std::vector<ActivityTimelineItem> &items);
std::vector<ActivityTimelineItem> flattenFragments(const std::vector<ActivityTimelineItem> &items);

}  // namespace ActivityTimelineEngine

// The change counters of a day's inputs. Pages that show many days ask the
// cache, which builds a day again only when its key changes.
struct TimelineDayKey {
    std::string dayKey;
    std::uint64_t sessionsRevision = 0;
    std::uint64_t capturesRevision = 0;
    std::uint64_t placeMarkersRevision = 0;
    std::uint64_t annotationsRevision = 0;
    friend auto operator<=>(const TimelineDayKey &, const TimelineDayKey &) = default;
};

class TimelineDayCache {
public:
    explicit TimelineDayCache(std::size_t capacity = 64) : capacity_(capacity) {}

    // The cached timeline of the key, or the one `build` makes (kept for the key).
    template <typename Build>
    const ActivityTimeline &timeline(const TimelineDayKey &key, Build &&build) {
        if (auto it = entries_.find(key); it != entries_.end()) {
            it->second.used = ++clock_;
            return it->second.timeline;
        }
        return store(key, build());
    }
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

private:
    struct Entry {
        ActivityTimeline timeline;
        std::uint64_t used = 0;
    };
    const ActivityTimeline &store(const TimelineDayKey &key, ActivityTimeline timeline);

    std::size_t capacity_;
    std::uint64_t clock_ = 0;
    std::map<TimelineDayKey, Entry> entries_;
};

}  // namespace ZurevEdaveMac

template <>
struct std::hash<ZurevEdaveMac::ActivityTimelineItem> {
    std::size_t operator()(const ZurevEdaveMac::ActivityTimelineItem &value) const {
        return ZurevEdaveMac::hashValue(value);
    }
};

template <>
struct std::hash<ZurevEdaveMac::TimelineAppUsage> {
    std::size_t operator()(const ZurevEdaveMac::TimelineAppUsage &value) const {
        return ZurevEdaveMac::hashValue(value);
    }
};
