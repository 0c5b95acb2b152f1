// A two-device sync through a shared folder with the real coordinator and
// two keyed fact stores. A writes the events and operations and publishes
// them; B's one sync run that imports them all is measured against a plain
// INSERT of the same rows into B's keyed database, committed in the same
// transaction sizes (128 rows), in the same run ("ratio", goal at most 4).
// The canonical digest over everything B then holds is timed on its own.
// V2SYNC_BENCH_EVENTS and V2SYNC_BENCH_OPERATIONS override the sizes
// (100,000 and 20,000) for quick looks. Files live in a fresh folder under
// $TMPDIR; point TMPDIR at a tmpfs to measure without the disk's fsync.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/V2Store.h"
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
    double baselineSeconds = 0;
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
                drafts.push_back(StateOperationDraft{Uuid::random(),
                                                     "habit:preference:key-" + std::to_string(index % 1000), "value",
                                                     "habit.preference.set", ZurevEdavePlatform::bytesOf("\"weekly\"")});
            if (!made->a->appendStateOperationsAtomically(drafts)) std::abort();
        }
        TavikSyncCoordinator(made->a, made->folder, made->key).synchronize();
        made->events = made->a->allRawEvents();
        made->operations = made->a->allStateOperations();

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
            sqlite3_bind_blob(insertOperation, 9, operation.payload.data(),
                              static_cast<int>(operation.payload.size()), SQLITE_TRANSIENT);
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

// B's whole run: reading and opening every object of the folder, importing,
// reconciling, digest, manifest and verification.
void BM_SyncRunImportingEverything(benchmark::State &state) {
    World &w = world();
    for (auto _ : state) {
        auto start = Clock::now();
        SyncRunReport report = TavikSyncCoordinator(w.b, w.folder, w.key).synchronize();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (!report.integrityFailures().empty() ||
            w.b->allRawEvents().size() != w.events.size() ||
            w.b->allStateOperations().size() != w.operations.size()) {
            state.SkipWithError("the run did not import everything");
            return;
        }
        state.counters["events_per_s"] = static_cast<double>(w.events.size()) / seconds;
        if (w.baselineSeconds > 0) state.counters["ratio"] = seconds / w.baselineSeconds;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(w.events.size() + w.operations.size()));
}
BENCHMARK(BM_SyncRunImportingEverything)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The digest over everything B holds after the import.
void BM_CanonicalDigest(benchmark::State &state) {
    World &w = world();
    for (auto _ : state) benchmark::DoNotOptimize(w.b->canonicalStateDigest());
    state.counters["events"] = static_cast<double>(w.b->allRawEvents().size());
}
BENCHMARK(BM_CanonicalDigest)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
