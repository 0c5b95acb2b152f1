#include "app/Library/JournalEditorStore.h"

#include <QTimer>

#include <set>

#include "app/Diary/ZazarStore.h"
#include "app/Models/JournalDraftRecord.h"
#include "app/Support/UserFacingError.h"

namespace ZurevEdaveMac {

// One pending draft save: what to save, and the timer that saves it.
struct JournalEditorStore::PendingSave {
    std::string text;
    std::optional<std::int64_t> mood;
    std::unique_ptr<QTimer> timer;
};

JournalEditorStore::JournalEditorStore(QObject *parent) : QObject(parent) {}

JournalEditorStore::~JournalEditorStore() {
    disconnect(draftObserver_);
}

void JournalEditorStore::attach(ZazarStore *store) {
    if (store == nullptr || zazarStore_ == store) return;
    disconnect(draftObserver_);
    zazarStore_ = store;
    draftObserver_ = connect(store, &ZazarStore::localStateChanged, this, [this] {
        if (zazarStore_) synchronize(zazarStore_->journalDrafts());
    });
    synchronize(store->journalDrafts());
}

std::optional<std::string> JournalEditorStore::status(const std::string &dayKey) const {
    if (auto it = persistenceStatus_.find(dayKey); it != persistenceStatus_.end()) return it->second;
    return std::nullopt;
}

namespace {

std::string writtenText(const ZazarEntry &entry) {
    if (entry.overview && !entry.overview->empty()) return *entry.overview;
    return entry.daily.value_or("");
}

}  // namespace

JournalEditingBuffer JournalEditorStore::buffer(const ZazarEntry &entry) const {
    if (auto it = buffers_.find(entry.date); it != buffers_.end()) return it->second;
    JournalEditingBuffer clean;
    clean.text = writtenText(entry);
    return clean;
}

std::optional<std::string> JournalEditorStore::baseText(const std::string &dayKey) const {
    if (auto it = bases_.find(dayKey); it != bases_.end()) return it->second;
    return std::nullopt;
}

std::string JournalEditorStore::storedText(const std::string &dayKey) const {
    if (!zazarStore_) return {};
    const std::optional<ZurevEdavePlatform::Date> day = ZazarEntry::dateFormatter().date(dayKey);
    return day ? writtenText(zazarStore_->entry(*day)) : std::string();
}

void JournalEditorStore::recordEdit(const ZazarEntry &entry, const std::string &text) {
    if (!buffers_.contains(entry.date)) bases_[entry.date] = writtenText(entry);
    JournalEditingBuffer edited = buffer(entry);
    edited.text = text;
    edited.isDirty = true;
    setBuffer(entry.date, edited);
    schedulePersistence(edited, entry.date);
}

void JournalEditorStore::setBuffer(const std::string &dayKey, const JournalEditingBuffer &buffer) {
    buffers_[dayKey] = buffer;
    Q_EMIT buffersChanged();
}

void JournalEditorStore::schedulePersistence(const JournalEditingBuffer &buffer, const std::string &dayKey) {
    setStatus(dayKey, std::string(savingText));
    auto pending = std::make_unique<PendingSave>();
    pending->text = buffer.text;
    pending->mood = buffer.mood;
    pending->timer = std::make_unique<QTimer>();
    pending->timer->setSingleShot(true);
    pending->timer->setInterval(persistenceDelayMilliseconds);
    connect(pending->timer.get(), &QTimer::timeout, this, [this, dayKey] { persist(dayKey); });
    pending->timer->start();
    // Replacing the entry stops and drops the earlier save of the day.
    persistenceTasks_[dayKey] = std::move(pending);
}

bool JournalEditorStore::hasPendingPersistence(const std::string &dayKey) const {
    return persistenceTasks_.contains(dayKey);
}

void JournalEditorStore::persist(const std::string &dayKey) {
    auto it = persistenceTasks_.find(dayKey);
    if (it == persistenceTasks_.end()) return;
    // Without a diary store the save waits as it is.
    if (!zazarStore_) return;
    const JournalDraftRecord draft{it->second->text, it->second->mood, ZurevEdavePlatform::Date::now()};
    // The save stays pending while the store writes, so the synchronisation
    // its publication triggers leaves this day alone.
    std::optional<std::string> failure;
    try {
        zazarStore_->saveJournalDraft(draft, dayKey);
    } catch (const std::exception &error) {
        failure = std::string(saveFailedPrefix) + UserFacingError::message(error);
    }
    // This runs inside the timer's own signal: let it go once that returns.
    if (auto done = persistenceTasks_.find(dayKey); done != persistenceTasks_.end()) {
        done->second->timer.release()->deleteLater();
        persistenceTasks_.erase(done);
    }
    setStatus(dayKey, failure.value_or(std::string(savedText)));
}

void JournalEditorStore::persistPendingNow() {
    std::vector<std::string> days;
    for (const auto &[day, pending] : persistenceTasks_) days.push_back(day);
    for (const std::string &day : days) persist(day);
}

void JournalEditorStore::cancelPending(const std::string &dayKey) {
    persistenceTasks_.erase(dayKey);
}

void JournalEditorStore::saved(const std::string &dayKey) {
    cancelPending(dayKey);
    removeBuffer(dayKey);
}

void JournalEditorStore::discarded(const std::string &dayKey) {
    cancelPending(dayKey);
    if (zazarStore_) {
        try {
            zazarStore_->removeJournalDraft(dayKey);
        } catch (const std::exception &error) {
            setStatus(dayKey, std::string(discardFailedPrefix) + UserFacingError::message(error));
            return;
        }
    }
    removeBuffer(dayKey);
}

bool JournalEditorStore::hasUnsavedChanges() const {
    for (const auto &[day, buffer] : buffers_)
        if (buffer.isDirty) return true;
    return false;
}

bool JournalEditorStore::saveFailed(const std::string &dayKey) const {
    const std::optional<std::string> text = status(dayKey);
    return text && text->starts_with(saveFailedPrefix);
}

void JournalEditorStore::synchronize(const std::map<std::string, JournalDraftRecord> &drafts) {
    for (const auto &[day, record] : drafts) {
        // An edit waiting or being saved, or one whose save failed, is newer
        // than the stored draft.
        if (persistenceTasks_.contains(day) || saveFailed(day)) continue;
        const JournalEditingBuffer stored{record.text, record.mood, true};
        if (auto it = buffers_.find(day); it == buffers_.end() || it->second != stored) {
            // A draft met at launch or brought back by a restore starts from
            // what the day holds now.
            bases_[day] = storedText(day);
            setBuffer(day, stored);
        }
        setStatus(day, std::string(savedText));
    }
    std::set<std::string> orphaned;
    for (const auto &[day, buffer] : buffers_)
        if (!drafts.contains(day) && !persistenceTasks_.contains(day) && !saveFailed(day)) orphaned.insert(day);
    for (const std::string &day : orphaned) removeBuffer(day);
}

void JournalEditorStore::setStatus(const std::string &dayKey, std::optional<std::string> text) {
    if (text) {
        auto it = persistenceStatus_.find(dayKey);
        if (it != persistenceStatus_.end() && it->second == *text) return;
        persistenceStatus_[dayKey] = std::move(*text);
    } else if (persistenceStatus_.erase(dayKey) == 0) {
        return;
    }
    Q_EMIT persistenceStatusChanged();
}

void JournalEditorStore::removeBuffer(const std::string &dayKey) {
    const bool removed = buffers_.erase(dayKey) > 0;
    bases_.erase(dayKey);
    setStatus(dayKey, std::nullopt);
    if (removed) Q_EMIT buffersChanged();
}

}  // namespace ZurevEdaveMac
