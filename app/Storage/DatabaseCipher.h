#pragma once

// The one place where the application's SQLite files are opened, converted,
// copied or replaced. Both databases are SQLCipher files keyed with a
// passphrase derived per purpose from the local state key. Around the keyed
// open run three crash-safe file procedures whose state lives in files next to
// the database, so the next keyed open repairs an interruption at any point:
// migration of a plaintext file, encrypted snapshots, and staged replacement.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Bytes.h"

struct sqlite3;

namespace ZurevEdaveMac {

class DatabaseCipherError : public std::runtime_error {
public:
    enum class Kind { keyRejected, invalidDatabase, migrationFailed };

    static DatabaseCipherError keyRejected(const std::string &detail);
    static DatabaseCipherError invalidDatabase(const std::string &detail);
    static DatabaseCipherError migrationFailed(const std::string &detail);

    Kind kind() const { return kind_; }
    const std::string &detail() const { return detail_; }

private:
    DatabaseCipherError(Kind kind, const std::string &prefix, const std::string &detail)
        : std::runtime_error(prefix + detail), kind_(kind), detail_(detail) {}
    Kind kind_;
    std::string detail_;
};

namespace DatabaseCipher {

// SQLITE_OPEN_READWRITE|SQLITE_OPEN_FULLMUTEX and the same with SQLITE_OPEN_CREATE.
inline constexpr int readWriteFlags = 0x00010002;
inline constexpr int createFlags = 0x00010006;

// Files next to a database: the name plus one more extension.
inline constexpr std::string_view stagingExtension = "restore-staging";
inline constexpr std::string_view replacementBackupExtension = "restore-backup";
inline constexpr std::string_view migrationCopyExtension = "sqlcipher-migrating";
inline constexpr std::string_view plaintextBackupExtension = "plaintext-migration";
std::filesystem::path companionPath(const std::filesystem::path &database, std::string_view extension);

// Recovers any interrupted replacement or migration of the file, migrates a
// plaintext file, then opens, keys and validates it. The caller owns the
// handle and closes it with sqlite3_close. A positive `busyMilliseconds`
// is the connection's busy timeout from its first read on; `vfs` names the
// SQLite file system to open it on (the default one when null).
sqlite3 *open(const std::filesystem::path &database, std::string_view purpose, int flags, int busyMilliseconds = 0,
              const char *vfs = nullptr);

// A complete encrypted database file of the purpose holding the source's
// pages, made through a work file in folder/"Snapshots" that never outlives the call.
ZurevEdavePlatform::Bytes encryptedSnapshot(sqlite3 *source, std::string_view purpose,
                                            const std::filesystem::path &folder);
// Throws unless the bytes are a non-empty database that the purpose key opens.
void validateEncryptedSnapshot(const ZurevEdavePlatform::Bytes &snapshot, std::string_view purpose,
                               const std::filesystem::path &folder);
// Puts snapshot bytes in place of the database file through a staging file
// and a backup of the old file. No connection may have the file open.
void replaceEncryptedDatabase(const std::filesystem::path &database, const ZurevEdavePlatform::Bytes &snapshot,
                              std::string_view purpose);

// Opens an existing file (no create), keys and validates it, closes it. An
// empty file is refused: it would pass the key check under any key.
void validateEncryptedFile(const std::filesystem::path &file, std::string_view key);
// sqlite3_key with the passphrase bytes; throws keyRejected.
void apply(std::string_view key, sqlite3 *database);
// The first read, which makes SQLCipher check the key; throws invalidDatabase.
void validate(sqlite3 *database);
// Recovers an interrupted migration, then encrypts a plaintext SQLite file in
// place or checks an encrypted one against the key.
void migratePlaintextDatabaseIfNeeded(const std::filesystem::path &database, std::string_view key);

// A seam for crash-safety tests: called at each named step of a migration
// ("migration.…") and a replacement ("replacement.…"), and each time snapshot
// bytes are written out and checked against their key ("snapshot.keyChecked"). A hook may end the
// process there or throw to make the step fail. An empty hook removes it.
namespace CrashPoints {
using Hook = std::function<void(std::string_view step)>;
void setHook(Hook hook);
}  // namespace CrashPoints

}  // namespace DatabaseCipher

}  // namespace ZurevEdaveMac
