#pragma once

// The virtual-machine steps of every statement a connection runs while
// counting is on: a measure of the work a read or write did (the index and
// table rows it walked) that does not depend on the machine's speed.

#include <cstdint>

#include <sqlcipher/sqlite3.h>

namespace ZurevEdaveTest {

class SQLiteStepCounter {
public:
    explicit SQLiteStepCounter(sqlite3 *db) : db_(db) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_PROFILE, &SQLiteStepCounter::finished, this);
    }
    ~SQLiteStepCounter() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    SQLiteStepCounter(const SQLiteStepCounter &) = delete;
    SQLiteStepCounter &operator=(const SQLiteStepCounter &) = delete;

    // The steps of the statements `run` finished.
    template <class Run>
    std::int64_t stepsOf(Run run) {
        steps_ = 0;
        counting_ = true;
        run();
        counting_ = false;
        return steps_;
    }

private:
    static int finished(unsigned, void *context, void *statement, void *) {
        auto *counter = static_cast<SQLiteStepCounter *>(context);
        if (counter->counting_)
            counter->steps_ +=
                sqlite3_stmt_status(static_cast<sqlite3_stmt *>(statement), SQLITE_STMTSTATUS_VM_STEP, 0);
        return 0;
    }

    sqlite3 *db_;
    std::int64_t steps_ = 0;
    bool counting_ = false;
};

}  // namespace ZurevEdaveTest
