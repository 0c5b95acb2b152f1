#pragma once

// Direct reads and writes of a store's open connection, for tests that look
// at or tamper with rows behind the store's back.

#include <string>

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
