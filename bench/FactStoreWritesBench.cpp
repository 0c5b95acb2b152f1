// The fact store's writes of the activity projection under its two journal
// settings, in a fresh keyed database in a folder under $TMPDIR (on disk:
// point TMPDIR at a disk folder, not a tmpfs, to see the syncs):
//   /0  the store's setting: a write-ahead log synced at checkpoints
//       (journal_mode=WAL, synchronous=NORMAL);
//   /1  a rollback journal synced at every commit (journal_mode=DELETE,
//       synchronous=FULL), the setting before.
//   BM_MonthRebuild        a month of days (30 × 271 sessions), each day's
//                          activity and episode rows in one transaction;
//   BM_MonthRebuildPerRow  the same rows, each in its own transaction;
//   BM_SwitchWrites        200 application switches' writes: the session's
//                          event, its activity row, its episode and the day's
//                          digest in one transaction each; per_switch_ms.
// Each reports ms and limit_ratio: its time over plain keyed inserts of the
// same number of rows, in one transaction, into a table of the activity
// table's columns in the same database, measured in the same run.

#include <benchmark/benchmark.h>

#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Capture/ActivityV2Projection.h"
#include "app/Storage/V2Store.h"
#include "platform/Paths.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
using Clock = std::chrono::steady_clock;

const ZurevEdaveCore::TavikDeviceID benchDevice("mac_bench0000-0000-4000-8000-000000000051");
constexpr int days = 30;
constexpr int sessionsPerDay = 271;

const std::filesystem::path &benchHome() {
    static const std::filesystem::path home = [] {
        std::string pattern = (ZurevEdavePlatform::Paths::temporaryDirectory() / "fact-writes-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        setenv("CFFIXED_USER_HOME", pattern.c_str(), 1);
        setenv("TAVIK_ZAZAR_MAC_TEST_HOME", pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    return home;
}

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void exec(sqlite3 *db, const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// A fresh store in the journal setting of the benchmark's argument.
std::unique_ptr<V2Store> freshStore(const benchmark::State &state) {
    static int made = 0;
    auto store = std::make_unique<V2Store>(benchHome() / ("store-" + std::to_string(++made)) / "tavik-v2.db",
                                           benchDevice);
    if (store->db() == nullptr) std::abort();
    if (state.range(0) == 1) {
        exec(store->db(), "PRAGMA journal_mode=DELETE");
        exec(store->db(), "PRAGMA synchronous=FULL");
    }
    exec(store->db(),
         "CREATE TABLE IF NOT EXISTS plain_rows (id TEXT PRIMARY KEY, start_time REAL NOT NULL, end_time REAL NOT "
         "NULL, group_key TEXT NOT NULL, primary_app TEXT, category TEXT NOT NULL, evidence_ids TEXT NOT NULL)");
    return store;
}

std::vector<std::vector<ActivitySession>> month() {
    std::vector<std::vector<ActivitySession>> result;
    const char *apps[][3] = {{"Xcode", "com.apple.dt.Xcode", "工作"},
                             {"微信", "com.tencent.xinWeChat", "沟通"},
                             {"Safari", "com.apple.Safari", "浏览"},
                             {"音乐", "com.apple.Music", "娱乐"}};
    for (int day = 0; day < days; ++day) {
        std::vector<ActivitySession> sessions;
        const Date start = Date::fromUnix(1'704'067'200.0 + 86400.0 * day + 8 * 3600);
        for (int index = 0; index < sessionsPerDay; ++index) {
            const auto &app = apps[(index / 3) % 4];
            ActivitySession session;
            session.id = Uuid::random();
            session.appName = app[0];
            session.bundleID = app[1];
            session.category = app[2];
            session.windowTitle = "窗口 " + std::to_string(index % 9);
            session.start = start.addingSeconds(index * 200.0);
            session.end = session.start.addingSeconds(150);
            sessions.push_back(std::move(session));
        }
        result.push_back(std::move(sessions));
    }
    return result;
}

// Plain inserts of `rows` rows in one transaction: what the keyed file and
// the disk cost alone.
double plainInserts(V2Store &store, int rows) {
    const auto start = Clock::now();
    exec(store.db(), "BEGIN IMMEDIATE");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(store.db(),
                       "INSERT INTO plain_rows(id, start_time, end_time, group_key, primary_app, category, "
                       "evidence_ids) VALUES (?, ?, ?, 'xcode', 'Xcode', 'focused', '[]')",
                       -1, &insert, nullptr);
    for (int row = 0; row < rows; ++row) {
        const std::string id = Uuid::random().uuidString();
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, row);
        sqlite3_bind_double(insert, 3, row + 1.0);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    }
    sqlite3_finalize(insert);
    exec(store.db(), "COMMIT");
    return since(start);
}

void report(benchmark::State &state, double seconds, double limit) {
    state.counters["ms"] = seconds * 1000;
    state.counters["limit_ms"] = limit * 1000;
    if (limit > 0) state.counters["limit_ratio"] = seconds / limit;
}

void BM_MonthRebuild(benchmark::State &state) {
    const auto sessions = month();
    for (auto _ : state) {
        auto store = freshStore(state);
        const auto start = Clock::now();
        for (const auto &day : sessions)
            if (!ActivityV2Projection::rebuildDay(day, *store)) state.SkipWithError("a day was not written");
        const double seconds = since(start);
        state.SetIterationTime(seconds);
        report(state, seconds, plainInserts(*store, days * sessionsPerDay));
    }
}
BENCHMARK(BM_MonthRebuild)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MonthRebuildPerRow(benchmark::State &state) {
    const auto sessions = month();
    for (auto _ : state) {
        auto store = freshStore(state);
        const auto start = Clock::now();
        for (const auto &day : sessions) {
            for (const ActivitySession &session : day) store->insertActivity(ActivityV2Projection::activity(session));
            for (const Episode &episode : ActivityV2Projection::episodes(day)) store->insertEpisode(episode);
        }
        const double seconds = since(start);
        state.SetIterationTime(seconds);
        report(state, seconds, plainInserts(*store, days * sessionsPerDay));
    }
}
BENCHMARK(BM_MonthRebuildPerRow)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SwitchWrites(benchmark::State &state) {
    const auto sessions = month();
    constexpr int switches = 200;
    for (auto _ : state) {
        auto store = freshStore(state);
        for (const auto &day : sessions) ActivityV2Projection::rebuildDay(day, *store);
        const auto start = Clock::now();
        for (int index = 0; index < switches; ++index) {
            const ActivitySession &session = sessions[static_cast<std::size_t>(index % days)]
                                                     [static_cast<std::size_t>(index / days)];
            const bool written = store->writeTogether([&] {
                return store->insertRawEvent(ActivityV2Projection::rawEvent(session, true, session.end)) &&
                       store->insertActivity(ActivityV2Projection::activity(session)) &&
                       store->insertEpisode(ActivityV2Projection::episodes({session}).front()) &&
                       store->setActivityProjectionDigest("day-" + std::to_string(index % days),
                                                          session.id.uuidString());
            });
            if (!written) state.SkipWithError("a switch was not written");
        }
        const double seconds = since(start);
        state.SetIterationTime(seconds);
        report(state, seconds, plainInserts(*store, switches * 4));
        state.counters["per_switch_ms"] = seconds / switches * 1000;
    }
}
BENCHMARK(BM_SwitchWrites)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
