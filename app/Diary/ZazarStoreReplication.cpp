// The diary store's side of replication: handing local journal state and
// quick notes to the hooks, and merging resolved shared records back. The
// store never writes the fact store itself; without hooks it stays local.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include <QCoreApplication>
#include <QPointer>

#include "app/Diary/JournalWriting.h"
#include "app/Support/UserFacingError.h"
#include "app/Diary/ZazarStore.h"
#include "core/OperationCatalogue.h"
#include "platform/Threads.h"

namespace ZurevEdaveMac {

using ZurevEdaveCore::TavikJournalEntryContent;
using ZurevEdaveCore::TavikMonthlyLetterDraftContent;
using ZurevEdaveCore::TavikQuickCaptureMetadata;
using ZurevEdaveCore::TavikSharedStateRecord;
using ZurevEdaveCore::TavikSharedStateRecordKind;
using ZurevEdavePlatform::Date;

namespace {

constexpr const char *tombstoneCleanupFailedPrefix = "草稿删除已进入复制队列，但本机待处理状态清理失败：";
constexpr const char *draftTimesFailedPrefix = "草稿已进入复制队列，但更新时间无法保存到本机：";
constexpr const char *mergeFailedPrefix = "收到的共享日记没有写入本机状态：";
constexpr std::string_view currentStatus = "current";
constexpr std::string_view deletedStatus = "deleted";

template <typename Value>
std::optional<Value> valueAt(const std::map<std::string, Value> &map, const std::string &key) {
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// The day of an override key: the date of the first sorted entry with that
// page id, else the day after a "local-" or "ingested-" prefix.
class DayKeys {
public:
    // The entries in any order: "first" is by date, then by place in the list.
    explicit DayKeys(const std::vector<ZazarEntry> &entries) {
        for (const ZazarEntry &entry : entries) {
            const auto [page, added] = datesByPage_.emplace(entry.pageID, entry.date);
            if (!added && entry.date < page->second) page->second = entry.date;
            firstPages_.emplace(entry.date, entry.pageID);
        }
    }

    std::optional<std::string> dayKey(const std::string &overrideKey) const {
        if (const auto found = datesByPage_.find(overrideKey); found != datesByPage_.end()) return found->second;
        for (const std::string_view prefix : {std::string_view("local-"), std::string_view("ingested-")})
            if (overrideKey.starts_with(prefix)) return overrideKey.substr(prefix.size());
        return std::nullopt;
    }

    std::optional<std::string> firstPageOfDay(const std::string &day) const { return valueAt(firstPages_, day); }

private:
    std::map<std::string, std::string> datesByPage_;
    std::map<std::string, std::string> firstPages_;  // the first sorted entry's page of each day
};

// The override keys of each day, in key order, kept beside the overrides as
// they change: a shared record finds its day's keys without reading every
// override, so a merge costs the records, not records times overrides.
class OverrideKeysByDay {
public:
    OverrideKeysByDay(const std::map<std::string, EntryOverride> &overrides, const DayKeys &dayKeys)
        : dayKeys_(dayKeys) {
        for (const auto &[key, entryOverride] : overrides) insert(key);
    }

    const std::set<std::string> &of(const std::string &day) const {
        static const std::set<std::string> none;
        const auto found = keys_.find(day);
        return found == keys_.end() ? none : found->second;
    }
    void insert(const std::string &key) {
        if (const std::optional<std::string> day = dayKeys_.dayKey(key)) keys_[*day].insert(key);
    }
    void erase(const std::string &key) {
        if (const std::optional<std::string> day = dayKeys_.dayKey(key))
            if (const auto found = keys_.find(*day); found != keys_.end()) found->second.erase(key);
    }

private:
    const DayKeys &dayKeys_;
    std::map<std::string, std::set<std::string>> keys_;
};

// An edit made here after the shared one, to the second: the sealed state
// keeps whole seconds, so a time read back after a restart is never taken for
// a later edit than the same time with its fraction.
bool editedLater(Date local, Date shared) {
    return std::floor(local.secondsSince2001()) > std::floor(shared.secondsSince2001());
}

// The resolved journal entry (either status) and current letter content of
// each day and month.
struct SharedJournalState {
    std::map<std::string, Date> journalByDay;
    std::map<std::string, Date> lettersByMonth;

    explicit SharedJournalState(const std::vector<TavikSharedStateRecord> &records) {
        for (const TavikSharedStateRecord &record : records) {
            if (record.kind == TavikSharedStateRecordKind::journalEntry) {
                if (const auto content = record.journalEntryContent())
                    journalByDay.insert_or_assign(content->dayKey, content->updatedAt);
            } else if (record.kind == TavikSharedStateRecordKind::monthlyLetter && record.status == currentStatus) {
                if (const auto content = record.monthlyLetterContent())
                    lettersByMonth.insert_or_assign(content->monthKey, content->updatedAt);
            }
        }
    }
};

std::optional<TavikSharedStateRecord> quickCaptureRecord(const QuickCapture &capture) {
    return TavikSharedStateRecord::quickCaptureMetadata(
        TavikQuickCaptureMetadata(capture.id, capture.tag, capture.isPinned.value_or(false), capture.createdAt),
        std::string(currentStatus));
}

// The stored tag and pin records of quick notes by target.
std::map<std::string, TavikSharedStateRecord> sharedQuickCaptureRecords(
    const std::function<std::shared_ptr<const std::vector<TavikSharedStateRecord>>()> &load) {
    std::map<std::string, TavikSharedStateRecord> shared;
    if (load)
        if (const auto records = load())
            for (const TavikSharedStateRecord &record : *records)
                if (record.kind == TavikSharedStateRecordKind::quickCaptureMetadata)
                    shared.insert_or_assign(record.targetID(), record);
    return shared;
}

bool sameAsShared(const std::map<std::string, TavikSharedStateRecord> &shared, const TavikSharedStateRecord &record) {
    const auto current = shared.find(record.targetID());
    return current != shared.end() && ZurevEdaveCore::OperationCatalogue::sharedRecordsEqual(current->second, record);
}

EntryOverride overrideFromShared(const TavikJournalEntryContent &content,
                                 const std::optional<EntryOverride> &existing) {
    EntryOverride result;
    result.overview = content.body;
    result.mood = content.moodScore.value_or(existing ? existing->mood : 0);
    result.energy = content.energyScore.value_or(existing ? existing->energy : 0);
    result.focus = content.focusScore.value_or(existing ? existing->focus : 0);
    result.output = content.outputScore.value_or(existing ? existing->output : 0);
    result.category = content.category;
    result.tags = content.tags;
    result.updatedAt = content.updatedAt;
    result.preservesMetrics = true;
    result.writtenMood = content.moodScore;
    return result;
}

}  // namespace

// A running migration: the thread, its stop flag and the notes this thread
// changed or removed since it began.
struct ZazarStore::QuickCaptureMigration {
    std::thread worker;
    std::atomic<bool> stopped{false};
    std::mutex touchedMutex;
    std::set<ZurevEdavePlatform::Uuid> touched;
};

std::map<std::string, TavikMonthlyLetterDraftContent> ZazarStore::monthlyLetterDraftsIn(
    const std::vector<TavikSharedStateRecord> &records) {
    std::map<std::string, TavikMonthlyLetterDraftContent> drafts;
    for (const TavikSharedStateRecord &record : records)
        if (record.kind == TavikSharedStateRecordKind::monthlyLetterDraft)
            if (const auto content = record.monthlyLetterDraftContent()) drafts.emplace(content->monthKey, *content);
    return drafts;
}

int ZazarStore::migrateLocalJournalStateToSharedOperations(
    std::shared_ptr<const std::vector<TavikSharedStateRecord>> known) {
    // Nothing was read, so there is nothing to hand over, and no bookkeeping
    // may replace the unreadable file.
    if (localStateReadFailed_) return 0;
    int count = 0;
    // What the other devices already agree on is not offered again: only what
    // is missing there or was edited here later.
    const auto sharedRecords = known ? known : loadSharedUserRecords ? loadSharedUserRecords() : nullptr;
    static const std::vector<TavikSharedStateRecord> none;
    const SharedJournalState agreed(sharedRecords ? *sharedRecords : none);

    if (onSharedJournalEntryChanged) {
        const std::map<std::string, EntryOverride> overrides = overrides_;
        for (const auto &[key, entryOverride] : overrides) {
            const std::optional<std::string> day = journalDayKey(key);
            if (!day) continue;
            if (const auto sharedTime = valueAt(agreed.journalByDay, *day);
                sharedTime && !editedLater(entryOverride.updatedAt, *sharedTime))
                continue;
            const std::optional<TavikSharedStateRecord> record = sharedRecord(*day, entryOverride);
            if (!record || !onSharedJournalEntryChanged(*record)) continue;
            ++count;
            std::int64_t mood = entryOverride.mood;
            if (entryOverride.writtenMood)
                mood = *entryOverride.writtenMood;
            else if (entryOverride.preservesMetrics == true)
                continue;
            if (onMoodScoreChanged) onMoodScoreChanged(*day, mood, entryOverride.updatedAt);
        }
    }

    if (onSharedMonthlyLetterChanged) {
        for (const auto &[month, letter] : std::map<std::string, MonthlyLetter>(monthlyLetters_)) {
            if (const auto sharedTime = valueAt(agreed.lettersByMonth, month);
                sharedTime && !editedLater(letter.updatedAt, *sharedTime))
                continue;
            const std::optional<TavikSharedStateRecord> record =
                TavikSharedStateRecord::monthlyLetter(letterContent(letter));
            if (record && onSharedMonthlyLetterChanged(*record)) ++count;
        }
    }

    if (!onSharedMonthlyLetterDraftChanged) return count;

    for (const auto &[month, deletedAt] : std::map<std::string, Date>(letterDraftDeletedAt_)) {
        const std::optional<TavikSharedStateRecord> record =
            letterDraftRecord(month, "", deletedAt, std::string(deletedStatus));
        if (!record || !onSharedMonthlyLetterDraftChanged(*record)) continue;
        std::map<std::string, Date> cleared = letterDraftDeletedAt_;
        cleared.erase(month);
        try {
            StateParts parts;
            parts.letterDraftDeletedAt = cleared;
            persist(parts, failureWith(tombstoneCleanupFailedPrefix));
        } catch (const std::exception &error) {
            setJournalSaveState(
                {JournalSaveState::Failed{failureWith(tombstoneCleanupFailedPrefix)(error)}});
            continue;
        }
        letterDraftDeletedAt_ = std::move(cleared);
        ++count;
    }

    const std::map<std::string, TavikMonthlyLetterDraftContent> shared =
        known                           ? monthlyLetterDraftsIn(*known)
        : loadSharedMonthlyLetterDrafts ? loadSharedMonthlyLetterDrafts()
                                        : std::map<std::string, TavikMonthlyLetterDraftContent>{};
    std::map<std::string, Date> updated = letterDraftUpdatedAt_;
    for (const auto &[month, text] : std::map<std::string, std::string>(letterDrafts_)) {
        const std::optional<Date> localTime = valueAt(letterDraftUpdatedAt_, month);
        if (const auto sharedDraft = shared.find(month); sharedDraft != shared.end()) {
            // Only a different text written here after the shared one goes out.
            if (sharedDraft->second.body == text || !localTime || !(*localTime > sharedDraft->second.updatedAt))
                continue;
        }
        const Date stamp = localTime ? *localTime : wholeSecondsNow();
        const std::optional<TavikSharedStateRecord> record =
            letterDraftRecord(month, text, stamp, std::string(currentStatus));
        if (!record || !onSharedMonthlyLetterDraftChanged(*record)) continue;
        updated[month] = stamp;
        ++count;
    }

    if (updated != letterDraftUpdatedAt_) {
        try {
            StateParts parts;
            parts.letterDraftUpdatedAt = updated;
            persist(parts, failureWith(draftTimesFailedPrefix));
            letterDraftUpdatedAt_ = std::move(updated);
        } catch (const std::exception &error) {
            setJournalSaveState({JournalSaveState::Failed{failureWith(draftTimesFailedPrefix)(error)}});
        }
    }
    return count;
}

namespace {

// A part of the local state as a merge sees it: the store's own until a
// record changes it, then a copy of its own. Most merges change nothing, and
// copying every override and note each time cost more than the merge.
template <typename Map>
class MergedPart {
public:
    explicit MergedPart(const Map &local) : local_(&local) {}
    const Map &get() const { return copy_ ? *copy_ : *local_; }
    Map &edit() {
        if (!copy_) copy_ = *local_;
        return *copy_;
    }
    bool edited() const { return copy_.has_value(); }
    // The merged part, the store's own when it was not edited.
    Map take() { return copy_ ? std::move(*copy_) : *local_; }

private:
    const Map *local_;
    std::optional<Map> copy_;
};

// Shared records merged into the local state, one kind of record at a time;
// `changed` tells whether the merged parts must be written.
class SharedRecordsMerge {
public:
    MergedPart<std::map<std::string, EntryOverride>> overrides;
    MergedPart<std::map<std::string, MonthlyLetter>> letters;
    MergedPart<std::map<std::string, std::vector<QuickCapture>>> captures;
    MergedPart<std::map<std::string, std::string>> drafts;
    MergedPart<std::map<std::string, Date>> updated;
    MergedPart<std::map<std::string, Date>> deleted;
    bool changed = false;

