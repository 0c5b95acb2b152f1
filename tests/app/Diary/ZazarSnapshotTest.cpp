#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "app/Diary/SnapshotMerge.h"
#include "app/Storage/StateEncryption.h"
#include "app/Support/FirstFrame.h"
#include "app/Diary/ZazarStore.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"
#include "support/TestHome.h"
#include "app/Support/BackgroundWork.h"

namespace {

using namespace ZurevEdaveMac;
namespace Files = ZurevEdavePlatform::Files;
namespace fs = std::filesystem;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::Date;

using ZurevEdaveTest::ensureApplication;

ZazarEntry day(const std::string &pageID, const std::string &date) {
    ZazarEntry entry;
    entry.pageID = pageID;
    entry.date = date;
    return entry;
}

EntryOverride writtenOverride(const std::string &text) {
    EntryOverride entryOverride;
    entryOverride.overview = text;
    entryOverride.mood = 60;
    entryOverride.energy = 50;
    entryOverride.focus = 40;
    entryOverride.output = 30;
    entryOverride.updatedAt = Date(700000000.0);
    entryOverride.preservesMetrics = true;
    return entryOverride;
}

// MARK: Pure merge steps

TEST(SnapshotMergeTest, IngestedFiguresLandOnSnapshotDaysAndOnPlaceholdersAppendedInDayOrder) {
    ZazarEntry measured = day("p-0301", "2024-03-01");
    measured.score = 55;
    measured.metrics = DayMetrics{.mood = 5, .energy = 6, .focus = 4, .output = 3, .overall = 55};
    measured.health = IOSHealthSummary{.steps = 9000, .sleepHours = 7.5};
    measured.daily = "原来的一天";
    const std::vector<ZazarEntry> snapshot = {day("p-0305", "2024-03-05"), measured};

    const std::map<std::string, IOSHealthSummary> health = {
        {"2024-03-01", IOSHealthSummary{.steps = 1200}},
        {"2024-03-04", IOSHealthSummary{.distanceKM = 2.5}},
    };
    const std::map<std::string, std::int64_t> scores = {{"2024-03-01", 7}, {"2024-03-03", 81}};
    const std::set<std::string> captureDays = {"2024-03-02", "2024-03-05"};

    const std::vector<ZazarEntry> merged = SnapshotMerge::withIngestedDays(snapshot, health, scores, captureDays);

    // Snapshot days keep their place; pending days follow in ascending order.
    std::vector<std::string> pages;
    for (const ZazarEntry &entry : merged) pages.push_back(entry.pageID);
    EXPECT_EQ(pages, (std::vector<std::string>{"p-0305", "p-0301", "ingested-2024-03-02", "ingested-2024-03-03",
                                               "ingested-2024-03-04"}));

    // Imported score over measured metrics: mood follows, the rest stays.
    const ZazarEntry &first = merged[1];
    EXPECT_EQ(first.score, 7.0);
    EXPECT_EQ(first.metrics, (DayMetrics{.mood = 7, .energy = 6, .focus = 4, .output = 3, .overall = 55}));
    // Imported health replaces the whole summary, also what it left empty.
    EXPECT_EQ(first.health, IOSHealthSummary{.steps = 1200});
    EXPECT_EQ(first.daily, "原来的一天");

    // A score for a day the snapshot lacks: a placeholder carrying only it.
    ZazarEntry expectedScoreDay = day("ingested-2024-03-03", "2024-03-03");
    expectedScoreDay.score = 81;
    expectedScoreDay.metrics = DayMetrics{.mood = 81};
    EXPECT_EQ(merged[3], expectedScoreDay);
    // Quick notes alone make a bare placeholder; health alone one with health.
    EXPECT_EQ(merged[2], day("ingested-2024-03-02", "2024-03-02"));
    ZazarEntry expectedHealthDay = day("ingested-2024-03-04", "2024-03-04");
    expectedHealthDay.health = IOSHealthSummary{.distanceKM = 2.5};
    EXPECT_EQ(merged[4], expectedHealthDay);
    // A snapshot day with quick notes gets no second entry.
    EXPECT_EQ(merged[0], day("p-0305", "2024-03-05"));
}

TEST(SnapshotMergeTest, DaysSortStablyAndTheLaterDayOfAKeyWinsTheIndex) {
    const std::vector<ZazarEntry> entries = {day("c", "2024-03-02"), day("a", "2024-03-01"), day("b", "2024-03-02"),
                                             day("d", "2024-02-29")};
    const std::vector<ZazarEntry> sorted = SnapshotMerge::sortedByDay(entries);
    std::vector<std::string> pages;
    for (const ZazarEntry &entry : sorted) pages.push_back(entry.pageID);
    EXPECT_EQ(pages, (std::vector<std::string>{"d", "a", "c", "b"}));

    const auto index = SnapshotMerge::indexByDay(sorted);
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(index.at("2024-03-02").pageID, "b");
}

TEST(SnapshotMergeTest, LocalChangeCountCountsDistinctDays) {
    const std::vector<ZazarEntry> entries = {day("p-0501", "2024-05-01"), day("p-0503", "2024-05-03"),
                                             day("ingested-2024-05-06", "2024-05-06")};
    const std::map<std::string, DailyGoal> goal = {{"2024-05-01", DailyGoal{.title = "散步"}}};
    struct Case {
        const char *name;
        std::vector<std::string> overrideKeys;
        std::map<std::string, DailyGoal> goals;
        std::size_t expected;
    };
    const Case cases[] = {
        {"goal and override on one day, local day apart", {"p-0501", "local-2024-05-02"}, goal, 2},
        {"local key of a day that has a page", {"p-0503", "local-2024-05-03"}, {}, 1},
        {"ingested key matching a page counts its date", {"ingested-2024-05-06"}, {}, 1},
        {"ingested key without a page counts as itself", {"ingested-2024-05-07", "local-2024-05-07"}, {}, 2},
        {"unknown page id counts as itself", {"gone-page"}, goal, 2},
        {"nothing", {}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, EntryOverride> overrides;
        for (const std::string &key : c.overrideKeys) overrides.emplace(key, writtenOverride("x"));
        EXPECT_EQ(SnapshotMerge::localChangeCount(entries, overrides, c.goals), c.expected);
    }
}

TEST(SnapshotMergeTest, QuickNotesShowPinnedFirstThenOldestFirst) {
    auto note = [](const char *text, double at, std::optional<bool> pinned) {
        QuickCapture capture;
        capture.text = text;
        capture.createdAt = Date(at);
        capture.isPinned = pinned;
        return capture;
    };
    const std::vector<QuickCapture> sorted = SnapshotMerge::sortedForDisplay(
        {note("old unpinned", 100, std::nullopt), note("new pinned", 300, true), note("explicitly not", 50, false),
         note("old pinned", 200, true), note("same time", 50, std::nullopt)});
    std::vector<std::string> texts;
    for (const QuickCapture &capture : sorted) texts.push_back(capture.text);
    EXPECT_EQ(texts,
              (std::vector<std::string>{"old pinned", "new pinned", "explicitly not", "same time", "old unpinned"}));
}

// MARK: The store

class ZazarSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        root = fs::path(ZurevEdaveTest::testHome()) /
               ("snapshot-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "support");
        defaults = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
        ZurevEdavePlatform::UserDefaults::setStandard(defaults);
        // No built-in snapshot unless a test writes one.
        ZazarStore::setBundledSnapshotPath(builtInPath());
    }
    void TearDown() override {
        ZazarStore::setBundledSnapshotPath(std::nullopt);
        ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
    }

    fs::path support() const { return root / "support"; }
    fs::path builtInPath() const { return root / "data.json"; }
    fs::path externalPath() const { return root / "external.json"; }

    static std::string snapshotJSON(const std::string &poem, const std::string &entries = "") {
        return R"({"generated":"g","today":"2024-03-09","poem":")" + poem + R"(","entries":[)" + entries + "]}";
    }
    static void write(const fs::path &path, const std::string &text, std::optional<Date> modified = std::nullopt) {
        Files::atomicWrite(path, bytesOf(text));
        if (modified) setModified(path, *modified);
    }
    static void setModified(const fs::path &path, Date date) {
        const auto since1970 = std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(date.secondsSince2001() + Date::unixReferenceOffset));
        fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(since1970)));
    }
    void connectExternal() { defaults->set(std::string(ZazarStore::externalSourceKey), externalPath().string()); }
    void writeState(const UserState &state) { writeState(state, support()); }
    static void writeState(const UserState &state, const fs::path &folder) {
        fs::create_directories(folder);
        Files::atomicWrite(folder / "journal.state", StateEncryption::encrypt(bytesOf(encode(state))));
    }

    // Spins the main loop until the store shows the poem (or gives up).
    static bool waitForPoem(const ZazarStore &store, const std::string &poem) {
        return ZurevEdaveTest::spinUntil([&] { return store.data() && store.data()->poem == poem; });
    }
    static bool waitForLoadError(const ZazarStore &store) {
        return ZurevEdaveTest::spinUntil([&] { return store.loadError().has_value(); });
    }

    fs::path root;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults;
};

