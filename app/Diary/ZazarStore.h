#pragma once

// The central diary store: the user's own local state (sealed in
// "journal.state") and the diary days shown by the pages. Confined to the main
// thread; every published value has a getter and a change signal.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QObject>

#include "app/Capture/QuickCaptureHandover.h"
#include "app/Diary/DayChanges.h"
#include "app/Diary/StateWriteBehind.h"
#include "app/Models/IngestedUserData.h"
#include "app/Models/UserState.h"
#include "app/Models/UserStateText.h"
#include "app/Models/ZazarData.h"
#include "app/Support/UserFacingError.h"
#include "core/SharedUserState.h"
#include "platform/Date.h"

class QFileSystemWatcher;

namespace ZurevEdaveMac {

struct DailyCaptureRecord;
struct ZazarStoreContents;

// A failure or refusal of the store, in the domain "ZurevEdaveMac"; what()
// is the text shown to the user.
class ZazarStoreError : public UserFacingError::DomainError {
public:
    static constexpr std::string_view domain = "ZurevEdaveMac";
    ZazarStoreError(int code, const std::string &description)
        : UserFacingError::DomainError(std::string(domain), code, description) {}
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
    const std::map<std::string, std::vector<QuickCapture>> &quickCaptures() const { return quickCaptures_.get(); }
    const std::map<std::string, MonthlyLetter> &monthlyLetters() const { return monthlyLetters_; }
    const std::vector<SavedQuery> &savedQueries() const { return savedQueries_; }
    const TimelineAnnotations &timelineAnnotations() const { return *timelineAnnotations_; }
    // The same map, shared as it is now: a later change replaces the store's
    // map and leaves this one as it was.
    SharedTimelineAnnotations sharedTimelineAnnotations() const { return timelineAnnotations_; }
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

    // Hands the state built from `parts` and the store's current values to
    // the write behind the edits: the file is replaced later, off this thread
    // (flushState() waits for it). Does not assign anything to the store:
    // callers publish their new values after it returned. Throws
    // ZazarStoreError (code 1 without a support folder; code 30 while the
    // local state could not be read). A write that fails later is reported in
    // saveState() and tried again, with the state of then, by the next write.
    // The text a failed write shows for `error`; without one, the error's own.
    using WriteFailureText = std::function<std::string(const std::exception &error)>;
    void persist(const StateParts &parts, WriteFailureText failureText = {});
    void persistCurrentState(WriteFailureText failureText = {});
    // Seals and atomically replaces "journal.state" before it returns, after
    // the writes handed over before; throws the write's error. While the local
    // state could not be read it refuses, unless `bypassReadFailure` (the full
    // restore), so the unreadable but possibly recoverable file is kept.
    void persist(const UserState &state, bool bypassReadFailure = false);

    // Waits until every write handed over reached "journal.state" (a write
    // that failed before is tried once more), for whatever reads the file next
    // and at the end. Throws the failure of the last write, which saveState()
    // shows too. Blocks this thread for the write.
    void flushState();

    // MARK: Snapshot loading, watch and reads

    // (loading)

    // User-defaults key holding the path of the connected external snapshot.
    static constexpr std::string_view externalSourceKey = "externalSnapshotPath";
    static constexpr std::string_view unreadableSnapshotText = "无法读取日记数据文件。";

    // The connected external snapshot file (it may have disappeared since).
    const std::optional<std::filesystem::path> &externalSourceURL() const { return externalSourceURL_; }
    const std::optional<std::string> &externalSourceError() const { return externalSourceError_; }
    // Modification date of the snapshot file merged last, built-in included.
    const std::optional<ZurevEdavePlatform::Date> &externalSourceModifiedAt() const {
        return externalSourceModifiedAt_;
    }
    // Used by the settings page when it connects a file (after storing its
    // path under externalSourceKey) or reports one it could not read.
    void setExternalSourceURL(std::optional<std::filesystem::path> url);
    void setExternalSourceError(std::optional<std::string> message);

