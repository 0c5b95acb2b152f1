#include "app/Storage/LegacyDatabase.h"

#include <algorithm>
#include <cctype>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/LocalStorageProtection.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Paths.h"

namespace ZurevEdaveMac {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view purpose = StateEncryption::legacyRecordsPurpose;
// How long a statement waits for a lock another connection holds, the
// opening's check of the key included.
constexpr int lockWaitMilliseconds = 5000;

std::string tableStatement(const std::string &head, const std::vector<std::string> &columns) {
    std::string sql = head + "\n";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += "    " + columns[i] + (i + 1 < columns.size() ? ",\n" : "\n");
    return sql + ")";
}

const std::vector<std::string> &schemaStatements() {
    static const std::vector<std::string> statements = {
        tableStatement("CREATE TABLE IF NOT EXISTS daily_records (",
                       {"date TEXT PRIMARY KEY", "captured_at TEXT", "mood_score INTEGER", "sleep_hours REAL",
                        "exercise_steps INTEGER", "screen_time_minutes INTEGER", "chrome_visit_count INTEGER DEFAULT 0",
                        "notes_count INTEGER DEFAULT 0", "session_count INTEGER DEFAULT 0",
                        "quick_capture_count INTEGER DEFAULT 0", "mixed_overview TEXT DEFAULT ''",
                        "ios_data_available INTEGER DEFAULT 0"}),
        tableStatement("CREATE TABLE IF NOT EXISTS mood_scores (",
                       {"date TEXT PRIMARY KEY", "score INTEGER NOT NULL", "source TEXT DEFAULT 'iOS 健康'"}),
        tableStatement("CREATE TABLE IF NOT EXISTS sleep_nights (",
                       {"date TEXT PRIMARY KEY", "total_hours REAL NOT NULL", "deep_minutes REAL DEFAULT 0",
                        "rem_minutes REAL DEFAULT 0", "awake_minutes REAL DEFAULT 0"}),
        tableStatement("CREATE TABLE IF NOT EXISTS exercise_days (",
                       {"date TEXT PRIMARY KEY", "steps INTEGER DEFAULT 0", "distance_km REAL DEFAULT 0",
                        "active_energy_kcal REAL DEFAULT 0"}),
        tableStatement("CREATE TABLE IF NOT EXISTS chrome_visits (",
                       {"id INTEGER PRIMARY KEY AUTOINCREMENT", "date TEXT NOT NULL", "url TEXT NOT NULL",
                        "title TEXT DEFAULT ''", "domain TEXT DEFAULT ''", "visited_at TEXT",
                        "visit_count INTEGER DEFAULT 1"}),
        tableStatement("CREATE TABLE IF NOT EXISTS daily_notes (",
                       {"id INTEGER PRIMARY KEY AUTOINCREMENT", "date TEXT NOT NULL", "title TEXT NOT NULL",
                        "modified_at TEXT"}),
        tableStatement("CREATE TABLE IF NOT EXISTS activity_sessions (",
                       {"id TEXT PRIMARY KEY", "date TEXT NOT NULL", "app_name TEXT NOT NULL",
                        "bundle_id TEXT DEFAULT ''", "category TEXT DEFAULT ''", "start_time TEXT", "end_time TEXT",
                        "duration_minutes INTEGER DEFAULT 0", "window_title TEXT"}),
        tableStatement("CREATE TABLE IF NOT EXISTS quick_captures (",
                       {"id TEXT PRIMARY KEY", "date TEXT NOT NULL", "text TEXT NOT NULL", "created_at TEXT",
                        "source TEXT DEFAULT 'iOS 快记'"}),
        "CREATE INDEX IF NOT EXISTS idx_chrome_date ON chrome_visits(date)",
        "CREATE INDEX IF NOT EXISTS idx_chrome_date_visited ON chrome_visits(date, visited_at)",
        "CREATE INDEX IF NOT EXISTS idx_notes_date ON daily_notes(date)",
        "CREATE INDEX IF NOT EXISTS idx_notes_date_modified ON daily_notes(date, modified_at)",
        "CREATE INDEX IF NOT EXISTS idx_sessions_date ON activity_sessions(date)",
        "CREATE INDEX IF NOT EXISTS idx_sessions_date_start ON activity_sessions(date, start_time)",
        "CREATE INDEX IF NOT EXISTS idx_captures_date ON quick_captures(date)",
        "CREATE INDEX IF NOT EXISTS idx_captures_date_created ON quick_captures(date, created_at)",
        "CREATE INDEX IF NOT EXISTS idx_sessions_start ON activity_sessions(start_time)",
        tableStatement("CREATE TABLE IF NOT EXISTS ai_results (",
                       {"result_key TEXT PRIMARY KEY", "start_date TEXT NOT NULL", "end_date TEXT NOT NULL",
                        "task TEXT NOT NULL", "model TEXT NOT NULL", "answer TEXT NOT NULL",
                        "source_summary TEXT DEFAULT ''", "created_at TEXT NOT NULL", "is_local INTEGER DEFAULT 0"}),
        "CREATE INDEX IF NOT EXISTS idx_ai_results_range ON ai_results(start_date, end_date)",
        "CREATE INDEX IF NOT EXISTS idx_ai_results_created ON ai_results(created_at)",
        "CREATE INDEX IF NOT EXISTS idx_ai_results_task_range ON ai_results(task, start_date, end_date)",
    };
    return statements;
}

struct ColumnAddition {
    const char *table;
    const char *column;
    const char *definition;
};

constexpr ColumnAddition columnAdditions[] = {
    {"chrome_visits", "visited_at", "TEXT"},
    {"activity_sessions", "bundle_id", "TEXT DEFAULT ''"},
    {"ai_results", "source_summary", "TEXT DEFAULT ''"},
    {"ai_results", "is_local", "INTEGER DEFAULT 0"},
};

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string errorMessage(sqlite3 *database) {
    const char *text = sqlite3_errmsg(database);
    return text ? std::string(text) : std::string();
}

}  // namespace