TEST_F(ZazarSnapshotTest, BuiltInSnapshotIsDecodedLaterAndMergedWithTheLocalState) {
    QuickCapture capture;
    capture.text = "地铁上想到的";
    capture.createdAt = Date(731000000.0);
    UserState state;
    state.entries = {{"p-0308", writtenOverride("今天写下的")}, {"local-2024-03-10", writtenOverride("明天")}};
    state.quickCaptures = std::map<std::string, std::vector<QuickCapture>>{{"2024-03-07", {capture}}};
    writeState(state);
    const Date builtInDate(700000123.25);
    write(builtInPath(),
          snapshotJSON("内置", R"({"page_id":"p-0309","date":"2024-03-09","daily":"九日"},)"
                               R"({"page_id":"p-0308","date":"2024-03-08","daily":"八日"})"),
          builtInDate);

    ZazarStore store(support());
    // Nothing is decoded on the main thread: the diary is not there yet.
    EXPECT_FALSE(store.data());

    int ready = 0;
    store.onZazarDataReady = [&] { ++ready; };
    ASSERT_TRUE(waitForPoem(store, "内置"));
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(store.data()->generated, "g");
    EXPECT_EQ(store.data()->today, "2024-03-09");
    std::vector<std::string> pages;
    for (const ZazarEntry &entry : store.data()->entries) pages.push_back(entry.pageID);
    EXPECT_EQ(pages, (std::vector<std::string>{"ingested-2024-03-07", "p-0308", "p-0309", "local-2024-03-10"}));
    EXPECT_EQ(store.entries().at(1).overview, "今天写下的");
    // The base keeps the snapshot exactly as decoded.
    ASSERT_TRUE(store.baseData());
    ASSERT_EQ(store.baseData()->entries.size(), 2u);
    EXPECT_FALSE(store.baseData()->entries[1].overview);
    // The built-in file's date, as for any merged file.
    ASSERT_TRUE(store.externalSourceModifiedAt());
    EXPECT_NEAR(store.externalSourceModifiedAt()->secondsSince2001(), builtInDate.secondsSince2001(), 1e-6);
    EXPECT_FALSE(store.externalSourceURL());
    EXPECT_FALSE(store.isWatchingExternalSnapshot());
    EXPECT_EQ(store.localChangeCount(), 2u);
}

