#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <string>
#include <variant>

#include "app/Diary/ZazarStore.h"
#include "app/Storage/V2Store.h"
#include "app/Shell/ReplicationHooks.h"
#include "platform/Files.h"
#include "support/EventLoop.h"
#include "support/TestHome.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdaveCore::TavikSharedStateRecord;
using ZurevEdaveCore::TavikSharedStateRecordKind;
using ZurevEdavePlatform::Date;

// A diary whose one day carries an imported overview; the store reads it as
// its built-in snapshot.
class ZazarStoreMoodTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZurevEdaveTest::ensureApplication();
        folder = std::filesystem::path(ZurevEdaveTest::testHome()) /
                 ("mood-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "support");
        std::ofstream(folder / "data.json")
            << R"({"generated":"g","today":"2024-03-09","poem":"p","entries":[)"
               R"({"page_id":"p-0309","date":"2024-03-09","overview":"导入的概览","daily":"九日"}]})";
        ZazarStore::setBundledSnapshotPath(folder / "data.json");
    }
    void TearDown() override { ZazarStore::setBundledSnapshotPath(std::nullopt); }

    std::unique_ptr<ZazarStore> openStore() {
        auto store = std::make_unique<ZazarStore>(folder / "support");
        store->loadExternalOrBundledSnapshot();
        EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return store->data() && !store->entries().empty(); }));
        return store;
    }
    ZazarEntry day(ZazarStore &store) { return store.entryIndex().at("2024-03-09"); }

    std::filesystem::path folder;
};

JournalDraftRecord draftOf(const std::string &text) {
    JournalDraftRecord draft;
    draft.text = text;
    draft.updatedAt = Date(700000000);
    return draft;
}

TEST_F(ZazarStoreMoodTest, AMoodSaveKeepsTheDaysOwnTextItsDraftAndTheImportedOverview) {
    auto store = openStore();
    std::vector<TavikSharedStateRecord> journal;
    std::map<std::string, std::int64_t> moods;
    store->onSharedJournalEntryChanged = [&](const TavikSharedStateRecord &record) {
        journal.push_back(record);
        return true;
    };
    store->onMoodScoreChanged = [&](const std::string &dayKey, std::int64_t score, Date) {
        moods[dayKey] = score;
        return true;
    };
    store->saveWriting(day(*store), "我自己的话", std::nullopt);
    store->saveJournalDraft(draftOf("还没写完的草稿"), "2024-03-09");
    journal.clear();

    store->saveMood(day(*store), 64);

    EXPECT_EQ(store->overview(day(*store)), "我自己的话");
    ASSERT_TRUE(store->journalDrafts().contains("2024-03-09"));
    EXPECT_EQ(store->journalDrafts().at("2024-03-09").text, "还没写完的草稿");
    EXPECT_EQ(day(*store).metrics->mood, 64);
    EXPECT_TRUE(std::holds_alternative<JournalSaveState::Saved>(store->saveState().value));
    // Replicated: the day's own text unchanged with the new score, and the score.
    ASSERT_EQ(journal.size(), 1u);
    const auto content = journal.front().journalEntryContent();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->body, "我自己的话");
    EXPECT_EQ(content->moodScore, 64);
    EXPECT_EQ(moods.at("2024-03-09"), 64);

    // What was saved is what a new launch reads: text, draft and score.
    store.reset();
    auto reopened = openStore();
    EXPECT_EQ(reopened->overview(day(*reopened)), "我自己的话");
    EXPECT_TRUE(reopened->journalDrafts().contains("2024-03-09"));
    EXPECT_EQ(day(*reopened).metrics->mood, 64);
}

TEST_F(ZazarStoreMoodTest, AMoodForADayWithoutOwnTextNeverCopiesTheImportedOverview) {
    auto store = openStore();
    std::vector<TavikSharedStateRecord> journal;
    store->onSharedJournalEntryChanged = [&](const TavikSharedStateRecord &record) {
        journal.push_back(record);
        return true;
    };
    std::map<std::string, std::int64_t> moods;
    store->onMoodScoreChanged = [&](const std::string &dayKey, std::int64_t score, Date) {
        moods[dayKey] = score;
        return true;
    };
    store->saveJournalDraft(draftOf("草稿"), "2024-03-09");

    store->saveMood(day(*store), 101);

    EXPECT_TRUE(store->overrides().empty());
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(store->overview(day(*store)), "导入的概览");
    EXPECT_TRUE(store->journalDrafts().contains("2024-03-09"));
    EXPECT_EQ(moods.at("2024-03-09"), 100);
    EXPECT_EQ(day(*store).metrics->mood, 100);
    EXPECT_TRUE(std::holds_alternative<JournalSaveState::Saved>(store->saveState().value));
}

TEST_F(ZazarStoreMoodTest, AScoreThatNothingKeepsIsAFailureNotASuccess) {
    auto store = openStore();
    store->onMoodScoreChanged = [](const std::string &, std::int64_t, Date) { return false; };
    EXPECT_THROW(store->saveMood(day(*store), 40), ZazarStoreError);
    EXPECT_TRUE(std::holds_alternative<JournalSaveState::Failed>(store->saveState().value));
    EXPECT_FALSE(day(*store).metrics && day(*store).metrics->mood);
}

TEST_F(ZazarStoreMoodTest, AnUnreadableDiaryRefusesTheMoodWithTheJournalsError) {
    ZurevEdavePlatform::Files::atomicWrite(folder / "support" / "journal.state",
                                           ZurevEdavePlatform::bytesOf("not sealed at all"));
    auto store = openStore();
    ASSERT_TRUE(store->localStateReadFailed());
    try {
        store->saveMood(day(*store), 50);
        FAIL() << "not refused";
    } catch (const ZazarStoreError &error) {
        EXPECT_EQ(error.code(), 42);
        EXPECT_STREQ(error.what(), "本地日记尚未成功读取，暂时不能保存。");
    }
}

// Through the application's replication hooks the score of a day without own
// text is a mood decision in the fact store, the form another device reads.
TEST_F(ZazarStoreMoodTest, TheScoreBecomesAReplicatedMoodDecision) {
    V2Store facts(folder / "facts.sqlite");
    auto store = openStore();
    installReplicationHooks(*store, facts, {});
    store->saveMood(day(*store), 72);
    const auto operations = facts.allStateOperations();
    const bool found = std::any_of(operations.begin(), operations.end(), [](const auto &operation) {
        return operation.operationType == "mood.score.set" && operation.targetID == "mood:2024-03-09";
    });
    EXPECT_TRUE(found);
}

}  // namespace
