#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/V2Store.h"
#include "core/SharedRecordContents.h"
#include "V2StoreTestSupport.h"

using namespace V2StoreTest;

namespace {

Activity activity(double start, double end, ActivityCategory category = ActivityCategory::focused) {
    Activity value;
    value.id = Uuid::random();
    value.startTime = Date::fromUnix(start);
    value.endTime = Date::fromUnix(end);
    value.groupKey = "com.apple.dt.xcode";
    value.category = category;
    value.evidenceIDs = {Uuid::random(), Uuid::random()};
    return value;
}

Episode episode(double start, double end) {
    Episode value;
    value.id = Uuid::random();
    value.startTime = Date::fromUnix(start);
    value.endTime = Date::fromUnix(end);
    value.title = "写代码";
    value.summary = "整理存储层";
    value.category = EpisodeCategory::work;
    value.confidence = 80;
    value.confidenceFactors = {{"duration", 0.5}, {"focus", 0.25}};
    value.activityIDs = {Uuid::random()};
    value.evidenceIDs = {Uuid::random()};
    return value;
}

Memory memory(double created) {
    Memory value;
    value.id = Uuid::random();
    value.title = "每周跑步";
    value.body = "周末早上跑五公里";
    value.kind = MemoryKind::habit;
    value.confidence = 70;
    value.sourceEpisodeIDs = {Uuid::random()};
    value.evidenceRefs = std::vector<std::string>{"event:1", "event:2"};
    value.createdAt = Date::fromUnix(created);
    return value;
}

class V2StoreActivitiesTest : public V2StoreFixture {
protected:
    V2StoreActivitiesTest() : V2StoreFixture("v2-activities") {}
};

TEST_F(V2StoreActivitiesTest, ActivitiesRoundTripAndOverlapTheClosedRangeInStartOrder) {
    auto late = activity(500, 600);
    late.primaryApp = "Xcode";
    auto touchingStart = activity(50, 100, ActivityCategory::leisure);
    auto touchingEnd = activity(200, 300);
    auto before = activity(10, 99);
    auto after = activity(201, 250);
    for (const auto &value : {late, touchingEnd, before, touchingStart, after})
        ASSERT_TRUE(store_->insertActivity(value)) << store_->lastError().value_or("");

    EXPECT_EQ(store_->activities(Date::fromUnix(100), Date::fromUnix(200)),
              (std::vector<Activity>{touchingStart, touchingEnd}));
    EXPECT_EQ(store_->activities(Date::fromUnix(550), Date::fromUnix(560)), std::vector<Activity>{late});

    // Same id replaces the row.
    late.groupKey = "changed";
    late.primaryApp.reset();
    ASSERT_TRUE(store_->insertActivity(late));
    EXPECT_EQ(store_->activities(Date::fromUnix(550), Date::fromUnix(560)), std::vector<Activity>{late});
    EXPECT_EQ(store_->countRows(V2Table::activities), 5);
}

TEST_F(V2StoreActivitiesTest, EpisodesRoundTripByRangeAndByIds) {
    auto first = episode(100, 200);
    auto second = episode(300, 400);
    auto third = episode(500, 600);
    for (const auto &value : {third, first, second}) ASSERT_TRUE(store_->insertEpisode(value));

    EXPECT_EQ(store_->episodes(Date::fromUnix(200), Date::fromUnix(300)), (std::vector<Episode>{first, second}));
    EXPECT_EQ(store_->episodes(std::vector<Uuid>{third.id, first.id, Uuid::random()}),
              (std::vector<Episode>{first, third}));
    EXPECT_TRUE(store_->episodes(std::vector<Uuid>{}).empty());
}

TEST_F(V2StoreActivitiesTest, IdListsBeyondOneStatementsParameterLimitReadEveryRow) {
    // 1,000 ids are more than one statement may bind; the later ids start
    // earlier, so the chunks must be merged back into start order.
    std::vector<Episode> stored;
    std::vector<Uuid> ids;
    exec(store_->db(), "BEGIN");
    for (int index = 0; index < 1000; ++index) {
        stored.push_back(episode(100000.0 - index * 10, 100005.0 - index * 10));
        ids.push_back(stored.back().id);
        ASSERT_TRUE(store_->insertEpisode(stored.back()));
        exec(store_->db(), "INSERT INTO memory_confirmations(memory_id, confirmed_at, is_confirmed, note) VALUES ('" +
                               stored.back().id.uuidString() + "', 1, " + std::to_string(index % 2) + ", 'n" +
                               std::to_string(index) + "')");
    }
    exec(store_->db(), "COMMIT");
    ids.push_back(ids.front());  // a repeated id reads its row once

    const std::vector<Episode> expected(stored.rbegin(), stored.rend());
    const std::vector<Episode> read = store_->episodes(ids);
    ASSERT_EQ(read.size(), 1000u);
    EXPECT_TRUE(read == expected);
    auto confirmations = store_->memoryConfirmations(ids);
    ASSERT_EQ(confirmations.size(), 1000u);
    EXPECT_EQ(confirmations.at(ids[999]), (V2Store::MemoryConfirmationState{true, "n999"}));
    EXPECT_EQ(confirmations.at(ids[0]), (V2Store::MemoryConfirmationState{false, "n0"}));
}

TEST_F(V2StoreActivitiesTest, UnknownTextsAndDamagedColumnsReadWithFallbacks) {
    auto storedActivity = activity(100, 200);
    auto storedEpisode = episode(100, 200);
    auto storedMemory = memory(100);
    ASSERT_TRUE(store_->insertActivity(storedActivity));
    ASSERT_TRUE(store_->insertEpisode(storedEpisode));
    ASSERT_TRUE(store_->insertMemory(storedMemory));
    exec(store_->db(), "UPDATE activities SET category = 'Focused', evidence_ids = 'oops', id = 'not-an-id'");
    exec(store_->db(),
         "UPDATE episodes SET category = 'sleep', confidence_factors = '[{\"name\":1}]', "
         "activity_ids = '[\"x\", \"" +
             storedActivity.id.uuidString() + "\"]'");
    exec(store_->db(), "UPDATE memories SET kind = 'dream', evidence_refs_json = 'nope'");

    auto activities = store_->activities(Date::fromUnix(0), Date::fromUnix(1000));
    ASSERT_EQ(activities.size(), 1u);
    EXPECT_EQ(activities[0].category, ActivityCategory::other);
    EXPECT_TRUE(activities[0].evidenceIDs.empty());
    EXPECT_NE(activities[0].id, storedActivity.id);

    auto episodes = store_->episodes(Date::fromUnix(0), Date::fromUnix(1000));
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].category, EpisodeCategory::other);
    EXPECT_TRUE(episodes[0].confidenceFactors.empty());
    EXPECT_EQ(episodes[0].activityIDs, std::vector<Uuid>{storedActivity.id});

    auto memories = store_->memories();
    ASSERT_EQ(memories.size(), 1u);
    EXPECT_EQ(memories[0].kind, MemoryKind::other);
    EXPECT_EQ(memories[0].evidenceRefs, std::vector<std::string>{});
}