TEST_F(ZazarSnapshotTest, WithoutAnyFileThePlaceholderDiaryIsBuiltAtOnce) {
    UserState state;
    state.entries = {{"local-2024-03-10", writtenOverride("没有快照也能写")}};
    QuickCapture capture;
    capture.text = "一条快记";
    capture.createdAt = Date(731000000.0);
    state.quickCaptures = std::map<std::string, std::vector<QuickCapture>>{{"2024-03-07", {capture}}};
    writeState(state);

    ZazarStore store(support());

    ASSERT_TRUE(store.data());
    EXPECT_EQ(store.data()->poem, ZazarStore::emptyPoem);
    ASSERT_EQ(store.data()->entries.size(), 2u);
    EXPECT_EQ(store.data()->entries[0].pageID, "ingested-2024-03-07");
    EXPECT_EQ(store.data()->entries[1].pageID, "local-2024-03-10");
    EXPECT_EQ(store.data()->entries[1].overview, "没有快照也能写");
    EXPECT_FALSE(store.externalSourceModifiedAt());
    EXPECT_FALSE(store.loadError());
}

TEST_F(ZazarSnapshotTest, UnreadableSnapshotKeepsTheDiaryShownAndReportsIt) {
    write(externalPath(), snapshotJSON("外部", R"({"page_id":"p","date":"2024-03-01"})"), Date(700000000.0));
    connectExternal();
    ZazarStore store(support());
    ASSERT_TRUE(waitForPoem(store, "外部"));
    const Date firstDate = *store.externalSourceModifiedAt();

    const std::string broken[] = {
        R"({"generated":"g","today":"t","entries":[]})",  // no poem
        R"({"generated":"g","today":"t","poem":"p","entries":[{"date":"2024-03-01"}]})",
        "{ not json",
        "",
    };
    for (const std::string &text : broken) {
        SCOPED_TRACE(text);
        write(externalPath(), text, Date(700000100.0));
        int ready = 0;
        store.onZazarDataReady = [&] { ++ready; };
        store.loadExternalOrBundledSnapshot();
        ASSERT_TRUE(waitForLoadError(store));
        EXPECT_EQ(store.loadError(), std::optional<std::string>("无法读取日记数据文件。"));
        EXPECT_EQ(store.data()->poem, "外部");
        ASSERT_EQ(store.entries().size(), 1u);
        EXPECT_EQ(store.baseData()->poem, "外部");
        EXPECT_EQ(store.externalSourceModifiedAt(), firstDate);
        EXPECT_EQ(ready, 0);
        store.onZazarDataReady = nullptr;

        // A good file clears the message again.
        write(externalPath(), snapshotJSON("外部", R"({"page_id":"p","date":"2024-03-01"})"), Date(700000000.0));
        store.loadExternalOrBundledSnapshot();
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !store.loadError(); }));
    }
}

