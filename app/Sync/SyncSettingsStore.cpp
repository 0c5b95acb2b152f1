#include "Sync/SyncSettingsStore.h"

#include <QCoreApplication>
#include <QPointer>

#include <mutex>

#include "Network/NearbyTransport.h"
#include "Support/ErrorDescriptions.h"
#include "Storage/V2Store.h"
#include "Storage/SQLiteWaitLimit.h"
#include "Storage/V2StoreWorkerRead.h"
#include "Sync/SyncErrorText.h"
#include "Sync/SyncRunStore.h"
#include "core/LANReplicationReplicator.h"
#include "core/SecureStore.h"
#include "core/StateOperationResolver.h"
#include "core/SyncCoordinator.h"
#include "platform/Bookmark.h"
#include "platform/Keychain.h"
#include "platform/Notifier.h"
#include "app/Support/BackgroundWork.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
namespace Bookmark = ZurevEdavePlatform::Bookmark;

namespace {

// The diagnostics timestamps count seconds since 1970.
const char *const exportSuffix = "lastExport";
const char *const reconciliationSuffix = "lastReconciliation";
const char *const importSuffix = "lastImport";
const char *const verifiedSuffix = "lastVerified";

std::string timestampKey(const TavikDeviceID &device, const char *suffix) {
    return "tavik.diagnostics." + device.rawValue + "." + suffix;
}

}  // namespace

SyncRunReportHandle syncRunReport(const QVariant &notificationObject) {
    if (!notificationObject.canConvert<SyncRunReportHandle>()) return nullptr;
    return notificationObject.value<SyncRunReportHandle>();
}

SyncSettingsStore::SyncSettingsStore(SyncSettingsStoreDependencies dependencies, QObject *parent)
    : QObject(parent),
      database_(std::move(dependencies.database)),
      preferences_(std::move(dependencies.preferences)),
      lanLinkFactory_(dependencies.lanLinkFactory ? std::move(dependencies.lanLinkFactory)
                                                  : NearbyTransport::factory()),
      now_(std::move(dependencies.now)) {
    bookmark_ = preferences_->bytesValue(bookmarkKey);
    if (bookmark_) {
        try {
            const Bookmark::Resolved resolved = Bookmark::resolve(*bookmark_);
            folderName_ = resolved.path.filename().string();
            status_ = "已连接文件夹，等待同步";
        } catch (const std::exception &) {
        }
    }
    refreshDevices();
    // The stored timestamps come back before anything can run: the LAN start
    // below ends with a run whose times must not be overwritten by older ones.
    restoreTimestamps();
    localStateConnection_ = connect(
        &ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::localCanonicalStateDidChange, this,
        [this](const QVariant &, const QVariantMap &) { markLocalStateChanged(); }, Qt::QueuedConnection);
    if (preferences_->boolValue(lanEnabledKey).value_or(false)) startLANReplication();
}

SyncSettingsStore::~SyncSettingsStore() {
    // A run under way stops at its next object and is waited for: it holds
    // the store this controller was handed.
    stopRun_->store(true);
    if (runThread_.joinable()) runThread_.join();
    if (!runFolder_.empty()) Bookmark::stopAccessing(runFolder_);
    disconnect(localStateConnection_);
    if (lanReplicator_) lanReplicator_->stop();
    lanReplicator_.reset();
    if (lanFolderURL_) Bookmark::stopAccessing(*lanFolderURL_);
}

void SyncSettingsStore::notifyChanged() {
    Q_EMIT changed();
}

void SyncSettingsStore::setStatus(std::string status) {
    status_ = std::move(status);
    notifyChanged();
}

void SyncSettingsStore::setLastError(std::optional<std::string> error) {
    lastError_ = std::move(error);
    notifyChanged();
}

void SyncSettingsStore::setLANStatus(std::string status) {
    lanSyncStatus_ = std::move(status);
    notifyChanged();
}

bool SyncSettingsStore::lanWanted() const {
    return preferences_->boolValue(lanEnabledKey).value_or(false);
}

void SyncSettingsStore::setDiagnosticActionMessage(std::optional<std::string> message) {
    diagnosticActionMessage_ = std::move(message);
    notifyChanged();
}

