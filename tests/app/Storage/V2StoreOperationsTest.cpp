#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <sqlcipher/sqlite3.h>

#include "app/Storage/V2Store.h"
#include "platform/Notifier.h"
#include "V2StoreTestSupport.h"

using namespace V2StoreTest;

namespace {

const std::string kFrontier = "{\"operationSequences\":{},\"sequences\":{}}";

StateOperationDraft draft(std::string target, std::string payload = "1") {
    return StateOperationDraft{Uuid::random(), std::move(target), "value", "habit.preference.set",
                               ZurevEdavePlatform::bytesOf(payload)};
}

class V2StoreOperationsTest : public V2StoreFixture {
protected:
    V2StoreOperationsTest() : V2StoreFixture("v2-operations") {}
    void SetUp() override {
        V2StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        QObject::connect(&ZurevEdavePlatform::Notifier::instance(),
                         &ZurevEdavePlatform::Notifier::localCanonicalStateDidChange, &receiver_,
                         [this](const QVariant &, const QVariantMap &) { ++posts_; });
    }
    std::size_t operationCount() { return store_->allStateOperations().size(); }

    QObject receiver_;
    int posts_ = 0;
};

}  // namespace

TEST_F(V2StoreOperationsTest, DraftsOfOneCallTakeConsecutiveSequencesRisingClocksAndCausalFrontiers) {
    const std::uint64_t c = 41;
    setSyncState("owned.operation.sequence." + kMac.rawValue, std::to_string(c));
    // A stored clock far ahead of the wall clock: stamps keep its time and count up.
    setSyncState("hlc.physical." + kMac.rawValue, "99999999999999");
    setSyncState("hlc.logical." + kMac.rawValue, "7");
    store_->mergeDeviceRegistrations(
        {{kPhone, "iPhone", "iOS", DeviceLifecycle::active, HybridLogicalClock(1, 0, kPhone)}});
    setSyncState("imported.operation.prefix." + kPhone.rawValue, "12");

    auto operations = store_->appendStateOperationsAtomically({draft("a"), draft("b"), draft("c")});
    ASSERT_TRUE(operations) << store_->lastError().value_or("");
    ASSERT_EQ(operations->size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
        const StateOperation &operation = (*operations)[index];
        EXPECT_EQ(operation.originSequence, c + 1 + index);
        EXPECT_EQ(operation.actorDeviceID, kMac);
        EXPECT_EQ(operation.clock, HybridLogicalClock(99999999999999, 8 + static_cast<std::uint32_t>(index), kMac));
        EXPECT_EQ(operation.causalFrontier, InputFrontier({}, {{kMac.rawValue, c + index}, {kPhone.rawValue, 12}}));
    }
    EXPECT_EQ(store_->allStateOperations(), *operations);
    EXPECT_EQ(syncState("owned.operation.sequence." + kMac.rawValue), "44");
    EXPECT_EQ(syncState("hlc.logical." + kMac.rawValue), "10");
    EXPECT_EQ(syncState("derived.syncRebuildRequired"), "1");
    EXPECT_EQ(posts_, 1);

    // A wall clock ahead of the stored time resets the counter.
    setSyncState("hlc.physical." + kMac.rawValue, "5");
    auto later = store_->appendStateOperationsAtomically({draft("d")});
    ASSERT_TRUE(later);
    EXPECT_GT(later->at(0).clock.physicalMilliseconds, 1'600'000'000'000u);
    EXPECT_EQ(later->at(0).clock.logicalCounter, 0u);
}

