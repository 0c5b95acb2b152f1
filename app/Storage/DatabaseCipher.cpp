#include "app/Storage/DatabaseCipher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <openssl/evp.h>
#include <sqlcipher/sqlite3.h>

#include "app/Storage/LocalStorageProtection.h"
#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

namespace fs = std::filesystem;
namespace Files = ZurevEdavePlatform::Files;
using ZurevEdavePlatform::Bytes;

DatabaseCipherError DatabaseCipherError::keyRejected(const std::string &detail) {
    return DatabaseCipherError(Kind::keyRejected, "数据库密钥设置失败：", detail);
}

DatabaseCipherError DatabaseCipherError::invalidDatabase(const std::string &detail) {
    return DatabaseCipherError(Kind::invalidDatabase, "数据库无法通过密钥校验：", detail);
}

DatabaseCipherError DatabaseCipherError::migrationFailed(const std::string &detail) {
    return DatabaseCipherError(Kind::migrationFailed, "旧数据库迁移失败：", detail);
}

namespace DatabaseCipher {

namespace {

// Snapshot bytes this process has found to be a database their key opens.
// The answer depends on the bytes and the key alone, so a restore that checks
// its snapshots before it starts does not write and key-check them again when
// it puts them in place. A few marks are kept; a restore holds two snapshots.
namespace ValidatedSnapshots {

std::mutex marksMutex;
std::vector<std::string> marks;
constexpr std::size_t kept = 8;

// The SHA-256 of the key's length, the key and the bytes.
std::string mark(const Bytes &snapshot, std::string_view key) {
    ZurevEdavePlatform::Crypto::Sha256 hash;
    const std::string length = std::to_string(key.size()) + ":";
    hash.update(length);
    hash.update(key);
    hash.update(snapshot.data(), snapshot.size());
    const auto digest = hash.finish();
    return std::string(reinterpret_cast<const char *>(digest.data()), digest.size());
}

bool contains(const std::string &value) {
    std::lock_guard lock(marksMutex);
    return std::find(marks.begin(), marks.end(), value) != marks.end();
}

void remember(const std::string &value) {
    std::lock_guard lock(marksMutex);
    if (std::find(marks.begin(), marks.end(), value) != marks.end()) return;
    if (marks.size() == kept) marks.erase(marks.begin());
    marks.push_back(value);
}

}  // namespace ValidatedSnapshots

constexpr std::string_view unknownError = "未知数据库错误";
constexpr std::array<std::string_view, 3> sidecarSuffixes = {"-wal", "-shm", "-journal"};
constexpr std::array<char, 16> sqliteHeader = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                               'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

std::mutex hookMutex;
CrashPoints::Hook crashHook;

void checkpoint(std::string_view step) {
    CrashPoints::Hook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = crashHook;
    }
    if (hook) hook(step);
}

std::string message(sqlite3 *database) {
    return sqliteMessage(database, unknownError);
}

bool present(const fs::path &path) {
    return Files::fileExists(path);
}

void removeItem(const fs::path &path) {
    fs::remove(path);
}

void moveItem(const fs::path &from, const fs::path &to) {
    fs::rename(from, to);
}

void removeQuietly(const fs::path &path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

fs::path withSuffix(const fs::path &path, std::string_view suffix) {
    return fs::path(path.string() + std::string(suffix));
}

// The first removal failure is thrown and the remaining suffixes are left.
void removeSQLiteSidecars(const fs::path &database) {
    for (std::string_view suffix : sidecarSuffixes) {
        fs::path sidecar = withSuffix(database, suffix);
        if (present(sidecar)) removeItem(sidecar);
    }
}

void removeSidecarsQuietly(const fs::path &database) {
    for (std::string_view suffix : sidecarSuffixes) removeQuietly(withSuffix(database, suffix));
}

std::string sqlQuoted(std::string_view text) {
    std::string result = "'";
    for (char c : text) {
        result += c;
        if (c == '\'') result += '\'';
    }
    return result + "'";
}

// Runs one statement of a migration; failures name the statement kind.
void execute(const std::string &sql, sqlite3 *database) {
    char *error = nullptr;
    int result = sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &error);
    std::string detail = error && *error ? std::string(error) : message(database);
    sqlite3_free(error);
    if (result != SQLITE_OK) {
        std::string_view what = sql.rfind("ATTACH DATABASE", 0) == 0 ? "附加加密副本" : "执行迁移语句";
        throw DatabaseCipherError::migrationFailed(std::string(what) + "：" + detail);
    }
}

int userVersion(sqlite3 *database, const char *schema) {
    std::string sql = std::string("PRAGMA ") + schema + ".user_version";
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        throw DatabaseCipherError::migrationFailed("执行迁移语句：" + message(database));
    }
    int version = 0;
    int step = sqlite3_step(statement);
    if (step == SQLITE_ROW) version = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    if (step != SQLITE_ROW) throw DatabaseCipherError::migrationFailed("执行迁移语句：" + message(database));
    return version;
}

