#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/V2Store.h"
#include "core/ReplicationObjectSize.h"
#include "support/SQLiteStepCounter.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "V2StoreTestSupport.h"

using namespace V2StoreTest;
using ZurevEdavePlatform::Json;

namespace {

// An event numbered under its origin, as another device (or this Mac) wrote it.
RawEvent rawEvent(const TavikDeviceID &origin, std::uint64_t sequence, std::string text = "note") {
    RawEvent value;
    value.id = Uuid::random();
    value.originDeviceID = origin;
    value.originSequence = sequence;
    value.timestamp = Date::fromUnix(1714521600.0 + static_cast<double>(sequence));
    value.recordedAt = value.timestamp;
    value.observedTimeZoneIdentifier = "Asia/Shanghai";
    value.source = RawEventSource::manual;
    value.kind = RawEventKind::quickCapture;
    value.payload.text = std::move(text);
    value.sourceHash = "hash-" + std::to_string(sequence);
    return value;
}

TavikEvent replica(const TavikDeviceID &origin, std::uint64_t sequence, std::string text = "note") {
    return *rawEvent(origin, sequence, std::move(text)).replica();
}

std::vector<TavikEvent> replicas(const TavikDeviceID &origin, std::uint64_t first, std::uint64_t last) {
    std::vector<TavikEvent> events;
    for (std::uint64_t sequence = first; sequence <= last; ++sequence) events.push_back(replica(origin, sequence));
    return events;
}

TavikEventBatch eventBatch(const TavikDeviceID &device, std::vector<TavikEvent> events) {
    return TavikEventBatch(std::nullopt, device, 1, 1, std::move(events));
}

// A batch as it may arrive from a folder: decoded, so nothing is checked.
TavikEventBatch decodedEventBatch(const TavikDeviceID &device, const std::vector<TavikEvent> &events) {
    Json json = {{"id", "events_decoded"},
                 {"deviceID", device.rawValue},
                 {"protocolVersion", 1},
                 {"schemaVersion", 1},
                 {"events", Json::array()}};
    for (const auto &event : events) json["events"].push_back(toJson(event));
    return TavikEventBatch::fromJson(json);
}

StateOperation operation(const TavikDeviceID &actor, std::uint64_t sequence, std::uint64_t physical = 1714521600000,
                         std::uint32_t counter = 0) {
    StateOperation value;
    value.id = Uuid::random();
    value.actorDeviceID = actor;
    value.originSequence = sequence;
    value.clock = HybridLogicalClock(physical, counter, actor);
    value.causalFrontier = InputFrontier({}, {{actor.rawValue, sequence - 1}});
    value.targetID = "habit:preference:habit.review.cadence";
    value.fieldKey = "value";
    value.operationType = "habit.preference.set";
    value.payload = ZurevEdavePlatform::bytesOf("\"weekly\"");
    return value;
}

StateOperationBatch decodedOperationBatch(const TavikDeviceID &device, const std::vector<StateOperation> &operations) {
    Json json = {{"id", "operations_decoded"},
                 {"deviceID", device.rawValue},
                 {"protocolVersion", 1},
                 {"operations", Json::array()}};
    for (const auto &value : operations) json["operations"].push_back(toJson(value));
    return StateOperationBatch::fromJson(json);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges(const std::vector<TavikEventBatch> &batches) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> result;
    for (const auto &batch : batches) result.emplace_back(batch.firstSequence(), batch.lastSequence());
    return result;
}

class V2StoreExchangeTest : public V2StoreFixture {
protected:
    V2StoreExchangeTest() : V2StoreFixture("v2-exchange") {}
    void storeOwn(std::uint64_t sequence) {
        ASSERT_TRUE(store_->insertRawEvent(rawEvent(kMac, sequence))) << store_->lastError().value_or("");
    }
};

}  // namespace

TEST_F(V2StoreExchangeTest, OwnEventsExportInGapFreeBatchesOfTheLimit) {
    for (std::uint64_t sequence : {1, 2, 3, 5, 6}) storeOwn(sequence);
    // Another device's events never leave as this Mac's.
    ASSERT_TRUE(store_->importEventBatch(eventBatch(kPhone, replicas(kPhone, 1, 4)), "phone-1", "h"));
    // A removed own event still goes out: the tombstone travels separately.
    auto tombstoned = rawEvent(kMac, 7);
    ASSERT_TRUE(store_->insertRawEvent(tombstoned));
    ASSERT_TRUE(
        store_->appendStateOperationsAtomically({OperationCatalogue::clearedEventTombstoneDraft(tombstoned.id)}));

    auto batches = store_->localEventBatches();
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(ranges(batches), (Ranges{{1, 3}, {5, 7}}));
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].id(), "events_" + kMac.rawValue + "_1-3");
    EXPECT_EQ(batches[1].id(), "events_" + kMac.rawValue + "_5-7");
    EXPECT_EQ(batches[0].deviceID(), kMac);
    EXPECT_EQ(batches[0].protocolVersion(), 1);
    EXPECT_EQ(batches[0].schemaVersion(), 1);
    EXPECT_EQ(batches[1].events().back().id, tombstoned.id);
    // The replica carries the stored row, payload as sorted JSON.
    EXPECT_EQ(batches[1].events().back(), *store_->allRawEvents().back().replica());

    EXPECT_EQ(ranges(store_->exportableRawEventBatches(2)), (Ranges{{1, 2}, {3, 3}, {5, 6}, {7, 7}}));
    EXPECT_TRUE(store_->exportableRawEventBatches(0).empty());
}