TEST_F(V2StoreOperationsTest, RepeatedAndConflictingIdsAndFailuresLeaveNothingBehind) {
    EXPECT_EQ(store_->appendStateOperationsAtomically({}), std::vector<StateOperation>{});
    EXPECT_EQ(posts_, 0);

    StateOperationDraft first = draft("a");
    StateOperationDraft twin = draft("b");
    twin.id = first.id;
    EXPECT_EQ(store_->appendStateOperationsAtomically({first, twin}), std::nullopt);
    EXPECT_EQ(store_->lastError(), "同一原子状态更新包含重复操作 ID。");
    EXPECT_EQ(operationCount(), 0u);

    auto stored = store_->appendStateOperationsAtomically({first});
    ASSERT_TRUE(stored);
    std::string physical = syncState("hlc.physical." + kMac.rawValue);
    exec(db(), "DELETE FROM sync_state WHERE key = 'derived.syncRebuildRequired'");
    posts_ = 0;

    // The identical decision comes back as stored, nothing advances.
    auto again = store_->appendStateOperationsAtomically({first});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *stored);
    EXPECT_EQ(syncState("owned.operation.sequence." + kMac.rawValue), "1");
    EXPECT_EQ(syncState("derived.syncRebuildRequired"), "<none>");
    EXPECT_EQ(posts_, 0);

    // A failure at the second draft rolls back the first, the counter and the clock.
    StateOperationDraft changed = first;
    changed.payload = ZurevEdavePlatform::bytesOf("2");
    EXPECT_EQ(store_->appendStateOperationsAtomically({draft("c"), changed}), std::nullopt);
    EXPECT_EQ(store_->lastError(), "同一操作 ID 对应了不同用户决定：" + first.id.uuidString());
    EXPECT_EQ(operationCount(), 1u);
    EXPECT_EQ(syncState("owned.operation.sequence." + kMac.rawValue), "1");
    EXPECT_EQ(syncState("hlc.physical." + kMac.rawValue), physical);

    // The same id stored by another device is another decision.
    StateOperationDraft foreign = draft("f");
    exec(db(), "INSERT INTO state_operations VALUES ('" + foreign.id.uuidString() + "', '" + kPhone.rawValue +
                   "', 1, 1, 0, 'f', 'value', 'habit.preference.set', X'31', '" + kFrontier + "', 0)");
    EXPECT_EQ(store_->appendStateOperationsAtomically({foreign}), std::nullopt);
    EXPECT_EQ(store_->lastError(), "同一操作 ID 对应了不同用户决定：" + foreign.id.uuidString());

    // Rows without payload bytes are invisible.
    exec(db(), "INSERT INTO state_operations VALUES ('" + Uuid::random().uuidString() + "', '" + kPhone.rawValue +
                   "', 2, 1, 0, 'g', 'value', 'habit.preference.set', X'', '" + kFrontier + "', 0)");
    EXPECT_EQ(operationCount(), 2u);
    // Empty payload bytes are stored as a zero-length blob, never NULL, and stay invisible too.
    ASSERT_TRUE(store_->appendStateOperationsAtomically({StateOperationDraft{Uuid::random(), "e", "value", "x", {}}}));
    EXPECT_EQ(single(db(), "SELECT length(payload) FROM state_operations WHERE target_id = 'e'"), "0");
    EXPECT_EQ(operationCount(), 2u);

    setSyncState("owned.operation.sequence." + kMac.rawValue, "9223372036854775807");
    EXPECT_EQ(store_->appendStateOperationsAtomically({draft("h")}), std::nullopt);
    EXPECT_EQ(store_->lastError(), "用户状态操作序号超出支持范围");
}

