// The store's smaller edits: timeline annotations, saved queries, daily goals,
// journal drafts, quick notes, the draft pause and clearing the local journal.
// The edits refuse first (unreadable local state, no support folder), then
// take the change and hand it to the write behind them; a write that fails
// later shows in saveState() and the change stays, for the next write. The
// quick notes, the pause and the clearing put the old values back when the
// write is refused.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <utility>

#include "app/Support/UserFacingError.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/ReplicationSizeLimit.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Date;
namespace Files = ZurevEdavePlatform::Files;
namespace Text = ZurevEdavePlatform::Text;

constexpr const char *quickCaptureRefusedText = "本地日记尚未成功读取，请重新打开应用后再保存。";
constexpr const char *quickCaptureReplicationText =
    "快记已保存在本机，但完整元数据尚未进入加密复制队列；下次打开应用时会重试。";
constexpr const char *quickCaptureRemovalText = "快记尚未从共享复制状态移除；原记录已保留。";
constexpr const char *clearSkippedText = "本地状态当前不可读，为避免误删可恢复的数据，已跳过清空。";

std::string failureText(const std::exception &error) { return UserFacingError::message(error); }

JournalSaveState failed(std::string message) { return JournalSaveState{JournalSaveState::Failed{std::move(message)}}; }
JournalSaveState savedNow() { return JournalSaveState{JournalSaveState::Saved{Date::now()}}; }

std::string dayKey(Date date) { return ZazarEntry::dateFormatter().string(date); }

}  // namespace

void ZazarStore::reportSaveState(JournalSaveState state) {
    saveState_ = std::move(state);
    Q_EMIT saveStateChanged();
}

void ZazarStore::publishQuickCaptures(std::map<std::string, std::vector<QuickCapture>> captures) {
    noteQuickCapturesChanging(captures);
    quickCaptures_.replace(std::move(captures));
    noteMergeInputsChanged();
    noteUnsavedChange();
    Q_EMIT localStateChanged();
}

void ZazarStore::announceTimelineAnnotation(const TimelineAnnotation &annotation, const std::string &key) {
    if (onTimelineAnnotationChanged) onTimelineAnnotationChanged(annotation, key);
}

bool ZazarStore::replicateSavedQuickCapture(const QuickCapture &capture, const std::string &day) {
    return !onQuickCaptureSaved || onQuickCaptureSaved(capture, day);
}

bool ZazarStore::replicateRemovedQuickCapture(const QuickCapture &capture) {
    return !onQuickCaptureRemoved || onQuickCaptureRemoved(capture);
}

bool ZazarStore::persistSharedQuickCaptureMetadata(const QuickCapture &capture, Date updatedAt) {
    if (!onQuickCaptureMetadataChanged) return true;
    const ZurevEdaveCore::TavikQuickCaptureMetadata content(capture.id, capture.tag, capture.isPinned.value_or(false),
                                                            updatedAt);
    const std::optional<ZurevEdaveCore::TavikSharedStateRecord> record =
        ZurevEdaveCore::TavikSharedStateRecord::quickCaptureMetadata(content, "current");
    return record && onQuickCaptureMetadataChanged(*record);
}