TEST_F(V2StoreExchangeTest, ThreeHundredEventsExportAsTwoFullBatchesAndTheRest) {
    std::vector<RawEvent> events;
    for (std::uint64_t sequence = 1; sequence <= 300; ++sequence) events.push_back(rawEvent(kMac, sequence));
    // Arrival order does not matter: the sequence does.
    std::reverse(events.begin(), events.end());
    for (const auto &event : events) ASSERT_TRUE(store_->insertRawEvent(event));
    auto batches = store_->localEventBatches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].events().size(), 128u);
    EXPECT_EQ(batches[1].events().size(), 128u);
    EXPECT_EQ(batches[2].events().size(), 44u);
    EXPECT_EQ(batches[2].id(), "events_" + kMac.rawValue + "_257-300");
}

// The export reads the rows' columns straight into replicas: for every
// spelling a stored row of this Mac may have, it gives what the row's event
// as read gives, and leaves out what that leaves out.
TEST_F(V2StoreExchangeTest, EveryStoredSpellingOfAnOwnRowExportsAsItsReplica) {
    RawEvent written = rawEvent(kMac, 1, "a\"b\\c/d \t 微信 😀");
    written.payload.url = "https://example.com/a?b=c";
    written.payload.sessionEnd = Date::fromUnix(1'700'000'060.125);
    ASSERT_TRUE(store_->insertRawEvent(written));
    const std::string mac = kMac.rawValue;
    const std::vector<StoredRow> rows = {
        {R"({ "bundleID":"b", "appName":"A", "zzz":[1] })", mac, 2, "systemApp", "appForeground"},
        {R"({"appName":"\u0041\/","latitude":5.0,"longitude":-0.0})", mac, 3, "location", "locationUpdate"},
        {R"({"appName":null,"metrics":{"steps":3.0}})", mac, 4, "iosHealth", "healthSnapshot"},
        {"not json", mac, 5, "future-source", "future-kind"},
        {R"({"latitude":"north"})", mac, 6, "location", "locationUpdate"},
        {"{\"appName\":\"\xC3\x28\"}", mac, 7, "systemApp", "appForeground"},
        {"{}", mac, 8, "", ""},
        {R"({"text":"x"})", mac, 9, "manual", "quickCapture", "not-a-uuid"},
        // Left out: no sequence.
        {R"({"appName":"A"})", mac, 0, "systemApp", "appForeground"},
    };
    for (const StoredRow &row : rows) insertStoredRow(db(), row, nullptr);

    std::vector<TavikEvent> replicas;
    for (const RawEvent &stored : store_->allRawEvents())
        if (auto made = stored.replica()) replicas.push_back(*made);
    std::sort(replicas.begin(), replicas.end(),
              [](const TavikEvent &a, const TavikEvent &b) { return a.originSequence < b.originSequence; });
    ASSERT_EQ(replicas.size(), 9u);
    std::vector<TavikEvent> exported;
    for (const TavikEventBatch &batch : store_->localEventBatches())
        exported.insert(exported.end(), batch.events().begin(), batch.events().end());
    ASSERT_EQ(exported.size(), replicas.size());
    for (std::size_t index = 0; index < exported.size(); ++index) {
        SCOPED_TRACE("sequence " + std::to_string(replicas[index].originSequence));
        // A row whose id does not read gets a fresh one at every read.
        if (replicas[index].originSequence == 9) {
            exported[index].id = replicas[index].id;
        }
        EXPECT_EQ(exported[index], replicas[index]);
    }
}

TEST_F(V2StoreExchangeTest, OwnOperationsExportInBatchesOfTheLimit) {
    std::vector<StateOperationDraft> drafts;
    for (int index = 0; index < 130; ++index)
        drafts.push_back(StateOperationDraft{Uuid::random(), "habit:preference:k" + std::to_string(index), "value",
                                             "habit.preference.set", ZurevEdavePlatform::bytesOf("\"x\"")});
    auto appended = store_->appendStateOperationsAtomically(drafts);
    ASSERT_TRUE(appended) << store_->lastError().value_or("");
    std::vector<StateOperation> foreign = {operation(kPhone, 1), operation(kPhone, 2)};
    ASSERT_TRUE(store_->importStateOperationBatch(StateOperationBatch(std::nullopt, kPhone, 1, foreign), "p", "h"));

    auto batches = store_->localStateOperationBatches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].id(), "operations_" + kMac.rawValue + "_1-128");
    EXPECT_EQ(batches[1].id(), "operations_" + kMac.rawValue + "_129-130");
    EXPECT_EQ(batches[0].protocolVersion(), 1);
    EXPECT_EQ(batches[0].operations().front(), appended->front());
    EXPECT_EQ(batches[1].operations().back(), appended->back());
    EXPECT_TRUE(store_->exportableStateOperationBatches(-1).empty());
}

