#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/V2Store.h"
#include "core/CanonicalDigest.h"
#include "core/OperationCatalogue.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "V2StoreTestSupport.h"

using namespace V2StoreTest;

namespace {

std::optional<std::string> syncValue(sqlite3 *db, const std::string &key) {
    sqlite3_stmt *statement = nullptr;
    std::optional<std::string> value;
    if (sqlite3_prepare_v2(db, "SELECT value FROM sync_state WHERE key = ?", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return value;
}

void setSyncValue(sqlite3 *db, const std::string &key, const std::optional<std::string> &value) {
    exec(db, "DELETE FROM sync_state WHERE key = '" + key + "'");
    if (value) exec(db, "INSERT INTO sync_state(key, value) VALUES ('" + key + "', '" + *value + "')");
}

DeviceRegistration registration(const TavikDeviceID &id, DeviceLifecycle lifecycle, std::uint64_t millis = 1) {
    DeviceRegistration value;
    value.id = id;
    value.displayName = id.rawValue + " 的设备";
    value.platform = "iOS";
    value.lifecycle = lifecycle;
    value.clock = HybridLogicalClock(millis, 0, id);
    return value;
}

RawEvent event(double unixSeconds) {
    return locatedEvent(unixSeconds, 31.2, 121.5);
}

class V2StoreReconciliationTest : public V2StoreFixture {
protected:
    V2StoreReconciliationTest() : V2StoreFixture("v2-reconciliation") {}

    std::size_t operationCount() { return store_->allStateOperations().size(); }
};

TEST_F(V2StoreReconciliationTest, WorkIsSkippedOnlyWhenBothFlagsAreStoredAsZero) {
    struct Case {
        std::optional<std::string> rebuild;
        std::optional<std::string> pending;
        bool runs;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true}, {"0", "0", false},  {"0", "1", true},          {"1", "0", true},
        {"0", std::nullopt, true},          {"0", "yes", true}, {std::nullopt, "0", true},
    };
    std::size_t unpublished = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rebuild.value_or("absent") + "/" + c.pending.value_or("absent"));
        setSyncValue(db(), "derived.syncRebuildRequired", c.rebuild);
        setSyncValue(db(), "derived.pendingEventInvalidation", c.pending);
        // A local row the log has never seen: the work publishes it.
        exec(db(), "INSERT INTO habit_rules VALUES ('" + Uuid::random().uuidString() + "', 'active', '{}', 1)");
        ++unpublished;
        const auto before = operationCount();
        ASSERT_NO_THROW(store_->reconcileDerivedStateIfNeeded());
        EXPECT_EQ(operationCount(), before + (c.runs ? unpublished : 0));
        if (c.runs) unpublished = 0;
        EXPECT_EQ(syncValue(db(), "derived.syncRebuildRequired"), c.runs ? std::optional<std::string>("0") : c.rebuild);
        EXPECT_EQ(syncValue(db(), "derived.pendingEventInvalidation"),
                  c.runs ? std::optional<std::string>("0") : c.pending);
    }
    // A forced rebuild runs even over cleared flags.
    exec(db(), "INSERT INTO habit_rules VALUES ('" + Uuid::random().uuidString() + "', 'active', '{}', 1)");
    const auto before = operationCount();
    ASSERT_NO_THROW(store_->rebuildDerivedState());
    EXPECT_EQ(operationCount(), before + 1);
    EXPECT_EQ(syncValue(db(), "derived.syncRebuildRequired"), "0");
}