TEST_F(V2StoreActivitiesTest, ClosedStoreReadsNothingAndWritesFail) {
    // A file from a newer version is refused, which leaves the store closed.
    const fs::path url = fs::path(ZurevEdaveTest::testHome()) / "v2-activities-closed" / "tavik-v2.db";
    fs::remove_all(url.parent_path());
    ASSERT_NO_FATAL_FAILURE(writeNewerStoreFile(url));
    V2Store closed(url, kMac);
    ASSERT_EQ(closed.db(), nullptr);
    EXPECT_FALSE(closed.insertActivity(activity(1, 2)));
    EXPECT_FALSE(closed.insertEpisode(episode(1, 2)));
    EXPECT_FALSE(closed.insertMemory(memory(1)));
    EXPECT_FALSE(closed.rebuildPlaces());
    EXPECT_TRUE(closed.activities(Date::fromUnix(0), Date::fromUnix(10)).empty());
    EXPECT_TRUE(closed.places().empty());
    EXPECT_TRUE(closed.memoryConfirmations({Uuid::random()}).empty());
}

TEST_F(V2StoreActivitiesTest, PlacesReadInFirstVisitThenIdOrder) {
    exec(store_->db(),
         "INSERT INTO places(place_id, latitude, longitude, radius_meters, map_name, is_user_confirmed, confidence, "
         "first_seen, last_seen, visit_count, total_duration_seconds) VALUES "
         "('place:b', 1, 2, 30, NULL, 0, 0.35, 10, 20, 1, 5), "
         "('place:a', 3, 4, 30, '公司', 7, 1.0, 10, 20, 2, 6), "
         "('place:0', 5, 6, 30, NULL, 0, 0.35, 20, 30, 1, 0)");
    auto places = store_->places();
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].id, "place:a");
    EXPECT_EQ(places[0].mapName, std::optional<std::string>("公司"));
    EXPECT_TRUE(places[0].isUserConfirmed);
    EXPECT_EQ(places[0].visitCount, 2);
    EXPECT_EQ(places[1].id, "place:b");
    EXPECT_FALSE(places[1].mapName.has_value());
    EXPECT_EQ(places[2].id, "place:0");
}

