// The ingestion store over real neighbours: its settings and their keys, the
// daily schedule and its capture window, capture runs with their status and
// error texts, the record file, retention, export and the legacy database
// hand-off.

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "IngestionStoreHarness.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "support/SQLiteTestQueries.h"
#include "support/SQLiteThreadTrace.h"
#include "support/TestHome.h"

namespace ZurevEdaveMac {
// Reaches the legacy database's open connection, to look at its rows and to
// make it refuse writes.
struct AppDatabaseTestAccess {
    static sqlite3 *connection(AppDatabase &database) { return database.db_; }
};
}  // namespace ZurevEdaveMac

using namespace ZurevEdaveMac;
using namespace IngestionTest;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
namespace fs = std::filesystem;
namespace Files = ZurevEdavePlatform::Files;

namespace {

constexpr const char *databaseRefused = "今日数据未能写入数据库，请稍后重试。原始记录已保留在本机。";

// Another connection of the legacy database holding its write lock, from
// construction (once taken) until release().
class HeldLegacyWriteLock {
public:
    explicit HeldLegacyWriteLock(const fs::path &file)
        : holder_([this, file] {
              AppDatabase other(file);
              other.transaction([this](sqlite3 *) {
                  std::unique_lock lock(mutex_);
                  held_ = true;
                  changed_.notify_all();
                  changed_.wait(lock, [this] { return released_; });
                  return false;
              });
          }) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    ~HeldLegacyWriteLock() {
        release();
        holder_.join();
    }
    HeldLegacyWriteLock(const HeldLegacyWriteLock &) = delete;
    HeldLegacyWriteLock &operator=(const HeldLegacyWriteLock &) = delete;

    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::thread holder_;
};

std::size_t countStartingWith(const std::vector<std::string> &statements, std::string_view start) {
    return static_cast<std::size_t>(std::count_if(statements.begin(), statements.end(),
                                                  [&](const std::string &sql) { return sql.starts_with(start); }));
}

class DataIngestionStoreTest : public StoreTest {
protected:
    DataIngestionStoreTest() {
        // No bundled diary: the diary store holds only what a capture hands it.
        ZazarStore::setBundledSnapshotPath(folder / "no-bundled-data.json");
        exportFile = folder / "phone" / "tavik-diary-user-data.json";
    }
    ~DataIngestionStoreTest() override { ZazarStore::setBundledSnapshotPath(std::nullopt); }

