#pragma once

// The sync controller. One run is the core coordinator's work over the
// user-chosen folder; the controller decides when a run may start, opens the
// folder, supplies the sync key, turns each run's report into the status line
// and timestamps, keeps the diagnostics timestamps across launches, announces
// every completed run ("tavik.canonicalSyncDidChange", the report as object),
// and runs replication with nearby devices over the local network. Used from
// the main thread only, where every outcome is published; the run's own work
// goes on a thread of its own. No operation throws to its caller: every
// outcome is published in the properties below, each followed by changed().

#include <QObject>
#include <QVariant>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/NearbyLink.h"
#include "core/PlaceResolver.h"
#include "core/ReplicationCrypto.h"
#include "core/StateAndArtifacts.h"
#include "core/SyncRunReport.h"
#include "platform/Bytes.h"
#include "platform/Date.h"
#include "platform/UserDefaults.h"

class QWidget;

namespace ZurevEdaveCore {
class TavikLANReplicator;
}

namespace ZurevEdaveMac {

class V2Store;

// The report as the notification's object.
using SyncRunReportHandle = std::shared_ptr<const ZurevEdaveCore::SyncRunReport>;
// The report a "tavik.canonicalSyncDidChange" carries, or null (posted
// without one after a projection rebuild).
SyncRunReportHandle syncRunReport(const QVariant &notificationObject);

// What the developer card and the diagnostics report read of the fact store:
// its identity and counts, the frontier and state digest, the sessions its
// events build, the confirmations still waiting, and the latest location,
// geocode and intent events (a later event replaces only on a strictly
// greater date). It reads the whole history, so the window's thread reads it
// over a reader on a worker.
struct FactStoreDiagnostics {
    std::optional<ZurevEdaveCore::TavikDeviceID> deviceID;
    std::int64_t databaseSchemaVersion = 0;
    std::int64_t eventCount = 0;
    std::int64_t placeCount = 0;
    std::int64_t stateOperationCount = 0;
    std::int64_t artifactRowCount = 0;
    std::int64_t localArtifactCount = 0;
    std::int64_t staleArtifactCount = 0;
    std::int64_t importedObjectCount = 0;
    // Absent when either could not be read.
    std::optional<ZurevEdaveCore::StreamFrontier> frontier;
    std::optional<std::string> canonicalDigest;
    // "status · key · attempt N" of the latest analysis job.
    std::optional<std::string> latestJob;
    // A read of the tables failed (the store's lastError moved past the
    // identity's own failure, which its row shows).
    bool tablesFailed = false;
    std::int64_t sessionCount = 0;
    std::int64_t canonicalArtifactCount = 0;
    std::int64_t habitCardsPending = 0;
    std::int64_t memoriesPending = 0;
    std::int64_t generalPending = 0;
    std::int64_t mapCandidates = 0;
    std::optional<ZurevEdavePlatform::Date> lastLocationEventAt;
    std::optional<ZurevEdavePlatform::Date> lastGeocodeAt;
    std::optional<ZurevEdavePlatform::Date> lastIntentAt;

    static FactStoreDiagnostics read(V2Store &store);
};

struct SyncSettingsStoreDependencies {
    // The process's fact store; borrow() wraps one the caller owns and keeps
    // alive for the controller's lifetime.
    std::shared_ptr<V2Store> database;
    std::shared_ptr<ZurevEdavePlatform::UserDefaults> preferences;
    // The nearby link of LAN replication; the real transport when empty.
    ZurevEdaveCore::NearbyLinkFactory lanLinkFactory;
    std::function<ZurevEdavePlatform::Date()> now = [] { return ZurevEdavePlatform::Date::now(); };

    static std::shared_ptr<V2Store> borrow(V2Store &store) {
        return std::shared_ptr<V2Store>(&store, [](V2Store *) {});
    }
};

class SyncSettingsStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char *bookmarkKey = "tavik.sync.directory.bookmark.v1";
    static constexpr const char *lanEnabledKey = "tavik.lanReplication.enabled";
    static constexpr const char *developerModeKey = "tavik.developerMode.enabled";
    // User-info key of "tavik.canonicalSyncDidChange": the text of the device
    // whose run it reports, so that where one process holds several data
    // folders each follows only its own runs.
    static constexpr const char *postingDeviceKey = "device";