AppDatabase &AppDatabase::shared() {
    static AppDatabase instance(std::nullopt);
    return instance;
}

AppDatabase::AppDatabase(std::optional<fs::path> databaseURL) : configuredDatabaseURL_(std::move(databaseURL)) {
    open();
    createTables();
    migrateTables();
}

AppDatabase::~AppDatabase() {
    if (db_) sqlite3_close(db_);
}

std::optional<std::string> AppDatabase::lastError() {
    std::lock_guard lock(lastErrorLock_);
    return lastErrorStorage_;
}

void AppDatabase::setLastError(std::optional<std::string> text) {
    std::lock_guard lock(lastErrorLock_);
    lastErrorStorage_ = std::move(text);
}

std::optional<fs::path> AppDatabase::databasePath() {
    if (configuredDatabaseURL_) {
        try {
            LocalStorageProtection::ensurePrivateDirectory(configuredDatabaseURL_->parent_path());
            return configuredDatabaseURL_;
        } catch (const std::exception &error) {
            setLastError(std::string("数据库目录权限设置失败：") + error.what());
            return std::nullopt;
        }
    }
    fs::path store = ZurevEdavePlatform::Paths::storeFolder();
    fs::path folder = store / "Database";
    try {
        LocalStorageProtection::ensurePrivateDirectory(store);
        LocalStorageProtection::ensurePrivateDirectory(folder);
    } catch (const std::exception &error) {
        setLastError(error.what());
        return std::nullopt;
    }
    return folder / "tavik-zazar.db";
}

void AppDatabase::open() {
    std::optional<fs::path> path = databasePath();
    if (!path) return;
    try {
        db_ = DatabaseCipher::open(*path, purpose, DatabaseCipher::createFlags, lockWaitMilliseconds);
    } catch (const std::exception &error) {
        setLastError(std::string("数据库无法安全打开：") + error.what());
        db_ = nullptr;
        return;
    }
    configureConnection();
}

void AppDatabase::configureConnection() {
    for (const char *pragma : {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=FULL;"})
        sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db_, lockWaitMilliseconds);
}

void AppDatabase::createTables() {
    transaction([](sqlite3 *database) {
        for (const std::string &sql : schemaStatements()) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
                sqlite3_finalize(statement);
                return false;
            }
            int step = sqlite3_step(statement);
            sqlite3_finalize(statement);
            if (step != SQLITE_ROW && step != SQLITE_DONE) return false;
        }
        return true;
    });
    if (std::optional<fs::path> path = databasePath()) {
        try {
            LocalStorageProtection::protectFile(*path);
        } catch (const std::exception &error) {
            setLastError(std::string("数据库权限设置失败：") + error.what());
        }
    }
}

void AppDatabase::migrateTables() {
    transaction([this](sqlite3 *database) {
        for (const ColumnAddition &addition : columnAdditions) {
            if (!addColumnIfMissing(addition.column, addition.definition, addition.table, database)) return false;
        }
        return true;
    });
}