    sqlite3 *legacyConnection() { return AppDatabaseTestAccess::connection(*legacy); }
    std::string legacyDays(const std::string &table) {
        std::string days;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(legacyConnection(), ("SELECT date FROM " + table + " ORDER BY date").c_str(), -1, &statement,
                           nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            days += (days.empty() ? "" : ",") +
                    std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return days;
    }
    void refuseLegacyWrites() {
        exec(legacyConnection(),
             "CREATE TRIGGER refuse_insert BEFORE INSERT ON daily_records BEGIN SELECT RAISE(ABORT, 'refused'); END;"
             "CREATE TRIGGER refuse_update BEFORE UPDATE ON daily_records BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    // A store whose phone export is the fixture file.
    std::unique_ptr<DataIngestionStore> storeWithFixtureExport() {
        const auto bytes = Files::readFile(ZurevEdaveTest::fixtureDir() + "/tavik-diary-user-data.json");
        writeExport(exportFile, std::string(bytes.begin(), bytes.end()));
        defaults->set("ingestion.sourcePath", exportFile.string());
        return makeStore();
    }
    fs::path recordFile() const { return folder / "support" / "ZurevEdaveMac" / "Ingestion" / "daily-capture.bin"; }

    fs::path exportFile;
};

// MARK: Settings

TEST_F(DataIngestionStoreTest, AFreshInstallationHasItsDefaultsAndTakesTheProjectExportOnlyWhenItExists) {
    for (const bool projectFolderExists : {false, true}) {
        SCOPED_TRACE(projectFolderExists);
        defaults = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
        fs::remove_all(folder / "install" / "data");
        if (projectFolderExists) fs::create_directories(folder / "install" / "data");
        const auto store = makeStore();
        EXPECT_TRUE(store->enabled());
        EXPECT_EQ(store->captureTimeLabel(), "22:30");
        EXPECT_TRUE(store->collectsHealth() && store->collectsChrome() && store->collectsNotes() &&
                    store->collectsScreenTime());
        EXPECT_EQ(store->retentionDays(), 0);
        // No sync folder chosen: no default phone export location.
        EXPECT_EQ(store->sourceURL(), store->defaultSource());
        EXPECT_FALSE(store->sourceURL());
        EXPECT_EQ(store->lastStatus(), "尚未采集");
        EXPECT_FALSE(store->lastCaptureDate() || store->dailyRecord() || store->lastError());
        if (projectFolderExists) {
            const fs::path target = folder / "install" / "data" / "ios-user-data.json";
            EXPECT_EQ(store->exportURL(), target);
            EXPECT_EQ(defaults->stringValue("ingestion.exportPath"), target.string());
            EXPECT_EQ(defaults->boolValue("ingestion.exportExplicitlyEnabled"), true);
        } else {
            EXPECT_FALSE(store->exportURL());
            EXPECT_FALSE(defaults->get("ingestion.exportPath"));
            // Nothing was chosen, so nothing is written: the folder is still
            // taken once it appears.
            EXPECT_FALSE(defaults->get("ingestion.exportExplicitlyEnabled"));
            fs::create_directories(folder / "install" / "data");
            EXPECT_EQ(makeStore()->exportURL(), folder / "install" / "data" / "ios-user-data.json");
        }
    }
}

TEST_F(DataIngestionStoreTest, SettersStoreTheirKeysAndWrongTypesReadAsDefaults) {
    {
        const auto store = makeStore();
        store->setEnabled(false);
        store->setCaptureHour(7);
        store->setCaptureMinute(5);
        store->setCollectsChrome(false);
        store->setRetentionDays(90);
        EXPECT_EQ(store->captureTimeLabel(), "07:05");
    }
    EXPECT_EQ(defaults->boolValue("ingestion.enabled"), false);
    EXPECT_EQ(defaults->integerValue("ingestion.captureHour"), 7);
    EXPECT_EQ(defaults->integerValue("ingestion.retentionDays"), 90);
    const auto reread = makeStore();
    EXPECT_FALSE(reread->enabled());
    EXPECT_EQ(reread->captureTimeLabel(), "07:05");
    EXPECT_FALSE(reread->collectsChrome());
    EXPECT_EQ(reread->retentionDays(), 90);

    // A value of the wrong type is not read (and not rewritten); a stored
    // source path whose file is gone gives the default location.
    defaults = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    defaults->set("ingestion.captureHour", "7");
    defaults->set("ingestion.collectsNotes", std::int64_t{0});
    defaults->set("ingestion.retentionDays", 30.0);
    defaults->set("ingestion.enabled", std::int64_t{0});
    defaults->set("ingestion.sourcePath", (folder / "gone.json").string());
    const auto typed = makeStore();
    EXPECT_EQ(typed->captureHour(), 22);
    EXPECT_TRUE(typed->collectsNotes());
    EXPECT_EQ(typed->retentionDays(), 0);
    // "enabled" takes the Boolean reading of any stored value.
    EXPECT_FALSE(typed->enabled());
    EXPECT_EQ(typed->sourceURL(), typed->defaultSource());
    EXPECT_EQ(defaults->stringValue("ingestion.captureHour"), "7");
    EXPECT_EQ(defaults->stringValue("ingestion.sourcePath"), (folder / "gone.json").string());
}

// MARK: Schedule

TEST_F(DataIngestionStoreTest, TheScheduleIsOnOnlyWhileEnabled) {
    const auto store = makeStore();
    store->restartSchedule();
    EXPECT_TRUE(store->hasSchedule());
    EXPECT_EQ(store->lastStatus(), "每日 22:30 自动采集与 AI 时间线整理已开启");
    store->setEnabled(false);
    store->restartSchedule();
    EXPECT_FALSE(store->hasSchedule());
    EXPECT_EQ(store->lastStatus(), "定时采集与 AI 分析已关闭");
    store->stop();
    EXPECT_EQ(store->lastStatus(), "定时采集已停止");
}

TEST_F(DataIngestionStoreTest, ATickCapturesOnlyInsideTheCaptureWindow) {
    struct Case {
        const char *moment;
        int hour;
        int minute;
        bool captures;
    };
    const Case cases[] = {
        {"2025-03-08 22:29:59", 22, 30, false},
        {"2025-03-08 22:30:00", 22, 30, true},
        {"2025-03-08 23:59:00", 22, 30, true},
        {"2025-03-09 00:10:00", 22, 30, false},
        {"2025-03-08 12:00:00", 22, 30, false},
        // A window that midnight cuts short.
        {"2025-03-08 23:59:59", 23, 45, true},
        {"2025-03-09 00:00:00", 23, 45, false},
        // Two hours after the capture moment the window has closed.
        {"2025-03-08 10:29:59", 8, 30, true},
        {"2025-03-08 10:30:00", 8, 30, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.moment);
        defaults = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
        defaults->set("ingestion.captureHour", c.hour);
        defaults->set("ingestion.captureMinute", c.minute);
        clock = local(c.moment);
        fs::remove_all(folder / "support");
        const auto store = makeStore();
        const std::string before = store->lastStatus();
        if (c.captures) {
            bool started = false;
            QObject::connect(store.get(), &DataIngestionStore::changed, [&] { started |= store->isRunning(); });
            store->checkCaptureTime();
            ASSERT_TRUE(spinUntil([&] { return started && !store->isRunning(); }));
            EXPECT_EQ(store->lastCaptureDate(), ZazarEntry::dateFormatter().string(clock));
        } else {
            store->checkCaptureTime();
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            EXPECT_FALSE(store->isRunning());
            EXPECT_FALSE(store->lastCaptureDate());
            EXPECT_EQ(store->lastStatus(), before);
        }
    }
}

TEST_F(DataIngestionStoreTest, ADayAlreadyCapturedIsNotCapturedAgain) {
    const auto store = makeStore();
    captureAndWait(*store);
    ASSERT_EQ(store->lastCaptureDate(), "2025-03-08");
    const int reads = chromeReads;
    clock = local("2025-03-08 22:45:00");
    store->checkCaptureTime();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(store->isRunning());
    EXPECT_EQ(chromeReads, reads);
}

TEST_F(DataIngestionStoreTest, ConnectingASourceNeedsAnExistingFileAndResetsTheHash) {
    const auto store = makeStore();
    captureAndWait(*store);
    const std::string hash = store->sourceHash();
    ASSERT_EQ(hash.size(), 64u);

    store->connectSource(folder / "missing.json");
    EXPECT_EQ(store->lastError(), "数据源文件不存在。");
    EXPECT_EQ(store->sourceURL(), store->defaultSource());
    EXPECT_EQ(store->sourceHash(), hash);
    EXPECT_FALSE(store->isRunning());

    writeExport(exportFile, R"({"moodScores": {"2025-03-08": 64}})");
    bool started = false;
    QObject::connect(store.get(), &DataIngestionStore::changed, [&] { started |= store->isRunning(); });
    store->connectSource(exportFile);
    EXPECT_EQ(store->sourceHash(), "");
    EXPECT_EQ(defaults->stringValue("ingestion.sourceHash"), "");
    EXPECT_EQ(defaults->stringValue("ingestion.sourcePath"), exportFile.string());
    EXPECT_TRUE(store->hasSchedule());
    EXPECT_FALSE(store->lastError());
    ASSERT_TRUE(spinUntil([&] { return started && !store->isRunning(); }));
    EXPECT_EQ(store->dailyRecord()->moodScore, 64);
    EXPECT_NE(store->sourceHash(), hash);
    EXPECT_TRUE(store->lastSourceModifiedAt());
}

// MARK: Capture runs

TEST_F(DataIngestionStoreTest, ACaptureStoresTheDayEverywhereAndReportsItsSummary) {
    chromeVisits = {{"https://www.example.com/a", "A", local("2025-03-08 21:00:00"), 1, "example.com"},
                    {"https://docs.example.org/b", "B", local("2025-03-08 20:00:00"), 1, "docs.example.org"}};
    changedNotes = {{"购物清单", local("2025-03-08 19:00:00")}};
    const auto store = storeWithFixtureExport();
    ZazarStore diary(folder / "diary");
    store->attach(&diary, nullptr, nullptr);
    const Trace trace = captureTracing(*store);

    ASSERT_TRUE(store->dailyRecord());
    const DailyCaptureRecord &record = *store->dailyRecord();
    EXPECT_EQ(record.date, "2025-03-08");
    EXPECT_EQ(record.moodScore, 73);
    EXPECT_EQ(record.sleepHours, 7.46);
    EXPECT_EQ(record.exerciseSteps, 1234);
    EXPECT_EQ(record.quickNotes.size(), 2u);
    EXPECT_EQ(record.chromeTotalVisits, 2);
    EXPECT_EQ(store->lastStatus(), "采集完成 · 心情 73 · 睡眠 7.5h · 步数 1234 · 浏览 2 页 · 备忘录 1 条");
    EXPECT_FALSE(store->lastError());
    EXPECT_FALSE(store->isRunning());
    // Phone data for today: no "not synced" notice on the way.
    for (const std::string &status : trace.statuses) EXPECT_EQ(status.find("今日 iOS 数据未同步"), std::string::npos);

    EXPECT_EQ(store->lastCaptureDate(), "2025-03-08");
    EXPECT_EQ(defaults->stringValue("ingestion.lastCaptureDate"), "2025-03-08");
    EXPECT_EQ(defaults->stringValue("ingestion.sourceHash"), store->sourceHash());
    EXPECT_EQ(store->lastIngestedAt(), clock);
    EXPECT_TRUE(store->lastSourceModifiedAt());

    // The legacy database holds the day and the phone history of the other days.
    EXPECT_EQ(single(legacyConnection(), "SELECT chrome_visit_count FROM daily_records WHERE date = '2025-03-08'"),
              "2");
    EXPECT_EQ(legacyDays("mood_scores"), "2025-03-08,2025-03-11");
    // The diary store shows the day's score.
    EXPECT_EQ(diary.ingestedScores().at("2025-03-08"), 73);
    // One snapshot event carries the hash of the phone data.
    const auto snapshots = facts->rawEvents(clock.addingSeconds(-1), clock.addingSeconds(1));
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].kind, RawEventKind::ingestionSnapshot);
    EXPECT_EQ(snapshots[0].sourceHash, store->sourceHash());
    EXPECT_EQ(snapshots[0].payload.metrics->steps, 1234);

    // The sealed file is loaded by the next store, which hands it on again.
    const auto next = makeStore();
    ASSERT_TRUE(next->dailyRecord());
    EXPECT_EQ(next->lastStatus(), "已加载上次采集结果 · 心情 73 · 睡眠 7.5h · 步数 1234 · 浏览 2 页 · 备忘录 1 条");
    EXPECT_EQ(next->lastCaptureDate(), "2025-03-08");
    EXPECT_EQ(next->dailyRecord()->chromeVisits.size(), 2u);
}

TEST_F(DataIngestionStoreTest, ExportWarningsShowDuringTheRunAndStayAfterIt) {
    struct Case {
        const char *content;
        const char *warning;
    };
    const Case cases[] = {
        // A top-level fragment parses, and is no object.
        {"42", "旧版 iOS 快照不是 JSON 对象；继续使用加密同步事件和本机采集。"},
        {"[]", "旧版 iOS 快照不是 JSON 对象；继续使用加密同步事件和本机采集。"},
        {"{\"moodScores\": ", "旧版 iOS 快照无法读取；继续使用加密同步事件和本机采集：文件内容不是有效的 JSON。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        writeExport(exportFile, c.content);
        defaults->set("ingestion.sourcePath", exportFile.string());
        const auto store = makeStore();
        const Trace trace = captureTracing(*store);
        EXPECT_NE(std::find(trace.errors.begin(), trace.errors.end(), std::optional<std::string>(c.warning)),
                  trace.errors.end());
        EXPECT_EQ(store->lastError(), c.warning);
        EXPECT_EQ(store->lastStatus(), std::string("采集完成 · ") + c.warning);
    }
}

TEST_F(DataIngestionStoreTest, WithoutPhoneDataForTodayTheRunSaysSoAndGoesOn) {
    writeExport(exportFile, R"({"moodScores": {"2025-03-07": 50}})");
    defaults->set("ingestion.sourcePath", exportFile.string());
    const auto store = makeStore();
    const Trace trace = captureTracing(*store);
    EXPECT_NE(std::find(trace.statuses.begin(), trace.statuses.end(),
                        "今日 iOS 数据未同步（2025-03-08）；继续采集 Mac 本地来源。"),
              trace.statuses.end());
    EXPECT_EQ(store->lastCaptureDate(), "2025-03-08");
    EXPECT_FALSE(store->dailyRecord()->moodScore);
    EXPECT_EQ(legacyDays("mood_scores"), "2025-03-07");
}

TEST_F(DataIngestionStoreTest, SwitchesOffLeaveThePhoneHistoryButNoValuesInTheRecord) {
    chromeVisits = {{"https://example.com/", "", local("2025-03-08 21:00:00"), 1, "example.com"}};
    const auto store = storeWithFixtureExport();
    store->setCollectsHealth(false);
    store->setCollectsChrome(false);
    store->setCollectsNotes(false);
    store->setCollectsScreenTime(false);
    const Trace trace = captureTracing(*store);
    EXPECT_EQ(chromeReads, 0);
    EXPECT_EQ(notesReads, 0);
    const DailyCaptureRecord &record = *store->dailyRecord();
    EXPECT_FALSE(record.iosDataAvailable);
    EXPECT_FALSE(record.moodScore || record.sleepHours || record.sleepDeepMinutes || record.sleepREMMinutes ||
                 record.exerciseSteps || record.exerciseDistanceKM || record.exerciseEnergyKcal ||
                 record.screenTimeMinutes);
    EXPECT_TRUE(record.quickNotes.empty() && record.chromeVisits.empty());
    EXPECT_EQ(record.mixedOverview, "今天没有记录到有效数据。");
    // The phone data was there for today (no notice), and its history was written.
    for (const std::string &status : trace.statuses) EXPECT_EQ(status.find("今日 iOS 数据未同步"), std::string::npos);
    EXPECT_EQ(legacyDays("mood_scores"), "2025-03-11");
    EXPECT_EQ(store->sourceHash().size(), 64u);
}

TEST_F(DataIngestionStoreTest, ALegacyDatabaseRefusingTheDayFailsTheRunAndKeepsTheRecordFile) {
    const auto store = storeWithFixtureExport();
    captureAndWait(*store);
    const DailyCaptureRecord previous = *store->dailyRecord();

    refuseLegacyWrites();
    clock = local("2025-03-09 22:31:00");
    captureAndWait(*store);
    EXPECT_EQ(store->lastStatus(), "采集失败");
    EXPECT_EQ(store->lastError(), databaseRefused);
    EXPECT_FALSE(store->isRunning());
    // The published record and the capture date did not advance...
    EXPECT_EQ(store->dailyRecord()->date, previous.date);
    EXPECT_EQ(store->lastCaptureDate(), "2025-03-08");
    EXPECT_EQ(defaults->stringValue("ingestion.lastCaptureDate"), "2025-03-08");
    // ...but the sealed file already holds the new day.
    const auto bytes = StateEncryption::decrypt(Files::readFile(recordFile()));
    const DailyCaptureRecord sealed = DailyCaptureRecord::fromJson(
        ZurevEdavePlatform::parseJson(std::string(bytes.begin(), bytes.end())), JsonDateCoding::iso8601);
    EXPECT_EQ(sealed.date, "2025-03-09");
}

// The day's writes run on the worker: while a capture stores its day (the
// snapshot event, the day's row, the purge of days past retention) the
// window's thread runs no statement on either database.
TEST_F(DataIngestionStoreTest, TheDaysDatabaseWritesRunOffTheWindowsThread) {
    IngestedUserData history;
    history.moodScores = {{"2024-01-05", 40}};
    legacy->saveIOSHistory(history, std::nullopt);
    const auto store = storeWithFixtureExport();
    store->setRetentionDays(30);
    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(legacyConnection());
    trace.watch(facts->db());
    captureAndWait(*store);
    ASSERT_EQ(store->lastStatus().rfind("采集完成", 0), 0u) << store->lastStatus();

    const std::vector<std::string> taken = trace.taken();
    const auto ran = [&](std::string_view part) {
        return std::any_of(taken.begin(), taken.end(),
                           [&](const std::string &sql) { return sql.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(ran("daily_records") && ran("INTO raw_events") && ran("DELETE FROM mood_scores"));
    EXPECT_EQ(trace.takenOnWindowThread(), std::vector<std::string>{});
    EXPECT_EQ(single(legacyConnection(), "SELECT chrome_visit_count FROM daily_records WHERE date = '2025-03-08'"),
              "0");
    EXPECT_EQ(legacyDays("mood_scores"), "2025-03-08,2025-03-11");
}

// A legacy database another connection holds locked keeps the capture
// waiting on the worker, never the window: the day is saved once the lock is
// let go, a run stopped meanwhile ends cancelled with nothing published, and
// a lock held past the database's patience ends the run with the refusal.
TEST_F(DataIngestionStoreTest, ALockedLegacyDatabaseHoldsTheCaptureNotTheWindow) {
    struct Case {
        const char *name;
        bool released;
        bool stopped;
        const char *status;
        std::optional<std::string> error;
        std::optional<std::string> capturedDay;
    };
    const Case cases[] = {
        {"let go", true, false, "采集完成", std::nullopt, "2025-03-08"},
        {"stopped while waiting", true, true, "采集已取消。", std::nullopt, std::nullopt},
        {"held to the end", false, false, "采集失败", databaseRefused, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No record file or day row of the case before.
        fs::remove_all(folder / "support");
        exec(legacyConnection(), "DELETE FROM daily_records");
        ZurevEdaveTest::SQLiteThreadTrace trace;
        trace.watch(legacyConnection());
        std::optional<HeldLegacyWriteLock> lock;
        std::size_t beginsBeforeLock = 0;
        std::atomic<bool> locked = false;
        // The notes are read on the worker after the phone history is
        // written and before the day's writes: the lock is taken there.
        auto lockingEnvironment = environment();
        lockingEnvironment.readNotes = [&] {
            lock.emplace(folder / "legacy" / "tavik-zazar.db");
            beginsBeforeLock = countStartingWith(trace.taken(), "BEGIN");
            locked = true;
            return std::vector<DailyNoteEntry>{};
        };
        defaults = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
        lockingEnvironment.defaults = defaults;
        DataIngestionStore store(lockingEnvironment);

        bool started = false;
        bool ended = false;
        const QMetaObject::Connection watch = QObject::connect(&store, &DataIngestionStore::changed, [&] {
            if (store.isRunning()) started = true;
            if (started && !store.isRunning()) ended = true;
        });
        store.captureNow(false);
        // The day's save has begun and waits on the lock.
        ASSERT_TRUE(
            spinUntil([&] { return locked && countStartingWith(trace.taken(), "BEGIN") > beginsBeforeLock; }));
        EXPECT_TRUE(store.isRunning());
        EXPECT_EQ(countStartingWith(trace.takenOnWindowThread(), "BEGIN"), 0u);
        if (c.stopped) store.stop();
        if (c.released) lock->release();
        EXPECT_TRUE(spinUntil([&] { return ended; })) << "capture did not end";
        QObject::disconnect(watch);
        lock.reset();

        EXPECT_EQ(store.lastStatus().rfind(c.status, 0), 0u) << store.lastStatus();
        EXPECT_EQ(store.lastError(), c.error);
        EXPECT_EQ(store.lastCaptureDate(), c.capturedDay);
        EXPECT_EQ(legacyDays("daily_records"), c.released ? "2025-03-08" : "");
    }
}

TEST_F(DataIngestionStoreTest, AFailedSnapshotEventKeepsItsStatusAndTheRunCompletes) {
    exec(facts->db(), "CREATE TRIGGER refuse BEFORE INSERT ON raw_events BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // A day with figures, so the capture has a snapshot to write.
    const auto store = storeWithFixtureExport();
    captureAndWait(*store);
    EXPECT_EQ(store->lastStatus().rfind("V2 事实库写入失败：", 0), 0u) << store->lastStatus();
    EXPECT_FALSE(store->lastError());
    EXPECT_EQ(store->lastCaptureDate(), "2025-03-08");
    EXPECT_TRUE(store->dailyRecord());
}

TEST_F(DataIngestionStoreTest, StoppingDuringTheBrowserReadCancelsAfterTheReaderFinished) {
    auto store = makeStore();
    auto environmentWithStop = environment();
    DataIngestionStore *target = nullptr;
    environmentWithStop.readChrome = [&] {
        ++chromeReads;
        QMetaObject::invokeMethod(
            target, [&] { target->stop(); }, Qt::BlockingQueuedConnection);
        return ChromeHistoryReader::ReadResult{};
    };
    store = std::make_unique<DataIngestionStore>(environmentWithStop);
    target = store.get();
    const auto storeWithFile = store.get();
    writeExport(exportFile, R"({"moodScores": {"2025-03-07": 50}})");
    storeWithFile->setSourceURL(exportFile);
    captureAndWait(*store);
    EXPECT_EQ(chromeReads, 1);
    EXPECT_EQ(notesReads, 0);
    EXPECT_EQ(store->lastStatus(), "采集已取消。");
    EXPECT_FALSE(store->lastError());
    EXPECT_FALSE(store->lastCaptureDate());
    // The phone history written before the reader stays written.
    EXPECT_EQ(legacyDays("mood_scores"), "2025-03-07");
}

TEST_F(DataIngestionStoreTest, AnUnreadableBrowserHistoryIsNamedAndTheRestIsCollected) {
    chromeWarning = std::string(ChromeHistoryReader::lockedWarning);
    changedNotes = {{"购物清单", local("2025-03-08 19:00:00")}};
    const auto store = makeStore();
    captureAndWait(*store);
    EXPECT_EQ(store->lastError(), std::string(ChromeHistoryReader::lockedWarning));
    EXPECT_EQ(store->lastStatus(), "采集完成 · 备忘录 1 条 · " + std::string(ChromeHistoryReader::lockedWarning));
    EXPECT_EQ(store->lastCaptureDate(), "2025-03-08");
}

// MARK: The record file

TEST_F(DataIngestionStoreTest, AnUnreadableRecordFileFallsBackToTheOlderSnapshot) {
    const fs::path ingestion = folder / "support" / "ZurevEdaveMac" / "Ingestion";
    fs::create_directories(ingestion);
    Files::atomicWrite(recordFile(), ZurevEdavePlatform::bytesOf("not sealed"));
    {
        const auto store = makeStore();
        EXPECT_FALSE(store->dailyRecord());
        EXPECT_EQ(store->lastStatus(), "尚未采集");
        EXPECT_FALSE(store->lastError());
    }
    IngestedUserData older;
    older.version = 1;
    older.syncedAt = Date(760000000);
    older.moodScores = {{"2025-03-01", 60}};
    const std::string json = ZurevEdavePlatform::encodeJson(toJson(older));
    Files::atomicWrite(ingestion / "health-snapshot.bin", StateEncryption::encrypt(ZurevEdavePlatform::bytesOf(json)));
    {
        const auto store = makeStore();
        EXPECT_FALSE(store->dailyRecord());
        EXPECT_EQ(store->lastIngestedAt(), Date(760000000));
        EXPECT_EQ(store->lastStatus(), "已加载旧版采集结果 · 评分 1 天 · 睡眠 0 晚 · 运动 0 天 · 快记 0 条");
        EXPECT_FALSE(store->lastError());
    }
    Files::atomicWrite(ingestion / "health-snapshot.bin", ZurevEdavePlatform::bytesOf("broken"));
    const auto store = makeStore();
    EXPECT_EQ(store->lastError(), "旧版采集数据无法读取。");
    EXPECT_EQ(store->lastStatus(), "尚未采集");
}

TEST_F(DataIngestionStoreTest, WithoutAStorageFolderTheRecordCannotBeWritten) {
    const auto store = makeStore();
    // A file where the support folder should be.
    fs::remove_all(folder / "support");
    Files::atomicWrite(folder / "support", ZurevEdavePlatform::bytesOf("x"));
    EXPECT_FALSE(store->dataURL());
    try {
        store->persist(DataIngestionStore::buildDailyRecord("2025-03-08", {}, {}, {}, std::nullopt, clock));
        FAIL() << "no error";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "无法创建本地存储目录。");
    }
    captureAndWait(*store);
    EXPECT_EQ(store->lastStatus(), "采集失败");
    EXPECT_EQ(store->lastError(), "无法创建本地存储目录。");
}

// The folder of imported sources is owner-only like every other data folder:
// made so, and an existing one left open to others by an earlier version is
// tightened.
TEST_F(DataIngestionStoreTest, TheIngestionFolderIsOwnerOnly) {
    const fs::path ingestion = folder / "support" / "ZurevEdaveMac" / "Ingestion";
    const auto mode = [](const fs::path &path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        fs::remove_all(folder / "support");
        if (existed) {
            fs::create_directories(ingestion);
            ::chmod(ingestion.parent_path().c_str(), 0755);
            ::chmod(ingestion.c_str(), 0755);
        }
        const auto store = makeStore();
        ASSERT_EQ(store->dataURL(), ingestion / "daily-capture.bin");
        EXPECT_EQ(mode(ingestion), 0700u);
        if (!existed) {
            EXPECT_EQ(mode(ingestion.parent_path()), 0700u);
        }
        store->persist(DataIngestionStore::buildDailyRecord("2025-03-08", {}, {}, {}, std::nullopt, clock));
        EXPECT_EQ(mode(ingestion), 0700u);
    }
}

// MARK: Retention

TEST_F(DataIngestionStoreTest, RetentionKeepsTodayAndTheDaysBeforeIt) {
    IngestedUserData history;
    history.moodScores = {{"2025-03-10", 1}, {"2025-03-11", 2}, {"2025-03-12", 3}, {"2025-06-10", 4}};
    legacy->saveIOSHistory(history, std::nullopt);
    clock = local("2025-06-10 09:00:00");

    const auto store = makeStore();
    // Whether the purge removed anything, once it has run on the worker.
    const auto prune = [&] {
        std::optional<bool> purged;
        store->pruneRetention([&](bool value) { purged = value; });
        EXPECT_TRUE(spinUntil([&] { return purged.has_value(); }));
        return purged.value_or(false);
    };
    EXPECT_FALSE(prune());
    EXPECT_EQ(store->lastStatus(), "尚未采集");
    EXPECT_EQ(legacyDays("mood_scores"), "2025-03-10,2025-03-11,2025-03-12,2025-06-10");

    // Shortened from the settings: the purge runs on the worker, and another
    // connection holding the database keeps it waiting there, not here.
    store->setRetentionDays(90);
    {
        ZurevEdaveTest::SQLiteThreadTrace trace;
        trace.watch(legacyConnection());
        HeldLegacyWriteLock lock(folder / "legacy" / "tavik-zazar.db");
        std::optional<bool> purged;
        store->pruneRetention([&](bool value) { purged = value; });
        EXPECT_EQ(trace.takenOnWindowThread(), std::vector<std::string>{});
        lock.release();
        EXPECT_TRUE(spinUntil([&] { return purged.has_value(); }));
        EXPECT_EQ(purged, true);
    }
    EXPECT_EQ(store->lastStatus(), "已保留最近 90 天数据。");
    EXPECT_EQ(legacyDays("mood_scores"), "2025-03-12,2025-06-10");

    // A purge the database refuses changes no status.
    exec(legacyConnection(),
         "CREATE TRIGGER refuse BEFORE DELETE ON mood_scores BEGIN SELECT RAISE(ABORT, 'no'); END;");
    store->setLastStatus("x");
    store->setRetentionDays(1);
    EXPECT_FALSE(prune());
    EXPECT_EQ(store->lastStatus(), "x");
}

TEST(RetentionPolicyTest, ShorteningNeedsConfirmation) {
    const std::tuple<int, int, bool> cases[] = {
        {0, 90, true},       {90, 0, false},     {90, 30, true},  {30, 90, false}, {90, 90, false},
        {4000, 3650, false}, {4000, 3649, true}, {0, 5000, true}, {-1, 1, true},   {10, -5, false},
    };
    for (const auto &[current, requested, confirms] : cases)
        EXPECT_EQ(RetentionPolicy::requiresConfirmation(current, requested), confirms) << current << " → " << requested;
}

// MARK: Export

TEST_F(DataIngestionStoreTest, ExportWritesSortedPrettyJsonOnlyToAJsonFile) {
    const auto store = makeStore();
    store->setExportPath(folder / "out" / "day.JSON");
    EXPECT_EQ(store->exportMessage(), "还没有可导出的每日记录。");
    EXPECT_EQ(defaults->stringValue("ingestion.exportPath"), (folder / "out" / "day.JSON").string());

    chromeVisits = {{"https://example.com/", "", local("2025-03-08 21:00:00.250"), 1, "example.com"}};
    captureAndWait(*store);
    EXPECT_EQ(store->exportMessage(), "已导出 · day.JSON");
    const auto bytes = Files::readFile(folder / "out" / "day.JSON");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("\n  \"capturedAt\" : \"2025-03-08T14:30:00Z\",\n  \"chromeTopDomains\""), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"visitedAt\" : \"2025-03-08T13:00:00Z\""), std::string::npos);

    store->setExportPath(folder / "out" / "day.txt");
    EXPECT_EQ(store->exportMessage(), "导出失败：导出文件需要使用 JSON 格式。");
    EXPECT_FALSE(Files::fileExists(folder / "out" / "day.txt"));
    EXPECT_FALSE(store->lastError());

    store->clearExportPath();
    EXPECT_EQ(store->exportMessage(), "已停止导出。");
    store->exportDailyRecord();
    EXPECT_EQ(store->exportMessage(), "请先选择导出位置。");
    EXPECT_TRUE(Files::fileExists(folder / "out" / "day.JSON"));

    // Cleared once, the target stays cleared although the project location exists.
    fs::create_directories(folder / "install" / "data");
    EXPECT_FALSE(makeStore()->exportURL());
}

// MARK: Hand-offs

TEST_F(DataIngestionStoreTest, TheActivityStoreGivesScreenTimeAndTheDaysSessions) {
    ScriptedWorkspace workspace;
    ActivityStore::Environment activityEnvironment;
    activityEnvironment.activityDirectory = folder / "support" / "Activity";
    activityEnvironment.preferences = defaults;
    activityEnvironment.v2Store = facts.get();
    activityEnvironment.workspace = &workspace;
    activityEnvironment.clock = [this] { return clock; };
    ActivityStore activity(std::move(activityEnvironment));
    const auto session = [](const char *app, const char *bundle, Date start, double minutes) {
        ActivitySession made;
        made.id = ZurevEdavePlatform::Uuid::random();
        made.appName = app;
        made.bundleID = bundle;
        made.category = "工作";
        made.start = start;
        made.end = start.addingSeconds(minutes * 60);
        return made;
    };
    activity.restoreBackup({session("Xcode", "com.apple.dt.xcode", local("2025-03-08 09:00:00"), 90),
                            session("Safari", "com.apple.safari", local("2025-03-08 11:00:00"), 30),
                            session("Xcode", "com.apple.dt.xcode", local("2025-03-07 09:00:00"), 60)});

    const auto store = makeStore();
    store->attach(nullptr, &activity, nullptr);
    captureAndWait(*store);
    const DailyCaptureRecord &record = *store->dailyRecord();
    EXPECT_EQ(record.screenTimeMinutes, 120);
    ASSERT_FALSE(record.screenTopApps.empty());
    EXPECT_EQ(record.screenTopApps.front(), "Xcode");
    EXPECT_EQ(store->lastStatus(), "采集完成 · 屏幕 2.0h");
    // The day's two sessions went to the legacy database under the day.
    EXPECT_EQ(single(legacyConnection(), "SELECT COUNT(*) FROM activity_sessions WHERE date = '2025-03-08'"), "2");

    // Switched off, the screen time is not asked for.
    store->setCollectsScreenTime(false);
    captureAndWait(*store);
    EXPECT_FALSE(store->dailyRecord()->screenTimeMinutes);
}

TEST_F(DataIngestionStoreTest, AttachingHandsALoadedRecordToTheDiaryAgain) {
    {
        const auto store = storeWithFixtureExport();
        captureAndWait(*store);
    }
    exec(legacyConnection(), "DELETE FROM daily_records");
    const auto store = makeStore();
    // Loading alone writes nothing (it runs before the window shows); the
    // start of the capture stores the loaded day once more, on the worker:
    // with another connection holding the legacy database, attaching and
    // starting return at once and run nothing on the window's thread.
    EXPECT_EQ(legacyDays("daily_records"), "");
    ZazarStore diary(folder / "diary");
    EXPECT_TRUE(diary.ingestedScores().empty());
    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(legacyConnection());
    std::optional<HeldLegacyWriteLock> lock(std::in_place, folder / "legacy" / "tavik-zazar.db");
    store->attach(&diary, nullptr, nullptr);
    EXPECT_EQ(diary.ingestedScores().at("2025-03-08"), 73);
    store->start();
    EXPECT_EQ(trace.takenOnWindowThread(), std::vector<std::string>{});
    lock.reset();
    EXPECT_TRUE(spinUntil([&] { return legacyDays("daily_records") == "2025-03-08"; }));
    store->stop();
}

// MARK: Captures that find nothing new

// An unchanged day gives the other devices nothing to import: a capture that
// finds what the last one of the day found stores no snapshot event.
TEST_F(DataIngestionStoreTest, ACaptureThatFindsWhatTheLastOneOfTheDayFoundStoresNoSnapshotEvent) {
    const auto store = storeWithFixtureExport();
    const auto snapshots = [&] {
        std::size_t count = 0;
        for (const RawEvent &event : facts->allRawEvents()) count += event.kind == RawEventKind::ingestionSnapshot;
        return count;
    };
    captureAndWait(*store);
    ASSERT_EQ(snapshots(), 1u);
    const std::string hash = store->sourceHash();

    // Later the same day, nothing new: the same hash and no further event.
    clock = clock.addingSeconds(600);
    captureAndWait(*store);
    EXPECT_EQ(store->sourceHash(), hash);
    EXPECT_EQ(store->lastStatus().rfind("采集完成", 0), 0u) << store->lastStatus();
    EXPECT_EQ(snapshots(), 1u);

    // New phone data (a mood decision) changes the hash: a new event.
    ASSERT_TRUE(facts->setMoodScore("2025-03-08", 41, clock));
    captureAndWait(*store);
    EXPECT_NE(store->sourceHash(), hash);
    EXPECT_EQ(snapshots(), 2u);

    // The next day has no figure of its own yet: nothing to tell the others.
    clock = local("2025-03-09 22:30:00");
    captureAndWait(*store);
    EXPECT_EQ(snapshots(), 2u);
}

// A capture without a single figure (no phone data, no screen time) stores no
// snapshot: an event of empty metrics would only mark the day's results stale
// on the other devices.
TEST_F(DataIngestionStoreTest, ACaptureWithoutAnyFigureStoresNoSnapshotEvent) {
    const auto store = makeStore();
    captureAndWait(*store);
    EXPECT_EQ(store->lastStatus().rfind("采集完成", 0), 0u) << store->lastStatus();
    for (const RawEvent &event : facts->allRawEvents())
        EXPECT_NE(event.kind, RawEventKind::ingestionSnapshot) << toJson(event.payload).dump();
}

// Quick notes of the user's devices reach the diary once, under the day each
// was filed under: a note written today for an earlier day is not filed under
// today as well, and another device's note of an earlier day arrives too.
TEST_F(DataIngestionStoreTest, ReplicatedNotesReachTheDiaryOnceUnderTheDayTheyWereFiledUnder) {
    const auto store = makeStore();
    ZazarStore diary(folder / "diary");
    store->attach(&diary, nullptr, nullptr);
    const auto note = [&](const char *text, ZurevEdavePlatform::Date at, std::optional<std::string> filedDay) {
        RawEvent event;
        event.id = ZurevEdavePlatform::Uuid::random();
        event.timestamp = at;
        event.recordedAt = at;
        event.observedTimeZoneIdentifier = zone;
        event.source = RawEventSource::manual;
        event.kind = RawEventKind::quickCapture;
        event.payload.text = text;
        event.payload.dayKey = std::move(filedDay);
        EXPECT_TRUE(facts->insertRawEvent(event)) << facts->lastError().value_or("");
    };
    note("写给一日", clock.addingSeconds(-3600), "2025-03-01");
    note("五日写的", local("2025-03-05 09:00:00"), std::nullopt);
    note("今天的", clock.addingSeconds(-60), std::nullopt);

    const auto texts = [&](const std::string &day) {
        std::vector<std::string> found;
        if (const auto it = diary.quickCaptures().find(day); it != diary.quickCaptures().end())
            for (const QuickCapture &capture : it->second) found.push_back(capture.text);
        return found;
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        captureAndWait(*store);
        EXPECT_EQ(texts("2025-03-01"), std::vector<std::string>{"写给一日"});
        EXPECT_EQ(texts("2025-03-05"), std::vector<std::string>{"五日写的"});
        EXPECT_EQ(texts("2025-03-08"), std::vector<std::string>{"今天的"});
        EXPECT_EQ(diary.quickCaptures().size(), 3u);
    }
    ASSERT_TRUE(store->dailyRecord());
    EXPECT_EQ(store->dailyRecord()->quickNotes.size(), 1u);
}

}  // namespace