    // The days of data() stably sorted by day key; cached until data changes.
    const std::vector<ZazarEntry> &entries() const;
    // The days of entries() and of quickCaptures() changed since a moment.
    const DayChanges &entryChanges() const { return entryChanges_; }
    const DayChanges &quickCaptureChanges() const { return quickCaptures_.changes(); }
    // Day key to entry; of two entries with one day key the later one wins.
    const std::map<std::string, ZazarEntry> &entryIndex() const;
    // The day of `date`, or a blank "local-" day with the category "随想".
    ZazarEntry entry(ZurevEdavePlatform::Date date) const;
    // The day's quick notes, pinned first, then oldest first.
    std::vector<QuickCapture> captures(const ZazarEntry &entry) const;
    std::optional<DailyGoal> dailyGoal(ZurevEdavePlatform::Date date) const;
    // The journal text shown for a day: a non-empty override, else the
    // day's own overview, else its daily text.
    std::string overview(const ZazarEntry &entry) const;
    std::optional<std::string> letterDraft(const std::string &monthKey) const;
    // Distinct days with a goal or a journal override (quick notes do not count).
    std::size_t localChangeCount() const;

    // Reads the connected external file when it exists, else the built-in
    // snapshot; a file is decoded and merged with the local state off the
    // main thread and applied here later, and only the most recently started
    // load is applied. Without any file the placeholder diary is built at once.
    void loadExternalOrBundledSnapshot();
    // Replaces the watch of the external file (none when it cannot be opened).
    void watchExternalSnapshot();
    // Reloads and re-arms when the external file is gone or its date moved.
    void checkExternalSnapshotChanged();
    void disconnectExternalSnapshot();
    // Load and re-arm in one step; whatever decode is still running is dropped.
    // For a restore or its rollback, which replace the state under a load.
    void reloadSnapshot();
    bool isWatchingExternalSnapshot() const;

    // Decodes a snapshot file; nothing on any read or decode failure. Safe on
    // any thread: touches no store.
    static std::optional<ZazarData> parseSnapshot(const std::filesystem::path &path);
    static std::optional<ZurevEdavePlatform::Date> fileModificationDate(const std::filesystem::path &path);
    // Where the built-in snapshot is read from: the application's resource
    // ":/data.json" unless replaced (tests point it at a file of their own or
    // at nothing).
    static std::filesystem::path bundledSnapshotPath();
    static void setBundledSnapshotPath(std::optional<std::filesystem::path> path);

    // MARK: Goals, saved queries, drafts, annotations and quick notes

    // (edits)

    // Throw ZazarStoreError 41 / 32 / 43 / 44 / 45 while the local state could
    // not be read; otherwise write first and publish after the write.
    void saveTimelineAnnotation(const TimelineAnnotation &annotation, const std::string &key);
    void saveSavedQuery(const SavedQuery &query);
    // An absent goal removes the day's goal; a blank title changes nothing.
    void saveDailyGoal(const std::optional<DailyGoal> &goal, ZurevEdavePlatform::Date date);
    void saveJournalDraft(const JournalDraftRecord &draft, const std::string &dayKey);
    void removeJournalDraft(const std::string &dayKey);
    // True when the note was stored locally. Failures go to saveState().
    bool addQuickCapture(const std::string &text, const std::optional<std::string> &tag,
                         ZurevEdavePlatform::Date date);
    void removeQuickCapture(const QuickCapture &capture, const ZazarEntry &entry);
    void setAutoDraftPaused(bool paused);
    void clearLocalJournal();
    // Hands the note's tag and pin to replication; true when accepted or when
    // nobody listens.
    bool persistSharedQuickCaptureMetadata(const QuickCapture &capture, ZurevEdavePlatform::Date updatedAt);

    // MARK: Daily capture merge

    // (capture)

    // Takes a day's capture into the diary: health figures and mood score in
    // memory, the day's quick notes into the local state, and with them the
    // replicated notes filed under other days, each under its own day. A note
    // is filed once: one whose id stands under any day is not added again.
    // Never throws; a failed save goes to saveState().
    void applyDailyCapture(const DailyCaptureRecord &record,
                           const std::vector<IngestedQuickNote> &notesOfOtherDays = {});
    // Held in memory only, rebuilt by the captures applied after a start.
    const std::map<std::string, IOSHealthSummary> &ingestedHealth() const { return ingestedHealth_; }
    const std::map<std::string, std::int64_t> &ingestedScores() const { return ingestedScores_; }

