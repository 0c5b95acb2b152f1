#include "app/AI/AIAssistantStoreRestore.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <mutex>

#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreWorkerRead.h"
#include "app/Support/BackgroundWork.h"

namespace ZurevEdaveMac {

// What the reads share with their worker: the older database, which the
// reads' going takes from the worker, and the newest ask.
struct StoredAnalysisReads::Shared {
    std::mutex legacyLock;
    AppDatabase *legacy = nullptr;
    // A read of an older ask does no work.
    std::atomic<std::uint64_t> latest = 0;

    void readLegacy(AIAssistantStore::StoredAnalysisResults &read) {
        const std::lock_guard hold(legacyLock);
        if (legacy)
            read.legacy = AIAssistantStore::readLegacyAnalysisResults(*legacy, read.startDate, read.endDate);
    }
};

StoredAnalysisReads::StoredAnalysisReads(AIAssistantStore *ai, QObject *parent)
    : QObject(parent), ai_(ai), shared_(std::make_shared<Shared>()) {
    if (ai) shared_->legacy = &ai->legacyDatabase();
}

StoredAnalysisReads::~StoredAnalysisReads() {
    shared_->latest.fetch_add(1);
    // A read of the older database under way ends first; none begins after.
    const std::lock_guard hold(shared_->legacyLock);
    shared_->legacy = nullptr;
}

void StoredAnalysisReads::ask(const std::string &startDate, const std::string &endDate) {
    asked_ = Asked{shared_->latest.fetch_add(1) + 1, startDate, endDate};
    start();
}

void StoredAnalysisReads::cancel() {
    if (!asked_) return;
    asked_.reset();
    shared_->latest.fetch_add(1);
}

void StoredAnalysisReads::start() {
    ++reads_;
    const std::uint64_t number = asked_->number;
    // What a run sets from here on is newer than this read.
    auto read = std::make_shared<AIAssistantStore::StoredAnalysisResults>(AIAssistantStore::StoredAnalysisResults{
        asked_->startDate, asked_->endDate, {}, {}, ai_ ? std::optional(ai_->taskStatesRevision()) : std::nullopt});
    const std::optional<std::filesystem::path> facts = ai_ ? ai_->analysisStore().databaseURL() : std::nullopt;
    if (!facts) {
        // A fact store without a file (never the application's) is read here.
        QTimer::singleShot(0, this, [this, number, read] {
            if (!asked_ || asked_->number != number) return;
            if (ai_) read->stored = AIAssistantStore::readAnalysisResults(ai_->analysisStore(), read->startDate,
                                                                          read->endDate).stored;
            shared_->readLegacy(*read);
            back(number, read, false);
        });
        return;
    }
    V2StoreWorkerRead::start(
        this, *facts, V2StoreWorkerRead::pageReadBusyMilliseconds,
        [shared = shared_, read, number](V2Store &reader) {
            if (shared->latest.load() != number) return true;
            read->stored = AIAssistantStore::readAnalysisResults(reader, read->startDate, read->endDate).stored;
            if (reader.lastError()) return false;
            shared->readLegacy(*read);
            return true;
        },
        [this, number, read](const V2StoreWorkerRead::Result &result) {
            if (result.outcome != V2StoreWorkerRead::Outcome::failed)
                return back(number, read, result.outcome == V2StoreWorkerRead::Outcome::locked);
            // A fact store that does not open or read gives nothing of its
            // own, as the window's read of it would; the older results still count.
            read->stored.clear();
            QPointer<StoredAnalysisReads> self(this);
            startInBackground([self, shared = shared_, read, number] {
                if (shared->latest.load() == number) shared->readLegacy(*read);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, read, number] {
                        if (self) self->back(number, read, false);
                    },
                    Qt::QueuedConnection);
            });
        });
}

void StoredAnalysisReads::back(std::uint64_t number, std::shared_ptr<AIAssistantStore::StoredAnalysisResults> read,
                               bool locked) {
    // Asked for something else since, or no more.
    if (!asked_ || asked_->number != number) return;
    if (locked) {
        // The newest ask then, which may be a later one that met the lock too.
        V2StoreWorkerRead::retryAfterLock(this, retryPending_, [this] {
            if (asked_) start();
        });
        return;
    }
    asked_.reset();
    Q_EMIT delivered(*read);
}

}  // namespace ZurevEdaveMac