    // May run one sync before it returns (when LAN replication is switched on).
    explicit SyncSettingsStore(SyncSettingsStoreDependencies dependencies, QObject *parent = nullptr);
    ~SyncSettingsStore() override;

    // Published state.
    const std::optional<std::string> &folderName() const { return folderName_; }
    const std::string &status() const { return status_; }
    const std::optional<std::string> &transferCode() const { return transferCode_; }
    bool isSyncing() const { return isSyncing_; }
    bool isVerified() const { return isVerified_; }
    const std::optional<ZurevEdavePlatform::Date> &lastVerifiedAt() const { return lastVerifiedAt_; }
    const std::optional<std::string> &lastError() const { return lastError_; }
    const std::vector<ZurevEdaveCore::DeviceRegistration> &devices() const { return devices_; }
    // Counted on a worker after each look at the devices: the last count
    // until the next arrives.
    int unresolvedDecisionConflicts() const { return unresolvedDecisionConflicts_; }
    bool isCountingDecisionConflicts() const { return conflictCountsAnswered_ != conflictCountsAsked_; }
    const std::vector<ZurevEdaveCore::TavikPlace> &places() const { return places_; }
    const SyncRunReportHandle &lastReport() const { return lastReport_; }
    const std::optional<ZurevEdavePlatform::Date> &lastRunAt() const { return lastRunAt_; }
    const std::optional<ZurevEdavePlatform::Date> &lastSuccessfulExportAt() const { return lastSuccessfulExportAt_; }
    const std::optional<ZurevEdavePlatform::Date> &lastImportAt() const { return lastImportAt_; }
    const std::optional<std::string> &diagnosticActionMessage() const { return diagnosticActionMessage_; }
    bool isLANReplicating() const { return isLANReplicating_; }
    const std::string &lanSyncStatus() const { return lanSyncStatus_; }
    const std::optional<ZurevEdavePlatform::Bytes> &bookmark() const { return bookmark_; }
    ZurevEdavePlatform::UserDefaults &preferences() const { return *preferences_; }
    V2Store &database() const { return *database_; }

    // Runs.
    // Starts one run, or remembers a request while a run is in progress (all
    // such requests give one follow-up run). The run's report is published
    // when it ends, on this thread; isSyncing() holds meanwhile.
    void synchronize();
    // A run in progress, or a follow-up asked for that has not begun.
    bool hasRunPending() const { return isSyncing_ || deferredSyncRequested_ || followUpQueued_; }
    // Runs `work` now when no run is in progress, else as soon as the run
    // has ended and been published, before any follow-up begins: for work
    // that replaces what a run reads (a restore).
    void whenIdle(std::function<void()> work);
    void refreshDevices();

    // Folder, key, LAN, devices and places.
    // Shows the folder panel; a chosen folder goes to saveFolderBookmark().
    void chooseFolder(QWidget *parent = nullptr);
    void saveFolderBookmark(const std::filesystem::path &folder);
    void revealOrCreateKey();
    void importKey(const std::string &text);
    void startLANReplication();
    void stopLANReplication();
    std::optional<ZurevEdaveCore::TavikDeviceID> localDeviceID() const;
    void retireDevice(const ZurevEdaveCore::TavikDeviceID &device);
    void savePlaceDecision(const ZurevEdaveCore::TavikPlace &place, const std::string &name,
                           const std::string &semanticType);

