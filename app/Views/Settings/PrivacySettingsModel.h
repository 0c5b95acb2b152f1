#pragma once

// The privacy and backup page as values: what its cards show, derived from
// the stores on every call, and what its controls do to them. It holds the
// four stores, the legacy database, the toast centre and the process's one
// sync controller (asked of the activity store once, when the page is made);
// its own state is view state only (the sync key field, whether the key is
// shown, the two confirmations, the file waiting to be restored, the
// diagnostics document), which starts over with the page.

#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Models/ActivitySession.h"
#include "app/Support/UserFacingError.h"
#include "core/PlaceResolver.h"
#include "core/StateAndArtifacts.h"
#include "platform/Bytes.h"
#include "platform/Date.h"

namespace ZurevEdavePlatform {
class UserDefaults;
}

namespace ZurevEdaveMac {

class ActivityStore;
class AIAssistantStore;
class AppDatabase;
class DataIngestionStore;
class FeedbackCenter;
struct LocalBackupPayload;
class SyncSettingsStore;
class V2Store;
struct FactStoreDiagnostics;
class ZazarStore;

// A rollback of a failed restore that could not put everything back: each
// failed step's text, joined. Its own type, so that nothing tells it from the
// store's refusal of the same domain and code by the number alone.
class RestoreRollbackError : public UserFacingError::DomainError {
public:
    static constexpr int errorCode = 12;
    explicit RestoreRollbackError(const std::string &description);
};

// What the page holds of the external data before a restore: the rollback
// puts exactly this back. The three steps always all run.
struct ExternalDataCheckpoint {
    std::vector<ActivitySession> sessions;
    ZurevEdavePlatform::Bytes legacySnapshot;
    ZurevEdavePlatform::Bytes v2Snapshot;
};
// The rollback over the given stores, holding its own copy of the checkpoint.
// Throws RestoreRollbackError naming the steps that failed.
std::function<void()> externalDataRollback(AppDatabase &legacy, V2Store &facts, ActivityStore &activity,
                                           ExternalDataCheckpoint checkpoint);

class PrivacySettingsModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        AIAssistantStore *ai = nullptr;
        DataIngestionStore *ingestion = nullptr;
        // The process's legacy database (the shared one when null).
        AppDatabase *legacy = nullptr;
        // No toasts without one.
        FeedbackCenter *feedback = nullptr;
        // The page's own preferences; the standard ones when null.
        ZurevEdavePlatform::UserDefaults *defaults = nullptr;
        std::function<ZurevEdavePlatform::Date()> now;
    };
    struct Badge {
        QString text;
        StatusTone tone = StatusTone::neutral;
        friend bool operator==(const Badge &, const Badge &) = default;
    };
    struct ValueRow {
        QString title;
        QString value;
        friend bool operator==(const ValueRow &, const ValueRow &) = default;
    };

    static constexpr const char *appLockKey = "privacy.appLockEnabled";
    static constexpr const char *developerModeKey = "tavik.developerMode.enabled";

    explicit PrivacySettingsModel(Stores stores, QObject *parent = nullptr);
    const Stores &stores() const { return stores_; }
    // Null when the activity store makes no controller.
    SyncSettingsStore *sync() const { return sync_; }
    AppDatabase &legacy() const;
    ZurevEdavePlatform::Date now() const;

    // MARK: Preferences

    bool appLockEnabled() const;
    void setAppLockEnabled(bool on);
    bool developerModeEnabled() const;
    void setDeveloperModeEnabled(bool on);

    // MARK: Storage card

    bool isEncrypted() const;
    QString encryptionTitle() const;
    QString encryptionDetail() const;
    QString encryptionSymbol() const;
    Badge encryptionBadge() const;
    QString lastCaptureText() const;
    // Rows 2 to 9, in order.
    std::vector<ValueRow> storageRows() const;
    bool autoDraftOn() const;
    void setAutoDraftOn(bool on);
    // The data folder: the Application Support folder plus "ZurevEdaveMac".
    static std::filesystem::path stateFolder();

    // MARK: Control card, file actions and restore

    bool showsClearConfirmation() const { return showsClear_; }
    void askToClear();
    void closeClearConfirmation(bool confirmed);

    // "ZurevEdaveBackup-yyyy-MM-dd.tavikbackup" and "ZurevEdave-yyyy-MM-dd.json"
    // of today's day key.
    QString proposedBackupName() const;
    QString proposedDataName() const;
    // Legacy snapshot, V2 snapshot, sessions, then the store writes; one toast.
    void exportBackup(const std::filesystem::path &target);
    void exportData(const std::filesystem::path &target);
    // The chosen backup waits for the confirmation.
    void chooseBackupToRestore(const std::filesystem::path &file);
    const std::optional<std::filesystem::path> &pendingRestoreURL() const { return pendingRestore_; }
    bool showsRestoreConfirmation() const { return showsRestore_; }
    void closeRestoreConfirmation(bool confirmed);
    // Restores the pending file; it is forgotten on every way out. The file
    // is read on a worker behind the busy sheet; the restore ends later.
    void restoreBackup();
    bool isRestoring() const { return restoring_; }

    // MARK: Health check and consent

    std::vector<QString> diagnoses() const;
    QString healthSummary() const;
    StatusTone healthTone() const;
    QString healthDetail() const;
    bool allowsRemoteAnalysis() const;
    void setAllowsRemoteAnalysis(bool on);

    // MARK: Sync card

    QString syncStatus() const;
    QString folderLine() const;
    QString syncSymbol() const;
    Badge syncBadge() const;
    QString syncButtonTitle() const;
    bool canSynchronize() const;
    QString keyButtonTitle() const;
    bool codeVisible() const;
    QString transferCode() const;
    const QString &syncKeyInput() const { return keyInput_; }
    void setSyncKeyInput(const QString &text);
    bool canImportKey() const;
    bool lanOn() const;
    QString lanStatus() const;
    std::optional<QString> syncError() const;
    std::vector<ZurevEdaveCore::DeviceRegistration> devices() const;
    bool showsRetire(const ZurevEdaveCore::DeviceRegistration &device) const;
    std::optional<QString> conflictNote() const;
    std::vector<ZurevEdaveCore::TavikPlace> places() const;

    void synchronize();
    void toggleKey();
    void importKey();
    void setLANOn(bool on);
    void retire(const ZurevEdaveCore::TavikDeviceID &device);
    void savePlace(const ZurevEdaveCore::TavikPlace &place, const QString &name, const QString &type);

    // MARK: Developer diagnostics

    // The 23 rows: the controller's state and the fact store's last read
    // ("读取中…" before the first one answers).
    std::vector<ValueRow> diagnosticsRows() const;
    // The fact store's part reads the whole history: it is read on a worker
    // over a reader of its own, asked again only when a table of the store
    // moved since the last ask, one read at a time; `changed` tells its answer.
    void readDiagnostics();
    int diagnosticsReadsStarted() const { return diagnosticsReadsStarted_; }
    bool isReadingDiagnostics() const { return diagnosticsReading_; }
    std::optional<QString> diagnosticMessage() const;
    std::vector<QString> integrityFailures() const;
    void generateTestEvent();
    void runDiagnosticSyncAction(const QString &name);
    void rebuildProjections();
    void invalidateArtifacts();
    // Reads the fact store apart and builds the report's bytes for the save
    // dialog; `ready` runs on the window's thread, with false (and the
    // message) when the report cannot be built.
    void prepareDiagnosticsReport(std::function<void(bool built)> ready);
    const std::optional<std::string> &diagnosticsDocument() const { return document_; }
    // Writes the document's bytes unchanged; the message tells how it went.
    void saveDiagnosticsReport(const std::filesystem::path &target);

