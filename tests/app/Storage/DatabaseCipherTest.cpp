#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <sqlcipher/sqlite3.h>

#include "support/CrashStepChild.h"
#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "support/ScopedEnv.h"
#include "support/SQLiteTestQueries.h"
#include "support/TestHome.h"
#include "support/FileChecks.h"

namespace fs = std::filesystem;
using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Bytes;
using ZurevEdaveTest::ChildOutcome;

using ZurevEdaveTest::permissions;

namespace {

constexpr std::string_view legacy = StateEncryption::legacyRecordsPurpose;
constexpr std::string_view facts = StateEncryption::v2FactsPurpose;

const std::vector<std::string> migrationSteps = {
    "migration.checkpointed",        "migration.exported",    "migration.copyClosed", "migration.copyValidated",
    "migration.plaintextMovedAside", "migration.copyMovedIn", "migration.validated",
};
const std::vector<std::string> replacementSteps = {
    "replacement.staged",          "replacement.stagingValidated",
    "replacement.sidecarsRemoved", "replacement.databaseMovedAside",
    "replacement.stagingMovedIn",  "replacement.validated",
};

std::vector<std::string> rowsOf(sqlite3 *db) {
    std::vector<std::string> rows;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT x FROM t ORDER BY rowid", -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return rows;
}

int userVersion(sqlite3 *db) {
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    int version = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    sqlite3_finalize(statement);
    return version;
}

void insertRows(sqlite3 *db, const std::vector<std::string> &rows) {
    execOrThrow(db, "CREATE TABLE IF NOT EXISTS t(x TEXT)");
    for (const std::string &row : rows) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(x) VALUES(?)", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, row.c_str(), -1, SQLITE_TRANSIENT);
        int result = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    }
}

// A plaintext file in write-ahead-log mode, as older versions left it.
void makePlaintext(const fs::path &path, const std::vector<std::string> &rows) {
    fs::create_directories(path.parent_path());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, DatabaseCipher::createFlags, nullptr), SQLITE_OK);
    execOrThrow(db, "PRAGMA journal_mode=WAL");
    insertRows(db, rows);
    execOrThrow(db, "PRAGMA user_version=2");
    sqlite3_close(db);
}

struct Keyed {
    sqlite3 *db = nullptr;
    Keyed(const fs::path &path, std::string_view purpose)
        : db(DatabaseCipher::open(path, purpose, DatabaseCipher::createFlags)) {}
    ~Keyed() { sqlite3_close(db); }
    Keyed(const Keyed &) = delete;
    Keyed &operator=(const Keyed &) = delete;
};

void makeEncrypted(const fs::path &path, std::string_view purpose, const std::vector<std::string> &rows) {
    Keyed keyed(path, purpose);
    insertRows(keyed.db, rows);
}

bool startsWithPlaintextHeader(const fs::path &path) {
    Bytes bytes = ZurevEdavePlatform::Files::readFile(path);
    return bytes.size() >= 16 && std::string(bytes.begin(), bytes.begin() + 16) == std::string("SQLite format 3\0", 16);
}

std::string digest(const fs::path &path) {
    return ZurevEdavePlatform::Crypto::sha256Hex(ZurevEdavePlatform::Files::readFile(path));
}

// Everything in the folder apart from the database itself and SQLite's own files.
std::vector<std::string> leftovers(const fs::path &database) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(database.parent_path())) {
        std::string name = entry.path().filename().string();
        if (name == database.filename().string()) continue;
        if (name == database.filename().string() + "-wal" || name == database.filename().string() + "-shm") continue;
        names.push_back(name);
    }
    return names;
}

class DatabaseCipherTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(ZurevEdaveTest::testHome()) / "cipher" / "it's a folder";
        fs::remove_all(folder_.parent_path());
        fs::create_directories(folder_);
        database_ = folder_ / "tavik-zazar.db";
        StateEncryption::derivedDatabaseKey(legacy);  // the key file exists before any child runs
    }
    void TearDown() override {
        DatabaseCipher::CrashPoints::setHook({});
        ZurevEdavePlatform::Files::FaultInjection::setFailurePoint({});
    }

    Bytes snapshotWithRows(const std::vector<std::string> &rows, std::string_view purpose = legacy) {
        fs::path source = folder_.parent_path() / "source" / "source.db";
        std::error_code ignored;
        fs::remove_all(source.parent_path(), ignored);
        Keyed keyed(source, purpose);
        insertRows(keyed.db, rows);
        return DatabaseCipher::encryptedSnapshot(keyed.db, purpose, source.parent_path());
    }

    ZurevEdaveTest::ScopedEnv home_{"HOME", ZurevEdaveTest::testHome() + "-outside"};
    fs::path folder_, database_;
};

}  // namespace

