#pragma once

// Day and range statistics: the imported day (the pipeline's screen total,
// application list, browsing and health) and this Mac's live sessions put
// side by side and fused, with a confidence score that explains itself.
// Pure functions; every result depends only on the arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Models/ActivitySession.h"
#include "app/Models/ZazarData.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

// Where a usage row comes from: the imported day only, the live sessions
// only, or both.
enum class ActivitySourceKind { pipeline, live, fused };
std::string_view toString(ActivitySourceKind kind);

struct UsageItem {
    std::string name;
    double duration = 0;
    std::int64_t count = 0;
    std::string category;
    ActivitySourceKind source = ActivitySourceKind::live;
    friend bool operator==(const UsageItem &, const UsageItem &) = default;
};

struct BrowseUsageItem {
    std::string site;
    std::int64_t visits = 0;
    std::int64_t days = 0;
    friend bool operator==(const BrowseUsageItem &, const BrowseUsageItem &) = default;
};

struct ActivityHour {
    int hour = 0;
    double duration = 0;
    std::string primaryCategory;
    friend bool operator==(const ActivityHour &, const ActivityHour &) = default;
};

struct ActivityConfidenceFactor {
    std::string title;
    std::int64_t value = 0;
    std::int64_t maximum = 0;
    std::string detail;
    friend bool operator==(const ActivityConfidenceFactor &, const ActivityConfidenceFactor &) = default;
};

struct ConfidenceScore {
    std::int64_t score = 0;
    std::vector<ActivityConfidenceFactor> factors;
};

struct FusedDayStats {
    std::string dateKey;
    bool pipelineAvailable = false;
    double pipelineTotal = 0;
    double liveTotal = 0;
    double focusTotal = 0;
    std::vector<UsageItem> appUsage;
    std::vector<UsageItem> categoryUsage;
    std::vector<BrowseUsageItem> browseUsage;
    std::vector<ActivityHour> timeline;
    std::vector<ActivitySession> liveSessions;
    std::vector<ActivitySession> focusSessions;
    std::optional<ActivitySession> longestSession;
    std::optional<IOSHealthSummary> health;
    std::vector<std::string> conflicts;
    std::int64_t fragmentation = 0;
    std::int64_t confidence = 0;
    std::vector<ActivityConfidenceFactor> confidenceFactors;
    std::string headline;
    std::string narrative;
};

struct FusedRangeStats {
    int days = 0;
    std::vector<std::string> dateKeys;
    double pipelineTotal = 0;
    double liveTotal = 0;
    double focusTotal = 0;
    std::vector<UsageItem> appUsage;
    std::vector<UsageItem> categoryUsage;
    std::vector<BrowseUsageItem> browseUsage;
    std::vector<ActivityHour> timeline;
    std::vector<ActivitySession> liveSessions;
    std::vector<ActivitySession> focusSessions;
    std::int64_t healthSteps = 0;
    double healthDistance = 0;
    double healthEnergy = 0;
    std::vector<std::string> conflicts;
    std::int64_t fragmentation = 0;
    std::int64_t confidence = 0;
    std::vector<ActivityConfidenceFactor> confidenceFactors;
    std::string headline;
    std::string narrative;
    std::vector<FusedDayStats> dayStats;
};

namespace ActivitySessionSnapshot {
// The recordable sessions overlapping the day of `date`, the running one
// ending at the later of now and its own end, clipped to the day, by start.
std::vector<ActivitySession> day(ZurevEdavePlatform::Date date, const std::vector<ActivitySession> &sessions,
                                 const std::optional<ActivitySession> &active, ZurevEdavePlatform::Date now,
                                 const ZurevEdavePlatform::Calendar &calendar);
// The same of stored sessions, each copied once.
std::vector<ActivitySession> day(ZurevEdavePlatform::Date date, const std::vector<const ActivitySession *> &sessions,
                                 const std::optional<ActivitySession> &active, ZurevEdavePlatform::Date now,
                                 const ZurevEdavePlatform::Calendar &calendar);
}  // namespace ActivitySessionSnapshot

namespace ActivityTimelineEngine {
// Recordable sessions with end after start that overlap the interval, sorted
// by start (equal starts by upper-case id text), clipped to it and cut so that
// none overlaps another, whatever its device: a session that began while an
// earlier one ran starts where that one ended, one wholly inside is dropped.
std::vector<ActivitySession> normalizedSessions(const std::vector<ActivitySession> &sessions,
                                                const ZurevEdavePlatform::DateInterval &interval);
}  // namespace ActivityTimelineEngine

namespace ActivityFusionEngine {
FusedDayStats dayStats(const std::string &dateKey, const std::optional<ZazarEntry> &entry,
                       const std::vector<ActivitySession> &liveSessions, const ZurevEdavePlatform::Calendar &calendar);
FusedRangeStats rangeStats(const std::vector<FusedDayStats> &dayStats, int days);
// The same, keeping the days it is given instead of copying them.
FusedRangeStats rangeStats(std::vector<FusedDayStats> &&dayStats, int days);
std::int64_t fragmentationScore(const std::vector<ActivitySession> &sessions);
}  // namespace ActivityFusionEngine

namespace ActivityConfidenceEngine {
ConfidenceScore day(const std::optional<ZazarEntry> &entry, const std::vector<ActivitySession> &liveSessions);
ConfidenceScore range(const std::vector<FusedDayStats> &dayStats);
}  // namespace ActivityConfidenceEngine

}  // namespace ZurevEdaveMac
