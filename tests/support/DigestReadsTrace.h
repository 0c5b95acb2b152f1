#pragma once

// What a day's digest is compared with and is read over SQL (the browser
// visits of the older database; the place samples, rules and memories of the
// fact store), as a SQLiteThreadTrace saw the window's thread run it. The
// trace watches the older database's one connection through this header.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "platform/Uuid.h"
#include "support/SQLiteThreadTrace.h"

namespace ZurevEdaveMac {
struct AppDatabaseTestAccess {
    static sqlite3 *connection(AppDatabase &database) { return database.db_; }
};
}  // namespace ZurevEdaveMac

namespace ZurevEdaveTest {

// Watches the older database's connection, opened before the trace.
inline void watchLegacy(SQLiteThreadTrace &trace, ZurevEdaveMac::AppDatabase &legacy) {
    trace.watch(ZurevEdaveMac::AppDatabaseTestAccess::connection(legacy));
}

// The reads of those rows (a store's own checks while it writes them aside).
inline std::vector<std::string> digestReadsOnWindowThread(SQLiteThreadTrace &trace) {
    std::vector<std::string> found;
    for (const std::string &sql : trace.takenOnWindowThread()) {
        if (sql.rfind("SELECT", 0) != 0) continue;
        for (const char *read : {"FROM chrome_visits", "payload_json, source_hash FROM raw_events", "FROM habit_rules",
                                 "FROM memories", "FROM memory_confirmations"})
            if (sql.find(read) != std::string::npos) {
                found.push_back(sql);
                break;
            }
    }
    return found;
}

// The reads of a range's stored AI results (the fact store's canonical
// revisions and latest runs, the older database's results) among `statements`.
inline std::vector<std::string> storedResultReads(const std::vector<std::string> &statements) {
    std::vector<std::string> found;
    for (const std::string &sql : statements) {
        if (sql.rfind("SELECT", 0) != 0) continue;
        for (const char *read : {"WHERE is_canonical = 1", "FROM analysis_runs WHERE dedup_key = ?", "FROM ai_results"})
            if (sql.find(read) != std::string::npos) {
                found.push_back(sql);
                break;
            }
    }
    return found;
}

// Files a daily report of the day in the fact store, as a run of the day.
inline bool storeDailyReport(ZurevEdaveMac::V2Store &facts, const std::string &day, const std::string &answer,
                             ZurevEdavePlatform::Date at) {
    ZurevEdaveMac::AnalysisRun run;
    run.id = ZurevEdavePlatform::Uuid::random();
    run.task = ZurevEdaveMac::TavikTaskKind::dailyOverview;
    run.outputText = answer;
    run.model = "m";
    run.createdAt = at;
    return facts.storeAnalysisRun(run, "dailyOverview|d-" + day, "d-" + day, {}, std::nullopt);
}

// Waits, without serving the window's loop, until `count` reads of the older
// database's stored results ran (a read of a range's stored results reads it
// last): that many reads ended on their worker, their arrival waits for the loop.
inline bool waitForLegacyResultReads(SQLiteThreadTrace &trace, std::size_t count, int timeoutMs = 30'000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t read = 0;
        for (const std::string &sql : storedResultReads(trace.taken()))
            read += sql.find("FROM ai_results") != std::string::npos;
        if (read >= count) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace ZurevEdaveTest