TEST_F(V2StoreExchangeTest, EventBatchImportStoresRowsPrefixFlagAndObjectRecord) {
    auto batch = eventBatch(kPhone, replicas(kPhone, 1, 3));
    ASSERT_TRUE(store_->importEventBatch(batch, "events_phone_1-3", "cafe01")) << store_->lastError().value_or("");

    auto stored = store_->rawEvents({batch.events()[1].id});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(*stored.front().replica(), batch.events()[1]);
    EXPECT_EQ(syncState("derived.syncRebuildRequired"), "1");
    EXPECT_EQ(store_->importedEventFrontier(kPhone), 3u);
    EXPECT_EQ(single(db(),
                     "SELECT source_device_id || '|' || object_type || '|' || ciphertext_hash || '|' || "
                     "(imported_at > 1.7e9) FROM sync_imports WHERE object_id = 'events_phone_1-3'"),
              kPhone.rawValue + "|events|cafe01|1");
    EXPECT_TRUE(store_->importedObjectExists("events_phone_1-3"));
    EXPECT_FALSE(store_->importedObjectExists("events_phone_4-4"));

    // The same object id again: accepted at once, nothing read or written,
    // even when the content differs.
    auto other = eventBatch(kPhone, replicas(kPhone, 4, 5));
    ASSERT_TRUE(store_->importEventBatch(other, "events_phone_1-3", "cafe02"));
    EXPECT_EQ(count("raw_events"), "3");
    EXPECT_EQ(count("sync_imports"), "1");

    // Stored events repeated with another recording time and zone are the
    // same events; the new one beside them is added and closes the prefix.
    std::vector<TavikEvent> again = batch.events();
    for (auto &event : again) {
        event.recordedAt = event.recordedAt.addingSeconds(60);
        event.observedTimeZoneIdentifier = "Europe/Berlin";
    }
    again.push_back(replica(kPhone, 4));
    ASSERT_TRUE(store_->importEventBatch(eventBatch(kPhone, again), "events_phone_1-4", "cafe03"));
    EXPECT_EQ(count("raw_events"), "4");
    EXPECT_EQ(store_->importedEventFrontier(kPhone), 4u);
    EXPECT_EQ(
        single(db(), "SELECT observed_timezone FROM raw_events WHERE id = '" + batch.events()[0].id.uuidString() + "'"),
        "Asia/Shanghai");
}

TEST_F(V2StoreExchangeTest, EmptyEventBatchIsRecordedWithoutRaisingTheFlag) {
    // Events 1-2 are stored, but the prefix was never computed.
    for (std::uint64_t sequence : {1, 2}) ASSERT_TRUE(store_->insertRawEvent(rawEvent(kPhone, sequence)));
    exec(db(), "DELETE FROM sync_state WHERE key = 'derived.syncRebuildRequired'");
    ASSERT_TRUE(store_->importEventBatch(decodedEventBatch(kPhone, {}), "empty", "h"));
    EXPECT_EQ(syncState("derived.syncRebuildRequired"), "<none>");
    EXPECT_EQ(store_->importedEventFrontier(kPhone), 2u);
    EXPECT_TRUE(store_->importedObjectExists("empty"));
}

