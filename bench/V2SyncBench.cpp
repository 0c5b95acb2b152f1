// A two-device sync through a shared folder with the real coordinator and
// two keyed fact stores. A writes the events and operations and publishes
// them. Against a plain INSERT of the same rows into B's keyed database,
// committed in the same transaction sizes (128 rows), in the same run:
//   ImportBatches     A's batches imported straight into a third store, one
//                     transaction per batch (goal: ratio at most 2);
//   SyncRun           B's one sync run that reads, opens, imports, reconciles
//                     and verifies everything.
// The state digest over everything B then holds is measured against one
// unordered SELECT of the same rows (goal: ratio at most 2.5). Growth imports
// batches into a store that already holds 500,000 events of the same device
// and the same batches into an empty store: per-batch time must not grow with
// the stored rows (ratio near 1).
// Each prints seconds, limit_s, ratio and heap_peak_MB (the most C++ heap held
// at once during the timed work; SQLCipher's page cache is not in it).
// YearOfSyncs simulates a year of two devices sharing the folder, each with
// its own store and the real sync run: the day's capture sessions (280 a day)
// spread over the waking hours, a few quick notes and journal edits a day,
// and runs of each device on a simulated clock; then a third device imports
// the whole folder in its first run (the timed work) and must hold every
// event of both. It prints last_day_run_ms and last_day_longest_run_ms, the
// median and the longest run of the last simulated day (what a run costs by
// then, on the thread that runs it), and last_day_window_wait_ms, the longest
// a small read of the store on another thread (the window's) waited for
// those runs,
// folder_per_distinct, the bytes of the folder's event and operation objects
// per byte of the same records sealed once in the batches the stores cut
// (goal: below 2), the objects in the folder beside the runs made, and
// import_s. Every run reads the whole folder, so a run every five minutes for
// a year (REPLICATION_YEAR_RUNS_PER_DAY=288) takes hours: by default a device
// runs every two hours (12 a day). REPLICATION_YEAR_DAYS (365) and
// REPLICATION_YEAR_SESSIONS_PER_DAY (280) change the rest.
// V2SYNC_BENCH_EVENTS, V2SYNC_BENCH_OPERATIONS and V2SYNC_BENCH_STORED
// override the sizes (100,000, 20,000 and 500,000) for quick looks. Files
// live in a fresh folder under $TMPDIR; point TMPDIR at a tmpfs to measure
// without the disk's fsync.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "CountingHeap.h"
#include "app/Storage/V2Store.h"
#include "app/Sync/SyncRunStore.h"
#include "core/OperationCatalogue.h"
#include "core/ReplicationObjectSize.h"
#include "core/SyncCoordinator.h"
#include "platform/Bytes.h"
#include "platform/Json.h"
#include "platform/Paths.h"

