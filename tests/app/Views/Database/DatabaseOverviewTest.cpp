// The database page over a real fact store: the table counts, the day's
// records page by page, the goal, and that the page only ever reads.

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <type_traits>

#include "app/Design/LazyRowList.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Views/Database/DatabaseOverviewPage.h"
#include "app/Views/Inspector/InspectorTestSupport.h"
#include "app/Storage/DatabaseCipher.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "support/EventLoop.h"
#include "support/HeldLogReadLocks.h"
#include "support/MainLoopProbe.h"
#include "support/SQLiteThreadTrace.h"
#include "support/TestHome.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using namespace ZurevEdaveTest::Inspector;

namespace {

class DatabaseOverviewTest : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        openStores();
    }

    std::unique_ptr<DatabaseOverviewPage> makePage(V2Store *facts, Date day = at(12)) {
        DatabaseOverviewModel::Stores stores;
        stores.store = facts;
        stores.clock = [this] { return clock; };
        return std::make_unique<DatabaseOverviewPage>(std::move(stores), store.get(), day);
    }

    void event(Date when, std::optional<std::string> app, V2Store *into = nullptr) {
        RawEvent raw;
        raw.id = ZurevEdavePlatform::Uuid::random();
        raw.kind = RawEventKind::appForeground;
        raw.source = RawEventSource::systemApp;
        raw.timestamp = when;
        raw.recordedAt = when;
        raw.payload.appName = std::move(app);
        raw.sourceHash = ZurevEdavePlatform::Crypto::sha256Hex(raw.id.uuidString());
        ASSERT_TRUE((into != nullptr ? into : facts.get())->insertRawEvent(raw));
    }

    void run(Date when, const std::string &output) {
        AnalysisRun stored;
        stored.id = ZurevEdavePlatform::Uuid::random();
        stored.task = TavikTaskKind::monthlyLetter;
        stored.outputText = output;
        stored.createdAt = when;
        ASSERT_TRUE(facts->storeAnalysisRun(stored, std::nullopt, std::nullopt, {}, std::nullopt));
    }
};

// Serves the loop until the page's reads have come back and are drawn.
void loaded(DatabaseOverviewPage &page) {
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !page.model().isLoading(); }));
    page.flushRendering();
}

std::vector<std::string> countTexts(const QWidget *page) {
    std::vector<std::string> counts;
    for (const TavikText *text : page->findChildren<TavikText *>(QStringLiteral("databaseCount")))
        if (text->isVisibleTo(page)) counts.push_back(text->text().toStdString());
    return counts;
}

// The store's error as the page shows it; none when it shows none.
std::optional<std::string> readErrorShown(const QWidget *page) {
    const auto *text = page->findChild<TavikText *>(QStringLiteral("databaseReadError"));
    if (text == nullptr || !text->isVisibleTo(page)) return std::nullopt;
    return text->text().toStdString();
}

}  // namespace

TEST_F(DatabaseOverviewTest, TwentyOneTablesInOrderAndAnUnreadableCountIsUnknownNotZero) {
    event(at(9), std::string("Xcode"));
    event(at(10), std::string("Safari"));
    auto page = makePage(facts.get());
    auto window = host(page.get(), {1000, 2400});
    loaded(*page);
    const auto &rows = page->model().rows();
    ASSERT_EQ(rows.size(), 21u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].table, allV2Tables[i]);
    EXPECT_EQ(rows[0].count, std::optional<std::int64_t>(2));
    const std::vector<std::string> counts = countTexts(page.get());
    ASSERT_EQ(counts.size(), 21u);
    EXPECT_EQ(counts[0], "2 行");
    EXPECT_TRUE(shows(page.get(), "raw_events"));
    EXPECT_TRUE(shows(page.get(), "同步状态"));
    EXPECT_EQ(DatabaseLabels::count(12345), "12345 行");
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("databaseLoadedAt"))->isVisibleTo(page.get()));

    EXPECT_FALSE(readErrorShown(page.get())) << readErrorShown(page.get()).value_or("");

    // A store whose connection never opened: 21 lines, none of them a number,
    // and no day said to be empty.
    std::filesystem::create_directories(root / "a-folder.sqlite");
    V2Store closed(root / "a-folder.sqlite");
    ASSERT_EQ(closed.db(), nullptr);
    auto unreadable = makePage(&closed);
    auto other = host(unreadable.get(), {1000, 2400});
    loaded(*unreadable);
    EXPECT_EQ(countTexts(unreadable.get()), std::vector<std::string>(21, "未知"));
    EXPECT_FALSE(shows(unreadable.get(), "这一天暂无 原始事件 记录。"));
    EXPECT_TRUE(shows(unreadable.get(), "当日记录 · 未知"));
    EXPECT_TRUE(readErrorShown(unreadable.get()));

    // A statement that fails to prepare is unknown as well.
    EXPECT_EQ(DatabaseReadOnly::readInteger(facts->db(), "SELECT COUNT(*) FROM \"no_such_table\""), std::nullopt);
}

