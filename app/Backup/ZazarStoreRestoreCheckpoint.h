#pragma once

// The in-memory copy a full-backup restore takes of everything of the diary
// store it is about to change, so a failed step can put it all back: the
// store's fields, "journal.state", "RestoredBackup.json" and the user default
// pointing at the external snapshot. The activity folder and the databases are
// not part of it (the caller rolls those back).

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Diary/ZazarStore.h"
#include "platform/Bytes.h"
#include "platform/Date.h"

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
    std::optional<ZazarData> data;
    std::optional<ZazarData> baseData;
    std::map<std::string, EntryOverride> overrides;
    std::map<std::string, std::vector<QuickCapture>> quickCaptures;
    std::map<std::string, DailyGoal> dailyGoals;
    std::map<std::string, JournalDraftRecord> journalDrafts;
    std::map<std::string, MonthlyLetter> monthlyLetters;
    std::map<std::string, std::string> letterDrafts;
    std::map<std::string, ZurevEdavePlatform::Date> letterDraftUpdatedAt;
    std::map<std::string, ZurevEdavePlatform::Date> letterDraftDeletedAt;
    std::vector<SavedQuery> savedQueries;
    std::map<std::string, TimelineAnnotation> timelineAnnotations;
    std::set<std::string> dismissedDrafts;
    std::set<std::string> careAcknowledgments;
    bool autoDraftPaused = false;
    bool hasLocalChanges = false;
    std::optional<std::filesystem::path> externalSourceURL;
    std::optional<std::string> externalSourceError;
    std::optional<ZurevEdavePlatform::Date> externalSourceModifiedAt;
    bool localStateReadFailed = false;
    bool isEncrypted = false;
    std::optional<std::string> loadError;
    JournalSaveState saveState;
    BackupRestoreFileCheckpoint stateFile;
    BackupRestoreFileCheckpoint restoredDataFile;
    // "externalSnapshotPath" in the standard user defaults; absent when unset.
    std::optional<std::string> externalSourceDefault;
};

}  // namespace ZurevEdaveMac