    SharedRecordsMerge(const std::map<std::string, EntryOverride> &overrides_,
                       const std::map<std::string, MonthlyLetter> &letters_,
                       const std::map<std::string, std::vector<QuickCapture>> &captures_,
                       const std::map<std::string, std::string> &drafts_, const std::map<std::string, Date> &updated_,
                       const std::map<std::string, Date> &deleted_, const std::vector<ZazarEntry> &entries)
        : overrides(overrides_),
          letters(letters_),
          captures(captures_),
          drafts(drafts_),
          updated(updated_),
          deleted(deleted_),
          dayKeys_(entries),
          keysByDay_(overrides_, dayKeys_) {
        // Where the notes of each id stand, the first of it in each day, as
        // the metadata finds them.
        for (const auto &[day, notes] : captures_) {
            std::set<ZurevEdavePlatform::Uuid> seen;
            for (std::size_t index = 0; index < notes.size(); ++index)
                if (seen.insert(notes[index].id).second) notesByID_[notes[index].id].emplace_back(&day, index);
        }
    }
    SharedRecordsMerge(const SharedRecordsMerge &) = delete;
    SharedRecordsMerge &operator=(const SharedRecordsMerge &) = delete;

    void merge(const TavikSharedStateRecord &record) {
        switch (record.kind.caseValue()) {
            case TavikSharedStateRecordKind::journalEntry: journalEntry(record); break;
            case TavikSharedStateRecordKind::monthlyLetter: monthlyLetter(record); break;
            case TavikSharedStateRecordKind::monthlyLetterDraft: letterDraft(record); break;
            case TavikSharedStateRecordKind::quickCaptureMetadata: noteMetadata(record); break;
            default: break;
        }
    }

private:
    void eraseOverride(const std::string &key) {
        keysByDay_.erase(key);
        overrides.edit().erase(key);
    }