TEST_F(DatabaseOverviewTest, FortyOneRecordsPageFromTheNewestAndAnotherDayStartsAtTheNewestAgain) {
    for (int i = 0; i < 41; ++i) event(at(8).addingSeconds(i * 60.0), "App" + std::to_string(i));
    event(at(9, 0, "2026-03-11"), std::string("明天"));
    auto page = makePage(facts.get());
    auto window = host(page.get(), {1000, 2400});
    loaded(*page);
    DatabaseOverviewModel &model = page->model();
    EXPECT_EQ(model.previewWindow(), (DatabasePreviewWindow{0, 41}));
    EXPECT_TRUE(shows(page.get(), "当日记录 · 41 条"));
    EXPECT_TRUE(shows(page.get(), "显示第 2–41 条"));
    ASSERT_EQ(model.previewRows().size(), 40u);
    EXPECT_EQ(model.previewRows().front().title, "App1");
    EXPECT_EQ(model.previewRows().back().title, "App40");
    EXPECT_FALSE(named(page.get(), "databaseNewer")->isEnabled());
    named(page.get(), "databaseOlder")->click();
    loaded(*page);
    EXPECT_TRUE(shows(page.get(), "显示第 1–1 条"));
    ASSERT_EQ(model.previewRows().size(), 1u);
    EXPECT_EQ(model.previewRows().front().title, "App0");
    EXPECT_FALSE(named(page.get(), "databaseOlder")->isEnabled());
    EXPECT_TRUE(named(page.get(), "databaseNewer")->isEnabled());

    // Renders read no list: only load events do.
    const int loads = model.previewLoads();
    for (int i = 0; i < 3; ++i) {
        TavikAppEnvironment::apply(window.get(), i % 2 ? TavikDensity::compact : TavikDensity::standard, false,
                                   TavikPalette::seafoam, ColorScheme::light);
        QCoreApplication::processEvents();
    }
    EXPECT_GT(page->renderCount(), 2);
    EXPECT_EQ(model.previewLoads(), loads);

    model.setSelectedDate(at(12, 0, "2026-03-11"));
    loaded(*page);
    EXPECT_EQ(model.previewWindow(), (DatabasePreviewWindow{0, 1}));
    EXPECT_FALSE(shows(page.get(), "显示第 1–1 条"));
    static_assert(std::is_same_v<decltype(DatabasePreviewWindow::pageIndex), std::int64_t>);
    static_assert(std::is_same_v<decltype(DatabasePreviewWindow::totalCount), std::int64_t>);
}

// A render builds only the panels whose content changed: a goal written
// leaves the counts' and the records' widgets as they are. The day's records
// sit below the counts and are built as they come near, not all with the
// counts.
TEST_F(DatabaseOverviewTest, APanelIsBuiltAgainOnlyWhenItsContentChangedAndRecordsComeAsTheyNear) {
    for (int i = 0; i < 40; ++i) event(at(8).addingSeconds(i * 60.0), "App" + std::to_string(i));
    auto page = makePage(facts.get(), clock);
    auto window = host(page.get(), {1000, 820});
    loaded(*page);
    QCoreApplication::processEvents();
    const QPointer<QWidget> tableRow = page->findChild<QWidget *>(QStringLiteral("databaseTableRow"));
    const QPointer<LazyRowList> records = page->previewPanel()->findChild<LazyRowList *>();
    ASSERT_TRUE(tableRow);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->count(), 40);
    EXPECT_LT(records->builtRowCount(), 40) << "records far below the window wait";

    DailyGoal goal;
    goal.title = "写完周报";
    store->saveDailyGoal(goal, clock);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shows(page.get(), "写完周报"));
    EXPECT_TRUE(tableRow) << "the counts were not built again";
    EXPECT_TRUE(records) << "the records were not built again";

    // Another table builds the records again; the counts stay.
    page->model().selectTable(V2Table::episodes);
    loaded(*page);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tableRow);
    EXPECT_FALSE(records);
    EXPECT_TRUE(shows(page.get(), "这一天暂无 时间段 记录。"));

    page->model().selectTable(V2Table::rawEvents);
    loaded(*page);
    LazyRowList *again = page->previewPanel()->findChild<LazyRowList *>();
    ASSERT_NE(again, nullptr);
    QScrollBar *bar = page->scrollPage()->scrollArea()->verticalScrollBar();
    // Scrolled down step by step, every record is made once it comes near.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] {
        bar->setValue(bar->value() + 200);
        return again->builtRowCount() == 40;
    }));
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("databasePreviewRow")).size(), 40);
}

