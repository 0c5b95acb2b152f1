#pragma once

// A prepared statement that finalizes itself. Texts and blobs are bound as
// transient copies; 1-based parameter and 0-based column indexes, as SQLite
// counts them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/Bytes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ZurevEdaveMac {

class SQLiteStatement;

// Statements of one connection kept compiled between uses, keyed by their
// text, so a path that runs the same statement per row or per batch compiles
// it once. Each statement is lent to one user at a time and comes back reset
// with its bindings cleared; a second user of a text already lent compiles
// its own. Clear it before closing the connection.
class SQLiteStatementCache {
public:
    SQLiteStatementCache() = default;
    ~SQLiteStatementCache();
    SQLiteStatementCache(const SQLiteStatementCache &) = delete;
    SQLiteStatementCache &operator=(const SQLiteStatementCache &) = delete;

    // Finalizes every statement; none may be lent.
    void clear();
    std::size_t size() const { return entries_.size(); }

private:
    friend class SQLiteStatement;
    struct Entry {
        sqlite3_stmt *statement = nullptr;
        bool lent = false;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    sqlite3 *database_ = nullptr;
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
};

class SQLiteStatement {
public:
    // Compiles the first statement of `sql`; check ok() before use.
    SQLiteStatement(sqlite3 *database, std::string_view sql);
    // Borrows the cache's compiled statement for `sql` (compiling it on
    // first use) and gives it back when destroyed.
    SQLiteStatement(sqlite3 *database, SQLiteStatementCache &cache, std::string_view sql);
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement &) = delete;
    SQLiteStatement &operator=(const SQLiteStatement &) = delete;

    bool ok() const { return statement_ != nullptr; }
    sqlite3_stmt *handle() const { return statement_; }

    void bind(int index, std::string_view text);
    void bind(int index, const char *text) { bind(index, std::string_view(text)); }
    void bind(int index, const std::string &text) { bind(index, std::string_view(text)); }
    void bind(int index, std::int64_t value);
    void bind(int index, double value);
    void bind(int index, const std::optional<std::string> &text);
    void bind(int index, const std::optional<double> &value);
    void bindBlob(int index, const ZurevEdavePlatform::Bytes &bytes);
    void bindNull(int index);

    // The raw sqlite3_step result.
    int step();
    bool stepRow();

    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    // NULL reads as nothing.
    std::optional<std::string> text(int column) const;
    std::string textOr(int column, std::string_view fallback) const;
    // The column's text in SQLite's own buffer: valid until the next step,
    // reset or column read of another type.
    std::optional<std::string_view> textView(int column) const;
    // NULL reads as nothing; a zero-length blob as empty bytes.
    std::optional<ZurevEdavePlatform::Bytes> blob(int column) const;

private:
    sqlite3_stmt *statement_ = nullptr;
    SQLiteStatementCache::Entry *borrowed_ = nullptr;
};

// The connection's last failure as the user reads it: a full disk, a refused
// write, a file that cannot be opened or another I/O failure in the same
// Chinese texts the sealed files use; else SQLite's message, or `fallback`
// when it has none.
std::string sqliteMessage(sqlite3 *database, std::string_view fallback);
// The Chinese text for an extended result code (with the OS errno behind an
// I/O failure), or nothing when it is not a storage failure.
std::optional<std::string> storageFailureText(int extendedCode, int systemErrno);

}  // namespace ZurevEdaveMac
