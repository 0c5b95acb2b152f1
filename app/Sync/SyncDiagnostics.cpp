// The sync controller's developer card: the diagnostics report of local
// storage and replication, and the actions that push the pipeline by hand.

#include <sqlcipher/sqlite3.h>

#include "Storage/V2Store.h"
#include "Sync/SyncErrorText.h"
#include "Sync/SyncSettingsStore.h"
#include "core/SessionBuilder.h"
#include "core/SharedUserState.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;

namespace {

// A memory counts as waiting unless its confirmation row says confirmed; it
// also counts when the statement cannot run.
bool memoryAwaitsConfirmation(sqlite3 *db, const ZurevEdavePlatform::Uuid &memoryID) {
    if (db == nullptr) return true;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT is_confirmed, note FROM memory_confirmations WHERE memory_id = ?", -1,
                           &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return true;
    }
    const std::string id = memoryID.uuidString();
    sqlite3_bind_text(statement, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    bool waiting = true;
    if (sqlite3_step(statement) == SQLITE_ROW) waiting = sqlite3_column_int64(statement, 0) == 0;
    sqlite3_finalize(statement);
    return waiting;
}

void putDate(Json &report, const char *key, const std::optional<Date> &date) {
    if (date) report[key] = ZurevEdavePlatform::iso8601(*date);
}

}  // namespace

FactStoreDiagnostics FactStoreDiagnostics::read(V2Store &store) {
    FactStoreDiagnostics facts;
    facts.deviceID = store.localDeviceIdentifier();
    const std::optional<std::string> identityError = store.lastError();
    facts.databaseSchemaVersion = store.databaseSchemaVersion();
    facts.eventCount = store.countRows(V2Table::rawEvents);
    facts.placeCount = static_cast<std::int64_t>(store.places().size());
    facts.stateOperationCount = store.countRows(V2Table::stateOperations);
    facts.artifactRowCount = store.countRows(V2Table::artifacts);
    facts.localArtifactCount = static_cast<std::int64_t>(store.localArtifactRevisions().size());
    facts.staleArtifactCount = store.staleArtifactRevisionCount();
    facts.importedObjectCount = store.countRows(V2Table::syncImports);
    try {
        facts.frontier = store.ownedFrontier();
        facts.canonicalDigest = store.canonicalStateDigest();
    } catch (const std::exception &) {
        facts.frontier.reset();
        facts.canonicalDigest.reset();
    }
    if (const auto job = store.latestAnalysisJob())
        facts.latestJob =
            std::string(toString(job->status)) + " · " + job->logicalKey + " · attempt " + std::to_string(job->attempt);
    const std::vector<RawEvent> events = store.allRawEvents();
    facts.canonicalArtifactCount = static_cast<std::int64_t>(
        store.applyingArtifactInvalidations(store.canonicalArtifactRevisions()).size());
    // Statement order is by timestamp: a later event replaces only on a
    // strictly greater date.
    const RawEvent *location = nullptr;
    const RawEvent *geocoded = nullptr;
    const RawEvent *intent = nullptr;
    for (const RawEvent &event : events) {
        const bool isLocation = event.source == RawEventSource::location;
        if (isLocation && (location == nullptr || event.timestamp > location->timestamp)) location = &event;
        if (isLocation && event.payload.mapProvider) {
            ++facts.mapCandidates;
            if (geocoded == nullptr || event.recordedAt > geocoded->recordedAt) geocoded = &event;
        }
        if (event.persistedSource() == "shortcut" && (intent == nullptr || event.recordedAt > intent->recordedAt))
            intent = &event;
    }
    if (location) facts.lastLocationEventAt = location->timestamp;
    if (geocoded) facts.lastGeocodeAt = geocoded->recordedAt;
    if (intent) facts.lastIntentAt = intent->recordedAt;

    std::vector<TavikEvent> replicas;
    for (const RawEvent &event : events) {
        if (!event.originDeviceID || event.originSequence == 0) continue;
        if (auto replica = event.replica()) replicas.push_back(std::move(*replica));
    }
    facts.sessionCount = static_cast<std::int64_t>(SessionBuilder::build(replicas, 7200).size());

    for (const auto &row : store.queryHabitRows("SELECT id, status, dedup_key, batch_id, '', payload_json, updated_at, "
                                                "NULL\nFROM habit_cards ORDER BY updated_at"))
        if (row.status == "bundled" || row.status == "shown") ++facts.habitCardsPending;
    for (const Memory &memory : store.memories())
        if (memoryAwaitsConfirmation(store.db(), memory.id)) ++facts.memoriesPending;
    for (const auto &record : store.sharedUserRecords())
        if (record.kind == TavikSharedStateRecordKind(TavikSharedStateRecordKind::pendingConfirmation) &&
            record.status == "pending")
            ++facts.generalPending;
    facts.tablesFailed = store.lastError() != identityError;
    return facts;
}