TEST_F(ZazarSnapshotTest, MissingExternalFileFallsBackToTheBuiltInWithoutWatch) {
    write(builtInPath(), snapshotJSON("内置"));
    connectExternal();

    ZazarStore store(support());

    ASSERT_TRUE(waitForPoem(store, "内置"));
    EXPECT_EQ(store.externalSourceURL(), std::optional<fs::path>(externalPath()));
    EXPECT_FALSE(store.isWatchingExternalSnapshot());
    EXPECT_FALSE(store.loadError());

    // The file appearing later goes unnoticed until the check runs.
    write(externalPath(), snapshotJSON("外部"));
    ZurevEdaveMac::backgroundPool()->waitForDone();
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_EQ(store.data()->poem, "内置");
    store.checkExternalSnapshotChanged();
    ASSERT_TRUE(waitForPoem(store, "外部"));
    EXPECT_TRUE(store.isWatchingExternalSnapshot());
}

TEST_F(ZazarSnapshotTest, WatchReloadsOnWriteAndOnReplacementAndFallsBackOnDelete) {
    write(builtInPath(), snapshotJSON("内置"));
    write(externalPath(), snapshotJSON("第一版"), Date(700000000.0));
    connectExternal();
    ZazarStore store(support());
    int ready = 0;
    store.onZazarDataReady = [&] { ++ready; };
    ASSERT_TRUE(waitForPoem(store, "第一版"));
    ASSERT_TRUE(store.isWatchingExternalSnapshot());

    // Rewritten in place.
    {
        QFile file(QString::fromStdString(externalPath().string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(snapshotJSON("第二版")));
        file.close();
        setModified(externalPath(), Date(700000100.0));
    }
    ASSERT_TRUE(waitForPoem(store, "第二版"));
    EXPECT_EQ(store.externalSourceModifiedAt(), std::optional<Date>(Date(700000100.0)));

    // A check while the file keeps that date reloads nothing.
    const int readyBefore = ready;
    store.checkExternalSnapshotChanged();
    ZurevEdaveMac::backgroundPool()->waitForDone();
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_EQ(ready, readyBefore);

    // Replaced by another file, as editors save: the new file is watched.
    const fs::path replacement = root / "external.json.new";
    write(replacement, snapshotJSON("第三版"), Date(700000200.0));
    fs::rename(replacement, externalPath());
    ASSERT_TRUE(waitForPoem(store, "第三版"));
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return store.isWatchingExternalSnapshot(); }));
    {
        QFile file(QString::fromStdString(externalPath().string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(snapshotJSON("第四版")));
        file.close();
        setModified(externalPath(), Date(700000300.0));
    }
    ASSERT_TRUE(waitForPoem(store, "第四版"));

    // Deleted: the built-in snapshot again, and nothing left to watch.
    fs::remove(externalPath());
    ASSERT_TRUE(waitForPoem(store, "内置"));
    EXPECT_FALSE(store.isWatchingExternalSnapshot());
    EXPECT_EQ(store.externalSourceURL(), std::optional<fs::path>(externalPath()));
}