TEST_F(V2StoreExchangeTest, RefusedEventBatchesLeaveNothingBehind) {
    auto stored = replica(kPhone, 1, "original");
    ASSERT_TRUE(store_->importEventBatch(eventBatch(kPhone, {stored}), "base", "h"));
    auto tombstoned = replica(kPhone, 2);
    ASSERT_TRUE(store_->importEventBatch(eventBatch(kPhone, {tombstoned}), "base-2", "h"));
    ASSERT_TRUE(
        store_->appendStateOperationsAtomically({OperationCatalogue::clearedEventTombstoneDraft(tombstoned.id)}));

    struct Case {
        const char *name;
        std::function<std::vector<TavikEvent>()> events;
        // Empty: the refusal leaves lastError as it was.
        std::string error;
    };
    auto changed = [&](const std::function<void(TavikEvent &)> &change) {
        TavikEvent event = stored;
        change(event);
        return event;
    };
    const std::vector<Case> cases = {
        {"other payload",
         [&] {
             return std::vector{replica(kPhone, 3), changed([](TavikEvent &e) {
                                    e.payload = ZurevEdavePlatform::bytesOf("{\"text\":\"edited\"}");
                                })};
         },
         "远端 Event ID 与本地内容冲突：" + stored.id.uuidString()},
        {"other source hash", [&] { return std::vector{changed([](TavikEvent &e) { e.sourceHash = "other"; })}; },
         "远端 Event ID 与本地内容冲突：" + stored.id.uuidString()},
        {"other sequence", [&] { return std::vector{changed([](TavikEvent &e) { e.originSequence = 9; })}; },
         "远端 Event ID 与本地内容冲突：" + stored.id.uuidString()},
        {"event of another device",
         [&] {
             return std::vector{replica(kPhone, 3), replica(kPad, 4)};
         },
         ""},
        {"sequence zero",
         [&] {
             return std::vector{replica(kPhone, 3), changed([](TavikEvent &e) {
                                    e.id = Uuid::random();
                                    e.originSequence = 0;
                                })};
         },
         ""},
        {"sequence beyond the signed range",
         [&] {
             return std::vector{changed([](TavikEvent &e) {
                 e.id = Uuid::random();
                 e.originSequence = 9223372036854775808ULL;
             })};
         },
         ""},
        {"sequence taken by another id",
         [&] { return std::vector{changed([](TavikEvent &e) { e.id = Uuid::random(); })}; },
         "远端事件来源序号已被另一 Event ID 使用：" + kPhone.rawValue + "#1"},
        // A removed event is still the stored event: other content under its id conflicts.
        {"removed id with other content",
         [&] {
             TavikEvent edited = tombstoned;
             edited.sourceHash = "other";
             return std::vector{replica(kPhone, 3), edited};
         },
         "远端 Event ID 与本地内容冲突：" + tombstoned.id.uuidString()},
    };
    const std::string rows = count("raw_events");
    const std::string imports = count("sync_imports");
    exec(db(), "DELETE FROM sync_state WHERE key = 'derived.syncRebuildRequired'");
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::string before = store_->lastError().value_or("");
        EXPECT_FALSE(store_->importEventBatch(decodedEventBatch(kPhone, testCase.events()), testCase.name, "h"));
        EXPECT_EQ(store_->lastError().value_or(""), testCase.error.empty() ? before : testCase.error);
        EXPECT_EQ(count("raw_events"), rows);
        EXPECT_EQ(count("sync_imports"), imports);
        EXPECT_FALSE(store_->importedObjectExists(testCase.name));
        EXPECT_EQ(syncState("derived.syncRebuildRequired"), "<none>");
        EXPECT_EQ(store_->importedEventFrontier(kPhone), 2u);
    }
}

TEST_F(V2StoreExchangeTest, GrowingBatchThatRepeatsARemovedEventImportsTheNewOnes) {
    // The peer's batch 1-2 arrives, the second event is removed, then the
    // peer's batch grows to 1-3 under a new object id.
    auto events = replicas(kPhone, 1, 2);
    ASSERT_TRUE(store_->importEventBatch(eventBatch(kPhone, events), "events_phone_1-2", "h"));
    ASSERT_TRUE(
        store_->appendStateOperationsAtomically({OperationCatalogue::clearedEventTombstoneDraft(events[1].id)}));
    events.push_back(replica(kPhone, 3));
    ASSERT_TRUE(store_->importEventBatch(eventBatch(kPhone, events), "events_phone_1-3", "h"))
        << store_->lastError().value_or("");
    EXPECT_EQ(count("raw_events"), "3");
    EXPECT_EQ(store_->importedEventFrontier(kPhone), 3u);
    EXPECT_TRUE(store_->importedObjectExists("events_phone_1-3"));
    EXPECT_TRUE(store_->rawEvents(std::vector<Uuid>{events[1].id}).empty());
    EXPECT_EQ(store_->rawEvents(std::vector<Uuid>{events[2].id}).size(), 1u);
}

TEST_F(V2StoreExchangeTest, OperationBatchImportAddsNewOperationsAndSkipsStoredOnes) {
    std::vector<StateOperation> operations = {operation(kPhone, 1), operation(kPhone, 2)};
    ASSERT_TRUE(store_->importStateOperationBatch(StateOperationBatch(std::nullopt, kPhone, 1, operations),
                                                  "operations_phone_1-2", "beef"))
        << store_->lastError().value_or("");
    auto all = store_->allStateOperations();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], operations[0]);
    EXPECT_EQ(all[1], operations[1]);
    EXPECT_EQ(syncState("derived.syncRebuildRequired"), "1");
    EXPECT_EQ(store_->importedOperationFrontier(kPhone), 2u);
    EXPECT_EQ(single(db(),
                     "SELECT object_type || '|' || source_device_id || '|' || ciphertext_hash FROM "
                     "sync_imports"),
              "state_operations|" + kPhone.rawValue + "|beef");

    // A longer batch repeating both: only the third is new.
    exec(db(), "DELETE FROM sync_state WHERE key = 'derived.syncRebuildRequired'");
    operations.push_back(operation(kPhone, 3));
    ASSERT_TRUE(store_->importStateOperationBatch(StateOperationBatch(std::nullopt, kPhone, 1, operations),
                                                  "operations_phone_1-3", "beef"));
    EXPECT_EQ(store_->allStateOperations().size(), 3u);
    EXPECT_EQ(store_->importedOperationFrontier(kPhone), 3u);
    EXPECT_EQ(syncState("derived.syncRebuildRequired"), "1");

    // Nothing new: no flag.
    exec(db(), "DELETE FROM sync_state WHERE key = 'derived.syncRebuildRequired'");
    ASSERT_TRUE(store_->importStateOperationBatch(StateOperationBatch(std::nullopt, kPhone, 1, operations),
                                                  "operations_phone_1-3-again", "beef"));
    EXPECT_EQ(syncState("derived.syncRebuildRequired"), "<none>");
}