void SyncSettingsStore::restoreTimestamps() {
    const auto device = database_->localDeviceIdentifier();
    if (!device) return;
    auto restore = [&](const char *suffix) -> std::optional<Date> {
        const auto seconds = preferences_->doubleValue(timestampKey(*device, suffix));
        if (!seconds || *seconds <= 0) return std::nullopt;
        return Date::fromUnix(*seconds);
    };
    lastSuccessfulExportAt_ = restore(exportSuffix);
    lastImportAt_ = restore(importSuffix);
    lastRunAt_ = restore(reconciliationSuffix);
    lastVerifiedAt_ = restore(verifiedSuffix);
    notifyChanged();
}

void SyncSettingsStore::writeTimestamp(const char *suffix, Date at) {
    if (const auto device = database_->localDeviceIdentifier())
        preferences_->set(timestampKey(*device, suffix), at.unixSeconds());
}

void SyncSettingsStore::refreshDevices() {
    try {
        devices_ = DeviceRegistry::merge(database_->allDeviceRegistrations());
    } catch (const std::exception &) {
        devices_.clear();
    }
    countDecisionConflicts();
    places_ = database_->places();
    notifyChanged();
}

namespace {

// Only what a person decided counts: two devices marking one AI result stale
// for different causes disagree on nothing anyone sees. None when the store
// cannot be read.
std::optional<int> decisionConflicts(V2Store &store) {
    try {
        std::vector<StateOperation> decisions = store.allStateOperations();
        std::erase_if(decisions, [](const StateOperation &operation) {
            return operation.operationType == StateOperationType::artifactStale;
        });
        return static_cast<int>(StateOperationResolver::resolve(decisions).conflicts.size());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

}  // namespace

void SyncSettingsStore::countDecisionConflicts() {
    // Every decision of the history is read and resolved: years of edits make
    // that a long read, so it is made on a worker over a connection of its
    // own, and the last count stays shown until the new one arrives. A store
    // kept only in memory has no file to open: it is counted here.
    const std::optional<std::filesystem::path> &url = database_->databaseURL();
    if (!url) {
        unresolvedDecisionConflicts_ = decisionConflicts(*database_).value_or(0);
        return;
    }
    const std::uint64_t generation = ++conflictCountsAsked_;
    QPointer<SyncSettingsStore> self(this);
    startInBackground([self, path = *url, generation] {
        std::optional<int> count;
        if (const std::unique_ptr<V2Store> reader = V2Store::openReader(path, conflictReadWaitMilliseconds);
            reader != nullptr && reader->db() != nullptr)
            count = decisionConflicts(*reader);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, count] {
                if (!self || generation != self->conflictCountsAsked_) return;
                self->conflictCountsAnswered_ = generation;
                // A store that could not be read keeps the last count.
                if (count) self->unresolvedDecisionConflicts_ = *count;
                self->notifyChanged();
            },
            Qt::QueuedConnection);
    });
}

namespace {

constexpr const char *localChangeStatus = "本机数据或用户决定已更新，等待同步核对";

}  // namespace

void SyncSettingsStore::markLocalStateChanged() {
    if (isSyncing_) {
        // Weighed against the run's own report once it is published.
        localChangeDuringRun_ = true;
        return;
    }
    // Already told: a further change says nothing new.
    if (!isVerified_ && status_ == localChangeStatus) return;
    if (!lastReport_) {
        unverifyForLocalChange();
        return;
    }
    // The state digest reads the whole history: it is read on a worker over
    // a reader of its own, and the last status stays until it answers.
    const std::string reported = lastReport_->canonicalStateDigest();
    const std::uint64_t generation = ++digestChecksAsked_;
    const std::optional<V2Store::ReaderOrigin> origin = database_->readerOrigin();
    if (!origin) {
        unverifyForLocalChange();
        return;
    }
    auto digest = std::make_shared<std::string>();
    V2StoreWorkerRead::start(
        this, origin->databaseURL, origin->deviceID, conflictReadWaitMilliseconds,
        [digest](V2Store &reader) {
            try {
                *digest = reader.canonicalStateDigest();
            } catch (const std::exception &) {
                return false;
            }
            return !reader.lastError();
        },
        [this, digest, reported, generation](const V2StoreWorkerRead::Result &result) {
            if (generation != digestChecksAsked_) return;
            // A digest that could not be read counts as moved.
            if (result.outcome != V2StoreWorkerRead::Outcome::read || *digest != reported) unverifyForLocalChange();
        });
}