TEST_F(ZazarSnapshotTest, OnlyTheLatestLoadApplies) {
    write(externalPath(), snapshotJSON("外部"));
    connectExternal();
    ZazarStore store(support());
    // The decode of the external file is running; disconnecting builds the
    // placeholder diary at once, and the older decode must not replace it.
    store.disconnectExternalSnapshot();
    ASSERT_TRUE(store.data());
    EXPECT_EQ(store.data()->poem, ZazarStore::emptyPoem);
    ZurevEdaveMac::backgroundPool()->waitForDone();
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_EQ(store.data()->poem, ZazarStore::emptyPoem);
    EXPECT_FALSE(store.externalSourceModifiedAt());

    // A reload drops a decode started before it, even one that finishes
    // last: a large external file against a small built-in one.
    std::string many;
    for (int i = 0; i < 4000; ++i) {
        if (i) many += ",";
        many += R"({"page_id":"p-)" + std::to_string(i) + R"(","date":"2024-01-01","daily":"很长的一天"})";
    }
    write(externalPath(), snapshotJSON("大文件", many));
    write(builtInPath(), snapshotJSON("内置"));
    store.setExternalSourceURL(externalPath());
    store.loadExternalOrBundledSnapshot();
    store.setExternalSourceURL(std::nullopt);
    store.reloadSnapshot();
    ASSERT_TRUE(waitForPoem(store, "内置"));
    ZurevEdaveMac::backgroundPool()->waitForDone();
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_EQ(store.data()->poem, "内置");
    EXPECT_TRUE(store.entries().empty());
}

TEST_F(ZazarSnapshotTest, DecodeFinishingAfterTheStoreIsGoneIsDropped) {
    write(builtInPath(), snapshotJSON("内置"));
    for (int i = 0; i < 20; ++i) {
        auto store = std::make_unique<ZazarStore>(support());
        store.reset();
        ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    }
    ZurevEdaveMac::backgroundPool()->waitForDone();
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
}

// At a start the merge waits for the window's first frame; a store gone by
// then takes nothing with it.
TEST_F(ZazarSnapshotTest, ADecodedSnapshotIsMergedOnceTheFirstFrameWaitEnds) {
    write(builtInPath(), snapshotJSON("内置"));
    auto wait = std::make_unique<FirstFrame::Hold>();
    ZazarStore store(support());
    auto gone = std::make_unique<ZazarStore>(support());
    ZurevEdaveMac::backgroundPool()->waitForDone();
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_FALSE(store.data());
    gone.reset();
    wait.reset();
    ASSERT_TRUE(waitForPoem(store, "内置"));
}

// Holds each snapshot merge at its start, on its worker, until the test lets
// it go: merges are numbered in the order they start. Whatever is still held
// when the gate goes is let go, and the pool is waited for.
class MergeGate {
public:
    MergeGate() = default;
    MergeGate(const MergeGate &) = delete;
    MergeGate &operator=(const MergeGate &) = delete;
    ~MergeGate() {
        openAll();
        ZurevEdaveMac::backgroundPool()->waitForDone();
    }

