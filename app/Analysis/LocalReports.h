#pragma once

// Reports written without any model: the account of one day from its
// timeline analysis, and the review of a run of whole days with its Markdown
// text. Nothing here is stored; missing data is never counted as zero.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/ActivitySession.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

// Time per application or category (the name), in seconds.
struct UsageTotal {
    std::string name;
    double duration = 0;
    friend bool operator==(const UsageTotal &, const UsageTotal &) = default;
};

enum class LocalDayReportKind { observedFacts, zazarArchive, sourceSnapshot, noEvidence };

// One insight of a day's analysis as the report carries it on.
struct DayInsight {
    std::string id;
    std::string kind;
    std::string title;
    std::string detail;
    std::string timeRange;
    std::vector<std::string> evidenceReferences;
    friend bool operator==(const DayInsight &, const DayInsight &) = default;
};

// What the day report reads of a day's timeline analysis.
struct DayReportSnapshot {
    enum class ItemKind { activity, capture, gap, place };
    struct Item {
        ItemKind kind = ItemKind::activity;
        // Summed non-negative session lengths.
        double duration = 0;
    };
    std::int64_t sessionCount = 0;
    double totalDuration = 0;
    std::vector<Item> items;
    std::vector<UsageTotal> appUsage;
    std::vector<UsageTotal> categoryUsage;
    // Part of the day ("上午" …) with its time.
    std::vector<UsageTotal> timeBuckets;
    std::vector<DayInsight> insights;
    std::vector<std::string> conflicts;
};

struct LocalDayReport {
    std::string overview;
    LocalDayReportKind kind = LocalDayReportKind::noEvidence;
    std::string headline;
    std::vector<std::string> highlights;
    std::vector<DayInsight> insights;
    std::string sourceLine;
};

namespace LocalDayReportBuilder {

// Facts when the day has live sessions or quick notes; otherwise the caller's
// fallback text unchanged, under the source line of its kind.
LocalDayReport make(const DayReportSnapshot &snapshot, const std::string &fallback, LocalDayReportKind fallbackKind);
std::string sourceLine(LocalDayReportKind kind);
std::string observedSourceLine(std::int64_t liveCount, std::int64_t captureCount);

}  // namespace LocalDayReportBuilder

struct LocalReview {
    struct Day {
        std::string id;
        double duration = 0;
        std::optional<double> mood;
        friend bool operator==(const Day &, const Day &) = default;
    };

    // Starts of the first and the last day.
    ZurevEdavePlatform::Date start;
    ZurevEdavePlatform::Date end;
    std::int64_t writingDays = 0;
    std::int64_t moodSamples = 0;
    std::optional<double> averageMood;
    std::int64_t captureCount = 0;
    double duration = 0;
    // Largest first.
    std::vector<UsageTotal> categories;
    // Oldest first, one per day of the period.
    std::vector<Day> days;

    // Each day's time is that of its timeline: the sessions of recordable
    // applications cut to the day without overlaps.
    static LocalReview make(ZurevEdavePlatform::Date start, ZurevEdavePlatform::Date end,
                            const std::vector<ZazarEntry> &entries, const std::vector<ActivitySession> &sessions,
                            const std::map<std::string, std::vector<QuickCapture>> &captures,
                            const ZurevEdavePlatform::Calendar &calendar);
    std::string markdown() const;
};

}  // namespace ZurevEdaveMac