TEST_F(V2StoreOperationsTest, LocalDecisionsSkipWhatTheCurrentWinnerAlreadySays) {
    const Date at = Date::fromUnix(1714521600.0);
    EXPECT_FALSE(store_->setMoodScore("2024-05-01", 101, at));
    EXPECT_FALSE(store_->setMoodScore("2024-05-01", -1, at));
    EXPECT_EQ(operationCount(), 0u);

    EXPECT_TRUE(store_->setMoodScore("2024-05-01", 80, at));
    EXPECT_TRUE(store_->setMoodScore("2024-05-01", 80, at.addingSeconds(5)));
    EXPECT_EQ(operationCount(), 1u);
    StateOperation set = store_->allStateOperations().at(0);
    EXPECT_EQ(set.targetID, "mood:2024-05-01");
    EXPECT_EQ(set.id, Catalogue::stableOperationID("mood.score.set.", kMac, "2024-05-01|4744978032798728192|80"));

    EXPECT_TRUE(store_->resetMoodScore("2024-05-01", at.addingSeconds(10)));
    EXPECT_EQ(operationCount(), 2u);
    // After a reset the same score and instant give the stored operation's id: nothing new.
    EXPECT_TRUE(store_->setMoodScore("2024-05-01", 80, at));
    EXPECT_EQ(operationCount(), 2u);
    EXPECT_TRUE(store_->setMoodScore("2024-05-01", 80, at.addingSeconds(20)));
    EXPECT_EQ(operationCount(), 3u);

    EXPECT_TRUE(store_->setSharedHabitPreference("habit.review.cadence", "weekly"));
    EXPECT_TRUE(store_->setSharedHabitPreference("habit.review.cadence", "weekly"));
    EXPECT_EQ(operationCount(), 4u);
    StateOperation preference = store_->allStateOperations().back();
    EXPECT_EQ(preference.targetID, "habit:preference:habit.review.cadence");
    EXPECT_EQ(preference.fieldKey, "value");
    EXPECT_EQ(ZurevEdavePlatform::stringOf(preference.payload), "\"weekly\"");
}