    // MARK: Journal writing and monthly letters

    // (journal)

    // Saves a day's journal text (trimmed) with an optional mood score; the
    // day's measured metrics stay those of the snapshot. Throws ZazarStoreError
    // 42 while the local state is unreadable, or the write's error.
    void saveWriting(const ZazarEntry &entry, const std::string &text, std::optional<std::int64_t> mood);
    // Saves only the day's mood score (clamped to 0...100): the day's own
    // text and its unsaved draft stay as they are, and an imported overview
    // never becomes the user's text. A day with a journal override keeps its
    // text and takes the mood there; a day without one keeps the score as a
    // replicated mood decision, which the capture of the fact store reads
    // back. Refuses and fails like saveWriting (ZazarStoreError 42 while the
    // local state is unreadable); a score that could not be kept anywhere
    // throws and leaves the save state failed.
    void saveMood(const ZazarEntry &entry, std::int64_t mood);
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
    // The note with the day it is filed under.
    std::function<bool(const QuickCapture &, const std::string &day)> onQuickCaptureSaved;
    // Of the given notes, those whose event is stored under the note's own
    // id already: the launch's migration asks once, not once per note.
    std::function<std::set<ZurevEdavePlatform::Uuid>(const std::vector<QuickCapture> &)> storedQuickCaptures;
    std::function<bool(const QuickCapture &)> onQuickCaptureRemoved;
    std::function<bool(const ZurevEdaveCore::TavikSharedStateRecord &)> onQuickCaptureMetadataChanged;
    // The same map again for as long as the shared records are unchanged.
    using SharedQuickCaptureMetadata =
        std::shared_ptr<const std::map<ZurevEdavePlatform::Uuid, ZurevEdaveCore::TavikQuickCaptureMetadata>>;
    std::function<SharedQuickCaptureMetadata()> loadSharedQuickCaptureMetadata;
    std::function<bool(const ZurevEdaveCore::TavikSharedStateRecord &)> onSharedJournalEntryChanged;
    std::function<bool(const ZurevEdaveCore::TavikSharedStateRecord &)> onSharedMonthlyLetterChanged;
    std::function<bool(const ZurevEdaveCore::TavikSharedStateRecord &)> onSharedMonthlyLetterDraftChanged;
    std::function<std::map<std::string, ZurevEdaveCore::TavikMonthlyLetterDraftContent>()>
        loadSharedMonthlyLetterDrafts;
    std::function<bool(const std::string &dayKey, std::int64_t score, ZurevEdavePlatform::Date updatedAt)>
        onMoodScoreChanged;
    std::function<bool(const std::string &dayKey, ZurevEdavePlatform::Date updatedAt)> onMoodScoreReset;
    std::function<void()> onZazarDataReady;
    // Called on the thread that merges a decoded snapshot with the local
    // state, as each merge starts (a test sees where it runs, or holds it).
    std::function<void()> onSnapshotMerging;
    std::function<std::map<std::string, TimelineAnnotation>()> loadSharedTimelineAnnotations;
    // The resolved shared records, against which the journal migration weighs
    // local journal entries and letters; treated as empty when not installed.
    std::function<std::shared_ptr<const std::vector<ZurevEdaveCore::TavikSharedStateRecord>>()> loadSharedUserRecords;

