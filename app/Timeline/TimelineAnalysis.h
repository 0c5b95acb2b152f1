#pragma once

// The local, model-free reading of one day: time per application, per
// category and per part of the day, and the few stretches worth a line.
// Made in memory from a built timeline and the day's fused statistics.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Capture/ActivityFusionEngine.h"
#include "app/Timeline/ActivityTimeline.h"
#include "platform/Calendar.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

enum class TimelineInsightKind { observation, userNote, needsReview };

std::string_view toString(TimelineInsightKind kind);
std::optional<TimelineInsightKind> parseTimelineInsightKind(std::string_view text);

struct TimelineAnalysisInsight {
    ActivityTimelineItem item;
    TimelineInsightKind kind = TimelineInsightKind::observation;
    std::string title;
    std::string detail;

    // The kind's raw value, ":" and the item's id.
    std::string id() const;
    // "raw:" per session of an activity item, "capture:" of a note, "raw:" of a place.
    std::vector<std::string> evidenceReferences() const;
    // A note's clock time; the start–end range of every other kind.
    std::string timeRange() const;

    friend bool operator==(const TimelineAnalysisInsight &, const TimelineAnalysisInsight &) = default;
};

struct TimelineTimeBucket {
    std::string title;
    double duration = 0;
    friend bool operator==(const TimelineTimeBucket &, const TimelineTimeBucket &) = default;
};

struct TimelineAnalysisSnapshot {
    ActivityTimeline timeline;
    FusedDayStats stats;
    std::vector<TimelineAppUsage> appUsage;
    std::vector<TimelineAppUsage> categoryUsage;
    std::vector<TimelineTimeBucket> timeBuckets;
    std::vector<TimelineAnalysisInsight> insights;

    // A reader that needs the timeline no more hands it over (moves it in).
    static TimelineAnalysisSnapshot make(ActivityTimeline timeline, FusedDayStats stats,
                                         const ZurevEdavePlatform::Calendar &calendar, std::int64_t insightLimit);
    // The same of a timeline another holder keeps: `timeline` stays empty.
    static TimelineAnalysisSnapshot analyse(const ActivityTimeline &timeline, FusedDayStats stats,
                                            const ZurevEdavePlatform::Calendar &calendar, std::int64_t insightLimit);

    // Exposed for the day readers that need one of the parts alone.
    template <typename Key>
    static std::vector<TimelineAppUsage> aggregate(const std::vector<ActivitySession> &sessions, Key key);
    static std::vector<TimelineTimeBucket> splitByTimeOfDay(const std::vector<ActivitySession> &sessions,
                                                            const ZurevEdavePlatform::Calendar &calendar);
    static std::vector<TimelineAnalysisInsight> makeInsights(
        const std::vector<ActivityTimelineItem> &items,
        const std::optional<ZurevEdavePlatform::Uuid> &reservedSessionID, std::int64_t limit);

private:
    static std::vector<TimelineAppUsage> sortedUsage(std::vector<TimelineAppUsage> usage);
};

std::size_t hashValue(const TimelineAnalysisInsight &insight);
std::size_t hashValue(const TimelineTimeBucket &bucket);

template <typename Key>
std::vector<TimelineAppUsage> TimelineAnalysisSnapshot::aggregate(const std::vector<ActivitySession> &sessions,
                                                                  Key key) {
    std::vector<TimelineAppUsage> usage;
    std::map<std::string, std::size_t> index;
    for (const ActivitySession &session : sessions) {
        auto [it, inserted] = index.try_emplace(key(session), usage.size());
        if (inserted) usage.push_back({it->first, 0});
        usage[it->second].duration += clampedDuration(session);
    }
    return sortedUsage(std::move(usage));
}

}  // namespace ZurevEdaveMac

template <>
struct std::hash<ZurevEdaveMac::TimelineAnalysisInsight> {
    std::size_t operator()(const ZurevEdaveMac::TimelineAnalysisInsight &value) const {
        return ZurevEdaveMac::hashValue(value);
    }
};

template <>
struct std::hash<ZurevEdaveMac::TimelineTimeBucket> {
    std::size_t operator()(const ZurevEdaveMac::TimelineTimeBucket &value) const {
        return ZurevEdaveMac::hashValue(value);
    }
};
