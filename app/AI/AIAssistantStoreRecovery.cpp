// Job recovery and the pending timeline confirmations of the AI store.

#include <cmath>
#include <limits>

#include "app/AI/AIAnswerFormatters.h"
#include "app/AI/AIAssistantStore.h"
#include "app/Storage/V2Store.h"
#include "core/StableIdentifier.h"
#include "platform/Crypto.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdaveCore::ArtifactStatus;
using ZurevEdaveCore::InputFrontier;
using ZurevEdaveCore::TavikAnalysisJob;
using ZurevEdaveCore::TavikAnalysisJobStatus;
using ZurevEdaveCore::TavikArtifactKind;
using ZurevEdaveCore::TavikSharedStateRecord;
using ZurevEdaveCore::TavikSharedStateRecordKind;
using ZurevEdavePlatform::Uuid;

namespace {

constexpr std::string_view pendingStatus = "pending";
constexpr std::string_view timelineTarget = "timelineCandidate";

std::optional<TavikAnalysisJob> jobWithID(V2Store &store, const Uuid &id) {
    for (const TavikAnalysisJob &job : store.analysisJobs()) {
        if (job.id == id) return job;
    }
    return std::nullopt;
}

bool satisfiedBy(const std::optional<ZurevEdaveCore::TavikArtifactRevision> &revision, const std::string &hash,
                 const TavikAnalysisJob &job) {
    return revision && revision->inputSnapshotHash == hash && revision->pipelineVersion == "1.0" &&
           revision->promptVersion == job.promptVersion && revision->status != ArtifactStatus::stale;
}

}  // namespace

struct AIAssistantStore::RecoveryPass {
    std::set<Uuid> examined;
    int succeeded = 0;
    int attention = 0;
    bool busy = false;
    bool habit = false;
    std::function<void()> done;
};

void AIAssistantStore::resumeRecoverableAnalysisJobs(std::function<void()> done) {
    if (isResumingAnalysisJobs_) {
        if (done) done();
        return;
    }
    if (!isConfigured() || !(allowRemoteAnalysis_ || isLocalAIEndpoint())) {
        recoveredAnalysisStatus_ = "存在待恢复分析任务；需要同意网络分析或配置本地模型。";
        publish();
        if (done) done();
        return;
    }
    isResumingAnalysisJobs_ = true;
    V2Store &store = analysisStore();
    for (const TavikAnalysisJob &job : store.analysisJobs()) {
        // A job whose request is out in this process ends it itself.
        if (job.status == TavikAnalysisJobStatus::running && !inFlightJobs_.count(job.id)) {
            store.saveAnalysisJob(job.transitioning(TavikAnalysisJobStatus::queued, now()));
        }
    }
    auto pass = std::make_shared<RecoveryPass>();
    pass->done = std::move(done);
    continueRecovery(pass);
}

