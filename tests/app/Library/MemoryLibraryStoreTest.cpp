// The memory library over a real fact store: memories newest first with their
// episodes and confirmations, letters, the archive, lazily read analysis runs,
// confirmations, the refresh after a sync run and the refresh in the
// background.

#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include <functional>

#include "LibraryTestSupport.h"
#include "app/Diary/ZazarStore.h"
#include "app/Diary/ZazarStoreContents.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "core/IdentityAndEvents.h"
#include "platform/Notifier.h"
#include "support/LockedFactStore.h"
#include "support/HeldThreadPool.h"
#include "support/SQLiteTestQueries.h"
#include "support/SQLiteThreadTrace.h"

using namespace ZurevEdaveMac;
using namespace LibraryTest;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

const ZurevEdaveCore::TavikDeviceID testMac("mac_3c3c3c3c-0000-4000-8000-0000000000b2");

class MemoryLibraryStoreTest : public ZoneTest {
protected:
    MemoryLibraryStoreTest() : facts(freshFolder("facts") / "tavik-v2.db", testMac) {}

    Episode episode(double start) {
        Episode made;
        made.id = Uuid::random();
        made.startTime = Date(start);
        made.endTime = Date(start + 600);
        made.title = "专注";
        EXPECT_TRUE(facts.insertEpisode(made)) << facts.lastError().value_or("");
        return made;
    }
    Memory memory(const std::string &title, double createdAt, std::vector<Uuid> episodes = {}) {
        Memory made;
        made.id = Uuid::random();
        made.title = title;
        made.body = title + "的说明";
        made.kind = MemoryKind::habit;
        made.confidence = 70;
        made.sourceEpisodeIDs = std::move(episodes);
        made.createdAt = Date(createdAt);
        EXPECT_TRUE(facts.insertMemory(made)) << facts.lastError().value_or("");
        return made;
    }

    V2Store facts;
};

TEST_F(MemoryLibraryStoreTest, RefreshPublishesEverythingInItsOrder) {
    const Episode late = episode(2000);
    const Episode early = episode(1000);
    const Memory older = memory("早睡", 100, {late.id, early.id});
    const Memory newer = memory("散步", 200, {early.id, Uuid::random()});
    const Memory orphan = memory("读书", 150, {Uuid::random()});
    ASSERT_TRUE(facts.setMemoryConfirmation(older.id, true, "确实如此"));

    MemoryLibraryStore library(&facts);
    MonthlyLetter march;
    march.month = "2024-03";
    march.updatedAt = Date(10);
    MonthlyLetter april;
    april.month = "2024-04";
    april.updatedAt = Date(20);
    library.refresh({day("2024-03-01", 60, "记下")}, {}, {{"2024-03", march}, {"2024-04", april}});

    ASSERT_EQ(library.durableMemories().size(), 3u);
    EXPECT_EQ(library.durableMemories()[0].id, newer.id);
    EXPECT_EQ(library.durableMemories()[1].id, orphan.id);
    EXPECT_EQ(library.durableMemories()[2].id, older.id);
    // Episodes earliest first; shared ones listed for both; missing ones give an empty list.
    const auto episodeIDs = [&](const Memory &memory) {
        std::vector<Uuid> ids;
        for (const Episode &found : library.sourceEpisodes().at(memory.id.uuidString())) ids.push_back(found.id);
        return ids;
    };
    EXPECT_EQ(episodeIDs(older), (std::vector<Uuid>{early.id, late.id}));
    EXPECT_EQ(episodeIDs(newer), std::vector<Uuid>{early.id});
    EXPECT_TRUE(episodeIDs(orphan).empty());
    EXPECT_EQ(library.confirmations().size(), 1u);
    EXPECT_EQ(library.confirmations().at(older.id.uuidString()), (MemoryLibraryStore::Confirmation{true, "确实如此"}));
    EXPECT_EQ(library.savedReflections(), (std::vector<MonthlyLetter>{april, march}));
    ASSERT_EQ(library.archiveDays().size(), 1u);
}