// At most the first 16 bytes of the file.
Bytes fileHeader(const fs::path &path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw Files::FileError(errno, path, "open");
    Bytes header(sqliteHeader.size());
    std::size_t filled = 0;
    while (filled < header.size()) {
        ssize_t count = ::read(descriptor, header.data() + filled, header.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            int code = errno;
            ::close(descriptor);
            throw Files::FileError(code, path, "read");
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    header.resize(filled);
    return header;
}

bool isPlaintextHeader(const Bytes &header) {
    return header.size() == sqliteHeader.size() &&
           std::equal(sqliteHeader.begin(), sqliteHeader.end(), header.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Returns the file to one settled state after a replacement stopped midway:
// the new file when it is complete, else the old one.
void recoverInterruptedReplacement(const fs::path &database, std::string_view key) {
    fs::path backup = companionPath(database, replacementBackupExtension);
    fs::path staging = companionPath(database, stagingExtension);
    if (present(backup)) {
        bool newFileComplete = false;
        if (present(database)) {
            try {
                validateEncryptedFile(database, key);
                newFileComplete = true;
            } catch (const DatabaseCipherError &) {
            }
        }
        if (newFileComplete) {
            removeItem(backup);
        } else {
            if (present(database)) removeItem(database);
            validateEncryptedFile(backup, key);
            moveItem(backup, database);
        }
    }
    removeSQLiteSidecars(staging);
    if (present(staging)) removeItem(staging);
}

void recoverInterruptedMigration(const fs::path &database, const fs::path &copy, const fs::path &backup,
                                 std::string_view key) {
    if (present(backup)) {
        bool migrated = false;
        if (present(database)) {
            try {
                validateEncryptedFile(database, key);
                migrated = true;
            } catch (const DatabaseCipherError &) {
            }
        }
        if (migrated) {
            removeItem(backup);
        } else {
            if (present(database)) removeItem(database);
            moveItem(backup, database);
        }
    }
    removeSQLiteSidecars(copy);
    if (present(copy)) removeItem(copy);
}

sqlite3 *openPlaintext(const fs::path &database, int flags) {
    sqlite3 *handle = nullptr;
    int result = sqlite3_open_v2(database.c_str(), &handle, flags, nullptr);
    if (result != SQLITE_OK || !handle) {
        std::string detail = handle ? message(handle) : std::string("明文数据库无法打开");
        sqlite3_close(handle);
        throw DatabaseCipherError::migrationFailed(detail);
    }
    return handle;
}

// SQLCipher 3.4.1 has no two-argument sqlcipher_export: the plaintext file is
// the main database and the encrypted copy is attached with the key.
void encryptPlaintextDatabase(const fs::path &database, const fs::path &copy, const fs::path &backup,
                              std::string_view key) {
    if (present(copy)) removeItem(copy);
    removeSQLiteSidecars(copy);

    sqlite3 *handle = nullptr;
    try {
        handle = openPlaintext(database, readWriteFlags);
        execute("PRAGMA wal_checkpoint(TRUNCATE)", handle);
        execute("PRAGMA synchronous=FULL", handle);
        int closed = sqlite3_close(handle);
        handle = nullptr;
        if (closed != SQLITE_OK) throw DatabaseCipherError::migrationFailed("明文数据库检查点未能关闭");
        removeSQLiteSidecars(database);
        checkpoint("migration.checkpointed");

        // CREATE lets ATTACH create the copy.
        handle = openPlaintext(database, createFlags);
        execute("ATTACH DATABASE " + sqlQuoted(copy.string()) + " AS encrypted KEY " + sqlQuoted(key), handle);
        execute("PRAGMA encrypted.journal_mode=DELETE", handle);
        execute("PRAGMA encrypted.synchronous=FULL", handle);
        execute("SELECT sqlcipher_export('encrypted')", handle);
        // sqlcipher_export of 3.4.1 leaves the schema version behind.
        execute("PRAGMA encrypted.user_version=" + std::to_string(userVersion(handle, "main")), handle);
        checkpoint("migration.exported");
        execute("DETACH DATABASE encrypted", handle);
        closed = sqlite3_close(handle);
        handle = nullptr;
        if (closed != SQLITE_OK) throw DatabaseCipherError::migrationFailed("加密副本关闭失败");
        removeSQLiteSidecars(database);
        checkpoint("migration.copyClosed");

        LocalStorageProtection::protectFile(copy);
        validateEncryptedFile(copy, key);
        removeSQLiteSidecars(copy);
        checkpoint("migration.copyValidated");

        moveItem(database, backup);
        try {
            checkpoint("migration.plaintextMovedAside");
            moveItem(copy, database);
            checkpoint("migration.copyMovedIn");
            LocalStorageProtection::protectFile(database);
            validateEncryptedFile(database, key);
            checkpoint("migration.validated");
            removeItem(backup);
        } catch (...) {
            removeQuietly(database);
            if (present(backup)) moveItem(backup, database);
            throw;
        }
    } catch (...) {
        if (handle) sqlite3_close(handle);
        removeSidecarsQuietly(copy);
        removeQuietly(copy);
        if (!present(database) && present(backup)) {
            std::error_code ignored;
            fs::rename(backup, database, ignored);
        }
        try {
            throw;
        } catch (const DatabaseCipherError &) {
            throw;
        } catch (const std::exception &error) {
            throw DatabaseCipherError::migrationFailed(error.what());
        }
    }
}

}  // namespace

fs::path companionPath(const fs::path &database, std::string_view extension) {
    return fs::path(database.string() + "." + std::string(extension));
}

void apply(std::string_view key, sqlite3 *database) {
    if (sqlite3_key(database, key.data(), static_cast<int>(key.size())) != SQLITE_OK)
        throw DatabaseCipherError::keyRejected(message(database));
}

// A connection's first read, which checks its key: SQLITE_ROW when the file
// opens under it, with the connection's message in `detail`.
int firstRead(sqlite3 *database, std::string &detail) {
    sqlite3_stmt *statement = nullptr;
    int result = sqlite3_prepare_v2(database, "SELECT count(*) FROM sqlite_master", -1, &statement, nullptr);
    if (result == SQLITE_OK && statement) result = sqlite3_step(statement);
    detail = message(database);
    sqlite3_finalize(statement);
    return result;
}

void validate(sqlite3 *database) {
    std::string detail;
    if (firstRead(database, detail) != SQLITE_ROW) throw DatabaseCipherError::invalidDatabase(detail);
}

void validateEncryptedFile(const fs::path &file, std::string_view key) {
    std::error_code error;
    if (fs::is_regular_file(file, error) && fs::file_size(file, error) == 0 && !error)
        throw DatabaseCipherError::invalidDatabase("数据库文件为空");
    sqlite3 *handle = nullptr;
    int result = sqlite3_open_v2(file.c_str(), &handle, readWriteFlags, nullptr);
    if (result != SQLITE_OK || !handle) {
        std::string detail = handle ? message(handle) : std::string("数据库无法打开");
        sqlite3_close(handle);
        throw DatabaseCipherError::invalidDatabase(detail);
    }
    try {
        DatabaseCipher::apply(key, handle);
        validate(handle);
    } catch (...) {
        sqlite3_close(handle);
        throw;
    }
    sqlite3_close(handle);
}

// As migratePlaintextDatabaseIfNeeded; an encrypted file is checked against
// the key only when asked.
void migratePlaintextDatabase(const fs::path &database, std::string_view key, bool checkEncrypted) {
    fs::path copy = companionPath(database, migrationCopyExtension);
    fs::path backup = companionPath(database, plaintextBackupExtension);
    recoverInterruptedMigration(database, copy, backup, key);
    if (!present(database)) return;
    std::error_code error;
    std::uintmax_t size = fs::file_size(database, error);
    if (error || size < 1) return;
    if (isPlaintextHeader(fileHeader(database))) {
        encryptPlaintextDatabase(database, copy, backup, key);
    } else if (checkEncrypted) {
        validateEncryptedFile(database, key);
    }
}

void migratePlaintextDatabaseIfNeeded(const fs::path &database, std::string_view key) {
    migratePlaintextDatabase(database, key, true);
}

namespace {

// The cipher's own derivation of a passphrase's key: PBKDF2-HMAC-SHA1 over
// the file's 16-byte salt, 64,000 rounds, 32 bytes.
constexpr int passphraseRounds = 64'000;
constexpr std::size_t saltLength = 16;

// The key a passphrase gives with one file's salt, as the cipher takes a key
// given whole ("x'…'"): derived once in the process. Every connection of a
// store derived it again before, and the readers a launch opens at once each
// spent the derivation's time together. One derivation runs at a time; the
// others wait for its result.
std::optional<std::string> wholeKey(std::string_view passphrase, const Bytes &salt) {
    // Never destroyed: a pool thread may still open a store while the exit handlers run.
    static auto *const lock = new std::mutex;
    static auto *const derived = new std::map<std::string, std::string>;
    const std::string name = ZurevEdavePlatform::Crypto::sha256Hex(std::string(passphrase)) + "|" +
                             ZurevEdavePlatform::Crypto::sha256Hex(salt);
    std::lock_guard guard(*lock);
    if (const auto found = derived->find(name); found != derived->end()) return found->second;
    // Each file replaced by a restore brings a salt of its own; the few live ones stay.
    if (derived->size() >= 32) derived->clear();
    std::array<unsigned char, 32> key{};
    if (PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                               static_cast<int>(salt.size()), passphraseRounds, static_cast<int>(key.size()),
                               key.data()) != 1)
        return std::nullopt;
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "x'";
    for (const unsigned char byte : key) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    text += "'";
    return derived->emplace(name, std::move(text)).first->second;
}

// A connection under `key`, checked by its first read. With
// `nothingUnderWrongKey`, a first read that finds no database under the key
// gives nothing instead of the error, so the passphrase can be tried; a
// locked or unreadable file fails as it would under the passphrase.
sqlite3 *openKeyed(const fs::path &database, std::string_view key, int flags, int busyMilliseconds, const char *vfs,
                   bool nothingUnderWrongKey) {
    sqlite3 *handle = nullptr;
    int result = sqlite3_open_v2(database.c_str(), &handle, flags, vfs);
    if (result != SQLITE_OK || !handle) {
        std::string detail = handle ? message(handle) : std::string("数据库无法打开");
        sqlite3_close(handle);
        throw DatabaseCipherError::invalidDatabase(detail);
    }
    if (busyMilliseconds > 0) sqlite3_busy_timeout(handle, busyMilliseconds);
    try {
        DatabaseCipher::apply(key, handle);
        std::string detail;
        result = firstRead(handle, detail);
        if (result == SQLITE_NOTADB && nothingUnderWrongKey) {
            sqlite3_close(handle);
            return nullptr;
        }
        if (result != SQLITE_ROW) throw DatabaseCipherError::invalidDatabase(detail);
    } catch (...) {
        sqlite3_close(handle);
        throw;
    }
    return handle;
}

}  // namespace

sqlite3 *open(const fs::path &database, std::string_view purpose, int flags, int busyMilliseconds, const char *vfs) {
    LocalStorageProtection::ensurePrivateDirectory(database.parent_path());
    std::string key = StateEncryption::derivedDatabaseKey(purpose);
    recoverInterruptedReplacement(database, key);
    // The connection's own first read below checks the key of an encrypted file.
    migratePlaintextDatabase(database, key, false);

    // An encrypted file begins with its salt. A key given whole that finds
    // no database (the file was replaced since its salt was read) leaves the
    // passphrase to open it, or to fail as before.
    // A header that cannot be read leaves the passphrase too, and its error
    // to the connection.
    sqlite3 *handle = nullptr;
    Bytes header;
    std::error_code sizeError;
    if (fs::file_size(database, sizeError) >= 1024 && !sizeError) {
        try {
            header = fileHeader(database);
        } catch (const Files::FileError &) {
        }
    }
    if (header.size() == saltLength && !isPlaintextHeader(header))
        if (const std::optional<std::string> whole = wholeKey(key, header))
            handle = openKeyed(database, *whole, flags, busyMilliseconds, vfs, true);
    if (handle == nullptr) handle = openKeyed(database, key, flags, busyMilliseconds, vfs, false);
    try {
        LocalStorageProtection::protectFile(database);
    } catch (...) {
        sqlite3_close(handle);
        throw;
    }
    return handle;
}

Bytes encryptedSnapshot(sqlite3 *source, std::string_view purpose, const fs::path &folder) {
    fs::path snapshots = folder / "Snapshots";
    LocalStorageProtection::ensurePrivateDirectory(snapshots);
    fs::path target = snapshots / ("snapshot-" + ZurevEdavePlatform::Uuid::random().uuidString() + ".db");
    auto cleanUp = [&] {
        removeSidecarsQuietly(target);
        removeQuietly(target);
    };
    try {
        sqlite3 *destination = open(target, purpose, createFlags);
        sqlite3_backup *backup = sqlite3_backup_init(destination, "main", source, "main");
        if (!backup) {
            std::string detail = message(destination);
            sqlite3_close(destination);
            throw DatabaseCipherError::migrationFailed("加密快照初始化失败：" + detail);
        }
        int step = sqlite3_backup_step(backup, -1);
        for (int waits = 0; waits < 100 && (step == SQLITE_OK || step == SQLITE_BUSY || step == SQLITE_LOCKED);
             ++waits) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            step = sqlite3_backup_step(backup, -1);
        }
        int finish = sqlite3_backup_finish(backup);
        if (step != SQLITE_DONE || finish != SQLITE_OK) {
            std::string detail = message(destination);
            sqlite3_close(destination);
            throw DatabaseCipherError::migrationFailed("加密快照写入失败：" + detail);
        }
        if (sqlite3_close(destination) != SQLITE_OK) throw DatabaseCipherError::migrationFailed("加密快照关闭失败");
        LocalStorageProtection::protectFile(target);
        validateEncryptedFile(target, StateEncryption::derivedDatabaseKey(purpose));
        Bytes bytes = Files::readFile(target);
        cleanUp();
        return bytes;
    } catch (...) {
        cleanUp();
        throw;
    }
}

void validateEncryptedSnapshot(const Bytes &snapshot, std::string_view purpose, const fs::path &folder) {
    const std::string key = StateEncryption::derivedDatabaseKey(purpose);
    const std::string mark = ValidatedSnapshots::mark(snapshot, key);
    if (ValidatedSnapshots::contains(mark)) return;
    fs::path validation = folder / "SnapshotValidation";
    LocalStorageProtection::ensurePrivateDirectory(validation);
    fs::path file = validation / ("validate-" + ZurevEdavePlatform::Uuid::random().uuidString() + ".db");
    try {
        Files::atomicWrite(file, snapshot);
        LocalStorageProtection::protectFile(file);
        validateEncryptedFile(file, key);
        checkpoint("snapshot.keyChecked");
    } catch (...) {
        removeSidecarsQuietly(file);
        removeQuietly(file);
        throw;
    }
    removeSidecarsQuietly(file);
    removeQuietly(file);
    ValidatedSnapshots::remember(mark);
}

void replaceEncryptedDatabase(const fs::path &database, const Bytes &snapshot, std::string_view purpose) {
    std::string key = StateEncryption::derivedDatabaseKey(purpose);
    LocalStorageProtection::ensurePrivateDirectory(database.parent_path());
    recoverInterruptedReplacement(database, key);

    fs::path staging = companionPath(database, stagingExtension);
    fs::path backup = companionPath(database, replacementBackupExtension);
    if (present(staging)) removeItem(staging);
    // Until the old file is moved aside a failure leaves it untouched; a
    // staging file left behind goes with the next recovery.
    const std::string mark = ValidatedSnapshots::mark(snapshot, key);
    Files::atomicWrite(staging, snapshot);
    checkpoint("replacement.staged");
    LocalStorageProtection::protectFile(staging);
    // Bytes this process has already found valid under this key need no
    // second key derivation; the staging file holds exactly those bytes.
    if (!ValidatedSnapshots::contains(mark)) {
        validateEncryptedFile(staging, key);
        checkpoint("snapshot.keyChecked");
        ValidatedSnapshots::remember(mark);
    }
    checkpoint("replacement.stagingValidated");
    removeSQLiteSidecars(database);
    checkpoint("replacement.sidecarsRemoved");

    if (present(database)) moveItem(database, backup);
    try {
        checkpoint("replacement.databaseMovedAside");
        moveItem(staging, database);
        checkpoint("replacement.stagingMovedIn");
        LocalStorageProtection::protectFile(database);
        // A rename moves the validated staging file's bytes unchanged.
        checkpoint("replacement.validated");
        if (present(backup)) removeItem(backup);
    } catch (...) {
        removeQuietly(database);
        if (present(backup)) moveItem(backup, database);
        throw;
    }
}

namespace CrashPoints {
void setHook(Hook hook) {
    std::lock_guard lock(hookMutex);
    crashHook = std::move(hook);
}
}  // namespace CrashPoints

}  // namespace DatabaseCipher

}  // namespace ZurevEdaveMac
