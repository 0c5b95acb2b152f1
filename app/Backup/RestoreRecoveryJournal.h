#pragma once

// The durable record a full-backup restore writes before it touches anything
// outside the diary store's memory, and the rollback from it at launch.
//
// The record "restore-transaction.state" sits in the support folder, sealed
// like any local state file, around the JSON of one RestoreRecoveryPayload:
// the pre-restore contents of both databases, the activity sessions,
// "journal.state", "RestoredBackup.json" and two user defaults. It exists only
// while a restore is in flight; one found at launch means the restore never
// finished, and recoverIfNeeded puts every store back from it.
//
// All operations are synchronous, take no lock and are meant for the main
// thread. File-system failures throw ZurevEdavePlatform::Files::FileError
// (errno), sealing and JSON failures pass through unchanged.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/Models/ActivitySession.h"
#include "platform/Bytes.h"
#include "platform/Date.h"
#include "platform/Files.h"
#include "platform/Json.h"

namespace ZurevEdavePlatform {
class UserDefaults;
}

namespace ZurevEdaveMac {

// Domain "ZurevEdaveMac.RestoreRecovery", code 1; what() is the user's text.
class RestoreRecoveryError : public std::runtime_error {
public:
    static constexpr std::string_view domain = "ZurevEdaveMac.RestoreRecovery";
    static constexpr int code = 1;
    using std::runtime_error::runtime_error;
};

// One support-folder file before the restore. `existed` is true exactly when
// `contents` is present; an existing empty file has empty contents.
struct RestoreRecoveryFile {
    bool existed = false;
    std::optional<ZurevEdavePlatform::Bytes> contents;

    static RestoreRecoveryFile fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const RestoreRecoveryFile &, const RestoreRecoveryFile &) = default;
};
ZurevEdavePlatform::Json toJson(const RestoreRecoveryFile &file);

// The caller's copy of the data outside the diary store, taken just before a
// restore. An absent field is not rolled back.
struct RestoreRecoverySnapshot {
    std::optional<std::vector<ActivitySession>> activitySessions;  // the running one included
    std::optional<ZurevEdavePlatform::Bytes> legacyDatabaseSnapshot;
    std::optional<ZurevEdavePlatform::Bytes> v2DatabaseSnapshot;
    std::optional<bool> trackingEnabled;  // "activity.enabled"

    friend bool operator==(const RestoreRecoverySnapshot &, const RestoreRecoverySnapshot &) = default;
};

// The record's content. JSON: sorted keys, dates as "yyyy-MM-ddTHH:mm:ssZ",
// bytes as base64, absent optionals left out.
struct RestoreRecoveryPayload {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    ZurevEdavePlatform::Date createdAt;
    std::optional<std::vector<ActivitySession>> activitySessions;
    std::optional<ZurevEdavePlatform::Bytes> legacyDatabaseSnapshot;
    std::optional<ZurevEdavePlatform::Bytes> v2DatabaseSnapshot;
    std::optional<bool> trackingEnabled;
    std::optional<std::string> externalSourcePath;  // absent: "externalSnapshotPath" was not set
    RestoreRecoveryFile journalState;
    RestoreRecoveryFile restoredData;

    // Strict: a missing required key or a value of another form throws
    // JsonError. The version and the file invariant are checked by recovery.
    static RestoreRecoveryPayload fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const RestoreRecoveryPayload &, const RestoreRecoveryPayload &) = default;
};
ZurevEdavePlatform::Json toJson(const RestoreRecoveryPayload &payload);

