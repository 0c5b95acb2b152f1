#pragma once

// The central diary store: the user's own local state (sealed in
// "journal.state") and the diary days shown by the pages. Confined to the main
// thread; every published value has a getter and a change signal.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QObject>

#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "core/SharedUserState.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

// A failure or refusal of the store, in the domain "ZurevEdaveMac"; what()
// is the text shown to the user.
class ZazarStoreError : public std::runtime_error {
public:
    static constexpr std::string_view domain = "ZurevEdaveMac";
    ZazarStoreError(int code, const std::string &description) : std::runtime_error(description), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// Outcome of the most recent save.
struct JournalSaveState {
    struct Saved {
        ZurevEdavePlatform::Date at;
        friend bool operator==(const Saved &, const Saved &) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    struct Idle {
        friend bool operator==(const Idle &, const Idle &) = default;
    };
    struct Saving {
        friend bool operator==(const Saving &, const Saving &) = default;
    };
    std::variant<Saved, Failed, Idle, Saving> value = Idle{};
    friend bool operator==(const JournalSaveState &, const JournalSaveState &) = default;
};

class ZazarStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view stateFileName = "journal.state";
    static constexpr std::string_view legacyStateFileName = "user-state.json";
    static constexpr std::string_view emptyPoem = "情绪会沉淀，日子会向前。";

    // Without a folder the default store folder is used. Never fails: problems
    // end up in loadError() and localStateReadFailed().
    explicit ZazarStore(std::optional<std::filesystem::path> supportDirectory = std::nullopt,
                        QObject *parent = nullptr);
    ~ZazarStore() override;

    // Published state.
    const std::optional<ZazarData> &data() const { return data_; }
    const std::optional<std::string> &loadError() const { return loadError_; }
    const JournalSaveState &saveState() const { return saveState_; }
    bool hasLocalChanges() const { return hasLocalChanges_; }
    bool isEncrypted() const { return isEncrypted_; }
    const std::map<std::string, std::vector<QuickCapture>> &quickCaptures() const { return quickCaptures_; }
    const std::map<std::string, MonthlyLetter> &monthlyLetters() const { return monthlyLetters_; }
    const std::vector<SavedQuery> &savedQueries() const { return savedQueries_; }
    const std::map<std::string, TimelineAnnotation> &timelineAnnotations() const { return timelineAnnotations_; }
    const std::map<std::string, DailyGoal> &dailyGoals() const { return dailyGoals_; }
    const std::map<std::string, JournalDraftRecord> &journalDrafts() const { return journalDrafts_; }
    const std::set<std::string> &dismissedDrafts() const { return dismissedDrafts_; }
    const std::set<std::string> &careAcknowledgments() const { return careAcknowledgments_; }
    bool autoDraftPaused() const { return autoDraftPaused_; }
    const std::optional<ZurevEdavePlatform::Date> &draftPausedUntil() const { return draftPausedUntil_; }
    const std::map<std::string, std::string> &letterDrafts() const { return letterDrafts_; }

    // Unpublished state the edit operations and the restore rely on.
    const std::map<std::string, ZurevEdavePlatform::Date> &letterDraftUpdatedAt() const { return letterDraftUpdatedAt_; }
    const std::map<std::string, ZurevEdavePlatform::Date> &letterDraftDeletedAt() const { return letterDraftDeletedAt_; }
    const std::map<std::string, EntryOverride> &overrides() const { return overrides_; }
    const std::optional<ZazarData> &baseData() const { return baseData_; }
    bool localStateReadFailed() const { return localStateReadFailed_; }
    // The private support folder, or nothing when there is none.
    const std::optional<std::filesystem::path> &supportDirectory();
    bool hasPersistentLocalEdits() const;