TEST_F(V2StoreActivitiesTest, RebuildClustersOwnLocatedEventsOnly) {
    exec(store_->db(),
         "INSERT INTO places(place_id, latitude, longitude, radius_meters, is_user_confirmed, confidence, "
         "first_seen, last_seen, visit_count, total_duration_seconds) VALUES ('place:stale', 0, 0, 1, 0, 0, 0, 0, 1, "
         "0)");
    // No located events: the table empties.
    ASSERT_TRUE(store_->rebuildPlaces()) << store_->lastError().value_or("");
    EXPECT_TRUE(store_->places().empty());

    ASSERT_TRUE(store_->insertRawEvent(locatedEvent(1000, 31.23, 121.47)));
    ASSERT_TRUE(store_->insertRawEvent(locatedEvent(1600, 31.2301, 121.4701)));
    // A row without an origin sequence never reaches the clustering.
    exec(store_->db(),
         "INSERT INTO raw_events(id, origin_device_id, origin_sequence, timestamp, recorded_at, source, kind, "
         "payload_json) VALUES ('" +
             Uuid::random().uuidString() +
             "', '', 0, 500, 500, 'location', 'locationUpdate', '{\"latitude\":39.9,\"longitude\":116.4}')");
    ASSERT_TRUE(store_->rebuildPlaces()) << store_->lastError().value_or("");
    auto places = store_->places();
    ASSERT_EQ(places.size(), 1u);
    EXPECT_NEAR(places[0].latitude, 31.23, 0.01);
    EXPECT_EQ(places[0].id.rfind("place:", 0), 0u);
}