TEST_F(MemoryLibraryStoreTest, AThousandMemoriesGetAllTheirEpisodesAndConfirmations) {
    // More ids than one statement can bind, each named twice: written straight
    // into the tables in one transaction.
    constexpr int count = 1000;
    exec(facts.db(), "BEGIN");
    for (int index = 0; index < count; ++index) {
        const std::string episodeID = Uuid::random().uuidString();
        const std::string memoryID = Uuid::random().uuidString();
        const std::string at = std::to_string(1'000'000 + index);
        exec(facts.db(), "INSERT INTO episodes(id, start_time, end_time, title, category) VALUES('" + episodeID +
                             "', " + at + ", " + at + " + 60, '专注', 'other')");
        exec(facts.db(), "INSERT INTO memories(id, title, kind, source_episode_ids, created_at) VALUES('" + memoryID +
                             "', '记忆 " + std::to_string(index) + "', 'habit', '[\"" + episodeID + "\",\"" +
                             episodeID + "\"]', " + at + ")");
        exec(facts.db(), "INSERT INTO memory_confirmations(memory_id, confirmed_at, is_confirmed, note) VALUES('" +
                             memoryID + "', " + at + ", " + std::to_string(index % 2) + ", '第 " +
                             std::to_string(index) + " 条')");
    }
    exec(facts.db(), "COMMIT");
    MemoryLibraryStore library(&facts);
    library.refresh({}, {}, {});
    ASSERT_EQ(library.durableMemories().size(), static_cast<std::size_t>(count));
    ASSERT_EQ(library.confirmations().size(), static_cast<std::size_t>(count));
    for (const Memory &memory : library.durableMemories()) {
        const auto &episodes = library.sourceEpisodes().at(memory.id.uuidString());
        ASSERT_EQ(episodes.size(), 1u) << memory.title;
        EXPECT_EQ(episodes[0].id, memory.sourceEpisodeIDs[0]);
        EXPECT_TRUE(library.confirmations().contains(memory.id.uuidString())) << memory.title;
    }
}

TEST_F(MemoryLibraryStoreTest, ConfirmingRecordsTheNoteAndStampsTheMemory) {
    const Memory held = memory("早睡", 100);
    MemoryLibraryStore library(&facts);
    library.refresh({}, {}, {});
    const Memory later = memory("后来的", 300);  // in the fact store, not yet in the library

    const Date before = Date::now();
    ASSERT_TRUE(library.setConfirmation(held, false, "不太准"));
    EXPECT_EQ(library.confirmations().at(held.id.uuidString()), (MemoryLibraryStore::Confirmation{false, "不太准"}));
    EXPECT_FALSE(library.durableMemories()[0].isUserConfirmed);
    ASSERT_TRUE(library.durableMemories()[0].lastConfirmedAt);
    EXPECT_GE(*library.durableMemories()[0].lastConfirmedAt, before);

    ASSERT_TRUE(library.setConfirmation(later, true, ""));
    EXPECT_TRUE(library.confirmations().contains(later.id.uuidString()));
    EXPECT_EQ(library.durableMemories().size(), 1u);
}

TEST_F(MemoryLibraryStoreTest, AnalysisRunsAreReadWhenAskedForAfterARefresh) {
    AnalysisRun first;
    first.id = Uuid::random();
    first.outputText = "第一份";
    first.createdAt = Date(100);
    ASSERT_TRUE(facts.storeAnalysisRun(first, std::nullopt, std::nullopt, {}, std::nullopt));
    MemoryLibraryStore library(&facts);
    library.refresh({}, {}, {});
    // Stored after the refresh but before anyone looked: the first read sees it.
    AnalysisRun second = first;
    second.id = Uuid::random();
    second.outputText = "第二份";
    second.createdAt = Date(200);
    ASSERT_TRUE(facts.storeAnalysisRun(second, std::nullopt, std::nullopt, {}, std::nullopt));
    ASSERT_EQ(library.analysisRuns().size(), 2u);
    EXPECT_EQ(library.analysisRuns()[0].outputText, "第二份");
}

