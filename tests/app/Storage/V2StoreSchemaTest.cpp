#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/StateEncryption.h"
#include "app/Storage/V2Store.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "support/EventLoop.h"
#include "V2StoreTestSupport.h"

using namespace V2StoreTest;
using Rows = std::vector<std::vector<std::string>>;

namespace ZurevEdaveMac {
struct V2StoreTestAccess {
    static bool refreshEvents(V2Store &store, const TavikDeviceID &device) {
        return store.refreshImportedEventFrontier(device);
    }
    static bool refreshOperations(V2Store &store, const TavikDeviceID &device) {
        return store.refreshImportedOperationFrontier(device);
    }
};
}  // namespace ZurevEdaveMac

namespace {

class V2StoreSchemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = ZurevEdaveTest::freshTestFolder("v2-schema");
        path_ = folder_ / "tavik-v2.db";
    }
    std::unique_ptr<V2Store> openStore() { return std::make_unique<V2Store>(path_, kMac); }

    fs::path folder_, path_;
};

RawEvent foreignEvent(const TavikDeviceID &device, std::uint64_t sequence) {
    RawEvent event;
    event.id = Uuid::random();
    event.originDeviceID = device;
    event.originSequence = sequence;
    event.timestamp = Date::fromUnix(1'700'000'000 + static_cast<double>(sequence));
    event.recordedAt = event.timestamp;
    event.source = RawEventSource::systemApp;
    event.kind = RawEventKind::appForeground;
    event.sourceHash = "h" + std::to_string(sequence);
    return event;
}

}  // namespace