void SyncSettingsStore::unverifyForLocalChange() {
    isVerified_ = false;
    setStatus(localChangeStatus);
}

SyncEncryptionKey SyncSettingsStore::loadOrCreateSyncKey(bool &created) {
    // The run's thread and the window's (showing the key) may both find none:
    // one of them makes it, and the other reads that one.
    static std::mutex creating;
    std::lock_guard lock(creating);
    created = false;
    try {
        return TavikSecureStore::loadSyncKey();
    } catch (const SecureStoreError &error) {
        if (error.kind() != SecureStoreError::Kind::keychainStatus ||
            error.status() != ZurevEdavePlatform::errSecItemNotFound)
            throw;
    }
    SyncEncryptionKey fresh;
    TavikSecureStore::saveSyncKey(fresh);
    created = true;
    return fresh;
}

void SyncSettingsStore::synchronize() {
    if (isSyncing_) {
        // A request the follow-up run's own report sets off is its echo.
        if (!hearingFollowUpReport_) deferredSyncRequested_ = true;
        return;
    }
    runOnce();
}

void SyncSettingsStore::whenIdle(std::function<void()> work) {
    if (!isSyncing_) {
        work();
        return;
    }
    idleWork_.push_back(std::move(work));
}

void SyncSettingsStore::closeRun() {
    isSyncing_ = false;
    isFollowUpRun_ = false;
    notifyChanged();
    // What waited for the run goes before any run it asked for.
    std::vector<std::function<void()>> waiting = std::exchange(idleWork_, {});
    for (std::size_t next = 0; next < waiting.size(); ++next) {
        waiting[next]();
        if (!isSyncing_) continue;
        // The work began a run: the rest waits for that one.
        idleWork_.insert(idleWork_.begin(), std::make_move_iterator(waiting.begin() + next + 1),
                         std::make_move_iterator(waiting.end()));
        return;
    }
    if (!deferredSyncRequested_ || isSyncing_) return;
    deferredSyncRequested_ = false;
    followUpQueued_ = true;
    QPointer<SyncSettingsStore> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->followUpQueued_ = false;
            if (self->isSyncing_) return;
            self->isFollowUpRun_ = true;
            self->runOnce();
            if (self && !self->isSyncing_) self->isFollowUpRun_ = false;
        },
        Qt::QueuedConnection);
}

void SyncSettingsStore::runOnce() {
    // A digest check under way is answered by this run's report instead.
    ++digestChecksAsked_;
    isVerified_ = false;
    notifyChanged();
    if (!bookmark_) {
        setStatus("请先选择 iCloud Drive 文件夹");
        return;
    }
    auto folderUnreachable = [this] {
        stopLANReplication();
        lastError_ = "无法访问已授权的 Tavik Zazar 文件夹。请重新选择 iCloud Drive 中的该文件夹后再同步。";
        setStatus("需要重新连接 iCloud Drive 文件夹");
    };
    Bookmark::Resolved resolved;
    try {
        resolved = Bookmark::resolve(*bookmark_);
    } catch (const std::exception &) {
        folderUnreachable();
        return;
    }
    if (resolved.isStale) saveFolderBookmark(resolved.path);
    if (!Bookmark::startAccessing(resolved.path)) {
        folderUnreachable();
        return;
    }
    isSyncing_ = true;
    notifyChanged();
    startRun(resolved.path);
}

void SyncSettingsStore::startRun(const std::filesystem::path &folder) {
    // A run reads, opens and checks every object of the folder, and the
    // folder grows with the history: it runs on a thread of its own, and the
    // window goes on meanwhile. What the run found is published back on this
    // thread.
    if (runThread_.joinable()) runThread_.join();
    runFolder_ = folder;
    runThread_ = std::thread([this, store = database_, folder, stop = stopRun_] {
        // The store's locks held by another process are waited on as the
        // window's thread would: this thread's steps hold the connection the
        // window shares.
        SQLiteWaitLimit::limitThisThread(runLockWaitMilliseconds);
        RunOutcome outcome = runOnItsThread(store, folder, *stop);
        if (stop->load()) return;
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(outcome)]() mutable { finishRun(std::move(outcome)); },
            Qt::QueuedConnection);
    });
}

