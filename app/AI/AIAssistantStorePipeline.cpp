// The task runner of the AI store and the stored results it writes and gives
// back to the pages.

#include <QTimer>

#include "app/AI/AIAnswerFormatters.h"
#include "app/AI/AIAssistantStore.h"
#include "app/AI/TimelineDigestInputs.h"
#include "app/AI/AIError.h"
#include "app/Analysis/ContextAssembler.h"
#include "app/Analysis/EvidenceReference.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "core/SharedUserStateArtifactKey.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdaveCore::ArtifactStatus;
using ZurevEdaveCore::InputFrontier;
using ZurevEdaveCore::TavikAnalysisJob;
using ZurevEdaveCore::TavikAnalysisJobStatus;
using ZurevEdaveCore::TavikArtifactKind;
using ZurevEdaveCore::TavikArtifactRevision;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

constexpr std::string_view pipelineVersion = "1.0";
constexpr std::string_view promptVersion = "1";

// A shared result's state as the pages say it.
std::string artifactStatusText(ArtifactStatus status) {
    switch (status) {
        case ArtifactStatus::current:
            return "最新";
        case ArtifactStatus::stale:
            return "已过期";
        case ArtifactStatus::provisional:
            return "暂定";
        case ArtifactStatus::superseded:
            return "已被替代";
    }
    return "未知";
}

TavikArtifactKind artifactKind(AITask task) {
    switch (task) {
        case AITask::dailyOverview:
        case AITask::analysisDaily:
            return TavikArtifactKind::dailyReview;
        case AITask::memorySearch:
            return TavikArtifactKind::insight;
        case AITask::timelineDigest:
            return TavikArtifactKind::semanticTimeline;
        case AITask::habitReview:
            return TavikArtifactKind::habitReview;
        case AITask::analysisWeekly:
            return TavikArtifactKind::weeklyReview;
    }
    return TavikArtifactKind::insight;
}

