// The full backup file and the plain data export, the restore of a backup and
// the checkpoint that lets a failed restore put the diary store back.

#include <mutex>
#include <utility>

#include "app/Backup/LocalBackupPayload.h"
#include "app/Backup/ZazarStoreRestoreCheckpoint.h"
#include "app/Storage/LocalStorageProtection.h"
#include "app/Backup/RestoreRecoveryJournal.h"
#include "app/Storage/StateEncryption.h"
#include "app/Support/UserFacingError.h"
#include "app/Diary/ZazarStore.h"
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

std::set<std::string> keysOf(const std::map<std::string, Date> &stamped) {
    std::set<std::string> keys;
    for (const auto &[key, date] : stamped) keys.insert(key);
    return keys;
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

void ZazarStore::setRestoreStepHook(std::function<void(std::string_view step)> hook) {
    std::lock_guard lock(restoreStepHookMutex);
    restoreStepHook = std::move(hook);
}

// MARK: Exports

void ZazarStore::exportFullBackup(const std::filesystem::path &target,
                                  const std::vector<ActivitySession> &activitySessions,
                                  const std::optional<Bytes> &legacyDatabaseSnapshot,
                                  const std::optional<Bytes> &v2DatabaseSnapshot) {
    if (!data_ && !hasPersistentLocalEdits() && activitySessions.empty() && !legacyDatabaseSnapshot &&
        !v2DatabaseSnapshot)
        throw ZazarStoreError(nothingToBackUpCode, nothingToBackUpText);

    const Date now = Date::now();
    LocalBackupPayload payload;
    payload.version = LocalBackupPayload::currentVersion;
    payload.exportedAt = now;
    if (externalSourceURL_) payload.sourcePath = externalSourceURL_->string();
    payload.data = data_;
    payload.overrides = overrides_;
    payload.quickCaptures = quickCaptures_;
    payload.dismissedDrafts = stampedSet(dismissedDrafts_, now);
    payload.careAcknowledgments = stampedSet(careAcknowledgments_, now);
    payload.autoDraftPaused = autoDraftPaused_;
    payload.monthlyLetters = monthlyLetters_;
    payload.savedQueries = savedQueries_;
    payload.timelineAnnotations = timelineAnnotations_;
    payload.dailyGoals = dailyGoals_;
    payload.journalDrafts = journalDrafts_;
    payload.letterDrafts = letterDrafts_;
    payload.letterDraftUpdatedAt = letterDraftUpdatedAt_;
    payload.letterDraftDeletedAt = letterDraftDeletedAt_;

    // An export killed half-way left its hidden temporary file here.
    Files::removeStaleTemporaries(target);
    Files::atomicWriteWith(target, [&](const Files::Writer &output) {
        writeSealed(payload, &activitySessions, legacyDatabaseSnapshot, v2DatabaseSnapshot, output);
    });
}

void ZazarStore::exportCurrentData(const std::filesystem::path &target) {
    if (!data_) throw ZazarStoreError(nothingToExportCode, nothingToExportText);
    Files::removeStaleTemporaries(target);
    Files::atomicWrite(target, ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJsonPretty(toJson(*data_))));
}

// MARK: Checkpoint