TEST_F(V2StoreActivitiesTest, FailedRebuildKeepsThePreviousPlaces) {
    ASSERT_TRUE(store_->insertRawEvent(locatedEvent(1000, 31.23, 121.47)));
    ASSERT_TRUE(store_->rebuildPlaces());
    auto before = store_->places();
    ASSERT_EQ(before.size(), 1u);

    ASSERT_TRUE(store_->insertRawEvent(locatedEvent(2000, 39.9, 116.4)));
    exec(store_->db(), "CREATE TRIGGER refuse BEFORE INSERT ON places BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(store_->rebuildPlaces());
    EXPECT_EQ(store_->lastError(), std::optional<std::string>("refused"));
    EXPECT_EQ(store_->places(), before);
}

TEST_F(V2StoreActivitiesTest, InsertMemoryPublishesTheSharedRecordAndStoresTheRow) {
    auto candidate = memory(100);
    auto confirmed = memory(50);
    confirmed.isUserConfirmed = true;
    confirmed.lastConfirmedAt = Date::fromUnix(300);
    confirmed.evidenceRefs.reset();
    ASSERT_TRUE(store_->insertMemory(candidate)) << store_->lastError().value_or("");
    ASSERT_TRUE(store_->insertMemory(confirmed));

    auto records = store_->sharedUserRecords();
    ASSERT_EQ(records.size(), 2u);
    for (const auto &record : records) {
        EXPECT_EQ(record.kind, TavikSharedStateRecordKind(TavikSharedStateRecordKind::memory));
        EXPECT_FALSE(record.batchID.has_value());
        EXPECT_FALSE(record.shownAt.has_value());
        const bool isCandidate = record.id == candidate.id;
        const Memory &source = isCandidate ? candidate : confirmed;
        EXPECT_EQ(record.status, isCandidate ? "candidate" : "confirmed");
        EXPECT_EQ(record.logicalKey, source.id.lowercaseString());
        EXPECT_EQ(record.payloadJSON, ZurevEdavePlatform::encodeJson(toJson(source)));
        EXPECT_EQ(record.createdAt, source.createdAt);
        EXPECT_EQ(record.updatedAt, isCandidate ? candidate.createdAt : Date::fromUnix(300));
    }

    // Absent references read back as an empty list; oldest first.
    auto expectedConfirmed = confirmed;
    expectedConfirmed.evidenceRefs = std::vector<std::string>{};
    EXPECT_EQ(store_->memories(), (std::vector<Memory>{expectedConfirmed, candidate}));

    // Storing the same memory again publishes nothing new.
    const auto published = operationsOfType(StateOperationType::sharedRecordUpsert).size();
    ASSERT_TRUE(store_->insertMemory(candidate));
    EXPECT_EQ(operationsOfType(StateOperationType::sharedRecordUpsert).size(), published);
}

TEST_F(V2StoreActivitiesTest, MemoryConfirmationsPublishOnlyChangedDecisions) {
    auto stored = memory(100);
    ASSERT_TRUE(store_->insertMemory(stored));
    const Date before = Date::now();

    ASSERT_TRUE(store_->setMemoryConfirmation(stored.id, true, "对")) << store_->lastError().value_or("");
    auto decisions = operationsOfType(StateOperationType::memoryConfirmationSet);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].targetID, "memory:" + stored.id.lowercaseString());
    EXPECT_EQ(decisions[0].fieldKey, "confirmation");
    auto payload = TavikMemoryConfirmation::fromJson(
        ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(decisions[0].payload)));
    EXPECT_EQ(payload.memoryID, stored.id);
    EXPECT_TRUE(payload.confirmed);
    EXPECT_EQ(payload.note, "对");

    auto memories = store_->memories();
    ASSERT_EQ(memories.size(), 1u);
    EXPECT_TRUE(memories[0].isUserConfirmed);
    ASSERT_TRUE(memories[0].lastConfirmedAt.has_value());
    EXPECT_GE(*memories[0].lastConfirmedAt, before);
    const Date firstConfirmation = *memories[0].lastConfirmedAt;

    // Same flag and note: nothing appended, the local mirror still rewritten.
    ASSERT_TRUE(store_->setMemoryConfirmation(stored.id, true, "对"));
    EXPECT_EQ(operationsOfType(StateOperationType::memoryConfirmationSet).size(), 1u);
    EXPECT_GE(*store_->memories()[0].lastConfirmedAt, firstConfirmation);

    // Only the note changes: a new decision.
    ASSERT_TRUE(store_->setMemoryConfirmation(stored.id, true, "对的"));
    EXPECT_EQ(operationsOfType(StateOperationType::memoryConfirmationSet).size(), 2u);

    ASSERT_TRUE(store_->setMemoryConfirmation(stored.id, false, ""));
    auto confirmations = store_->memoryConfirmations({stored.id, Uuid::random()});
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations.at(stored.id), (V2Store::MemoryConfirmationState{false, ""}));
    EXPECT_FALSE(store_->memories()[0].isUserConfirmed);
    EXPECT_TRUE(store_->memoryConfirmations({}).empty());
}

TEST_F(V2StoreActivitiesTest, ConfirmationOfAnUnknownMemoryStillStoresItsRow) {
    const Uuid unknown = Uuid::random();
    ASSERT_TRUE(store_->setMemoryConfirmation(unknown, true, "note"));
    EXPECT_EQ(store_->memoryConfirmations({unknown}).at(unknown), (V2Store::MemoryConfirmationState{true, "note"}));
    EXPECT_TRUE(store_->memories().empty());

    // Rows whose id does not parse are skipped.
    exec(store_->db(),
         "INSERT INTO memory_confirmations(memory_id, confirmed_at, is_confirmed, note) VALUES ('bad', 1, 1, 'x')");
    EXPECT_EQ(store_->memoryConfirmations({unknown}).size(), 1u);
    EXPECT_EQ(single(store_->db(), "SELECT count(*) FROM memory_confirmations"), "2");
}

}  // namespace
