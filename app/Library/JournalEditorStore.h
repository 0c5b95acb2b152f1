#pragma once

// The journal text a user is typing for a day but has not saved as the day's
// entry, with a durable encrypted copy (the day's journal draft) kept through
// the diary store half a second after the last edit. One per main window,
// confined to the main thread. Whatever the stored drafts say, a buffer whose
// save failed stays: its text exists nowhere else. Each unsaved day also
// remembers the saved text it was started from, so that an editor can tell
// when the saved entry changed underneath it (another device, a restore).

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "app/Models/ZazarData.h"

class QTimer;

namespace ZurevEdaveMac {

class ZazarStore;
struct JournalDraftRecord;

// The editor state of one day.
struct JournalEditingBuffer {
    std::string text;
    std::optional<std::int64_t> mood;
    // True while the text exists only as a buffer or a draft.
    bool isDirty = false;

    friend bool operator==(const JournalEditingBuffer &, const JournalEditingBuffer &) = default;
};

class JournalEditorStore : public QObject {
    Q_OBJECT
public:
    static constexpr int persistenceDelayMilliseconds = 500;
    static constexpr std::string_view savingText = "正在加密保存草稿…";
    static constexpr std::string_view savedText = "草稿已加密保存在本机";
    static constexpr std::string_view saveFailedPrefix = "草稿保存失败：";
    static constexpr std::string_view discardFailedPrefix = "丢弃失败：";

    explicit JournalEditorStore(QObject *parent = nullptr);
    ~JournalEditorStore() override;

    // Holds the diary store weakly and follows its stored drafts; the first
    // synchronisation runs at once. Attaching the same store again does nothing.
    void attach(ZazarStore *store);

    const std::map<std::string, JournalEditingBuffer> &buffers() const { return buffers_; }
    const std::map<std::string, std::string> &persistenceStatus() const { return persistenceStatus_; }
    std::optional<std::string> status(const std::string &dayKey) const;
    // The day's buffer, else a clean one from the entry's written text.
    JournalEditingBuffer buffer(const ZazarEntry &entry) const;
    // Records an edit: stores the buffer and schedules its draft save. The
    // first edit of a clean day remembers the entry's text as its base.
    void recordEdit(const ZazarEntry &entry, const std::string &text);
    // The saved text the day's unsaved text was started from; none for a
    // clean day.
    std::optional<std::string> baseText(const std::string &dayKey) const;
    void setBuffer(const std::string &dayKey, const JournalEditingBuffer &buffer);
    // Saves the buffer as the day's draft 0.5 s after the last call for that
    // day; a newer call replaces the pending save.
    void schedulePersistence(const JournalEditingBuffer &buffer, const std::string &dayKey);
    bool hasPendingPersistence(const std::string &dayKey) const;
    // Writes every scheduled draft at once: the application is ending and
    // its timers will not run again.
    void persistPendingNow();
    // The entry was saved: the day is clean again.
    void saved(const std::string &dayKey);
    // The user threw the day's draft away.
    void discarded(const std::string &dayKey);
    bool hasUnsavedChanges() const;

Q_SIGNALS:
    void buffersChanged();
    void persistenceStatusChanged();

private:
    struct PendingSave;

    void synchronize(const std::map<std::string, JournalDraftRecord> &drafts);
    void persist(const std::string &dayKey);
    void cancelPending(const std::string &dayKey);
    void setStatus(const std::string &dayKey, std::optional<std::string> text);
    void removeBuffer(const std::string &dayKey);
    bool saveFailed(const std::string &dayKey) const;
    // The diary's saved text of the day now; empty without a diary store.
    std::string storedText(const std::string &dayKey) const;

    std::map<std::string, JournalEditingBuffer> buffers_;
    std::map<std::string, std::string> persistenceStatus_;
    std::map<std::string, std::string> bases_;
    QPointer<ZazarStore> zazarStore_;
    std::map<std::string, std::unique_ptr<PendingSave>> persistenceTasks_;
    QMetaObject::Connection draftObserver_;
};

}  // namespace ZurevEdaveMac