    // Offers to the hooks each local journal override (with its mood) and
    // letter that the resolved shared records lack or that was edited here
    // after the shared one, every pending draft deletion and each newer local
    // draft; how many were taken. Run after applySharedZazarRecords(), so an
    // edit another device made later is merged here before anything is
    // offered, and a converged pair offers nothing.
    // `known`, when given, stands for what loadSharedUserRecords and
    // loadSharedMonthlyLetterDrafts would read: a caller that has just read
    // the records does not have them resolved again.
    int migrateLocalJournalStateToSharedOperations(
        std::shared_ptr<const std::vector<ZurevEdaveCore::TavikSharedStateRecord>> known = nullptr);
    // The letter drafts among resolved records, deleted ones included, by month.
    static std::map<std::string, ZurevEdaveCore::TavikMonthlyLetterDraftContent> monthlyLetterDraftsIn(
        const std::vector<ZurevEdaveCore::TavikSharedStateRecord> &records);
    // Merges resolved journal, letter, draft and quick-note records into the
    // local state and saves it once when anything changed. A local journal
    // entry, letter or draft edited after the record stays: it is offered by
    // the next migration.
    void applySharedZazarRecords(const std::vector<ZurevEdaveCore::TavikSharedStateRecord> &records);
    // Offers every local quick note and its attributes to the hooks; how many
    // were taken.
    int migrateLocalQuickCapturesToCanonicalEvents();
    // Hands a batch of local notes to the fact store in one transaction,
    // leaving out those `skip` names; the ids handed over. Asks `skip` of each
    // note before anything of it is written. Runs on the migration's thread:
    // it must touch nothing but the fact store.
    std::function<std::set<ZurevEdavePlatform::Uuid>(const std::vector<QuickCaptureHandover> &,
                                                     const std::function<bool(const ZurevEdavePlatform::Uuid &)> &)>
        onQuickCapturesMigrated;
    // The same migration on a thread of its own, in batches of one transaction
    // each, through onQuickCapturesMigrated and the storedQuickCaptures and
    // loadSharedUserRecords hooks; without the first, the migration above runs
    // at once. A note changed or removed here meanwhile is left to that edit.
    // `finished` gets the count on this thread, unless it was stopped.
    void startQuickCaptureMigration(std::function<void(int)> finished = {});
    // Stops a running migration at the next note of its current batch and
    // waits for that note; the notes left are offered at the next start.
    void stopQuickCaptureMigration();
    bool isMigratingQuickCaptures() const;
    // A snapshot file is being decoded or merged: its data has not landed yet.
    bool isLoadingSnapshot() const { return snapshotLoadPending_; }
    // Shared annotations replace local ones of the same key; nothing is saved.
    void reloadSharedTimelineAnnotations();
    // Hands local annotations the shared set lacks to the annotation hook;
    // true when at least one was handed over.
    bool migrateLegacyTimelineAnnotationsToOperations();

    // MARK: Whole-state replacement

    // (restore)

    // The store's contents as one value, read for a restore's checkpoint.
    ZazarStoreContents contents() const;
    // Puts `contents` in place of the store's, as a failed restore puts its
    // checkpoint back, and announces data, local state and external source
    // (and every other part that changed). Writes no file.
    void replaceContents(const ZazarStoreContents &contents);
    // Takes a restored local state in place of every local edit, with
    // `baseData` as the base document when given and `externalSource` as the
    // connected file (its error cleared), announces the local state and the
    // external source, then writes `state` even over a local state that could
    // not be read, which counts as read from then on. A failed write throws
    // with the new state already in memory: the restore puts its checkpoint
    // back.
    void replaceLocalState(const UserState &state, const std::optional<ZazarData> &baseData,
                           std::optional<std::filesystem::path> externalSource);
    // Announces only a change.
    void setSaveState(JournalSaveState state);

Q_SIGNALS:
    void dataChanged();
    void loadErrorChanged();
    void saveStateChanged();
    // A write behind the edits failed after the edits were taken: they are
    // kept here and tried again by the next write, but not on disk yet.
    // `message` is the failure's text, as saveState() shows it.
    void stateWriteFailed(const QString &message);
    void hasLocalChangesChanged();
    void isEncryptedChanged();
    void localStateChanged();
    // externalSourceURL, externalSourceError or externalSourceModifiedAt changed.
    void externalSourceChanged();

private:
    void loadLocalState();
    // Every local edit of `state` in place of the store's; announces nothing.
    void assignLocalEdits(const UserState &state);
    void loadPlaceholderSnapshot();
    UserState buildState(const StateParts &parts) const;
    // The refusals of a write (no support folder, unreadable local state),
    // for the edits that change the store before they hand over the change.
    void requireWritableState();
    // Hands an edit's changed records to the write, after the store took
    // them; the whole state when the write has no state to apply them to or
    // the store changed something unsaved since.
    void persistChanges(StateWriteBehind::Changes changes);
    void writeWhole(UserState state);
    StateWriteBehind &stateWriter(const std::filesystem::path &folder);
    // A failed write's text: `prefix` before the error's own.
    static WriteFailureText failureWith(const char *prefix);
    // Shows how the latest background write went in saveState().
    void takeWriteOutcome();
    // The store's local edits changed without a write: the next write takes
    // the whole state.
    void noteUnsavedChange() { wholeWriteNeeded_ = true; }
    void setLoadError(std::optional<std::string> message);
    void setIsEncrypted(bool value);
    void setHasLocalChanges(bool value);