ZazarStoreRestoreCheckpoint ZazarStore::makeRestoreCheckpoint() {
    const std::optional<std::filesystem::path> &folder = supportDirectory();
    if (!folder) throw ZazarStoreError(noSupportFolderCode, noSupportFolderText);

    ZazarStoreRestoreCheckpoint checkpoint;
    checkpoint.data = data_;
    checkpoint.baseData = baseData_;
    checkpoint.overrides = overrides_;
    checkpoint.quickCaptures = quickCaptures_;
    checkpoint.dailyGoals = dailyGoals_;
    checkpoint.journalDrafts = journalDrafts_;
    checkpoint.monthlyLetters = monthlyLetters_;
    checkpoint.letterDrafts = letterDrafts_;
    checkpoint.letterDraftUpdatedAt = letterDraftUpdatedAt_;
    checkpoint.letterDraftDeletedAt = letterDraftDeletedAt_;
    checkpoint.savedQueries = savedQueries_;
    checkpoint.timelineAnnotations = timelineAnnotations_;
    checkpoint.dismissedDrafts = dismissedDrafts_;
    checkpoint.careAcknowledgments = careAcknowledgments_;
    checkpoint.autoDraftPaused = autoDraftPaused_;
    checkpoint.hasLocalChanges = hasLocalChanges_;
    checkpoint.externalSourceURL = externalSourceURL_;
    checkpoint.externalSourceError = externalSourceError_;
    checkpoint.externalSourceModifiedAt = externalSourceModifiedAt_;
    checkpoint.localStateReadFailed = localStateReadFailed_;
    checkpoint.isEncrypted = isEncrypted_;
    checkpoint.loadError = loadError_;
    checkpoint.saveState = saveState_;
    checkpoint.stateFile = fileCheckpoint(*folder / stateFileName);
    checkpoint.restoredDataFile = fileCheckpoint(*folder / restoredDataFileName);
    checkpoint.externalSourceDefault = UserDefaults::standard()->stringValue(std::string(externalSourceKey));
    return checkpoint;
}