TEST_F(V2StoreReconciliationTest, AFailingStepThrowsItsTextAndKeepsTheFlagsForTheNextCall) {
    ASSERT_TRUE(store_->insertRawEvent(event(1'700'000'000)));
    setSyncValue(db(), "derived.syncRebuildRequired", "1");
    exec(db(), "CREATE TRIGGER refuse BEFORE INSERT ON places BEGIN SELECT RAISE(ABORT, 'refused'); END");
    try {
        store_->reconcileDerivedStateIfNeeded();
        FAIL() << "expected a failure";
    } catch (const TavikSyncStoreError &error) {
        EXPECT_STREQ(error.what(), "refused");
    }
    EXPECT_EQ(syncValue(db(), "derived.syncRebuildRequired"), "1");
    exec(db(), "DROP TRIGGER refuse");
    ASSERT_NO_THROW(store_->reconcileDerivedStateIfNeeded());
    EXPECT_EQ(store_->places().size(), 1u);
    EXPECT_EQ(syncValue(db(), "derived.syncRebuildRequired"), "0");
    EXPECT_EQ(syncValue(db(), "derived.pendingEventInvalidation"), "0");
}

TEST_F(V2StoreReconciliationTest, ManifestStampsRiseAboveTheGivenAndStoredRevisionsWithARisingClock) {
    const std::string revisionKey = "owned.manifest.revision." + kMac.rawValue;
    const std::string physicalKey = "hlc.physical." + kMac.rawValue;
    const std::string logicalKey = "hlc.logical." + kMac.rawValue;
    struct Case {
        std::optional<std::string> stored;
        std::uint64_t after;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"9", 5, 10},
        {std::nullopt, 5, 6},
        {"3", 5, 6},
        {"abc", 5, 6},
        {"9223372036854775806", 0, 9223372036854775807ULL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.value_or("absent"));
        setSyncValue(db(), revisionKey, c.stored);
        auto stamp = store_->nextManifestStamp(c.after, std::nullopt);
        EXPECT_EQ(stamp.revision, c.expected);
        EXPECT_EQ(stamp.clock.deviceID, kMac);
        EXPECT_EQ(syncValue(db(), revisionKey), std::to_string(c.expected));
        EXPECT_EQ(syncValue(db(), physicalKey), std::to_string(stamp.clock.physicalMilliseconds));
        EXPECT_EQ(syncValue(db(), logicalKey), std::to_string(stamp.clock.logicalCounter));
    }
    setSyncValue(db(), revisionKey, "9223372036854775807");
    try {
        store_->nextManifestStamp(0, std::nullopt);
        FAIL() << "expected a failure";
    } catch (const TavikSyncStoreError &error) {
        EXPECT_STREQ(error.what(), "Manifest 版本超出支持范围");
    }
    EXPECT_THROW(store_->nextManifestStamp(9223372036854775807ULL, std::nullopt), TavikSyncStoreError);

    // A stored clock ahead of the wall time keeps its time and counts up.
    setSyncValue(db(), revisionKey, std::nullopt);
    setSyncValue(db(), physicalKey, std::to_string(kFuture));
    setSyncValue(db(), logicalKey, "7");
    auto ahead = store_->nextManifestStamp(0, std::nullopt);
    EXPECT_EQ(ahead.clock, HybridLogicalClock(kFuture, 8, kMac));
    // An observed clock further ahead is taken in, then ticked.
    auto observed = store_->nextManifestStamp(0, HybridLogicalClock(kFuture + 5, 3, kPhone));
    EXPECT_EQ(observed.clock, HybridLogicalClock(kFuture + 5, 5, kMac));
    EXPECT_EQ(observed.revision, ahead.revision + 1);
    // A clock at the wall time moves with it: the counter starts again.
    setSyncValue(db(), physicalKey, "1000");
    auto fresh = store_->nextManifestStamp(0, std::nullopt);
    EXPECT_GT(fresh.clock.physicalMilliseconds, 1'700'000'000'000u);
    EXPECT_EQ(fresh.clock.logicalCounter, 0u);
}

TEST_F(V2StoreReconciliationTest, ManifestKeysAndVerificationRecordsAreKeptPerFolderAndRun) {
    EXPECT_EQ(store_->lastPublishedManifestKey("folder-a"), std::nullopt);
    store_->savePublishedManifestKey("key-1", "folder-a");
    store_->savePublishedManifestKey("key-2", "folder-b");
    store_->savePublishedManifestKey("key-3", "folder-a");
    EXPECT_EQ(store_->lastPublishedManifestKey("folder-a"), "key-3");
    EXPECT_EQ(store_->lastPublishedManifestKey("folder-b"), "key-2");

    const double before = Date::now().unixSeconds();
    store_->recordVerification(true, "abc123");
    EXPECT_EQ(syncValue(db(), "sync.verification.ok"), "1");
    EXPECT_EQ(syncValue(db(), "sync.verification.digest"), "abc123");
    auto time = syncValue(db(), "sync.verification.time");
    ASSERT_TRUE(time);
    EXPECT_NE(time->find('.'), std::string::npos);
    EXPECT_GE(std::stod(*time), before - 1);
    EXPECT_LE(std::stod(*time), Date::now().unixSeconds() + 1);

    store_->recordVerification(false, "abc123");
    EXPECT_EQ(syncValue(db(), "sync.verification.ok"), "0");
    EXPECT_EQ(syncValue(db(), "sync.verification.digest"), "");
    EXPECT_EQ(syncValue(db(), "sync.verification.time"), "");
}

TEST_F(V2StoreReconciliationTest, TheDigestCoversEveryEventOperationAndRegisteredDeviceFrontier) {
    ASSERT_TRUE(store_->insertRawEvent(event(1'700'000'000)));
    ASSERT_TRUE(store_->setMoodScore("2024-05-01", 80, Date::fromUnix(1'700'000'000)));
    insertForeignOperation(kPhone, 1, "mood:2024-05-02", "score", "mood.score.set",
                           "{\"day\":\"2024-05-02\",\"score\":3}");
    store_->mergeDeviceRegistrations({registration(kPhone, DeviceLifecycle::retired)});
    setSyncValue(db(), "imported.operation.prefix." + kPhone.rawValue, "1");
    // Stored but unregistered devices add no frontier.
    setSyncValue(db(), "imported.event.prefix." + kPad.rawValue, "4");

    std::vector<TavikEvent> events;
    for (const auto &stored : store_->allRawEvents()) events.push_back(*stored.replica());
    const CanonicalStateDigest::FrontierMap frontiers = {
        {kMac.rawValue + ":events", 1},
        {kMac.rawValue + ":operations", 1},
        {kPhone.rawValue + ":events", 0},
        {kPhone.rawValue + ":operations", 1},
    };
    const auto digest = store_->canonicalStateDigest();
    EXPECT_EQ(digest, CanonicalStateDigest::make(events, store_->allStateOperations(), {}, frontiers));
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(store_->canonicalStateDigest(), digest);

    // The retired device's frontier still counts.
    setSyncValue(db(), "imported.event.prefix." + kPhone.rawValue, "2");
    EXPECT_NE(store_->canonicalStateDigest(), digest);
}

// The digest built from the columns gives what the replicas and the
// operations as read give, for every spelling a stored row may have: the
// writer's own texts, payloads from elsewhere that read the same in another
// spelling, payloads that do not read, and rows the readers leave out.
TEST_F(V2StoreReconciliationTest, TheDigestOfStoredRowsIsTheDigestOfTheirReplicas) {
    RawEvent written = event(1'700'000'000);
    written.payload.windowTitle = "a\"b\\c/d \t 微信 😀";
    written.payload.url = "https://example.com/a?b=c";
    written.payload.sessionEnd = Date::fromUnix(1'700'000'060.125);
    written.payload.metrics = RawEventMetrics{};
    written.payload.metrics->steps = 1200;
    written.observedTimeZoneIdentifier = "Asia/Shanghai";
    ASSERT_TRUE(store_->insertRawEvent(written));
    RawEvent unzoned = event(1'700'000'001);
    ASSERT_TRUE(store_->insertRawEvent(unzoned));
    exec(db(), "UPDATE raw_events SET observed_timezone = NULL WHERE id = '" + unzoned.id.uuidString() + "'");

    // Rows from elsewhere: (payload text, origin device, sequence, source, kind).
    const std::vector<StoredRow> rows = {
        {R"({ "bundleID":"b", "appName":"A", "zzz":[1] })", kPhone.rawValue, 1, "systemApp", "appForeground"},
        {R"({"appName":"\u0041\/","latitude":5.0,"longitude":-0.0})", kPhone.rawValue, 2, "location", "locationUpdate"},
        {R"({"appName":null,"metrics":{"steps":3.0}})", kPhone.rawValue, 3, "iosHealth", "healthSnapshot"},
        {"not json", kPhone.rawValue, 4, "future-source", "future-kind"},
        {R"({"latitude":"north"})", kPhone.rawValue, 5, "location", "locationUpdate"},
        {"{\"appName\":\"\xC3\x28\"}", kPhone.rawValue, 6, "systemApp", "appForeground"},
        {"{}", kPhone.rawValue, 7, "", ""},
        // Left out by the replicas: no device, no sequence.
        {R"({"appName":"A"})", "", 0, "systemApp", "appForeground"},
        {R"({"appName":"A"})", kPad.rawValue, 0, "systemApp", "appForeground"},
    };
    for (const StoredRow &row : rows) insertStoredRow(db(), row, "Europe/Berlin");

    ASSERT_TRUE(store_->setMoodScore("2024-05-01", 80, Date::fromUnix(1'700'000'000)));
    ASSERT_TRUE(store_->setMoodScore("2024-05-02", 60, Date::fromUnix(1'700'000'000)));
    insertForeignOperation(kPhone, 1, "mood:2024-05-03", "score", "mood.score.set",
                           "{\"day\":\"2024-05-03\",\"score\":3}");
    insertForeignOperation(kPhone, 2, "mood:2024-05-04", "score", "mood.score.set", "x", 12);
    // Left out by the reader: an unreadable frontier, an empty payload.
    insertForeignOperation(kPhone, 3, "mood:2024-05-05", "score", "mood.score.set", "y");
    exec(db(), "UPDATE state_operations SET causal_frontier_json = '{' WHERE origin_sequence = 3");
    insertForeignOperation(kPhone, 4, "mood:2024-05-06", "score", "mood.score.set", "");
    store_->mergeDeviceRegistrations({registration(kPhone, DeviceLifecycle::active)});
    setSyncValue(db(), "imported.event.prefix." + kPhone.rawValue, "7");

    std::vector<TavikEvent> events;
    for (const auto &stored : store_->allRawEvents())
        if (auto replica = stored.replica()) events.push_back(*replica);
    ASSERT_EQ(events.size(), 9u);
    const auto operations = store_->allStateOperations();
    ASSERT_EQ(operations.size(), 4u);
    const CanonicalStateDigest::FrontierMap frontiers = {
        {kMac.rawValue + ":events", 2},
        {kMac.rawValue + ":operations", 2},
        {kPhone.rawValue + ":events", 7},
        {kPhone.rawValue + ":operations", 0},
    };
    EXPECT_EQ(store_->canonicalStateDigest(), CanonicalStateDigest::make(events, operations, {}, frontiers));
}

TEST_F(V2StoreReconciliationTest, CanonicalArtifactsEnterTheDigestWithTheirEffectiveStatus) {
    TavikArtifactRevision revision;
    revision.id = "daily-review-1";
    revision.logicalKey = "daily:2024-05-01";
    revision.kind = TavikArtifactKind::dailyReview;
    revision.revisionNumber = 1;
    revision.originDeviceID = kMac;
    revision.clock = HybridLogicalClock(1'700'000'000'000, 0, kMac);
    revision.pipelineVersion = "1";
    revision.content = ZurevEdavePlatform::bytesOf("{\"summary\":\"ok\"}");
    revision.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(revision.content);
    revision.status = ArtifactStatus::current;
    ASSERT_TRUE(store_->persistArtifactRevision(revision)) << store_->lastError().value_or("");
    auto frontiers = [&](std::uint64_t operations) {
        return CanonicalStateDigest::FrontierMap{{kMac.rawValue + ":events", 0},
                                                 {kMac.rawValue + ":operations", operations}};
    };
    EXPECT_EQ(store_->canonicalStateDigest(),
              CanonicalStateDigest::make({}, {}, {revision.canonicalDigestEntry()}, frontiers(0)));

    // Marked stale by a replicated operation: the stored row is unchanged,
    // the digest carries the stale status.
    ASSERT_TRUE(store_->markArtifactsStale({revision}, "event:test"));
    auto operations = store_->allStateOperations();
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(
        store_->canonicalStateDigest(),
        CanonicalStateDigest::make(
            {}, operations, {revision.replacingStatus(ArtifactStatus::stale).canonicalDigestEntry()}, frontiers(1)));
}

TEST_F(V2StoreReconciliationTest, TwoDevicesHoldingTheSameFactsComputeTheSameDigest) {
    V2Store phone(folder_ / "phone" / "tavik-v2.db", kPhone);
    ASSERT_NE(phone.db(), nullptr) << phone.lastError().value_or("");
    ASSERT_TRUE(store_->insertRawEvent(event(1'700'000'000)));
    ASSERT_TRUE(store_->insertRawEvent(event(1'700'000'100)));
    ASSERT_TRUE(store_->setMoodScore("2024-05-01", 80, Date::fromUnix(1'700'000'000)));
    ASSERT_TRUE(phone.insertRawEvent(event(1'700'000'200)));
    ASSERT_TRUE(phone.setMoodScore("2024-05-02", 60, Date::fromUnix(1'700'000'200)));
    store_->mergeDeviceRegistrations(phone.allDeviceRegistrations());
    phone.mergeDeviceRegistrations(store_->allDeviceRegistrations());
    EXPECT_NE(store_->canonicalStateDigest(), phone.canonicalStateDigest());

    // Each takes in the other's batches, as a sync run through the folder does.
    auto exchange = [](V2Store &from, V2Store &to) {
        for (const auto &batch : from.localEventBatches())
            ASSERT_TRUE(to.importEventBatch(batch, "events-" + batch.id(), "hash")) << to.lastError().value_or("");
        for (const auto &batch : from.localStateOperationBatches())
            ASSERT_TRUE(to.importStateOperationBatch(batch, "operations-" + batch.id(), "hash"))
                << to.lastError().value_or("");
    };
    exchange(*store_, phone);
    EXPECT_NE(store_->canonicalStateDigest(), phone.canonicalStateDigest());
    exchange(phone, *store_);
    ASSERT_NO_THROW(store_->reconcileDerivedStateIfNeeded());
    ASSERT_NO_THROW(phone.reconcileDerivedStateIfNeeded());
    EXPECT_EQ(store_->canonicalStateDigest(), phone.canonicalStateDigest());
}

TEST_F(V2StoreReconciliationTest, VerificationHoldsOnlyWhileTheRecordedDigestMatchesWithTwoActiveDevices) {
    // Alone, or with only a retired partner, the state counts as verified.
    EXPECT_TRUE(store_->isCurrentStateVerified());
    store_->mergeDeviceRegistrations({registration(kPhone, DeviceLifecycle::retired)});
    EXPECT_TRUE(store_->isCurrentStateVerified());

    store_->mergeDeviceRegistrations({registration(kPad, DeviceLifecycle::active)});
    EXPECT_FALSE(store_->isCurrentStateVerified());
    store_->recordVerification(true, store_->canonicalStateDigest());
    EXPECT_TRUE(store_->isCurrentStateVerified());
    store_->recordVerification(false, store_->canonicalStateDigest());
    EXPECT_FALSE(store_->isCurrentStateVerified());
    store_->recordVerification(true, store_->canonicalStateDigest());
    ASSERT_TRUE(store_->setMoodScore("2024-05-01", 80, Date::fromUnix(1)));
    EXPECT_FALSE(store_->isCurrentStateVerified());
}

TEST_F(V2StoreReconciliationTest, TheRegistryFollowsTheWinningLifecycleOperations) {
    store_->mergeDeviceRegistrations({registration(kPhone, DeviceLifecycle::active, 5)});
    auto payload = [](const std::string &name, const char *lifecycle) {
        return "{\"displayName\":\"" + name + "\",\"lifecycle\":\"" + lifecycle + "\",\"platform\":\"iOS\"}";
    };
    insertForeignOperation(kPad, 1, "device:" + kPhone.rawValue, "lifecycle", "device.lifecycle.set",
                           payload("旧手机", "retired"), 100);
    // Newer operations that cannot be read do not hide it: an undecodable
    // payload, a target outside the device namespace.
    insertForeignOperation(kPad, 2, "device:" + kPad.rawValue, "lifecycle", "device.lifecycle.set", "{\"nope\":1}",
                           200);
    insertForeignOperation(kPad, 3, "phone:" + kPad.rawValue, "lifecycle", "device.lifecycle.set",
                           payload("?", "retired"), 200);
    // An older operation loses to the newer one of the same device.
    insertForeignOperation(kPad, 4, "device:" + kPhone.rawValue, "lifecycle", "device.lifecycle.set",
                           payload("手机", "active"), 50);

    store_->reconcileDeviceRegistryFromOperations();
    auto registrations = store_->allDeviceRegistrations();
    ASSERT_EQ(registrations.size(), 2u);
    for (const auto &entry : registrations) {
        if (entry.id == kPhone) {
            EXPECT_EQ(entry.lifecycle, DeviceLifecycle::retired);
            EXPECT_EQ(entry.displayName, "旧手机");
            // The stored row keeps the time; its clock reads back as the device's own.
            EXPECT_EQ(entry.clock.physicalMilliseconds, 100u);
        } else {
            EXPECT_EQ(entry.id, kMac);
            EXPECT_EQ(entry.lifecycle, DeviceLifecycle::active);
        }
    }
}

TEST_F(V2StoreReconciliationTest, RetiringIsRefusedForThisMacAndUnknownDevicesAndRecordedForOthers) {
    store_->mergeDeviceRegistrations({registration(kPhone, DeviceLifecycle::active)});
    for (const auto &device : {kMac, kPad}) {
        SCOPED_TRACE(device.rawValue);
        EXPECT_FALSE(store_->retireDevice(device));
        EXPECT_EQ(store_->lastError(), "无法退役本机或未登记的设备");
    }
    EXPECT_EQ(operationCount(), 0u);

    ASSERT_TRUE(store_->retireDevice(kPhone)) << store_->lastError().value_or("");
    auto operations = store_->allStateOperations();
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].targetID, "device:" + kPhone.rawValue);
    EXPECT_EQ(operations[0].fieldKey, "lifecycle");
    EXPECT_EQ(operations[0].operationType, "device.lifecycle.set");
    EXPECT_EQ(Catalogue::decodePayload<DeviceLifecyclePayload>(operations[0].payload),
              (DeviceLifecyclePayload{kPhone.rawValue + " 的设备", "iOS", DeviceLifecycle::retired}));
    EXPECT_EQ(single(db(), "SELECT lifecycle FROM devices WHERE device_id = '" + kPhone.rawValue + "'"), "retired");
}

TEST_F(V2StoreReconciliationTest, AClosedStoreThrowsFromEveryWriteAndRefusesRetirement) {
    const fs::path url = folder_ / "newer" / "tavik-v2.db";
    {
        V2Store newer(url, kMac);
        ASSERT_NE(newer.db(), nullptr);
        newer.mergeDeviceRegistrations({registration(kPhone, DeviceLifecycle::active)});
        exec(newer.db(), "PRAGMA user_version = 3");
    }
    V2Store closed(url, kMac);
    ASSERT_EQ(closed.db(), nullptr);
    EXPECT_THROW(closed.reconcileDerivedStateIfNeeded(), TavikSyncStoreError);
    EXPECT_THROW(closed.rebuildDerivedState(), TavikSyncStoreError);
    EXPECT_THROW(closed.nextManifestStamp(0, std::nullopt), TavikSyncStoreError);
    EXPECT_THROW(closed.savePublishedManifestKey("k", "d"), TavikSyncStoreError);
    EXPECT_THROW(closed.recordVerification(true, "d"), TavikSyncStoreError);
    EXPECT_EQ(closed.lastPublishedManifestKey("d"), std::nullopt);
    EXPECT_FALSE(closed.retireDevice(kPhone));
}

}  // namespace
