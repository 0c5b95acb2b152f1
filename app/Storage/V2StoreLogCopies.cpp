#include "app/Storage/V2StoreLogCopies.h"

#include <utility>

#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/V2Store.h"
#include "platform/Threads.h"

namespace ZurevEdaveMac {

namespace {

std::mutex &testingLock() {
    static std::mutex lock;
    return lock;
}

std::function<void()> &copyStarts() {
    static std::function<void()> starts;
    return starts;
}

// How long the copier's connection waits on a lock held elsewhere; a copy
// never waits for readers or writers, only its opening's first read may.
constexpr int copierBusyMilliseconds = 2000;

}  // namespace

V2StoreLogCopies::V2StoreLogCopies(std::filesystem::path databaseURL) : databaseURL_(std::move(databaseURL)) {}

V2StoreLogCopies::~V2StoreLogCopies() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void V2StoreLogCopies::setCopyStartsForTesting(std::function<void()> starts) {
    std::lock_guard lock(testingLock());
    copyStarts() = std::move(starts);
}

void V2StoreLogCopies::watch(sqlite3 *writer) {
    sqlite3_wal_hook(writer, &V2StoreLogCopies::committed, this);
}

int V2StoreLogCopies::committed(void *self, sqlite3 *db, const char *name, int pages) {
    if (pages >= committerPages) {
        // The copier is behind (a stream of writes, or its connection would
        // not open): the log is not left to grow without end.
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= copyPages) {
        static_cast<V2StoreLogCopies *>(self)->wake();
    }
    return SQLITE_OK;
}

void V2StoreLogCopies::wake() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        wanted_ = true;
        // Made with the first full log: a store that never fills one has no thread.
        if (!thread_.joinable())
            thread_ = std::thread([this] {
                ZurevEdavePlatform::Threads::giveWayToMainThread();
                run();
            });
    }
    wake_.notify_one();
}

void V2StoreLogCopies::run() {
    sqlite3 *connection = nullptr;
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || wanted_; });
        if (stopping_) break;
        wanted_ = false;
        lock.unlock();
        {
            std::function<void()> starts;
            {
                std::lock_guard testing(testingLock());
                starts = copyStarts();
            }
            if (starts) starts();
        }
        SQLiteWaitLimit::Scope limit(copierBusyMilliseconds);
        if (connection == nullptr) {
            try {
                connection = DatabaseCipher::open(databaseURL_, V2Store::purpose, DatabaseCipher::readWriteFlags,
                                                  copierBusyMilliseconds, SQLiteWaitLimit::vfsName());
            } catch (const std::exception &) {
                // Tried again at the next full log; past committerPages the
                // committing thread copies.
                connection = nullptr;
            }
        }
        // Passive: as much of the log as no reader still needs, without waiting.
        if (connection != nullptr &&
            sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK)
            ++copies_;
        lock.lock();
    }
    lock.unlock();
    if (connection != nullptr) sqlite3_close(connection);
}

}  // namespace ZurevEdaveMac