TEST_F(MemoryLibraryStoreTest, ARefreshReadsAndPublishesOnlyThePartsWhoseMaterialChanged) {
    memory("早睡", 100);
    MemoryLibraryStore library(&facts);
    int days = 0;
    int memories = 0;
    int letters = 0;
    QObject::connect(&library, &MemoryLibraryStore::archiveDaysChanged, [&] { ++days; });
    QObject::connect(&library, &MemoryLibraryStore::durableMemoriesChanged, [&] { ++memories; });
    QObject::connect(&library, &MemoryLibraryStore::savedReflectionsChanged, [&] { ++letters; });
    const std::vector<ZazarEntry> entries = {day("2024-03-01", 60, "记下")};
    library.refresh(entries, {}, {});
    ASSERT_EQ(std::tuple(days, memories, letters), std::tuple(1, 1, 1));
    // The same material again, as an activation or an unchanged sync run asks.
    library.refresh(entries, {}, {});
    EXPECT_EQ(std::tuple(days, memories, letters), std::tuple(1, 1, 1));
    EXPECT_EQ(library.refreshes(), 1);

    // A change of the fact store reads the memories again, not the diary days.
    struct Change {
        const char *what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a memory written", [&] { memory("散步", 200); }},
        {"a confirmation", [&] { ASSERT_TRUE(facts.setMemoryConfirmation(library.durableMemories()[0].id, true, "")); }},
        {"an episode", [&] { episode(5000); }},
        {"another connection's write",
         [&] {
             V2Store other(facts.databaseURL().value(), testMac);
             Memory memory;
             memory.id = Uuid::random();
             memory.title = "别处写的";
             memory.createdAt = Date(300);
             ASSERT_TRUE(other.insertMemory(memory));
         }},
    };
    int expected = 1;
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        library.refresh(entries, {}, {});
        EXPECT_EQ(std::tuple(days, memories, letters), std::tuple(1, ++expected, 1));
        library.refresh(entries, {}, {});
        EXPECT_EQ(memories, expected);
    }
    EXPECT_EQ(library.durableMemories().size(), 3u);

    // A changed day or a quick note more makes the archive again and reads no memory.
    std::vector<ZazarEntry> changed = entries;
    changed[0].overview = "改过";
    library.refresh(changed, {}, {});
    EXPECT_EQ(std::tuple(days, memories, letters), std::tuple(2, expected, 1));
    EXPECT_EQ(library.archiveDays()[0].entry.overview, "改过");
    const std::map<std::string, std::vector<QuickCapture>> notes = {{"2024-03-01", {QuickCapture{}}}};
    library.refresh(changed, notes, {});
    EXPECT_EQ(std::tuple(days, memories, letters), std::tuple(3, expected, 1));

    MonthlyLetter letter;
    letter.month = "2024-03";
    library.refresh(changed, notes, {{"2024-03", letter}});
    EXPECT_EQ(std::tuple(days, memories, letters), std::tuple(3, expected, 2));
    EXPECT_EQ(library.savedReflections().size(), 1u);
}

// A sync can bring thousands of memories: they are read off the window's
// thread, with the diary data of the last refresh.
TEST_F(MemoryLibraryStoreTest, ASyncRunRefreshesWithTheLastRefreshsDiaryData) {
    MemoryLibraryStore library(&facts);
    library.refresh({day("2024-03-01", 60, "旧的")}, {}, {});
    const Memory arrived = memory("同步来的", 100);
    bool refreshed = false;
    QObject::connect(&library, &MemoryLibraryStore::durableMemoriesChanged, [&] { refreshed = true; });
    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(facts.db());
    ZurevEdavePlatform::Notifier::instance().postCanonicalSyncDidChange();
    ASSERT_TRUE(spinUntil([&] { return refreshed; }));
    EXPECT_EQ(trace.takenOnWindowThread(), std::vector<std::string>{});
    EXPECT_FALSE(trace.taken().empty()) << "a worker read the store";
    ASSERT_EQ(library.durableMemories().size(), 1u);
    EXPECT_EQ(library.durableMemories()[0].id, arrived.id);
    ASSERT_EQ(library.archiveDays().size(), 1u);
    EXPECT_EQ(library.archiveDays()[0].entry.overview, "旧的");
}

