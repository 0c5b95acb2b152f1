// Appending to the V2 fact store beside a baseline in the same run and the
// same keyed database: 100,000 raw events through insertRawEvent and 100,000
// state operations through appendStateOperationsAtomically, each against a
// plain INSERT of the same rows into a table of the same columns and
// indexes, committed in the same transaction sizes. The append benchmarks
// report their time as "ratio" to the baseline (goals: raw events one per
// transaction at most 1.3, operations at most 3); the raw events' also their
// longest single append as "longest_ms".
// BM_SharedRecordsAfterOneRecordMore: with 10,000 shared records in the log,
// one record more and then the resolved records read again, as a page reads
// them after a save; reported as "ratio" of the read to the append of that
// record in the same run, beside whole_ms, the first read's resolution of
// the whole log (goal: read_ms within one 16 ms frame, far below whole_ms).
// BM_OpenReader: a reader connection of the same store opened and closed, as
// a page's or a worker's read opens one, beside one derivation of a key from
// its passphrase as the cipher makes it (PBKDF2-HMAC-SHA1, 64,000 rounds) in
// the same run; "ratio" is an open over that derivation (goal: well below 1,
// the derivation is made once in the process, not at every open).
// The database lives in a fresh folder under $TMPDIR; point TMPDIR at a
// tmpfs to measure without the disk's fsync.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <sqlcipher/sqlite3.h>

#include "CountingHeap.h"
#include "app/Storage/V2Store.h"
#include "core/SharedRecordContents.h"
#include "core/SharedUserState.h"
#include "platform/Bytes.h"
#include "platform/Json.h"
#include "platform/Paths.h"