TEST_F(DatabaseOverviewTest, AnalysisRunsAreReadForTheDayOnly) {
    run(at(23, 59), "深夜的信");
    run(at(0, 0, "2026-03-11"), "第二天的信");
    run(at(0, 0), "");
    auto page = makePage(facts.get());
    loaded(*page);
    ZurevEdaveTest::SQLiteThreadTrace trace;
    page->model().selectTable(V2Table::analysisRuns);
    loaded(*page);
    const auto &rows = page->model().previewRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].detail, "尚无输出");
    EXPECT_EQ(rows[0].source, "本机");
    EXPECT_EQ(rows[1].detail, "深夜的信");
    EXPECT_EQ(rows[1].title, "沃岚信");
    // One statement, bounded by the day.
    bool bounded = false;
    for (const std::string &sql : trace.taken()) {
        if (sql.find("analysis_runs") == std::string::npos) continue;
        EXPECT_NE(sql.find("created_at >="), std::string::npos) << sql;
        bounded = true;
    }
    EXPECT_TRUE(bounded);

    // A stored answer of megabytes reaches the window as the start a row
    // shows, cut at a character.
    run(at(12), std::string(1, 'a') + [] {
        std::string text;
        for (int i = 0; i < 1'400'000; ++i) text += "长";
        return text;
    }());
    page->model().refresh();
    loaded(*page);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_LT(rows[1].detail.size(), 700u);
    EXPECT_TRUE(rows[1].detail.ends_with("长…")) << rows[1].detail.substr(rows[1].detail.size() - 10);

    // So no text of the page is longer than a row shows, and resizing the
    // window lays out nothing of megabytes.
    auto window = host(page.get(), {1000, 1400});
    page->flushRendering();
    for (const TavikText *text : page->findChildren<TavikText *>()) EXPECT_LT(text->text().size(), 700);
    ZurevEdaveTest::MainLoopProbe probe;
    for (int width : {700, 1200, 820, 1000}) {
        window->resize(width, 1400);
        QCoreApplication::processEvents();
    }
    EXPECT_LT(probe.longestGap(), 1000) << "a resize laid out the whole answer";
}

TEST_F(DatabaseOverviewTest, ThePageOnlyReadsAndItsOnlyStatementIsACountOfAListedTable) {
    event(at(9), std::string("Xcode"));
    // A statement that would write is never stepped.
    EXPECT_EQ(DatabaseReadOnly::readInteger(facts->db(), "DELETE FROM \"raw_events\""), std::nullopt);
    EXPECT_EQ(DatabaseReadOnly::readInteger(facts->db(), "UPDATE \"raw_events\" SET timestamp = 0"), std::nullopt);
    EXPECT_EQ(DatabaseReadOnly::readInteger(facts->db(), DatabaseReadOnly::countStatement(V2Table::rawEvents)),
              std::optional<std::int64_t>(1));
    EXPECT_EQ(DatabaseReadOnly::countStatement(V2Table::artifactDependencies),
              "SELECT COUNT(*) FROM \"artifact_dependencies\"");

    // The page's sources hold no SQL of their own beyond the count, and never
    // run a statement unprepared.
    const std::filesystem::path folder = std::filesystem::path(ZurevEdaveTest::sourceDir()) / "app/Views/Database";
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(source.find("sqlite3_exec"), std::string::npos);
        EXPECT_EQ(source.find("PRAGMA"), std::string::npos);
        // Errors are those of the page's own connection, never the shared store's.
        EXPECT_EQ(source.find("store->lastError"), std::string::npos);
        const std::regex sql(R"((SELECT|INSERT|UPDATE|DELETE|DROP|CREATE|ALTER|REPLACE|ATTACH)\s)");
        for (auto it = std::sregex_iterator(source.begin(), source.end(), sql); it != std::sregex_iterator(); ++it)
            EXPECT_EQ(source.compare(static_cast<std::size_t>(it->position()), 21, "SELECT COUNT(*) FROM "), 0)
                << it->str();
    }
    EXPECT_GE(files, 4);
}

