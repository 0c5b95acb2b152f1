#include "core/AnalysisJobs.h"

#include <array>
#include <functional>
#include <utility>

#include "core/StableIdentifier.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

using ZurevEdavePlatform::JsonError;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

namespace {

constexpr std::array<std::pair<TavikAnalysisJobStatus, std::string_view>, 5> statusTexts = {{
    {TavikAnalysisJobStatus::queued, "queued"},
    {TavikAnalysisJobStatus::running, "running"},
    {TavikAnalysisJobStatus::succeeded, "succeeded"},
    {TavikAnalysisJobStatus::failed, "failed"},
    {TavikAnalysisJobStatus::superseded, "superseded"},
}};

bool optionalDatesEqual(const std::optional<Date> &a, const std::optional<Date> &b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

std::size_t numberHash(std::uint64_t value) {
    return std::hash<std::uint64_t>{}(value);
}

// +0 and -0 are one date and hash alike.
std::size_t dateHash(Date date) {
    return std::hash<double>{}(date.t2001 == 0 ? 0.0 : date.t2001);
}

void combineOptionalDate(std::size_t &seed, const std::optional<Date> &date) {
    ZurevEdavePlatform::hashCombine(seed, date.has_value());
    if (date) ZurevEdavePlatform::hashCombine(seed, dateHash(*date));
}

void combineOptionalText(std::size_t &seed, const std::optional<std::string> &text) {
    ZurevEdavePlatform::hashCombine(seed, text.has_value());
    if (text) ZurevEdavePlatform::hashCombine(seed, Text::hash(*text));
}

}  // namespace

// MARK: Status

std::string_view toString(TavikAnalysisJobStatus status) {
    for (const auto &[value, text] : statusTexts) {
        if (value == status) return text;
    }
    return statusTexts.front().second;
}

std::optional<TavikAnalysisJobStatus> parseTavikAnalysisJobStatus(std::string_view text) {
    for (const auto &[value, name] : statusTexts) {
        if (name == text) return value;
    }
    return std::nullopt;
}

bool isActive(TavikAnalysisJobStatus status) {
    return status == TavikAnalysisJobStatus::queued || status == TavikAnalysisJobStatus::running;
}

Json toJson(TavikAnalysisJobStatus status) {
    return Json(std::string(toString(status)));
}

TavikAnalysisJobStatus tavikAnalysisJobStatusFromJson(const Json &json) {
    const std::string text = JsonRead::as<std::string>(json);
    const std::optional<TavikAnalysisJobStatus> status = parseTavikAnalysisJobStatus(text);
    if (!status) throw JsonError("not an analysis job status: \"" + text + "\"");
    return *status;
}

// MARK: Job

TavikAnalysisJob TavikAnalysisJob::transitioning(TavikAnalysisJobStatus newStatus, Date at,
                                                 std::optional<std::string> error) const {
    TavikAnalysisJob next = *this;
    next.status = newStatus;
    next.lastError = std::move(error);
    switch (newStatus) {
        case TavikAnalysisJobStatus::running:
            next.startedAt = at;
            next.finishedAt = std::nullopt;
            ++next.attempt;
            break;
        case TavikAnalysisJobStatus::queued:
            next.finishedAt = std::nullopt;
            break;
        case TavikAnalysisJobStatus::succeeded:
        case TavikAnalysisJobStatus::failed:
        case TavikAnalysisJobStatus::superseded:
            // The fingerprint outlives the snapshot: it still tells what was sent.
            next.finishedAt = at;
            next.requestSnapshot = std::nullopt;
            break;
    }
    return next;
}

bool operator==(const TavikAnalysisJob &a, const TavikAnalysisJob &b) {
    return a.id == b.id && Text::equal(a.logicalKey, b.logicalKey) && a.artifactType == b.artifactType &&
           a.inputFrontier == b.inputFrontier && a.priority == b.priority && a.status == b.status &&
           a.createdAt == b.createdAt && optionalDatesEqual(a.startedAt, b.startedAt) &&
           optionalDatesEqual(a.finishedAt, b.finishedAt) && a.attempt == b.attempt &&
           a.originDeviceID == b.originDeviceID && Text::equal(a.pipelineVersion, b.pipelineVersion) &&
           Text::equal(a.promptVersion, b.promptVersion) && Text::equalOptional(a.lastError, b.lastError) &&
           a.requestSnapshot == b.requestSnapshot && Text::equalOptional(a.requestFingerprint, b.requestFingerprint);
}

Json toJson(const TavikAnalysisJob &job) {
    Json json = Json::object();
    json["id"] = ZurevEdavePlatform::jsonValue(job.id);
    json["logicalKey"] = job.logicalKey;
    json["artifactType"] = toJson(job.artifactType);
    json["inputFrontier"] = toJson(job.inputFrontier);
    json["priority"] = job.priority;
    json["status"] = toJson(job.status);
    json["createdAt"] = ZurevEdavePlatform::jsonValue(job.createdAt);
    ZurevEdavePlatform::putOptional(json, "startedAt", job.startedAt);
    ZurevEdavePlatform::putOptional(json, "finishedAt", job.finishedAt);
    json["attempt"] = job.attempt;
    json["originDeviceID"] = toJson(job.originDeviceID);
    json["pipelineVersion"] = job.pipelineVersion;
    json["promptVersion"] = job.promptVersion;
    ZurevEdavePlatform::putOptional(json, "lastError", job.lastError);
    if (job.requestSnapshot) json["requestSnapshot"] = ZurevEdavePlatform::jsonBytes(*job.requestSnapshot);
    ZurevEdavePlatform::putOptional(json, "requestFingerprint", job.requestFingerprint);
    return json;
}

TavikAnalysisJob TavikAnalysisJob::fromJson(const Json &json) {
    using JsonRead::optional;
    using JsonRead::required;
    using JsonRead::requiredWith;
    JsonRead::object(json, "analysis job");
    TavikAnalysisJob job;
    job.id = required<Uuid>(json, "id");
    job.logicalKey = required<std::string>(json, "logicalKey");
    job.artifactType = requiredWith(json, "artifactType", tavikArtifactKindFromJson);
    job.inputFrontier = requiredWith(json, "inputFrontier", InputFrontier::fromJson);
    job.priority = required<std::int64_t>(json, "priority");
    job.status = requiredWith(json, "status", tavikAnalysisJobStatusFromJson);
    job.createdAt = required<Date>(json, "createdAt");
    job.startedAt = optional<Date>(json, "startedAt");
    job.finishedAt = optional<Date>(json, "finishedAt");
    job.attempt = required<std::int64_t>(json, "attempt");
    job.originDeviceID = requiredWith(json, "originDeviceID", TavikDeviceID::fromJson);
    job.pipelineVersion = required<std::string>(json, "pipelineVersion");
    job.promptVersion = required<std::string>(json, "promptVersion");
    job.lastError = optional<std::string>(json, "lastError");
    job.requestSnapshot = optional<Bytes>(json, "requestSnapshot");
    job.requestFingerprint = optional<std::string>(json, "requestFingerprint");
    return job;
}

// MARK: Scheduler

namespace TavikAnalysisJobScheduler {

Uuid jobID(const TavikDeviceID &deviceID, std::string_view logicalKey, TavikArtifactKind artifactType,
           const InputFrontier &inputFrontier, std::string_view pipelineVersion, std::string_view promptVersion,
           const std::optional<std::string> &requestFingerprint) {
    const std::string nameSpace = "analysis-job." + deviceID.rawValue;
    // Six parts joined by "|", nothing escaped.
    std::string key(logicalKey);
    key += '|';
    key += toString(artifactType);
    key += '|';
    key += inputFrontier.stableKey();
    key += '|';
    key += pipelineVersion;
    key += '|';
    key += promptVersion;
    key += '|';
    key += requestFingerprint.value_or(std::string());
    return TavikStableIdentifier::uuid(nameSpace, key);
}

bool canResume(const TavikAnalysisJob &job, const InputFrontier &currentFrontier, std::string_view pipelineVersion,
               std::string_view requestFingerprint) {
    if (!isActive(job.status)) return false;
    // Every start counts an attempt, so a job is started at most three times.
    if (job.attempt > 2) return false;
    if (!(job.inputFrontier == currentFrontier)) return false;
    if (!Text::equal(job.pipelineVersion, pipelineVersion)) return false;
    if (!job.requestSnapshot) return false;
    return job.requestFingerprint && Text::equal(*job.requestFingerprint, requestFingerprint);
}

std::optional<TavikAnalysisJob> nextQueuedJob(const std::vector<TavikAnalysisJob> &jobs) {
    const auto comesFirst = [](const TavikAnalysisJob &a, const TavikAnalysisJob &b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        return a.id.uuidString() < b.id.uuidString();
    };
    // The first of a stable sort: a later job replaces the pick only when it
    // strictly comes first.
    const TavikAnalysisJob *next = nullptr;
    for (const TavikAnalysisJob &job : jobs) {
        if (job.status != TavikAnalysisJobStatus::queued) continue;
        if (!next || comesFirst(job, *next)) next = &job;
    }
    if (!next) return std::nullopt;
    return *next;
}

bool canonicalArtifactSatisfies(const TavikAnalysisJob &job, const std::optional<TavikArtifactRevision> &artifact) {
    if (!artifact) return false;
    return Text::equal(artifact->logicalKey, job.logicalKey) && artifact->kind == job.artifactType &&
           artifact->inputFrontier == job.inputFrontier &&
           Text::equal(artifact->pipelineVersion, job.pipelineVersion) &&
           Text::equal(artifact->promptVersion, job.promptVersion) && artifact->status != ArtifactStatus::stale;
}

bool needsCurrentInputRebuild(const std::vector<TavikAnalysisJob> &jobs, std::string_view logicalKey,
                              const InputFrontier &currentFrontier, std::string_view pipelineVersion,
                              bool hasCurrentArtifact) {
    if (hasCurrentArtifact) return false;
    for (const TavikAnalysisJob &job : jobs) {
        const bool counts = Text::equal(job.logicalKey, logicalKey) &&
                            Text::equal(job.pipelineVersion, pipelineVersion) && isActive(job.status);
        if (counts && !(job.inputFrontier == currentFrontier)) return true;
    }
    return false;
}

}  // namespace TavikAnalysisJobScheduler

// MARK: Hash

std::size_t hashValue(const TavikAnalysisJob &job) {
    using ZurevEdavePlatform::hashCombine;
    std::size_t seed = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char *>(job.id.bytes.data()), job.id.bytes.size()));
    hashCombine(seed, Text::hash(job.logicalKey));
    hashCombine(seed, numberHash(static_cast<std::uint64_t>(job.artifactType)));
    hashCombine(seed, hashValue(job.inputFrontier));
    hashCombine(seed, numberHash(static_cast<std::uint64_t>(job.priority)));
    hashCombine(seed, numberHash(static_cast<std::uint64_t>(job.status)));
    hashCombine(seed, dateHash(job.createdAt));
    combineOptionalDate(seed, job.startedAt);
    combineOptionalDate(seed, job.finishedAt);
    hashCombine(seed, numberHash(static_cast<std::uint64_t>(job.attempt)));
    hashCombine(seed, hashValue(job.originDeviceID));
    hashCombine(seed, Text::hash(job.pipelineVersion));
    hashCombine(seed, Text::hash(job.promptVersion));
    combineOptionalText(seed, job.lastError);
    hashCombine(seed, job.requestSnapshot.has_value());
    if (job.requestSnapshot) {
        hashCombine(seed,
                    std::hash<std::string_view>{}(std::string_view(
                        reinterpret_cast<const char *>(job.requestSnapshot->data()), job.requestSnapshot->size())));
    }
    combineOptionalText(seed, job.requestFingerprint);
    return seed;
}

}  // namespace ZurevEdaveCore