// The lists' prepared texts come from a worker after each refresh, follow the
// lists' order and answer as the texts themselves; a refresh drops the old
// ones at once.
TEST_F(MemoryLibraryStoreTest, EachRefreshPreparesTheListsSearchableTexts) {
    memory("早睡", 100);
    memory("Caf\u00E9 \u5348\u540E", 200);
    MemoryLibraryStore library(&facts);
    const std::vector<ZazarEntry> entries = {day("2024-03-01", 60, "去了图书馆"), day("2024-03-02", 60, "写代码")};
    library.refresh(entries, {{"2024-03-02", {QuickCapture{}}}}, {});
    ASSERT_TRUE(spinUntil([&] { return library.searchIndex() != nullptr; }));
    const auto first = library.searchIndex();
    ASSERT_EQ(first->durable.size(), library.durableMemories().size());
    ASSERT_EQ(first->archive.size(), library.archiveDays().size());
    EXPECT_TRUE(first->reflections.empty());
    for (const char *query : {"cafe", "\u5348\u540E", "\u56FE\u4E66\u9986", "2024-03-02", "\u65E9\u7761", "x"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(MemoryPresentation::durableMemories(library.durableMemories(), query, &first->durable),
                  MemoryPresentation::durableMemories(library.durableMemories(), query));
        EXPECT_EQ(MemoryPresentation::archiveDays(library.archiveDays(), MemoryScope::all, {}, query, &first->archive),
                  MemoryPresentation::archiveDays(library.archiveDays(), MemoryScope::all, {}, query));
    }
    EXPECT_EQ(MemoryPresentation::durableMemories(library.durableMemories(), "cafe", &first->durable).size(), 1u);

    memory("\u6563\u6B65", 300);
    library.refresh(entries, {}, {});
    EXPECT_EQ(library.searchIndex(), nullptr) << "the old texts no longer match the lists";
    ASSERT_TRUE(spinUntil([&] { return library.searchIndex() != nullptr; }));
    ASSERT_EQ(library.searchIndex()->durable.size(), 3u);
    EXPECT_EQ(library.searchIndex()->durable[0].text(),
              MemoryPresentation::searchableText(library.durableMemories()[0]));

    // A note more prepares the archive's texts only: the memories' prepared
    // texts are taken from the last index, and still answer as before.
    const std::size_t archiveDays = library.archiveDays().size();
    library.refresh(entries, {{"2024-03-01", {QuickCapture{}}}}, {});
    EXPECT_EQ(library.searchTextsPrepared(), archiveDays);
    ASSERT_TRUE(spinUntil([&] { return library.searchIndex() != nullptr; }));
    ASSERT_EQ(library.searchIndex()->durable.size(), 3u);
    EXPECT_EQ(MemoryPresentation::durableMemories(library.durableMemories(), "cafe", &library.searchIndex()->durable),
              MemoryPresentation::durableMemories(library.durableMemories(), "cafe"));
    // Two refreshes before the worker answers: the second does not reuse what
    // the first has not prepared yet.
    memory("跑步", 400);
    library.refresh(entries, {}, {});
    library.refresh(entries, {{"2024-03-02", {QuickCapture{}}}}, {});
    EXPECT_EQ(library.searchTextsPrepared(), 4u + archiveDays);
    ASSERT_TRUE(spinUntil([&] { return library.searchIndex() != nullptr; }));
    EXPECT_EQ(library.searchIndex()->durable.size(), 4u);
}

// A background refresh publishes what a refresh publishes, with every
// statement run off the window's thread (the shared store's revisions too).
TEST_F(MemoryLibraryStoreTest, ABackgroundRefreshReadsOffTheWindowThreadAndPublishesWhatARefreshDoes) {
    const Episode early = episode(1000);
    const Memory older = memory("早睡", 100, {early.id});
    memory("散步", 200, {early.id, Uuid::random()});
    ASSERT_TRUE(facts.setMemoryConfirmation(older.id, true, "确实如此"));
    MonthlyLetter march;
    march.month = "2024-03";
    march.updatedAt = Date(10);
    const std::vector<ZazarEntry> entries = {day("2024-03-01", 60, "去了图书馆"), day("2024-03-02", 60, "写代码")};
    const std::map<std::string, std::vector<QuickCapture>> notes = {{"2024-03-02", {QuickCapture{}}}};
    MemoryLibraryStore expected(&facts);
    expected.refresh(entries, notes, {{"2024-03", march}});

    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(facts.db());
    MemoryLibraryStore library(&facts);
    int settled = 0;
    QObject::connect(&library, &MemoryLibraryStore::refreshingChanged, [&] { settled += !library.isRefreshing(); });
    library.refreshInBackground(entries, notes, {{"2024-03", march}});
    EXPECT_TRUE(library.isRefreshing());
    EXPECT_TRUE(library.durableMemories().empty()) << "nothing is published before the worker answers";
    ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(trace.takenOnWindowThread(), std::vector<std::string>{});
    EXPECT_FALSE(trace.taken().empty()) << "the worker read the store";

    EXPECT_EQ(library.refreshes(), 1);
    EXPECT_EQ(library.durableMemories(), expected.durableMemories());
    EXPECT_EQ(library.sourceEpisodes(), expected.sourceEpisodes());
    EXPECT_EQ(library.confirmations(), expected.confirmations());
    EXPECT_EQ(library.savedReflections(), expected.savedReflections());
    EXPECT_EQ(library.archiveDays(), expected.archiveDays());
    // Its prepared texts come with the lists.
    ASSERT_NE(library.searchIndex(), nullptr);
    EXPECT_EQ(library.searchIndex()->durable.size(), 2u);
    EXPECT_EQ(library.searchIndex()->archive.size(), library.archiveDays().size());
    EXPECT_EQ(MemoryPresentation::durableMemories(library.durableMemories(), "早睡", &library.searchIndex()->durable),
              MemoryPresentation::durableMemories(library.durableMemories(), "早睡"));

    // Nothing changed: the answer publishes nothing. A note more makes the
    // archive again and keeps the memories' texts.
    library.refreshInBackground(entries, notes, {{"2024-03", march}});
    ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));
    EXPECT_EQ(library.refreshes(), 1);
    library.refreshInBackground(entries, {{"2024-03-01", {QuickCapture{}}}}, {{"2024-03", march}});
    ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));
    EXPECT_EQ(library.refreshes(), 2);
    EXPECT_EQ(library.searchTextsPrepared(), library.archiveDays().size());
    ASSERT_NE(library.searchIndex(), nullptr);
    EXPECT_EQ(library.searchIndex()->durable.size(), 2u);
    EXPECT_EQ(trace.takenOnWindowThread(), std::vector<std::string>{});
}