TEST_F(V2StoreSchemaTest, NewFileGetsWholeSchemaCounterAndOneDeviceRowAndReopensUnchanged) {
    auto store = openStore();
    ASSERT_NE(store->db(), nullptr) << store->lastError().value_or("");
    EXPECT_EQ(store->lastError(), std::nullopt);
    Rows tables = rowsOf(store->db(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    ASSERT_EQ(tables.size(), 21u);
    for (V2Table table : allV2Tables) {
        EXPECT_EQ(parseV2Table(toString(table)), table);
        EXPECT_FALSE(title(table).empty());
        EXPECT_NE(std::find(tables.begin(), tables.end(), std::vector<std::string>{std::string(toString(table))}),
                  tables.end())
            << toString(table);
    }
    EXPECT_EQ(parseV2Table("raw_event"), std::nullopt);
    EXPECT_EQ(title(V2Table::artifacts), "AI 结果版本");
    // The fifteen of the catalogue, the kind and recording-time indexes of
    // raw_events, the field index of state_operations and the range index of
    // artifact_dependencies.
    EXPECT_EQ(rowsOf(store->db(), "SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"),
              Rows{{"19"}});
    EXPECT_EQ(store->databaseSchemaVersion(), 2);
    EXPECT_EQ(rowsOf(store->db(), "SELECT key, value FROM sync_state"),
              (Rows{{"owned.event.sequence." + kMac.rawValue, "0"}}));
    Rows devices = rowsOf(store->db(), "SELECT device_id, platform, lifecycle, logical_millis FROM devices");
    EXPECT_EQ(devices, (Rows{{kMac.rawValue, "macOS", "active", "0"}}));
    EXPECT_EQ(store->countRows(V2Table::devices), 1);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_TRUE(store->setUserPref("theme", "dark"));
    EXPECT_EQ(store->userPref("theme"), "dark");
    EXPECT_EQ(store->userPref("missing"), std::nullopt);
    EXPECT_FALSE(store->contextSnapshotExists(Uuid::random()));

    Rows schema = rowsOf(store->db(), "SELECT name, sql FROM sqlite_master ORDER BY name");
    store.reset();
    store = openStore();
    EXPECT_EQ(store->lastError(), std::nullopt);
    EXPECT_EQ(rowsOf(store->db(), "SELECT name, sql FROM sqlite_master ORDER BY name"), schema);
    EXPECT_EQ(store->countRows(V2Table::devices), 1);
    EXPECT_EQ(store->userPref("theme"), "dark");
}

TEST_F(V2StoreSchemaTest, DefaultLocationIsMadeOfPrivateFolders) {
    V2Store store(std::nullopt, kMac);
    fs::path folder = ZurevEdavePlatform::Paths::storeFolder();
    ASSERT_EQ(store.databaseURL(), folder / "Database" / "V2" / "tavik-v2.db");
    EXPECT_NE(store.db(), nullptr) << store.lastError().value_or("");
    for (const fs::path &path : {folder, folder / "Database", folder / "Database" / "V2"}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
    }
}

TEST_F(V2StoreSchemaTest, FileFromNewerVersionIsRefusedAndEveryOperationFails) {
    {
        auto store = openStore();
        execOrThrow(store->db(), "PRAGMA user_version = 3");
    }
    auto store = openStore();
    EXPECT_EQ(store->db(), nullptr);
    EXPECT_EQ(store->lastError(), "V2 数据库由更新版本创建；请先升级 Tavik Zazar。");
    for (V2Table table : allV2Tables) EXPECT_EQ(store->countRows(table), 0) << toString(table);
    EXPECT_EQ(store->databaseSchemaVersion(), 0);
    EXPECT_FALSE(store->setUserPref("k", "v"));
    EXPECT_FALSE(store->insertRawEvent(foreignEvent(kPhone, 1)));
    EXPECT_EQ(store->appendStateOperationsAtomically({StateOperationDraft{Uuid::random(), "t", "f", "x", {1}}}),
              std::nullopt);
}

TEST_F(V2StoreSchemaTest, LegacyEventsAreNumberedByTimeAfterTheStoredCounter) {
    struct Case {
        const char *counter;
        std::vector<std::string> sequences;  // of the rows stamped 30, 10, 20
        const char *stored;
    };
    // A counter of 5 and no own rows: 6, 7, 8 in time order. An unreadable
    // counter counts as 0, so numbering starts after the own row 2.
    const Case cases[] = {{"5", {"8", "6", "7"}, "8"}, {"abc", {"5", "3", "4"}, "5"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.counter);
        fs::remove_all(folder_);
        {
            auto store = openStore();
            if (std::string(c.counter) == "abc") {
                ASSERT_TRUE(store->insertRawEvent(foreignEvent(kMac, 2)));
            }
            execOrThrow(store->db(),
                        "INSERT INTO raw_events(id, origin_device_id, origin_sequence, timestamp, recorded_at, "
                        "source, kind) VALUES ('A', '', 0, 30, 0, 'manual', 'quickCapture'), ('B', '', 0, 10, "
                        "0, 'manual', 'quickCapture'), ('C', '', 0, 20, 7, 'manual', 'quickCapture')");
            execOrThrow(store->db(), "UPDATE sync_state SET value = '" + std::string(c.counter) +
                                         "' WHERE key = 'owned.event.sequence." + kMac.rawValue + "'");
        }
        auto store = openStore();
        EXPECT_EQ(store->lastError(), std::nullopt);
        Rows rows = rowsOf(store->db(),
                           "SELECT origin_device_id, origin_sequence, recorded_at FROM raw_events "
                           "WHERE id IN ('A','B','C') ORDER BY id");
        EXPECT_EQ(rows, (Rows{{kMac.rawValue, c.sequences[0], "30.0"},
                              {kMac.rawValue, c.sequences[1], "10.0"},
                              {kMac.rawValue, c.sequences[2], "7.0"}}));
        EXPECT_EQ(rowsOf(store->db(),
                         "SELECT value FROM sync_state WHERE key = 'owned.event.sequence." + kMac.rawValue + "'"),
                  Rows{{c.stored}});
        EXPECT_EQ(rowsOf(store->db(), "SELECT count(*) FROM raw_events WHERE observed_timezone IS NULL"),
                  Rows{{std::string(c.counter) == "abc" ? "1" : "0"}});
    }
}

TEST_F(V2StoreSchemaTest, UUIDListsSkipWhatIsNotAUUID) {
    Uuid id = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(V2Store::encodeUUIDs({id}), "[\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"]");
    EXPECT_EQ(V2Store::encodeUUIDs({}), "[]");
    EXPECT_EQ(V2Store::decodeUUIDs("[\"nope\",\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\"]"), std::vector<Uuid>{id});
    EXPECT_TRUE(V2Store::decodeUUIDs("{}").empty());
    EXPECT_TRUE(V2Store::decodeUUIDs("[1]").empty());
    EXPECT_TRUE(V2Store::decodeUUIDs("not json").empty());
    EXPECT_TRUE(V2Store::decodeUUIDs(std::nullopt).empty());
}

TEST_F(V2StoreSchemaTest, SnapshotUnderAnotherPurposeFailsValidationAndLeavesTheStoreOpen) {
    auto store = openStore();
    ASSERT_TRUE(store->setUserPref("kept", "yes"));
    fs::path other = folder_ / "other";
    fs::create_directories(other);
    sqlite3 *legacy =
        DatabaseCipher::open(other / "legacy.db", StateEncryption::legacyRecordsPurpose, DatabaseCipher::createFlags);
    execOrThrow(legacy, "CREATE TABLE t (x)");
    Bytes snapshot = DatabaseCipher::encryptedSnapshot(legacy, StateEncryption::legacyRecordsPurpose, other);
    sqlite3_close(legacy);
    EXPECT_THROW(store->restoreEncryptedSnapshot(snapshot), DatabaseCipherError);
    ASSERT_NE(store->db(), nullptr);
    EXPECT_EQ(store->userPref("kept"), "yes");

    // A snapshot of the store itself restores and flags the derived state.
    Bytes own = DatabaseCipher::encryptedSnapshot(store->db(), V2Store::purpose, other);
    ASSERT_TRUE(store->setUserPref("kept", "changed"));
    V2Store second(path_, kMac);
    store->restoreEncryptedSnapshot(own);
    EXPECT_EQ(store->userPref("kept"), "yes");
    EXPECT_EQ(second.userPref("kept"), "yes");
    EXPECT_EQ(rowsOf(store->db(), "SELECT value FROM sync_state WHERE key = 'derived.syncRebuildRequired'"),
              Rows{{"1"}});
}

TEST_F(V2StoreSchemaTest, TheFileKeepsAWriteAheadLogAndStaysRestorableWithEveryConnectionOpen) {
    // A file an older version left with a rollback journal takes the log.
    {
        auto older = openStore();
        execOrThrow(older->db(), "PRAGMA journal_mode=DELETE");
        ASSERT_TRUE(older->setUserPref("kept", "from the old file"));
    }
    fs::path other = folder_ / "other";
    fs::create_directories(other);
    auto store = openStore();
    EXPECT_EQ(rowsOf(store->db(), "PRAGMA journal_mode"), Rows{{"wal"}});
    EXPECT_EQ(rowsOf(store->db(), "PRAGMA synchronous"), Rows{{"1"}});
    EXPECT_EQ(store->userPref("kept"), "from the old file");
    const Bytes backup = DatabaseCipher::encryptedSnapshot(store->db(), V2Store::purpose, other);

    // Two stores on the file; commits still in the log of both.
    V2Store second(path_, kMac);
    // A log long enough that the first store's copier holds a connection of
    // its own, which must not outlive the file it was opened on either.
    for (int index = 0; index < 4000 && store->logCopiesMade() == 0; ++index)
        ASSERT_TRUE(store->setUserPref("filler" + std::to_string(index % 64), std::string(900, 'f')));
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return store->logCopiesMade() > 0; }));
    ASSERT_TRUE(store->setUserPref("kept", "changed"));
    ASSERT_TRUE(second.setUserPref("other", "changed too"));
    store->restoreEncryptedSnapshot(backup);
    // Written after the restore, through the first: the second store's
    // reopening must not take the new log with it.
    ASSERT_TRUE(store->setUserPref("after", "restore"));
    second.restoreEncryptedSnapshot(backup);
    ASSERT_TRUE(second.setUserPref("after", "second restore"));
    DatabaseCipher::replaceEncryptedDatabase(path_, backup, V2Store::purpose);
    V2Store::reopenConnectionsAfterFileReplacement(path_);
    ASSERT_TRUE(store->setUserPref("last", "write"));
    store.reset();
    second.setUserPref("other", "closing last");
    V2Store reopened(path_, kMac);
    EXPECT_EQ(reopened.userPref("kept"), "from the old file");
    EXPECT_EQ(reopened.userPref("last"), "write");
    EXPECT_EQ(reopened.userPref("other"), "closing last");
    EXPECT_EQ(rowsOf(reopened.db(), "PRAGMA journal_mode"), Rows{{"wal"}});
    // A snapshot of the log-keeping file opens as any other.
    EXPECT_NO_THROW(reopened.validateEncryptedSnapshot(DatabaseCipher::encryptedSnapshot(reopened.db(), V2Store::purpose, other)));
}