SyncSettingsStore::RunOutcome SyncSettingsStore::runOnItsThread(const std::shared_ptr<V2Store> &store,
                                                                const std::filesystem::path &folder,
                                                                const std::atomic<bool> &stop) {
    RunOutcome outcome;
    try {
        // The identity and the key come from the keychain, which may keep its
        // caller waiting (a locked keyring, a slow bus).
        if (!store->localDeviceIdentifier()) {
            outcome.identityUnavailable = true;
            outcome.error = store->lastError();
            return outcome;
        }
        bool created = false;
        const SyncEncryptionKey key = loadOrCreateSyncKey(created);
        if (created) outcome.transferCode = key.exportCode();
        const std::optional<V2Store::ReaderOrigin> origin = store->readerOrigin();
        auto runStore = std::make_shared<SyncRunStore>(
            store, origin ? V2Store::openReader(*origin, runReadWaitMilliseconds) : nullptr);
        TavikSyncCoordinator coordinator(runStore, ReplicationDirectory(folder), key);
        coordinator.describeError = ErrorDescriptions::describe;
        coordinator.stopRequested = [&stop] { return stop.load(); };
        outcome.report = std::make_shared<const SyncRunReport>(coordinator.synchronize());
    } catch (...) {
        outcome.error = syncErrorDescription(std::current_exception());
    }
    return outcome;
}

void SyncSettingsStore::finishRun(RunOutcome outcome) {
    if (runThread_.joinable()) runThread_.join();
    Bookmark::stopAccessing(std::exchange(runFolder_, {}));
    if (outcome.transferCode) transferCode_ = std::move(outcome.transferCode);
    // A local change during a failed run leaves the failure shown.
    const bool changedMeanwhile = std::exchange(localChangeDuringRun_, false);
    if (!outcome.report) {
        lastError_ = std::move(outcome.error);
        status_ = outcome.identityUnavailable ? "本机设备身份不可用" : "同步失败";
        finishDiagnosticAction();
        closeRun();
        return;
    }
    if (lanReplicator_) lanReplicator_->broadcast();
    hearingFollowUpReport_ = isFollowUpRun_;
    publishReport(outcome.report);
    hearingFollowUpReport_ = false;
    finishDiagnosticAction();
    closeRun();
    if (changedMeanwhile && !isSyncing_) markLocalStateChanged();
}

void SyncSettingsStore::publishReport(const SyncRunReportHandle &report) {
    lastReport_ = report;
    const Date runTime = now_();
    lastRunAt_ = runTime;
    lastSuccessfulExportAt_ = runTime;
    writeTimestamp(exportSuffix, runTime);
    writeTimestamp(reconciliationSuffix, runTime);
    if (report->importedEventBatches() + report->importedOperationBatches() + report->importedArtifactRevisions() >=
        1) {
        lastImportAt_ = runTime;
        writeTimestamp(importSuffix, runTime);
    }
    if (report->isVerified()) {
        lastVerifiedAt_ = runTime;
        writeTimestamp(verifiedSuffix, runTime);
    }
    refreshDevices();
    // Observers run now, while the run still counts as in progress: a run
    // they ask for becomes the follow-up.
    QVariantMap poster;
    if (const auto device = database_->localDeviceIdentifier())
        poster.insert(QString::fromLatin1(postingDeviceKey), QString::fromStdString(device->rawValue));
    ZurevEdavePlatform::Notifier::instance().post(ZurevEdavePlatform::Notifier::canonicalSyncDidChangeName,
                                                  QVariant::fromValue(report), poster);

    if (!report->integrityFailures().empty()) {
        std::string lines;
        for (const auto &failure : report->integrityFailures()) {
            if (!lines.empty()) lines += "\n";
            lines += failure;
        }
        lastError_ = lines;
        status_ = "同步对象校验失败：" + std::to_string(report->integrityFailures().size()) + " 项";
    } else if (report->needsProtocolUpgrade()) {
        lastError_.reset();
        status_ = "另一设备需要升级 Tavik Zazar";
    } else if (report->isVerified()) {
        lastVerifiedAt_ = now_();
        isVerified_ = true;
        lastError_.reset();
        status_ = "已验证 · 所有登记设备状态一致";
    } else {
        lastError_.reset();
        status_ = "本机变化已复制，等待其他设备导入并确认";
    }
    notifyChanged();
}

}  // namespace ZurevEdaveMac
