#include "app/Backup/ZazarBackup.h"

#include <map>
#include <mutex>
#include <utility>

#include "app/Backup/LocalBackupPayload.h"
#include "app/Backup/RestoreRecoveryJournal.h"
#include "app/Backup/ZazarStoreRestoreCheckpoint.h"
#include "app/Diary/ZazarStore.h"
#include "app/Diary/ZazarStoreContents.h"
#include "app/Storage/LocalStorageProtection.h"
#include "app/Storage/StateEncryption.h"
#include "app/Support/UserFacingError.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

namespace {

namespace Files = ZurevEdavePlatform::Files;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::UserDefaults;

constexpr std::string_view restoredDataFileName = "RestoredBackup.json";

// Texts of the errors made here; each code belongs to one condition.
constexpr int noSupportFolderCode = 1;
constexpr const char *noSupportFolderText = "无法访问应用支持目录";
constexpr const char *restoreNoSupportFolderText = "无法访问应用支持目录，已取消恢复。";
constexpr int nothingToExportCode = 2;
constexpr const char *nothingToExportText = "没有可导出的数据";
constexpr int nothingToBackUpCode = 10;
constexpr const char *nothingToBackUpText = "没有可备份的数据";
constexpr int undecryptableBackupCode = 11;
constexpr const char *undecryptableBackupText = "备份文件无法解密，请确认这是本应用生成的完整备份";
constexpr int missingRollbackCode = 12;
constexpr const char *missingRollbackText = "备份恢复缺少外部数据回滚处理，已取消恢复。";
constexpr int incompleteRollbackCode = 13;
constexpr int missingActivitySnapshotCode = 14;
constexpr const char *missingActivitySnapshotText = "备份恢复缺少实时足迹的持久恢复快照，已取消恢复。";
constexpr int missingDatabaseSnapshotsCode = 15;
constexpr const char *missingDatabaseSnapshotsText = "备份恢复缺少两份数据库的持久恢复快照，已取消恢复。";
constexpr int unsupportedVersionCode = 16;
constexpr const char *unsupportedVersionText = "备份版本高于当前应用支持范围；请使用更新版本的 Tavik Zazar 恢复。";
// The checkpoint's own codes.
constexpr int checkpointFilesCode = 14;
constexpr int checkpointMissingContentCode = 15;
constexpr const char *checkpointMissingContentText = "恢复检查点缺少原文件内容。";

constexpr const char *separator = "；";

std::mutex restoreStepHookMutex;
std::function<void(std::string_view)> restoreStepHook;

void announceStep(std::string_view step) {
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(restoreStepHookMutex);
        hook = restoreStepHook;
    }
    if (hook) hook(step);
}