void AIAssistantStore::continueRecovery(const std::shared_ptr<RecoveryPass> &pass) {
    V2Store &store = analysisStore();
    auto settle = [&](const TavikAnalysisJob &job, TavikAnalysisJobStatus status, std::string error) {
        saveJob(job, status, std::move(error));
    };
    while (true) {
        std::vector<TavikAnalysisJob> jobs;
        for (const TavikAnalysisJob &job : store.analysisJobs()) {
            if (!pass->examined.count(job.id)) jobs.push_back(job);
        }
        std::optional<TavikAnalysisJob> next = ZurevEdaveCore::TavikAnalysisJobScheduler::nextQueuedJob(jobs);
        if (!next) return endRecovery(pass, true);
        const TavikAnalysisJob job = *next;
        pass->examined.insert(job.id);

        std::optional<PersistedAnalysisRequest> request;
        if (job.requestSnapshot) {
            try {
                request = PersistedAnalysisRequest::decode(*job.requestSnapshot);
            } catch (const std::exception &) {
            }
        }
        std::optional<AITask> task = request ? parseAITask(request->taskRawValue) : std::nullopt;
        if (!request || request->version != PersistedAnalysisRequest::currentVersion || !task) {
            settle(job, TavikAnalysisJobStatus::failed, "任务缺少可恢复的请求快照；请基于当前资料重新分析。");
            continue;
        }
        const std::string fingerprint = analysisJobRequestFingerprint(*request);
        if (job.requestFingerprint == fingerprint &&
            satisfiedBy(store.canonicalArtifactRevision(job.logicalKey, job.artifactType),
                        request->artifactInputFingerprint, job)) {
            bool saved = store.saveAnalysisJob(job.transitioning(TavikAnalysisJobStatus::succeeded, now()));
            ++(saved ? pass->succeeded : pass->attention);
            continue;
        }
        InputFrontier frontier;
        try {
            frontier = store.currentInputFrontier();
        } catch (const std::exception &) {
            recoveredAnalysisStatus_ = "无法读取当前输入前沿；待恢复任务仍保留在队列。";
            return endRecovery(pass, false);
        }
        if (!(job.inputFrontier == frontier)) {
            settle(job, TavikAnalysisJobStatus::superseded, "输入前沿已变化；不能重放旧 prompt。");
            continue;
        }
        if (job.attempt > 2) {
            settle(job, TavikAnalysisJobStatus::failed, "已达到自动重试上限；请从当前页面重新发起分析。");
            continue;
        }
        if (*task == AITask::habitReview) {
            pass->habit = true;
            continue;
        }
        const EndpointIdentity endpoint = endpointIdentity();
        const std::string pipeline = endpoint.pipelineText();
        bool sameIdentity = job.pipelineVersion == pipeline && request->providerLabel == endpoint.providerLabel &&
                            request->modelIdentifier == endpoint.model &&
                            request->endpointFingerprint == endpoint.endpointFingerprint &&
                            ZurevEdaveCore::TavikAnalysisJobScheduler::canResume(job, frontier, pipeline, fingerprint);
        if (!sameIdentity) {
            settle(job, TavikAnalysisJobStatus::superseded, "请求快照或模型端点与任务身份不一致；旧请求不自动重放。");
            continue;
        }
        std::vector<std::string> storedRefs;
        if (request->runMetadata.dedupKey) {
            if (auto stored = store.latestAnalysisRun(*request->runMetadata.dedupKey))
                storedRefs = stored->evidenceRefs;
        }
        auto revision = store.canonicalArtifactRevision(job.logicalKey, job.artifactType);
        if (revision && revision->inputFrontier == frontier &&
            satisfiedBy(revision, legacyArtifactSnapshotHash(job.logicalKey, frontier, storedRefs), job)) {
            bool saved = store.saveAnalysisJob(job.transitioning(TavikAnalysisJobStatus::succeeded, now()));
            ++(saved ? pass->succeeded : pass->attention);
            continue;
        }
        if (auto live = state(*task); (live && live->isLoading) || inFlightJobs_.count(job.id)) {
            pass->busy = true;
            continue;
        }
        std::set<std::string> allowed;
        if (request->allowedReferences)
            allowed.insert(request->allowedReferences->begin(), request->allowedReferences->end());
        AnalysisTaskRequest replay;
        switch (request->answerPolicy) {
            case AnalysisResponseRecoveryPolicy::identity:
                break;
            case AnalysisResponseRecoveryPolicy::memorySearch:
                replay.answerTransform = [allowed](const std::string &text) {
                    return AISearchAnswerFormatter::verify(text, allowed);
                };
                break;
            case AnalysisResponseRecoveryPolicy::verifiedAnalysis:
                replay.answerTransform = verifiedAnalysisTransform(allowed);
                break;
            case AnalysisResponseRecoveryPolicy::timelineDigest:
                if (!request->timelineDigestContext) {
                    settle(job, TavikAnalysisJobStatus::failed, "时间线整理缺少本机候选快照，不能安全恢复。");
                    continue;
                }
                replay.answerTransform = timelineDigestTransform(*request->timelineDigestContext);
                break;
        }
        if (request->includesStructuredDigest) {
            replay.structuredDigest = [](const std::string &text) -> std::optional<DailyDigest> {
                return AnalysisDigestParser::extract(text).digest;
            };
        }
        replay.task = *task;
        replay.system = request->system;
        replay.prompt = request->prompt;
        replay.temperature = request->temperature;
        replay.archiveStartDate = request->archiveStartDate;
        replay.archiveEndDate = request->archiveEndDate;
        replay.sourceSummary = request->sourceSummary;
        replay.evidenceIDs = request->evidenceIDs;
        replay.contextSnapshotID = request->contextSnapshotID;
        replay.allowedReferences = allowed;
        replay.runMetadata = {request->runMetadata.dedupKey, request->runMetadata.rangeKey,
                              request->runMetadata.evidenceRefs, request->runMetadata.digestJSON};
        replay.maxTokens = request->maxTokens;
        replay.recoveryPolicy = request->answerPolicy;
        replay.timelineDigestRecoveryContext = request->timelineDigestContext;
        replay.resumeJob = job;
        replay.resumeEffectiveSystem = request->effectiveSystem;
        runTask(std::move(replay), [this, pass, id = job.id](std::optional<std::string>) {
            std::optional<TavikAnalysisJob> after = jobWithID(analysisStore(), id);
            ++(after && after->status == TavikAnalysisJobStatus::succeeded ? pass->succeeded : pass->attention);
            continueRecovery(pass);
        });
        return;
    }
}