// Another table's write moves the fact store's revisions without touching
// what the library shows: a read that finds the memories, their episodes or
// their confirmations as published announces only what differs, so no page
// makes its rows again for the same records.
TEST_F(MemoryLibraryStoreTest, ABackgroundReadAnnouncesOnlyTheFactsThatDiffer) {
    const Episode early = episode(1000);
    const Uuid missing = Uuid::random();
    const Memory first = memory("早睡", 100, {early.id, missing});
    MemoryLibraryStore library(&facts);
    std::array<int, 3> told{};
    QObject::connect(&library, &MemoryLibraryStore::durableMemoriesChanged, [&] { ++told[0]; });
    QObject::connect(&library, &MemoryLibraryStore::sourceEpisodesChanged, [&] { ++told[1]; });
    QObject::connect(&library, &MemoryLibraryStore::confirmationsChanged, [&] { ++told[2]; });
    const auto readAgain = [&] {
        library.refreshInBackground({}, {}, {});
        ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));
    };
    readAgain();
    ASSERT_EQ(library.durableMemories().size(), 1u);

    struct Change {
        const char *what;
        std::function<void()> make;
        // Memories, their episodes, confirmations: announced again?
        std::array<bool, 3> announced;
    };
    const Change changes[] = {
        {"an episode no memory rests on", [&] { episode(9000); }, {false, false, false}},
        {"the missing source episode arrives",
         [&] {
             Episode arrived;
             arrived.id = missing;
             arrived.startTime = Date(2000);
             arrived.endTime = Date(2600);
             arrived.title = "散步";
             ASSERT_TRUE(facts.insertEpisode(arrived));
         },
         {false, true, false}},
        {"a confirmation from another connection",
         [&] {
             V2Store other(facts.databaseURL().value(), testMac);
             ASSERT_TRUE(other.setMemoryConfirmation(first.id, true, "确实"));
         },
         // The store stamps the memory it confirms.
         {true, false, true}},
        {"a memory more", [&] { memory("散步", 200); }, {true, true, false}},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        const std::array<int, 3> before = told;
        change.make();
        readAgain();
        for (std::size_t part = 0; part < 3; ++part)
            EXPECT_EQ(told[part] > before[part], change.announced[part]) << "part " << part;
        // What is published is what a fresh read finds.
        MemoryLibraryStore fresh(&facts);
        fresh.refresh({}, {}, {});
        EXPECT_EQ(library.durableMemories(), fresh.durableMemories());
        EXPECT_EQ(library.sourceEpisodes(), fresh.sourceEpisodes());
        EXPECT_EQ(library.confirmations(), fresh.confirmations());
        ASSERT_NE(library.searchIndex(), nullptr);
        EXPECT_EQ(library.searchIndex()->durable.size(), library.durableMemories().size());
    }

    // The analysis runs read once are let go when their table moves, however
    // equal the memories read with them.
    ASSERT_TRUE(library.analysisRuns().empty());
    AnalysisRun run;
    run.id = Uuid::random();
    run.outputText = "新的分析";
    run.createdAt = Date(300);
    ASSERT_TRUE(facts.storeAnalysisRun(run, std::nullopt, std::nullopt, {}, std::nullopt));
    const std::array<int, 3> before = told;
    readAgain();
    EXPECT_EQ(told, before);
    ASSERT_EQ(library.analysisRuns().size(), 1u);
    EXPECT_EQ(library.analysisRuns()[0].outputText, "新的分析");
}