bool AppDatabase::addColumnIfMissing(const std::string &column, const std::string &definition,
                                     const std::string &table, sqlite3 *database) {
    sqlite3_stmt *statement = nullptr;
    std::string info = "PRAGMA table_info(" + table + ")";
    if (sqlite3_prepare_v2(database, info.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char *name = sqlite3_column_text(statement, 1);
            if (lowercased(name ? reinterpret_cast<const char *>(name) : "") == lowercased(column)) {
                sqlite3_finalize(statement);
                return true;
            }
        }
    }
    sqlite3_finalize(statement);

    statement = nullptr;
    std::string alter = "ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition;
    if (sqlite3_prepare_v2(database, alter.c_str(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        return false;
    }
    int step = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return step == SQLITE_DONE;
}

bool AppDatabase::transaction(const Body &body) {
    std::lock_guard lock(queue_);
    if (!db_) return false;
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        setLastError(errorMessage(db_));
        return false;
    }
    bool succeeded = false;
    try {
        succeeded = body(db_);
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (succeeded) {
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
            setLastError(std::nullopt);
            return true;
        }
        setLastError(errorMessage(db_));
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // The message of the failed statement, taken before ROLLBACK replaces it.
    std::string failure = errorMessage(db_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!lastError()) setLastError(failure);
    return false;
}

bool AppDatabase::execute(const std::string &sql, const Binder &bindings, sqlite3 *database) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        setLastError(errorMessage(database));
        sqlite3_finalize(statement);
        return false;
    }
    if (!statement) {
        setLastError("数据库语句为空");
        return false;
    }
    if (bindings) bindings(statement);
    if (sqlite3_step(statement) == SQLITE_DONE) {
        sqlite3_finalize(statement);
        return true;
    }
    setLastError(errorMessage(database));
    sqlite3_finalize(statement);
    return false;
}

void AppDatabase::query(const std::string &sql, const Binder &bindings, const RowReader &read) {
    std::lock_guard lock(queue_);
    if (!db_) return;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        return;
    }
    if (bindings) bindings(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) read(statement);
    sqlite3_finalize(statement);
}

ZurevEdavePlatform::Bytes AppDatabase::encryptedSnapshot() {
    std::lock_guard lock(queue_);
    std::optional<fs::path> path = databasePath();
    if (!db_ || !path) throw DatabaseCipherError::invalidDatabase("兼容数据库尚未打开");
    return DatabaseCipher::encryptedSnapshot(db_, purpose, path->parent_path());
}

void AppDatabase::validateEncryptedSnapshot(const ZurevEdavePlatform::Bytes &snapshot) {
    std::optional<fs::path> path = databasePath();
    if (!path) throw DatabaseCipherError::invalidDatabase("兼容数据库路径不可用");
    DatabaseCipher::validateEncryptedSnapshot(snapshot, purpose, path->parent_path());
}

void AppDatabase::restoreEncryptedSnapshot(const ZurevEdavePlatform::Bytes &snapshot) {
    std::optional<fs::path> path = databasePath();
    if (!path) throw DatabaseCipherError::invalidDatabase("兼容数据库路径不可用");
    validateEncryptedSnapshot(snapshot);
    {
        std::lock_guard lock(queue_);
        if (!db_) throw DatabaseCipherError::invalidDatabase("兼容数据库尚未打开");
        sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        if (sqlite3_close(db_) != SQLITE_OK)
            throw DatabaseCipherError::invalidDatabase("兼容数据库正在使用，无法安全恢复");
        db_ = nullptr;
        try {
            DatabaseCipher::replaceEncryptedDatabase(*path, snapshot, purpose);
            db_ = DatabaseCipher::open(*path, purpose, DatabaseCipher::createFlags, lockWaitMilliseconds);
            configureConnection();
        } catch (...) {
            // Whatever file is in place now, keep serving it if it opens.
            try {
                db_ = DatabaseCipher::open(*path, purpose, DatabaseCipher::createFlags, lockWaitMilliseconds);
            } catch (...) {
                db_ = nullptr;
            }
            throw;
        }
    }
    createTables();
    migrateTables();
}

void AppDatabase::reopenAfterFileReplacementIfNecessary(const fs::path &url) {
    bool reopened = false;
    {
        std::lock_guard lock(queue_);
        std::optional<fs::path> path = databasePath();
        if (path && path->native() == url.native()) {
            if (db_) sqlite3_close(db_);
            db_ = nullptr;
            open();
            reopened = true;
        }
    }
    if (reopened) {
        createTables();
        migrateTables();
    }
}

}  // namespace ZurevEdaveMac