    // The parts of the state a write may replace; an absent part stands for
    // the store's current value.
    struct StateParts {
        std::optional<std::map<std::string, EntryOverride>> overrides;
        std::optional<std::map<std::string, MonthlyLetter>> monthlyLetters;
        std::optional<std::map<std::string, std::vector<QuickCapture>>> quickCaptures;
        std::optional<std::vector<SavedQuery>> savedQueries;
        std::optional<std::map<std::string, TimelineAnnotation>> timelineAnnotations;
        std::optional<std::map<std::string, DailyGoal>> dailyGoals;
        std::optional<std::map<std::string, JournalDraftRecord>> journalDrafts;
        std::optional<std::map<std::string, std::string>> letterDrafts;
        std::optional<std::map<std::string, ZurevEdavePlatform::Date>> letterDraftUpdatedAt;
        std::optional<std::map<std::string, ZurevEdavePlatform::Date>> letterDraftDeletedAt;
    };

    // Writes the state built from `parts` and the store's current values. Does
    // not assign anything to the store: callers publish their new values only
    // after it returned. Throws ZazarStoreError (code 1 without a support
    // folder; code 30 while the local state could not be read) or the write's
    // own error.
    void persist(const StateParts &parts);
    void persistCurrentState();
    // Seals and atomically replaces "journal.state". While the local state
    // could not be read it refuses, unless `bypassReadFailure` (the full
    // restore), so the unreadable but possibly recoverable file is kept.
    void persist(const UserState &state, bool bypassReadFailure = false);

    // MARK: Snapshot loading, watch and reads

    // (loading)

    // MARK: Goals, saved queries, drafts, annotations and quick notes

    // (edits)

    // MARK: Daily capture merge

    // (capture)

    // MARK: Journal writing and monthly letters

    // (journal)

    // Saves a day's journal text (trimmed) with an optional mood score; the
    // day's measured metrics stay those of the snapshot. Throws ZazarStoreError
    // 42 while the local state is unreadable, or the write's error.
    void saveWriting(const ZazarEntry &entry, const std::string &text, std::optional<std::int64_t> mood);
    // Stores the month's letter and deletes the month's draft. Throws
    // ZazarStoreError 31 while the local state is unreadable, or the first
    // write's error.
    void saveMonthlyLetter(const MonthlyLetter &letter);
    // Stores the draft exactly as typed; a blank text discards it. Never throws.
    void saveLetterDraft(const std::string &text, const std::string &monthKey);
    // Deletes the month's draft and leaves a tombstone until replication took
    // the deletion. Never throws.
    void discardLetterDraft(const std::string &monthKey);

    // MARK: Replication hooks and shared records

    // (replication)

    // The hooks through which edits leave for the fact store and shared state
    // comes back. Installed once by the application entry after construction;
    // an empty hook counts as success.
    std::function<void(const TimelineAnnotation &, const std::string &key)> onTimelineAnnotationChanged;
    std::function<bool(const QuickCapture &)> onQuickCaptureSaved;
    std::function<bool(const QuickCapture &)> onQuickCaptureRemoved;
    std::function<bool(const ZurevEdaveCore::TavikSharedStateRecord &)> onQuickCaptureMetadataChanged;
    std::function<std::map<ZurevEdavePlatform::Uuid, ZurevEdaveCore::TavikQuickCaptureMetadata>()>
        loadSharedQuickCaptureMetadata;
    std::function<bool(const ZurevEdaveCore::TavikSharedStateRecord &)> onSharedJournalEntryChanged;
    std::function<bool(const ZurevEdaveCore::TavikSharedStateRecord &)> onSharedMonthlyLetterChanged;
    std::function<bool(const ZurevEdaveCore::TavikSharedStateRecord &)> onSharedMonthlyLetterDraftChanged;
    std::function<std::map<std::string, ZurevEdaveCore::TavikMonthlyLetterDraftContent>()>
        loadSharedMonthlyLetterDrafts;
    std::function<bool(const std::string &dayKey, std::int64_t score, ZurevEdavePlatform::Date updatedAt)>
        onMoodScoreChanged;
    std::function<bool(const std::string &dayKey, ZurevEdavePlatform::Date updatedAt)> onMoodScoreReset;
    std::function<void()> onZazarDataReady;
    std::function<std::map<std::string, TimelineAnnotation>()> loadSharedTimelineAnnotations;