namespace {

using namespace ZurevEdaveMac;
using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
using Clock = std::chrono::steady_clock;

// V2STORE_BENCH_ROWS overrides the row count for quick looks (a multiple of draftsPerAppend).
const std::size_t rowCount = [] {
    const char *text = std::getenv("V2STORE_BENCH_ROWS");
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : std::size_t{100'000};
}();
// Operations are appended in calls of this many drafts (one transaction each).
constexpr std::size_t draftsPerAppend = 100;

const TavikDeviceID benchDevice("mac_bench0000-0000-4000-8000-000000000001");

// The store's key and files stay inside a private temporary home.
const std::filesystem::path &benchHome() {
    static const std::filesystem::path home = [] {
        std::string pattern = (ZurevEdavePlatform::Paths::temporaryDirectory() / "v2store-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        setenv("CFFIXED_USER_HOME", pattern.c_str(), 1);
        setenv("TAVIK_ZAZAR_MAC_TEST_HOME", pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    return home;
}

struct Baselines {
    double events = 0;
    double operations = 0;
};
Baselines &baselines() {
    static Baselines values;
    return values;
}

V2Store &store() {
    static std::unique_ptr<V2Store> instance = [] {
        auto made = std::make_unique<V2Store>(benchHome() / "tavik-v2.db", benchDevice);
        if (made->db() == nullptr) std::abort();
        // Baseline tables: the same columns and indexes as the store's tables.
        const char *schema[] = {
            "CREATE TABLE plain_events (id TEXT PRIMARY KEY, origin_device_id TEXT NOT NULL DEFAULT '', "
            "origin_sequence INTEGER NOT NULL DEFAULT 0, timestamp REAL NOT NULL, recorded_at REAL NOT NULL DEFAULT 0, "
            "observed_timezone TEXT, source TEXT NOT NULL, kind TEXT NOT NULL, payload_json TEXT NOT NULL DEFAULT "
            "'{}', source_hash TEXT NOT NULL DEFAULT '')",
            "CREATE INDEX plain_events_ts ON plain_events(timestamp)",
            "CREATE UNIQUE INDEX plain_events_origin ON plain_events(origin_device_id, origin_sequence) WHERE "
            "origin_device_id != '' AND origin_sequence > 0",
            "CREATE INDEX plain_events_origin_time ON plain_events(origin_device_id, timestamp)",
            "CREATE TABLE plain_operations (operation_id TEXT PRIMARY KEY, actor_device_id TEXT NOT NULL, "
            "origin_sequence INTEGER NOT NULL, logical_millis INTEGER NOT NULL, logical_counter INTEGER NOT NULL, "
            "target_id TEXT NOT NULL, field_key TEXT NOT NULL, operation_type TEXT NOT NULL, payload BLOB NOT NULL, "
            "causal_frontier_json TEXT NOT NULL DEFAULT '{}', created_at REAL NOT NULL)",
            "CREATE INDEX plain_operations_target ON plain_operations(target_id, field_key, logical_millis, "
            "logical_counter)",
            "CREATE UNIQUE INDEX plain_operations_origin ON plain_operations(actor_device_id, origin_sequence)",
        };
        for (const char *sql : schema)
            if (sqlite3_exec(made->db(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        return made;
    }();
    return *instance;
}

RawEvent benchEvent(std::size_t index) {
    RawEvent event;
    event.id = Uuid::random();
    event.timestamp = Date::fromUnix(1'700'000'000.0 + static_cast<double>(index));
    event.recordedAt = event.timestamp;
    event.observedTimeZoneIdentifier = "Asia/Shanghai";
    event.source = RawEventSource::systemApp;
    event.kind = RawEventKind::appForeground;
    event.payload.appName = "Xcode";
    event.payload.bundleID = "com.apple.dt.Xcode";
    event.payload.windowTitle = "V2Store.cpp — window " + std::to_string(index % 50);
    event.sourceHash = "hash-" + std::to_string(index);
    return event;
}

StateOperationDraft benchDraft(std::size_t index) {
    return StateOperationDraft{Uuid::random(), "habit:preference:key-" + std::to_string(index % 1000), "value",
                               "habit.preference.set", ZurevEdavePlatform::bytesOf("\"weekly\"")};
}

// Each run of a plain benchmark numbers its rows after the earlier runs'
// (repetitions), as the store numbers its own after what it holds.
std::size_t sequenceBase(const std::string &table) {
    static std::map<std::string, std::size_t> runs;
    return runs[table]++ * rowCount;
}

void exec(const char *sql) {
    if (sqlite3_exec(store().db(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// Prints the figure, its limit (the plain inserts), the ratio and the heap
// peak since `heap` began.
void reportRatio(benchmark::State &state, double seconds, double baseline,
                 const CountingHeap::Window &heap = CountingHeap::Window()) {
    state.SetItemsProcessed(static_cast<std::int64_t>(rowCount));
    state.counters["seconds"] = seconds;
    state.counters["limit_s"] = baseline;
    if (baseline > 0) state.counters["ratio"] = seconds / baseline;
    state.counters["heap_peak_MB"] = heap.peakMegabytes();
}

// One plain keyed insert of `event` in its own transaction, into `table` (a
// table of the store's columns and indexes), the statement prepared afresh.
void plainInsert(const char *table, const RawEvent &event, std::size_t sequence) {
    exec("BEGIN IMMEDIATE");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(store().db(),
                       (std::string("INSERT INTO ") + table +
                        "(id, origin_device_id, origin_sequence, timestamp, recorded_at, observed_timezone, source, "
                        "kind, payload_json, source_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                           .c_str(),
                       -1, &insert, nullptr);
    std::string id = event.id.uuidString();
    std::string payload = ZurevEdavePlatform::encodeJson(toJson(event.payload));
    std::string source = event.persistedSource(), kind = event.persistedKind();
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, benchDevice.rawValue.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(sequence));
    sqlite3_bind_double(insert, 4, event.timestamp.unixSeconds());
    sqlite3_bind_double(insert, 5, event.recordedAt.unixSeconds());
    sqlite3_bind_text(insert, 6, event.observedTimeZoneIdentifier->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 7, source.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 8, kind.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 9, payload.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 10, event.sourceHash.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_finalize(insert);
    exec("COMMIT");
}

// One event per transaction, as insertRawEvent commits.
void BM_Baseline_PlainEventInserts(benchmark::State &state) {
    std::vector<RawEvent> events;
    for (std::size_t index = 0; index < rowCount; ++index) events.push_back(benchEvent(index));
    const std::size_t base = sequenceBase("plain_events");
    for (auto _ : state) {
        auto start = Clock::now();
        for (std::size_t index = 0; index < rowCount; ++index)
            plainInsert("plain_events", events[index], base + index + 1);
        baselines().events = std::chrono::duration<double>(Clock::now() - start).count();
    }
    reportRatio(state, baselines().events, baselines().events);
}
BENCHMARK(BM_Baseline_PlainEventInserts)->Iterations(1)->Unit(benchmark::kMillisecond);

// The appends and their limit in alternating rounds of a thousand events:
// plain inserts into a table of their own that grows beside raw_events, so
// a change of load on a shared machine hits both alike.
void BM_AppendRawEvents(benchmark::State &state) {
    std::vector<RawEvent> events;
    for (std::size_t index = 0; index < rowCount; ++index) events.push_back(benchEvent(index));
    exec("CREATE TABLE IF NOT EXISTS plain_events_beside (id TEXT PRIMARY KEY, origin_device_id TEXT NOT NULL "
         "DEFAULT '', origin_sequence INTEGER NOT NULL DEFAULT 0, timestamp REAL NOT NULL, recorded_at REAL NOT NULL "
         "DEFAULT 0, observed_timezone TEXT, source TEXT NOT NULL, kind TEXT NOT NULL, payload_json TEXT NOT NULL "
         "DEFAULT '{}', source_hash TEXT NOT NULL DEFAULT '')");
    exec("CREATE INDEX IF NOT EXISTS plain_events_beside_ts ON plain_events_beside(timestamp)");
    exec("CREATE UNIQUE INDEX IF NOT EXISTS plain_events_beside_origin ON plain_events_beside(origin_device_id, "
         "origin_sequence) WHERE origin_device_id != '' AND origin_sequence > 0");
    exec("CREATE INDEX IF NOT EXISTS plain_events_beside_origin_time ON plain_events_beside(origin_device_id, "
         "timestamp)");
    constexpr std::size_t round = 1000;
    double seconds = 0;
    double limit = 0;
    // The longest single append: a write that waits on the disk (a copy of
    // the log into the file) is a wait of the thread that made it.
    double longest = 0;
    CountingHeap::Window heap;
    const std::size_t base = sequenceBase("plain_events_beside");
    for (auto _ : state) {
        for (std::size_t first = 0; first < rowCount; first += round) {
            const std::size_t last = std::min(rowCount, first + round);
            auto start = Clock::now();
            for (std::size_t index = first; index < last; ++index)
                plainInsert("plain_events_beside", events[index], base + index + 1);
            limit += std::chrono::duration<double>(Clock::now() - start).count();
            start = Clock::now();
            for (std::size_t index = first; index < last; ++index) {
                const auto one = Clock::now();
                if (!store().insertRawEvent(events[index]))
                    state.SkipWithError(store().lastError().value_or("insert").c_str());
                longest = std::max(longest, std::chrono::duration<double>(Clock::now() - one).count());
            }
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    reportRatio(state, seconds, limit, heap);
    state.counters["longest_ms"] = longest * 1000;
}
BENCHMARK(BM_AppendRawEvents)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Baseline_PlainOperationInserts(benchmark::State &state) {
    std::vector<StateOperationDraft> drafts;
    for (std::size_t index = 0; index < rowCount; ++index) drafts.push_back(benchDraft(index));
    const std::string frontier = "{\"operationSequences\":{},\"sequences\":{}}";
    const std::size_t base = sequenceBase("plain_operations");
    for (auto _ : state) {
        auto start = Clock::now();
        for (std::size_t first = 0; first < rowCount; first += draftsPerAppend) {
            exec("BEGIN IMMEDIATE");
            for (std::size_t index = first; index < first + draftsPerAppend; ++index) {
                const StateOperationDraft &draft = drafts[index];
                sqlite3_stmt *insert = nullptr;
                sqlite3_prepare_v2(store().db(),
                                   "INSERT INTO plain_operations(operation_id, actor_device_id, origin_sequence, "
                                   "logical_millis, logical_counter, target_id, field_key, operation_type, payload, "
                                   "causal_frontier_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                   -1, &insert, nullptr);
                std::string id = draft.id.uuidString();
                sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, benchDevice.rawValue.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(base + index + 1));
                sqlite3_bind_int64(insert, 4, 1'700'000'000'000 + static_cast<sqlite3_int64>(index));
                sqlite3_bind_int64(insert, 5, 0);
                sqlite3_bind_text(insert, 6, draft.targetID.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 7, draft.fieldKey.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 8, draft.operationType.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_blob(insert, 9, draft.payload.data(), static_cast<int>(draft.payload.size()),
                                  SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 10, frontier.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_double(insert, 11, 1'700'000'000.0);
                if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
                sqlite3_finalize(insert);
            }
            exec("COMMIT");
        }
        baselines().operations = std::chrono::duration<double>(Clock::now() - start).count();
    }
    reportRatio(state, baselines().operations, baselines().operations);
}
BENCHMARK(BM_Baseline_PlainOperationInserts)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AppendStateOperations(benchmark::State &state) {
    std::vector<StateOperationDraft> drafts;
    for (std::size_t index = 0; index < rowCount; ++index) drafts.push_back(benchDraft(index));
    double seconds = 0;
    CountingHeap::Window heap;
    for (auto _ : state) {
        auto start = Clock::now();
        for (std::size_t first = 0; first < rowCount; first += draftsPerAppend) {
            std::vector<StateOperationDraft> call(
                drafts.begin() + static_cast<std::ptrdiff_t>(first),
                drafts.begin() + static_cast<std::ptrdiff_t>(first + draftsPerAppend));
            if (!store().appendStateOperationsAtomically(call))
                state.SkipWithError(store().lastError().value_or("append").c_str());
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    reportRatio(state, seconds, baselines().operations, heap);
}
BENCHMARK(BM_AppendStateOperations)->Iterations(1)->Unit(benchmark::kMillisecond);

TavikSharedStateRecord benchNoteRecord(std::size_t index) {
    TavikQuickCaptureMetadata metadata(Uuid::random(), index % 2 ? "work" : "life", index % 7 == 0,
                                       Date(700'000'000.0 + static_cast<double>(index) * 60));
    return *TavikSharedStateRecord::quickCaptureMetadata(metadata, "current");
}

void BM_SharedRecordsAfterOneRecordMore(benchmark::State &state) {
    constexpr std::size_t stored = 10'000;
    constexpr std::size_t perWrite = 100;
    for (std::size_t first = 0; first < stored; first += perWrite)
        if (!store().writeTogether([&] {
                for (std::size_t index = first; index < first + perWrite; ++index)
                    if (!store().persistSharedUserRecord(benchNoteRecord(index))) return false;
                return true;
            }))
            state.SkipWithError("records");
    const auto whole = Clock::now();
    if (store().sharedUserRecordList()->size() < stored) state.SkipWithError("read");
    state.counters["whole_ms"] = 1000 * std::chrono::duration<double>(Clock::now() - whole).count();
    double appends = 0, reads = 0;
    std::size_t next = stored;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!store().persistSharedUserRecord(benchNoteRecord(next++))) state.SkipWithError("append");
        appends += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        benchmark::DoNotOptimize(store().sharedUserRecordList());
        reads += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const auto count = static_cast<double>(state.iterations());
    state.counters["read_ms"] = 1000 * reads / count;
    state.counters["append_ms"] = 1000 * appends / count;
    if (appends > 0) state.counters["ratio"] = reads / appends;
}
BENCHMARK(BM_SharedRecordsAfterOneRecordMore)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_OpenReader(benchmark::State &state) {
    const V2Store::ReaderOrigin origin = *store().readerOrigin();
    // The first open in the process may derive the key; the measure is of the opens after it.
    if (V2Store::openReader(origin, 2000)->db() == nullptr) state.SkipWithError("reader");
    double opens = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::unique_ptr<V2Store> reader = V2Store::openReader(origin, 2000);
        if (reader->db() == nullptr) state.SkipWithError("reader");
        opens += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const std::string passphrase(64, 'p');
    const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char key[32];
    const auto start = Clock::now();
    if (PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()), salt, 16, 64'000, 32, key) != 1)
        state.SkipWithError("derivation");
    const double derivation = std::chrono::duration<double>(Clock::now() - start).count();
    const double each = opens / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["open_ms"] = 1000 * each;
    state.counters["derivation_ms"] = 1000 * derivation;
    state.counters["ratio"] = each / derivation;
}
BENCHMARK(BM_OpenReader)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