TEST_F(DatabaseCipherTest, PlaintextDatabaseInFolderWithApostropheMigrates) {
    makePlaintext(database_, {"a", "b'c"});
    ASSERT_TRUE(startsWithPlaintextHeader(database_));
    {
        Keyed keyed(database_, legacy);
        EXPECT_EQ(rowsOf(keyed.db), (std::vector<std::string>{"a", "b'c"}));
        EXPECT_EQ(userVersion(keyed.db), 2);
    }
    EXPECT_FALSE(startsWithPlaintextHeader(database_));
    EXPECT_EQ(permissions(database_), 0600u);
    EXPECT_EQ(permissions(folder_), 0700u);
    EXPECT_TRUE(leftovers(database_).empty());
    EXPECT_NO_THROW(DatabaseCipher::validateEncryptedFile(database_, StateEncryption::derivedDatabaseKey(legacy)));
}

TEST_F(DatabaseCipherTest, EmptyFileIsANewDatabaseButNeverPassesValidation) {
    ZurevEdavePlatform::Files::atomicWrite(database_, {});
    std::string key = StateEncryption::derivedDatabaseKey(legacy);
    try {
        DatabaseCipher::validateEncryptedFile(database_, key);
        FAIL() << "an empty file passed";
    } catch (const DatabaseCipherError &error) {
        EXPECT_EQ(error.kind(), DatabaseCipherError::Kind::invalidDatabase);
    }
    try {
        DatabaseCipher::validateEncryptedSnapshot({}, legacy, folder_);
        FAIL() << "an empty snapshot passed";
    } catch (const DatabaseCipherError &error) {
        EXPECT_EQ(error.kind(), DatabaseCipherError::Kind::invalidDatabase);
        EXPECT_EQ(std::string(error.what()), "数据库无法通过密钥校验：" + error.detail());
    }

    makeEncrypted(database_, legacy, {"first"});
    EXPECT_FALSE(startsWithPlaintextHeader(database_));
    EXPECT_NO_THROW(DatabaseCipher::validateEncryptedFile(database_, key));
}

// Opens after the first take the key the passphrase derives with the file's
// salt, given whole: that key opens the file as the passphrase does, and a
// file put in place since (another salt) still opens, with its own rows.
TEST_F(DatabaseCipherTest, AKeyGivenWholeOpensTheFileAsItsPassphraseDoesAndAReplacedFileStillOpens) {
    makeEncrypted(database_, legacy, {"first"});
    const Bytes salt = [&] {
        Bytes bytes = ZurevEdavePlatform::Files::readFile(database_);
        return Bytes(bytes.begin(), bytes.begin() + 16);
    }();
    const std::string passphrase = StateEncryption::derivedDatabaseKey(legacy);
    unsigned char key[32];
    ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(), 16, 64'000,
                                     32, key),
              1);
    std::string whole = "x'";
    for (const unsigned char byte : key) {
        static constexpr char digits[] = "0123456789abcdef";
        whole += digits[byte >> 4];
        whole += digits[byte & 0xF];
    }
    whole += "'";
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_key(db, whole.data(), static_cast<int>(whole.size())), SQLITE_OK);
        EXPECT_EQ(rowsOf(db), std::vector<std::string>{"first"});
        sqlite3_close(db);
    }
    for (int open = 0; open < 2; ++open) {
        Keyed keyed(database_, legacy);
        EXPECT_EQ(rowsOf(keyed.db), std::vector<std::string>{"first"});
    }

    const fs::path other = folder_.parent_path() / "other" / "other.db";
    makeEncrypted(other, legacy, {"second"});
    std::error_code ignored;
    fs::remove(database_.string() + "-wal", ignored);
    fs::remove(database_.string() + "-shm", ignored);
    fs::rename(other, database_);
    Keyed keyed(database_, legacy);
    EXPECT_EQ(rowsOf(keyed.db), std::vector<std::string>{"second"});
}

TEST_F(DatabaseCipherTest, WrongPurposeIsRefusedAndLeavesTheFileUnchanged) {
    makeEncrypted(database_, facts, {"fact"});
    std::string before = digest(database_);
    try {
        Keyed keyed(database_, legacy);
        FAIL() << "opened under another purpose";
    } catch (const DatabaseCipherError &error) {
        EXPECT_EQ(error.kind(), DatabaseCipherError::Kind::invalidDatabase);
        EXPECT_EQ(error.detail(), "本地数据库文件已损坏或无法用本机密钥打开。");
    }
    EXPECT_EQ(digest(database_), before);
    Keyed keyed(database_, facts);
    EXPECT_EQ(rowsOf(keyed.db), std::vector<std::string>{"fact"});
}

