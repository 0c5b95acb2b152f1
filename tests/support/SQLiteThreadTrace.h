#pragma once

// Which threads touch SQLite while it lives: every connection opened (on any
// thread) and every statement run on those and on the connections it is told
// to watch, with the thread of each. A test of a window that must never wait
// on a store counts what the window's thread did, whatever the machine's load.

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZurevEdaveTest {

class SQLiteThreadTrace {
public:
    SQLiteThreadTrace() {
        std::lock_guard gate(gateMutex());
        current() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&SQLiteThreadTrace::attach));
    }
    ~SQLiteThreadTrace() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&SQLiteThreadTrace::attach));
        for (sqlite3 *db : watched_) sqlite3_trace_v2(db, 0, nullptr, nullptr);
        // A statement on a worker that found this trace has recorded into it
        // before it goes.
        std::lock_guard gate(gateMutex());
        current() = nullptr;
    }
    SQLiteThreadTrace(const SQLiteThreadTrace &) = delete;
    SQLiteThreadTrace &operator=(const SQLiteThreadTrace &) = delete;

    // Also a connection opened before the trace (it must outlive the trace).
    void watch(sqlite3 *db) {
        watched_.push_back(db);
        traceStatements(db);
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex_);
        return statements_;
    }
    // The statements run on the thread that made the trace.
    std::vector<std::string> takenOnWindowThread() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> taken;
        for (std::size_t at = 0; at < statements_.size(); ++at)
            if (statementThreads_[at] == windowThread_) taken.push_back(statements_[at]);
        return taken;
    }
    int connections() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // How many connections were opened or statements run on the thread that made the trace.
    int onWindowThread() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(threads_.begin(), threads_.end(), windowThread_));
    }

private:
    static std::atomic<SQLiteThreadTrace *> &current() {
        static std::atomic<SQLiteThreadTrace *> trace = nullptr;
        return trace;
    }
    // Held while a trace is found and recorded into, and while it is set or cleared.
    static std::mutex &gateMutex() {
        static std::mutex gate;
        return gate;
    }
    static int attach(sqlite3 *db, const char **, const void *) {
        std::unique_lock gate(gateMutex());
        if (SQLiteThreadTrace *trace = current()) {
            std::lock_guard lock(trace->mutex_);
            ++trace->opened_;
            trace->threads_.push_back(std::this_thread::get_id());
        }
        gate.unlock();
        traceStatements(db);
        return SQLITE_OK;
    }
    static void traceStatements(sqlite3 *db) {
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void *, void *statement, void *) {
                const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
                std::lock_guard gate(gateMutex());
                if (SQLiteThreadTrace *trace = current()) {
                    std::lock_guard lock(trace->mutex_);
                    trace->statements_.push_back(sql != nullptr ? sql : "");
                    trace->statementThreads_.push_back(std::this_thread::get_id());
                    trace->threads_.push_back(std::this_thread::get_id());
                }
                return 0;
            },
            nullptr);
    }

    std::mutex mutex_;
    std::vector<std::string> statements_;
    std::vector<std::thread::id> threads_;
    std::vector<std::thread::id> statementThreads_;
    std::vector<sqlite3 *> watched_;
    int opened_ = 0;
    const std::thread::id windowThread_ = std::this_thread::get_id();
};

}  // namespace ZurevEdaveTest