TEST_F(V2StoreExchangeTest, RefusedOperationBatchesRollBackEveryOperation) {
    auto stored = operation(kPhone, 1);
    ASSERT_TRUE(store_->importStateOperationBatch(StateOperationBatch(std::nullopt, kPhone, 1, {stored}), "base", "h"));
    exec(db(), "DELETE FROM sync_state WHERE key = 'derived.syncRebuildRequired'");

    auto edited = stored;
    edited.payload = ZurevEdavePlatform::bytesOf("\"daily\"");
    auto reclocked = stored;
    reclocked.clock = HybridLogicalClock(stored.clock.physicalMilliseconds + 1, 0, kPhone);
    auto foreign = operation(kPad, 3);
    auto zero = operation(kPhone, 3);
    zero.originSequence = 0;
    auto huge = operation(kPhone, 3);
    huge.originSequence = 9223372036854775808ULL;
    auto takenSequence = operation(kPhone, 1);

    struct Case {
        const char *name;
        std::vector<StateOperation> operations;
        std::string error;
    };
    const std::string invalid = "导入的用户状态操作来源或序号无效";
    const std::vector<Case> cases = {
        {"other actor after a valid one", {operation(kPhone, 2), foreign}, invalid},
        {"sequence zero after a valid one", {operation(kPhone, 2), zero}, invalid},
        {"sequence beyond the signed range", {huge}, invalid},
        {"stored id with another payload",
         {operation(kPhone, 2), edited},
         "远端操作 ID 与本地内容冲突：" + stored.id.uuidString()},
        {"stored id with another clock", {reclocked}, "远端操作 ID 与本地内容冲突：" + stored.id.uuidString()},
        {"sequence taken by another id",
         {takenSequence},
         "操作 ID 或来源序号发生冲突：" + takenSequence.id.uuidString()},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_FALSE(
            store_->importStateOperationBatch(decodedOperationBatch(kPhone, testCase.operations), testCase.name, "h"));
        EXPECT_EQ(store_->lastError().value_or(""), testCase.error);
        EXPECT_EQ(store_->allStateOperations().size(), 1u);
        EXPECT_FALSE(store_->importedObjectExists(testCase.name));
        EXPECT_EQ(syncState("derived.syncRebuildRequired"), "<none>");
        EXPECT_EQ(store_->importedOperationFrontier(kPhone), 1u);
    }
}

TEST_F(V2StoreExchangeTest, RestoredOwnEventsSetTheOwnedCounterToTheirContiguousPrefix) {
    // Sequences 1-10 and 12 come back; 11 is still missing.
    ASSERT_TRUE(store_->restoreOwnedEventBatch(eventBatch(kMac, replicas(kMac, 1, 10)), "own-1-10", "h"))
        << store_->lastError().value_or("");
    EXPECT_EQ(syncState("owned.event.sequence." + kMac.rawValue), "10");
    ASSERT_TRUE(store_->restoreOwnedEventBatch(eventBatch(kMac, replicas(kMac, 12, 12)), "own-12", "h"));
    EXPECT_EQ(syncState("owned.event.sequence." + kMac.rawValue), "10");
    EXPECT_TRUE(store_->importedObjectExists("own-12"));
    EXPECT_EQ(count("raw_events"), "11");

    // The counter is set, not raised: a stale larger value comes down.
    setSyncState("owned.event.sequence." + kMac.rawValue, "40");
    ASSERT_TRUE(store_->restoreOwnedEventBatch(eventBatch(kMac, replicas(kMac, 11, 11)), "own-11", "h"));
    EXPECT_EQ(syncState("owned.event.sequence." + kMac.rawValue), "12");
    // The next own event continues after the restored ones.
    ASSERT_TRUE(store_->insertRawEvent(rawEvent(kMac, 0)));
    EXPECT_EQ(store_->ownedEventFrontier(), 13u);

    // Another device's batch is not this Mac's to restore.
    EXPECT_FALSE(store_->restoreOwnedEventBatch(eventBatch(kPhone, replicas(kPhone, 1, 1)), "phone", "h"));
    EXPECT_FALSE(store_->importedObjectExists("phone"));
    // A failed import gives false and leaves the counter.
    auto clash = replica(kMac, 14);
    clash.id = store_->allRawEvents().front().id;
    EXPECT_FALSE(store_->restoreOwnedEventBatch(eventBatch(kMac, {clash}), "clash", "h"));
    EXPECT_EQ(store_->ownedEventFrontier(), 13u);
}

