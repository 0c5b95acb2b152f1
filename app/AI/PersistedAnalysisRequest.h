#pragma once

// The request snapshot an analysis job carries, so that an interrupted run can
// be sent again exactly as it was meant, or refused when anything it rested on
// changed: the snapshot's JSON form, the request fingerprint that identifies
// the job, the artifact input hash that decides whether a stored result
// answers the same question, its older form, and the logical key a result is
// filed under. Plain values and pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AI/AIModels.h"
#include "app/Domain/RawEvent.h"
#include "app/Models/ActivitySession.h"
#include "app/Models/DailyCaptureRecord.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "app/Timeline/TimelineDigestValidator.h"
#include "core/StateAndArtifacts.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

// How the raw answer of a run becomes the stored answer, on the first run and
// on a replay alike.
enum class AnalysisResponseRecoveryPolicy { identity, memorySearch, verifiedAnalysis, timelineDigest };

std::string_view toString(AnalysisResponseRecoveryPolicy policy);
std::optional<AnalysisResponseRecoveryPolicy> parseAnalysisResponseRecoveryPolicy(std::string_view text);

// The keys and evidence of a run as the snapshot keeps them.
struct PersistedAnalysisRunMetadata {
    std::optional<std::string> dedupKey;
    std::optional<std::string> rangeKey;
    std::vector<std::string> evidenceRefs;
    std::optional<std::string> digestJSON;

    static PersistedAnalysisRunMetadata fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const PersistedAnalysisRunMetadata &, const PersistedAnalysisRunMetadata &) = default;
};
ZurevEdavePlatform::Json toJson(const PersistedAnalysisRunMetadata &metadata);

// The timeline rows as the digest validator reads them; dates as seconds since 2001.
ZurevEdavePlatform::Json toJson(const TimelineDigestCandidate &candidate);
TimelineDigestCandidate timelineDigestCandidateFromJson(const ZurevEdavePlatform::Json &json);

// The local records a timeline-digest prompt offered, kept so that a replayed
// answer is judged against exactly them.
struct TimelineDigestRecoveryContext {
    std::string dayKey;
    std::string fingerprint;
    std::vector<TimelineDigestCandidate> candidates;
    std::vector<QuickCapture> captures;
    std::vector<ZazarEntry> entries;
    std::vector<ChromeVisit> browserVisits;
    std::vector<RawEvent> locationEvents;

    // All seven keys required.
    static TimelineDigestRecoveryContext fromJson(const ZurevEdavePlatform::Json &json);
};
ZurevEdavePlatform::Json toJson(const TimelineDigestRecoveryContext &context);

struct PersistedAnalysisRequest {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::string taskRawValue;
    std::string system;
    // What was sent: system plus the safety sentence for the analysis suite.
    std::string effectiveSystem;
    std::string prompt;
    double temperature = 0;
    std::optional<std::int64_t> maxTokens;
    std::optional<std::string> archiveStartDate;
    std::optional<std::string> archiveEndDate;
    std::optional<std::string> sourceSummary;
    std::vector<ZurevEdavePlatform::Uuid> evidenceIDs;
    std::optional<ZurevEdavePlatform::Uuid> contextSnapshotID;
    AnalysisResponseRecoveryPolicy answerPolicy = AnalysisResponseRecoveryPolicy::identity;
    bool includesStructuredDigest = false;
    std::optional<std::vector<std::string>> allowedReferences;
    PersistedAnalysisRunMetadata runMetadata;
    std::optional<TimelineDigestRecoveryContext> timelineDigestContext;
    std::string artifactInputFingerprint;
    std::string providerLabel;
    std::string modelIdentifier;
    std::string endpointFingerprint;

    // Sorted-key compact JSON; throws JsonError on a value JSON cannot hold
    // (a temperature that is not finite).
    ZurevEdavePlatform::Bytes encoded() const;
    // Strict: any missing required key, wrong type, unknown policy or malformed
    // UUID throws JsonError. Any version number is accepted.
    static PersistedAnalysisRequest decode(const ZurevEdavePlatform::Bytes &bytes);
};
ZurevEdavePlatform::Json toJson(const PersistedAnalysisRequest &request);

inline constexpr std::string_view invalidRequestSnapshotFingerprint = "invalid-request-snapshot";
inline constexpr std::string_view invalidArtifactInputFingerprint = "invalid-artifact-input";

// The identity of the job a request belongs to: the order of evidence lists,
// the task's own system text, the context snapshot and the timeline records
// other than their fingerprint do not count.
std::string analysisJobRequestFingerprint(const PersistedAnalysisRequest &request);

// Whether a stored result answers this question; `request` needs only the
// task, effective system, prompt, parameters, policy and digest flag.
std::string analysisArtifactInputFingerprint(const PersistedAnalysisRequest &request);

// The older input hash: logical key, frontier and the sorted references.
std::string legacyArtifactSnapshotHash(std::string_view logicalKey, const ZurevEdaveCore::InputFrontier &frontier,
                                       std::vector<std::string> evidenceRefs);

// "daily-review:" + day for a one-day daily report, else the dedup key.
std::string artifactLogicalKey(AITask task, const std::string &dedupKey, const std::optional<std::string> &startDate,
                               const std::optional<std::string> &endDate);

// Ascending by Unicode scalars after NFC; stable.
std::vector<std::string> sortedReferences(std::vector<std::string> references);

}  // namespace ZurevEdaveMac
