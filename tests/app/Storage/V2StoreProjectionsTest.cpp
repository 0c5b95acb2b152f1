#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/V2Store.h"
#include "core/OperationCatalogue.h"
#include "core/SharedRecordContents.h"
#include "platform/Json.h"
#include "V2StoreTestSupport.h"

using namespace V2StoreTest;

namespace {

std::string quoted(const std::string &text) {
    return "'" + text + "'";
}

Memory memory(double created, MemoryKind kind = MemoryKind::habit) {
    Memory value;
    value.id = Uuid::random();
    value.title = "每周跑步";
    value.body = "周末早上跑五公里";
    value.kind = kind;
    value.confidence = 70;
    value.sourceEpisodeIDs = {Uuid::random()};
    value.evidenceRefs = std::vector<std::string>{"event:1"};
    value.createdAt = Date::fromUnix(created);
    return value;
}

std::string recordPayload(const TavikSharedStateRecord &record) {
    return ZurevEdavePlatform::encodeJson(toJson(record));
}

class V2StoreProjectionsTest : public V2StoreFixture {
protected:
    V2StoreProjectionsTest() : V2StoreFixture("v2-projections") {}

    // Another device's operation, stored as an import would store it.
    void insertForeign(const std::string &target, const std::string &field, std::string_view type,
                       const std::string &payload, std::int64_t millis = kFuture) {
        insertForeignOperation(kPhone, ++phoneSequence_, target, field, type, payload, millis);
    }

    void insertForeignRecord(const TavikSharedStateRecord &record) {
        insertForeign(record.targetID(), "record", StateOperationType::sharedRecordUpsert, recordPayload(record));
    }

    void reconcile() {
        try {
            store_->rebuildDerivedState();
        } catch (const std::exception &error) {
            FAIL() << error.what();
        }
    }