    // Offers every local journal override (with its mood), letter, pending
    // draft deletion and newer local draft to the hooks; how many were taken.
    int migrateLocalJournalStateToSharedOperations();
    // Merges resolved journal, letter, draft and quick-note records into the
    // local state and saves it once when anything changed.
    void applySharedZazarRecords(const std::vector<ZurevEdaveCore::TavikSharedStateRecord> &records);
    // Offers every local quick note and its attributes to the hooks; how many
    // were taken.
    int migrateLocalQuickCapturesToCanonicalEvents();
    // Shared annotations replace local ones of the same key; nothing is saved.
    void reloadSharedTimelineAnnotations();
    // Hands local annotations the shared set lacks to the annotation hook;
    // true when at least one was handed over.
    bool migrateLegacyTimelineAnnotationsToOperations();

    // MARK: Full backup, export, restore and checkpoint

    // (backup)

Q_SIGNALS:
    void dataChanged();
    void loadErrorChanged();
    void saveStateChanged();
    void hasLocalChangesChanged();
    void isEncryptedChanged();
    void localStateChanged();

private:
    void loadLocalState();
    void assign(const UserState &state);
    void loadPlaceholderSnapshot();
    UserState buildState(const StateParts &parts) const;
    void setLoadError(std::optional<std::string> message);
    void setIsEncrypted(bool value);
    void setHasLocalChanges(bool value);

    // (loading-private)

    // (edits-private)

    // (capture-private)

    // (journal-private)
    // Shows an override in the published day list.
    void apply(const std::string &overrideKey, const EntryOverride &entryOverride);
    // The day an override key belongs to, or nothing.
    std::optional<std::string> journalDayKey(const std::string &overrideKey);
    // The "current" journal record of a day, or nothing.
    static std::optional<ZurevEdaveCore::TavikSharedStateRecord> sharedRecord(
        const std::string &dayKey, const std::optional<EntryOverride> &entryOverride);
    // True when the day's record was handed over (or no hook is installed).
    bool persistSharedJournalEntry(const std::string &dayKey, const std::optional<EntryOverride> &entryOverride);
    void setJournalSaveState(JournalSaveState state);
    void publishJournalData(std::vector<ZazarEntry> entries);

    // (replication-private)
    // Applies the loaded shared tag and pin of quick notes to the local notes
    // (nothing saved); true when any note changed.
    bool applySharedQuickCaptureMetadata();

    // (backup-private)

    std::optional<ZazarData> data_;
    std::optional<std::string> loadError_;
    JournalSaveState saveState_;
    bool hasLocalChanges_ = false;
    bool isEncrypted_ = false;
    std::map<std::string, std::vector<QuickCapture>> quickCaptures_;
    std::map<std::string, MonthlyLetter> monthlyLetters_;
    std::vector<SavedQuery> savedQueries_;
    std::map<std::string, TimelineAnnotation> timelineAnnotations_;
    std::map<std::string, DailyGoal> dailyGoals_;
    std::map<std::string, JournalDraftRecord> journalDrafts_;
    std::set<std::string> dismissedDrafts_;
    std::set<std::string> careAcknowledgments_;
    bool autoDraftPaused_ = false;
    std::optional<ZurevEdavePlatform::Date> draftPausedUntil_;
    std::map<std::string, std::string> letterDrafts_;
    std::map<std::string, ZurevEdavePlatform::Date> letterDraftUpdatedAt_;
    std::map<std::string, ZurevEdavePlatform::Date> letterDraftDeletedAt_;
    std::optional<ZazarData> baseData_;
    std::map<std::string, EntryOverride> overrides_;
    bool localStateReadFailed_ = false;
    std::optional<std::vector<ZazarEntry>> cachedSortedEntries_;
    std::optional<std::map<std::string, ZazarEntry>> cachedEntryIndex_;
    const std::optional<std::filesystem::path> configuredSupportDirectory_;
    bool supportDirectoryComputed_ = false;
    std::optional<std::filesystem::path> supportDirectory_;
};

}  // namespace ZurevEdaveMac