    void journalEntry(const TavikSharedStateRecord &record) {
        const std::optional<TavikJournalEntryContent> content = record.journalEntryContent();
        if (!content) return;
        const std::set<std::string> &ofDay = keysByDay_.of(content->dayKey);
        const std::vector<std::string> keysOfDay(ofDay.begin(), ofDay.end());
        bool laterHere = false;
        for (const std::string &key : keysOfDay)
            laterHere = laterHere || editedLater(overrides.get().at(key).updatedAt, content->updatedAt);
        // A day written here after the record keeps its text; the migration
        // that follows offers it.
        if (laterHere) return;
        if (record.status == deletedStatus) {
            for (const std::string &key : keysOfDay) eraseOverride(key);
            if (!keysOfDay.empty()) changed = true;
            return;
        }
        if (record.status != currentStatus) return;
        std::string target;
        if (!keysOfDay.empty())
            target = keysOfDay.front();
        else
            target = dayKeys_.firstPageOfDay(content->dayKey).value_or("ingested-" + content->dayKey);
        // Other keys of the day go without setting the flag: that removal
        // alone is not worth a write.
        for (const std::string &key : keysOfDay)
            if (key != target) eraseOverride(key);
        const std::optional<EntryOverride> existing = valueAt(overrides.get(), target);
        const EntryOverride incoming = overrideFromShared(*content, existing);
        if (!existing || !(*existing == incoming)) {
            if (!existing) keysByDay_.insert(target);
            overrides.edit()[target] = incoming;
            changed = true;
        }
    }