    std::function<void()> hook() {
        return [this] {
            std::unique_lock lock(mutex_);
            const int number = started_++;
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++onMainThread_;
            changed_.wait(lock, [&] { return open_ || released_.contains(number); });
        };
    }
    // Serves the main loop (which hands decoded snapshots to the merge)
    // until `count` merges have started.
    bool waitForStarted(int count) {
        return ZurevEdaveTest::spinUntil([&] { return started() >= count; });
    }
    void release(int number) {
        std::lock_guard lock(mutex_);
        released_.insert(number);
        changed_.notify_all();
    }
    void openAll() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    int onMainThread() {
        std::lock_guard lock(mutex_);
        return onMainThread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::set<int> released_;
    int started_ = 0;
    int onMainThread_ = 0;
};

TEST_F(ZazarSnapshotTest, TheMergeOfAStartAndOfAChangedExternalFileRunsOffTheMainThread) {
    write(externalPath(), snapshotJSON("第一版", R"({"page_id":"p-0309","date":"2024-03-09"})"),
          Date(700000000.0));
    connectExternal();
    MergeGate gate;
    gate.openAll();
    ZazarStore store(support());
    store.onSnapshotMerging = gate.hook();
    int ready = 0;
    store.onZazarDataReady = [&] { ++ready; };
    ASSERT_TRUE(waitForPoem(store, "第一版"));
    // One merge when nothing changed under it.
    EXPECT_EQ(gate.started(), 1);
    EXPECT_EQ(ready, 1);

    write(externalPath(), snapshotJSON("第二版", R"({"page_id":"p-0309","date":"2024-03-09"})"),
          Date(700000100.0));
    store.checkExternalSnapshotChanged();
    ASSERT_TRUE(waitForPoem(store, "第二版"));
    EXPECT_GE(gate.started(), 2);
    EXPECT_EQ(gate.onMainThread(), 0);
    EXPECT_EQ(store.externalSourceModifiedAt(), std::optional<Date>(Date(700000100.0)));
    ASSERT_EQ(store.entries().size(), 1u);
}

// An edit taken while a merge runs on the inputs of before stays: the diary
// shows it from the edit on and never goes back to a state without it.
TEST_F(ZazarSnapshotTest, AnEditMadeWhileTheMergeRunsIsKeptWhenTheMergeLands) {
    const std::string entries = R"({"page_id":"p-0308","date":"2024-03-08","daily":"八日"},)"
                                R"({"page_id":"p-0309","date":"2024-03-09","daily":"九日"})";
    const auto shownDay = [](const ZazarStore &store, const std::string &pageID) -> const ZazarEntry * {
        if (!store.data()) return nullptr;
        for (const ZazarEntry &entry : store.data()->entries)
            if (entry.pageID == pageID) return &entry;
        return nullptr;
    };
    struct Case {
        const char *name;
        std::function<void(ZazarStore &)> edit;
        std::function<bool(const ZazarStore &)> shows;
        UserState before = {};
    };
    UserState written;
    written.entries = {{"p-0308", writtenOverride("清空前写的")}};
    const Case cases[] = {
        {"journal text",
         [](ZazarStore &store) { store.saveWriting(day("p-0308", "2024-03-08"), "合并时写下", std::nullopt); },
         [&](const ZazarStore &store) {
             const ZazarEntry *shown = shownDay(store, "p-0308");
             return shown != nullptr && shown->overview == std::optional<std::string>("合并时写下");
         }},
        {"quick note on a day the snapshot lacks",
         [](ZazarStore &store) {
             const Date noon = ZazarEntry::dateFormatter().date("2024-03-05")->addingSeconds(43200);
             ASSERT_TRUE(store.addQuickCapture("合并时记下", std::nullopt, noon));
         },
         [&](const ZazarStore &store) { return shownDay(store, "ingested-2024-03-05") != nullptr; }},
        {"mood of a day without written text",
         [](ZazarStore &store) {
             store.onMoodScoreChanged = [](const std::string &, std::int64_t, Date) { return true; };
             store.saveMood(day("p-0309", "2024-03-09"), 77);
         },
         [&](const ZazarStore &store) {
             const ZazarEntry *shown = shownDay(store, "p-0309");
             return shown != nullptr && shown->score == std::optional<double>(77.0);
         }},
        {"local journal cleared",
         [](ZazarStore &store) { store.clearLocalJournal(); },
         [&](const ZazarStore &store) {
             const ZazarEntry *shown = shownDay(store, "p-0308");
             return shown != nullptr && !shown->overview;
         },
         written},
    };
    for (const bool reload : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reload ? ", merging a changed file" : ", merging at the start"));
            const fs::path folder = support() / (std::string(c.name) + (reload ? "-reload" : "-start"));
            writeState(c.before, folder);
            write(externalPath(), snapshotJSON("第一版", entries), Date(700000000.0));
            connectExternal();
            MergeGate gate;
            ZazarStore store(folder);
            store.onSnapshotMerging = gate.hook();
            int ready = 0;
            store.onZazarDataReady = [&] { ++ready; };
            int merges = 0;
            if (reload) {
                gate.release(0);
                ASSERT_TRUE(waitForPoem(store, "第一版"));
                merges = 1;
                write(externalPath(), snapshotJSON("第二版", entries), Date(700000100.0));
                store.checkExternalSnapshotChanged();
            }
            ASSERT_TRUE(gate.waitForStarted(merges + 1));