TEST_F(DatabaseCipherTest, SnapshotsValidateOnlyUnderTheirPurposeAndLeaveNoWorkFiles) {
    Bytes snapshot = snapshotWithRows({"x", "y"});
    fs::path work = folder_.parent_path() / "source";
    EXPECT_TRUE(fs::is_empty(work / "Snapshots"));
    EXPECT_EQ(permissions(work / "Snapshots"), 0700u);

    EXPECT_NO_THROW(DatabaseCipher::validateEncryptedSnapshot(snapshot, legacy, folder_));
    try {
        DatabaseCipher::validateEncryptedSnapshot(snapshot, facts, folder_);
        FAIL() << "validated under another purpose";
    } catch (const DatabaseCipherError &error) {
        EXPECT_EQ(error.kind(), DatabaseCipherError::Kind::invalidDatabase);
    }
    EXPECT_TRUE(fs::is_empty(folder_ / "SnapshotValidation"));

    Bytes garbage = ZurevEdavePlatform::Crypto::randomBytes(4096);
    EXPECT_THROW(DatabaseCipher::validateEncryptedSnapshot(garbage, legacy, folder_), DatabaseCipherError);
}

TEST_F(DatabaseCipherTest, ReplacementPutsSnapshotInPlace) {
    makeEncrypted(database_, legacy, {"old"});
    DatabaseCipher::replaceEncryptedDatabase(database_, snapshotWithRows({"new", "newer"}), legacy);
    EXPECT_EQ(permissions(database_), 0600u);
    EXPECT_TRUE(leftovers(database_).empty());
    Keyed keyed(database_, legacy);
    EXPECT_EQ(rowsOf(keyed.db), (std::vector<std::string>{"new", "newer"}));
}

TEST_F(DatabaseCipherTest, ReplacementWithForeignBytesLeavesDatabaseUntouched) {
    makeEncrypted(database_, legacy, {"old"});
    std::string before = digest(database_);
    const std::vector<Bytes> snapshots = {
        {}, ZurevEdavePlatform::Crypto::randomBytes(2048), snapshotWithRows({"other"}, facts)};
    for (const Bytes &snapshot : snapshots) {
        EXPECT_THROW(DatabaseCipher::replaceEncryptedDatabase(database_, snapshot, legacy), DatabaseCipherError);
        EXPECT_EQ(digest(database_), before);
    }
    Keyed keyed(database_, legacy);
    EXPECT_EQ(rowsOf(keyed.db), std::vector<std::string>{"old"});
    EXPECT_TRUE(leftovers(database_).empty());
}

TEST_F(DatabaseCipherTest, FailedStagingWriteLeavesDatabaseUntouched) {
    makeEncrypted(database_, legacy, {"old"});
    Bytes snapshot = snapshotWithRows({"new"});
    for (std::string_view failing : {"create", "write", "fsync", "rename"}) {
        ZurevEdavePlatform::Files::FaultInjection::setFailurePoint(
            [&](std::string_view step, const fs::path &) { return step == failing; });
        EXPECT_ANY_THROW(DatabaseCipher::replaceEncryptedDatabase(database_, snapshot, legacy)) << failing;
        ZurevEdavePlatform::Files::FaultInjection::setFailurePoint({});
        Keyed keyed(database_, legacy);
        EXPECT_EQ(rowsOf(keyed.db), std::vector<std::string>{"old"}) << failing;
    }
}

TEST_F(DatabaseCipherTest, StepListsNameEveryStepInOrder) {
    std::vector<std::string> reached;
    DatabaseCipher::CrashPoints::setHook([&](std::string_view step) { reached.emplace_back(step); });
    makePlaintext(database_, {"a"});
    sqlite3_close(DatabaseCipher::open(database_, legacy, DatabaseCipher::createFlags));
    EXPECT_EQ(reached, migrationSteps);
    reached.clear();
    DatabaseCipher::CrashPoints::setHook({});
    Bytes snapshot = snapshotWithRows({"b"});
    DatabaseCipher::CrashPoints::setHook([&](std::string_view step) { reached.emplace_back(step); });
    DatabaseCipher::replaceEncryptedDatabase(database_, snapshot, legacy);
    // Bytes never seen before are checked against their key on the way.
    EXPECT_EQ(std::count(reached.begin(), reached.end(), "snapshot.keyChecked"), 1);
    std::erase(reached, "snapshot.keyChecked");
    EXPECT_EQ(reached, replacementSteps);
}

// One test per step, so each runs as its own process: keyed opens are slow
// under the sanitizers.
namespace {
class MigrationStepTest : public DatabaseCipherTest, public ::testing::WithParamInterface<std::string> {};
class ReplacementStepTest : public DatabaseCipherTest, public ::testing::WithParamInterface<std::string> {};

std::string stepName(const ::testing::TestParamInfo<std::string> &info) {
    return info.param.substr(info.param.find('.') + 1);
}
}  // namespace

