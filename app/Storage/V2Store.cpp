#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreLogCopies.h"

#include <unistd.h>

#include <algorithm>
#include <set>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/LocalStorageProtection.h"
#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/V2StoreInternal.h"
#include "core/SecureStore.h"
#include "platform/Calendar.h"
#include "platform/Json.h"
#include "platform/Keychain.h"
#include "platform/Notifier.h"
#include "platform/Paths.h"

namespace ZurevEdaveMac {

using ZurevEdaveCore::TavikDeviceID;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;
namespace Keys = V2StoreKeys;
namespace Text = V2StoreText;

namespace {

struct TableInfo {
    V2Table table;
    std::string_view name;
    std::string_view title;
};

constexpr TableInfo tableInfo[] = {
    {V2Table::rawEvents, "raw_events", "原始事件"},
    {V2Table::activities, "activities", "活动"},
    {V2Table::episodes, "episodes", "时间段"},
    {V2Table::memories, "memories", "长期记忆"},
    {V2Table::places, "places", "地点"},
    {V2Table::contextSnapshots, "context_snapshots", "上下文快照"},
    {V2Table::analysisRuns, "analysis_runs", "分析运行"},
    {V2Table::analysisJobs, "analysis_jobs", "分析任务"},
    {V2Table::episodeAnnotations, "episode_annotations", "片段标注"},
    {V2Table::memoryConfirmations, "memory_confirmations", "记忆确认"},
    {V2Table::userPrefs, "user_prefs", "用户设置"},
    {V2Table::habitRules, "habit_rules", "个人规则"},
    {V2Table::habitCards, "habit_cards", "回顾问题"},
    {V2Table::habitBatches, "habit_batches", "回顾批次"},
    {V2Table::devices, "devices", "设备"},
    {V2Table::stateOperations, "state_operations", "用户状态操作"},
    {V2Table::artifacts, "artifacts", "AI 结果版本"},
    {V2Table::artifactDependencies, "artifact_dependencies", "结果依赖"},
    {V2Table::syncImports, "sync_imports", "同步导入"},
    {V2Table::syncExports, "sync_exports", "同步导出"},
    {V2Table::syncState, "sync_state", "同步状态"},
};

const char *const tableStatements[] = {
    "CREATE TABLE IF NOT EXISTS raw_events (id TEXT PRIMARY KEY, origin_device_id TEXT NOT NULL DEFAULT '', "
    "origin_sequence INTEGER NOT NULL DEFAULT 0, timestamp REAL NOT NULL, recorded_at REAL NOT NULL DEFAULT 0, "
    "observed_timezone TEXT, source TEXT NOT NULL, kind TEXT NOT NULL, payload_json TEXT NOT NULL DEFAULT '{}', "
    "source_hash TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS activities (id TEXT PRIMARY KEY, start_time REAL NOT NULL, end_time REAL NOT NULL, "
    "group_key TEXT NOT NULL, primary_app TEXT, category TEXT NOT NULL, evidence_ids TEXT NOT NULL DEFAULT '[]')",
    "CREATE TABLE IF NOT EXISTS episodes (id TEXT PRIMARY KEY, start_time REAL NOT NULL, end_time REAL NOT NULL, "
    "title TEXT NOT NULL, summary TEXT NOT NULL DEFAULT '', category TEXT NOT NULL, confidence INTEGER NOT NULL "
    "DEFAULT 0, confidence_factors TEXT NOT NULL DEFAULT '[]', activity_ids TEXT NOT NULL DEFAULT '[]', "
    "evidence_ids TEXT NOT NULL DEFAULT '[]')",
    "CREATE TABLE IF NOT EXISTS memories (id TEXT PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL DEFAULT '', "
    "kind TEXT NOT NULL, confidence INTEGER NOT NULL DEFAULT 0, source_episode_ids TEXT NOT NULL DEFAULT '[]', "
    "evidence_refs_json TEXT NOT NULL DEFAULT '[]', created_at REAL NOT NULL, last_confirmed_at REAL, "
    "is_user_confirmed INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS places (place_id TEXT PRIMARY KEY, latitude REAL NOT NULL, longitude REAL NOT NULL, "
    "radius_meters REAL NOT NULL, map_name TEXT, map_address TEXT, poi_category TEXT, map_provider TEXT, "
    "map_result_identifier TEXT, user_defined_name TEXT, semantic_type TEXT, is_user_confirmed INTEGER NOT NULL "
    "DEFAULT 0, confidence REAL NOT NULL DEFAULT 0, first_seen REAL NOT NULL, last_seen REAL NOT NULL, visit_count "
    "INTEGER NOT NULL DEFAULT 0, total_duration_seconds REAL NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS context_snapshots (id TEXT PRIMARY KEY, created_at REAL NOT NULL, payload_json TEXT "
    "NOT NULL DEFAULT '{}', model TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS analysis_runs (id TEXT PRIMARY KEY, task TEXT NOT NULL, context_ref TEXT, "
    "output_text TEXT NOT NULL DEFAULT '', evidence_ids TEXT NOT NULL DEFAULT '[]', model TEXT NOT NULL DEFAULT '', "
    "created_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS episode_annotations (episode_id TEXT PRIMARY KEY, annotation_json TEXT NOT NULL "
    "DEFAULT '{}', updated_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS memory_confirmations (memory_id TEXT PRIMARY KEY, confirmed_at REAL NOT NULL, "
    "is_confirmed INTEGER NOT NULL DEFAULT 1, note TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS user_prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS habit_rules (id TEXT PRIMARY KEY, status TEXT NOT NULL, payload_json TEXT NOT NULL "
    "DEFAULT '{}', updated_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS habit_cards (id TEXT PRIMARY KEY, batch_id TEXT, dedup_key TEXT NOT NULL DEFAULT '', "
    "status TEXT NOT NULL, payload_json TEXT NOT NULL DEFAULT '{}', updated_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS habit_batches (id TEXT PRIMARY KEY, period_key TEXT NOT NULL, payload_json TEXT NOT "
    "NULL DEFAULT '{}', created_at REAL NOT NULL, shown_at REAL)",
    "CREATE TABLE IF NOT EXISTS devices (device_id TEXT PRIMARY KEY, display_name TEXT NOT NULL DEFAULT '', platform "
    "TEXT NOT NULL DEFAULT '', lifecycle TEXT NOT NULL DEFAULT 'active', logical_millis INTEGER NOT NULL DEFAULT 0, "
    "logical_counter INTEGER NOT NULL DEFAULT 0, updated_at REAL NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS state_operations (operation_id TEXT PRIMARY KEY, actor_device_id TEXT NOT NULL, "
    "origin_sequence INTEGER NOT NULL, logical_millis INTEGER NOT NULL, logical_counter INTEGER NOT NULL, target_id "
    "TEXT NOT NULL, field_key TEXT NOT NULL, operation_type TEXT NOT NULL, payload BLOB NOT NULL, "
    "causal_frontier_json TEXT NOT NULL DEFAULT '{}', created_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS artifacts (artifact_id TEXT PRIMARY KEY, logical_key TEXT NOT NULL, artifact_type "
    "TEXT NOT NULL, revision_number INTEGER NOT NULL, origin_device_id TEXT NOT NULL, logical_millis INTEGER NOT "
    "NULL, logical_counter INTEGER NOT NULL, input_frontier_json TEXT NOT NULL DEFAULT '{}', input_snapshot_hash "
    "TEXT NOT NULL DEFAULT '', pipeline_version TEXT NOT NULL DEFAULT '', prompt_version TEXT NOT NULL DEFAULT '', "
    "model_provider TEXT NOT NULL DEFAULT '', model_identifier TEXT NOT NULL DEFAULT '', content BLOB NOT NULL, "
    "content_hash TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'provisional', user_state INTEGER NOT NULL DEFAULT 0, "
    "is_canonical INTEGER NOT NULL DEFAULT 0, supersedes_revision_id TEXT, created_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS artifact_dependencies (artifact_id TEXT NOT NULL, dependency_type TEXT NOT NULL, "
    "dependency_id TEXT NOT NULL, range_start REAL, range_end REAL, PRIMARY KEY(artifact_id, dependency_type, "
    "dependency_id))",
    "CREATE TABLE IF NOT EXISTS sync_imports (object_id TEXT PRIMARY KEY, source_device_id TEXT NOT NULL, "
    "object_type TEXT NOT NULL, ciphertext_hash TEXT NOT NULL, imported_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sync_exports (object_id TEXT PRIMARY KEY, source_device_id TEXT NOT NULL, "
    "object_type TEXT NOT NULL, ciphertext_hash TEXT NOT NULL, exported_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sync_state (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS analysis_jobs (job_id TEXT PRIMARY KEY, logical_key TEXT NOT NULL, artifact_type "
    "TEXT NOT NULL, input_frontier_json TEXT NOT NULL, priority INTEGER NOT NULL, status TEXT NOT NULL, created_at "
    "REAL NOT NULL, started_at REAL, finished_at REAL, attempt INTEGER NOT NULL, origin_device_id TEXT NOT NULL, "
    "pipeline_version TEXT NOT NULL, prompt_version TEXT NOT NULL, last_error TEXT, payload_json TEXT NOT NULL)",
};

struct AddedColumn {
    const char *table;
    const char *column;
    const char *definition;
};

constexpr AddedColumn addedColumns[] = {
    {"analysis_runs", "dedup_key", "TEXT"},
    {"analysis_runs", "range_key", "TEXT"},
    {"analysis_runs", "evidence_refs", "TEXT NOT NULL DEFAULT '[]'"},
    {"analysis_runs", "digest_json", "TEXT"},
    {"memories", "evidence_refs_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"raw_events", "origin_device_id", "TEXT NOT NULL DEFAULT ''"},
    {"raw_events", "origin_sequence", "INTEGER NOT NULL DEFAULT 0"},
    {"raw_events", "observed_timezone", "TEXT"},
    {"raw_events", "recorded_at", "REAL NOT NULL DEFAULT 0"},
    {"artifacts", "is_canonical", "INTEGER NOT NULL DEFAULT 0"},
};

const char *const indexStatements[] = {
    "CREATE INDEX IF NOT EXISTS idx_raw_events_ts ON raw_events(timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_activities_times ON activities(start_time, end_time)",
    "CREATE INDEX IF NOT EXISTS idx_episodes_times ON episodes(start_time, end_time)",
    "CREATE INDEX IF NOT EXISTS idx_memories_created ON memories(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_analysis_created ON analysis_runs(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_habit_cards_dedup ON habit_cards(dedup_key)",
    "CREATE INDEX IF NOT EXISTS idx_habit_batches_period ON habit_batches(period_key)",
    "CREATE INDEX IF NOT EXISTS idx_analysis_dedup ON analysis_runs(dedup_key)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_raw_event_origin_sequence ON raw_events(origin_device_id, "
    "origin_sequence) WHERE origin_device_id != '' AND origin_sequence > 0",
    "CREATE INDEX IF NOT EXISTS idx_raw_event_origin_time ON raw_events(origin_device_id, timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_state_operation_target ON state_operations(target_id, field_key, "
    "logical_millis, logical_counter)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_state_operation_origin_sequence ON state_operations(actor_device_id, "
    "origin_sequence)",
    // The shared records, tombstones and annotations each launch resolves are
    // read without a pass over every operation.
    "CREATE INDEX IF NOT EXISTS idx_state_operation_field ON state_operations(field_key, operation_type)",
    "CREATE INDEX IF NOT EXISTS idx_artifact_logical_key ON artifacts(logical_key, artifact_type, revision_number)",
    "CREATE INDEX IF NOT EXISTS idx_artifact_dependency_lookup ON artifact_dependencies(dependency_type, "
    "dependency_id)",
    // The results a change's time meets are found by their ranges' ends (an
    // edit is mostly of a recent day), not by a pass over every result's.
    "CREATE INDEX IF NOT EXISTS idx_artifact_dependency_range ON artifact_dependencies(range_end, range_start, "
    "artifact_id)",
    "CREATE INDEX IF NOT EXISTS idx_analysis_jobs_queue ON analysis_jobs(status, priority DESC, created_at)",
    // The phone's records among a year of this Mac's sessions, and the newest
    // recording time, are read without a pass over every event.
    "CREATE INDEX IF NOT EXISTS idx_raw_events_kind ON raw_events(kind)",
    "CREATE INDEX IF NOT EXISTS idx_raw_events_recorded ON raw_events(recorded_at)",
};

// Every store ever made and not yet released, for reopening after a restore.
std::mutex &liveInstancesLock() {
    static std::mutex lock;
    return lock;
}
std::set<V2Store *> &liveInstances() {
    static std::set<V2Store *> instances;
    return instances;
}

std::string hostName() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "Mac";
    return buffer;
}

}  // namespace

std::string_view toString(V2Table table) {
    for (const auto &info : tableInfo)
        if (info.table == table) return info.name;
    return {};
}

std::optional<V2Table> parseV2Table(std::string_view rawValue) {
    for (const auto &info : tableInfo)
        if (info.name == rawValue) return info.table;
    return std::nullopt;
}

std::string_view title(V2Table table) {
    for (const auto &info : tableInfo)
        if (info.table == table) return info.title;
    return {};
}

// MARK: Construction and connection

V2Store::V2Store(std::optional<std::filesystem::path> databaseURL, std::optional<TavikDeviceID> testDeviceID)
    : prefetch_(std::make_unique<SharedRecordsPrefetch>()),
      databaseURL_(databaseURL ? std::move(databaseURL) : defaultDatabaseURL()),
      testDeviceID_(std::move(testDeviceID)) {
    // Opening and bringing the schema up to date are worth waiting for, even
    // on the window's thread: without them there is no store at all.
    SQLiteWaitLimit::Unlimited opening;
    open();
    createSchema();
    std::lock_guard lock(liveInstancesLock());
    liveInstances().insert(this);
}

V2Store::V2Store(ReaderConnection, const std::filesystem::path &databaseURL, int busyMilliseconds)
    : prefetch_(std::make_unique<SharedRecordsPrefetch>()), databaseURL_(databaseURL) {
    open(false, busyMilliseconds);
}

std::unique_ptr<V2Store> V2Store::openReader(const std::filesystem::path &databaseURL, int busyMilliseconds) {
    SQLiteWaitLimit::Scope limit(busyMilliseconds);
    return std::unique_ptr<V2Store>(new V2Store(ReaderConnection{}, databaseURL, busyMilliseconds));
}

std::optional<V2Store::ReaderOrigin> V2Store::readerOrigin() const {
    if (!databaseURL_) return std::nullopt;
    return ReaderOrigin{*databaseURL_, testDeviceID_};
}

std::unique_ptr<V2Store> V2Store::openReader(const ReaderOrigin &origin, int busyMilliseconds) {
    std::unique_ptr<V2Store> reader = openReader(origin.databaseURL, busyMilliseconds);
    reader->testDeviceID_ = origin.deviceID;
    return reader;
}

V2Store::~V2Store() {
    {
        // A read that has not begun is called off; one under way stops at
        // its next steps and is waited for.
        Lock lock(mutex_);
        std::lock_guard guard(prefetch_->lock);
        if (prefetch_->phase == SharedRecordsPrefetch::Phase::queued)
            prefetch_->phase = SharedRecordsPrefetch::Phase::none;
        prefetch_->closing = true;
    }
    if (prefetch_->thread.joinable()) prefetch_->thread.join();
    {
        std::lock_guard lock(liveInstancesLock());
        liveInstances().erase(this);
    }
    close();
}

std::optional<std::filesystem::path> V2Store::defaultDatabaseURL() {
    try {
        std::filesystem::path folder = ZurevEdavePlatform::Paths::applicationSupport();
        if (folder.empty()) return std::nullopt;
        for (const char *name : {"ZurevEdaveMac", "Database", "V2"}) {
            folder /= name;
            LocalStorageProtection::ensurePrivateDirectory(folder);
        }
        return folder / "tavik-v2.db";
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void V2Store::open(bool writer, int busyMilliseconds) {
    Lock lock(mutex_);
    if (!databaseURL_) {
        setLastError("V2 数据库路径不可用");
        return;
    }
    try {
        LocalStorageProtection::ensurePrivateDirectory(databaseURL_->parent_path());
    } catch (const std::exception &error) {
        setLastError(std::string("V2 数据库目录权限设置失败：") + error.what());
        return;
    }
    try {
        // Every connection sleeps through the bounded file system: the
        // window's thread's budget and the workers' scopes limit how long it waits.
        // The key's check is the connection's first read: at a launch it may
        // meet a lock a closing connection still holds, and waits for it as
        // every later statement does rather than leave the launch without a
        // store.
        db_ = writer ? DatabaseCipher::open(*databaseURL_, purpose, DatabaseCipher::createFlags, busyMilliseconds,
                                            SQLiteWaitLimit::vfsName())
                     : DatabaseCipher::open(*databaseURL_, purpose, DatabaseCipher::readWriteFlags, busyMilliseconds,
                                            SQLiteWaitLimit::vfsName());
    } catch (const std::exception &error) {
        db_ = nullptr;
        setLastError(std::string("V2 数据库无法安全打开：") + error.what());
        return;
    }
    sqlite3_busy_timeout(db_, busyMilliseconds);
    // Keyed writes re-encrypt every page they touch; SQLite's 2 MB default
    // cache makes bulk appends re-encrypt the same index pages over and over.
    sqlite3_exec(db_, "PRAGMA cache_size=-65536;", nullptr, nullptr, nullptr);
    // A write-ahead log synced at checkpoints: a commit appends to the log
    // without waiting for the disk. A power cut can take back the last
    // commits, never damage the file; what leaves this Mac is made durable
    // first (makeDurable).
    if (writer) {
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
        logCopies_ = std::make_unique<V2StoreLogCopies>(*databaseURL_);
        logCopies_->watch(db_);
    }
    // Whatever the file holds now may differ from what readers kept.
    moveAllTablesOn();
    sqlite3_update_hook(
        db_,
        [](void *store, int operation, const char *database, const char *table, sqlite3_int64 rowid) {
            noteRowChange(store, operation, database, table, rowid);
        },
        this);
    std::int64_t version = 0;
    {
        SQLiteStatement statement(db_, "PRAGMA user_version");
        if (statement.ok() && statement.stepRow()) version = statement.int64(0);
    }
    if (version > schemaVersion) {
        setLastError("V2 数据库由更新版本创建；请先升级 Tavik Zazar。");
        close();
    }
}

void V2Store::close() {
    Lock lock(mutex_);
    statements_.clear();
    // The copier's connection goes first: a reopened or replaced file is not its.
    stopLogCopies();
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
}

void V2Store::reopen() {
    Lock lock(mutex_);
    SQLiteWaitLimit::Unlimited opening;
    close();
    open();
    createSchema();
}

void V2Store::createSchema() {
    Lock lock(mutex_);
    if (db_ == nullptr) return;
    auto runEach = [this](const char *sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
            recordSQLiteError("SQL 无法准备");
        } else {
            int result = sqlite3_step(statement);
            if (result != SQLITE_ROW && result != SQLITE_DONE) recordSQLiteError("SQL 执行失败");
        }
        sqlite3_finalize(statement);
    };
    for (const char *sql : tableStatements) runEach(sql);
    for (const auto &column : addedColumns) addColumnIfMissing(column.table, column.column, column.definition);
    backfillLegacyEventIdentity();
    execute("UPDATE raw_events SET recorded_at = timestamp WHERE recorded_at = 0");
    registerLocalDeviceIfNeeded();
    for (const char *sql : indexStatements) runEach(sql);
    execute("PRAGMA user_version = 2");
    if (databaseURL_) {
        try {
            LocalStorageProtection::protectFile(*databaseURL_);
        } catch (const std::exception &error) {
            setLastError(std::string("V2 数据库权限设置失败：") + error.what());
        }
    }
}

void V2Store::addColumnIfMissing(const std::string &table, const std::string &column, const std::string &definition) {
    if (db_ == nullptr) return;
    {
        SQLiteStatement info(db_, "PRAGMA table_info(" + table + ")");
        if (!info.ok()) {
            recordSQLiteError("prepare table_info");
            return;
        }
        while (info.stepRow())
            if (info.text(1) == column) return;
    }
    std::string sql = "ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        recordSQLiteError("迁移 " + table + "." + column + " 失败");
}

void V2Store::backfillLegacyEventIdentity() {
    if (db_ == nullptr) return;
    auto device = localDeviceID();
    if (!device) return;
    const std::string key = Keys::ownedEventSequence(*device);
    std::uint64_t counter = syncCounter(key);
    std::uint64_t highest = maximumEventSequence(*device);
    std::vector<std::string> ids;
    {
        SQLiteStatement select(db_, "SELECT id FROM raw_events WHERE origin_device_id = '' ORDER BY timestamp, id");
        if (!select.ok()) {
            recordSQLiteError("prepare event identity migration");
            return;
        }
        while (select.stepRow()) ids.push_back(select.textOr(0, ""));
    }
    if (!execute("BEGIN IMMEDIATE")) return;
    std::uint64_t next = std::max(counter, highest);
    const std::string zone = ZurevEdavePlatform::Calendar::current().timeZoneIdentifier();
    for (const auto &id : ids) {
        if (next >= Text::largestSignedSequence) {
            setLastError(Text::sequenceExhausted);
            rollback();
            return;
        }
        ++next;
        SQLiteStatement update(db_,
                               "UPDATE raw_events SET origin_device_id = ?, origin_sequence = ?, observed_timezone = "
                               "COALESCE(observed_timezone, ?), recorded_at = CASE WHEN recorded_at = 0 THEN "
                               "timestamp ELSE recorded_at END WHERE id = ?");
        if (!update.ok()) {
            recordSQLiteError("prepare");
            rollback();
            return;
        }
        update.bind(1, device->rawValue);
        update.bind(2, static_cast<std::int64_t>(next));
        update.bind(3, zone);
        update.bind(4, id);
        if (update.step() != SQLITE_DONE) {
            recordSQLiteError("step");
            rollback();
            return;
        }
    }
    SQLiteStatement save(db_, "INSERT OR REPLACE INTO sync_state(key, value) VALUES (?, ?)");
    bool saved = false;
    if (save.ok()) {
        save.bind(1, key);
        save.bind(2, std::to_string(next));
        saved = save.step() == SQLITE_DONE;
    }
    if (!saved || !execute("COMMIT")) rollback();
}

void V2Store::registerLocalDeviceIfNeeded() {
    if (db_ == nullptr) return;
    auto device = localDeviceID();
    if (!device) return;
    SQLiteStatement insert(db_,
                           "INSERT OR IGNORE INTO devices(device_id, display_name, platform, lifecycle, "
                           "logical_millis, logical_counter, updated_at) VALUES (?, ?, ?, 'active', 0, 0, ?)");
    if (!insert.ok()) {
        recordSQLiteError("prepare");
        return;
    }
    insert.bind(1, device->rawValue);
    insert.bind(2, hostName());
    insert.bind(3, "macOS");
    insert.bind(4, Text::unixNow());
    stepDone(insert.handle());
}

// MARK: Statements and transactions

std::optional<std::string> V2Store::lastError() const {
    Lock lock(mutex_);
    return lastError_;
}

void V2Store::setLastError(std::string text) {
    lastError_ = std::move(text);
}

void V2Store::recordSQLiteError(std::string_view fallback) {
    setLastError(sqliteMessage(db_, fallback));
}

SQLiteStatement V2Store::queryStatement(std::string_view sql) {
    // A list of ids binds one parameter per id: its texts are kept only
    // while they stay few.
    constexpr std::ptrdiff_t keptParameters = 8;
    if (std::count(sql.begin(), sql.end(), '?') <= keptParameters) return cachedStatement(sql);
    return SQLiteStatement(db_, sql);
}

bool V2Store::execute(std::string_view sql) {
    return execute(sql, false);
}

bool V2Store::execute(std::string_view sql, bool kept) {
    Lock lock(mutex_);
    if (db_ == nullptr) {
        setLastError(Text::notOpen);
        return false;
    }
    SQLiteStatement statement = kept ? cachedStatement(sql) : SQLiteStatement(db_, sql);
    if (!statement.ok()) {
        recordSQLiteError("SQL 无法准备");
        return false;
    }
    int result = statement.step();
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        recordSQLiteError("SQL 执行失败");
        return false;
    }
    return true;
}

void V2Store::rollback() {
    if (db_ != nullptr && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool V2Store::transaction(const std::function<bool()> &body) {
    if (db_ != nullptr && !sqlite3_get_autocommit(db_)) {
        // Inside a caller's transaction: a savepoint, so a refused write is
        // undone alone and the caller's other writes commit together.
        const std::string name = "nested" + std::to_string(++savepointDepth_);
        bool done = execute("SAVEPOINT " + name);
        if (done) {
            done = body();
            if (!done && !sqlite3_get_autocommit(db_))
                sqlite3_exec(db_, ("ROLLBACK TO " + name).c_str(), nullptr, nullptr, nullptr);
            if (!sqlite3_get_autocommit(db_) && !execute("RELEASE " + name)) done = false;
        }
        --savepointDepth_;
        return done;
    }
    // Every write opens and ends this way: the two statements stay compiled.
    if (!execute("BEGIN IMMEDIATE", true)) return false;
    if (body() && execute("COMMIT", true)) return true;
    rollback();
    return false;
}

bool V2Store::writeTogether(const std::function<bool()> &body) {
    Lock lock(mutex_);
    if (db_ == nullptr) {
        setLastError(Text::notOpen);
        return false;
    }
    return transaction(body);
}

void V2Store::makeDurable() {
    Lock lock(mutex_);
    // Syncs the log and copies it into the file; nothing to do outside the log mode.
    if (db_ != nullptr && sqlite3_get_autocommit(db_))
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void V2Store::stopLogCopies() {
    // A connection that stays open (a restore that could not close it)
    // copies its log itself again.
    if (db_ != nullptr) sqlite3_wal_autocheckpoint(db_, V2StoreLogCopies::copyPages);
    logCopies_.reset();
}

std::uint64_t V2Store::logCopiesMade() const {
    Lock lock(mutex_);
    return logCopies_ ? logCopies_->copies() : 0;
}

bool V2Store::stepDone(sqlite3_stmt *statement) {
    Lock lock(mutex_);
    if (sqlite3_step(statement) == SQLITE_DONE) return true;
    if (db_ != nullptr) recordSQLiteError("step");
    return false;
}

void V2Store::recordStatementError(std::string_view fallback) {
    Lock lock(mutex_);
    recordSQLiteError(fallback);
}

// MARK: Key-value reads and writes

std::optional<std::string> V2Store::syncValue(const std::string &key) {
    SQLiteStatement statement = cachedStatement("SELECT value FROM sync_state WHERE key = ?");
    if (!statement.ok()) return std::nullopt;
    statement.bind(1, key);
    if (!statement.stepRow()) return std::nullopt;
    return statement.text(0);
}

bool V2Store::writeTwoTexts(std::string_view sql, const std::string &first, const std::string &second) {
    Lock lock(mutex_);
    if (db_ == nullptr) return false;
    SQLiteStatement statement = cachedStatement(sql);
    if (!statement.ok()) {
        recordSQLiteError("prepare");
        return false;
    }
    statement.bind(1, first);
    statement.bind(2, second);
    return stepDone(statement.handle());
}

bool V2Store::saveSyncValue(const std::string &value, const std::string &key) {
    Lock lock(mutex_);
    // A key already there is updated in place: a replacement would delete the
    // row and insert it again, writing its key's index as well, and a counter
    // moves at every stored event.
    if (!writeTwoTexts("UPDATE sync_state SET value = ? WHERE key = ?", value, key)) return false;
    if (sqlite3_changes(db_) > 0) return true;
    return writeTwoTexts("INSERT OR REPLACE INTO sync_state(key, value) VALUES (?, ?)", key, value);
}

std::uint64_t V2Store::syncCounter(const std::string &key) {
    auto text = syncValue(key);
    if (!text) return 0;
    return Text::parseDecimal<std::uint64_t>(*text).value_or(0);
}

std::optional<std::string> V2Store::userPref(const std::string &key) {
    Lock lock(mutex_);
    SQLiteStatement statement = cachedStatement("SELECT value FROM user_prefs WHERE key = ?");
    if (!statement.ok()) return std::nullopt;
    statement.bind(1, key);
    if (!statement.stepRow()) return std::nullopt;
    return statement.text(0);
}

bool V2Store::setUserPref(const std::string &key, const std::string &value) {
    return writeTwoTexts("INSERT OR REPLACE INTO user_prefs(key, value) VALUES (?, ?)", key, value);
}

bool V2Store::contextSnapshotExists(const Uuid &id) {
    Lock lock(mutex_);
    SQLiteStatement statement = cachedStatement("SELECT 1 FROM context_snapshots WHERE id = ? LIMIT 1");
    if (!statement.ok()) return false;
    statement.bind(1, id.uuidString());
    return statement.stepRow();
}

std::int64_t V2Store::countRows(V2Table table) {
    Lock lock(mutex_);
    SQLiteStatement statement(db_, "SELECT COUNT(*) FROM " + std::string(toString(table)));
    if (!statement.ok() || !statement.stepRow()) return 0;
    return statement.int64(0);
}

void V2Store::followOtherConnections() const {
    // Another connection's commits pass the hook by: they move every table on.
    if (db_ == nullptr) return;
    SQLiteStatement version = cachedStatement("PRAGMA data_version");
    if (version.ok() && version.stepRow()) {
        const std::int64_t seen = version.int64(0);
        if (seen != dataVersion_) {
            dataVersion_ = seen;
            moveAllTablesOn();
        }
    }
}

std::uint64_t V2Store::tableRevision(V2Table table) const {
    Lock lock(mutex_);
    followOtherConnections();
    return tableRevisions_[static_cast<std::size_t>(table)];
}

std::array<std::uint64_t, allV2Tables.size()> V2Store::tableRevisions() const {
    Lock lock(mutex_);
    followOtherConnections();
    std::array<std::uint64_t, allV2Tables.size()> revisions{};
    for (std::size_t at = 0; at < allV2Tables.size(); ++at)
        revisions[at] = tableRevisions_[static_cast<std::size_t>(allV2Tables[at])];
    return revisions;
}

void V2Store::markAllTablesChanged() {
    Lock lock(mutex_);
    moveAllTablesOn();
}

void V2Store::moveAllTablesOn() const {
    for (std::uint64_t &revision : tableRevisions_) ++revision;
    operationsRewrittenAt_ = tableRevisions_[static_cast<std::size_t>(V2Table::stateOperations)];
    insertedOperationRows_.clear();
}

void V2Store::noteRowChange(void *context, int operation, const char *, const char *table, std::int64_t rowid) {
    if (table == nullptr) return;
    auto *store = static_cast<V2Store *>(context);
    const std::string_view name(table);
    for (const auto &info : tableInfo) {
        if (info.name != name) continue;
        const std::uint64_t revision = ++store->tableRevisions_[static_cast<std::size_t>(info.table)];
        if (info.table != V2Table::stateOperations) return;
        // Past this many rows one read of the whole log is cheaper.
        constexpr std::size_t rowsWorthFollowing = 1024;
        if (operation == SQLITE_INSERT && store->insertedOperationRows_.size() < rowsWorthFollowing) {
            store->insertedOperationRows_.emplace_back(revision, rowid);
        } else {
            store->operationsRewrittenAt_ = revision;
            store->insertedOperationRows_.clear();
        }
        return;
    }
}

std::int64_t V2Store::databaseSchemaVersion() {
    Lock lock(mutex_);
    SQLiteStatement statement(db_, "PRAGMA user_version");
    if (!statement.ok() || !statement.stepRow()) return 0;
    return statement.int64(0);
}

// MARK: Device identity

std::optional<TavikDeviceID> V2Store::localDeviceID() {
    if (testDeviceID_) return testDeviceID_;
    Lock lock(mutex_);
    // Every write stamps the device, and each read of the keychain is a round
    // trip to the desktop's key service: the identity is read once per
    // keychain. A failed read is tried again at the next write.
    const std::shared_ptr<ZurevEdavePlatform::KeychainBackend> keychain = ZurevEdavePlatform::Keychain::shared();
    if (deviceID_ && deviceIDKeychain_.lock() == keychain) return deviceID_;
    try {
        deviceID_ = ZurevEdaveCore::TavikSecureStore::loadOrCreateDeviceID("mac");
        deviceIDKeychain_ = keychain;
        return deviceID_;
    } catch (const std::exception &error) {
        setLastError(std::string(Text::deviceIdentityFailure) + error.what());
        return std::nullopt;
    }
}

std::optional<TavikDeviceID> V2Store::localDeviceIdentifier() {
    Lock lock(mutex_);
    return localDeviceID();
}

std::optional<TavikDeviceID> V2Store::syncDeviceID() const {
    Lock lock(mutex_);
    // Loading the identity may record why it failed; that is the only change.
    return const_cast<V2Store *>(this)->localDeviceID();
}

// MARK: Snapshots

void V2Store::validateEncryptedSnapshot(const ZurevEdavePlatform::Bytes &snapshot) {
    Lock lock(mutex_);
    if (!databaseURL_) throw DatabaseCipherError::invalidDatabase("V2 数据库路径不可用");
    DatabaseCipher::validateEncryptedSnapshot(snapshot, purpose, databaseURL_->parent_path());
}

void V2Store::restoreEncryptedSnapshot(const ZurevEdavePlatform::Bytes &snapshot) {
    Lock lock(mutex_);
    if (!databaseURL_ || db_ == nullptr) throw DatabaseCipherError::invalidDatabase("V2 数据库尚未打开");
    validateEncryptedSnapshot(snapshot);
    // Every other store is closed before the file changes and opened again
    // after it (also when the restore fails): a connection closed after the
    // new file was opened would remove the new file's log as its own.
    std::vector<V2Store *> others;
    {
        std::lock_guard instancesLock(liveInstancesLock());
        for (V2Store *other : liveInstances())
            if (other != this) others.push_back(other);
    }
    for (V2Store *other : others) other->close();
    struct Reopen {
        std::vector<V2Store *> &stores;
        ~Reopen() {
            for (V2Store *store : stores) store->reopen();
        }
    } reopenOthers{others};
    statements_.clear();
    // The copier's connection too: it would take the new file's log for the old one's.
    stopLogCopies();
    if (sqlite3_close(db_) != SQLITE_OK) throw DatabaseCipherError::invalidDatabase("V2 数据库正在使用，无法安全恢复");
    db_ = nullptr;
    try {
        DatabaseCipher::replaceEncryptedDatabase(*databaseURL_, snapshot, purpose);
    } catch (...) {
        lastError_.reset();
        open();
        createSchema();
        throw;
    }
    lastError_.reset();
    open();
    if (db_ == nullptr) {
        std::string message = lastError_.value_or("恢复后的 V2 数据库无法打开");
        lastError_.reset();
        open();
        createSchema();
        throw DatabaseCipherError::invalidDatabase(message);
    }
    createSchema();
    if (lastError_) throw DatabaseCipherError::invalidDatabase(*lastError_);
    if (!saveSyncValue("1", Keys::syncRebuildRequired))
        throw DatabaseCipherError::invalidDatabase(lastError_.value_or("无法安排恢复后的派生状态核对"));
}

void V2Store::reopenConnectionsAfterFileReplacement(const std::filesystem::path &url) {
    std::vector<V2Store *> stores;
    {
        std::lock_guard instancesLock(liveInstancesLock());
        for (V2Store *store : liveInstances())
            if (store->databaseURL_ == url) stores.push_back(store);
    }
    // All closed before any opens: a connection to the replaced file removes
    // the log by its name when it closes.
    for (V2Store *store : stores) store->close();
    for (V2Store *store : stores) store->reopen();
}

// MARK: UUID lists

std::string V2Store::encodeUUIDs(const std::vector<Uuid> &ids) {
    Json array = Json::array();
    for (const auto &id : ids) array.push_back(id.uuidString());
    try {
        return ZurevEdavePlatform::encodeJson(array);
    } catch (const std::exception &) {
        return "[]";
    }
}

std::vector<Uuid> V2Store::decodeUUIDs(const std::optional<std::string> &text) {
    if (!text) return {};
    Json value;
    try {
        value = ZurevEdavePlatform::parseJson(*text);
    } catch (const std::exception &) {
        return {};
    }
    if (!value.is_array()) return {};
    for (const auto &item : value)
        if (!item.is_string()) return {};
    std::vector<Uuid> ids;
    for (const auto &item : value)
        if (auto id = Uuid::parse(item.get<std::string>())) ids.push_back(*id);
    return ids;
}

namespace {

// The quiet scopes of this thread, and whether a change was held back in them.
thread_local int quietDepth = 0;
thread_local bool quietHeldBack = false;

}  // namespace

V2Store::QuietChanges::QuietChanges() : outer_(quietDepth++ == 0) {
    if (outer_) quietHeldBack = false;
}

V2Store::QuietChanges::~QuietChanges() {
    --quietDepth;
}

bool V2Store::QuietChanges::heldBack() const {
    return quietHeldBack;
}

void announceLocalStateChange(const QVariant &origin) {
    if (quietDepth > 0) {
        quietHeldBack = true;
        return;
    }
    ZurevEdavePlatform::Notifier::instance().postLocalCanonicalStateDidChange(origin);
}

}  // namespace ZurevEdaveMac