// A save changes a day or two of a long history: the refresh after it copies
// those days for its worker, not the history, and publishes the archive a
// refresh of the whole diary would.
TEST_F(MemoryLibraryStoreTest, ARefreshAfterAnEditCopiesOnlyTheDaysThatChanged) {
    std::vector<ZazarEntry> entries;
    std::map<std::string, std::vector<QuickCapture>> notes;
    for (int index = 0; index < 300; ++index) {
        const std::string key = ZazarEntry::dateFormatter().string(local("2024-01-01 08:00:00").addingSeconds(86400.0 * index));
        entries.push_back(day(key, 60, "第 " + std::to_string(index) + " 天"));
        for (int note = 0; note < 2; ++note) {
            QuickCapture capture;
            capture.id = Uuid::random();
            capture.text = key + " 快记 " + std::to_string(note);
            capture.createdAt = local(key + " 09:00:00").addingSeconds(3600.0 * note);
            notes[key].push_back(capture);
        }
    }
    MemoryLibraryStore library(&facts);
    library.refreshInBackground(entries, notes, {});
    EXPECT_EQ(library.diaryPartsCopied(), 600u);
    ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));

    QuickCapture later;
    later.id = Uuid::random();
    later.text = "又想到一件事";
    later.createdAt = local("2024-10-26 21:00:00");
    struct Edit {
        const char *what;
        std::function<void()> make;
        std::size_t copied;
        bool background;
    };
    const Edit edits[] = {
        {"a note more on the last day", [&] { notes.rbegin()->second.push_back(later); }, 1, true},
        {"a note on a day without notes", [&] { notes["2025-01-01"].push_back(later); }, 1, true},
        {"a note pinned in the middle", [&] { notes[entries[150].date][1].isPinned = true; }, 1, false},
        {"an entry rewritten", [&] { entries[42].overview = "改过"; }, 1, true},
        {"a new day's entry", [&] { entries.push_back(day("2025-01-01", 70, "新的一天")); }, 1, true},
        {"a day's notes removed", [&] { notes.erase(entries[7].date); }, 0, true},
        {"an entry removed at the end", [&] { entries.pop_back(); }, 0, false},
    };
    int refreshes = library.refreshes();
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.what);
        edit.make();
        if (edit.background) {
            library.refreshInBackground(entries, notes, {});
            EXPECT_EQ(library.diaryPartsCopied(), edit.copied);
            ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));
        } else {
            library.refresh(entries, notes, {});
            EXPECT_EQ(library.diaryPartsCopied(), edit.copied);
        }
        EXPECT_EQ(library.refreshes(), ++refreshes);
        EXPECT_EQ(library.archiveDays(), MemoryArchive::days(entries, notes));
    }
    // The same diary again copies and publishes nothing.
    library.refreshInBackground(entries, notes, {});
    EXPECT_EQ(library.diaryPartsCopied(), 0u);
    ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));
    EXPECT_EQ(library.refreshes(), refreshes);
}