    std::int64_t phoneSequence_ = 0;
};

TEST_F(V2StoreProjectionsTest, LocalRowsNeverPublishedArePublishedOnceAndTheSecondCallAppendsNothing) {
    const Uuid rule = Uuid::random(), card = Uuid::random(), looseCard = Uuid::random(), batch = Uuid::random(),
               created = Uuid::random();
    exec(db(), "INSERT INTO habit_rules VALUES (" + quoted(rule.uuidString()) + ", 'active', '{\"r\":1}', 100)");
    exec(db(), "INSERT INTO habit_cards VALUES (" + quoted(card.uuidString()) + ", " + quoted(batch.uuidString()) +
                   ", 'dedup-1', 'open', '{\"c\":1}', 200)");
    exec(db(), "INSERT INTO habit_cards VALUES (" + quoted(looseCard.uuidString()) +
                   ", NULL, 'dedup-2', 'open', '{\"c\":2}', 210)");
    exec(db(), "INSERT INTO habit_batches VALUES (" + quoted(batch.uuidString()) + ", '2024-W18', '{}', 300, 350)");
    exec(db(), "INSERT INTO habit_batches VALUES (" + quoted(created.uuidString()) + ", '2024-W19', '{}', 400, NULL)");
    // Memories written before replication: one confirmed without a decision
    // row, one rejected with a note, one never decided.
    Memory confirmed = memory(10), rejected = memory(20), undecided = memory(30);
    for (const Memory *value : {&confirmed, &rejected, &undecided})
        exec(db(), "INSERT INTO memories(id, title, kind, created_at, is_user_confirmed) VALUES (" +
                       quoted(value->id.uuidString()) + ", 't', 'habit', 1, " + (value == &confirmed ? "1" : "0") +
                       ")");
    exec(db(),
         "INSERT INTO memory_confirmations VALUES (" + quoted(rejected.id.uuidString()) + ", 5, 0, '不是我的习惯')");
    ASSERT_TRUE(store_->setUserPref("habit.review.cadence", "monthly"));

    reconcile();

    auto upserts = operationsOfType(StateOperationType::sharedRecordUpsert);
    std::vector<std::string> targets;
    for (const auto &operation : upserts) targets.push_back(operation.targetID);
    std::sort(targets.begin(), targets.end());
    std::vector<std::string> expected = {
        "user-record:habitRule:" + rule.lowercaseString(),      "user-record:habitCard:" + card.lowercaseString(),
        "user-record:habitCard:" + looseCard.lowercaseString(), "user-record:habitBatch:" + batch.lowercaseString(),
        "user-record:habitBatch:" + created.lowercaseString(),  "user-record:memory:" + confirmed.id.lowercaseString(),
        "user-record:memory:" + rejected.id.lowercaseString(),  "user-record:memory:" + undecided.id.lowercaseString(),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(targets, expected);

    // The records carry the row values in the shapes the regular writers use.
    for (const auto &operation : upserts) {
        auto record = Catalogue::decodePayload<TavikSharedStateRecord>(operation.payload);
        ASSERT_TRUE(record);
        if (record->id == card) {
            EXPECT_EQ(record->status, "open");
            EXPECT_EQ(record->logicalKey, "dedup-1");
            EXPECT_EQ(record->batchID, batch);
            EXPECT_EQ(record->updatedAt, Date::fromUnix(200));
        } else if (record->id == batch) {
            EXPECT_EQ(record->status, "shown");
            EXPECT_EQ(record->logicalKey, "2024-W18");
            EXPECT_EQ(record->createdAt, Date::fromUnix(300));
            EXPECT_EQ(record->updatedAt, Date::fromUnix(350));
            EXPECT_EQ(record->shownAt, Date::fromUnix(350));
        } else if (record->id == created) {
            EXPECT_EQ(record->status, "created");
            EXPECT_EQ(record->updatedAt, Date::fromUnix(400));
            EXPECT_EQ(record->shownAt, std::nullopt);
        } else if (record->id == rule) {
            EXPECT_EQ(record->logicalKey, rule.lowercaseString());
            EXPECT_EQ(record->payloadJSON, "{\"r\":1}");
        } else if (record->id == confirmed.id) {
            EXPECT_EQ(record->status, "confirmed");
        } else if (record->id == undecided.id) {
            EXPECT_EQ(record->status, "candidate");
        }
    }

    auto decisions = operationsOfType(StateOperationType::memoryConfirmationSet);
    ASSERT_EQ(decisions.size(), 2u);
    for (const auto &operation : decisions) {
        auto decision = Catalogue::decodePayload<TavikMemoryConfirmation>(operation.payload);
        ASSERT_TRUE(decision);
        if (decision->memoryID == rejected.id) {
            EXPECT_FALSE(decision->confirmed);
            EXPECT_EQ(decision->note, "不是我的习惯");
        } else {
            EXPECT_EQ(decision->memoryID, confirmed.id);
            EXPECT_TRUE(decision->confirmed);
            EXPECT_EQ(decision->note, "");
        }
    }
    auto preferences = operationsOfType(StateOperationType::habitPreferenceSet);
    ASSERT_EQ(preferences.size(), 1u);
    EXPECT_EQ(preferences[0].targetID, "habit:preference:habit.review.cadence");

    // Projecting the published versions back leaves the rows as they were.
    EXPECT_EQ(single(db(), "SELECT batch_id FROM habit_cards WHERE id = " + quoted(looseCard.uuidString())), "NULL");
    EXPECT_EQ(single(db(), "SELECT shown_at FROM habit_batches WHERE id = " + quoted(created.uuidString())), "NULL");
    EXPECT_EQ(single(db(), "SELECT COUNT(*) FROM memories"), "3");

    const auto count = store_->allStateOperations().size();
    reconcile();
    EXPECT_EQ(store_->allStateOperations().size(), count);
    EXPECT_TRUE(store_->skippedSharedProjections().empty());
}

TEST_F(V2StoreProjectionsTest, WinnersFromAnotherDeviceReplaceLocalRowsAndOtherKindsTouchNoTable) {
    const Uuid rule = Uuid::random();
    ASSERT_TRUE(store_->upsertHabitRule(rule, "active", "{\"r\":1}", Date::fromUnix(100)));
    ASSERT_TRUE(store_->setUserPref("habit.review.timePreset", "morning"));
    Memory kept = memory(10);
    ASSERT_TRUE(store_->insertMemory(kept));
    ASSERT_TRUE(store_->setMemoryConfirmation(kept.id, true, ""));

    // The phone's later decisions on the same objects, and new ones.
    insertForeign("habit:preference:habit.review.timePreset", "value", StateOperationType::habitPreferenceSet,
                  "\"evening\"");
    insertForeign("habit:preference:habit.review.cadence", "value", StateOperationType::habitPreferenceSet, "42");
    insertForeignRecord(TavikSharedStateRecord(rule, TavikSharedStateRecordKind::habitRule, "retired", "x", "{\"r\":2}",
                                               Date::fromUnix(900), Date::fromUnix(950), std::nullopt, std::nullopt));
    const Uuid card = Uuid::random(), batch = Uuid::random();
    insertForeignRecord(TavikSharedStateRecord(card, TavikSharedStateRecordKind::habitCard, "answered", "dedup",
                                               "{\"c\":1}", Date::fromUnix(5), Date::fromUnix(6), std::nullopt,
                                               std::nullopt));
    insertForeignRecord(TavikSharedStateRecord(batch, TavikSharedStateRecordKind::habitBatch, "created", "2024-W20",
                                               "{}", Date::fromUnix(7), Date::fromUnix(7), std::nullopt, std::nullopt));
    Memory arrived = memory(40, MemoryKind::journey);
    arrived.lastConfirmedAt = Date::fromUnix(41);
    insertForeignRecord(TavikSharedStateRecord(arrived.id, TavikSharedStateRecordKind::memory, "candidate",
                                               arrived.id.lowercaseString(),
                                               ZurevEdavePlatform::encodeJson(toJson(arrived)), arrived.createdAt,
                                               arrived.createdAt, std::nullopt, std::nullopt));
    insertForeign(Catalogue::memoryTarget(kept.id), "confirmation", StateOperationType::memoryConfirmationSet,
                  ZurevEdavePlatform::encodeJson(
                      toJson(TavikMemoryConfirmation(kept.id, false, "改主意了", Date::fromUnix(777)))));
    // Kinds without a local table.
    TavikJournalEntryContent entry("2024-05-01", "日记", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, {}, std::nullopt, Date::fromUnix(1));
    insertForeignRecord(*TavikSharedStateRecord::journalEntry(entry, "current"));
    insertForeignRecord(TavikSharedStateRecord(Uuid::random(), TavikSharedStateRecordKind::unknownKind("futureKind"),
                                               "current", "k", "{}", Date::fromUnix(1), Date::fromUnix(1), std::nullopt,
                                               std::nullopt));

    reconcile();

    EXPECT_EQ(store_->userPref("habit.review.timePreset"), "evening");
    // A preference that is not a JSON text is skipped silently.
    EXPECT_EQ(store_->userPref("habit.review.cadence"), std::nullopt);
    EXPECT_EQ(single(db(), "SELECT status || ' ' || payload_json || ' ' || updated_at FROM habit_rules"),
              "retired {\"r\":2} 950.0");
    EXPECT_EQ(single(db(),
                     "SELECT status || ' ' || dedup_key || ' ' || updated_at || ' ' || IFNULL(batch_id, "
                     "'NULL') FROM habit_cards WHERE id = " +
                         quoted(card.uuidString())),
              "answered dedup 6.0 NULL");
    EXPECT_EQ(single(db(),
                     "SELECT period_key || ' ' || created_at || ' ' || IFNULL(shown_at, 'NULL') FROM "
                     "habit_batches WHERE id = " +
                         quoted(batch.uuidString())),
              "2024-W20 7.0 NULL");
    auto memories = store_->memories();
    ASSERT_EQ(memories.size(), 2u);
    EXPECT_EQ(memories[1], arrived);
    // The rejection wins over the local confirmation and stamps its time.
    EXPECT_FALSE(memories[0].isUserConfirmed);
    EXPECT_EQ(memories[0].lastConfirmedAt, Date::fromUnix(777));
    EXPECT_EQ(store_->memoryConfirmations({kept.id}).at(kept.id),
              (V2Store::MemoryConfirmationState{false, "改主意了"}));
    EXPECT_EQ(single(db(), "SELECT COUNT(*) FROM habit_rules"), "1");
    EXPECT_EQ(single(db(), "SELECT COUNT(*) FROM habit_cards"), "1");
    EXPECT_EQ(single(db(), "SELECT COUNT(*) FROM habit_batches"), "1");
    EXPECT_TRUE(store_->skippedSharedProjections().empty());
}

TEST_F(V2StoreProjectionsTest, ADeletedMemoryRecordRemovesTheRowAndKeepsItRemoved) {
    Memory value = memory(10);
    ASSERT_TRUE(store_->insertMemory(value));
    ASSERT_TRUE(store_->setMemoryConfirmation(value.id, true, "对"));
    TavikSharedStateRecord record(value.id, TavikSharedStateRecordKind::memory, "deleted", value.id.lowercaseString(),
                                  "{}", value.createdAt, value.createdAt, std::nullopt, std::nullopt);
    insertForeign(record.targetID(), "record", StateOperationType::sharedRecordUpsert, recordPayload(record),
                  kFuture - 10);
    reconcile();
    EXPECT_TRUE(store_->memories().empty());
    EXPECT_EQ(single(db(), "SELECT COUNT(*) FROM memory_confirmations"), "1");

    // A deletion outranks later versions, and a row written again locally
    // goes with the next projection.
    value.title = "改过的标题";
    record.status = "confirmed";
    record.payloadJSON = ZurevEdavePlatform::encodeJson(toJson(value));
    insertForeign(record.targetID(), "record", StateOperationType::sharedRecordUpsert, recordPayload(record));
    ASSERT_TRUE(store_->insertMemory(value));
    EXPECT_EQ(store_->memories().size(), 1u);
    reconcile();
    EXPECT_TRUE(store_->memories().empty());
}

TEST_F(V2StoreProjectionsTest, WinnersThisVersionCannotReadAreSkippedAndCountedWhileTheOthersAreProjected) {
    // A memory of a kind this version does not know, a payload that is no
    // record, a record filed under another target and an unreadable decision.
    Memory future = memory(10);
    std::string futurePayload = ZurevEdavePlatform::encodeJson(toJson(future));
    const std::string habitText = "\"kind\":\"habit\"";
    futurePayload.replace(futurePayload.find(habitText), habitText.size(), "\"kind\":\"dream\"");
    TavikSharedStateRecord unknownMemory(future.id, TavikSharedStateRecordKind::memory, "candidate",
                                         future.id.lowercaseString(), futurePayload, future.createdAt, future.createdAt,
                                         std::nullopt, std::nullopt);
    insertForeignRecord(unknownMemory);
    const Uuid notARecord = Uuid::random();
    insertForeign("user-record:habitRule:" + notARecord.lowercaseString(), "record",
                  StateOperationType::sharedRecordUpsert, "{\"id\":1}");
    TavikSharedStateRecord misplaced(Uuid::random(), TavikSharedStateRecordKind::habitRule, "active", "k", "{}",
                                     Date::fromUnix(1), Date::fromUnix(1), std::nullopt, std::nullopt);
    insertForeign("user-record:habitRule:" + Uuid::random().lowercaseString(), "record",
                  StateOperationType::sharedRecordUpsert, recordPayload(misplaced));
    const Uuid otherMemory = Uuid::random();
    insertForeign(
        Catalogue::memoryTarget(otherMemory), "confirmation", StateOperationType::memoryConfirmationSet,
        ZurevEdavePlatform::encodeJson(toJson(TavikMemoryConfirmation(Uuid::random(), true, "", Date::fromUnix(1)))));
    // Readable winners around them.
    Memory readable = memory(20);
    insertForeignRecord(TavikSharedStateRecord(readable.id, TavikSharedStateRecordKind::memory, "candidate",
                                               readable.id.lowercaseString(),
                                               ZurevEdavePlatform::encodeJson(toJson(readable)), readable.createdAt,
                                               readable.createdAt, std::nullopt, std::nullopt));
    const Uuid rule = Uuid::random();
    insertForeignRecord(TavikSharedStateRecord(rule, TavikSharedStateRecordKind::habitRule, "active",
                                               rule.lowercaseString(), "{}", Date::fromUnix(3), Date::fromUnix(3),
                                               std::nullopt, std::nullopt));

    reconcile();
    auto skipped = store_->skippedSharedProjections();
    EXPECT_EQ(skipped.size(), 4u);
    EXPECT_EQ(std::count_if(
                  skipped.begin(), skipped.end(),
                  [&](const std::string &text) { return text == "共享记忆记录无法解码：" + future.id.uuidString(); }),
              1);
    EXPECT_EQ(std::count_if(skipped.begin(), skipped.end(),
                            [](const std::string &text) { return text.starts_with("共享习惯/复盘操作无法解码："); }),
              2);
    EXPECT_EQ(std::count_if(skipped.begin(), skipped.end(),
                            [](const std::string &text) { return text.starts_with("共享记忆决定无法解码："); }),
              1);
    EXPECT_EQ(store_->memories(), std::vector<Memory>{readable});
    EXPECT_EQ(single(db(), "SELECT id FROM habit_rules"), rule.uuidString());
    // Both flags are cleared: the next sync run does not repeat the work.
    EXPECT_EQ(single(db(), "SELECT value FROM sync_state WHERE key = 'derived.syncRebuildRequired'"), "0");
}

TEST_F(V2StoreProjectionsTest, AFailingRowWriteEndsTheProjectionWithTheRowsBeforeItKept) {
    const Uuid first = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    const Uuid second = *Uuid::parse("F0000000-0000-4000-8000-000000000001");
    insertForeignRecord(TavikSharedStateRecord(first, TavikSharedStateRecordKind::habitRule, "active",
                                               first.lowercaseString(), "{}", Date::fromUnix(1), Date::fromUnix(1),
                                               std::nullopt, std::nullopt));
    insertForeignRecord(TavikSharedStateRecord(second, TavikSharedStateRecordKind::habitBatch, "created", "2024-W1",
                                               "{}", Date::fromUnix(1), Date::fromUnix(1), std::nullopt, std::nullopt));
    // Winners are visited in target order: the batch is written, then the rule fails.
    exec(db(), "DROP TABLE habit_rules");
    try {
        store_->rebuildDerivedState();
        FAIL() << "expected a failure";
    } catch (const TavikSyncStoreError &error) {
        EXPECT_NE(std::string(error.what()).find("habit_rules"), std::string::npos) << error.what();
    }
    EXPECT_EQ(single(db(), "SELECT id FROM habit_batches"), second.uuidString());
    EXPECT_EQ(single(db(), "SELECT value FROM sync_state WHERE key = 'derived.syncRebuildRequired'"), "1");
}

}  // namespace