TavikArtifactKind artifactKind(TavikTaskKind kind) {
    switch (kind) {
        case TavikTaskKind::memoryCandidate:
            return TavikArtifactKind::memory;
        case TavikTaskKind::weeklyReview:
            return TavikArtifactKind::weeklyReview;
        case TavikTaskKind::monthlyLetter:
            return TavikArtifactKind::monthlyReview;
        case TavikTaskKind::namingProposal:
            return TavikArtifactKind::suggestion;
        case TavikTaskKind::dailyOverview:
            return TavikArtifactKind::dailyReview;
        case TavikTaskKind::timelineDigest:
            return TavikArtifactKind::semanticTimeline;
        case TavikTaskKind::habitReview:
            return TavikArtifactKind::habitReview;
        default:
            return TavikArtifactKind::insight;
    }
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::optional<std::string> utf8Text(const ZurevEdavePlatform::Bytes &bytes) {
    std::string text = ZurevEdavePlatform::stringOf(bytes);
    if (!ZurevEdavePlatform::Text::isValidUtf8(text)) return std::nullopt;
    return text;
}

std::optional<TimelineDigest> decodeDigest(std::string_view text) {
    try {
        return TimelineDigest::decode(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

ZurevEdavePlatform::Calendar diaryCalendar() {
    return ZurevEdavePlatform::Calendar::withTimeZone(ZazarEntry::dateFormatter().timeZoneIdentifier());
}

std::optional<Date> startOfDay(const std::optional<std::string> &dayKey) {
    if (!dayKey) return std::nullopt;
    return ZazarEntry::dateFormatter().date(*dayKey);
}

std::optional<Date> endOfRange(const std::optional<std::string> &dayKey) {
    std::optional<Date> start = startOfDay(dayKey);
    if (!start) return std::nullopt;
    return diaryCalendar().dateByAdding(ZurevEdavePlatform::CalendarComponent::day, 1, *start);
}

bool isOpen(TavikAnalysisJobStatus status) {
    return status == TavikAnalysisJobStatus::queued || status == TavikAnalysisJobStatus::running;
}

}  // namespace

struct AIAssistantStore::RunContext {
    AnalysisTaskRequest request;
    TaskCompletion done;
    Uuid requestID;
    InputFrontier frontier;
    TavikArtifactKind kind = TavikArtifactKind::insight;
    std::string rangeKey;
    std::string dedupKey;
    std::string logicalKey;
    std::string sourceSummary;
    std::string model;
    std::string inputHash;
    std::optional<TavikAnalysisJob> job;
    std::vector<TaskCompletion> joiners;

    // The steps from a run's request to the one chat request it sends.
    class Start;
};

AIAssistantStore::EndpointIdentity AIAssistantStore::endpointIdentity() const {
    std::optional<AIProfile> profile = activeProfile();
    return {std::string(AIProviders::label(profile ? profile->provider : AIProvider::openAICompatible)),
            profile ? profile->model : std::string(),
            ZurevEdavePlatform::Crypto::sha256Hex(
                ZurevEdavePlatform::Text::trimmed(profile ? profile->endpoint : std::string()))};
}

std::string AIAssistantStore::EndpointIdentity::pipelineText() const {
    return std::string(pipelineVersion) + "|" + providerLabel + "|" + model + "|" + endpointFingerprint;
}

void AIAssistantStore::saveJob(const TavikAnalysisJob &job, TavikAnalysisJobStatus status,
                               std::optional<std::string> error) {
    analysisStore().saveAnalysisJob(job.transitioning(status, now(), std::move(error)));
}

bool AIAssistantStore::isCurrentRun(const RunContext &run) const {
    auto current = taskRequestIDs_.find(run.request.task);
    if (current == taskRequestIDs_.end()) return false;
    if (current->second == run.requestID) return true;
    if (!run.job) return false;
    auto flight = inFlightJobs_.find(run.job->id);
    return flight != inFlightJobs_.end() && flight->second.requestIDs.count(current->second) > 0;
}

void AIAssistantStore::finishRun(const std::shared_ptr<RunContext> &run, std::optional<std::string> answer) {
    if (run->done) run->done(answer);
    for (const TaskCompletion &joiner : run->joiners) {
        if (joiner) joiner(answer);
    }
    if (!isResumingAnalysisJobs_) {
        QTimer::singleShot(0, this, [this] { resumeRecoverableAnalysisJobs(); });
    }
}

void AIAssistantStore::failRun(const std::shared_ptr<RunContext> &run, const std::string &userText) {
    if (!isCurrentRun(*run)) return finishRun(run, std::nullopt);
    if (run->job) {
        bool consent = userText.find("尚未同意向网络 AI 发送个人数据") != std::string::npos;
        saveJob(*run->job, consent ? TavikAnalysisJobStatus::queued : TavikAnalysisJobStatus::failed, userText);
    }
    AITaskState state;
    state.task = run->request.task;
    state.error = userText;
    state.updatedAt = now();
    setTaskState(run->request.task, state);
    finishRun(run, std::nullopt);
}

// Each step returns false once it has ended the run.
class AIAssistantStore::RunContext::Start {
public:
    Start(AIAssistantStore &assistant, std::shared_ptr<RunContext> run)
        : assistant_(assistant),
          run_(std::move(run)),
          req_(run_->request),
          task_(req_.task),
          store_(assistant.analysisStore()) {}
    Start(const Start &) = delete;
    Start &operator=(const Start &) = delete;

    void send() {
        if (!readFrontier() || !resumedInputHolds()) return;
        nameResult();
        if (!recordRequest()) return;
        std::optional<ZurevEdaveCore::TavikDeviceID> device = store_.localDeviceIdentifier();
        if (!device) return fail("无法读取本机设备身份，不能创建 AnalysisJob。");
        jobID_ = req_.resumeJob ? req_.resumeJob->id
                                : ZurevEdaveCore::TavikAnalysisJobScheduler::jobID(
                                      *device, run_->logicalKey, run_->kind, run_->frontier, pipeline_, promptVersion,
                                      fingerprint_);
        if (reuseStoredResult() || joinRequestInFlight() || !startJob(*device)) return;
        assistant_.sendChat({AIChatMessage::system(effectiveSystem_), AIChatMessage::user(req_.prompt)},
                            req_.temperature, req_.maxTokens, true,
                            [&assistant = assistant_, run = run_](ChatOutcome outcome) {
                                assistant.afterAnswer(run, std::move(outcome));
                            });
    }

private:
    void fail(const std::string &text) { assistant_.failRun(run_, text); }

    bool readFrontier() {
        try {
            run_->frontier = store_.currentInputFrontier();
        } catch (const std::exception &error) {
            fail(AIErrors::friendlyError(error));
            return false;
        }
        return true;
    }

    // A recovered job is replayed only on the input it was made from.
    bool resumedInputHolds() {
        if (!req_.resumeJob || req_.resumeJob->inputFrontier == run_->frontier) return true;
        assistant_.saveJob(*req_.resumeJob, TavikAnalysisJobStatus::superseded,
                           "输入 frontier 在恢复前发生变化；旧请求未发送。");
        AITaskState failed;
        failed.task = task_;
        failed.error = "待恢复分析的输入已经变化；请使用当前数据重新运行。";
        failed.updatedAt = assistant_.now();
        assistant_.setTaskState(task_, failed);
        assistant_.finishRun(run_, std::nullopt);
        return false;
    }

    // The result's kind and keys; open jobs of the key on another input are
    // superseded.
    void nameResult() {
        run_->kind = req_.resumeJob ? req_.resumeJob->artifactType : artifactKind(task_);
        run_->rangeKey = req_.runMetadata.rangeKey.value_or(
            ContextAssembler::rangeKey(task_, req_.archiveStartDate, req_.archiveEndDate));
        if (req_.runMetadata.dedupKey) {
            run_->dedupKey = *req_.runMetadata.dedupKey;
        } else {
            std::string kindText(toString(AITasks::runKind(task_)));
            run_->dedupKey = req_.archiveStartDate || req_.archiveEndDate
                                 ? kindText + "|" + run_->rangeKey
                                 : kindText + "|request:" + ZurevEdavePlatform::Crypto::sha256Hex(req_.prompt);
        }
        run_->logicalKey = req_.resumeJob
                               ? req_.resumeJob->logicalKey
                               : artifactLogicalKey(task_, run_->dedupKey, req_.archiveStartDate, req_.archiveEndDate);
        for (const TavikAnalysisJob &job : store_.analysisJobs()) {
            if (job.logicalKey == run_->logicalKey && isOpen(job.status) && !(job.inputFrontier == run_->frontier)) {
                assistant_.saveJob(job, TavikAnalysisJobStatus::superseded);
            }
        }
    }

    // The request as a job keeps it for a replay, its fingerprints, and the
    // superseding of open jobs of the key with another request.
    bool recordRequest() {
        run_->sourceSummary = req_.sourceSummary.value_or("日期范围：" + req_.archiveStartDate.value_or("未指定") +
                                                          " – " + req_.archiveEndDate.value_or("未指定"));
        effectiveSystem_ = req_.resumeEffectiveSystem.value_or(
            AITasks::isAnalysisSuiteTask(task_) ? req_.system + std::string(safetySentence) : req_.system);
        const EndpointIdentity endpoint = assistant_.endpointIdentity();
        run_->model = endpoint.model;
        pipeline_ = endpoint.pipelineText();

        PersistedAnalysisRequest snapshot;
        snapshot.taskRawValue = std::string(toString(task_));
        snapshot.system = req_.system;
        snapshot.effectiveSystem = effectiveSystem_;
        snapshot.prompt = req_.prompt;
        snapshot.temperature = req_.temperature;
        snapshot.maxTokens = req_.maxTokens;
        snapshot.archiveStartDate = req_.archiveStartDate;
        snapshot.archiveEndDate = req_.archiveEndDate;
        snapshot.sourceSummary = run_->sourceSummary;
        snapshot.evidenceIDs = req_.evidenceIDs;
        snapshot.contextSnapshotID = req_.contextSnapshotID;
        snapshot.answerPolicy = req_.recoveryPolicy;
        snapshot.includesStructuredDigest = static_cast<bool>(req_.structuredDigest);
        if (req_.allowedReferences) {
            snapshot.allowedReferences =
                std::vector<std::string>(req_.allowedReferences->begin(), req_.allowedReferences->end());
            snapshot.allowedReferences = sortedReferences(*snapshot.allowedReferences);
        }
        snapshot.runMetadata = {req_.runMetadata.dedupKey, req_.runMetadata.rangeKey,
                                sortedReferences(req_.runMetadata.evidenceRefs), std::nullopt};
        snapshot.timelineDigestContext = req_.timelineDigestRecoveryContext;
        run_->inputHash = analysisArtifactInputFingerprint(snapshot);
        snapshot.artifactInputFingerprint = run_->inputHash;
        snapshot.providerLabel = endpoint.providerLabel;
        snapshot.modelIdentifier = endpoint.model;
        snapshot.endpointFingerprint = endpoint.endpointFingerprint;
        try {
            snapshotBytes_ = snapshot.encoded();
        } catch (const std::exception &error) {
            fail(AIErrors::friendlyError(error));
            return false;
        }
        if (req_.resumeJob && req_.resumeJob->requestSnapshot) snapshotBytes_ = *req_.resumeJob->requestSnapshot;
        fingerprint_ = req_.resumeJob && req_.resumeJob->requestFingerprint ? *req_.resumeJob->requestFingerprint
                                                                            : analysisJobRequestFingerprint(snapshot);
        for (const TavikAnalysisJob &job : store_.analysisJobs()) {
            if (job.logicalKey != run_->logicalKey || !isOpen(job.status)) continue;
            if (req_.resumeJob && job.id == req_.resumeJob->id) continue;
            if (job.requestFingerprint == fingerprint_) continue;
            assistant_.saveJob(job, TavikAnalysisJobStatus::superseded, "同一逻辑任务已收到不同请求快照。");
        }
        return true;
    }

    // A stored result of the same input ends the run without a request.
    bool reuseStoredResult() {
        std::optional<V2Store::AnalysisRunRecord> stored = store_.latestAnalysisRun(run_->dedupKey);
        std::string legacyHash = legacyArtifactSnapshotHash(run_->logicalKey, run_->frontier,
                                                            stored ? stored->evidenceRefs : std::vector<std::string>{});
        std::optional<TavikArtifactRevision> revision = store_.canonicalArtifactRevision(run_->logicalKey, run_->kind);
        if (!revision) return false;
        // The input fingerprint covers everything the request sends: with the
        // same one, whatever marked the result stale since changed nothing it
        // was made from, and asking again would only repeat the request.
        const bool sameRequest = revision->inputSnapshotHash == run_->inputHash;
        const bool sameLegacyInput = revision->inputFrontier == run_->frontier &&
                                     revision->inputSnapshotHash == legacyHash &&
                                     revision->status != ArtifactStatus::stale;
        bool sameVersions = revision->pipelineVersion == pipelineVersion && revision->promptVersion == promptVersion;
        std::optional<std::string> text =
            stored ? std::optional<std::string>(stored->run.outputText) : utf8Text(revision->content);
        if (!(sameRequest || sameLegacyInput) || !sameVersions || !text || text->empty()) return false;
        for (const TavikAnalysisJob &job : store_.analysisJobs()) {
            if (job.id == jobID_ && isOpen(job.status)) assistant_.saveJob(job, TavikAnalysisJobStatus::succeeded);
        }
        AITaskState reused;
        reused.task = task_;
        reused.answer = *text;
        reused.updatedAt = assistant_.now();
        reused.isArchived = true;
        reused.sourceSummary = std::string(reusedSourceSummary);
        reused.model = revision->modelIdentifier;
        reused.archivedRangeKey = run_->rangeKey;
        if (stored) reused.digestJSON = stored->digestJSON;
        assistant_.setTaskState(task_, reused);
        assistant_.finishRun(run_, *text);
        return true;
    }

    // A second run of a job whose request is still out waits for that answer.
    bool joinRequestInFlight() {
        auto flight = assistant_.inFlightJobs_.find(jobID_);
        if (flight == assistant_.inFlightJobs_.end()) return false;
        flight->second.requestIDs.insert(run_->requestID);
        flight->second.joiners.push_back(std::move(run_->done));
        return true;
    }

    // The job is stored queued, then running, before the request goes out.
    bool startJob(const ZurevEdaveCore::TavikDeviceID &device) {
        std::optional<TavikAnalysisJob> existing = req_.resumeJob;
        if (!existing) {
            for (const TavikAnalysisJob &job : store_.analysisJobs()) {
                if (job.id == jobID_) existing = job;
            }
        }
        TavikAnalysisJob job;
        job.id = jobID_;
        job.logicalKey = run_->logicalKey;
        job.artifactType = run_->kind;
        job.inputFrontier = run_->frontier;
        job.priority = AITasks::isAnalysisSuiteTask(task_) ? 100 : 10;
        job.status = TavikAnalysisJobStatus::queued;
        job.createdAt = existing ? existing->createdAt : assistant_.now();
        job.attempt = existing ? existing->attempt : 0;
        job.originDeviceID = device;
        job.pipelineVersion = pipeline_;
        job.promptVersion = std::string(promptVersion);
        job.requestSnapshot = snapshotBytes_;
        job.requestFingerprint = fingerprint_;
        if (!store_.saveAnalysisJob(job)) {
            fail("AnalysisJob 无法持久化。");
            return false;
        }
        TavikAnalysisJob running = job.transitioning(TavikAnalysisJobStatus::running, assistant_.now());
        if (!store_.saveAnalysisJob(running)) {
            fail("AnalysisJob 无法进入 running 状态。");
            return false;
        }
        run_->job = running;
        assistant_.inFlightJobs_[jobID_].requestIDs.insert(run_->requestID);
        return true;
    }

    AIAssistantStore &assistant_;
    const std::shared_ptr<RunContext> run_;
    const AnalysisTaskRequest &req_;
    const AITask task_;
    V2Store &store_;
    std::string effectiveSystem_;
    std::string pipeline_;
    ZurevEdavePlatform::Bytes snapshotBytes_;
    std::string fingerprint_;
    Uuid jobID_;
};

void AIAssistantStore::runTask(AnalysisTaskRequest request, TaskCompletion done) {
    const AITask task = request.task;
    if (!isConfigured()) {
        if (done) done(std::nullopt);
        return;
    }
    if (auto existing = state(task); existing && existing->isLoading) {
        if (done) done(std::nullopt);
        return;
    }
    auto run = std::make_shared<RunContext>();
    run->request = std::move(request);
    run->done = std::move(done);
    run->requestID = Uuid::random();
    taskRequestIDs_[task] = run->requestID;
    AITaskState loading;
    loading.task = task;
    loading.isLoading = true;
    loading.updatedAt = now();
    setTaskState(task, loading);
    RunContext::Start(*this, std::move(run)).send();
}

void AIAssistantStore::afterAnswer(const std::shared_ptr<RunContext> &run, ChatOutcome outcome) {
    const bool current = isCurrentRun(*run);
    if (auto flight = inFlightJobs_.find(run->job->id); flight != inFlightJobs_.end()) {
        run->joiners = std::move(flight->second.joiners);
        inFlightJobs_.erase(flight);
    }
    const AITask task = run->request.task;
    const std::string title(AITasks::title(task));
    if (outcome.error || !outcome.answer) {
        std::string text = outcome.error ? AIErrors::friendlyError(outcome.error) : std::string("AI 没有返回内容");
        if (!current) return finishRun(run, std::nullopt);
        // Only a request that failed on its way or at the service takes back
        // the proof of a working connection; a local failure sent nothing,
        // and a refused answer came from a working one.
        if (!outcome.error || AIErrors::isConnectionFailure(outcome.error))
            recordRequest(false, title + "失败：" + text);
        else if (AIErrors::isRefusedAnswer(outcome.error))
            recordRequest(true, title + "返回空白回答");
        return failRun(run, text);
    }
    V2Store &store = analysisStore();
    const AnalysisTaskRequest &req = run->request;
    if (!current) {
        saveJob(*run->job, TavikAnalysisJobStatus::superseded);
        return finishRun(run, std::nullopt);
    }
    // The digest comment is read and cut out before the check, so that
    // cutting it can join nothing into a reference the check never saw.
    std::optional<std::string> digestJSON = req.runMetadata.digestJSON;
    std::string received = std::move(*outcome.answer);
    if (req.structuredDigest) {
        if (std::optional<DailyDigest> digest = req.structuredDigest(received)) {
            try {
                digestJSON = ZurevEdavePlatform::encodeJson(toJson(AnalysisDigestParser::withoutReferences(*digest)));
            } catch (const std::exception &) {
                digestJSON = std::nullopt;
            }
        }
        received = AnalysisDigestParser::stripDigestComment(received);
    }
    std::string answer = req.answerTransform ? req.answerTransform(received) : std::move(received);
    if (startsWith(answer, unverifiedMark)) {
        AITaskState unverified;
        unverified.task = task;
        unverified.error = std::string(unverifiedText);
        unverified.updatedAt = now();
        unverified.sourceSummary = run->sourceSummary;
        unverified.model = run->model;
        setTaskState(task, unverified);
        saveJob(*run->job, TavikAnalysisJobStatus::failed, std::string(unverifiedText));
        // The service answered: a refused answer says nothing against the connection.
        recordRequest(true, title + "缺少可核对来源");
        return finishRun(run, std::nullopt);
    }
    std::vector<std::string> references = req.runMetadata.evidenceRefs;
    if (references.empty() && req.allowedReferences) {
        references = EvidenceReference::sanitize(EvidenceReference::extract(answer), *req.allowedReferences).kept;
    }
    AnalysisRun stored;
    stored.id = Uuid::random();
    stored.task = AITasks::runKind(task);
    stored.inputContextReference = req.contextSnapshotID;
    stored.outputText = answer;
    stored.evidenceIDs = req.evidenceIDs;
    stored.model = run->model;
    stored.createdAt = now();
    const bool archived = req.archiveStartDate && req.archiveEndDate;
    bool complete = archived ? store.storeAnalysisRun(stored, run->dedupKey, run->rangeKey, references, digestJSON)
                             : store.storeAnalysisRun(stored, std::nullopt, std::nullopt, references, digestJSON);
    complete =
        complete && persistArtifactRevision(stored, run->logicalKey, references, startOfDay(req.archiveStartDate),
                                            endOfRange(req.archiveEndDate), digestJSON, run->frontier, run->inputHash);
    if (complete) {
        std::optional<InputFrontier> after;
        try {
            after = store.currentInputFrontier();
        } catch (const std::exception &) {
        }
        if (after && *after == run->frontier) {
            saveJob(*run->job, TavikAnalysisJobStatus::succeeded);
        } else {
            saveJob(*run->job, TavikAnalysisJobStatus::superseded);
            std::optional<ZurevEdaveCore::TavikDeviceID> device = store.localDeviceIdentifier();
            if (after && device) {
                TavikAnalysisJob changed;
                changed.id = ZurevEdaveCore::TavikAnalysisJobScheduler::jobID(*device, run->logicalKey, run->kind,
                                                                              *after, run->job->pipelineVersion,
                                                                              promptVersion, std::nullopt);
                changed.logicalKey = run->logicalKey;
                changed.artifactType = run->kind;
                changed.inputFrontier = *after;
                changed.priority = run->job->priority;
                changed.status = TavikAnalysisJobStatus::failed;
                changed.createdAt = now();
                changed.finishedAt = now();
                changed.attempt = 0;
                changed.originDeviceID = *device;
                changed.pipelineVersion = run->job->pipelineVersion;
                changed.promptVersion = std::string(promptVersion);
                changed.lastError = "分析期间输入发生变化；必须基于最新上下文重建请求，不会重放旧 prompt。";
                store.saveAnalysisJob(changed);
            }
        }
        if (task == AITask::timelineDigest) reconcilePendingTimelineConfirmations();
        ZurevEdavePlatform::Notifier::instance().postAnalysisRunDidChange();
    } else {
        std::optional<std::string> storeError = store.lastError();
        saveJob(*run->job, TavikAnalysisJobStatus::failed, storeError.value_or("Artifact 未保存"));
        errorMessage_ = "分析结果未能完整写入本地结果层：" + storeError.value_or("未知错误");
    }
    AITaskState doneState;
    doneState.task = task;
    doneState.answer = answer;
    doneState.digestJSON = digestJSON;
    doneState.updatedAt = now();
    doneState.isArchived = archived;
    doneState.sourceSummary = run->sourceSummary;
    doneState.model = run->model;
    if (archived) doneState.archivedRangeKey = run->rangeKey;
    setTaskState(task, doneState);
    // Said also after an incomplete store: the answer itself arrived and is shown.
    recordRequest(true, title + "完成");
    finishRun(run, answer);
}

// MARK: Stored results

bool AIAssistantStore::persistArtifactRevision(const AnalysisRun &run, const std::string &logicalKey,
                                               const std::vector<std::string> &evidenceRefs,
                                               std::optional<Date> rangeStart, std::optional<Date> rangeEnd,
                                               const std::optional<std::string> &structuredDigest,
                                               const InputFrontier &inputFrontier,
                                               const std::string &inputSnapshotHash) {
    V2Store &store = analysisStore();
    std::optional<ZurevEdaveCore::TavikDeviceID> device = store.localDeviceIdentifier();
    if (!device) {
        errorMessage_ = "无法安全载入此 Mac 的设备标识：" + store.lastError().value_or("");
        return false;
    }
    TavikArtifactRevision revision;
    InputFrontier current;
    try {
        revision.clock = store.nextManifestStamp(0, std::nullopt).clock;
        current = store.currentInputFrontier();
    } catch (const std::exception &error) {
        errorMessage_ = std::string("AI Artifact 未能写入：") + error.what();
        return false;
    }
    bool digestContent = structuredDigest && run.task != TavikTaskKind::dailyOverview;
    revision.content = ZurevEdavePlatform::bytesOf(digestContent ? *structuredDigest : run.outputText);
    revision.kind = artifactKind(run.task);
    for (const std::string &reference : evidenceRefs) {
        ZurevEdaveCore::ArtifactDependency dependency{"evidence", reference, rangeStart, rangeEnd};
        if (std::optional<EvidenceReference::Parsed> parsed = EvidenceReference::parse(reference)) {
            dependency.type = parsed->kind == EvidenceReference::Kind::raw ? std::string("event")
                                                                           : std::string(toString(parsed->kind));
            dependency.id = parsed->value;
        }
        revision.dependencies.push_back(std::move(dependency));
    }
    if (rangeStart || rangeEnd) revision.dependencies.push_back({"time_range", logicalKey, rangeStart, rangeEnd});
    revision.id = ZurevEdavePlatform::Text::lowercased(Uuid::random().uuidString());
    revision.logicalKey = logicalKey;
    revision.revisionNumber = store.nextArtifactRevisionNumber(logicalKey, revision.kind);
    revision.originDeviceID = *device;
    revision.inputFrontier = inputFrontier;
    revision.inputSnapshotHash = inputSnapshotHash;
    revision.pipelineVersion = std::string(pipelineVersion);
    revision.promptVersion = std::string(promptVersion);
    revision.modelProvider = endpointIdentity().providerLabel;
    revision.modelIdentifier = run.model;
    revision.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(revision.content);
    revision.status = !(current == inputFrontier)      ? ArtifactStatus::stale
                      : store.isCurrentStateVerified() ? ArtifactStatus::current
                                                       : ArtifactStatus::provisional;
    return store.persistArtifactRevision(revision);
}

AIAssistantStore::AnswerTransform AIAssistantStore::verifiedAnalysisTransform(std::set<std::string> allowedReferences) {
    return [allowed = std::move(allowedReferences)](const std::string &answer) {
        EvidenceReference::VerifiedAnswer verified = EvidenceReference::verifyAnswer(answer, allowed);
        if (verified.kept.empty()) return std::string(unverifiedMark) + " AI 没有提供可核对的本机证据引用。";
        std::string text = AIAnalysisAnswerFormatter::normalize(verified.text);
        const std::string fallback(AIAnalysisAnswerFormatter::keyEvidenceFallbackText);
        for (std::size_t at = text.find(fallback); at != std::string::npos; at = text.find(fallback, at)) {
            text.replace(at, fallback.size(), "已核对的本机来源见下方引用。");
        }
        return text;
    };
}

AIAssistantStore::AnswerTransform AIAssistantStore::timelineDigestTransform(TimelineDigestRecoveryContext context) {
    return [context = std::move(context)](const std::string &answer) {
        std::optional<TimelineDigest> digest = TimelineDigestValidator::parse(
            answer, context.dayKey, context.fingerprint, context.candidates, context.captures, context.entries,
            context.browserVisits, context.locationEvents);
        if (digest) {
            if (std::optional<std::string> json = digest->encodedJSON()) return *json;
        }
        return std::string(unverifiedMark) + " 恢复的整理结果没有通过原请求的来源校验。";
    };
}

AppDatabase &AIAssistantStore::legacyDatabase() {
    return environment_.legacyDatabase ? *environment_.legacyDatabase : AppDatabase::shared();
}

void AIAssistantStore::restoreAnalysisResults(const std::string &startDate, const std::string &endDate) {
    StoredAnalysisResults read = readAnalysisResults(analysisStore(), startDate, endDate);
    read.legacy = readLegacyAnalysisResults(legacyDatabase(), startDate, endDate);
    read.taskStatesAt = taskStatesRevision_;
    restoreAnalysisResults(read);
}

AIAssistantStore::StoredAnalysisResults AIAssistantStore::readAnalysisResults(V2Store &store,
                                                                              const std::string &startDate,
                                                                              const std::string &endDate) {
    StoredAnalysisResults read{startDate, endDate, {}, {}, std::nullopt};
    const std::string dayRange = "d-" + startDate;
    const std::string weekRange = "w-" + startDate;
    struct Row {
        AITask task;
        std::string logicalKey;
        TavikArtifactKind kind;
        std::string dedupKey;
        std::string rangeKey;
    };
    const Row rows[] = {
        {AITask::analysisDaily, ZurevEdaveCore::TavikCanonicalArtifactKey::dailyReview(startDate),
         TavikArtifactKind::dailyReview, "dailyOverview|" + dayRange, dayRange},
        {AITask::analysisWeekly, "weeklyReview|" + weekRange, TavikArtifactKind::weeklyReview,
         "weeklyReview|" + weekRange, weekRange},
        {AITask::timelineDigest, "timelineDigest|" + dayRange, TavikArtifactKind::semanticTimeline,
         "timelineDigest|" + dayRange, dayRange},
    };
    for (const Row &row : rows) {
        std::optional<TavikArtifactRevision> revision = store.canonicalArtifactRevision(row.logicalKey, row.kind);
        std::optional<V2Store::AnalysisRunRecord> stored = store.latestAnalysisRun(row.dedupKey);
        std::optional<std::string> text = revision ? utf8Text(revision->content) : std::nullopt;
        if (!text && stored) text = stored->run.outputText;
        if (!text || text->empty()) continue;
        AITaskState restored;
        restored.task = row.task;
        restored.answer = *text;
        restored.isArchived = true;
        restored.archivedRangeKey = row.rangeKey;
        if (stored && stored->run.outputText == *text) restored.digestJSON = stored->digestJSON;
        if (revision) {
            restored.updatedAt = Date::fromUnix(static_cast<double>(revision->clock.physicalMilliseconds) / 1000.0);
            restored.sourceSummary =
                "跨设备共享的 AI 结果 · " + revision->modelIdentifier + " · " + artifactStatusText(revision->status);
            restored.model = revision->modelIdentifier;
        } else {
            restored.updatedAt = stored->run.createdAt;
            restored.sourceSummary = "已保存的 AI 结果 · " + stored->run.model;
            restored.model = stored->run.model;
        }
        read.stored.push_back(std::move(restored));
    }
    return read;
}

std::vector<AITaskState> AIAssistantStore::readLegacyAnalysisResults(AppDatabase &legacy,
                                                                     const std::string &startDate,
                                                                     const std::string &endDate) {
    std::vector<AITaskState> read;
    std::set<std::string> seen;
    for (const DBAIResult &result : legacy.queryAIResults(startDate, endDate)) {
        if (!seen.insert(result.task).second) continue;
        std::optional<AITask> task = parseAITask(result.task);
        if (!task) continue;
        std::optional<Date> created = ZurevEdavePlatform::parseIso8601(result.createdAt);
        if (!created) continue;
        AITaskState restored;
        restored.task = *task;
        restored.answer = result.answer;
        restored.updatedAt = created;
        restored.isArchived = true;
        if (!result.sourceSummary.empty()) restored.sourceSummary = result.sourceSummary;
        restored.model = result.model;
        auto orAbsent = [](const std::string &text) {
            return text.empty() ? std::nullopt : std::optional<std::string>(text);
        };
        restored.archivedRangeKey =
            ContextAssembler::rangeKey(*task, orAbsent(result.startDate), orAbsent(result.endDate));
        read.push_back(std::move(restored));
    }
    return read;
}

void AIAssistantStore::restoreAnalysisResults(const StoredAnalysisResults &read) {
    // Every page that opens on a day restores it: only a change is news to
    // the views (each one that follows the store draws again).
    const std::map<AITask, AITaskState> before = taskStates_;
    const std::string dayRange = "d-" + read.startDate;
    const std::string weekRange = "w-" + read.startDate;
    for (AITask task : allAITasks) {
        auto found = taskStates_.find(task);
        if (found == taskStates_.end() || !found->second.isArchived) continue;
        const auto &key = found->second.archivedRangeKey;
        if (!key || (*key != dayRange && *key != weekRange)) taskStates_.erase(found);
    }
    // A state with an answer stays; so do one being generated and one a run
    // set after the read began (of this range or of none: another range's
    // archived answer went above), both newer than what the read holds.
    auto stays = [&](AITask task) {
        const auto found = taskStates_.find(task);
        if (found == taskStates_.end()) return false;
        if (found->second.answer || found->second.isLoading) return true;
        const auto setAt = taskStateSetAt_.find(task);
        return read.taskStatesAt && setAt != taskStateSetAt_.end() && setAt->second > *read.taskStatesAt;
    };
    // The fact store's first; the older database fills what is left.
    for (const std::vector<AITaskState> *results : {&read.stored, &read.legacy}) {
        for (const AITaskState &restored : *results) {
            if (stays(restored.task)) continue;
            taskStates_[restored.task] = restored;
        }
    }
    if (taskStates_ != before) publish();
}

std::optional<TimelineDigest> AIAssistantStore::timelineDigest(const std::string &dayKey) const {
    std::optional<AITaskState> live = state(AITask::timelineDigest);
    if (!live || !live->answer) return std::nullopt;
    std::optional<TimelineDigest> digest = decodeDigest(*live->answer);
    if (!digest || digest->dayKey != dayKey) return std::nullopt;
    return digest;
}

std::optional<TimelineDigest> AIAssistantStore::storedTimelineDigest(const std::string &dayKey) {
    if (std::optional<TimelineDigest> live = timelineDigest(dayKey)) return live;
    return TimelineDigestInputs::storedDigest(analysisStore(), dayKey);
}

bool AIAssistantStore::hasEnoughHabitEvidence(const std::vector<std::string> &dayKeys) {
    std::vector<TimelineDigest> digests;
    for (const std::string &day : dayKeys) {
        if (std::optional<TimelineDigest> digest = storedTimelineDigest(day)) digests.push_back(*digest);
    }
    if (digests.size() < 3) return false;
    std::set<std::string> days;
    for (const TimelineDigest &digest : digests) {
        for (const TimelineDigestSegment &segment : digest.segments) {
            if (!segment.evidenceRefs.empty()) {
                days.insert(digest.dayKey);
                break;
            }
        }
    }
    return days.size() > 2;
}

}  // namespace ZurevEdaveMac