// Refreshed from the diary store itself, the library compares only the days
// the store's edits changed, whichever edit it was, and still publishes the
// archive of the whole diary as it now stands.
TEST_F(MemoryLibraryStoreTest, ARefreshFromTheDiaryStoreComparesOnlyTheDaysItsEditsChanged) {
    const std::filesystem::path folder = freshFolder("diary");
    ZazarStore::setBundledSnapshotPath(folder / "no-built-in-snapshot.json");
    struct Reset {
        ~Reset() { ZazarStore::setBundledSnapshotPath(std::nullopt); }
    } reset;
    constexpr int days = 300;
    {
        UserState state;
        state.quickCaptures.emplace();
        for (int index = 0; index < days; ++index) {
            const std::string key =
                ZazarEntry::dateFormatter().string(local("2024-01-01 08:00:00").addingSeconds(86400.0 * index));
            EntryOverride written;
            written.overview = "第 " + std::to_string(index) + " 天";
            written.updatedAt = Date(100);
            state.entries["local-" + key] = written;
            QuickCapture capture;
            capture.id = Uuid::random();
            capture.text = key + " 快记";
            capture.createdAt = local(key + " 09:00:00");
            (*state.quickCaptures)[key].push_back(capture);
        }
        ZazarStore writer(folder);
        writer.persist(state);
    }
    ZazarStore diary(folder);
    diary.loadExternalOrBundledSnapshot();
    ASSERT_EQ(diary.entries().size(), static_cast<std::size_t>(days));
    MemoryLibraryStore library(&facts);
    library.refresh(diary);
    EXPECT_EQ(library.diaryDaysCompared(), 0u) << "the first refresh has nothing to compare with";
    ASSERT_EQ(library.archiveDays(), MemoryArchive::days(diary.entries(), diary.quickCaptures()));

    const Date middle = local("2024-05-01 12:00:00");
    // Each pass writes texts of its own.
    int pass = 0;
    const auto text = [&pass](const std::string &base) { return base + " " + std::to_string(pass); };
    struct Edit {
        const char *what;
        std::function<void()> make;
        // The most days the refresh after it may compare: an edit of a day
        // or two compares those, one that replaced a whole part compares all.
        std::size_t compared;
    };
    const Edit edits[] = {
        {"a quick note", [&] { ASSERT_TRUE(diary.addQuickCapture(text("又想到一件事"), std::nullopt, middle)); }, 1},
        {"a day's journal text", [&] { diary.saveWriting(diary.entry(middle), text("重写的一天"), 70); }, 1},
        {"a new day's journal",
         [&] { diary.saveWriting(diary.entry(local("2025-03-01 12:00:00").addingSeconds(86400.0 * pass)), text("新的"), 60); },
         1},
        {"a day's mood", [&] { diary.saveMood(diary.entry(local("2024-02-01 12:00:00")), 40); }, 2 * days},
        {"an annotation",
         [&] {
             TimelineAnnotation annotation;
             annotation.title = "散步";
             diary.saveTimelineAnnotation(annotation, "2024-05-01-a");
         },
         0},
        {"a note removed",
         [&] { diary.removeQuickCapture(diary.quickCaptures().begin()->second.front(), diary.entries().front()); },
         2 * days},
        {"the contents put back", [&] { diary.replaceContents(diary.contents()); }, 2 * days + 2},
    };
    // On the window's thread, then in the background as the shell refreshes:
    // there the worker puts the changed days in place of the last diary's.
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "in the background" : "on the window's thread");
        ++pass;
        for (const Edit &edit : edits) {
            SCOPED_TRACE(edit.what);
            edit.make();
            if (background)
                library.refreshInBackground(diary);
            else
                library.refresh(diary);
            EXPECT_LE(library.diaryDaysCompared(), edit.compared);
            ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));
            EXPECT_EQ(library.archiveDays(), MemoryArchive::days(diary.entries(), diary.quickCaptures()));
        }
        // The same again compares nothing and publishes nothing.
        const int refreshes = library.refreshes();
        library.refreshInBackground(diary);
        EXPECT_EQ(library.diaryDaysCompared(), 0u);
        ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));
        EXPECT_EQ(library.refreshes(), refreshes);
    }
}