            // What the pages see from the edit on, each time the diary changes.
            std::vector<bool> shown;
            QObject::connect(&store, &ZazarStore::dataChanged, [&] { shown.push_back(c.shows(store)); });
            c.edit(store);
            gate.openAll();
            ASSERT_TRUE(waitForPoem(store, reload ? "第二版" : "第一版"));
            ZurevEdaveMac::backgroundPool()->waitForDone();
            ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());

            EXPECT_TRUE(c.shows(store));
            EXPECT_EQ(std::count(shown.begin(), shown.end(), false), 0);
            // Announced once for the merge that landed, as for any load.
            EXPECT_EQ(ready, reload ? 2 : 1);
            EXPECT_EQ(store.baseData()->poem, reload ? "第二版" : "第一版");
            store.onSnapshotMerging = nullptr;
        }
    }
}

TEST_F(ZazarSnapshotTest, AMergeOfAnOlderLoadLandingLastIsDropped) {
    write(builtInPath(), snapshotJSON("内置"));
    write(externalPath(), snapshotJSON("外部", R"({"page_id":"p","date":"2024-03-01"})"));
    connectExternal();
    MergeGate gate;
    ZazarStore store(support());
    store.onSnapshotMerging = gate.hook();
    ASSERT_TRUE(gate.waitForStarted(1));

    std::vector<std::string> poems;
    QObject::connect(&store, &ZazarStore::dataChanged, [&] { poems.push_back(store.data()->poem); });
    store.setExternalSourceURL(std::nullopt);
    store.reloadSnapshot();
    ASSERT_TRUE(gate.waitForStarted(2));
    gate.release(1);
    ASSERT_TRUE(waitForPoem(store, "内置"));
    gate.release(0);
    ZurevEdaveMac::backgroundPool()->waitForDone();
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());

    EXPECT_EQ(poems, std::vector<std::string>{"内置"});
    EXPECT_TRUE(store.entries().empty());
    EXPECT_EQ(store.baseData()->poem, "内置");
}

TEST_F(ZazarSnapshotTest, AMergeFinishingAfterTheStoreIsGoneIsDropped) {
    write(builtInPath(), snapshotJSON("内置"));
    MergeGate gate;
    auto store = std::make_unique<ZazarStore>(support());
    store->onSnapshotMerging = gate.hook();
    ASSERT_TRUE(gate.waitForStarted(1));
    store.reset();
    gate.openAll();
    ZurevEdaveMac::backgroundPool()->waitForDone();
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
}

TEST_F(ZazarSnapshotTest, DisconnectForgetsTheFileAndLoadsTheBuiltIn) {
    write(builtInPath(), snapshotJSON("内置"));
    write(externalPath(), snapshotJSON("外部"));
    connectExternal();
    ZazarStore store(support());
    ASSERT_TRUE(waitForPoem(store, "外部"));
    store.setExternalSourceError(std::string("读不了"));

    store.disconnectExternalSnapshot();

    EXPECT_FALSE(defaults->get(std::string(ZazarStore::externalSourceKey)));
    EXPECT_FALSE(store.externalSourceURL());
    EXPECT_FALSE(store.externalSourceError());
    EXPECT_FALSE(store.isWatchingExternalSnapshot());
    ASSERT_TRUE(waitForPoem(store, "内置"));
}

TEST_F(ZazarSnapshotTest, SnapshotLoadClearsALocalStateErrorButEditsStayRefused) {
    Files::atomicWrite(support() / "journal.state", bytesOf("not sealed"));
    write(builtInPath(), snapshotJSON("内置"));

    ZazarStore store(support());
    ASSERT_TRUE(store.loadError());
    ASSERT_TRUE(waitForPoem(store, "内置"));
    EXPECT_FALSE(store.loadError());
    EXPECT_TRUE(store.localStateReadFailed());
    EXPECT_THROW(store.persistCurrentState(), ZazarStoreError);
}