    void monthlyLetter(const TavikSharedStateRecord &record) {
        // A deleted letter stays here: letters are never removed by replication.
        if (record.status != currentStatus) return;
        const auto content = record.monthlyLetterContent();
        if (!content) return;
        MonthlyLetter letter;
        letter.month = content->monthKey;
        letter.title = content->title;
        letter.body = content->body;
        letter.evidence = content->evidence;
        letter.createdAt = content->createdAt;
        letter.updatedAt = content->updatedAt;
        letter.isFavorite = content->isFavorite;
        const auto existing = letters.get().find(letter.month);
        if (existing != letters.get().end() && editedLater(existing->second.updatedAt, letter.updatedAt)) return;
        if (existing == letters.get().end() || !(existing->second == letter)) {
            letters.edit()[letter.month] = letter;
            changed = true;
        }
    }

    void letterDraft(const TavikSharedStateRecord &record) {
        const std::optional<TavikMonthlyLetterDraftContent> content = record.monthlyLetterDraftContent();
        if (!content) return;
        const std::string &month = content->monthKey;
        const Date at = content->updatedAt;
        const std::optional<Date> localUpdated = valueAt(updated.get(), month);
        const std::optional<Date> localDeleted = valueAt(deleted.get(), month);
        // A local write or deletion after the record's time wins.
        const bool newerLocally = (localUpdated && *localUpdated > at) || (localDeleted && *localDeleted > at);
        if (newerLocally) return;
        if (record.status == deletedStatus) {
            if (eraseFrom(drafts, month)) changed = true;
            if (eraseFrom(updated, month)) changed = true;
            if (eraseFrom(deleted, month)) changed = true;
        } else if (record.status == currentStatus) {
            if (valueAt(drafts.get(), month) != content->body || localUpdated != at) {
                drafts.edit()[month] = content->body;
                updated.edit()[month] = at;
                changed = true;
            }
            if (eraseFrom(deleted, month)) changed = true;
        }
    }