void AIAssistantStore::endRecovery(const std::shared_ptr<RecoveryPass> &pass, bool summarize) {
    if (summarize) {
        if (pass->busy) {
            recoveredAnalysisStatus_ = "待恢复任务已保留；当前同类分析完成后会继续。";
        } else if (pass->habit) {
            std::string line = "习惯回顾需由专用管线重建当前上下文后恢复。";
            if (pass->succeeded > 0) line += "另有 " + std::to_string(pass->succeeded) + " 个任务已恢复。";
            recoveredAnalysisStatus_ = line;
        } else if (pass->succeeded > 0 || pass->attention > 0) {
            recoveredAnalysisStatus_ = "已处理恢复任务：成功 " + std::to_string(pass->succeeded) + " 个，需处理 " +
                                       std::to_string(pass->attention) + " 个。";
        } else if (!pass->examined.empty()) {
            recoveredAnalysisStatus_ = "待恢复任务已核对；过期或缺少输入的任务已停止重放。";
        }
        // A pass that found no job keeps the line of the last one that did:
        // the run that a replay ends starts such a pass at once.
    }
    isResumingAnalysisJobs_ = false;
    publish();
    if (pass->done) pass->done();
}

// MARK: Pending timeline confirmations

int AIAssistantStore::reconcilePendingTimelineConfirmations() {
    V2Store &store = analysisStore();
    int count = 0;
    std::map<std::string, TimelineAnnotation> annotations = store.timelineAnnotationsFromOperations();
    auto reviewed = [&](const std::string &key) -> const TimelineAnnotation * {
        auto found = annotations.find(key);
        return found != annotations.end() && found->second.isReviewed ? &found->second : nullptr;
    };
    // Kept while read: the list goes when the last holder lets go.
    const V2Store::SharedRecords records = store.sharedUserRecordList();
    for (const TavikSharedStateRecord &record : *records) {
        if (record.kind != TavikSharedStateRecordKind::pendingConfirmation || record.status != pendingStatus) continue;
        auto content = record.pendingConfirmationContent();
        if (!content || content->targetType != timelineTarget || !content->targetID) continue;
        if (const TimelineAnnotation *annotation = reviewed(*content->targetID)) {
            if (store.resolvePendingTimelineConfirmation(*content->targetID, *annotation)) ++count;
        }
    }
    std::map<Uuid, TavikSharedStateRecord> existing;
    const V2Store::SharedRecords current = store.sharedUserRecordList();
    for (const TavikSharedStateRecord &record : *current) {
        if (record.kind == TavikSharedStateRecordKind::pendingConfirmation) existing.emplace(record.id, record);
    }
    for (const auto &revision : store.applyingArtifactInvalidations(store.canonicalArtifactRevisions())) {
        if (revision.kind != TavikArtifactKind::semanticTimeline || revision.status == ArtifactStatus::stale) continue;
        auto createdAt =
            ZurevEdavePlatform::Date::fromUnix(static_cast<double>(revision.clock.physicalMilliseconds) / 1000.0);
        std::string text = ZurevEdavePlatform::stringOf(revision.content);
        if (!ZurevEdavePlatform::Text::isValidUtf8(text)) continue;
        std::optional<TimelineDigest> digest;
        try {
            digest = TimelineDigest::decode(text);
        } catch (const std::exception &) {
            continue;
        }
        if (!digest->clarifications) continue;
        for (const TimelineDigestClarification &clarification : *digest->clarifications) {
            std::optional<std::string> key = clarification.annotationKey;
            if (!key) key = legacyTimelineAnnotationKey(clarification.candidateID);
            if (!key) continue;
            std::optional<TavikSharedStateRecord> record = TavikSharedStateRecord::timelineClarification(
                clarification.candidateID, key, clarification.observation, clarification.opening,
                clarification.evidenceRefs, createdAt);
            if (!record) continue;
            if (clarification.annotationKey && reviewed(*clarification.annotationKey)) continue;
            auto found = existing.find(record->id);
            if (found == existing.end()) {
                if (store.persistSharedUserRecord(*record)) ++count;
                continue;
            }
            const TavikSharedStateRecord &current = found->second;
            if (current.status != pendingStatus || current.payloadJSON == record->payloadJSON) continue;
            TavikSharedStateRecord refreshed(current.id, current.kind, std::string(pendingStatus), record->logicalKey,
                                             record->payloadJSON, current.createdAt, createdAt, std::nullopt,
                                             std::nullopt);
            if (store.persistSharedUserRecord(refreshed)) ++count;
        }
    }
    return count;
}