TEST_F(V2StoreExchangeTest, RestoredOwnOperationsSetTheCounterAndNeverMoveTheClockBack) {
    const std::string physicalKey = "hlc.physical." + kMac.rawValue;
    const std::string logicalKey = "hlc.logical." + kMac.rawValue;
    const std::string counterKey = "owned.operation.sequence." + kMac.rawValue;
    struct Case {
        const char *name;
        std::optional<std::string> storedPhysical, storedLogical;
        std::uint64_t newestPhysical;
        std::uint32_t newestCounter;
        std::string physical, logical;
    };
    // Each case restores one batch of three own operations whose middle one
    // carries the newest clock.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, 5000, 7, "5000", "7"},
        {"stored clock newer", "9000", "3", 5000, 7, "9000", "3"},
        {"stored clock newer, counter unreadable", "9000", "x", 5000, 7, "9000", "0"},
        {"same millisecond, larger stored counter", "5000", "9", 5000, 7, "5000", "9"},
        {"batch newer keeps the larger counter", "4000", "9", 5000, 7, "5000", "9"},
        {"batch newer, counter unreadable", "4000", "x", 5000, 7, "5000", "7"},
        {"physical unreadable counts as 0", "later", "2", 5000, 7, "5000", "7"},
    };
    std::uint64_t next = 1;
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        exec(db(), "DELETE FROM sync_state WHERE key IN ('" + physicalKey + "', '" + logicalKey + "')");
        if (testCase.storedPhysical) setSyncState(physicalKey, *testCase.storedPhysical);
        if (testCase.storedLogical) setSyncState(logicalKey, *testCase.storedLogical);
        std::vector<StateOperation> operations = {
            operation(kMac, next, testCase.newestPhysical - 1, 50),
            operation(kMac, next + 1, testCase.newestPhysical, testCase.newestCounter),
            operation(kMac, next + 2, testCase.newestPhysical,
                      testCase.newestCounter > 0 ? testCase.newestCounter - 1 : 0),
        };
        ASSERT_TRUE(store_->restoreOwnedStateOperationBatch(StateOperationBatch(std::nullopt, kMac, 1, operations),
                                                            testCase.name, "h"))
            << store_->lastError().value_or("");
        next += 3;
        EXPECT_EQ(syncState(counterKey), std::to_string(next - 1));
        EXPECT_EQ(syncState(physicalKey), testCase.physical);
        EXPECT_EQ(syncState(logicalKey), testCase.logical);
        EXPECT_TRUE(store_->importedObjectExists(testCase.name));
    }
    EXPECT_EQ(store_->importedOperationFrontier(kMac), next - 1);
    EXPECT_EQ(store_->ownedFrontier().operations, next - 1);

    EXPECT_FALSE(store_->restoreOwnedStateOperationBatch(
        StateOperationBatch(std::nullopt, kPhone, 1, {operation(kPhone, 1)}), "phone", "h"));
    EXPECT_FALSE(store_->importedObjectExists("phone"));
    // An appended operation after the restore takes the next number.
    auto appended = store_->appendStateOperationsAtomically({StateOperationDraft{
        Uuid::random(), "habit:preference:x", "value", "habit.preference.set", ZurevEdavePlatform::bytesOf("\"y\"")}});
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->front().originSequence, next);
}

namespace {

TavikArtifactRevision revision(const TavikDeviceID &origin, std::string id, std::uint64_t physical) {
    TavikArtifactRevision value;
    value.id = std::move(id);
    value.logicalKey = "daily-review:" + value.id;
    value.kind = TavikArtifactKind::dailyReview;
    value.revisionNumber = 1;
    value.originDeviceID = origin;
    value.clock = HybridLogicalClock(physical, 0, origin);
    value.inputSnapshotHash = "snapshot";
    value.pipelineVersion = "1.0";
    value.promptVersion = "1";
    value.modelProvider = "local";
    value.modelIdentifier = "model";
    value.content = ZurevEdavePlatform::bytesOf(R"({"summary":"今天"})");
    value.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(value.content);
    return value;
}

}  // namespace

