#pragma once

// Everything of the diary store a full restore replaces, as one value: the
// merged and base documents, every local edit, the connected external file
// and the store's reading, sealing and saving outcome. A restore reads it
// before it changes anything and puts it back when a step fails.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Diary/ZazarStore.h"
#include "app/Models/ZazarData.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

struct ZazarStoreContents {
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
};

}  // namespace ZurevEdaveMac
