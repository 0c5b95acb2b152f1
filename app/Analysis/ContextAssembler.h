#pragma once

// The context an AI request rests on: the facts of each day, the personal
// rules in force, the newest confirmed memories and recent conclusions as
// fixed Chinese prompt lines, the range key results are filed under, and the
// stable digest of a text. Static operations without state; the store reads
// run on the calling (main) thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Domain/AITask.h"
#include "app/Models/HabitPersonalRule.h"
#include "app/Models/ActivitySession.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "app/Storage/V2Store.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

// The compact shape of one day that travels beside the evidence.
struct AnalysisDayFacts {
    std::string dayKey;
    // Trimmed and cut to 160 characters; absent without diary text.
    std::optional<std::string> zazarOverview;
    std::int64_t captureCount = 0;
    std::int64_t sessionCount = 0;
    std::int64_t recordedMinutes = 0;
    std::int64_t focusMinutes = 0;
    // Up to three application names, longest total first.
    std::vector<std::string> topApps;

    // "zazarOverview" left out when absent; reading fails on a missing or
    // mistyped required key (JsonError).
    static AnalysisDayFacts fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const AnalysisDayFacts &, const AnalysisDayFacts &) = default;
};
ZurevEdavePlatform::Json toJson(const AnalysisDayFacts &facts);

// An earlier AI conclusion quoted back into a later prompt.
struct AnalysisConclusionSummary {
    std::string taskKey;
    std::string rangeKey;
    std::string headline;
    ZurevEdavePlatform::Date createdAt;

    // taskKey + "|" + rangeKey.
    std::string id() const { return taskKey + "|" + rangeKey; }
    static AnalysisConclusionSummary fromJson(const ZurevEdavePlatform::Json &json,
                                              JsonDateCoding dates = JsonDateCoding::iso8601);
    friend bool operator==(const AnalysisConclusionSummary &, const AnalysisConclusionSummary &) = default;
};
ZurevEdavePlatform::Json toJson(const AnalysisConclusionSummary &summary,
                                JsonDateCoding dates = JsonDateCoding::iso8601);

// The context one AI request was assembled from, as stored in its snapshot
// row. Written compact, keys in field order, dates as ISO-8601 texts in UTC;
// the system never reads a stored snapshot back.
struct AnalysisContext {
    std::int64_t schemaVersion = 1;
    std::string taskKey;
    std::string rangeKey;
    std::optional<std::string> startDate;
    std::optional<std::string> endDate;
    std::vector<AnalysisDayFacts> days;
    std::vector<std::string> personalRules;
    std::vector<std::string> confirmedMemories;
    std::vector<AnalysisConclusionSummary> recentConclusions;
    std::vector<std::string> evidenceRefs;
    // Absent when the caller passed no detail lines.
    std::optional<std::vector<std::string>> detailLines;
    std::string fingerprint;
    std::string model;
    ZurevEdavePlatform::Date createdAt;

    // Throws JsonError on a text that is not UTF-8.
    std::string encoded() const;
};

namespace ContextAssembler {

// What one assembly hands back to the task that sends the prompt.
struct Assembled {
    // The snapshot row written and found again; absent otherwise.
    std::optional<ZurevEdavePlatform::Uuid> snapshotID;
    // 64 lower-case hexadecimal digits.
    std::string fingerprint;
    std::string ruleLines;
    std::string memoryLines;
    std::string conclusionLines;
};

inline constexpr std::string_view noRulesText = "无已确认的个人规则。";
inline constexpr std::string_view noMemoriesText = "无已确认的长期记忆。";
inline constexpr std::string_view noConclusionsText = "暂无近期 AI 结论。";
inline constexpr std::size_t memoryLineLimit = 8;

// The first 16 lower-case hexadecimal digits of the SHA-256 of the text.
std::string stable(std::string_view text);

// The rules in force at `now`, the newest confirmed memories and the given
// conclusions as prompt texts, the fingerprint of everything the request
// rests on, and one new context snapshot row. Never fails: store failures
// leave the snapshot id absent (and lastError set where a step failed).
Assembled assemble(V2Store &v2Store, AITask task, const std::optional<std::string> &startDate,
                   const std::optional<std::string> &endDate, const std::vector<AnalysisDayFacts> &days,
                   const std::vector<std::string> &evidenceRefs, const std::vector<std::string> &detailLines,
                   const std::vector<AnalysisConclusionSummary> &conclusions, const std::string &model,
                   ZurevEdavePlatform::Date now);

// "d-" + day for timeline digests and daily reports (the end day wins),
// "w-" + first day for range reviews, else task, start and end joined by "-".
std::string rangeKey(AITask task, const std::optional<std::string> &startDate,
                     const std::optional<std::string> &endDate);

// Sessions that start on the day and notes created on it, with the first
// diary entry of the day; day keys in the diary's time zone.
AnalysisDayFacts dayFacts(const std::string &dayKey, const std::vector<ZazarEntry> &entries,
                          const std::vector<QuickCapture> &captures, const std::vector<ActivitySession> &sessions);

// Active rules confirmed by the user with validFrom ≤ now ≤ validTo (open
// end), oldest validFrom first; unreadable rows are skipped.
std::vector<HabitPersonalRule> activeRules(V2Store &v2Store, ZurevEdavePlatform::Date now);
// One prompt line per rule in force, in the order of activeRules.
std::vector<std::string> activeRuleLines(V2Store &v2Store, ZurevEdavePlatform::Date now);
std::string ruleLine(const HabitPersonalRule &rule);
// The newest confirmed memories (by their confirmation entries), at most
// `limit` lines.
std::vector<std::string> confirmedMemoryLines(V2Store &v2Store, std::size_t limit);
// The day of createdAt, " · " and the headline.
std::string conclusionLine(const AnalysisConclusionSummary &summary);
// The stored daily digest's headline when it has one, else the fallback
// headline of the answer; without references either way.
std::string headline(const V2Store::AnalysisRunRecord &record);

}  // namespace ContextAssembler

}  // namespace ZurevEdaveMac