TEST_F(ZazarSnapshotTest, ReadAccessors) {
    ZurevEdaveTest::ScopedEnv zone("TZ", std::string("Asia/Shanghai"));
    ZazarEntry::resetDateFormatterForTesting();

    QuickCapture older, newer, pinned;
    older.text = "older";
    older.createdAt = Date(100.0);
    newer.text = "newer";
    newer.createdAt = Date(200.0);
    pinned.text = "pinned";
    pinned.createdAt = Date(300.0);
    pinned.isPinned = true;
    UserState state;
    EntryOverride empty = writtenOverride("");
    state.entries = {{"p-a", empty}, {"p-b", writtenOverride("改写的")}, {"p-c", empty}, {"p-d", empty}};
    state.quickCaptures = std::map<std::string, std::vector<QuickCapture>>{{"2024-03-02", {newer, pinned, older}}};
    state.dailyGoals = std::map<std::string, DailyGoal>{{"2024-03-02", DailyGoal{.title = "读完一章"}}};
    state.letterDrafts = std::map<std::string, std::string>{{"2024-03", "草稿"}};
    writeState(state);
    write(builtInPath(),
          snapshotJSON("内置", R"({"page_id":"p-a","date":"2024-03-02","overview":"概述","daily":"日记"},)"
                               R"({"page_id":"p-z","date":"2024-03-01"},)"
                               R"({"page_id":"p-b","date":"2024-03-02","daily":"日记"})"));
    ZazarStore store(support());
    ASSERT_TRUE(waitForPoem(store, "内置"));

    // 2024-03-02 00:30 in Shanghai is still 2024-03-01 in UTC.
    const Date march2 = Date::fromUnix(1709310600.0);
    ASSERT_EQ(store.entries().size(), 3u);
    EXPECT_EQ(store.entries()[0].pageID, "p-z");
    EXPECT_EQ(store.entries()[1].pageID, "p-a");
    EXPECT_EQ(store.entry(march2).pageID, "p-b");
    EXPECT_EQ(store.dailyGoal(march2)->title, "读完一章");
    EXPECT_FALSE(store.dailyGoal(Date::fromUnix(1709310600.0 - 86400.0)));

    const ZazarEntry blank = store.entry(Date::fromUnix(1709310600.0 + 5 * 86400.0));
    EXPECT_EQ(blank.pageID, "local-2024-03-07");
    EXPECT_EQ(blank.date, "2024-03-07");
    EXPECT_EQ(blank.overview, std::optional<std::string>(""));
    EXPECT_EQ(blank.tags, std::optional<std::vector<std::string>>(std::vector<std::string>{}));
    EXPECT_EQ(blank.category, std::optional<std::string>("随想"));
    EXPECT_FALSE(blank.score);
    EXPECT_FALSE(blank.daily);

    // Override text first, then the day's overview, then its daily text.
    struct OverviewCase {
        ZazarEntry entry;
        std::string expected;
    };
    ZazarEntry withOverview = day("p-a", "2024-03-02");
    withOverview.overview = "概述";
    withOverview.daily = "日记";
    ZazarEntry emptyOverview = day("p-c", "2024-03-02");
    emptyOverview.overview = "";
    emptyOverview.daily = "日记";
    ZazarEntry overridden = day("p-b", "2024-03-02");
    overridden.overview = "概述";
    const OverviewCase overviews[] = {
        {withOverview, "概述"}, {emptyOverview, "日记"}, {day("p-d", "2024-03-02"), ""}, {overridden, "改写的"}};
    for (const OverviewCase &c : overviews) EXPECT_EQ(store.overview(c.entry), c.expected) << c.entry.pageID;

    std::vector<std::string> texts;
    for (const QuickCapture &capture : store.captures(day("x", "2024-03-02"))) texts.push_back(capture.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"pinned", "older", "newer"}));
    EXPECT_TRUE(store.captures(day("x", "2024-03-03")).empty());

    EXPECT_EQ(store.letterDraft("2024-03"), std::optional<std::string>("草稿"));
    EXPECT_FALSE(store.letterDraft("2024-04"));
    ZazarEntry::resetDateFormatterForTesting();
}

TEST_F(ZazarSnapshotTest, ShippedBuiltInSnapshotIsAValidEmptyDiary) {
    // Test programs do not link the application's resource.
    ZazarStore::setBundledSnapshotPath(std::nullopt);
    EXPECT_EQ(ZazarStore::bundledSnapshotPath(), fs::path(":/data.json"));
    EXPECT_FALSE(QFileInfo::exists(":/data.json"));

    const fs::path shipped = fs::path(ZurevEdaveTest::sourceDir()) / "app/Resources/data.json";
    const std::optional<ZazarData> snapshot = ZazarStore::parseSnapshot(shipped);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->poem, "情绪会沉淀，日子会向前。");
    EXPECT_TRUE(snapshot->entries.empty());
    EXPECT_FALSE(ZazarStore::parseSnapshot(root / "absent.json"));
    EXPECT_FALSE(ZazarStore::fileModificationDate(root / "absent.json"));
}

}  // namespace
