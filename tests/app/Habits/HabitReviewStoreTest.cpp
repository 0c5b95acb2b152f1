// The habit review store over a real fact store: what it publishes from the
// habit tables, the review preferences, card writes and the reload after a
// sync run.

#include <sqlite3.h>

#include "HabitStoreTestSupport.h"
#include "platform/Notifier.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

class HabitReviewStoreTest : public HabitStoreTest {};

void execute(V2Store &facts, const char *sql) {
    ASSERT_EQ(sqlite3_exec(facts.db(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

}  // namespace

TEST_F(HabitReviewStoreTest, EmptyTablesPublishNothingWithWeeklyEveningDefaults) {
    HabitReviewStore &habits = store();
    EXPECT_TRUE(habits.rules().empty());
    EXPECT_TRUE(habits.cards().empty());
    EXPECT_TRUE(habits.batches().empty());
    EXPECT_TRUE(habits.pendingConfirmations().empty());
    EXPECT_EQ(habits.cadence(), HabitReviewCadence::weekly);
    EXPECT_EQ(habits.timePreset(), HabitReviewTimePreset::evening);
    EXPECT_FALSE(habits.currentBatch());
    EXPECT_TRUE(habits.pendingCards().empty());
    EXPECT_FALSE(habits.lastError());
}

TEST_F(HabitReviewStoreTest, PendingConfirmationsAreReadWhenFirstAskedForNotWhenTheStoreOpens) {
    // Every statement prepared over the replicated operations, counted.
    int reads = 0;
    const auto count = [](void *counter, int action, const char *table, const char *, const char *, const char *) {
        if (action == SQLITE_READ && table != nullptr && std::string_view(table) == "state_operations")
            ++*static_cast<int *>(counter);
        return SQLITE_OK;
    };
    sqlite3_set_authorizer(facts().db(), count, &reads);
    HabitReviewStore &habits = store();
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(habits.pendingConfirmations().empty());
    EXPECT_GT(reads, 0);
    sqlite3_set_authorizer(facts().db(), nullptr, nullptr);
}

TEST_F(HabitReviewStoreTest, OnlyCompleteBatchesAndTheirCardsArePublished) {
    const HabitReviewCard complete1 = reviewCard("ai:complete-1", at("2026-02-20T10:00:00Z"));
    const HabitReviewCard complete2 = reviewCard("ai:complete-2", at("2026-02-20T09:00:00Z"));
    const HabitReviewBatch complete = batchOf("w-2026-02-22", {complete1, complete2}, at("2026-02-20T08:00:00Z"));
    // One card of this batch names another batch, one is missing: incomplete.
    const HabitReviewCard strayed = reviewCard("ai:strayed", at("2026-02-27T10:00:00Z"));
    const HabitReviewCard missing = reviewCard("ai:missing", at("2026-02-27T10:00:00Z"));
    const HabitReviewBatch incomplete = batchOf("w-2026-03-01", {strayed, missing}, at("2026-02-27T08:00:00Z"));
    const HabitReviewBatch empty = batchOf("m-2026-02", {}, at("2026-02-27T08:00:00Z"));
    const HabitReviewCard loose = reviewCard("ai:loose", at("2026-02-10T10:00:00Z"));

    storeCardRow(complete1, complete.id);
    storeCardRow(complete2, complete.id);
    storeCardRow(strayed, Uuid::random());
    storeCardRow(loose, std::nullopt);
    storeBatchRow(complete);
    storeBatchRow(incomplete);
    storeBatchRow(empty);

    HabitReviewStore &habits = store();
    ASSERT_EQ(habits.batches().size(), 2u) << "the incomplete batch stays hidden; an empty batch is complete";
    EXPECT_EQ(habits.batches()[0].id, complete.id);
    EXPECT_EQ(habits.batches()[1].id, empty.id) << "the later of two equal creation times is current";
    EXPECT_EQ(habits.currentBatch()->id, empty.id);
    ASSERT_EQ(habits.cards().size(), 3u);
    EXPECT_EQ(habits.cards()[0].id, loose.id) << "a card without batch is always shown; oldest first";
    EXPECT_EQ(habits.cards()[1].id, complete2.id);
    EXPECT_EQ(habits.cards()[2].id, complete1.id);
    EXPECT_TRUE(habits.pendingCards().empty()) << "the current batch holds no card";
}

TEST_F(HabitReviewStoreTest, UnreadablePayloadsAreSkippedAndRulesComeOldestFirst) {
    HabitPersonalRule older;
    older.naturalLanguageRule = "晚上写作算创作";
    older.recordedAt = at("2026-01-01T00:00:00Z");
    older.validFrom = older.recordedAt;
    HabitPersonalRule newer = older;
    newer.id = Uuid::random();
    newer.recordedAt = at("2026-02-01T00:00:00Z");
    ASSERT_TRUE(facts().upsertHabitRule(newer.id, "active", newer.encoded(), clock));
    ASSERT_TRUE(facts().upsertHabitRule(older.id, "active", older.encoded(), clock));
    ASSERT_TRUE(facts().upsertHabitRule(Uuid::random(), "active", R"({"id":"broken"})", clock));
    HabitReviewCard bundled = reviewCard("ai:bundled", at("2026-02-20T10:00:00Z"));
    ASSERT_TRUE(facts().upsertHabitCard(bundled.id, std::nullopt, "x", "bundled", R"({"status":"Bundled"})", clock));

    HabitReviewStore &habits = store();
    ASSERT_EQ(habits.rules().size(), 2u);
    EXPECT_EQ(habits.rules()[0].id, older.id);
    EXPECT_EQ(habits.rules()[1].id, newer.id);
    EXPECT_TRUE(habits.cards().empty());
}

TEST_F(HabitReviewStoreTest, PreferencesAreStoredSharedAndReadBack) {
    HabitReviewStore &habits = store();
    habits.setCadence(HabitReviewCadence::monthly);
    habits.setTimePreset(HabitReviewTimePreset::morning);
    EXPECT_EQ(habits.cadence(), HabitReviewCadence::monthly);
    EXPECT_EQ(facts().userPref("habit.review.cadence"), "monthly");
    EXPECT_EQ(facts().userPref("habit.review.timePreset"), "morning");
    int preferenceOperations = 0;
    for (const auto &operation : facts().allStateOperations())
        if (operation.operationType == "habit.preference.set") ++preferenceOperations;
    EXPECT_EQ(preferenceOperations, 2);
    EXPECT_FALSE(habits.lastError());

    HabitReviewStore &reopened = reopen();
    EXPECT_EQ(reopened.cadence(), HabitReviewCadence::monthly);
    EXPECT_EQ(reopened.timePreset(), HabitReviewTimePreset::morning);

    // A value of no known case leaves the cadence as it was.
    ASSERT_TRUE(facts().setUserPref("habit.review.cadence", "fortnightly"));
    ASSERT_TRUE(facts().setUserPref("habit.review.timePreset", "noon"));
    EXPECT_EQ(reopen().cadence(), HabitReviewCadence::weekly);
    EXPECT_EQ(store().timePreset(), HabitReviewTimePreset::evening);
}

TEST_F(HabitReviewStoreTest, AFailedPreferenceWriteIsReported) {
    HabitReviewStore &habits = store();
    execute(facts(), "DROP TABLE user_prefs");
    habits.setCadence(HabitReviewCadence::smart);
    EXPECT_EQ(habits.cadence(), HabitReviewCadence::smart) << "the choice is shown even when not stored";
    ASSERT_TRUE(habits.lastError());
    EXPECT_NE(habits.lastError()->find("user_prefs"), std::string::npos) << *habits.lastError();

    HabitReviewStore &again = reopen();
    again.setTimePreset(HabitReviewTimePreset::afternoon);
    EXPECT_TRUE(again.lastError());
}

TEST_F(HabitReviewStoreTest, ASyncRunReloadsCardsBatchesAndPreferences) {
    HabitReviewStore &habits = store();
    const HabitReviewCard card = reviewCard("ai:remote", at("2026-02-28T10:00:00Z"));
    const HabitReviewBatch batch = batchOf("w-2026-03-01", {card}, at("2026-02-28T09:00:00Z"));
    storeCardRow(card, batch.id);
    storeBatchRow(batch);
    ASSERT_TRUE(facts().setUserPref("habit.review.cadence", "everyThreeDays"));
    EXPECT_TRUE(habits.cards().empty()) << "nothing before the sync run is announced";

    ZurevEdavePlatform::Notifier::instance().postCanonicalSyncDidChange();
    ASSERT_TRUE(spinUntil([&] { return !habits.cards().empty(); }));
    EXPECT_EQ(habits.cards()[0], card);
    EXPECT_EQ(habits.currentBatch()->id, batch.id);
    EXPECT_EQ(habits.pendingCards().size(), 1u);
    EXPECT_EQ(habits.cadence(), HabitReviewCadence::everyThreeDays);
}

TEST_F(HabitReviewStoreTest, ACardIsPublishedAsARecordAndWrittenAsARow) {
    const HabitReviewCard card = reviewCard("ai:written", at("2026-02-28T10:00:00Z"));
    const HabitReviewBatch batch = batchOf("w-2026-03-01", {card}, at("2026-02-28T09:00:00Z"));
    storeCardRow(card, batch.id);
    storeBatchRow(batch);
    clock = at("2026-03-01T12:00:05Z");
    store().markBatchShownIfFirstOpen();

    bool found = false;
    for (const auto &record : facts().sharedUserRecords()) {
        if (record.id != card.id) continue;
        found = true;
        EXPECT_EQ(record.kind.rawValue(), "habitCard");
        EXPECT_EQ(record.status, "shown");
        EXPECT_EQ(record.logicalKey, "ai:written");
        EXPECT_EQ(record.batchID, batch.id);
        EXPECT_EQ(record.createdAt, clock);
        EXPECT_EQ(record.updatedAt, clock);
        EXPECT_FALSE(record.shownAt);
        EXPECT_EQ(HabitJson::decodeCard(record.payloadJSON).status, HabitCardStatus::shown);
    }
    EXPECT_TRUE(found);
    auto rows = facts().queryHabitRows(
        "SELECT id, status, dedup_key, batch_id, '', payload_json, updated_at, NULL FROM habit_cards");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "shown");
    EXPECT_EQ(rows[0].dedupKey, "ai:written");
    EXPECT_EQ(rows[0].batchID, batch.id);
    EXPECT_EQ(rows[0].createdAt, clock);
    EXPECT_EQ(reopen().cards().at(0).status, HabitCardStatus::shown);
}

TEST_F(HabitReviewStoreTest, AFailedWriteShowsTheFactStoresTextElseTheOperationsOwn) {
    struct Case {
        std::optional<std::string> storeError;
        std::string_view fallback;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {std::nullopt, HabitReviewStore::ruleSaveFailedText, "规则保存失败"},
        {std::nullopt, HabitReviewStore::cardSaveFailedText, "问题卡保存失败"},
        {std::nullopt, HabitReviewStore::batchSaveFailedText, "问题包保存失败"},
        {std::nullopt, HabitReviewStore::confirmationSaveFailedText, "待确认事项保存失败"},
        {"database is locked", HabitReviewStore::ruleSaveFailedText, "database is locked"},
    };
    for (const Case &c : cases) EXPECT_EQ(HabitReviewStore::failureText(c.storeError, c.fallback), c.shown);
}
