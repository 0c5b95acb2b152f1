// Two devices, each with its own fact store and preferences, converge through
// their sync controllers: over one shared folder, and over loopback LAN with
// the real nearby transport between two separate folders.

#include "SyncTestSupport.h"

#include <QHostAddress>
#include <QUdpSocket>

#include "app/Network/NearbyTransport.h"
#include "core/SecureStore.h"
#include "platform/Json.h"
#include "support/LoopbackNearby.h"
#include "support/SQLiteThreadTrace.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveCore;
using namespace ZurevEdaveTest;

namespace {

const char *const verified = "已验证 · 所有登记设备状态一致";

std::vector<ZurevEdavePlatform::Uuid> eventIDs(V2Store &store) {
    std::vector<ZurevEdavePlatform::Uuid> ids;
    for (const auto &event : store.allRawEvents()) ids.push_back(event.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

class SyncTwoDevicesTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        a = device("a", "4a4a4a4a-0000-4000-8000-000000000001");
        b = device("b", "4b4b4b4b-0000-4000-8000-000000000002");
    }
    SyncDevice a;
    SyncDevice b;
};

TEST_F(SyncTwoDevicesTest, TwoDevicesSharingOneFolderConvergeAndBothReportVerified) {
    auto atA = a.makeController();
    auto atB = b.makeController();
    atA->saveFolderBookmark(shared());
    atB->saveFolderBookmark(shared());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(a.store->insertRawEvent(quickNote("A " + std::to_string(i), 1.7e9 + i)));
    ASSERT_TRUE(b.store->insertRawEvent(quickNote("B", 1.7e9 + 10)));

    runSync(*atA);
    runSync(*atB);
    EXPECT_EQ(atB->status(), "本机变化已复制，等待其他设备导入并确认") << atB->lastError().value_or("");
    EXPECT_EQ(atB->lastImportAt(), b.now);
    EXPECT_EQ(atB->lastReport()->importedEventBatches(), 1);
    // Each side learns the other's manifest; a few rounds settle it.
    for (int round = 0; round < 4 && !(atA->isVerified() && atB->isVerified()); ++round) {
        runSync(*atA);
        runSync(*atB);
    }
    EXPECT_EQ(atA->status(), verified) << atA->lastError().value_or("");
    EXPECT_EQ(atB->status(), verified) << atB->lastError().value_or("");
    EXPECT_EQ(eventIDs(*a.store), eventIDs(*b.store));
    EXPECT_EQ(eventIDs(*a.store).size(), 4u);
    EXPECT_EQ(a.store->canonicalStateDigest(), b.store->canonicalStateDigest());
    ASSERT_EQ(atA->devices().size(), 2u);
    EXPECT_EQ(atB->devices(), atA->devices());
}

// The conflict notice counts what people decided on two devices at once (here
// a mood of one day), not the stale marks each device wrote for one AI result
// with a cause of its own.
TEST_F(SyncTwoDevicesTest, ConcurrentStaleMarksOfOneResultAreNoConflictButConcurrentDecisionsAre) {
    auto atA = a.makeController();
    auto atB = b.makeController();
    atA->saveFolderBookmark(shared());
    atB->saveFolderBookmark(shared());
    TavikArtifactRevision result;
    result.id = "daily-review:2026-03-01#1";
    ASSERT_TRUE(a.store->markArtifactsStale({result}, "event:1"));
    ASSERT_TRUE(b.store->markArtifactsStale({result}, "operation:2"));
    // The count is made on a worker: the window's thread reads no decision.
    const auto counted = [&] {
        return ZurevEdaveTest::spinUntil(
            [&] { return !atA->isCountingDecisionConflicts() && !atB->isCountingDecisionConflicts(); });
    };
    for (int round = 0; round < 2; ++round) {
        runSync(*atA);
        runSync(*atB);
    }
    ASSERT_TRUE(counted());
    EXPECT_EQ(atA->unresolvedDecisionConflicts(), 0);
    EXPECT_EQ(atB->unresolvedDecisionConflicts(), 0);

    ASSERT_TRUE(a.store->setMoodScore("2026-03-01", 40, a.now));
    ASSERT_TRUE(b.store->setMoodScore("2026-03-01", 80, b.now));
    for (int round = 0; round < 2; ++round) {
        runSync(*atA);
        runSync(*atB);
    }
    ASSERT_TRUE(counted());
    EXPECT_EQ(atA->unresolvedDecisionConflicts(), 1);
    EXPECT_EQ(atB->unresolvedDecisionConflicts(), 1);

    // A look at the devices reads every decision of the history on a worker;
    // the count shown stays until the new one arrives.
    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(a.store->db());
    atA->refreshDevices();
    EXPECT_TRUE(atA->isCountingDecisionConflicts());
    EXPECT_EQ(atA->unresolvedDecisionConflicts(), 1);
    ASSERT_TRUE(counted());
    EXPECT_EQ(atA->unresolvedDecisionConflicts(), 1);
    const auto everyDecision = [](const std::string &statement) {
        return statement.find("state_operations") != std::string::npos && statement.find("WHERE") == std::string::npos;
    };
    const std::vector<std::string> onWindow = trace.takenOnWindowThread(), all = trace.taken();
    EXPECT_EQ(std::count_if(onWindow.begin(), onWindow.end(), everyDecision), 0);
    EXPECT_GE(std::count_if(all.begin(), all.end(), everyDecision), 1) << "a worker read them";
}

TEST_F(SyncTwoDevicesTest, AMissingBatchOfTheOtherDeviceIsListedAsItsSequenceRange) {
    auto atA = a.makeController();
    auto atB = b.makeController();
    atA->saveFolderBookmark(shared());
    atB->saveFolderBookmark(shared());
    // B publishes events 1-4, then 1-7 in a second run whose manifest claims
    // 7; the second batch goes missing from the folder.
    const auto eventsFolder = shared() / "Devices" / b.id.rawValue / "Events";
    std::set<std::filesystem::path> before;
    std::filesystem::path second;
    int sequence = 0;
    for (int count : {4, 3}) {
        for (int i = 0; i < count; ++i) {
            ++sequence;
            ASSERT_TRUE(b.store->insertRawEvent(quickNote("B " + std::to_string(sequence), 1.7e9 + sequence)));
        }
        runSync(*atB);
        for (const auto &entry : std::filesystem::recursive_directory_iterator(eventsFolder))
            if (entry.is_regular_file() && !before.count(entry.path())) {
                if (sequence == 7) second = entry.path();
                before.insert(entry.path());
            }
    }
    ASSERT_FALSE(second.empty());
    std::filesystem::remove(second);

    runSync(*atA);
    ASSERT_NE(atA->lastReport(), nullptr) << atA->lastError().value_or("");

    const auto report =
        ZurevEdavePlatform::parseJson(atA->makeDiagnosticsReport(FactStoreDiagnostics::read(*a.store)).value_or("{}"));
    ASSERT_TRUE(report.contains("missingSequenceRanges"));
    EXPECT_EQ(report["missingSequenceRanges"], ZurevEdavePlatform::Json::array({b.id.rawValue + "/Events: 5-7"}));
    EXPECT_EQ(report["missingSequenceDevices"], ZurevEdavePlatform::Json::array({b.id.rawValue}));
    EXPECT_FALSE(atA->isVerified());
}

// An object of an earlier run of A, cut in half where it lies (a disk, a
// sync engine's conflict copy): A's next run moves it aside and writes it
// again from its store, and both devices are verified again.
TEST_F(SyncTwoDevicesTest, AnOwnObjectOfAnEarlierRunCutInHalfIsMendedAndBothAreVerifiedAgain) {
    auto atA = a.makeController();
    auto atB = b.makeController();
    atA->saveFolderBookmark(shared());
    atB->saveFolderBookmark(shared());
    const auto converge = [&] {
        runSync(*atA);
        runSync(*atB);
        for (int round = 0; round < 4 && !(atA->isVerified() && atB->isVerified()); ++round) {
            runSync(*atA);
            runSync(*atB);
        }
        return atA->status() == verified && atB->status() == verified;
    };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(a.store->insertRawEvent(quickNote("A " + std::to_string(i), 1.7e9 + i)));
    ASSERT_TRUE(converge()) << atA->status() << " / " << atB->status();
    for (int i = 3; i < 5; ++i) ASSERT_TRUE(a.store->insertRawEvent(quickNote("A " + std::to_string(i), 1.7e9 + i)));
    ASSERT_TRUE(converge()) << atA->status() << " / " << atB->status();

    // The records the second run added lie in an object of their own.
    const auto earlier = shared() / "Devices" / a.id.rawValue / "Events" / ("events_" + a.id.rawValue + "_4-5.tko");
    ASSERT_TRUE(std::filesystem::exists(earlier));
    std::filesystem::resize_file(earlier, std::filesystem::file_size(earlier) / 2);
    runSync(*atB);
    EXPECT_FALSE(atB->isVerified());

    EXPECT_TRUE(converge()) << atA->status() << " / " << atB->status();
    EXPECT_TRUE(std::filesystem::exists(earlier.string() + ".damaged-1"));
    EXPECT_EQ(eventIDs(*b.store), eventIDs(*a.store));
    EXPECT_EQ(eventIDs(*a.store).size(), 5u);
}

TEST_F(SyncTwoDevicesTest, OverLoopbackLANObjectsReachTheOtherFolderAndItsRunImportsThem) {
    const quint16 port = ZurevEdaveTest::freeLoopbackPort();
    ASSERT_NE(port, 0);
    const NearbyTransportOptions options = ZurevEdaveTest::loopbackNearbyOptions(port, 100, 1000);
    a.lanLinkFactory = NearbyTransport::factory(options);
    b.lanLinkFactory = NearbyTransport::factory(options);
    std::filesystem::create_directories(root / "folder-a");
    std::filesystem::create_directories(root / "folder-b");

    auto atA = a.makeController();
    auto atB = b.makeController();
    atA->revealOrCreateKey();  // one key for both (the devices share this keychain)
    a.preferences->set(SyncSettingsStore::lanEnabledKey, true);
    b.preferences->set(SyncSettingsStore::lanEnabledKey, true);
    ASSERT_TRUE(a.store->insertRawEvent(quickNote("经由局域网", 1.7e9)));
    atA->saveFolderBookmark(root / "folder-a");  // starts LAN, which ends with a run
    atB->saveFolderBookmark(root / "folder-b");
    ASSERT_TRUE(atA->isLANReplicating()) << atA->lanSyncStatus();
    ASSERT_TRUE(atB->isLANReplicating()) << atB->lanSyncStatus();
    EXPECT_EQ(atA->lanSyncStatus(), "正在查找同一 Tavik Zazar 的局域网设备");

    // The peers meet, exchange the folders' objects, and B's received-objects
    // notice runs a sync that imports A's event.
    const bool arrived = spinUntil([&] { return eventIDs(*b.store) == eventIDs(*a.store); }, 30'000);
    EXPECT_TRUE(arrived) << "A: " << atA->lanSyncStatus() << " / B: " << atB->lanSyncStatus();
    // The run that took them in is published when it ends.
    EXPECT_TRUE(spinUntil([&] { return atB->lastImportAt().has_value(); }, 30'000));

    // A later change at A travels on the broadcast after A's run.
    ASSERT_TRUE(a.store->insertRawEvent(quickNote("第二条", 1.7e9 + 60)));
    runSync(*atA);
    EXPECT_TRUE(spinUntil([&] { return eventIDs(*b.store) == eventIDs(*a.store); }, 30'000));
    EXPECT_EQ(eventIDs(*b.store).size(), 2u);

    a.preferences->set(SyncSettingsStore::lanEnabledKey, false);
    atA->stopLANReplication();
    EXPECT_EQ(atA->lanSyncStatus(), "局域网复制未启动");
    EXPECT_FALSE(atA->isLANReplicating());
    atB->stopLANReplication();
}

}  // namespace