namespace {

using namespace ZurevEdaveMac;
using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
using Clock = std::chrono::steady_clock;

std::size_t sizeFromEnvironment(const char *name, std::size_t fallback) {
    const char *text = std::getenv(name);
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : fallback;
}

const std::size_t eventCount = sizeFromEnvironment("V2SYNC_BENCH_EVENTS", 100'000);
const std::size_t operationCount = sizeFromEnvironment("V2SYNC_BENCH_OPERATIONS", 20'000);
const std::size_t storedEventCount = sizeFromEnvironment("V2SYNC_BENCH_STORED", 500'000);
constexpr std::size_t rowsPerTransaction = 128;
constexpr std::size_t draftsPerAppend = 100;

const TavikDeviceID deviceA("mac_5a5a5a5a-0000-4000-8000-000000000001");
const TavikDeviceID deviceB("mac_5b5b5b5b-0000-4000-8000-000000000002");

// The stores' key and files stay inside a private temporary home.
const std::filesystem::path &benchHome() {
    static const std::filesystem::path home = [] {
        std::string pattern = (ZurevEdavePlatform::Paths::temporaryDirectory() / "v2sync-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        setenv("CFFIXED_USER_HOME", pattern.c_str(), 1);
        setenv("TAVIK_ZAZAR_MAC_TEST_HOME", pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    return home;
}

struct World {
    std::shared_ptr<V2Store> a;
    std::shared_ptr<V2Store> b;
    ReplicationDirectory folder;
    SyncEncryptionKey key;
    std::vector<RawEvent> events;
    std::vector<StateOperation> operations;
    std::vector<TavikEventBatch> eventBatches;
    std::vector<StateOperationBatch> operationBatches;
    double baselineSeconds = 0;
    double selectSeconds = 0;
};

void exec(sqlite3 *db, const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::abort();
    }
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

// A has written and published everything; B is empty apart from the
// baseline tables, which copy the columns and indexes of the store's tables.
World &world() {
    static std::unique_ptr<World> instance = [] {
        auto made = std::make_unique<World>();
        std::filesystem::create_directories(benchHome() / "shared");
        made->folder = ReplicationDirectory(benchHome() / "shared");
        made->a = std::make_shared<V2Store>(benchHome() / "a" / "tavik-v2.db", deviceA);
        made->b = std::make_shared<V2Store>(benchHome() / "b" / "tavik-v2.db", deviceB);
        if (made->a->db() == nullptr || made->b->db() == nullptr) std::abort();

        for (std::size_t index = 0; index < eventCount; ++index)
            if (!made->a->insertRawEvent(benchEvent(index))) std::abort();
        for (std::size_t start = 0; start < operationCount; start += draftsPerAppend) {
            std::vector<StateOperationDraft> drafts;
            for (std::size_t index = start; index < std::min(operationCount, start + draftsPerAppend); ++index)
                drafts.push_back(
                    StateOperationDraft{Uuid::random(), "habit:preference:key-" + std::to_string(index % 1000), "value",
                                        "habit.preference.set", ZurevEdavePlatform::bytesOf("\"weekly\"")});
            if (!made->a->appendStateOperationsAtomically(drafts)) std::abort();
        }
        TavikSyncCoordinator(made->a, made->folder, made->key).synchronize();
        made->events = made->a->allRawEvents();
        made->operations = made->a->allStateOperations();
        made->eventBatches = made->a->localEventBatches();
        made->operationBatches = made->a->localStateOperationBatches();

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
        for (const char *sql : schema) exec(made->b->db(), sql);
        return made;
    }();
    return *instance;
}

void bindText(sqlite3_stmt *statement, int index, const std::string &text) {
    sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The same rows as the sync run imports, through one prepared INSERT each,
// 128 rows per transaction.
void BM_Baseline_PlainInsertOfTheSameRows(benchmark::State &state) {
    World &w = world();
    sqlite3 *db = w.b->db();
    // Each run (repetitions) inserts into empty tables, as the first does.
    exec(db, "DELETE FROM plain_events");
    exec(db, "DELETE FROM plain_operations");
    for (auto _ : state) {
        auto start = Clock::now();
        sqlite3_stmt *insertEvent = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO plain_events(id, origin_device_id, origin_sequence, timestamp, recorded_at, "
                           "observed_timezone, source, kind, payload_json, source_hash) VALUES (?, ?, ?, ?, ?, ?, ?, "
                           "?, ?, ?)",
                           -1, &insertEvent, nullptr);
        for (std::size_t index = 0; index < w.events.size(); ++index) {
            if (index % rowsPerTransaction == 0) exec(db, "BEGIN IMMEDIATE");
            const RawEvent &event = w.events[index];
            sqlite3_reset(insertEvent);
            bindText(insertEvent, 1, event.id.uuidString());
            bindText(insertEvent, 2, event.originDeviceID->rawValue);
            sqlite3_bind_int64(insertEvent, 3, static_cast<sqlite3_int64>(event.originSequence));
            sqlite3_bind_double(insertEvent, 4, event.timestamp.unixSeconds());
            sqlite3_bind_double(insertEvent, 5, event.recordedAt.unixSeconds());
            bindText(insertEvent, 6, *event.observedTimeZoneIdentifier);
            bindText(insertEvent, 7, event.persistedSource());
            bindText(insertEvent, 8, event.persistedKind());
            bindText(insertEvent, 9, ZurevEdavePlatform::encodeJson(toJson(event.payload)));
            bindText(insertEvent, 10, event.sourceHash);
            if (sqlite3_step(insertEvent) != SQLITE_DONE) std::abort();
            if (index % rowsPerTransaction == rowsPerTransaction - 1 || index + 1 == w.events.size())
                exec(db, "COMMIT");
        }
        sqlite3_finalize(insertEvent);

        sqlite3_stmt *insertOperation = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO plain_operations(operation_id, actor_device_id, origin_sequence, "
                           "logical_millis, logical_counter, target_id, field_key, operation_type, payload, "
                           "causal_frontier_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insertOperation, nullptr);
        for (std::size_t index = 0; index < w.operations.size(); ++index) {
            if (index % rowsPerTransaction == 0) exec(db, "BEGIN IMMEDIATE");
            const StateOperation &operation = w.operations[index];
            sqlite3_reset(insertOperation);
            bindText(insertOperation, 1, operation.id.uuidString());
            bindText(insertOperation, 2, operation.actorDeviceID.rawValue);
            sqlite3_bind_int64(insertOperation, 3, static_cast<sqlite3_int64>(operation.originSequence));
            sqlite3_bind_int64(insertOperation, 4, static_cast<sqlite3_int64>(operation.clock.physicalMilliseconds));
            sqlite3_bind_int64(insertOperation, 5, operation.clock.logicalCounter);
            bindText(insertOperation, 6, operation.targetID);
            bindText(insertOperation, 7, operation.fieldKey);
            bindText(insertOperation, 8, operation.operationType);
            sqlite3_bind_blob(insertOperation, 9, operation.payload.data(), static_cast<int>(operation.payload.size()),
                              SQLITE_TRANSIENT);
            bindText(insertOperation, 10, ZurevEdavePlatform::encodeJson(toJson(operation.causalFrontier)));
            sqlite3_bind_double(insertOperation, 11, Date::now().unixSeconds());
            if (sqlite3_step(insertOperation) != SQLITE_DONE) std::abort();
            if (index % rowsPerTransaction == rowsPerTransaction - 1 || index + 1 == w.operations.size())
                exec(db, "COMMIT");
        }
        sqlite3_finalize(insertOperation);
        w.baselineSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(w.baselineSeconds);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(w.events.size() + w.operations.size()));
}
BENCHMARK(BM_Baseline_PlainInsertOfTheSameRows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void report(benchmark::State &state, double seconds, double limit, const CountingHeap::Window &heap) {
    state.counters["seconds"] = seconds;
    state.counters["limit_s"] = limit;
    if (limit > 0) state.counters["ratio"] = seconds / limit;
    state.counters["heap_peak_MB"] = heap.peakMegabytes();
}

// A's batches straight into a fresh store, one transaction each, as the
// coordinator hands them over.
void BM_ImportBatches(benchmark::State &state) {
    World &w = world();
    // A fresh store for every run (repetitions).
    static int run = 0;
    const std::filesystem::path folder = benchHome() / ("c-" + std::to_string(++run));
    auto store = std::make_unique<V2Store>(folder / "tavik-v2.db",
                                           TavikDeviceID("mac_5c5c5c5c-0000-4000-8000-000000000003"));
    for (auto _ : state) {
        CountingHeap::Window heap;
        auto start = Clock::now();
        for (const auto &batch : w.eventBatches)
            if (!store->importEventBatch(batch, batch.id(), "bench")) state.SkipWithError("event batch refused");
        for (const auto &batch : w.operationBatches)
            if (!store->importStateOperationBatch(batch, batch.id(), "bench"))
                state.SkipWithError("operation batch refused");
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        report(state, seconds, w.baselineSeconds, heap);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(w.events.size() + w.operations.size()));
}
BENCHMARK(BM_ImportBatches)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// B's whole run: reading and opening every object of the folder, importing,
// reconciling, digest, manifest and verification.
void BM_SyncRunImportingEverything(benchmark::State &state) {
    World &w = world();
    for (auto _ : state) {
        CountingHeap::Window heap;
        auto start = Clock::now();
        SyncRunReport report = TavikSyncCoordinator(w.b, w.folder, w.key).synchronize();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (!report.integrityFailures().empty() || w.b->allRawEvents().size() != w.events.size() ||
            w.b->allStateOperations().size() != w.operations.size()) {
            state.SkipWithError("the run did not import everything");
            return;
        }
        state.counters["events_per_s"] = static_cast<double>(w.events.size()) / seconds;
        ::report(state, seconds, w.baselineSeconds, heap);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(w.events.size() + w.operations.size()));
}
BENCHMARK(BM_SyncRunImportingEverything)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The digest's limit: every column of every row it reads, stepped once in
// the tables' own order.
double unorderedSelectSeconds(sqlite3 *db) {
    auto start = Clock::now();
    std::size_t bytes = 0;
    for (const char *sql :
         {"SELECT id, origin_device_id, origin_sequence, timestamp, recorded_at, observed_timezone, "
          "source, kind, payload_json, source_hash FROM raw_events",
          "SELECT operation_id, actor_device_id, origin_sequence, logical_millis, logical_counter, "
          "target_id, field_key, operation_type, payload, causal_frontier_json FROM state_operations"}) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < 10; ++column) {
                if (column == 8 && sql[7] == 'o')
                    benchmark::DoNotOptimize(sqlite3_column_blob(statement, column));
                else
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            }
        }
        sqlite3_finalize(statement);
    }
    benchmark::DoNotOptimize(bytes);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Baseline_UnorderedSelectOfTheSameRows(benchmark::State &state) {
    World &w = world();
    double best = 1e9;
    for (auto _ : state) {
        double seconds = unorderedSelectSeconds(w.b->db());
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    w.selectSeconds = best;
    state.counters["seconds"] = best;
}
BENCHMARK(BM_Baseline_UnorderedSelectOfTheSameRows)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The digest over everything B holds after the import, and its limit timed
// in turn in every round, so a change of load on a shared machine hits both
// alike; the best of each gives the ratio.
void BM_CanonicalDigest(benchmark::State &state) {
    World &w = world();
    double best = 1e9;
    double limit = 1e9;
    CountingHeap::Window heap;
    for (auto _ : state) {
        limit = std::min(limit, unorderedSelectSeconds(w.b->db()));
        auto start = Clock::now();
        benchmark::DoNotOptimize(w.b->canonicalStateDigest());
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    report(state, best, limit, heap);
    state.counters["events"] = static_cast<double>(w.events.size());
}
BENCHMARK(BM_CanonicalDigest)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// Batches of 128 events of one device: the same batches once into an empty
// store and once into a store already holding `storedEventCount` earlier
// events of that device. The median batch of each is compared.
TavikEvent growthEvent(const TavikDeviceID &device, std::uint64_t sequence) {
    TavikEvent event;
    event.id = Uuid::random();
    event.originDeviceID = device;
    event.originSequence = sequence;
    event.observedAt = Date::fromUnix(1'600'000'000.0 + static_cast<double>(sequence));
    event.recordedAt = event.observedAt;
    event.observedTimeZoneIdentifier = "Asia/Shanghai";
    event.source = "systemApp";
    event.kind = "appForeground";
    event.sourceHash = "hash-" + std::to_string(sequence);
    event.payload = ZurevEdavePlatform::bytesOf(R"({"appName":"Xcode","windowTitle":"V2Store.cpp — window )" +
                                                std::to_string(sequence % 50) + "\"}");
    return event;
}

template <class Import>
double medianBatchSeconds(const TavikDeviceID &device, std::uint64_t firstSequence, std::size_t batches,
                          const Import &import) {
    std::vector<double> times;
    for (std::size_t b = 0; b < batches; ++b) {
        std::vector<TavikEvent> events;
        for (std::uint64_t s = 0; s < rowsPerTransaction; ++s)
            events.push_back(growthEvent(device, firstSequence + b * rowsPerTransaction + s));
        TavikEventBatch batch(std::nullopt, device, 1, 1, std::move(events));
        auto start = Clock::now();
        import(batch);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The same rows through one prepared INSERT into a table of the same columns
// and indexes, in one transaction: what the disk and the indexes cost alone.
void plainInsert(sqlite3 *db, const TavikEventBatch &batch) {
    exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO plain_events(id, origin_device_id, origin_sequence, timestamp, recorded_at, "
                       "observed_timezone, source, kind, payload_json, source_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?)",
                       -1, &insert, nullptr);
    for (const TavikEvent &event : batch.events()) {
        sqlite3_reset(insert);
        bindText(insert, 1, event.id.uuidString());
        bindText(insert, 2, event.originDeviceID.rawValue);
        sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(event.originSequence));
        sqlite3_bind_double(insert, 4, event.observedAt.unixSeconds());
        sqlite3_bind_double(insert, 5, event.recordedAt.unixSeconds());
        bindText(insert, 6, *event.observedTimeZoneIdentifier);
        bindText(insert, 7, event.source);
        bindText(insert, 8, event.kind);
        bindText(insert, 9, ZurevEdavePlatform::stringOf(event.payload));
        bindText(insert, 10, event.sourceHash);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
}

// `count` stored events of the device in the store's table, or in the plain table.
void fill(sqlite3 *db, const char *table, const TavikDeviceID &device, std::uint64_t count) {
    exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       ("INSERT INTO " + std::string(table) +
                        "(id, origin_device_id, origin_sequence, timestamp, recorded_at, observed_timezone, source, "
                        "kind, payload_json, source_hash) VALUES (?, ?, ?, ?, ?, 'Asia/Shanghai', 'systemApp', "
                        "'appForeground', '{\"appName\":\"Xcode\"}', 'h')")
                           .c_str(),
                       -1, &insert, nullptr);
    for (std::uint64_t sequence = 1; sequence <= count; ++sequence) {
        sqlite3_reset(insert);
        bindText(insert, 1, Uuid::random().uuidString());
        bindText(insert, 2, device.rawValue);
        sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(sequence));
        sqlite3_bind_double(insert, 4, 1'500'000'000.0 + static_cast<double>(sequence));
        sqlite3_bind_double(insert, 5, 1'500'000'000.0 + static_cast<double>(sequence));
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
}

void createPlainEvents(sqlite3 *db) {
    exec(db,
         "CREATE TABLE plain_events (id TEXT PRIMARY KEY, origin_device_id TEXT NOT NULL DEFAULT '', origin_sequence "
         "INTEGER NOT NULL DEFAULT 0, timestamp REAL NOT NULL, recorded_at REAL NOT NULL DEFAULT 0, observed_timezone "
         "TEXT, source TEXT NOT NULL, kind TEXT NOT NULL, payload_json TEXT NOT NULL DEFAULT '{}', source_hash TEXT "
         "NOT NULL DEFAULT '')");
    exec(db, "CREATE INDEX plain_events_ts ON plain_events(timestamp)");
    exec(db,
         "CREATE UNIQUE INDEX plain_events_origin ON plain_events(origin_device_id, origin_sequence) WHERE "
         "origin_device_id != '' AND origin_sequence > 0");
    exec(db, "CREATE INDEX plain_events_origin_time ON plain_events(origin_device_id, timestamp)");
}

// ratio: the median batch into the full store over the median batch into the
// empty one; plain_ratio: the same for plain inserts into tables as full and
// as empty. An import that does not grow with the stored rows has a ratio
// near plain_ratio (random ids touch more index pages in a larger table).
void BM_GrowthImportIntoAFullStore(benchmark::State &state) {
    const TavikDeviceID phone("iphone_5d5d5d5d-0000-4000-8000-000000000004");
    // Fresh stores for every run (repetitions).
    static int run = 0;
    const std::string suffix = "-" + std::to_string(++run);
    V2Store empty(benchHome() / ("growth-empty" + suffix) / "tavik-v2.db",
                  TavikDeviceID("mac_5e5e5e5e-0000-4000-8000-000000000005"));
    V2Store full(benchHome() / ("growth-full" + suffix) / "tavik-v2.db",
                 TavikDeviceID("mac_5f5f5f5f-0000-4000-8000-000000000006"));
    createPlainEvents(empty.db());
    createPlainEvents(full.db());
    // The stored events go in through plain statements; the imported prefix
    // says they were imported.
    fill(full.db(), "raw_events", phone, storedEventCount);
    fill(full.db(), "plain_events", phone, storedEventCount);
    exec(full.db(), ("INSERT OR REPLACE INTO sync_state(key, value) VALUES ('imported.event.prefix." + phone.rawValue +
                     "', '" + std::to_string(storedEventCount) + "')")
                        .c_str());
    constexpr std::size_t batches = 40;
    auto importInto = [](V2Store &store) {
        return [&store](const TavikEventBatch &batch) {
            if (!store.importEventBatch(batch, batch.id(), "bench")) std::abort();
        };
    };
    auto plainInto = [](V2Store &store) {
        return [&store](const TavikEventBatch &batch) { plainInsert(store.db(), batch); };
    };
    for (auto _ : state) {
        CountingHeap::Window heap;
        const double emptySeconds = medianBatchSeconds(phone, 1, batches, importInto(empty));
        const double fullSeconds = medianBatchSeconds(phone, storedEventCount + 1, batches, importInto(full));
        const double plainEmpty = medianBatchSeconds(phone, 1, batches, plainInto(empty));
        const double plainFull = medianBatchSeconds(phone, storedEventCount + 1, batches, plainInto(full));
        state.SetIterationTime(fullSeconds);
        state.counters["stored_events"] = static_cast<double>(storedEventCount);
        state.counters["plain_ratio"] = plainFull / plainEmpty;
        report(state, fullSeconds, emptySeconds, heap);
    }
}
BENCHMARK(BM_GrowthImportIntoAFullStore)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// MARK: A year of syncs

const std::size_t days = sizeFromEnvironment("REPLICATION_YEAR_DAYS", 365);
const std::size_t runsPerDay = sizeFromEnvironment("REPLICATION_YEAR_RUNS_PER_DAY", 12);
const std::size_t sessionsPerDay = sizeFromEnvironment("REPLICATION_YEAR_SESSIONS_PER_DAY", 280);
constexpr std::size_t notesPerDay = 3;
constexpr std::size_t journalEditsPerDay = 2;

RawEvent session(Date at, std::size_t index) {
    RawEvent event;
    event.id = Uuid::random();
    event.timestamp = at;
    event.recordedAt = at;
    event.observedTimeZoneIdentifier = "Asia/Shanghai";
    event.source = RawEventSource::systemApp;
    event.kind = RawEventKind::appForeground;
    event.payload.appName = "编辑器";
    event.payload.bundleID = "org.example.editor";
    event.payload.windowTitle = "第 " + std::to_string(index % 40) + " 章草稿";
    event.sourceHash = "session-" + Uuid::random().lowercaseString();
    return event;
}

RawEvent quickNote(Date at) {
    RawEvent event = session(at, 0);
    event.source = RawEventSource::manual;
    event.kind = RawEventKind::quickCapture;
    event.payload = RawEventPayload{};
    event.payload.text = std::string(40, 'x') + "今天读完了第三章，记下几句想法。" + std::string(300, 'y');
    return event;
}

struct Device {
    std::shared_ptr<V2Store> store;
    std::uint64_t records = 0;
    // Sessions and notes, each one row of the joining device's events.
    std::int64_t events = 0;
};

std::uintmax_t sealedOnce(V2Store &store) {
    std::uintmax_t bytes = 0;
    for (const TavikEventBatch &batch : store.localEventBatches())
        bytes += ReplicationObjectSize::envelopeLength(ZurevEdavePlatform::encodeJson(toJson(batch)).size());
    for (const StateOperationBatch &batch : store.localStateOperationBatches())
        bytes += ReplicationObjectSize::envelopeLength(ZurevEdavePlatform::encodeJson(toJson(batch)).size());
    return bytes;
}

void BM_YearOfSyncs_NewDeviceImport(benchmark::State &state) {
    const std::filesystem::path shared = benchHome() / "shared";
    std::filesystem::create_directories(shared);
    const ReplicationDirectory folder(shared);
    const SyncEncryptionKey key;
    std::vector<Device> devices;
    for (const char *name : {"a", "b"}) {
        const TavikDeviceID id("mac_" + Uuid::random().lowercaseString());
        devices.push_back(Device{std::make_shared<V2Store>(benchHome() / name / "tavik-v2.db", id)});
        if (devices.back().store->db() == nullptr) std::abort();
    }

    // The simulated clock: a day of `runsPerDay` runs; sessions, notes and
    // journal edits land on the runs of the waking hours.
    const double start = 1'767'225'600.0;  // 2026-01-01 UTC
    const double runSpacing = 86'400.0 / static_cast<double>(runsPerDay);
    const std::size_t wakingRuns = runsPerDay * 2 / 3;
    std::size_t runs = 0;
    // What one run costs by the end: the runs of the last day.
    std::vector<double> lastDayRuns;
    // The longest a small read on another thread waited for the store meanwhile.
    double lastDayWait = 0;
    for (std::size_t day = 0; day < days; ++day) {
        for (std::size_t slot = 0; slot < runsPerDay; ++slot) {
            const Date now = Date::fromUnix(start + static_cast<double>(day) * 86'400.0 +
                                            static_cast<double>(slot) * runSpacing);
            for (std::size_t which = 0; which < devices.size(); ++which) {
                Device &device = devices[which];
                if (slot < wakingRuns) {
                    // Sessions spread evenly over the waking runs.
                    const std::size_t before = slot * sessionsPerDay / wakingRuns;
                    const std::size_t after = (slot + 1) * sessionsPerDay / wakingRuns;
                    for (std::size_t s = before; s < after; ++s) {
                        if (!device.store->insertRawEvent(session(now, s))) std::abort();
                        ++device.records;
                        ++device.events;
                    }
                    if (slot % std::max<std::size_t>(1, wakingRuns / notesPerDay) == which) {
                        if (!device.store->insertRawEvent(quickNote(now))) std::abort();
                        ++device.records;
                        ++device.events;
                    }
                    if (slot % std::max<std::size_t>(1, wakingRuns / journalEditsPerDay) == 1 + which) {
                        const std::vector<StateOperationDraft> edit{StateOperationDraft{
                            Uuid::random(), "journal:entry:" + std::to_string(day), "text", "journal.entry.set",
                            ZurevEdavePlatform::bytesOf("\"" + std::string(200, 'j') + "\"")}};
                        if (!device.store->appendStateOperationsAtomically(edit)) std::abort();
                        ++device.records;
                    }
                }
                const auto runStart = Clock::now();
                if (day + 1 == days) {
                    // As the application runs it: on a thread of its own, the
                    // long reads over a reader of its own, while the window's
                    // thread keeps making small reads of the store.
                    std::atomic<bool> done = false;
                    std::thread runner([&] {
                        auto runStore = std::make_shared<SyncRunStore>(
                            device.store, V2Store::openReader(*device.store->readerOrigin(), 2000));
                        TavikSyncCoordinator(runStore, folder, key).synchronize();
                        done = true;
                    });
                    while (!done) {
                        const auto asked = Clock::now();
                        (void)device.store->userPref("bench.probe");
                        lastDayWait =
                            std::max(lastDayWait, std::chrono::duration<double>(Clock::now() - asked).count());
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    runner.join();
                    lastDayRuns.push_back(std::chrono::duration<double>(Clock::now() - runStart).count());
                } else {
                    TavikSyncCoordinator(device.store, folder, key).synchronize();
                }
                ++runs;
            }
        }
    }

    std::uintmax_t distinct = 0;
    std::uint64_t records = 0;
    for (Device &device : devices) {
        distinct += sealedOnce(*device.store);
        records += device.records;
    }
    std::uintmax_t folderBytes = 0;
    std::size_t objects = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(shared / "Devices")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".tko") continue;
        ++objects;
        const std::string stream = entry.path().parent_path().filename().string();
        if (stream == ReplicationStream::events || stream == ReplicationStream::operations)
            folderBytes += entry.file_size();
    }

    double importSeconds = 0;
    for (auto _ : state) {
        const std::filesystem::path joining = benchHome() / ("c-" + Uuid::random().lowercaseString());
        auto store = std::make_shared<V2Store>(joining / "tavik-v2.db",
                                               TavikDeviceID("mac_" + Uuid::random().lowercaseString()));
        if (store->db() == nullptr) std::abort();
        const auto begin = Clock::now();
        const SyncRunReport report = TavikSyncCoordinator(store, folder, key).synchronize();
        importSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(importSeconds);
        if (!report.integrityFailures().empty()) std::abort();
        // The joining device holds every event of both.
        std::int64_t events = 0;
        for (const Device &device : devices) events += device.events;
        if (store->countRows(V2Table::rawEvents) != events) std::abort();
    }
    state.counters["import_s"] = importSeconds;
    state.counters["folder_per_distinct"] = static_cast<double>(folderBytes) / static_cast<double>(distinct);
    state.counters["distinct_MB"] = static_cast<double>(distinct) / 1e6;
    state.counters["folder_MB"] = static_cast<double>(folderBytes) / 1e6;
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["runs"] = static_cast<double>(runs);
    if (!lastDayRuns.empty()) {
        std::sort(lastDayRuns.begin(), lastDayRuns.end());
        state.counters["last_day_run_ms"] = lastDayRuns[lastDayRuns.size() / 2] * 1000;
        state.counters["last_day_longest_run_ms"] = lastDayRuns.back() * 1000;
        state.counters["last_day_window_wait_ms"] = lastDayWait * 1000;
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_YearOfSyncs_NewDeviceImport)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