TEST_F(V2StoreOperationsTest, AReadOfTheSharedRecordsStartedAheadServesTheFirstReaderWhileTheLogIsUnchanged) {
    for (int day = 1; day <= 30; ++day) {
        TavikQuickCaptureMetadata metadata(Uuid::random(), "work", false, Date(100 + day));
        ASSERT_TRUE(store_->persistSharedUserRecord(*TavikSharedStateRecord::quickCaptureMetadata(metadata, "current")));
    }
    const std::vector<TavikSharedStateRecord> expected = store_->sharedUserRecords();
    const fs::path path = *store_->databaseURL();

    // A launch: the read runs on its own thread and connection, and leaves
    // the store's own to the window's thread; the first reader takes it.
    auto launched = std::make_unique<V2Store>(path, kMac);
    SQLiteRowsByThread rows(launched->db(), "state_operations");
    launched->prefetchSharedUserRecords();
    for (int wait = 0; wait < 1000 && !launched->sharedRecordsReadAhead(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(launched->sharedRecordsReadAhead());
    EXPECT_EQ(rows.elsewhere, 0u) << "the read ahead held the store's connection";
    const V2Store::SharedRecords first = launched->sharedUserRecordList();
    EXPECT_EQ(*first, expected);
    EXPECT_LE(rows.here, 2u) << "the reader read the log again";
    EXPECT_EQ(launched->sharedUserRecordList(), first);
    // A change after the read is read here.
    TavikQuickCaptureMetadata added(Uuid::random(), "life", true, Date(500));
    ASSERT_TRUE(launched->persistSharedUserRecord(*TavikSharedStateRecord::quickCaptureMetadata(added, "current")));
    EXPECT_EQ(launched->sharedUserRecordList()->size(), expected.size() + 1);

    // A reader inside a transaction, whatever the read ahead is doing, and a
    // store closed at once: neither waits forever.
    for (int round = 0; round < 5; ++round) {
        V2Store other(path, kMac);
        other.prefetchSharedUserRecords();
        std::size_t read = 0;
        EXPECT_TRUE(other.writeTogether([&] {
            read = other.sharedUserRecordList()->size();
            return true;
        }));
        EXPECT_EQ(read, expected.size() + 1);
        V2Store closed(path, kMac);
        closed.prefetchSharedUserRecords();
    }
}

TEST_F(V2StoreOperationsTest, SharedRecordsAreBroughtForwardFromTheRowsInsertedSinceAndMatchAWholeRead) {
    // Another connection on the same file: every write here moves its data
    // version on, so each of its reads resolves the whole log.
    V2Store whole(*store_->databaseURL(), kMac);
    std::mt19937 random(11);
    std::vector<Uuid> events(6), rules(4);
    for (Uuid &id : events) id = Uuid::random();
    for (Uuid &id : rules) id = Uuid::random();
    const auto note = [&](int step) {
        TavikQuickCaptureMetadata metadata(events[random() % events.size()], random() % 2 ? "work" : "life",
                                           random() % 2 == 0, Date(1000 + step));
        return *TavikSharedStateRecord::quickCaptureMetadata(metadata, random() % 4 ? "current" : "deleted");
    };
    const auto rule = [&](int step) {
        const Uuid &id = rules[random() % rules.size()];
        return TavikSharedStateRecord(id, TavikSharedStateRecordKind::habitRule, "active", id.lowercaseString(),
                                      "{\"r\":" + std::to_string(step) + "}", Date(step), Date(2000 + step),
                                      std::nullopt, std::nullopt);
    };
    ASSERT_TRUE(store_->sharedUserRecordList()->empty());
    const std::uint64_t wholeReads = store_->fullSharedRecordResolutionCount();
    for (int step = 0; step < 60; ++step) {
        switch (random() % 4) {
            case 0: ASSERT_TRUE(store_->persistSharedUserRecord(note(step))); break;
            case 1: ASSERT_TRUE(store_->persistSharedUserRecord(rule(step))); break;
            case 2:
                ASSERT_TRUE(store_->writeTogether([&] {
                    return store_->persistSharedUserRecord(note(step)) && store_->persistSharedUserRecord(rule(step)) &&
                           store_->persistSharedUserRecord(note(step));
                }));
                break;
            default:
                // Rolled back: the rows it inserted are gone or taken by later ones.
                EXPECT_FALSE(store_->writeTogether([&] {
                    (void)store_->persistSharedUserRecord(note(step));
                    return false;
                }));
                break;
        }
        ASSERT_EQ(*store_->sharedUserRecordList(), *whole.sharedUserRecordList()) << "step " << step;
    }
    EXPECT_FALSE(store_->sharedUserRecordList()->empty());
    EXPECT_EQ(store_->fullSharedRecordResolutionCount(), wholeReads) << "a record more resolved the whole log again";

    // A note's event tombstoned hides metadata of another target: the whole
    // log is resolved again.
    ASSERT_TRUE(store_->persistSharedUserRecord(*TavikSharedStateRecord::quickCaptureMetadata(
        TavikQuickCaptureMetadata(events[0], "work", true, Date(5000)), "current")));
    ASSERT_TRUE(store_->appendStateOperationsAtomically({Catalogue::clearedEventTombstoneDraft(events[0])}));
    const V2Store::SharedRecords afterTombstone = store_->sharedUserRecordList();
    EXPECT_EQ(*afterTombstone, *whole.sharedUserRecordList());
    EXPECT_EQ(store_->fullSharedRecordResolutionCount(), wholeReads + 1);
    // Another connection's write is not seen row by row: resolved whole.
    ASSERT_TRUE(whole.persistSharedUserRecord(rule(99)));
    EXPECT_EQ(*store_->sharedUserRecordList(), *whole.sharedUserRecordList());
    EXPECT_EQ(store_->fullSharedRecordResolutionCount(), wholeReads + 2);
}

TEST_F(V2StoreOperationsTest, SharedRecordsArePublishedOnlyWhenTheyChangeAndReadInKindDateIdOrder) {
    TavikQuickCaptureMetadata metadata(Uuid::random(), "work", false, Date(100));
    auto record = TavikSharedStateRecord::quickCaptureMetadata(metadata, "current");
    ASSERT_TRUE(record);
    EXPECT_TRUE(store_->persistSharedUserRecord(*record));
    EXPECT_TRUE(store_->persistSharedUserRecord(*record));
    TavikSharedStateRecord later = *record;
    later.updatedAt = Date(500);
    EXPECT_TRUE(store_->persistSharedUserRecord(later));
    EXPECT_EQ(operationCount(), 1u);
    TavikSharedStateRecord deleted = *record;
    deleted.status = "deleted";
    // One list is shared by every reader until the log changes; a reader
    // keeps the list it had.
    const V2Store::SharedRecords before = store_->sharedUserRecordList();
    EXPECT_EQ(store_->sharedUserRecordList(), before);
    EXPECT_TRUE(store_->persistSharedUserRecord(deleted));
    EXPECT_EQ(operationCount(), 2u);
    EXPECT_NE(store_->sharedUserRecordList(), before);
    ASSERT_EQ(before->size(), 1u);
    EXPECT_EQ(before->front().status, "current");
    ASSERT_EQ(store_->sharedUserRecords().size(), 1u);
    EXPECT_EQ(store_->sharedUserRecords()[0].status, "deleted");

    // Tombstoning the note's event hides its metadata.
    ASSERT_TRUE(store_->appendStateOperationsAtomically({Catalogue::clearedEventTombstoneDraft(metadata.eventID)}));
    EXPECT_TRUE(store_->sharedUserRecords().empty());
    EXPECT_EQ(operationCount(), 3u);

    // A winner that is not a record counts as different.
    exec(db(), "INSERT INTO state_operations VALUES ('" + Uuid::random().uuidString() + "', '" + kPhone.rawValue +
                   "', 1, 99999999999999, 0, '" + record->targetID() +
                   "', 'record', 'shared.record.upsert', X'7B7D', '" + kFrontier + "', 0)");
    EXPECT_TRUE(store_->persistSharedUserRecord(deleted));
    EXPECT_EQ(operationCount(), 5u);

    // A record whose target does not match its operation is left out.
    Uuid rule = Uuid::random();
    TavikSharedStateRecord misplaced(rule, TavikSharedStateRecordKind::habitRule, "active", "k", "{}", Date(1), Date(1),
                                     std::nullopt, std::nullopt);
    StateOperationDraft wrong = *Catalogue::sharedRecordDraft(misplaced);
    wrong.targetID = "user-record:habitRule:other";
    ASSERT_TRUE(store_->appendStateOperationsAtomically({wrong}));
    EXPECT_TRUE(store_->sharedUserRecords().empty());

    Uuid low = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    Uuid high = *Uuid::parse("F0000000-0000-4000-8000-000000000001");
    EXPECT_TRUE(store_->upsertHabitRule(high, "active", "{\"r\":1}", Date(50)));
    EXPECT_TRUE(store_->upsertHabitRule(low, "active", "{\"r\":2}", Date(50)));
    EXPECT_TRUE(store_->upsertHabitBatch(Uuid::random(), "2024-W18", "{}", Date(70), std::nullopt));
    Uuid shown = Uuid::random();
    EXPECT_TRUE(store_->upsertHabitBatch(shown, "2024-W19", "{}", Date(80), Date(90)));
    auto records = store_->sharedUserRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].kind.rawValue(), "habitBatch");
    EXPECT_EQ(records[0].status, "created");
    EXPECT_EQ(records[0].updatedAt, Date(70));
    EXPECT_EQ(records[1].status, "shown");
    EXPECT_EQ(records[1].updatedAt, Date(90));
    EXPECT_EQ(records[2].id, low);
    EXPECT_EQ(records[3].id, high);

    auto batches = store_->queryHabitRows(
        "SELECT id, '', '', NULL, period_key, payload_json, created_at, shown_at FROM habit_batches ORDER BY "
        "created_at");
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].shownAt, std::nullopt);
    EXPECT_EQ(batches[1].id, shown);
    EXPECT_EQ(batches[1].shownAt, Date(90));
    EXPECT_EQ(batches[1].periodKey, "2024-W19");

    exec(db(), "INSERT INTO habit_cards(id, status, payload_json, updated_at) VALUES ('not-a-uuid', 'open', '{}', 1)");
    // NULL payload text reads as "{}".
    const std::string cards =
        "SELECT id, status, dedup_key, batch_id, '', NULL, updated_at, NULL\n"
        "FROM habit_cards ORDER BY updated_at";
    auto first = store_->queryHabitRows(cards);
    auto second = store_->queryHabitRows(cards);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].id, second[0].id);
    EXPECT_EQ(first[0].status, "open");
    EXPECT_EQ(first[0].payloadJSON, "{}");
    EXPECT_EQ(first[0].batchID, std::nullopt);
}
