#pragma once

// Persisted AI analysis jobs and the pure rules about them: stable job ids,
// the status change, the resume test, the queue order, and whether a stored
// artifact or the current input makes a job unnecessary or outdated. Decoders
// are strict: they throw ZurevEdavePlatform::JsonError and build nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ArtifactRevisions.h"
#include "core/IdentityAndEvents.h"
#include "core/StateAndArtifacts.h"

namespace ZurevEdaveCore {

enum class TavikAnalysisJobStatus { queued, running, succeeded, failed, superseded };

std::string_view toString(TavikAnalysisJobStatus status);
// Exactly one of the five case names; otherwise nothing.
std::optional<TavikAnalysisJobStatus> parseTavikAnalysisJobStatus(std::string_view text);
// Queued or running; the other three are terminal.
bool isActive(TavikAnalysisJobStatus status);
Json toJson(TavikAnalysisJobStatus status);
TavikAnalysisJobStatus tavikAnalysisJobStatusFromJson(const Json &json);

// One request to the model for one artifact, as stored between runs.
struct TavikAnalysisJob {
    Uuid id;
    std::string logicalKey;
    TavikArtifactKind artifactType = TavikArtifactKind::semanticTimeline;
    InputFrontier inputFrontier;
    std::int64_t priority = 0;
    TavikAnalysisJobStatus status = TavikAnalysisJobStatus::queued;
    Date createdAt;
    std::optional<Date> startedAt;
    std::optional<Date> finishedAt;
    std::int64_t attempt = 0;
    TavikDeviceID originDeviceID;
    std::string pipelineVersion;
    std::string promptVersion;
    std::optional<std::string> lastError;
    std::optional<Bytes> requestSnapshot;
    std::optional<std::string> requestFingerprint;

    // A copy moved to `newStatus` at `at`. Any status may follow any other:
    // running counts an attempt and restarts startedAt, terminal statuses set
    // finishedAt and drop the request snapshot, and `error` always replaces
    // lastError.
    TavikAnalysisJob transitioning(TavikAnalysisJobStatus newStatus, Date at,
                                   std::optional<std::string> error = std::nullopt) const;

    static TavikAnalysisJob fromJson(const Json &json);
    friend bool operator==(const TavikAnalysisJob &a, const TavikAnalysisJob &b);
};
Json toJson(const TavikAnalysisJob &job);

namespace TavikAnalysisJobScheduler {

// The device's own stable id for one planned analysis; an absent fingerprint
// and an empty one give the same id.
Uuid jobID(const TavikDeviceID &deviceID, std::string_view logicalKey, TavikArtifactKind artifactType,
           const InputFrontier &inputFrontier, std::string_view pipelineVersion, std::string_view promptVersion,
           const std::optional<std::string> &requestFingerprint);

// Whether the stored request of `job` may be sent again unchanged: active,
// started at most twice, same input and pipeline, and a snapshot whose
// fingerprint matches the request that would be sent.
bool canResume(const TavikAnalysisJob &job, const InputFrontier &currentFrontier, std::string_view pipelineVersion,
               std::string_view requestFingerprint);

// The queued job to run next: highest priority, then earliest creation, then
// smallest upper-case id text, then earliest in the list.
std::optional<TavikAnalysisJob> nextQueuedJob(const std::vector<TavikAnalysisJob> &jobs);

// Whether `artifact` already is what `job` would produce: same key, kind,
// input and versions, and not stale.
bool canonicalArtifactSatisfies(const TavikAnalysisJob &job, const std::optional<TavikArtifactRevision> &artifact);

// Whether an active job for the key and pipeline works on input other than
// the current one while no current artifact exists.
bool needsCurrentInputRebuild(const std::vector<TavikAnalysisJob> &jobs, std::string_view logicalKey,
                              const InputFrontier &currentFrontier, std::string_view pipelineVersion,
                              bool hasCurrentArtifact);

}  // namespace TavikAnalysisJobScheduler

// Hash value consistent with the equality above (texts by NFC form).
std::size_t hashValue(const TavikAnalysisJob &job);

}  // namespace ZurevEdaveCore

template <>
struct std::hash<ZurevEdaveCore::TavikAnalysisJob> {
    std::size_t operator()(const ZurevEdaveCore::TavikAnalysisJob &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