// While a read waits, the published lists stay; of answers that cross, only
// the newest request's is taken, and a refresh on the window's thread
// overtakes any read asked for before it.
TEST_F(MemoryLibraryStoreTest, AnOvertakenBackgroundAnswerIsDropped) {
    memory("早睡", 100);
    MemoryLibraryStore library(&facts);
    library.refresh({}, {}, {});
    ASSERT_EQ(library.durableMemories().size(), 1u);
    int published = 0;
    QObject::connect(&library, &MemoryLibraryStore::durableMemoriesChanged, [&] { ++published; });

    {
        ZurevEdaveTest::HeldThreadPool held;
        memory("散步", 200);
        library.refreshInBackground({}, {}, {});
        memory("读书", 300);
        library.refreshInBackground({day("2024-03-01")}, {}, {});
        EXPECT_EQ(library.durableMemories().size(), 1u) << "the last lists stay while the read waits";
    }
    ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));
    EXPECT_EQ(library.durableMemories().size(), 3u);
    EXPECT_EQ(library.archiveDays().size(), 1u);
    EXPECT_EQ(published, 1) << "the first request's answer was dropped";

    {
        ZurevEdaveTest::HeldThreadPool held;
        memory("跑步", 400);
        library.refreshInBackground({}, {}, {});
        library.refresh({}, {}, {});
        EXPECT_EQ(library.durableMemories().size(), 4u);
        EXPECT_TRUE(library.archiveDays().empty());
    }
    ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));
    EXPECT_EQ(published, 2) << "the read asked for before the refresh was dropped";
    EXPECT_EQ(library.durableMemories().size(), 4u);
}

// A background read that meets the fact store held locked by another
// process is told as the window's own wait would be, publishes what it could
// make (the diary's part), keeps the library refreshing and asks again a
// second later, until the store answers and the memories are published.
TEST_F(MemoryLibraryStoreTest, ABackgroundReadThatMeetsALockIsAskedAgainUntilTheStoreAnswers) {
    memory("早睡", 100);
    MemoryLibraryStore library(&facts);
    library.refreshInBackground({}, {}, {});
    ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));
    ASSERT_EQ(library.durableMemories().size(), 1u);

    memory("散步", 200);
    int told = 0;
    SQLiteWaitLimit::onBudgetSpent([&told] { ++told; });
    std::optional<ZurevEdaveTest::HeldLogReadLocks> locks;
    ASSERT_TRUE(ZurevEdaveTest::holdLockedOnceIdle(locks, *facts.databaseURL()));
    int settled = 0;
    QObject::connect(&library, &MemoryLibraryStore::refreshingChanged, [&] { settled += !library.isRefreshing(); });
    library.refreshInBackground({day("2024-03-01")}, {}, {});
    ASSERT_TRUE(spinUntil([&] { return library.archiveDays().size() == 1u; }));
    ASSERT_TRUE(spinUntil([&] { return told >= 1; }));
    EXPECT_EQ(library.durableMemories().size(), 1u);
    EXPECT_TRUE(library.isRefreshing()) << "what is published may not be what the store holds";
    // Past the second read, still locked: still as it was.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    spinUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(library.durableMemories().size(), 1u);
    EXPECT_TRUE(library.isRefreshing());
    EXPECT_EQ(settled, 0);
    SQLiteWaitLimit::onBudgetSpent({});

    locks->release();
    ASSERT_TRUE(spinUntil([&] { return !library.isRefreshing(); }));
    EXPECT_EQ(settled, 1);
    ASSERT_EQ(library.durableMemories().size(), 2u);
    EXPECT_EQ(library.durableMemories().front().title, "散步");
    EXPECT_EQ(library.archiveDays().size(), 1u);
}

}  // namespace