TimelineAnnotations &ZazarStore::editableTimelineAnnotations() {
    // A build on a worker may be reading the map it took: it keeps that one.
    if (timelineAnnotations_.use_count() > 1) {
        timelineAnnotations_ = std::make_shared<TimelineAnnotations>(*timelineAnnotations_);
    } else {
        // The count fell to one when the last build let go of the map: its
        // reads of the map come before the changes made here.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *timelineAnnotations_;
}

void ZazarStore::saveTimelineAnnotation(const TimelineAnnotation &annotation, const std::string &key) {
    if (localStateReadFailed_) throw ZazarStoreError(41, "本地日记尚未成功读取，暂时不能整理片段。");
    // Replication first: the other devices learn the annotation even when the
    // local write then fails, and that failure is reported.
    try {
        announceTimelineAnnotation(annotation, key);
        requireWritableState();
    } catch (const std::exception &error) {
        reportSaveState(failed(failureText(error)));
        throw;
    }
    // As TimelineAnnotation::updating, in place: an empty annotation removes the key.
    std::optional<TimelineAnnotation> stored;
    TimelineAnnotations &annotations = editableTimelineAnnotations();
    if (annotation.isEmpty()) {
        annotations.erase(key);
    } else {
        stored = annotation.normalized();
        annotations.insert_or_assign(key, *stored);
    }
    StateWriteBehind::Changes changes;
    changes.timelineAnnotations.emplace(key, std::move(stored));
    persistChanges(std::move(changes));
    Q_EMIT localStateChanged();
    setHasLocalChanges(hasPersistentLocalEdits());
    reportSaveState(savedNow());
}

void ZazarStore::saveSavedQuery(const SavedQuery &query) {
    if (localStateReadFailed_) throw ZazarStoreError(32, "本地状态尚未成功读取，暂时不能保存查询。");
    std::vector<SavedQuery> list = savedQueries_;
    const auto same = std::find_if(list.begin(), list.end(), [&](const SavedQuery &q) { return q.id == query.id; });
    if (same != list.end()) {
        *same = query;
    } else {
        list.push_back(query);
    }
    SavedQuery::sortNewestFirst(list);
    StateParts parts;
    parts.savedQueries = list;
    try {
        persist(parts);
    } catch (const std::exception &error) {
        reportSaveState(failed(failureText(error)));
        throw;
    }
    savedQueries_ = std::move(list);
    Q_EMIT localStateChanged();
    setHasLocalChanges(true);
    reportSaveState(savedNow());
}

void ZazarStore::saveDailyGoal(const std::optional<DailyGoal> &goal, Date date) {
    if (localStateReadFailed_) throw ZazarStoreError(43, "本地状态尚未成功读取，暂时不能保存目标。");
    const std::string day = dayKey(date);
    std::optional<DailyGoal> stored;
    if (goal) {
        std::string title = Text::trimmed(goal->title);
        if (title.empty()) return;
        stored = DailyGoal{std::move(title), goal->isCompleted, Date::now()};
    }
    requireWritableState();
    if (stored)
        dailyGoals_.insert_or_assign(day, *stored);
    else
        dailyGoals_.erase(day);
    StateWriteBehind::Changes changes;
    changes.dailyGoals.emplace(day, std::move(stored));
    persistChanges(std::move(changes));
    Q_EMIT localStateChanged();
    setHasLocalChanges(hasPersistentLocalEdits());
    reportSaveState(savedNow());
}

void ZazarStore::saveJournalDraft(const JournalDraftRecord &draft, const std::string &day) {
    if (localStateReadFailed_) throw ZazarStoreError(44, "本地日记尚未成功读取，暂时不能保存草稿。");
    requireWritableState();
    journalDrafts_.insert_or_assign(day, draft);
    StateWriteBehind::Changes changes;
    changes.journalDrafts.emplace(day, draft);
    persistChanges(std::move(changes));
    Q_EMIT localStateChanged();
    setHasLocalChanges(hasPersistentLocalEdits());
    reportSaveState(savedNow());
}

void ZazarStore::removeJournalDraft(const std::string &day) {
    if (!journalDrafts_.contains(day)) return;
    if (localStateReadFailed_) throw ZazarStoreError(45, "本地日记尚未成功读取，暂时不能删除草稿。");
    requireWritableState();
    journalDrafts_.erase(day);
    StateWriteBehind::Changes changes;
    changes.journalDrafts.emplace(day, std::nullopt);
    persistChanges(std::move(changes));
    Q_EMIT localStateChanged();
    setHasLocalChanges(hasPersistentLocalEdits());
    reportSaveState(savedNow());
}

bool ZazarStore::addQuickCapture(const std::string &text, const std::optional<std::string> &tag, Date date) {
    std::string trimmed = Text::trimmed(text);
    if (trimmed.empty()) return false;
    if (localStateReadFailed_) {
        reportSaveState(failed(quickCaptureRefusedText));
        return false;
    }
    if (const auto refusal = ReplicationSizeLimit::refusalForQuickNote(trimmed)) {
        reportSaveState(failed(*refusal));
        return false;
    }
    const std::string day = dayKey(date);
    QuickCapture note;
    note.id = ZurevEdavePlatform::Uuid::random();
    note.text = std::move(trimmed);
    // Whole seconds, as the sealed state keeps them: a note read back after a
    // relaunch must still equal the one handed to replication.
    note.createdAt = Date(std::floor(Date::now().secondsSince2001()));
    note.source = std::string(quickCaptureDefaultSource);
    if (tag && !tag->empty()) note.tag = tag;

    try {
        requireWritableState();
    } catch (const std::exception &error) {
        reportSaveState(failed(failureText(error)));
        return false;
    }
    // Only the day's notes change: a note added touches none of the notes a
    // running migration hands over.
    std::vector<QuickCapture> &dayNotes = quickCaptures_.edit(day);
    dayNotes.push_back(note);
    noteMergeInputsChanged();
    StateWriteBehind::Changes changes;
    changes.quickCaptures.emplace(day, dayNotes);
    Q_EMIT localStateChanged();
    setHasLocalChanges(true);
    reportSaveState(JournalSaveState{JournalSaveState::Saving{}});
    persistChanges(std::move(changes));

    if (!replicateSavedQuickCapture(note, day)) {
        reportSaveState(failed(quickCaptureReplicationText));
        return true;
    }
    reportSaveState(persistSharedQuickCaptureMetadata(note, note.createdAt) ? savedNow()
                                                                             : failed(quickCaptureReplicationText));
    return true;
}

void ZazarStore::removeQuickCapture(const QuickCapture &capture, const ZazarEntry &entry) {
    const std::string &day = entry.date;
    std::optional<std::vector<QuickCapture>> previousDay;
    if (const auto it = quickCaptures_.find(day); it != quickCaptures_.end()) previousDay = it->second;
    const auto putBack = [&] {
        std::map<std::string, std::vector<QuickCapture>> restored = quickCaptures_.get();
        if (previousDay) {
            restored[day] = *previousDay;
        } else {
            restored.erase(day);
        }
        publishQuickCaptures(std::move(restored));
        setHasLocalChanges(hasPersistentLocalEdits());
    };

    std::map<std::string, std::vector<QuickCapture>> captures = quickCaptures_.get();
    if (const auto it = captures.find(day); it != captures.end()) {
        std::erase_if(it->second, [&](const QuickCapture &note) { return note.id == capture.id; });
        if (it->second.empty()) captures.erase(it);
    }
    publishQuickCaptures(std::move(captures));
    setHasLocalChanges(hasPersistentLocalEdits());

    try {
        persist(StateParts{});
        if (replicateRemovedQuickCapture(capture)) return;
        // The other devices would still show the note: keep it here too.
        putBack();
        persist(StateParts{});
        reportSaveState(failed(quickCaptureRemovalText));
    } catch (const std::exception &error) {
        putBack();
        reportSaveState(failed(failureText(error)));
    }
}

void ZazarStore::setAutoDraftPaused(bool paused) {
    const bool previousPaused = autoDraftPaused_;
    const std::optional<Date> previousUntil = draftPausedUntil_;
    autoDraftPaused_ = paused;
    // A pause switched on by hand has no end.
    if (paused) draftPausedUntil_.reset();
    Q_EMIT localStateChanged();
    setHasLocalChanges(true);
    try {
        persist(StateParts{});
    } catch (const std::exception &error) {
        autoDraftPaused_ = previousPaused;
        draftPausedUntil_ = previousUntil;
        Q_EMIT localStateChanged();
        setHasLocalChanges(hasPersistentLocalEdits());
        reportSaveState(failed(failureText(error)));
    }
}

void ZazarStore::clearLocalJournal() {
    if (localStateReadFailed_) {
        reportSaveState(failed(clearSkippedText));
        return;
    }
    const auto previousOverrides = overrides_;
    const auto previousGoals = dailyGoals_;
    const auto previousDrafts = journalDrafts_;
    const auto previousDismissed = dismissedDrafts_;
    const auto previousCare = careAcknowledgments_;
    const auto previousQueries = savedQueries_;
    const auto previousData = data_;
    const bool previousPaused = autoDraftPaused_;
    const auto previousUntil = draftPausedUntil_;

    overrides_.clear();
    noteMergeInputsChanged();
    dailyGoals_.clear();
    journalDrafts_.clear();
    dismissedDrafts_.clear();
    careAcknowledgments_.clear();
    savedQueries_.clear();
    autoDraftPaused_ = false;
    draftPausedUntil_.reset();
    Q_EMIT localStateChanged();
    setHasLocalChanges(hasPersistentLocalEdits());
    reportSaveState(JournalSaveState{JournalSaveState::Idle{}});

    if (baseData_) {
        // The snapshot as parsed: ingested figures and placeholder days come
        // back with the next snapshot load.
        ZazarData base = *baseData_;
        std::stable_sort(base.entries.begin(), base.entries.end(),
                         [](const ZazarEntry &a, const ZazarEntry &b) { return a.date < b.date; });
        data_ = std::move(base);
        forgetDerivedDays();
        Q_EMIT dataChanged();
    }

    try {
        const std::optional<std::filesystem::path> &folder = supportDirectory();
        // The legacy file is never read while "journal.state" exists; it goes
        // first so a failure leaves the sealed state as it was.
        if (folder && Files::fileExists(*folder / legacyStateFileName))
            std::filesystem::remove(*folder / legacyStateFileName);
        const bool nothingRemains = quickCaptures_.empty() && monthlyLetters_.empty() && letterDrafts_.empty() &&
                                    letterDraftDeletedAt_.empty() && timelineAnnotations_->empty();
        if (nothingRemains) {
            // No write handed over before may bring the file back.
            if (stateWriter_) stateWriter_->forget();
            if (folder && Files::fileExists(*folder / stateFileName)) std::filesystem::remove(*folder / stateFileName);
            setIsEncrypted(false);
            return;
        }
        // What stays replaces the file in one atomic write, so the notes,
        // letters and annotations are never only in memory.
        persist(StateParts{});
    } catch (const std::exception &error) {
        overrides_ = previousOverrides;
        noteMergeInputsChanged();
        dailyGoals_ = previousGoals;
        journalDrafts_ = previousDrafts;
        dismissedDrafts_ = previousDismissed;
        careAcknowledgments_ = previousCare;
        savedQueries_ = previousQueries;
        autoDraftPaused_ = previousPaused;
        draftPausedUntil_ = previousUntil;
        data_ = previousData;
        forgetDerivedDays();
        Q_EMIT localStateChanged();
        Q_EMIT dataChanged();
        setHasLocalChanges(hasPersistentLocalEdits());
        reportSaveState(failed(failureText(error)));
    }
}

}  // namespace ZurevEdaveMac