std::string joined(const std::vector<std::string> &parts) {
    std::string text;
    for (const std::string &part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

std::map<std::string, Date> stampedSet(const std::set<std::string> &keys, Date stamp) {
    std::map<std::string, Date> stamped;
    for (const std::string &key : keys) stamped.emplace(key, stamp);
    return stamped;
}

template <typename T>
T orEmpty(const std::optional<T> &value) {
    return value.value_or(T{});
}

BackupRestoreFileCheckpoint fileCheckpoint(const std::filesystem::path &url) {
    BackupRestoreFileCheckpoint entry;
    entry.url = url;
    entry.existed = Files::fileExists(url);
    if (entry.existed) entry.data = Files::readRegularFile(url, StateEncryption::stateFileByteLimit);
    return entry;
}

RestoreRecoveryFile recoveryFile(const BackupRestoreFileCheckpoint &entry) {
    return RestoreRecoveryFile{.existed = entry.existed, .contents = entry.data};
}

// Puts one file back as its checkpoint entry describes it.
void restoreFile(const BackupRestoreFileCheckpoint &entry) {
    if (!entry.url) return;
    if (entry.existed) {
        if (!entry.data) throw ZazarStoreError(checkpointMissingContentCode, checkpointMissingContentText);
        Files::atomicWrite(*entry.url, *entry.data);
        LocalStorageProtection::protectFile(*entry.url);
    } else if (Files::fileExists(*entry.url)) {
        std::filesystem::remove(*entry.url);
    }
}

}  // namespace

void ZazarBackup::setRestoreStepHook(std::function<void(std::string_view step)> hook) {
    std::lock_guard lock(restoreStepHookMutex);
    restoreStepHook = std::move(hook);
}

// MARK: Exports

void ZazarBackup::exportFullBackup(const std::filesystem::path &target,
                                   const std::vector<ActivitySession> &activitySessions,
                                   const std::optional<Bytes> &legacyDatabaseSnapshot,
                                   const std::optional<Bytes> &v2DatabaseSnapshot) {
    const ZazarStore &store = store_;
    if (!store.data() && !store.hasPersistentLocalEdits() && activitySessions.empty() && !legacyDatabaseSnapshot &&
        !v2DatabaseSnapshot)
        throw ZazarStoreError(nothingToBackUpCode, nothingToBackUpText);

    const Date now = Date::now();
    LocalBackupPayload payload;
    payload.version = LocalBackupPayload::currentVersion;
    payload.exportedAt = now;
    if (store.externalSourceURL()) payload.sourcePath = store.externalSourceURL()->string();
    payload.data = store.data();
    payload.overrides = store.overrides();
    payload.quickCaptures = store.quickCaptures();
    payload.dismissedDrafts = stampedSet(store.dismissedDrafts(), now);
    payload.careAcknowledgments = stampedSet(store.careAcknowledgments(), now);
    payload.autoDraftPaused = store.autoDraftPaused();
    payload.monthlyLetters = store.monthlyLetters();
    payload.savedQueries = store.savedQueries();
    payload.timelineAnnotations = store.timelineAnnotations();
    payload.dailyGoals = store.dailyGoals();
    payload.journalDrafts = store.journalDrafts();
    payload.letterDrafts = store.letterDrafts();
    payload.letterDraftUpdatedAt = store.letterDraftUpdatedAt();
    payload.letterDraftDeletedAt = store.letterDraftDeletedAt();

    // An export killed half-way left its hidden temporary file here.
    Files::removeStaleTemporaries(target);
    Files::atomicWriteWith(target, [&](const Files::Writer &output) {
        writeSealed(payload, &activitySessions, legacyDatabaseSnapshot, v2DatabaseSnapshot, output);
    });
}

void ZazarBackup::exportCurrentData(const std::filesystem::path &target) {
    const std::optional<ZazarData> &document = store_.data();
    if (!document) throw ZazarStoreError(nothingToExportCode, nothingToExportText);
    Files::removeStaleTemporaries(target);
    Files::atomicWrite(target, ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJsonPretty(toJson(*document))));
}

// MARK: Checkpoint

ZazarStoreRestoreCheckpoint ZazarBackup::makeRestoreCheckpoint() {
    const std::optional<std::filesystem::path> &folder = store_.supportDirectory();
    if (!folder) throw ZazarStoreError(noSupportFolderCode, noSupportFolderText);

    // The file must hold the store's last edit before it is kept.
    store_.flushState();
    ZazarStoreRestoreCheckpoint checkpoint;
    checkpoint.store = store_.contents();
    checkpoint.stateFile = fileCheckpoint(*folder / ZazarStore::stateFileName);
    checkpoint.restoredDataFile = fileCheckpoint(*folder / restoredDataFileName);
    checkpoint.externalSourceDefault =
        UserDefaults::standard()->stringValue(std::string(ZazarStore::externalSourceKey));
    return checkpoint;
}

void ZazarBackup::restoreLocalCheckpoint(const ZazarStoreRestoreCheckpoint &checkpoint) {
    store_.replaceContents(checkpoint.store);

    const std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
    if (checkpoint.externalSourceDefault)
        defaults->set(std::string(ZazarStore::externalSourceKey), *checkpoint.externalSourceDefault);
    else
        defaults->remove(std::string(ZazarStore::externalSourceKey));

    std::vector<std::string> problems;
    for (const BackupRestoreFileCheckpoint *entry : {&checkpoint.stateFile, &checkpoint.restoredDataFile}) {
        try {
            restoreFile(*entry);
        } catch (...) {
            problems.push_back(UserFacingError::message(std::current_exception()));
        }
    }
    if (!problems.empty()) throw ZazarStoreError(checkpointFilesCode, joined(problems));
}

// MARK: Restore