void ZazarStore::restoreLocalCheckpoint(const ZazarStoreRestoreCheckpoint &checkpoint) {
    data_ = checkpoint.data;
    cachedSortedEntries_.reset();
    cachedEntryIndex_.reset();
    baseData_ = checkpoint.baseData;
    overrides_ = checkpoint.overrides;
    quickCaptures_ = checkpoint.quickCaptures;
    dailyGoals_ = checkpoint.dailyGoals;
    journalDrafts_ = checkpoint.journalDrafts;
    monthlyLetters_ = checkpoint.monthlyLetters;
    letterDrafts_ = checkpoint.letterDrafts;
    letterDraftUpdatedAt_ = checkpoint.letterDraftUpdatedAt;
    letterDraftDeletedAt_ = checkpoint.letterDraftDeletedAt;
    savedQueries_ = checkpoint.savedQueries;
    timelineAnnotations_ = checkpoint.timelineAnnotations;
    dismissedDrafts_ = checkpoint.dismissedDrafts;
    careAcknowledgments_ = checkpoint.careAcknowledgments;
    autoDraftPaused_ = checkpoint.autoDraftPaused;
    setHasLocalChanges(checkpoint.hasLocalChanges);
    externalSourceURL_ = checkpoint.externalSourceURL;
    externalSourceError_ = checkpoint.externalSourceError;
    externalSourceModifiedAt_ = checkpoint.externalSourceModifiedAt;
    localStateReadFailed_ = checkpoint.localStateReadFailed;
    setIsEncrypted(checkpoint.isEncrypted);
    setLoadError(checkpoint.loadError);
    setSaveStateAfterRestore(checkpoint.saveState);
    Q_EMIT dataChanged();
    Q_EMIT localStateChanged();
    Q_EMIT externalSourceChanged();

    const std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
    if (checkpoint.externalSourceDefault)
        defaults->set(std::string(externalSourceKey), *checkpoint.externalSourceDefault);
    else
        defaults->remove(std::string(externalSourceKey));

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

void ZazarStore::setSaveStateAfterRestore(JournalSaveState state) {
    if (saveState_ == state) return;
    saveState_ = std::move(state);
    Q_EMIT saveStateChanged();
}

// MARK: Restore

LocalBackupPayload ZazarStore::readFullBackup(const std::filesystem::path &backupFile) {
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

void ZazarStore::restoreFullBackup(const std::filesystem::path &backupFile, const BackupRestoreHandlers &handlers,
                                   const std::optional<RestoreRecoverySnapshot> &recoverySnapshot) {
    restoreFullBackup(readFullBackup(backupFile), handlers, recoverySnapshot);
}

void ZazarStore::restoreFullBackup(const LocalBackupPayload &payload, const BackupRestoreHandlers &handlers,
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
    stopQuickCaptureMigration();
    const ZazarStoreRestoreCheckpoint checkpoint = makeRestoreCheckpoint();
    const std::optional<std::filesystem::path> folder = supportDirectory();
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
                                  given.legacyDatabaseSnapshot,
                                  given.v2DatabaseSnapshot, *folder);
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
        const std::string sourceKey(externalSourceKey);
        if (document) {
            const std::filesystem::path &url = *checkpoint.restoredDataFile.url;
            Files::atomicWrite(url, *document);
            LocalStorageProtection::protectFile(url);
            announceStep("restoredDataWritten");
            externalSourceURL_ = url;
            defaults->set(sourceKey, url.string());
        } else if (payload.sourcePath && Files::fileExists(*payload.sourcePath)) {
            externalSourceURL_ = std::filesystem::path(*payload.sourcePath);
            defaults->set(sourceKey, *payload.sourcePath);
        } else {
            // A "RestoredBackup.json" of an earlier restore stays on disk,
            // no longer connected.
            externalSourceURL_.reset();
            defaults->remove(sourceKey);
        }

        // The local state, assigned without the change hooks.
        overrides_ = payload.overrides;
        quickCaptures_ = payload.quickCaptures;
        letterDrafts_ = payload.letterDrafts.value_or(decltype(letterDrafts_){});
        letterDraftUpdatedAt_ = payload.letterDraftUpdatedAt.value_or(decltype(letterDraftUpdatedAt_){});
        letterDraftDeletedAt_ = payload.letterDraftDeletedAt.value_or(decltype(letterDraftDeletedAt_){});
        dailyGoals_ = payload.dailyGoals.value_or(decltype(dailyGoals_){});
        journalDrafts_ = payload.journalDrafts.value_or(decltype(journalDrafts_){});
        monthlyLetters_ = payload.monthlyLetters.value_or(decltype(monthlyLetters_){});
        savedQueries_ = payload.savedQueries.value_or(decltype(savedQueries_){});
        timelineAnnotations_ = payload.timelineAnnotations.value_or(decltype(timelineAnnotations_){});
        dismissedDrafts_ = keysOf(payload.dismissedDrafts);
        careAcknowledgments_ = keysOf(payload.careAcknowledgments);
        autoDraftPaused_ = payload.autoDraftPaused.value_or(false);
        if (payload.data) baseData_ = payload.data;
        externalSourceError_.reset();
        setHasLocalChanges(hasPersistentLocalEdits());
        Q_EMIT localStateChanged();
        Q_EMIT externalSourceChanged();

        UserState state;
        state.version = UserState::currentVersion;
        state.entries = payload.overrides;
        state.quickCaptures = payload.quickCaptures;
        state.dismissedDrafts = payload.dismissedDrafts;
        state.careAcknowledgments = payload.careAcknowledgments;
        state.autoDraftPaused = autoDraftPaused_;
        state.draftPausedUntil = draftPausedUntil_;
        state.monthlyLetters = monthlyLetters_;
        state.savedQueries = savedQueries_;
        state.timelineAnnotations = timelineAnnotations_;
        state.dailyGoals = dailyGoals_;
        state.journalDrafts = journalDrafts_;
        state.letterDrafts = letterDrafts_;
        state.letterDraftUpdatedAt = letterDraftUpdatedAt_;
        state.letterDraftDeletedAt = letterDraftDeletedAt_;
        persist(state, true);
        announceStep("stateSaved");

        // The merge of the restored document arrives later, on this thread.
        reloadSnapshot();

        setIsEncrypted(true);
        localStateReadFailed_ = false;
        setSaveStateAfterRestore(JournalSaveState{JournalSaveState::Saved{Date::now()}});

        RestoreRecoveryJournal::synchronizeCommittedStores(*folder, std::nullopt, std::nullopt, std::nullopt,
                                                           *defaults);
        announceStep("storesFlushed");
        RestoreRecoveryJournal::clear(*folder);
    } catch (...) {
        rollBackRestore(std::current_exception(), handlers, touchesExternalData, true, checkpoint, *folder);
    }
}

void ZazarStore::rollBackRestore(std::exception_ptr failure, const BackupRestoreHandlers &handlers, bool external,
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
        reloadSnapshot();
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