    // (loading-private)

    struct SnapshotLoadChannel;
    struct MergedSnapshot;
    // Stops decodes and merges still running from reaching the store (its
    // destructor).
    void closeSnapshotLoads();
    std::shared_ptr<SnapshotLoadChannel> snapshotChannel();
    void finishSnapshotLoad(std::uint64_t generation, std::optional<ZazarData> snapshot,
                            const std::filesystem::path &source);
    // Merges `snapshot` with copies of the local inputs of now, off this
    // thread; the result is installed by finishSnapshotMerge.
    void startSnapshotMerge(std::uint64_t generation, ZazarData snapshot, const std::filesystem::path &source);
    void finishSnapshotMerge(std::uint64_t generation, std::uint64_t revision, MergedSnapshot merged,
                             const std::filesystem::path &source);
    // What a merge reads (overrides, quick-note days, ingested figures)
    // changed: a merge running on the inputs of before is run again.
    void noteMergeInputsChanged() { ++mergeInputsRevision_; }
    void setData(ZazarData data);
    void setExternalSourceModifiedAt(std::optional<ZurevEdavePlatform::Date> date);
    std::optional<std::filesystem::path> externalSourceURL_;
    std::optional<std::string> externalSourceError_;
    std::optional<ZurevEdavePlatform::Date> externalSourceModifiedAt_;
    // Child of the store; replaced by every watchExternalSnapshot().
    QFileSystemWatcher *sourceObserver_ = nullptr;
    // Bumped by every load; a decode finishing under an older number is stale.
    std::uint64_t snapshotLoadGeneration_ = 0;
    bool snapshotLoadPending_ = false;
    // Bumped by noteMergeInputsChanged(); a merge that took its inputs under
    // an older number is not installed.
    std::uint64_t mergeInputsRevision_ = 0;
    std::shared_ptr<SnapshotLoadChannel> snapshotLoadChannel_;

    // (edits-private)

    void reportSaveState(JournalSaveState state);
    void publishQuickCaptures(std::map<std::string, std::vector<QuickCapture>> captures);
    // The replication hooks as the edits call them; an absent hook accepts.
    void announceTimelineAnnotation(const TimelineAnnotation &annotation, const std::string &key);
    bool replicateSavedQuickCapture(const QuickCapture &capture, const std::string &day);
    bool replicateRemovedQuickCapture(const QuickCapture &capture);

    // (capture-private)

    bool applySharedMetadataAfterCapture();
    void reloadSnapshotAfterCapture();
    std::map<std::string, IOSHealthSummary> ingestedHealth_;
    std::map<std::string, std::int64_t> ingestedScores_;