LocalBackupPayload ZazarBackup::readFullBackup(const std::filesystem::path &backupFile) {
    // The file is opened and read a block at a time, never held whole.
    LocalBackupPayload payload = [&] {
        try {
            return LocalBackupPayload::readSealed(backupFile);
        } catch (const LocalBackupPayload::Undecryptable &) {
            throw ZazarStoreError(undecryptableBackupCode, undecryptableBackupText);
        }
    }();
    if (!payload.isReadableVersion()) throw ZazarStoreError(unsupportedVersionCode, unsupportedVersionText);
    return payload;
}

void ZazarBackup::restoreFullBackup(const std::filesystem::path &backupFile, const RestoreHandlers &handlers,
                                    const std::optional<RestoreRecoverySnapshot> &recoverySnapshot) {
    restoreFullBackup(readFullBackup(backupFile), handlers, recoverySnapshot);
}

void ZazarBackup::restoreFullBackup(const LocalBackupPayload &payload, const RestoreHandlers &handlers,
                                    const std::optional<RestoreRecoverySnapshot> &recoverySnapshot) {
    // Checking: nothing changes anywhere before the checkpoint.
    if (handlers.validateDatabaseSnapshots)
        handlers.validateDatabaseSnapshots(payload.legacyDatabaseSnapshot, payload.v2DatabaseSnapshot);

    // A restore of the diary store alone needs no external rollback.
    const bool touchesExternalData = handlers.restoreActivity || handlers.restoreDatabaseSnapshots;
    if (touchesExternalData) {
        if (!handlers.rollbackExternalData) throw ZazarStoreError(missingRollbackCode, missingRollbackText);
        if (handlers.restoreActivity && (!recoverySnapshot || !recoverySnapshot->activitySessions))
            throw ZazarStoreError(missingActivitySnapshotCode, missingActivitySnapshotText);
        if (handlers.restoreDatabaseSnapshots &&
            (!recoverySnapshot || !recoverySnapshot->legacyDatabaseSnapshot || !recoverySnapshot->v2DatabaseSnapshot))
            throw ZazarStoreError(missingDatabaseSnapshotsCode, missingDatabaseSnapshotsText);
    }

    // A hand-over of local notes still running would write the notes being
    // replaced into the restored fact store.
    store_.stopQuickCaptureMigration();
    const ZazarStoreRestoreCheckpoint checkpoint = makeRestoreCheckpoint();
    const std::optional<std::filesystem::path> folder = store_.supportDirectory();
    if (!folder) throw ZazarStoreError(noSupportFolderCode, restoreNoSupportFolderText);

    // The durable record comes before the first change outside memory.
    RestoreRecoveryPayload record;
    record.version = RestoreRecoveryPayload::currentVersion;
    record.createdAt = Date::now();
    if (recoverySnapshot) record.trackingEnabled = recoverySnapshot->trackingEnabled;
    record.externalSourcePath = checkpoint.externalSourceDefault;
    record.journalState = recoveryFile(checkpoint.stateFile);
    record.restoredData = recoveryFile(checkpoint.restoredDataFile);
    const RestoreRecoverySnapshot none;
    const RestoreRecoverySnapshot &given = recoverySnapshot ? *recoverySnapshot : none;
    RestoreRecoveryJournal::write(record, given.activitySessions ? &*given.activitySessions : nullptr,
                                  given.legacyDatabaseSnapshot, given.v2DatabaseSnapshot, *folder);
    announceStep("recordWritten");

    // An encoding failure here leaves the record; the next launch rolls back
    // to the same state, since nothing has changed yet.
    std::optional<Bytes> document;
    if (payload.data && checkpoint.restoredDataFile.url)
        document = ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJsonPretty(toJson(*payload.data)));

    // External data: only the caller's rollback is needed when these fail.
    try {
        if (handlers.restoreActivity) {
            static const std::vector<ActivitySession> noSessions;
            handlers.restoreActivity(payload.activitySessions ? *payload.activitySessions : noSessions);
            announceStep("activityRestored");
        }
        if (handlers.restoreDatabaseSnapshots) {
            handlers.restoreDatabaseSnapshots(payload.legacyDatabaseSnapshot, payload.v2DatabaseSnapshot);
            announceStep("databasesReplaced");
        }
    } catch (...) {
        rollBackRestore(std::current_exception(), handlers, true, false, checkpoint, *folder);
    }

    try {
        // The diary document, connected as the external snapshot.
        const std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
        const std::string sourceKey(ZazarStore::externalSourceKey);
        std::optional<std::filesystem::path> externalSource;
        if (document) {
            const std::filesystem::path &url = *checkpoint.restoredDataFile.url;
            Files::atomicWrite(url, *document);
            LocalStorageProtection::protectFile(url);
            announceStep("restoredDataWritten");
            externalSource = url;
            defaults->set(sourceKey, url.string());
        } else if (payload.sourcePath && Files::fileExists(*payload.sourcePath)) {
            externalSource = std::filesystem::path(*payload.sourcePath);
            defaults->set(sourceKey, *payload.sourcePath);
        } else {
            // A "RestoredBackup.json" of an earlier restore stays on disk,
            // no longer connected.
            defaults->remove(sourceKey);
        }

        // The local state: the backup's dismissed drafts keep their stamps.
        UserState state;
        state.version = UserState::currentVersion;
        state.entries = payload.overrides;
        state.quickCaptures = payload.quickCaptures;
        state.dismissedDrafts = payload.dismissedDrafts;
        state.careAcknowledgments = payload.careAcknowledgments;
        state.autoDraftPaused = payload.autoDraftPaused.value_or(false);
        state.draftPausedUntil = store_.draftPausedUntil();
        state.monthlyLetters = orEmpty(payload.monthlyLetters);
        state.savedQueries = orEmpty(payload.savedQueries);
        state.timelineAnnotations = orEmpty(payload.timelineAnnotations);
        state.dailyGoals = orEmpty(payload.dailyGoals);
        state.journalDrafts = orEmpty(payload.journalDrafts);
        state.letterDrafts = orEmpty(payload.letterDrafts);
        state.letterDraftUpdatedAt = orEmpty(payload.letterDraftUpdatedAt);
        state.letterDraftDeletedAt = orEmpty(payload.letterDraftDeletedAt);
        store_.replaceLocalState(state, payload.data, std::move(externalSource));
        announceStep("stateSaved");

        // The merge of the restored document arrives later, on this thread.
        store_.reloadSnapshot();
        store_.setSaveState(JournalSaveState{JournalSaveState::Saved{Date::now()}});

        RestoreRecoveryJournal::synchronizeCommittedStores(*folder, std::nullopt, std::nullopt, std::nullopt,
                                                           *defaults);
        announceStep("storesFlushed");
        RestoreRecoveryJournal::clear(*folder);
    } catch (...) {
        rollBackRestore(std::current_exception(), handlers, touchesExternalData, true, checkpoint, *folder);
    }
}