    void noteMetadata(const TavikSharedStateRecord &record) {
        if (record.status != currentStatus) return;
        const std::optional<TavikQuickCaptureMetadata> metadata = record.quickCaptureMetadata();
        if (!metadata) return;
        const auto found = notesByID_.find(metadata->eventID);
        if (found == notesByID_.end()) return;
        for (const auto &[day, index] : found->second) {
            const QuickCapture &note = captures.get().at(*day)[index];
            if (note.tag != metadata->tag || note.isPinned.value_or(false) != metadata->isPinned) {
                QuickCapture &edited = captures.edit().at(*day)[index];
                edited.tag = metadata->tag;
                edited.isPinned = metadata->isPinned;
                changed = true;
            }
        }
    }

    template <typename Map>
    static bool eraseFrom(MergedPart<Map> &part, const std::string &key) {
        return part.get().contains(key) && part.edit().erase(key) > 0;
    }

    const DayKeys dayKeys_;
    OverrideKeysByDay keysByDay_;
    // The day (a key of the store's notes, which outlive the merge) and place.
    std::map<ZurevEdavePlatform::Uuid, std::vector<std::pair<const std::string *, std::size_t>>> notesByID_;
};

}  // namespace

void ZazarStore::applySharedZazarRecords(const std::vector<TavikSharedStateRecord> &records) {
    // Runs after every snapshot load and sync run: while the local state is
    // unreadable the merge is skipped so the file is never replaced.
    if (localStateReadFailed_) return;

    static const std::vector<ZazarEntry> noEntries;
    SharedRecordsMerge merge(overrides_, monthlyLetters_, quickCaptures_.get(), letterDrafts_, letterDraftUpdatedAt_,
                             letterDraftDeletedAt_, data_ ? data_->entries : noEntries);
    for (const TavikSharedStateRecord &record : records) merge.merge(record);
    if (!merge.changed) return;

    // The parts no record edited are the store's own, which the write takes
    // as they are.
    StateParts parts;
    if (merge.overrides.edited()) parts.overrides = merge.overrides.take();
    if (merge.letters.edited()) parts.monthlyLetters = merge.letters.take();
    if (merge.captures.edited()) parts.quickCaptures = merge.captures.take();
    if (merge.drafts.edited()) parts.letterDrafts = merge.drafts.take();
    if (merge.updated.edited()) parts.letterDraftUpdatedAt = merge.updated.take();
    if (merge.deleted.edited()) parts.letterDraftDeletedAt = merge.deleted.take();
    try {
        persist(parts, failureWith(mergeFailedPrefix));
    } catch (const std::exception &error) {
        setJournalSaveState({JournalSaveState::Failed{failureWith(mergeFailedPrefix)(error)}});
        return;
    }

    if (parts.overrides) overrides_ = std::move(*parts.overrides);
    if (parts.monthlyLetters) monthlyLetters_ = std::move(*parts.monthlyLetters);
    if (parts.quickCaptures) {
        noteQuickCapturesChanging(*parts.quickCaptures);
        quickCaptures_.replace(std::move(*parts.quickCaptures));
    }
    noteMergeInputsChanged();
    if (parts.letterDrafts) letterDrafts_ = std::move(*parts.letterDrafts);
    if (parts.letterDraftUpdatedAt) letterDraftUpdatedAt_ = std::move(*parts.letterDraftUpdatedAt);
    if (parts.letterDraftDeletedAt) letterDraftDeletedAt_ = std::move(*parts.letterDraftDeletedAt);
    Q_EMIT localStateChanged();
    setHasLocalChanges(hasPersistentLocalEdits());
    // Only applies overrides again, and only when they changed (a note's
    // attributes change no day): the text of a removed override stays
    // visible until the snapshot is next loaded.
    if (data_ && parts.overrides) publishJournalData(JournalWriting::merging(data_->entries, overrides_));
    setJournalSaveState({JournalSaveState::Saved{Date::now()}});
}

bool ZazarStore::applySharedQuickCaptureMetadata() {
    if (!loadSharedQuickCaptureMetadata) return false;
    const SharedQuickCaptureMetadata loaded = loadSharedQuickCaptureMetadata();
    if (!loaded || loaded->empty()) return false;
    if (loaded == metadataApplied_ && quickCaptures_.changes().revision() == metadataAppliedRevision_) return false;
    const std::map<ZurevEdavePlatform::Uuid, TavikQuickCaptureMetadata> &shared = *loaded;

    bool changed = false;
    for (const auto &[day, notes] : quickCaptures_) {
        for (std::size_t index = 0; index < notes.size(); ++index) {
            const QuickCapture &note = notes[index];
            const auto found = shared.find(note.id);
            if (found == shared.end()) continue;
            const TavikQuickCaptureMetadata &metadata = found->second;
            const bool differs =
                note.tag != metadata.tag || (note.isPinned ? *note.isPinned != metadata.isPinned : metadata.isPinned);
            if (!differs) continue;
            if (quickCaptureMigration_) {
                std::lock_guard lock(quickCaptureMigration_->touchedMutex);
                quickCaptureMigration_->touched.insert(note.id);
            }
            QuickCapture &edited = quickCaptures_.edit(day)[index];
            edited.tag = metadata.tag;
            edited.isPinned = metadata.isPinned;
            changed = true;
        }
    }
    metadataApplied_ = loaded;
    metadataAppliedRevision_ = quickCaptures_.changes().revision();
    // Only a change is told: every reader of the notes reads them again.
    if (changed) {
        noteUnsavedChange();
        Q_EMIT localStateChanged();
    }
    return changed;
}

int ZazarStore::migrateLocalQuickCapturesToCanonicalEvents() {
    if (!onQuickCaptureSaved) return 0;
    std::vector<QuickCapture> notes;
    // The day each note is filed under, in the same order.
    std::vector<const std::string *> days;
    for (const auto &[day, dayNotes] : quickCaptures_) {
        notes.insert(notes.end(), dayNotes.begin(), dayNotes.end());
        days.insert(days.end(), dayNotes.size(), &day);
    }

    // Every launch runs this: what is stored already is found in one read
    // each, and only the rest goes through the hooks one by one.
    const std::set<ZurevEdavePlatform::Uuid> stored =
        storedQuickCaptures ? storedQuickCaptures(notes) : std::set<ZurevEdavePlatform::Uuid>{};
    const std::map<std::string, TavikSharedStateRecord> shared =
        onQuickCaptureMetadataChanged ? sharedQuickCaptureRecords(loadSharedUserRecords)
                                      : std::map<std::string, TavikSharedStateRecord>{};

    int count = 0;
    for (std::size_t index = 0; index < notes.size(); ++index) {
        const QuickCapture &note = notes[index];
        if (!stored.contains(note.id) && !onQuickCaptureSaved(note, *days[index])) continue;
        if (onQuickCaptureMetadataChanged) {
            const std::optional<TavikSharedStateRecord> record = quickCaptureRecord(note);
            if (!record) continue;
            if (!sameAsShared(shared, *record) && !onQuickCaptureMetadataChanged(*record)) continue;
        }
        ++count;
    }
    return count;
}

void ZazarStore::startQuickCaptureMigration(std::function<void(int)> finished) {
    if (quickCaptureMigration_) return;
    if (!onQuickCapturesMigrated) {
        const int count = migrateLocalQuickCapturesToCanonicalEvents();
        if (finished) finished(count);
        return;
    }
    // A note with its day: the thread must not look anything up here.
    std::vector<QuickCaptureHandover> notes;
    for (const auto &[day, dayNotes] : quickCaptures_)
        for (const QuickCapture &note : dayNotes) notes.push_back({note, day, false, std::nullopt});
    auto migration = std::make_shared<QuickCaptureMigration>();
    quickCaptureMigration_ = migration;
    QPointer<ZazarStore> self(this);
    auto finish = [self, migration, finished = std::move(finished)](int count) {
        if (!self || self->quickCaptureMigration_ != migration || migration->stopped) return;
        if (migration->worker.joinable()) migration->worker.join();
        self->quickCaptureMigration_.reset();
        if (finished) finished(count);
    };
    migration->worker = std::thread([migration, notes = std::move(notes), finish = std::move(finish),
                                     stored = storedQuickCaptures, loadShared = loadSharedUserRecords,
                                     hand = onQuickCapturesMigrated]() mutable {
        ZurevEdavePlatform::Threads::giveWayToMainThread();
        int count = 0;
        try {
            // Asked a slice at a time: each holds the fact store for a moment
            // only, and a stop is seen before the next.
            constexpr std::size_t storedSlice = 256;
            std::set<ZurevEdavePlatform::Uuid> known;
            for (std::size_t from = 0; stored && from < notes.size(); from += storedSlice) {
                if (migration->stopped) return;
                std::vector<QuickCapture> slice;
                for (std::size_t index = from; index < std::min(notes.size(), from + storedSlice); ++index)
                    slice.push_back(notes[index].note);
                known.merge(stored(slice));
            }
            if (migration->stopped) return;
            const std::map<std::string, TavikSharedStateRecord> shared = sharedQuickCaptureRecords(loadShared);
            // Only what is missing goes through a transaction.
            std::vector<QuickCaptureHandover> pending;
            for (QuickCaptureHandover &handover : notes) {
                handover.stored = known.contains(handover.note.id);
                if (std::optional<TavikSharedStateRecord> record = quickCaptureRecord(handover.note);
                    record && !sameAsShared(shared, *record))
                    handover.metadata = std::move(record);
                if (handover.stored && !handover.metadata)
                    ++count;
                else
                    pending.push_back(std::move(handover));
            }
            const auto skip = [&migration](const ZurevEdavePlatform::Uuid &id) {
                std::lock_guard lock(migration->touchedMutex);
                return migration->touched.contains(id);
            };
            // A batch holds the fact store, whose connection the window's
            // thread shares, for a few milliseconds at most: the notes its
            // time leaves go first in the next batch, and a stop ends a batch
            // at its next note.
            constexpr std::size_t batchSize = 64;
            constexpr auto batchBudget = std::chrono::milliseconds(8);
            std::deque<QuickCaptureHandover> queue(std::make_move_iterator(pending.begin()),
                                                   std::make_move_iterator(pending.end()));
            pending.clear();
            while (!queue.empty()) {
                if (migration->stopped) return;
                const std::size_t size = std::min(queue.size(), batchSize);
                const std::vector<QuickCaptureHandover> batch(
                    std::make_move_iterator(queue.begin()),
                    std::make_move_iterator(queue.begin() + static_cast<std::ptrdiff_t>(size)));
                queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(size));
                std::optional<std::chrono::steady_clock::time_point> began;
                std::set<ZurevEdavePlatform::Uuid> left;
                const auto take = [&](const ZurevEdavePlatform::Uuid &id) {
                    if (migration->stopped) return true;
                    const auto now = std::chrono::steady_clock::now();
                    if (!began) began = now;
                    else if (!left.empty() || now - *began > batchBudget) {
                        left.insert(id);
                        return true;
                    }
                    return skip(id);
                };
                count += static_cast<int>(hand(batch, take).size());
                if (migration->stopped) return;
                for (auto note = batch.rbegin(); note != batch.rend(); ++note)
                    if (left.contains(note->note.id)) queue.push_front(*note);
                // The window's thread may be waiting for the store.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } catch (...) {
            // What was not handed over is offered again at the next start.
        }
        if (migration->stopped) return;
        // Posted to the application object, which outlives the store.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [finish, count] { finish(count); },
                                  Qt::QueuedConnection);
    });
}

void ZazarStore::stopQuickCaptureMigration() {
    const std::shared_ptr<QuickCaptureMigration> migration = std::move(quickCaptureMigration_);
    quickCaptureMigration_.reset();
    if (!migration) return;
    migration->stopped = true;
    if (migration->worker.joinable()) migration->worker.join();
}

bool ZazarStore::isMigratingQuickCaptures() const {
    return quickCaptureMigration_ != nullptr;
}

void ZazarStore::noteQuickCapturesChanging(const std::map<std::string, std::vector<QuickCapture>> &next) {
    if (!quickCaptureMigration_) return;
    std::map<ZurevEdavePlatform::Uuid, const QuickCapture *> nextByID;
    for (const auto &[day, notes] : next)
        for (const QuickCapture &note : notes) nextByID.emplace(note.id, &note);
    std::vector<ZurevEdavePlatform::Uuid> touched;
    for (const auto &[day, notes] : quickCaptures_)
        for (const QuickCapture &note : notes)
            if (const auto found = nextByID.find(note.id); found == nextByID.end() || !(*found->second == note))
                touched.push_back(note.id);
    if (touched.empty()) return;
    std::lock_guard lock(quickCaptureMigration_->touchedMutex);
    quickCaptureMigration_->touched.insert(touched.begin(), touched.end());
}

void ZazarStore::reloadSharedTimelineAnnotations() {
    if (!loadSharedTimelineAnnotations) return;
    const std::map<std::string, TimelineAnnotation> shared = loadSharedTimelineAnnotations();
    if (shared.empty()) return;
    TimelineAnnotations &merged = editableTimelineAnnotations();
    for (const auto &[key, annotation] : shared) merged[key] = annotation;
    noteUnsavedChange();
    Q_EMIT localStateChanged();
}

bool ZazarStore::migrateLegacyTimelineAnnotationsToOperations() {
    if (!onTimelineAnnotationChanged || !loadSharedTimelineAnnotations) return false;
    const std::map<std::string, TimelineAnnotation> shared = loadSharedTimelineAnnotations();
    bool handedOver = false;
    // The hook may save annotations, which replaces the map, not this one.
    const SharedTimelineAnnotations local = timelineAnnotations_;
    for (const auto &[key, annotation] : *local) {
        if (shared.contains(key)) continue;
        try {
            onTimelineAnnotationChanged(annotation, key);
        } catch (...) {
            setJournalSaveState({JournalSaveState::Failed{UserFacingError::message(std::current_exception())}});
            return false;
        }
        handedOver = true;
    }
    if (handedOver) reloadSharedTimelineAnnotations();
    return handedOver;
}

}  // namespace ZurevEdaveMac
