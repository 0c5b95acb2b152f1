// The diary store writes "journal.state" behind its edits, on a thread of its
// own: an edit takes effect in memory at once, writes in a row coalesce, the
// file holds the last state after a flush or the store's end, and a failed
// write shows in the save state and is written again later.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "app/Diary/StateWriteBehind.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Files.h"
#include "support/HoldGate.h"
#include "support/TestHome.h"

namespace {

using namespace ZurevEdaveMac;
namespace Files = ZurevEdavePlatform::Files;
namespace fs = std::filesystem;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::Date;

std::string textOf(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

std::optional<std::string> failedText(const JournalSaveState &state) {
    if (const auto *failed = std::get_if<JournalSaveState::Failed>(&state.value)) return failed->message;
    return std::nullopt;
}

void ensureApplication() {
    static int argc = 1;
    static char name[] = "AppTests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Holds every write of the state at its start until released, and tells
// which thread wrote and how often.
class HeldWrites {
public:
    HeldWrites() {
        StateWriteBehind::setWriteHook([this] { gate_.arrive(); });
    }
    ~HeldWrites() {
        release();
        StateWriteBehind::setWriteHook({});
    }
    void release() { gate_.release(); }
    // Waits until `count` writes started.
    bool waitForStarts(int count) { return gate_.waitForArrivals(count); }
    int started() { return gate_.arrivals(); }
    std::thread::id writer() { return gate_.lastThread(); }

private:
    ZurevEdaveTest::HoldGate gate_;
};

class ZazarStoreWriteBehindTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        folder = fs::path(ZurevEdaveTest::testHome()) /
                 ("write-behind-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        ZazarStore::setBundledSnapshotPath(folder / "no-built-in-snapshot.json");
    }
    void TearDown() override {
        StateWriteBehind::setWriteHook({});
        ZazarStore::setBundledSnapshotPath(std::nullopt);
        // A test that stopped with its folder replaced by a file.
        std::error_code ignored;
        if (fs::is_regular_file(folder, ignored)) fs::remove(folder, ignored);
        fs::remove_all(moved(), ignored);
    }
    fs::path sealedPath() const { return folder / "journal.state"; }
    fs::path moved() const { return folder.string() + "-moved"; }
    std::string sealedText() const { return textOf(StateEncryption::decrypt(Files::readFile(sealedPath()))); }
    UserState readSealed() const { return UserState::decode(sealedText()); }

    static TimelineAnnotation annotation(std::string title) {
        TimelineAnnotation result;
        result.title = std::move(title);
        return result;
    }
    static ZazarEntry entryOf(const std::string &day) {
        ZazarEntry entry;
        entry.pageID = "local-" + day;
        entry.date = day;
        return entry;
    }
    // The document the store's state makes, as any write of it would be.
    static std::string expectedText(const ZazarStore &store) {
        UserState state;
        state.entries = store.overrides();
        state.quickCaptures = store.quickCaptures();
        state.dismissedDrafts.emplace();
        state.careAcknowledgments.emplace();
        state.autoDraftPaused = store.autoDraftPaused();
        state.draftPausedUntil = store.draftPausedUntil();
        state.monthlyLetters = store.monthlyLetters();
        state.savedQueries = store.savedQueries();
        state.timelineAnnotations = store.timelineAnnotations();
        state.dailyGoals = store.dailyGoals();
        state.journalDrafts = store.journalDrafts();
        state.letterDrafts = store.letterDrafts();
        state.letterDraftUpdatedAt = store.letterDraftUpdatedAt();
        state.letterDraftDeletedAt = store.letterDraftDeletedAt();
        return encode(state);
    }

    fs::path folder;
};

TEST_F(ZazarStoreWriteBehindTest, AnEditReturnsWhileItsWriteRunsOnAnotherThreadAndWritesInARowCoalesce) {
    ZazarStore store(folder);
    const Date day = Date::now();
    const std::string key = ZazarEntry::dateFormatter().string(day);
    ASSERT_TRUE(store.addQuickCapture("第一条", std::nullopt, day));
    store.flushState();
    const Bytes before = Files::readFile(sealedPath());

    HeldWrites held;
    // Each edit kind returns with the write still held, the change in memory.
    ASSERT_TRUE(store.addQuickCapture("第二条", std::nullopt, day));
    ASSERT_TRUE(held.waitForStarts(1));
    EXPECT_NE(held.writer(), std::this_thread::get_id());
    store.saveTimelineAnnotation(annotation("读书"), "1800000000|com.apple.Safari|Safari");
    store.saveWriting(entryOf(key), "今天的日记", 60);
    store.saveDailyGoal(DailyGoal{.title = "跑步"}, day);
    for (int n = 0; n < 40; ++n) ASSERT_TRUE(store.addQuickCapture("又一条 " + std::to_string(n), std::nullopt, day));
    EXPECT_EQ(store.quickCaptures().at(key).size(), 42u);
    EXPECT_EQ(store.timelineAnnotations().size(), 1u);
    EXPECT_EQ(Files::readFile(sealedPath()), before);

    held.release();
    store.flushState();
    // The held write and one for everything handed over meanwhile.
    EXPECT_EQ(held.started(), 2);
    const UserState sealed = readSealed();
    EXPECT_EQ(sealed.quickCaptures->at(key).size(), 42u);
    EXPECT_EQ(sealed.quickCaptures->at(key).back().text, "又一条 39");
    EXPECT_EQ(sealed.timelineAnnotations->at("1800000000|com.apple.Safari|Safari").title, "读书");
    EXPECT_EQ(sealed.entries.at("local-" + key).overview, "今天的日记");
    EXPECT_EQ(sealed.dailyGoals->at(key).title, "跑步");
}

TEST_F(ZazarStoreWriteBehindTest, TheFileIsTheStoresStateByteForByteWhateverWroteItLast) {
    // A file of an older version, without most parts: the writes that
    // follow must still be what writing the whole state gives.
    UserState old;
    old.version = 2;
    old.entries["local-2024-03-01"] = EntryOverride{.overview = "旧的一天", .updatedAt = Date(100)};
    old.quickCaptures = std::map<std::string, std::vector<QuickCapture>>{
        {"2024-03-01", {QuickCapture{.text = "旧快记", .createdAt = Date(200)}}}};
    Files::atomicWrite(sealedPath(), StateEncryption::encrypt(bytesOf(encode(old))));

    ZazarStore store(folder);
    std::map<std::string, TimelineAnnotation> shared{{"1700000000|com.apple.Notes|Notes", annotation("别处写的")}};
    store.loadSharedTimelineAnnotations = [&] { return shared; };

    struct Step {
        const char *name;
        std::function<void()> edit;
    };
    const Step steps[] = {
        {"quick note", [&] { store.addQuickCapture("新快记", std::nullopt, Date(788'918'400)); }},
        {"annotation", [&] { store.saveTimelineAnnotation(annotation("写作"), "1800000000|a|b"); }},
        {"journal", [&] { store.saveWriting(entryOf("2024-03-01"), "改过的一天", 70); }},
        {"mood", [&] { store.saveMood(entryOf("2024-03-01"), 40); }},
        {"draft", [&] { store.saveJournalDraft(JournalDraftRecord{.text = "草稿", .updatedAt = Date(5)}, "2024-03-02"); }},
        {"goal", [&] { store.saveDailyGoal(DailyGoal{.title = "早睡"}, Date(788'918'400)); }},
        // Shared annotations are taken in memory only; the next edit's write
        // must carry them too.
        {"shared annotations, then a draft removed", [&] {
             store.reloadSharedTimelineAnnotations();
             store.removeJournalDraft("2024-03-02");
         }},
        {"letter", [&] {
             store.saveMonthlyLetter(MonthlyLetter{.month = "2024-03", .title = "三月", .body = "信", .evidence = "",
                                                   .createdAt = Date(1), .updatedAt = Date(1)});
         }},
        {"annotation removed", [&] { store.saveTimelineAnnotation(annotation(""), "1800000000|a|b"); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        store.flushState();
        EXPECT_EQ(sealedText(), expectedText(store));
    }
}

TEST_F(ZazarStoreWriteBehindTest, TheLastStateReachesTheFileWhenTheStoreEndsAndAFreshStoreReadsItBack) {
    const Date day = Date::now();
    std::map<std::string, std::vector<QuickCapture>> notes;
    {
        // Slow writes: several are still waiting when the store goes.
        StateWriteBehind::setWriteHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
        ZazarStore store(folder);
        for (int n = 0; n < 5; ++n) ASSERT_TRUE(store.addQuickCapture("快记 " + std::to_string(n), std::nullopt, day));
        store.saveTimelineAnnotation(annotation("最后一笔"), "1800000000|a|b");
        notes = store.quickCaptures();
    }
    StateWriteBehind::setWriteHook({});
    ZazarStore again(folder);
    EXPECT_EQ(again.quickCaptures(), notes);
    EXPECT_EQ(again.timelineAnnotations().at("1800000000|a|b").title, "最后一笔");
}

TEST_F(ZazarStoreWriteBehindTest, AFailedWriteShowsInTheSaveStateKeepsTheEditAndTheNextWriteTakesIt) {
    const Date day = Date::now();
    const std::string key = ZazarEntry::dateFormatter().string(day);
    ZazarStore store(folder);
    ASSERT_TRUE(store.addQuickCapture("写得进去", std::nullopt, day));
    store.flushState();

    // The folder is replaced by a file: no write can land.
    fs::rename(folder, moved());
    Files::atomicWrite(folder, bytesOf("not a folder"));
    QSignalSpy saveStates(&store, &ZazarStore::saveStateChanged);
    ASSERT_TRUE(store.addQuickCapture("写不进去", std::nullopt, day));
    EXPECT_EQ(store.quickCaptures().at(key).size(), 2u);
    // Told on the store's thread without anyone waiting for the write.
    for (int turn = 0; turn < 200 && !failedText(store.saveState()); ++turn) saveStates.wait(50);
    const std::optional<std::string> shown = failedText(store.saveState());
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->empty());
    // A flush tries again and throws the same failure.
    EXPECT_THROW(store.flushState(), std::exception);
    EXPECT_EQ(failedText(store.saveState()), shown);
    EXPECT_EQ(store.quickCaptures().at(key).size(), 2u);

    fs::remove(folder);
    fs::rename(moved(), folder);
    store.flushState();
    EXPECT_TRUE(std::holds_alternative<JournalSaveState::Saved>(store.saveState().value));
    EXPECT_EQ(readSealed().quickCaptures->at(key).size(), 2u);

    // A failure cleared by the next edit's write instead of a flush.
    fs::rename(folder, moved());
    Files::atomicWrite(folder, bytesOf("not a folder"));
    ASSERT_TRUE(store.addQuickCapture("又写不进去", std::nullopt, day));
    EXPECT_THROW(store.flushState(), std::exception);
    fs::remove(folder);
    fs::rename(moved(), folder);
    store.saveTimelineAnnotation(annotation("之后"), "1800000000|a|b");
    store.flushState();
    const UserState sealed = readSealed();
    EXPECT_EQ(sealed.quickCaptures->at(key).size(), 3u);
    EXPECT_EQ(sealed.timelineAnnotations->size(), 1u);
}

TEST_F(ZazarStoreWriteBehindTest, ClearingTheJournalRemovesTheFileAndNoWriteStillWaitingBringsItBack) {
    ZazarStore store(folder);
    const Date day = Date::now();
    store.saveDailyGoal(DailyGoal{.title = "跑步"}, day);
    store.flushState();
    ASSERT_TRUE(Files::fileExists(sealedPath()));

    {
        HeldWrites held;
        store.saveWriting(entryOf(ZazarEntry::dateFormatter().string(day)), "会被清掉", std::nullopt);
        ASSERT_TRUE(held.waitForStarts(1));
        store.saveDailyGoal(DailyGoal{.title = "游泳"}, day);
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held.release();
        });
        store.clearLocalJournal();
        releaser.join();
    }
    store.flushState();
    EXPECT_FALSE(Files::fileExists(sealedPath()));
    EXPECT_TRUE(store.overrides().empty());

    // The next edit writes the whole state again.
    store.saveDailyGoal(DailyGoal{.title = "早睡"}, day);
    store.flushState();
    EXPECT_EQ(sealedText(), expectedText(store));
}

}  // namespace
