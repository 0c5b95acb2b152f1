#pragma once

// The full backup of the diary store and its plain data export, the restore
// of a backup and the checkpoint that lets a failed restore put the store
// back. Works over the store's public interface; holds nothing of its own, so
// one is made wherever it is needed, on the store's thread.

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/Models/ActivitySession.h"
#include "platform/Bytes.h"

namespace ZurevEdaveMac {

class ZazarStore;
struct LocalBackupPayload;
struct RestoreRecoverySnapshot;
struct ZazarStoreRestoreCheckpoint;

class ZazarBackup {
public:
    explicit ZazarBackup(ZazarStore &store) : store_(store) {}

    // Seals the diary document, every local edit, the given activity sessions
    // and database snapshots into one backup file under the local state key
    // (atomic write). Throws ZazarStoreError 10 when there is nothing at all
    // to back up; other failures pass through. Changes nothing in the store.
    void exportFullBackup(const std::filesystem::path &target, const std::vector<ActivitySession> &activitySessions,
                          const std::optional<ZurevEdavePlatform::Bytes> &legacyDatabaseSnapshot,
                          const std::optional<ZurevEdavePlatform::Bytes> &v2DatabaseSnapshot);
    // The current diary document as readable JSON (atomic write). Throws
    // ZazarStoreError 2 without a document.
    void exportCurrentData(const std::filesystem::path &target);

    // What a restore may do outside the diary store, each optional. The
    // database handlers receive the legacy snapshot first, then the V2 one.
    struct RestoreHandlers {
        std::function<void(const std::vector<ActivitySession> &)> restoreActivity;
        std::function<void(const std::optional<ZurevEdavePlatform::Bytes> &,
                           const std::optional<ZurevEdavePlatform::Bytes> &)>
            validateDatabaseSnapshots;
        std::function<void(const std::optional<ZurevEdavePlatform::Bytes> &,
                           const std::optional<ZurevEdavePlatform::Bytes> &)>
            restoreDatabaseSnapshots;
        std::function<void()> rollbackExternalData;
    };
    // Replaces this Mac's local data by a backup file's content: the external
    // data through the handlers, "RestoredBackup.json" (connected as the
    // external snapshot), the store's local state and "journal.state". Guarded
    // by an in-memory checkpoint and the durable restore record; a failing
    // step is rolled back in process and its own error rethrown, or, when the
    // rollback itself fails, ZazarStoreError 13 with the record kept for the
    // launch-time rollback. Refusals before anything changes: 11, 16, 12, 14,
    // 15, 1 (see the implementation), or the failing read, decode or
    // validation error.
    void restoreFullBackup(const std::filesystem::path &backupFile, const RestoreHandlers &handlers,
                           const std::optional<RestoreRecoverySnapshot> &recoverySnapshot);
    // The reading part of a restore: the backup file read, opened and decoded,
    // refused with 11 or 16 or the read or decode error. Touches no store, so
    // it is the part that runs off the window's thread.
    static LocalBackupPayload readFullBackup(const std::filesystem::path &backupFile);
    // restoreFullBackup of a backup readFullBackup gave.
    void restoreFullBackup(const LocalBackupPayload &payload, const RestoreHandlers &handlers,
                           const std::optional<RestoreRecoverySnapshot> &recoverySnapshot);

    // The store's contents, "journal.state" (after the store's writes
    // reached it), "RestoredBackup.json" and the connected file's user
    // default as they are now. Throws ZazarStoreError 1 without a support
    // folder, or the failure of the store's last write.
    ZazarStoreRestoreCheckpoint makeRestoreCheckpoint();
    // Puts the contents, the user default and both files back; throws
    // ZazarStoreError 14 after doing all it can when a file could not be put
    // back.
    void restoreLocalCheckpoint(const ZazarStoreRestoreCheckpoint &checkpoint);

    // A seam for crash-safety tests: called right after each completed step of
    // a restore ("recordWritten", "activityRestored", "databasesReplaced",
    // "restoredDataWritten", "stateSaved", "storesFlushed"; a step whose
    // handler was not given is not announced). A hook may end the process
    // there or throw to make that step fail. An empty hook removes it.
    static void setRestoreStepHook(std::function<void(std::string_view step)> hook);

private:
    // Puts everything back after a failed restore step and rethrows that
    // step's error, or throws ZazarStoreError 13 when the rollback fell short.
    [[noreturn]] void rollBackRestore(std::exception_ptr failure, const RestoreHandlers &handlers, bool external,
                                      bool local, const ZazarStoreRestoreCheckpoint &checkpoint,
                                      const std::filesystem::path &supportFolder);

    ZazarStore &store_;
};

}  // namespace ZurevEdaveMac