TEST_F(V2StoreSchemaTest, WritesTogetherCommitOnceAndARefusedWriteIsUndoneAlone) {
    auto store = openStore();
    RawEvent kept = foreignEvent(kPhone, 1);
    ASSERT_TRUE(store->insertRawEvent(kept));
    RawEvent conflicting = kept;
    conflicting.sourceHash = "another content";
    int commits = 0;
    sqlite3_commit_hook(
        store->db(),
        [](void *count) {
            ++*static_cast<int *>(count);
            return 0;
        },
        &commits);
    bool refused = false;
    const bool committed = store->writeTogether([&] {
        EXPECT_TRUE(store->setUserPref("a", "1"));
        EXPECT_TRUE(store->insertRawEvent(foreignEvent(kPhone, 2)));
        refused = !store->insertRawEvent(conflicting);
        EXPECT_TRUE(store->insertRawEvent(foreignEvent(kPhone, 3)));
        return true;
    });
    EXPECT_TRUE(committed);
    EXPECT_TRUE(refused);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(store->countRows(V2Table::rawEvents), 3);
    EXPECT_EQ(store->userPref("a"), "1");
    EXPECT_EQ(store->lastError(), "同一 Event ID 对应了不同内容：" + kept.id.uuidString());

    // A body that gives up leaves nothing of its writes.
    EXPECT_FALSE(store->writeTogether([&] {
        EXPECT_TRUE(store->setUserPref("b", "2"));
        EXPECT_TRUE(store->insertRawEvent(foreignEvent(kPhone, 4)));
        return false;
    }));
    sqlite3_commit_hook(store->db(), nullptr, nullptr);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(store->userPref("b"), std::nullopt);
    EXPECT_EQ(store->countRows(V2Table::rawEvents), 3);
}