Q_SIGNALS:
    // The page's own view state or preferences changed.
    void changed();
    // Long work is about to start ("正在恢复备份…"); the page paints its busy
    // dialog before returning.
    void busyStarted(const QString &text);
    void busyEnded();

private:
    void toast(const QString &text, bool success) const;
    ZurevEdavePlatform::UserDefaults &defaults() const;
    // Legacy, then V2; throws what the storage layer throws.
    ZurevEdavePlatform::Bytes legacySnapshot();
    ZurevEdavePlatform::Bytes v2Snapshot();
    void runBusy(const QString &text, const std::function<void()> &work);
    // The busy sheet from `start` until the sync run it began has ended.
    void syncBusy(const std::function<void()> &start);
    // The restore once its file was read (or refused) off the window's thread.
    void finishRestore(const std::shared_ptr<LocalBackupPayload> &payload, std::exception_ptr failure);
    // One read of the fact store's diagnostics; `done` runs on the window's
    // thread with what was read, null when the read did not end.
    using DiagnosticsDone = std::function<void(std::shared_ptr<const FactStoreDiagnostics>, bool locked,
                                               const std::optional<std::string> &error)>;
    void readFactDiagnostics(DiagnosticsDone done);
    std::vector<std::uint64_t> factRevisions() const;

    Stores stores_;
    SyncSettingsStore *sync_ = nullptr;
    QString keyInput_;
    bool showsKey_ = false;
    bool showsClear_ = false;
    bool showsRestore_ = false;
    bool restoring_ = false;
    std::optional<std::filesystem::path> pendingRestore_;
    std::optional<std::string> document_;
    std::shared_ptr<const FactStoreDiagnostics> diagnostics_;
    std::optional<QString> diagnosticsFailure_;
    // The store's table revisions at the last read asked; none before one or
    // when a locked store is to be read again.
    std::optional<std::vector<std::uint64_t>> diagnosticsAsked_;
    bool diagnosticsReading_ = false;
    bool diagnosticsRetryPending_ = false;
    int diagnosticsReadsStarted_ = 0;
};

}  // namespace ZurevEdaveMac
