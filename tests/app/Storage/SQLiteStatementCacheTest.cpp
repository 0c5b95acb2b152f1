#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/SQLiteStatement.h"

using namespace ZurevEdaveMac;

namespace {

class SQLiteStatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db_,
                               "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a'), "
                               "(2, 'b'), (3, 'c')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    void TearDown() override {
        cache_.clear();
        if (db_ != nullptr) {
            EXPECT_EQ(sqlite3_close(db_), SQLITE_OK);
        }
    }

    sqlite3 *db_ = nullptr;
    SQLiteStatementCache cache_;
};

TEST_F(SQLiteStatementCacheTest, ATextIsCompiledOnceAndComesBackResetWithoutBindings) {
    const char *sql = "SELECT v FROM t WHERE k = ?";
    sqlite3_stmt *first = nullptr;
    {
        SQLiteStatement statement(db_, cache_, sql);
        ASSERT_TRUE(statement.ok());
        first = statement.handle();
        statement.bind(1, std::int64_t{2});
        ASSERT_TRUE(statement.stepRow());
        EXPECT_EQ(statement.text(0), "b");
        // Given back in the middle of its rows: no read stays open.
    }
    EXPECT_EQ(sqlite3_stmt_busy(first), 0);
    {
        SQLiteStatement statement(db_, cache_, sql);
        EXPECT_EQ(statement.handle(), first);
        // The earlier binding is gone: "k = NULL" matches nothing.
        EXPECT_FALSE(statement.stepRow());
    }
    EXPECT_EQ(cache_.size(), 1u);
}

TEST_F(SQLiteStatementCacheTest, ATextInUseFurtherUpTheStackGetsItsOwnStatement) {
    const char *sql = "SELECT k FROM t ORDER BY k";
    SQLiteStatement outer(db_, cache_, sql);
    std::vector<std::int64_t> pairs;
    while (outer.stepRow()) {
        SQLiteStatement inner(db_, cache_, sql);
        ASSERT_TRUE(inner.ok());
        EXPECT_NE(inner.handle(), outer.handle());
        while (inner.stepRow()) pairs.push_back(outer.int64(0) * 10 + inner.int64(0));
    }
    EXPECT_EQ(pairs, (std::vector<std::int64_t>{11, 12, 13, 21, 22, 23, 31, 32, 33}));
    EXPECT_EQ(cache_.size(), 1u);
}

TEST_F(SQLiteStatementCacheTest, ClearingFinalizesSoTheConnectionCloses) {
    { SQLiteStatement statement(db_, cache_, "SELECT 1"); }
    {
        SQLiteStatement broken(db_, cache_, "SELECT FROM nowhere");
        EXPECT_FALSE(broken.ok());
    }
    EXPECT_EQ(cache_.size(), 1u);
    EXPECT_EQ(sqlite3_close(db_), SQLITE_BUSY);
    cache_.clear();
    EXPECT_EQ(cache_.size(), 0u);
    EXPECT_EQ(sqlite3_close(db_), SQLITE_OK);
    db_ = nullptr;
}

TEST_F(SQLiteStatementCacheTest, AnotherConnectionStartsTheCacheAfresh) {
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &other), SQLITE_OK);
    { SQLiteStatement statement(db_, cache_, "SELECT 1"); }
    {
        SQLiteStatement statement(other, cache_, "SELECT 1");
        ASSERT_TRUE(statement.ok());
        EXPECT_EQ(sqlite3_db_handle(statement.handle()), other);
    }
    // The first connection holds no statement of the cache any more.
    EXPECT_EQ(sqlite3_next_stmt(db_, nullptr), nullptr);
    cache_.clear();
    EXPECT_EQ(sqlite3_close(other), SQLITE_OK);
}

}  // namespace
