#pragma once

// The in-memory copy a full-backup restore takes of everything of the diary
// store it is about to change, so a failed step can put it all back: the
// store's contents, "journal.state", "RestoredBackup.json" and the user default
// pointing at the external snapshot. The activity folder and the databases are
// not part of it (the caller rolls those back).

#include <filesystem>
#include <optional>
#include <string>

#include "app/Diary/ZazarStoreContents.h"
#include "platform/Bytes.h"

namespace ZurevEdaveMac {

// One support-folder file as it was. An entry without a URL is passed over on
// rollback; `data` is present exactly when the file existed (empty bytes for
// an empty file), unless the entry was damaged.
struct BackupRestoreFileCheckpoint {
    std::optional<std::filesystem::path> url;
    bool existed = false;
    std::optional<ZurevEdavePlatform::Bytes> data;

    friend bool operator==(const BackupRestoreFileCheckpoint &, const BackupRestoreFileCheckpoint &) = default;
};

struct ZazarStoreRestoreCheckpoint {
    ZazarStoreContents store;
    BackupRestoreFileCheckpoint stateFile;
    BackupRestoreFileCheckpoint restoredDataFile;
    // "externalSnapshotPath" in the standard user defaults; absent when unset.
    std::optional<std::string> externalSourceDefault;
};

}  // namespace ZurevEdaveMac
