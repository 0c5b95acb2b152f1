// The store a sync run's thread uses: the reads over the whole history come
// from a reader of its own, equal to the store's and never waiting for the
// connection the window's thread shares.

#include "SyncTestSupport.h"

#include <chrono>
#include <future>

#include "app/Sync/SyncRunStore.h"
#include "core/SyncCoordinator.h"
#include "support/SQLiteThreadTrace.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveCore;
using namespace ZurevEdaveTest;

namespace {

class SyncRunStoreTest : public SyncFixture {};

// The store's connection held by another thread (a long write on the window's
// thread), as long as the returned release is not called.
struct HeldConnection {
    explicit HeldConnection(V2Store &store) {
        std::promise<void> holding;
        std::future<void> held = holding.get_future();
        thread = std::thread([&store, &holding, this] {
            store.writeTogether([&] {
                holding.set_value();
                release.get_future().wait();
                return true;
            });
        });
        held.wait();
    }
    ~HeldConnection() {
        if (!released) release.set_value();
        thread.join();
    }
    void letGo() {
        released = true;
        release.set_value();
    }
    std::promise<void> release;
    bool released = false;
    std::thread thread;
};

// The long reads of one run, as a text to compare.
std::string longReads(TavikSyncLocalStore &store, const StreamFrontierMap &expected) {
    std::string text;
    for (const TavikEventBatch &batch : store.localEventBatches())
        text += ZurevEdavePlatform::encodeJson(toJson(batch));
    for (const StateOperationBatch &batch : store.localStateOperationBatches())
        text += ZurevEdavePlatform::encodeJson(toJson(batch));
    text += std::to_string(store.localArtifactRevisions().size()) + "|" + store.canonicalStateDigest() + "|";
    for (const SyncSequenceGap &gap : store.sequenceGaps(expected))
        text += gap.deviceID.rawValue + ":" + gap.stream + ":" + std::to_string(gap.first) + "-" +
                std::to_string(gap.last) + ";";
    text += std::to_string(store.sequenceGapDevices(expected).size());
    return text;
}

TEST_F(SyncRunStoreTest, TheLongReadsComeFromItsOwnReaderEqualAndWithoutWaitingForTheStore) {
    SyncDevice mac = device("mac", "4a4a4a4a-0000-4000-8000-000000000001");
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(mac.store->insertRawEvent(quickNote("记 " + std::to_string(i), 1.7e9 + i)));
    ASSERT_TRUE(mac.store->appendStateOperationsAtomically(
        {StateOperationDraft{ZurevEdavePlatform::Uuid::random(), "journal:entry:2024-05-01", "text",
                             "journal.entry.set", ZurevEdavePlatform::bytesOf("\"今天\"")}}));
    // Another device's stream with a hole, so the scans have something to find.
    const StreamFrontierMap expected{{mac.id.rawValue, StreamFrontier{301, 1}},
                                     {"mac_4b4b4b4b-0000-4000-8000-000000000002", StreamFrontier{3, 0}}};

    SyncRunStore runStore(mac.store, V2Store::openReader(*mac.store->readerOrigin(), 2000));
    ASSERT_TRUE(runStore.readsApart());
    const std::string fromStore = longReads(*mac.store, expected);
    EXPECT_EQ(longReads(runStore, expected), fromStore);
    EXPECT_NE(fromStore.find("Events:1-3"), std::string::npos) << fromStore;

    // What the store's connection committed since is read.
    ASSERT_TRUE(mac.store->insertRawEvent(quickNote("之后", 1.7e9 + 1000)));
    const std::string grown = longReads(*mac.store, expected);
    EXPECT_NE(grown, fromStore);
    EXPECT_EQ(longReads(runStore, expected), grown);

    // While another thread holds the store's connection the reads still end.
    {
        HeldConnection held(*mac.store);
        auto reads = std::async(std::launch::async, [&] { return longReads(runStore, expected); });
        ASSERT_EQ(reads.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(reads.get(), grown);
    }
    // Over the store's own connection they would have waited for it.
    {
        SyncRunStore shared(mac.store, nullptr);
        EXPECT_FALSE(shared.readsApart());
        HeldConnection held(*mac.store);
        auto reads = std::async(std::launch::async, [&] { return longReads(shared, expected); });
        EXPECT_EQ(reads.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        held.letGo();
        EXPECT_EQ(reads.get(), grown);
    }

    // A whole run over it publishes and verifies.
    const SyncRunReport report =
        TavikSyncCoordinator(std::shared_ptr<TavikSyncLocalStore>(&runStore, [](TavikSyncLocalStore *) {}),
                             ReplicationDirectory(shared()), SyncEncryptionKey())
            .synchronize();
    EXPECT_TRUE(report.integrityFailures().empty());
    EXPECT_EQ(report.exportedEventBatches(), 3);
    EXPECT_EQ(report.exportedOperationBatches(), 1);
    EXPECT_TRUE(report.isVerified());
}

ZurevEdaveMac::RawEvent located(double unixSeconds, double latitude, double longitude) {
    ZurevEdaveMac::RawEvent event = quickNote("", unixSeconds);
    event.source = RawEventSource::location;
    event.kind = RawEventKind::locationUpdate;
    event.payload = RawEventPayload{};
    event.payload.latitude = latitude;
    event.payload.longitude = longitude;
    return event;
}

std::vector<std::string> placeIDs(V2Store &store) {
    std::vector<std::string> ids;
    for (const TavikPlace &place : store.places()) ids.push_back(place.id + "@" + std::to_string(place.visitCount));
    return ids;
}

// After imports the places are made again from every located event: read
// over the run's reader, written over the store's connection, equal to what
// the store alone makes. A read that failed is made again under the lock.
TEST_F(SyncRunStoreTest, ThePlacesAreReadApartAndWrittenAsTheStoreWouldMakeThem) {
    SyncDevice mac = device("mac", "4a4a4a4a-0000-4000-8000-000000000001");
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(mac.store->insertRawEvent(located(1.7e9 + i * 600, 31.23, 121.47)));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(mac.store->insertRawEvent(located(1.7e9 + 7200 + i * 600, 39.9, 116.4)));
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(mac.store->insertRawEvent(quickNote("记", 1.7e9 + 20'000 + i)));
    ASSERT_TRUE(mac.store->rebuildPlaces());
    const std::vector<std::string> made = placeIDs(*mac.store);
    ASSERT_EQ(made.size(), 2u);
    // The places emptied and the rebuild asked for, as an import leaves them.
    const auto emptied = [&] {
        ASSERT_EQ(sqlite3_exec(mac.store->db(),
                               "DELETE FROM places; INSERT OR REPLACE INTO sync_state(key, value) "
                               "VALUES ('derived.syncRebuildRequired', '1')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_TRUE(placeIDs(*mac.store).empty());
    };

    emptied();
    SyncRunStore runStore(mac.store, V2Store::openReader(*mac.store->readerOrigin(), 2000));
    {
        SQLiteThreadTrace trace;
        trace.watch(mac.store->db());
        runStore.reconcileDerivedStateIfNeeded();
        // The scan of every payload ran on the reader, not on the store's connection.
        for (const std::string &statement : trace.taken())
            EXPECT_EQ(statement.find("instr(payload_json"), std::string::npos) << statement;
    }
    EXPECT_EQ(placeIDs(*mac.store), made);

    // A reader that read nothing: the places are made again under the lock.
    emptied();
    const std::unique_ptr<V2Store> unreadable =
        V2Store::openReader(V2Store::ReaderOrigin{root / "nowhere" / "tavik-v2.db", mac.id}, 100);
    mac.store->reconcileDerivedStateIfNeeded(*unreadable);
    EXPECT_EQ(placeIDs(*mac.store), made);
}

}  // namespace
