#include "app/Presentation/ReviewStoredReads.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <mutex>

#include "app/Analysis/ContextAssembler.h"
#include "app/Presentation/DayFigureKeeper.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/V2Store.h"
#include "app/Support/BackgroundWork.h"
#include "platform/Notifier.h"

namespace ZurevEdaveMac {

// The worker's connection to the fact store, opened at its first read and
// used by one read at a time.
struct ReviewStoredReads::Reader {
    std::optional<std::filesystem::path> facts;
    std::unique_ptr<V2Store> store;
};

// The older results database, which the reads' going takes from the worker.
struct ReviewStoredReads::Legacy {
    std::mutex lock;
    AppDatabase *database = nullptr;
};

namespace {

// The asked reads over the fact store; false when one met a lock held elsewhere.
bool readFacts(V2Store &store, const ReviewStoredReads::Ask &ask, ReviewStoredReads::Read &read) {
    if (factsReaderMetLock(store)) return false;
    if (store.db() == nullptr) return true;
    if (ask.month) {
        const std::vector<V2Store::AnalysisRunRecord> records =
            store.analysisRunRecords(TavikTaskKind::weeklyReview, ask.month->start, ask.month->end);
        // The headline as the answer check reads it, never the raw text.
        if (!records.empty())
            if (std::string headline = ContextAssembler::headline(records.back()); !headline.empty())
                read.summary = std::move(headline);
        if (factsReaderMetLock(store)) return false;
    }
    // Only what the answer check kept and stored with the period's reading.
    read.references = AIAssistantStore::storedEvidenceRefs(store, AITask::analysisWeekly, ask.startKey, ask.endKey);
    if (factsReaderMetLock(store)) return false;
    if (ask.restore) {
        read.restored = AIAssistantStore::readAnalysisResults(store, ask.startKey, ask.endKey);
        if (factsReaderMetLock(store)) return false;
    }
    return true;
}

}  // namespace

ReviewStoredReads::ReviewStoredReads(AIAssistantStore *ai, QObject *parent)
    : QObject(parent), ai_(ai), legacy_(std::make_shared<Legacy>()) {
    // A sync, or the store read again after a restore or a lock: the next
    // read opens it anew.
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::canonicalSyncDidChange, this,
            [this] { reader_.reset(); });
}

ReviewStoredReads::~ReviewStoredReads() {
    // A read of the older database under way ends first; none begins after.
    std::lock_guard lock(legacy_->lock);
    legacy_->database = nullptr;
}

void ReviewStoredReads::ask(Ask ask) {
    lastAsk_ = ask;
    if (inFlight_) {
        next_ = std::move(ask);
        return;
    }
    if (!ask.restore && read_ && read_->key == ask.key) return;
    start(std::move(ask));
}

void ReviewStoredReads::start(Ask ask) {
    inFlight_ = true;
    ++reads_;
    if (!reader_) {
        reader_ = std::make_shared<Reader>();
        reader_->facts = ai_->analysisStore().databaseURL();
    }
    // Taken at the first restore (no read is out: none holds the lock).
    if (ask.restore && legacy_->database == nullptr) legacy_->database = &ai_->legacyDatabase();
    // What a run sets from here on is newer than this read.
    const std::uint64_t taskStatesAt = ai_->taskStatesRevision();
    QPointer<ReviewStoredReads> self(this);
    startInBackground([self, reader = reader_, legacy = legacy_, ask = std::move(ask), taskStatesAt] {
        auto read = std::make_shared<Read>();
        read->key = ask.key;
        bool locked = false;
        if (reader->facts) {
            SQLiteWaitLimit::Scope limit(factsReaderBusyMilliseconds);
            if (!reader->store) reader->store = V2Store::openReader(*reader->facts, factsReaderBusyMilliseconds);
            locked = !readFacts(*reader->store, ask, *read);
        }
        if (ask.restore && !locked) {
            if (!read->restored)
                read->restored = AIAssistantStore::StoredAnalysisResults{ask.startKey, ask.endKey, {}, {}, std::nullopt};
            read->restored->taskStatesAt = taskStatesAt;
            std::lock_guard hold(legacy->lock);
            if (legacy->database != nullptr)
                read->restored->legacy =
                    AIAssistantStore::readLegacyAnalysisResults(*legacy->database, ask.startKey, ask.endKey);
        }
        // Posted to the application object, which outlives every page.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, read, locked, ask] {
                if (self) self->back(read, locked, ask);
            },
            Qt::QueuedConnection);
    });
}

void ReviewStoredReads::back(const std::shared_ptr<Read> &read, bool locked, const Ask &asked) {
    inFlight_ = false;
    std::optional<Ask> next = std::move(next_);
    next_.reset();
    if (locked) {
        reader_.reset();
        SQLiteWaitLimit::reportLockMet();
    }
    // Asked for something else meanwhile: this read is of the older ask.
    if (next && (next->key != asked.key || (next->restore && !asked.restore))) return start(std::move(*next));
    if (locked) {
        // The newest ask is read again once the store may answer (a read out
        // then retries by itself when it meets the lock again).
        if (retryPending_) return;
        retryPending_ = true;
        QTimer::singleShot(factsLockedRetryMilliseconds, this, [this] {
            retryPending_ = false;
            if (!inFlight_ && lastAsk_) ask(*lastAsk_);
        });
        return;
    }
    read_ = std::move(*read);
    Q_EMIT delivered();
}

}  // namespace ZurevEdaveMac