    // (journal-private)
    // Shows an override in the published day list.
    void apply(const std::string &overrideKey, const EntryOverride &entryOverride);
    // The merged days changed wholesale: what is derived from them is made
    // again when next asked for.
    void forgetDerivedDays();
    // The day an override key belongs to, or nothing.
    std::optional<std::string> journalDayKey(const std::string &overrideKey);
    // The "current" journal record of a day, or nothing.
    static std::optional<ZurevEdaveCore::TavikSharedStateRecord> sharedRecord(
        const std::string &dayKey, const std::optional<EntryOverride> &entryOverride);
    // True when the day's record was handed over (or no hook is installed).
    bool persistSharedJournalEntry(const std::string &dayKey, const std::optional<EntryOverride> &entryOverride);
    void setJournalSaveState(JournalSaveState state);
    void publishJournalData(std::vector<ZazarEntry> entries);
    // The current time without its fraction, as the sealed state keeps it.
    static ZurevEdavePlatform::Date wholeSecondsNow();
    static ZurevEdaveCore::TavikJournalEntryContent journalContent(const std::string &dayKey,
                                                                   const std::optional<EntryOverride> &entryOverride);
    static ZurevEdaveCore::TavikMonthlyLetterContent letterContent(const MonthlyLetter &letter);
    static std::optional<ZurevEdaveCore::TavikSharedStateRecord> letterDraftRecord(const std::string &monthKey,
                                                                                   const std::string &body,
                                                                                   ZurevEdavePlatform::Date updatedAt,
                                                                                   const std::string &status);
    // Hands the deletion of the letter draft of `monthKey` to replication,
    // then clears its tombstone and saves. On a failure shows `lagText` (hook
    // refused) or `tombstoneFailure(error)` (save failed) and returns false.
    bool replicateLetterDraftDeletion(const std::string &monthKey, ZurevEdavePlatform::Date deletedAt,
                                      const std::string &lagText,
                                      const std::function<std::string(const std::exception &)> &tombstoneFailure);

    // (replication-private)
    struct QuickCaptureMigration;
    std::shared_ptr<QuickCaptureMigration> quickCaptureMigration_;
    // While a migration runs: the notes of `next` that differ from or are
    // missing in the current ones are left to this thread's own hand-over.
    void noteQuickCapturesChanging(const std::map<std::string, std::vector<QuickCapture>> &next);
    // Applies the loaded shared tag and pin of quick notes to the local notes
    // (nothing saved); true when any note changed.
    bool applySharedQuickCaptureMetadata();

    std::optional<ZazarData> data_;
    std::optional<std::string> loadError_;
    JournalSaveState saveState_;
    bool hasLocalChanges_ = false;
    // A daily capture whose save failed: the next capture saves even if it adds nothing.
    bool captureSavePending_ = false;
    bool isEncrypted_ = false;
    TrackedDays<std::vector<QuickCapture>> quickCaptures_;
    // The shared attributes last laid over the notes, and the notes' revision
    // after that: while neither changed, no note can differ from them.
    SharedQuickCaptureMetadata metadataApplied_;
    std::uint64_t metadataAppliedRevision_ = 0;
    std::map<std::string, MonthlyLetter> monthlyLetters_;
    std::vector<SavedQuery> savedQueries_;
    // Changed in place while no build holds it, else copied first.
    std::shared_ptr<TimelineAnnotations> timelineAnnotations_ = std::make_shared<TimelineAnnotations>();
    TimelineAnnotations &editableTimelineAnnotations();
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
    std::unique_ptr<StateWriteBehind> stateWriter_;
    bool wholeWriteNeeded_ = false;
    // The latest background write failed: the next one that succeeds shows
    // the save state as saved again.
    bool writeFailed_ = false;
    // How the edit that handed over the latest write words its failure.
    WriteFailureText writeFailureText_;
    mutable std::optional<std::vector<ZazarEntry>> cachedSortedEntries_;
    // Told by forgetDerivedDays() and apply(), the only places the sorted
    // days change.
    DayChanges entryChanges_;
    mutable std::optional<std::map<std::string, ZazarEntry>> cachedEntryIndex_;
    // The days of each page of the merged diary, whose entries it keeps in
    // day order: a save finds its days without walking the diary.
    std::optional<std::map<std::string, std::set<std::string>>> cachedPageDays_;
    const std::optional<std::filesystem::path> configuredSupportDirectory_;
    bool supportDirectoryComputed_ = false;
    std::optional<std::filesystem::path> supportDirectory_;
};

}  // namespace ZurevEdaveMac