TEST_F(DatabaseOverviewTest, TheGoalFollowsTheDiaryWithoutAReload) {
    auto page = makePage(facts.get(), clock);
    auto window = host(page.get(), {1000, 2400});
    loaded(*page);
    EXPECT_TRUE(shows(page.get(), "这一天没有用户设定的目标记录。"));
    const int loads = page->model().countLoads();
    DailyGoal goal;
    goal.title = "写完周报";
    goal.isCompleted = true;
    store->saveDailyGoal(goal, clock);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(page.get(), "写完周报"));
    EXPECT_TRUE(shows(page.get(), "用户手动确认完成"));
    EXPECT_EQ(page->model().countLoads(), loads);
    named(page.get(), "databaseRefresh")->click();
    EXPECT_EQ(page->model().countLoads(), loads + 1);
    loaded(*page);
}

// The store is locked while the page opens: another process holds every
// read lock of the store's log (the store itself stays open), or a
// connection keeps its file to itself; or the file is damaged. The locks are
// held until the page has told what it read, so a window that waited on the
// store would wait for the page's whole lock wait at least, and on the
// store's own connection for seconds. Every statement of the page runs off
// the window's thread, the window goes on meanwhile (its longest pause is
// drawing the tall page once), every count is unknown, no day is said to
// hold 0 records, and the store's error is shown in Chinese.
TEST_F(DatabaseOverviewTest, ALockedOrDamagedStoreIsToldWithoutHoldingTheWindow) {
    // A store of its own, read by nothing but the page.
    V2Store busy(root / "busy" / "facts.sqlite");
    event(at(9), std::string("Xcode"), &busy);
    ZurevEdaveTest::HeldLogReadLocks readLocks(*busy.databaseURL());
    ASSERT_TRUE(readLocks.held());

    // A connection that keeps the file's lock to itself: nobody else reads it
    // while it is open.
    const std::filesystem::path lockedFile = root / "locked" / "facts.sqlite";
    std::filesystem::create_directories(lockedFile.parent_path());
    sqlite3 *holder = DatabaseCipher::open(lockedFile, V2Store::purpose, DatabaseCipher::createFlags);
    ASSERT_EQ(sqlite3_exec(holder,
                           "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; "
                           "CREATE TABLE held(x); INSERT INTO held VALUES (1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(holder);
    V2Store locked(lockedFile);

    std::filesystem::path damagedFile = root / "damaged" / "facts.sqlite";
    std::filesystem::create_directories(damagedFile.parent_path());
    ZurevEdavePlatform::Files::atomicWrite(damagedFile, ZurevEdavePlatform::Bytes(64 << 10, 0xA5));
    V2Store damaged(damagedFile);

    struct Case {
        const char *name;
        V2Store *store;
        bool locked;
    };
    for (const Case &c : {Case{"log's read locks held", &busy, true}, Case{"file kept to itself", &locked, true},
                          Case{"damaged", &damaged, false}}) {
        SCOPED_TRACE(c.name);
        ZurevEdaveTest::SQLiteThreadTrace trace;
        ZurevEdaveTest::MainLoopProbe probe;
        QElapsedTimer opening;
        opening.start();
        auto page = makePage(c.store);
        auto window = host(page.get(), {1000, 2400});
        loaded(*page);
        EXPECT_GT(trace.connections(), 0);
        EXPECT_EQ(trace.onWindowThread(), 0) << "the window read the store";
        if (c.locked) {
            EXPECT_GE(opening.elapsed(), DatabaseOverviewModel::busyMilliseconds) << "no lock was met";
        }
        EXPECT_LT(probe.longestGap(), 1000) << "the window waited";
        EXPECT_EQ(countTexts(page.get()), std::vector<std::string>(21, "未知"));
        EXPECT_TRUE(shows(page.get(), "当日记录 · 未知"));
        EXPECT_FALSE(shows(page.get(), "当日记录 · 0 条"));
        ASSERT_TRUE(page->model().readError());
        const std::string error = *page->model().readError();
        EXPECT_TRUE(error.find(c.locked ? "占用" : "损坏") != std::string::npos) << error;
        EXPECT_EQ(readErrorShown(page.get()), "数据库读取失败：" + error);
    }
    readLocks.release();
    sqlite3_close(holder);

    // Once the locks are given back, the page reads the store again.
    auto page = makePage(&busy);
    auto window = host(page.get(), {1000, 2400});
    loaded(*page);
    EXPECT_EQ(countTexts(page.get()).front(), "1 行");
    EXPECT_FALSE(page->model().readError());
}