TEST_F(V2StoreSchemaTest, ImportedPrefixesOnlyGrowAndGapsListEveryMissingRange) {
    auto store = openStore();
    for (std::uint64_t sequence : {1, 2, 3, 5, 9}) ASSERT_TRUE(store->insertRawEvent(foreignEvent(kPhone, sequence)));
    ASSERT_TRUE(V2StoreTestAccess::refreshEvents(*store, kPhone));
    EXPECT_EQ(store->importedEventFrontier(kPhone), 3u);
    ASSERT_TRUE(store->insertRawEvent(foreignEvent(kPhone, 4)));
    ASSERT_TRUE(V2StoreTestAccess::refreshEvents(*store, kPhone));
    EXPECT_EQ(store->importedEventFrontier(kPhone), 5u);
    ASSERT_TRUE(V2StoreTestAccess::refreshOperations(*store, kPhone));
    EXPECT_EQ(store->importedOperationFrontier(kPhone), 0u);

    StreamFrontierMap frontiers = store->importedFrontiers({kPhone, kMac});
    EXPECT_EQ(frontiers[kPhone.rawValue], (StreamFrontier{5, 0}));
    EXPECT_EQ(frontiers[kMac.rawValue], (StreamFrontier{0, 0}));

    // Stored 1-5 and 9 against 10 expected events: 6-8 and 10-10 missing.
    StreamFrontierMap expected;
    expected[kPhone.rawValue] = StreamFrontier{10, 0};
    std::vector<SyncSequenceGap> gaps = store->sequenceGaps(expected);
    EXPECT_EQ(gaps, (std::vector<SyncSequenceGap>{{kPhone, "Events", 6, 8}, {kPhone, "Events", 10, 10}}));
    EXPECT_EQ(store->sequenceGapDevices(expected), TavikDeviceIDSet{kPhone});
    expected[kPhone.rawValue] = StreamFrontier{5, 2};
    EXPECT_EQ(store->sequenceGaps(expected), (std::vector<SyncSequenceGap>{{kPhone, "Operations", 1, 2}}));
    expected[kPhone.rawValue] = StreamFrontier{5, 0};
    EXPECT_TRUE(store->sequenceGaps(expected).empty());
    EXPECT_TRUE(store->sequenceGapDevices(expected).empty());
}