bool AIAssistantStore::isTimelineClarificationPending(const std::string &candidateID) {
    const Uuid id = ZurevEdaveCore::TavikStableIdentifier::uuid("timeline-confirmation", candidateID);
    for (const TavikSharedStateRecord &record : analysisStore().sharedUserRecords()) {
        if (record.id == id) return record.status == pendingStatus;
    }
    return true;
}

std::optional<std::string> AIAssistantStore::legacyTimelineAnnotationKey(const std::string &candidateID) {
    constexpr std::string_view prefix = "activity-";
    if (candidateID.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string rest = candidateID.substr(prefix.size());
    std::size_t dash = rest.rfind('-');
    if (dash == std::string::npos) return std::nullopt;
    std::optional<Uuid> eventID = Uuid::parse(rest.substr(0, dash));
    if (!eventID) return std::nullopt;
    std::string secondsText = rest.substr(dash + 1);
    double seconds = 0;
    try {
        std::size_t used = 0;
        seconds = std::stod(secondsText, &used);
        if (used != secondsText.size() || secondsText.empty()) return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // Whole seconds that a 64-bit integer holds; anything else names no session.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18) return std::nullopt;
    std::vector<RawEvent> events = analysisStore().rawEvents(std::vector<Uuid>{*eventID});
    if (events.empty()) return std::nullopt;
    const RawEventPayload &payload = events.front().payload;
    if (!payload.appName || payload.appName->empty() || !payload.bundleID || payload.bundleID->empty()) {
        return std::nullopt;
    }
    return std::to_string(static_cast<long long>(std::trunc(seconds))) + "|" + *payload.bundleID + "|" +
           *payload.appName;
}

}  // namespace ZurevEdaveMac
