#pragma once

// Small SQLite files with the tables the readers use: a browser history
// ("urls", "visits") and a notes store ("ZICCLOUDSYNCINGOBJECT").

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

namespace IngestionTest {

struct HistoryRow {
    std::optional<std::string> url;
    std::optional<std::string> title;
    std::int64_t visitTime;  // microseconds since 1601
};

// Microseconds since 1601 of a whole Unix second, plus `micros`.
inline std::int64_t chromeTime(std::int64_t unixSeconds, std::int64_t micros = 0) {
    return (unixSeconds + 11644473600LL) * 1000000LL + micros;
}

inline void execOrFail(sqlite3 *db, const std::string &sql) {
    char *message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << (message ? message : "");
        sqlite3_free(message);
    }
}

// Runs `sql` on the SQLite file at `path`, creating it when it is not there.
inline void execOnFile(const std::filesystem::path &path, const std::string &sql) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    execOrFail(db, sql);
    sqlite3_close(db);
}

inline void bindOptional(sqlite3_stmt *statement, int index, const std::optional<std::string> &text) {
    if (text)
        sqlite3_bind_text(statement, index, text->c_str(), -1, SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(statement, index);
}

inline void makeChromeHistory(const std::filesystem::path &path, const std::vector<HistoryRow> &rows) {
    std::filesystem::create_directories(path.parent_path());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    execOrFail(db,
               "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, title LONGVARCHAR, "
               "visit_count INTEGER DEFAULT 0 NOT NULL, last_visit_time INTEGER NOT NULL DEFAULT 0);"
               "CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT, url INTEGER NOT NULL, "
               "visit_time INTEGER NOT NULL, transition INTEGER DEFAULT 0 NOT NULL);"
               "CREATE INDEX visits_time_index ON visits(visit_time);"
               "BEGIN");
    sqlite3_stmt *url = nullptr;
    sqlite3_stmt *visit = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO urls(url, title) VALUES(?, ?)", -1, &url, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO visits(url, visit_time) VALUES(?, ?)", -1, &visit, nullptr);
    for (const HistoryRow &row : rows) {
        bindOptional(url, 1, row.url);
        bindOptional(url, 2, row.title);
        sqlite3_step(url);
        sqlite3_reset(url);
        sqlite3_bind_int64(visit, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_int64(visit, 2, row.visitTime);
        sqlite3_step(visit);
        sqlite3_reset(visit);
    }
    sqlite3_finalize(url);
    sqlite3_finalize(visit);
    execOrFail(db, "COMMIT");
    sqlite3_close(db);
}

struct NoteRow {
    std::optional<std::string> title;
    double modified;  // seconds since 2001
    std::optional<int> markedForDeletion = std::nullopt;
};

inline void makeNotesStore(const std::filesystem::path &path, const std::vector<NoteRow> &rows) {
    std::filesystem::create_directories(path.parent_path());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    execOrFail(db,
               "CREATE TABLE ZICCLOUDSYNCINGOBJECT(Z_PK INTEGER PRIMARY KEY, ZTITLE1 VARCHAR, "
               "ZMODIFICATIONDATE1 TIMESTAMP, ZMARKEDFORDELETION INTEGER, ZSNIPPET VARCHAR)");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO ZICCLOUDSYNCINGOBJECT(ZTITLE1, ZMODIFICATIONDATE1, ZMARKEDFORDELETION) "
                       "VALUES(?, ?, ?)",
                       -1, &insert, nullptr);
    for (const NoteRow &row : rows) {
        bindOptional(insert, 1, row.title);
        sqlite3_bind_double(insert, 2, row.modified);
        if (row.markedForDeletion)
            sqlite3_bind_int(insert, 3, *row.markedForDeletion);
        else
            sqlite3_bind_null(insert, 3);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

}  // namespace IngestionTest