namespace RestoreRecoveryJournal {

inline constexpr std::string_view recordFileName = "restore-transaction.state";
inline constexpr std::string_view journalStateFileName = "journal.state";
inline constexpr std::string_view restoredDataFileName = "RestoredBackup.json";
inline constexpr std::string_view externalSourceKey = "externalSnapshotPath";
// The record is read only as a regular file of at most this size: it carries
// both database snapshots.
inline constexpr std::size_t recordByteLimit = std::size_t{16} << 30;
inline constexpr std::string_view trackingEnabledKey = "activity.enabled";
inline constexpr std::string_view activitySetAsidePrefix = "Activity-previous-";
inline constexpr std::string_view activityStagingPrefix = "Activity-recovery-";

inline constexpr std::string_view noSupportDirectoryMessage = "无法访问应用支持目录。";
inline constexpr std::string_view pendingRecordMessage = "检测到尚未完成的恢复记录；请先重新启动应用完成回滚。";
inline constexpr std::string_view temporaryFileMessage = "无法创建恢复记录临时文件。";
inline constexpr std::string_view invalidRecordMessage = "恢复记录不完整或版本不受支持，原记录已保留。";

// Creates the record. Refuses with pendingRecordMessage while one exists
// (which stays untouched). Only a failure of the final folder flush leaves
// the new record in place.
void write(const RestoreRecoveryPayload &payload, const std::filesystem::path &supportDirectory);
// The same record with the activity sessions (none when null) and the
// database snapshots given apart (the payload's own are ignored), sealed and written piece by
// piece without copying them or building the sessions' JSON all at once.
void write(const RestoreRecoveryPayload &payload,
           const std::vector<ActivitySession> *activitySessions,
           const std::optional<ZurevEdavePlatform::Bytes> &legacyDatabaseSnapshot,
           const std::optional<ZurevEdavePlatform::Bytes> &v2DatabaseSnapshot,
           const std::filesystem::path &supportDirectory);

// Flushes everything a restore or rollback wrote: the two support-folder
// files, both databases with their "-wal"/"-shm" sidecars, every ".activity"
// file and the activity folder, the three folders, then the user defaults.
// Absent locations mean the defaults below. The first failure stops it.
void synchronizeCommittedStores(const std::filesystem::path &supportDirectory,
                                const std::optional<std::filesystem::path> &legacyDatabaseURL,
                                const std::optional<std::filesystem::path> &v2DatabaseURL,
                                const std::optional<std::filesystem::path> &activityDirectory,
                                ZurevEdavePlatform::UserDefaults &userDefaults);

// Removes the record and flushes the folder; without a record does nothing.
void clear(const std::filesystem::path &supportDirectory);

// Launch-time rollback. False when there is no record (nothing is touched,
// not even the support folder created); true when a record was found and
// every store was put back from it (the record is then gone). Throws on any
// failure, leaving the record for the next call, which starts over.
//
// Run it before any store reads its state: a store that loaded half-restored
// files would write them back over the rolled-back ones.
bool recoverIfNeeded(const std::optional<std::filesystem::path> &supportDirectory,
                     const std::optional<std::filesystem::path> &legacyDatabaseURL,
                     const std::optional<std::filesystem::path> &v2DatabaseURL,
                     const std::optional<std::filesystem::path> &activityDirectory,
                     ZurevEdavePlatform::UserDefaults &userDefaults);

// Default locations (also the stores' own defaults). The support folder is
// the Application Support folder plus "ZurevEdaveMac"; it is not created.
std::filesystem::path defaultSupportDirectory();
std::filesystem::path defaultLegacyDatabaseURL(const std::filesystem::path &supportDirectory);
std::filesystem::path defaultV2DatabaseURL(const std::filesystem::path &supportDirectory);
std::filesystem::path defaultActivityDirectory(const std::filesystem::path &supportDirectory);

// Crash-safe replacement: a private ".<name>.pending-<UUID>" file in the
// target's folder (0600 from creation), fsync, rename, fsync of the folder.
// The temporary file is removed on failure; a failure of the folder flush
// comes after the target already holds the new bytes.
void writeDurably(const ZurevEdavePlatform::Bytes &bytes, const std::filesystem::path &target);
// writeDurably of the bytes `produce` hands to its writer, in order.
void writeDurablyWith(const std::filesystem::path &target,
                      const std::function<void(const ZurevEdavePlatform::Files::Writer &)> &produce);
// fsync of a folder or plain file opened read-only.
void synchronizeDirectory(const std::filesystem::path &path);

// A seam for crash-safety tests: the hook is called before each named step
// ("write.…", "durable.…", "recovery.…", "activity.…"); it may end the
// process there or throw to make the step fail. Folder flushes also honour
// the platform file-fault hook. An empty hook removes it.
namespace CrashPoints {
using Hook = std::function<void(std::string_view step)>;
void setHook(Hook hook);
}  // namespace CrashPoints

}  // namespace RestoreRecoveryJournal

}  // namespace ZurevEdaveMac