TEST_F(V2StoreSchemaTest, RegistryMergesByClockAndFrontierLeavesRetiredAndEmptyDevicesOut) {
    auto store = openStore();
    const TavikDeviceID retired("mac_retired");
    const TavikDeviceID idle("ipad_idle");
    execOrThrow(store->db(), "INSERT INTO devices(device_id, lifecycle) VALUES ('odd', 'paused')");
    store->mergeDeviceRegistrations({
        {kPhone, "iPhone", "iOS", DeviceLifecycle::active, HybridLogicalClock(10, 0, kPhone)},
        {retired, "Old Mac", "macOS", DeviceLifecycle::retired, HybridLogicalClock(10, 0, retired)},
        {idle, "iPad", "iPadOS", DeviceLifecycle::active, HybridLogicalClock(10, 0, idle)},
    });
    // An older clock changes nothing; a newer one wins.
    store->mergeDeviceRegistrations(
        {{kPhone, "Stale", "iOS", DeviceLifecycle::retired, HybridLogicalClock(5, 0, kPhone)}});
    std::vector<DeviceRegistration> registrations = store->allDeviceRegistrations();
    ASSERT_EQ(registrations.size(), 4u);  // "odd" is not a registration
    for (const auto &registration : registrations) {
        EXPECT_NE(registration.id.rawValue, "odd");
        if (registration.id == kPhone) {
            EXPECT_EQ(registration.displayName, "iPhone");
        }
    }
    EXPECT_EQ(rowsOf(store->db(), "SELECT lifecycle FROM devices WHERE device_id = 'odd'"), Rows{{"paused"}});

    execOrThrow(store->db(), "INSERT OR REPLACE INTO sync_state(key, value) VALUES ('imported.event.prefix." +
                                 kPhone.rawValue + "', '4'), ('imported.operation.prefix." + kPhone.rawValue +
                                 "', '2'), ('imported.event.prefix.mac_retired', '9'), ('owned.operation.sequence." +
                                 kMac.rawValue + "', '3')");
    InputFrontier frontier = store->currentInputFrontier();
    EXPECT_EQ(frontier, InputFrontier({{kPhone.rawValue, 4}}, {{kPhone.rawValue, 2}, {kMac.rawValue, 3}}));
    EXPECT_EQ(store->ownedFrontier(), (StreamFrontier{0, 3}));
}
