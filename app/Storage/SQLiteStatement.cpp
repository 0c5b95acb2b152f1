#include "app/Storage/SQLiteStatement.h"

#include <sqlcipher/sqlite3.h>

#include <cerrno>

namespace ZurevEdaveMac {

SQLiteStatement::SQLiteStatement(sqlite3 *database, std::string_view sql) {
    if (database == nullptr) return;
    if (sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

SQLiteStatement::SQLiteStatement(sqlite3 *database, SQLiteStatementCache &cache, std::string_view sql) {
    if (database == nullptr) return;
    if (cache.database_ != database) {
        cache.clear();
        cache.database_ = database;
    }
    auto found = cache.entries_.find(sql);
    if (found != cache.entries_.end() && found->second.lent) {
        // The same text in use further up the stack: this user gets its own.
        if (sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
        return;
    }
    if (found == cache.entries_.end()) {
        sqlite3_stmt *compiled = nullptr;
        if (sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &compiled, nullptr) != SQLITE_OK) {
            sqlite3_finalize(compiled);
            return;
        }
        found = cache.entries_.emplace(std::string(sql), SQLiteStatementCache::Entry{compiled, false}).first;
    }
    found->second.lent = true;
    borrowed_ = &found->second;
    statement_ = found->second.statement;
}

SQLiteStatement::~SQLiteStatement() {
    if (borrowed_ != nullptr) {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        // Each use counts its own work, as a freshly compiled statement does.
        for (int counter : {SQLITE_STMTSTATUS_FULLSCAN_STEP, SQLITE_STMTSTATUS_SORT, SQLITE_STMTSTATUS_AUTOINDEX,
                            SQLITE_STMTSTATUS_VM_STEP})
            sqlite3_stmt_status(statement_, counter, 1);
        borrowed_->lent = false;
        return;
    }
    sqlite3_finalize(statement_);
}

SQLiteStatementCache::~SQLiteStatementCache() {
    clear();
}

void SQLiteStatementCache::clear() {
    for (auto &[text, entry] : entries_) sqlite3_finalize(entry.statement);
    entries_.clear();
    database_ = nullptr;
}

void SQLiteStatement::bind(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SQLiteStatement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
}

void SQLiteStatement::bind(int index, double value) {
    sqlite3_bind_double(statement_, index, value);
}

void SQLiteStatement::bind(int index, const std::optional<std::string> &text) {
    if (text)
        bind(index, std::string_view(*text));
    else
        bindNull(index);
}

void SQLiteStatement::bind(int index, const std::optional<double> &value) {
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void SQLiteStatement::bindBlob(int index, const ZurevEdavePlatform::Bytes &bytes) {
    // A zero-length blob, never NULL, so NOT NULL blob columns take empty bytes.
    static const unsigned char empty = 0;
    const void *data = bytes.empty() ? static_cast<const void *>(&empty) : static_cast<const void *>(bytes.data());
    sqlite3_bind_blob(statement_, index, data, static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

void SQLiteStatement::bindNull(int index) {
    sqlite3_bind_null(statement_, index);
}

int SQLiteStatement::step() {
    return sqlite3_step(statement_);
}

bool SQLiteStatement::stepRow() {
    return sqlite3_step(statement_) == SQLITE_ROW;
}

bool SQLiteStatement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t SQLiteStatement::int64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double SQLiteStatement::real(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::optional<std::string> SQLiteStatement::text(int column) const {
    const unsigned char *value = sqlite3_column_text(statement_, column);
    if (value == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(value),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::string_view> SQLiteStatement::textView(int column) const {
    const unsigned char *value = sqlite3_column_text(statement_, column);
    if (value == nullptr) return std::nullopt;
    return std::string_view(reinterpret_cast<const char *>(value),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::string SQLiteStatement::textOr(int column, std::string_view fallback) const {
    auto value = text(column);
    return value ? *value : std::string(fallback);
}

std::optional<ZurevEdavePlatform::Bytes> SQLiteStatement::blob(int column) const {
    if (isNull(column)) return std::nullopt;
    const void *value = sqlite3_column_blob(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    if (value == nullptr || size <= 0) return ZurevEdavePlatform::Bytes{};
    const auto *begin = static_cast<const std::uint8_t *>(value);
    return ZurevEdavePlatform::Bytes(begin, begin + size);
}

namespace {

constexpr std::string_view outOfSpaceText = "磁盘空间不足，内容未保存。请清理后重试。";
constexpr std::string_view noWritePermissionText =
    "没有写入权限，内容未保存。请在“系统设置 → 隐私与安全性”中允许本应用访问存放位置。";
constexpr std::string_view cannotReadText = "要读取的文件不存在或没有读取权限。请重新选择文件。";
constexpr std::string_view busyText = "本地数据库正被另一个程序或连接占用，暂时无法读写。请稍后重试。";
constexpr std::string_view damagedText = "本地数据库文件已损坏或无法用本机密钥打开。";
constexpr std::string_view diskFailureText = "读写本地数据库时磁盘出错，内容未保存。请检查磁盘后重试。";

}  // namespace

std::optional<std::string> storageFailureText(int extendedCode, int systemErrno) {
    switch (extendedCode & 0xFF) {
        case SQLITE_FULL:
            return std::string(outOfSpaceText);
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return std::string(noWritePermissionText);
        case SQLITE_CANTOPEN:
            return std::string(cannotReadText);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_PROTOCOL:
            return std::string(busyText);
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return std::string(damagedText);
        case SQLITE_IOERR:
            // The errno behind the I/O failure says what the user can do.
            switch (systemErrno) {
                case ENOSPC:
                case EDQUOT:
                    return std::string(outOfSpaceText);
                case EACCES:
                case EPERM:
                case EROFS:
                    return std::string(noWritePermissionText);
                default:
                    return std::string(diskFailureText);
            }
        default:
            return std::nullopt;
    }
}

std::string sqliteMessage(sqlite3 *database, std::string_view fallback) {
    if (database) {
        if (std::optional<std::string> text =
                storageFailureText(sqlite3_extended_errcode(database), sqlite3_system_errno(database))) {
            return *text;
        }
    }
    const char *message = database ? sqlite3_errmsg(database) : nullptr;
    if (message == nullptr || *message == '\0') return std::string(fallback);
    return message;
}

}  // namespace ZurevEdaveMac