TEST_P(MigrationStepTest, StoppedHereIsFinishedByNextOpen) {
    const std::string step = GetParam();
    makePlaintext(database_, {"kept", "also kept"});
    ChildOutcome outcome = ZurevEdaveTest::runInChild([&] {
        DatabaseCipher::CrashPoints::setHook([&](std::string_view at) {
            if (at == step) ZurevEdaveTest::stopChildNow();
        });
        sqlite3_close(DatabaseCipher::open(database_, legacy, DatabaseCipher::createFlags));
    });
    ASSERT_EQ(outcome, ChildOutcome::stoppedAtStep);

    Keyed keyed(database_, legacy);
    EXPECT_EQ(rowsOf(keyed.db), (std::vector<std::string>{"kept", "also kept"}));
    EXPECT_EQ(userVersion(keyed.db), 2);
    EXPECT_FALSE(startsWithPlaintextHeader(database_));
    EXPECT_TRUE(leftovers(database_).empty());
}

TEST_P(MigrationStepTest, FailingHereLeavesThePlaintextInPlace) {
    const std::string step = GetParam();
    makePlaintext(database_, {"kept"});
    DatabaseCipher::CrashPoints::setHook([&](std::string_view at) {
        if (at == step) throw std::runtime_error("injected at " + std::string(at));
    });
    try {
        Keyed keyed(database_, legacy);
        ADD_FAILURE() << "migration passed a failing step";
    } catch (const DatabaseCipherError &error) {
        EXPECT_EQ(error.kind(), DatabaseCipherError::Kind::migrationFailed);
        EXPECT_EQ(error.detail(), "injected at " + step);
    }
    DatabaseCipher::CrashPoints::setHook({});
    EXPECT_TRUE(startsWithPlaintextHeader(database_));
    EXPECT_TRUE(leftovers(database_).empty());

    Keyed keyed(database_, legacy);
    EXPECT_EQ(rowsOf(keyed.db), std::vector<std::string>{"kept"});
}

INSTANTIATE_TEST_SUITE_P(Steps, MigrationStepTest, ::testing::ValuesIn(migrationSteps), stepName);

TEST_P(ReplacementStepTest, StoppedHereSettlesOnOldOrNewFile) {
    const std::string step = GetParam();
    Bytes snapshot = snapshotWithRows({"new"});
    makeEncrypted(database_, legacy, {"old"});
    ChildOutcome outcome = ZurevEdaveTest::runInChild([&] {
        DatabaseCipher::CrashPoints::setHook([&](std::string_view at) {
            if (at == step) ZurevEdaveTest::stopChildNow();
        });
        DatabaseCipher::replaceEncryptedDatabase(database_, snapshot, legacy);
    });
    ASSERT_EQ(outcome, ChildOutcome::stoppedAtStep);

    bool newInPlace = step == "replacement.stagingMovedIn" || step == "replacement.validated";
    Keyed keyed(database_, legacy);
    EXPECT_EQ(rowsOf(keyed.db), std::vector<std::string>{newInPlace ? "new" : "old"});
    EXPECT_TRUE(leftovers(database_).empty());
}

TEST_P(ReplacementStepTest, FailingHereKeepsTheOldFile) {
    const std::string step = GetParam();
    Bytes snapshot = snapshotWithRows({"new"});
    makeEncrypted(database_, legacy, {"old"});
    DatabaseCipher::CrashPoints::setHook([&](std::string_view at) {
        if (at == step) throw std::runtime_error("injected");
    });
    EXPECT_THROW(DatabaseCipher::replaceEncryptedDatabase(database_, snapshot, legacy), std::runtime_error);
    DatabaseCipher::CrashPoints::setHook({});
    EXPECT_FALSE(fs::exists(DatabaseCipher::companionPath(database_, "restore-backup")));
    Keyed keyed(database_, legacy);
    EXPECT_EQ(rowsOf(keyed.db), std::vector<std::string>{"old"});
    EXPECT_TRUE(leftovers(database_).empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, ReplacementStepTest, ::testing::ValuesIn(replacementSteps), stepName);

TEST_F(DatabaseCipherTest, DamagedReplacementBackupStopsTheOpenAndStays) {
    fs::path backup = DatabaseCipher::companionPath(database_, "restore-backup");
    ZurevEdavePlatform::Files::atomicWrite(backup, ZurevEdavePlatform::Crypto::randomBytes(3000));
    EXPECT_THROW(Keyed(database_, legacy), DatabaseCipherError);
    EXPECT_FALSE(fs::exists(database_));
    EXPECT_TRUE(fs::exists(backup));
}
