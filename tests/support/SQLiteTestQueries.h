#pragma once

// Direct reads and writes of a store's open connection, for tests that look
// at or tamper with rows behind the store's back.

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

// The first column of the first row as text; "<none>" without a row, "NULL" for NULL.
inline std::string single(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *statement = nullptr;
    std::string value = "<none>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(statement, 0);
        value = text ? reinterpret_cast<const char *>(text) : "NULL";
    }
    sqlite3_finalize(statement);
    return value;
}

inline void exec(sqlite3 *db, const std::string &sql) {
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << sqlite3_errmsg(db);
}

// Runs `sql` where a test assertion cannot stand (a helper that returns a
// value, a step a test expects to throw): a failure throws SQLite's text.
inline void execOrThrow(sqlite3 *db, const std::string &sql) {
    char *error = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    if (result != SQLITE_OK) throw std::runtime_error(sql + ": " + text);
}

using SQLiteRows = std::vector<std::vector<std::string>>;

// Every row, every column as text, NULL as "NULL"; a statement that does
// not prepare fails the test and reads no rows.
inline SQLiteRows rowsOf(sqlite3 *db, const std::string &sql) {
    SQLiteRows rows;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        return rows;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const unsigned char *text = sqlite3_column_text(statement, column);
            row.push_back(text ? reinterpret_cast<const char *>(text) : "NULL");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
}

// The rows SQLite steps through on a connection while it lives: how much a
// read really looked at.
class SQLiteRowCounter {
public:
    explicit SQLiteRowCounter(sqlite3 *db) : db_(db) {
        sqlite3_trace_v2(
            db_, SQLITE_TRACE_ROW,
            [](unsigned, void *count, void *, void *) {
                ++*static_cast<std::size_t *>(count);
                return 0;
            },
            &rows_);
    }
    ~SQLiteRowCounter() { stop(); }
    SQLiteRowCounter(const SQLiteRowCounter &) = delete;
    SQLiteRowCounter &operator=(const SQLiteRowCounter &) = delete;

    // Stops counting; the rows counted so far.
    std::size_t stop() {
        if (db_ != nullptr) sqlite3_trace_v2(db_, 0, nullptr, nullptr);
        db_ = nullptr;
        return rows_;
    }

private:
    sqlite3 *db_;
    std::size_t rows_ = 0;
};

// The rows SQLite steps through on a connection while it lives, on the
// thread that made it and on others, of statements whose text holds
// `sqlContains` (all when empty): which thread did a read.
class SQLiteRowsByThread {
public:
    explicit SQLiteRowsByThread(sqlite3 *db, std::string sqlContains = {}) : db_(db), filter_(std::move(sqlContains)) {
        sqlite3_trace_v2(
            db_, SQLITE_TRACE_ROW,
            [](unsigned, void *context, void *statement, void *) {
                auto *rows = static_cast<SQLiteRowsByThread *>(context);
                const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
                if (!rows->filter_.empty() && (sql == nullptr || std::string(sql).find(rows->filter_) == std::string::npos))
                    return 0;
                ++(std::this_thread::get_id() == rows->maker_ ? rows->here : rows->elsewhere);
                return 0;
            },
            this);
    }
    ~SQLiteRowsByThread() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    SQLiteRowsByThread(const SQLiteRowsByThread &) = delete;
    SQLiteRowsByThread &operator=(const SQLiteRowsByThread &) = delete;

    std::atomic<std::size_t> here{0};
    std::atomic<std::size_t> elsewhere{0};

private:
    sqlite3 *db_;
    std::string filter_;
    std::thread::id maker_ = std::this_thread::get_id();
};