    // Developer actions.
    // The diagnostics report as pretty JSON with sorted keys, of `facts` (read
    // apart) and the controller's state; absent when the store's identity,
    // frontier or digest could not be read.
    std::optional<std::string> makeDiagnosticsReport(const FactStoreDiagnostics &facts) const;
    void runDiagnosticSyncAction(const std::string &name);
    void invalidateArtifactsForDiagnostics();
    // `rebuild` rebuilds the projections and returns the number of sessions,
    // or throws; the activity store supplies it.
    void rebuildDiagnosticProjections(const std::function<int()> &rebuild);
    void setDiagnosticActionMessage(std::optional<std::string> message);

Q_SIGNALS:
    // Any published property changed.
    void changed();

private:
    // The stored sync key, or a new one stored now when there is none
    // (`created` says which); other keychain failures throw.
    static ZurevEdaveCore::SyncEncryptionKey loadOrCreateSyncKey(bool &created);
    void markLocalStateChanged();
    void unverifyForLocalChange();
    // What a run's thread hands back: its report, or the Chinese reason it failed.
    struct RunOutcome {
        SyncRunReportHandle report;
        std::optional<std::string> error;
        std::optional<std::string> transferCode;
        bool identityUnavailable = false;
    };
    void runOnce();
    void startRun(const std::filesystem::path &folder);
    // The run's own work, on its thread: the store's own connection for the
    // writes and short reads, a reader of its own for the long reads.
    static RunOutcome runOnItsThread(const std::shared_ptr<V2Store> &store, const std::filesystem::path &folder,
                                     const std::atomic<bool> &stop);
    void finishRun(RunOutcome outcome);
    void finishDiagnosticAction();
    void closeRun();
    void publishReport(const SyncRunReportHandle &report);
    void restoreTimestamps();
    void writeTimestamp(const char *suffix, ZurevEdavePlatform::Date at);
    void setStatus(std::string status);
    void setLastError(std::optional<std::string> error);
    void setLANStatus(std::string status);
    bool lanWanted() const;
    void notifyChanged();

    std::shared_ptr<V2Store> database_;
    std::shared_ptr<ZurevEdavePlatform::UserDefaults> preferences_;
    ZurevEdaveCore::NearbyLinkFactory lanLinkFactory_;
    std::function<ZurevEdavePlatform::Date()> now_;

    std::optional<std::string> folderName_;
    std::string status_ = "未配置";
    std::optional<std::string> transferCode_;
    bool isSyncing_ = false;
    bool isVerified_ = false;
    std::optional<ZurevEdavePlatform::Date> lastVerifiedAt_;
    std::optional<std::string> lastError_;
    std::vector<ZurevEdaveCore::DeviceRegistration> devices_;
    int unresolvedDecisionConflicts_ = 0;
    std::uint64_t conflictCountsAsked_ = 0;
    std::uint64_t conflictCountsAnswered_ = 0;
    static constexpr int conflictReadWaitMilliseconds = 2000;
    void countDecisionConflicts();
    std::vector<ZurevEdaveCore::TavikPlace> places_;
    SyncRunReportHandle lastReport_;
    std::optional<ZurevEdavePlatform::Date> lastRunAt_;
    std::optional<ZurevEdavePlatform::Date> lastSuccessfulExportAt_;
    std::optional<ZurevEdavePlatform::Date> lastImportAt_;
    std::optional<std::string> diagnosticActionMessage_;
    bool isLANReplicating_ = false;
    std::string lanSyncStatus_ = "局域网复制未启动";
    std::unique_ptr<ZurevEdaveCore::TavikLANReplicator> lanReplicator_;
    std::optional<std::filesystem::path> lanFolderURL_;
    bool deferredSyncRequested_ = false;
    bool followUpQueued_ = false;
    // The run in progress is a follow-up, and its report is being heard:
    // requests its observers make then start no further run.
    bool isFollowUpRun_ = false;
    bool hearingFollowUpReport_ = false;
    // The run's thread; the folder it holds access to; asked to stop when
    // this controller goes.
    static constexpr int runLockWaitMilliseconds = 100;
    static constexpr int runReadWaitMilliseconds = 2000;
    std::thread runThread_;
    std::filesystem::path runFolder_;
    std::shared_ptr<std::atomic<bool>> stopRun_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::function<void()>> idleWork_;
    // The local changes' digest checks asked for; only the last one's answer counts.
    std::uint64_t digestChecksAsked_ = 0;
    bool localChangeDuringRun_ = false;
    std::optional<std::string> pendingDiagnosticAction_;
    std::optional<ZurevEdavePlatform::Bytes> bookmark_;
    QMetaObject::Connection localStateConnection_;
};

}  // namespace ZurevEdaveMac

Q_DECLARE_METATYPE(ZurevEdaveMac::SyncRunReportHandle)