TEST_F(V2StoreExchangeTest, ArtifactRevisionsTravelWithTheirContentChecked) {
    // Own revisions leave by clock, not by id; another device's stay home.
    ASSERT_TRUE(store_->persistArtifactRevision(revision(kMac, "a-later", 2000)));
    ASSERT_TRUE(store_->persistArtifactRevision(revision(kMac, "z-earlier", 1000)));
    const auto foreign = revision(kPhone, "phone-review", 1500);
    ASSERT_TRUE(store_->importArtifactRevision(foreign, "phone-review", "cafe"));
    std::vector<std::string> ids;
    for (const auto &value : store_->localArtifactRevisions()) ids.push_back(value.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"z-earlier", "a-later"}));
    EXPECT_TRUE(store_->importedObjectExists("phone-review"));
    ASSERT_TRUE(store_->artifactRevision("phone-review"));
    EXPECT_EQ(*store_->artifactRevision("phone-review"), foreign);

    auto tampered = revision(kPhone, "phone-tampered", 1600);
    tampered.content = ZurevEdavePlatform::bytesOf(R"({"summary":"改过"})");
    try {
        store_->importArtifactRevision(tampered, "phone-tampered", "cafe");
        FAIL() << "a revision whose content does not match its hash was stored";
    } catch (const TavikSyncStoreError &error) {
        EXPECT_EQ(error.message(), "Artifact 内容摘要不匹配：phone-tampered");
    }
    EXPECT_FALSE(store_->artifactRevision("phone-tampered"));
    EXPECT_FALSE(store_->importedObjectExists("phone-tampered"));

    // Only this Mac's revisions are taken back as its own.
    EXPECT_FALSE(store_->restoreOwnedArtifactRevision(revision(kPhone, "phone-other", 1700), "phone-other", "h"));
    EXPECT_FALSE(store_->artifactRevision("phone-other"));
    EXPECT_TRUE(store_->restoreOwnedArtifactRevision(revision(kMac, "mac-lost", 3000), "mac-lost", "h"));
    EXPECT_TRUE(store_->importedObjectExists("mac-lost"));
    EXPECT_EQ(store_->localArtifactRevisions().back().id, "mac-lost");
}

TEST_F(V2StoreExchangeTest, ImportedEventsInsideAGeneratedRevisionsRangeMakeItStale) {
    auto event = replica(kPhone, 1);
    auto generated = revision(kMac, "covering", 1000);
    generated.dependencies = {
        ArtifactDependency{"event", "day", event.observedAt, event.observedAt.addingSeconds(3600)}};
    ASSERT_TRUE(store_->persistArtifactRevision(generated)) << store_->lastError().value_or("");
    ASSERT_EQ(store_->staleArtifactRevisionCount(), 0);

    ASSERT_TRUE(store_->importEventBatch(eventBatch(kPhone, {event}), "events_phone_1-1", "h"));
    auto canonical = store_->canonicalArtifactRevision(generated.logicalKey, generated.kind);
    ASSERT_TRUE(canonical);
    EXPECT_EQ(canonical->status, ArtifactStatus::stale);
}

TEST_F(V2StoreExchangeTest, ImportWorkPerBatchDoesNotGrowWithTheRowsAlreadyStored) {
    // A quadratic import shows as a later batch costing several times an
    // early one of the same size; a linear one costs about the same.
    constexpr std::uint64_t perBatch = 128;
    constexpr std::uint64_t batches = 40;
    ZurevEdaveTest::SQLiteStepCounter counter(db());
    std::vector<std::int64_t> eventSteps, operationSteps;
    for (std::uint64_t index = 0; index < batches; ++index) {
        const std::uint64_t first = index * perBatch + 1;
        const auto events = eventBatch(kPhone, replicas(kPhone, first, first + perBatch - 1));
        std::vector<StateOperation> operations;
        for (std::uint64_t sequence = first; sequence < first + perBatch; ++sequence)
            operations.push_back(operation(kPhone, sequence));
        const StateOperationBatch operationBatch(std::nullopt, kPhone, 1, operations);
        const std::string suffix = std::to_string(index);
        eventSteps.push_back(counter.stepsOf([&] {
            ASSERT_TRUE(store_->importEventBatch(events, "events-" + suffix, "h")) << store_->lastError().value_or("");
        }));
        operationSteps.push_back(counter.stepsOf([&] {
            ASSERT_TRUE(store_->importStateOperationBatch(operationBatch, "operations-" + suffix, "h"))
                << store_->lastError().value_or("");
        }));
    }
    EXPECT_EQ(syncState("imported.event.prefix." + kPhone.rawValue), std::to_string(batches * perBatch));
    EXPECT_EQ(syncState("imported.operation.prefix." + kPhone.rawValue), std::to_string(batches * perBatch));
    for (const auto &[name, steps] : {std::pair{"events", eventSteps}, std::pair{"operations", operationSteps}}) {
        SCOPED_TRACE(name);
        EXPECT_GT(steps[1], 0);
        EXPECT_LT(steps.back(), steps[1] * 3 / 2)
            << "batch 2: " << steps[1] << " steps, batch " << batches << ": " << steps.back();
    }
}