void ZazarBackup::rollBackRestore(std::exception_ptr failure, const RestoreHandlers &handlers, bool external,
                                  bool local, const ZazarStoreRestoreCheckpoint &checkpoint,
                                  const std::filesystem::path &supportFolder) {
    std::vector<std::string> problems;
    if (external) {
        try {
            handlers.rollbackExternalData();
        } catch (...) {
            problems.push_back("外部事实库：" + UserFacingError::message(std::current_exception()));
        }
    }
    if (local) {
        try {
            restoreLocalCheckpoint(checkpoint);
        } catch (...) {
            problems.push_back("本地日记状态：" + UserFacingError::message(std::current_exception()));
        }
        // A load started by the restore must not merge the restored document
        // into the rolled-back store: reloading supersedes it.
        store_.reloadSnapshot();
    }
    if (problems.empty()) {
        try {
            RestoreRecoveryJournal::synchronizeCommittedStores(supportFolder, std::nullopt, std::nullopt, std::nullopt,
                                                               *UserDefaults::standard());
            RestoreRecoveryJournal::clear(supportFolder);
        } catch (...) {
            problems.push_back("持久恢复记录：" + UserFacingError::message(std::current_exception()));
        }
    }
    if (problems.empty()) std::rethrow_exception(failure);
    throw ZazarStoreError(incompleteRollbackCode, "备份恢复失败：" + UserFacingError::message(failure) + separator +
                                                      joined(problems) + "。恢复记录已保留，下次启动会再次尝试回滚。");
}

}  // namespace ZurevEdaveMac