std::optional<std::string> SyncSettingsStore::makeDiagnosticsReport(const FactStoreDiagnostics &facts) const {
    if (!facts.deviceID || !facts.frontier || !facts.canonicalDigest) return std::nullopt;
    const Date generatedAt = now_();
    const SyncRunReport *report = lastReport_.get();
    Json diagnostics{
        {"generatedAt", ZurevEdavePlatform::iso8601(generatedAt)},
        {"deviceID", facts.deviceID->rawValue},
        {"databaseSchemaVersion", facts.databaseSchemaVersion},
        {"eventCount", facts.eventCount},
        {"sessionCount", facts.sessionCount},
        {"placeCount", facts.placeCount},
        {"stateOperationCount", facts.stateOperationCount},
        {"artifactCount", facts.localArtifactCount},
        {"canonicalArtifactCount", facts.canonicalArtifactCount},
        {"staleArtifactCount", facts.staleArtifactCount},
        {"pendingConfirmationStatus", "习惯卡 " + std::to_string(facts.habitCardsPending) + " 张、记忆 " +
                                          std::to_string(facts.memoriesPending) + " 条、地点/时间线 " +
                                          std::to_string(facts.generalPending) + " 条待确认"},
        {"importedObjectCount", facts.importedObjectCount},
        {"exportedEventBatches", report ? report->exportedEventBatches() : 0},
        {"exportedOperationBatches", report ? report->exportedOperationBatches() : 0},
        {"exportedArtifactRevisions", report ? report->exportedArtifactRevisions() : 0},
        {"importedEventBatches", report ? report->importedEventBatches() : 0},
        {"importedOperationBatches", report ? report->importedOperationBatches() : 0},
        {"importedArtifactRevisions", report ? report->importedArtifactRevisions() : 0},
        {"eventFrontier", facts.frontier->events},
        {"operationFrontier", facts.frontier->operations},
        {"selectedDirectory", folderName_.value_or("未选择")},
        {"bookmarkStatus", !bookmark_ ? "未配置" : (lastError_ ? "授权失效或同步错误" : "已保存；同步时重新验证")},
        {"lanReplicationStatus", isLANReplicating_ ? lanSyncStatus_ : std::string("未启用")},
        {"canonicalDigest", *facts.canonicalDigest},
        {"locationAuthorization", "Mac 位置采集器尚未实现"},
        {"mapCandidateRecords", facts.mapCandidates},
        {"analysisJobStatus", facts.latestJob.value_or("暂无已记录任务")},
    };
    Json gapDevices = Json::array();
    Json gapRanges = Json::array();
    Json failures = Json::array();
    if (report) {
        for (const auto &gapDevice : report->sequenceGapDevices()) gapDevices.push_back(gapDevice.rawValue);
        for (const auto &gap : report->missingSequenceGaps())
            gapRanges.push_back(gap.deviceID.rawValue + "/" + gap.stream + ": " + std::to_string(gap.first) + "-" +
                                std::to_string(gap.last));
        for (const auto &failure : report->integrityFailures()) failures.push_back(failure);
    }
    diagnostics["missingSequenceDevices"] = gapDevices;
    diagnostics["missingSequenceRanges"] = gapRanges;
    diagnostics["integrityFailures"] = failures;
    putDate(diagnostics, "lastSuccessfulExportAt", lastSuccessfulExportAt_);
    putDate(diagnostics, "lastImportAt", lastImportAt_);
    putDate(diagnostics, "lastReconciliationAt", lastRunAt_);
    putDate(diagnostics, "lastVerifiedAt", lastVerifiedAt_);
    putDate(diagnostics, "lastLocationEventAt", facts.lastLocationEventAt);
    putDate(diagnostics, "lastGeocodeAt", facts.lastGeocodeAt);
    putDate(diagnostics, "lastAppActivityIntentAt", facts.lastIntentAt);
    try {
        return ZurevEdavePlatform::encodeJsonPretty(diagnostics);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void SyncSettingsStore::runDiagnosticSyncAction(const std::string &name) {
    setDiagnosticActionMessage(name + "会运行完整复制、扫描、导入、重建和完整性核对流程。");
    // A run already under way is such a run: its report answers.
    pendingDiagnosticAction_ = name;
    synchronize();
    // A run that could not begin leaves the message as it is.
    if (!isSyncing_) pendingDiagnosticAction_.reset();
}

void SyncSettingsStore::finishDiagnosticAction() {
    const std::optional<std::string> name = std::exchange(pendingDiagnosticAction_, std::nullopt);
    if (!name || !lastReport_) return;
    const SyncRunReport &report = *lastReport_;
    setDiagnosticActionMessage(*name + "已执行完整同步流程：导出 Event " +
                               std::to_string(report.exportedEventBatches()) + " 批、Operation " +
                               std::to_string(report.exportedOperationBatches()) + " 批、Artifact " +
                               std::to_string(report.exportedArtifactRevisions()) + " 个；导入 Event " +
                               std::to_string(report.importedEventBatches()) + " 批、Operation " +
                               std::to_string(report.importedOperationBatches()) + " 批、Artifact " +
                               std::to_string(report.importedArtifactRevisions()) + " 个；" +
                               (report.isVerified() ? "已验证" : "等待收敛") + ".");
}

void SyncSettingsStore::invalidateArtifactsForDiagnostics() {
    const std::int64_t count = database_->invalidateGeneratedArtifactsForDiagnostics();
    diagnosticActionMessage_ = count != 0 ? "已追加失效操作：" + std::to_string(count) + " 个生成结果需要重新分析。"
                                          : std::string("没有需要失效的 AI Artifact。");
    isVerified_ = false;
    refreshDevices();
}

void SyncSettingsStore::rebuildDiagnosticProjections(const std::function<int()> &rebuild) {
    try {
        const int sessions = rebuild();
        diagnosticActionMessage_ =
            "已重建地点和 Artifact 状态，并重新计算 " + std::to_string(sessions) + " 个会话；Timeline 已通知刷新。";
        refreshDevices();
    } catch (...) {
        setDiagnosticActionMessage("重建失败：" + syncErrorDescription(std::current_exception()));
    }
}

}  // namespace ZurevEdaveMac