// Large records: batches close before their encoded size would outgrow
// what a reader takes, whatever their count; a batch once cut keeps its id
// and content as the log grows, so published objects stay write-once.
TEST_F(V2StoreExchangeTest, LargeRecordsExportInBatchesCutByEncodedSize) {
    namespace Size = ReplicationObjectSize;
    const auto eventBatches = [&] { return store_->localEventBatches(); };
    const auto operationBatches = [&] { return store_->localStateOperationBatches(); };
    const auto plaintextLength = [](const auto &batch) { return ZurevEdavePlatform::encodeJson(toJson(batch)).size(); };
    const auto addEvents = [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t sequence = first; sequence <= last; ++sequence)
            ASSERT_TRUE(store_->insertRawEvent(rawEvent(kMac, sequence, std::string(200 * 1024, 'e'))));
    };
    const auto addOperations = [&](int count) {
        std::vector<StateOperationDraft> drafts;
        for (int index = 0; index < count; ++index)
            drafts.push_back(StateOperationDraft{Uuid::random(), "habit:preference:k" + std::to_string(index), "value",
                                                 "habit.preference.set",
                                                 ZurevEdavePlatform::bytesOf(std::string(200 * 1024, 'o'))});
        ASSERT_TRUE(store_->appendStateOperationsAtomically(drafts)) << store_->lastError().value_or("");
    };
    addEvents(1, 30);
    addOperations(30);

    const auto events = eventBatches();
    const auto operations = operationBatches();
    ASSERT_GT(events.size(), 1u);
    ASSERT_GT(operations.size(), 1u);
    std::uint64_t next = 1;
    for (const auto &batch : events) {
        EXPECT_EQ(batch.firstSequence(), next);
        next = batch.lastSequence() + 1;
        EXPECT_LE(plaintextLength(batch), Size::batchPlaintextBudget);
        // What a batch's object weighs once sealed: well under the read limit.
        const auto sealed =
            EncryptedReplicationObject::seal(ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(toJson(batch))),
                                             batch.id(), "event_batch", SyncEncryptionKey());
        EXPECT_LT(sealed.encoded().size(), Size::readLimit / 2);
    }
    EXPECT_EQ(next, 31u);
    std::size_t operationCount = 0;
    for (const auto &batch : operations) {
        operationCount += batch.operations().size();
        EXPECT_LE(plaintextLength(batch), Size::batchPlaintextBudget);
    }
    EXPECT_EQ(operationCount, 30u);

    // The log grows: every full batch comes back as it was.
    addEvents(31, 40);
    const auto grown = eventBatches();
    for (std::size_t index = 0; index + 1 < events.size(); ++index) {
        EXPECT_EQ(grown[index].id(), events[index].id());
        EXPECT_EQ(grown[index].events(), events[index].events());
    }
    EXPECT_EQ(grown.back().lastSequence(), 40u);
}

// A record no object could carry is refused when it is stored, in Chinese,
// and nothing of it is kept; the largest one taken still makes an object a
// reader reads.
TEST_F(V2StoreExchangeTest, RecordsTooLargeForOneObjectAreRefusedWhenStored) {
    namespace Size = ReplicationObjectSize;
    const std::string tooLarge(Size::maximumRecordLength, 'x');

    RawEvent event = rawEvent(kMac, 0, tooLarge);
    event.originDeviceID.reset();
    EXPECT_FALSE(store_->insertRawEvent(event));
    EXPECT_TRUE(store_->lastError().value_or("").starts_with("这条记录约 ")) << store_->lastError().value_or("");
    EXPECT_EQ(count("raw_events"), "0");

    EXPECT_FALSE(store_->appendStateOperationsAtomically(
        {StateOperationDraft{Uuid::random(), "habit:preference:k", "value", "habit.preference.set",
                             ZurevEdavePlatform::bytesOf(tooLarge)}}));
    EXPECT_TRUE(store_->lastError().value_or("").starts_with("这条记录约 ")) << store_->lastError().value_or("");
    EXPECT_EQ(count("state_operations"), "0");

    auto answer = revision(kMac, "too-large", 1000);
    answer.content = ZurevEdavePlatform::bytesOf(tooLarge);
    answer.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(answer.content);
    EXPECT_FALSE(store_->persistArtifactRevision(answer));
    EXPECT_TRUE(store_->lastError().value_or("").starts_with("AI 结果约 ")) << store_->lastError().value_or("");
    EXPECT_FALSE(store_->artifactRevision("too-large"));

    // Just under the limit: stored, and its batch alone seals under the read limit.
    RawEvent largest = rawEvent(kMac, 0, std::string(Size::maximumPayloadLength - 1024, 'x'));
    largest.originDeviceID.reset();
    ASSERT_TRUE(store_->insertRawEvent(largest)) << store_->lastError().value_or("");
    const auto batches = store_->localEventBatches();
    ASSERT_EQ(batches.size(), 1u);
    const auto sealed = EncryptedReplicationObject::seal(
        ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(toJson(batches.front()))), batches.front().id(),
        "event_batch", SyncEncryptionKey());
    EXPECT_LT(sealed.encoded().size(), Size::readLimit);
}
