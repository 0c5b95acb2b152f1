#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "support/ScopedEnv.h"
#include "support/SQLiteTestQueries.h"
#include "support/TestHome.h"
#include "support/FileChecks.h"

namespace fs = std::filesystem;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;
using Rows = std::vector<std::vector<std::string>>;

namespace ZurevEdaveMac {
struct AppDatabaseTestAccess {
    static std::optional<std::string> lastError(AppDatabase &database) { return database.lastError(); }
    static sqlite3 *connection(AppDatabase &database) { return database.db_; }
};
}  // namespace ZurevEdaveMac

using namespace ZurevEdaveMac;
using Access = AppDatabaseTestAccess;

using ZurevEdaveTest::permissions;

namespace {

Rows rowsOf(AppDatabase &database, const std::string &sql) {
    return rowsOf(Access::connection(database), sql);
}

std::optional<DBDailyRecord> dayRow(AppDatabase &database, const std::string &day) {
    std::optional<DBDailyRecord> row;
    database.transaction([&](sqlite3 *connection) {
        row = database.existingDailyRecord(day, connection);
        return true;
    });
    return row;
}

Date at(const std::string &iso) {
    return *ZurevEdavePlatform::parseIso8601(iso);
}

ActivitySession session(const std::string &app, const std::string &start, double seconds,
                        std::optional<std::string> title = std::nullopt) {
    ActivitySession value;
    value.id = Uuid::random();
    value.appName = app;
    value.bundleID = "com.example." + app;
    value.windowTitle = std::move(title);
    value.category = "工作";
    value.start = at(start);
    value.end = value.start.addingSeconds(seconds);
    return value;
}

IngestedQuickNote note(const std::string &id, const std::string &date, const std::string &text) {
    return {id, date, text, at(date + "T09:00:00Z"), "iOS 快记"};
}

DailyCaptureRecord capture(const std::string &day) {
    DailyCaptureRecord record;
    record.date = day;
    record.capturedAt = at(day + "T21:00:00Z");
    record.iosDataAvailable = true;
    record.mixedOverview = "概览";
    return record;
}

class LegacyDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(ZurevEdaveTest::testHome()) / "legacy" /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() / "Database";
        fs::remove_all(folder_);
        path_ = folder_ / "tavik-zazar.db";
    }

    ZurevEdaveTest::ScopedEnv home_{"HOME", ZurevEdaveTest::testHome() + "-outside"};
    fs::path folder_, path_;
};

}  // namespace

TEST_F(LegacyDatabaseTest, FirstStartCreatesPrivateEncryptedSchemaAtDefaultLocation) {
    fs::path store = ZurevEdavePlatform::Paths::storeFolder();
    fs::path file = store / "Database" / "tavik-zazar.db";
    {
        AppDatabase database;
        EXPECT_EQ(permissions(store), 0700u);
        EXPECT_EQ(permissions(store / "Database"), 0700u);
        EXPECT_EQ(permissions(file), 0600u);
        Rows tables = rowsOf(
            database, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
        EXPECT_EQ(tables, (Rows{{"activity_sessions"},
                                {"ai_results"},
                                {"chrome_visits"},
                                {"daily_notes"},
                                {"daily_records"},
                                {"exercise_days"},
                                {"mood_scores"},
                                {"quick_captures"},
                                {"sleep_nights"}}));
        EXPECT_EQ(rowsOf(database, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"),
                  Rows{{"12"}});
        Rows sql = rowsOf(database, "SELECT sql FROM sqlite_master WHERE name='mood_scores'");
        ASSERT_EQ(sql.size(), 1u);
        EXPECT_NE(sql[0][0].find(" (\n    date TEXT PRIMARY KEY,\n    score INTEGER NOT NULL,\n    source TEXT "
                                 "DEFAULT 'iOS 健康'\n)"),
                  std::string::npos)
            << sql[0][0];
        EXPECT_EQ(rowsOf(database, "PRAGMA journal_mode"), Rows{{"wal"}});
        EXPECT_TRUE(database.saveDailyCapture(capture("2025-03-08"), {}, true, true, true, true));
    }
    Bytes header = ZurevEdavePlatform::Files::readFile(file);
    EXPECT_NE(std::string(header.begin(), header.begin() + 15), "SQLite format 3");
    // A second start runs every statement again without effect.
    AppDatabase again;
    EXPECT_EQ(Access::lastError(again), std::nullopt);
    EXPECT_TRUE(dayRow(again, "2025-03-08"));
}

TEST_F(LegacyDatabaseTest, OlderPlaintextFileMigratesAndGainsMissingColumns) {
    fs::create_directories(folder_);
    sqlite3 *plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &plain, DatabaseCipher::createFlags, nullptr), SQLITE_OK);
    execOrThrow(plain,
                "CREATE TABLE chrome_visits (id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT NOT NULL, url TEXT NOT "
                "NULL, title TEXT DEFAULT '', domain TEXT DEFAULT '', visit_count INTEGER DEFAULT 1)");
    execOrThrow(plain,
                "CREATE TABLE activity_sessions (id TEXT PRIMARY KEY, date TEXT NOT NULL, app_name TEXT NOT NULL, "
                "category TEXT DEFAULT '', start_time TEXT, end_time TEXT, duration_minutes INTEGER DEFAULT 0, "
                "window_title TEXT)");
    // A column whose name differs only in case counts as present.
    execOrThrow(plain,
                "CREATE TABLE ai_results (result_key TEXT PRIMARY KEY, start_date TEXT NOT NULL, end_date TEXT NOT "
                "NULL, task TEXT NOT NULL, model TEXT NOT NULL, answer TEXT NOT NULL, created_at TEXT NOT NULL, "
                "IS_LOCAL INTEGER DEFAULT 0)");
    execOrThrow(plain, "INSERT INTO chrome_visits (date, url) VALUES ('2025-03-08', 'https://example.com/')");
    sqlite3_close(plain);

    AppDatabase database(path_);
    auto columns = [&](const std::string &table) {
        Rows names;
        for (const auto &row : rowsOf(database, "PRAGMA table_info(" + table + ")")) names.push_back({row[1]});
        return names;
    };
    EXPECT_EQ(columns("chrome_visits").back(), std::vector<std::string>{"visited_at"});
    EXPECT_EQ(columns("activity_sessions").back(), std::vector<std::string>{"bundle_id"});
    EXPECT_EQ(columns("ai_results").back(), std::vector<std::string>{"source_summary"});
    EXPECT_EQ(columns("ai_results").size(), 9u);

    std::vector<ChromeVisit> visits = database.chromeVisits("2025-03-08");
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].url, "https://example.com/");
    EXPECT_EQ(visits[0].visitedAt, Date::fromUnix(0));
    EXPECT_FALSE(fs::exists(DatabaseCipher::companionPath(path_, "plaintext-migration")));
}

TEST_F(LegacyDatabaseTest, FileUnderAnotherKeyLeavesDatabaseClosedAndUntouched) {
    fs::create_directories(folder_);
    sqlite3 *facts = DatabaseCipher::open(path_, StateEncryption::v2FactsPurpose, DatabaseCipher::createFlags);
    execOrThrow(facts, "CREATE TABLE raw_events (id TEXT)");
    sqlite3_close(facts);
    std::string before = ZurevEdavePlatform::Crypto::sha256Hex(ZurevEdavePlatform::Files::readFile(path_));

    AppDatabase database(path_);
    ASSERT_EQ(Access::connection(database), nullptr);
    EXPECT_EQ(Access::lastError(database).value_or("").rfind("数据库无法安全打开：数据库无法通过密钥校验：", 0), 0u);
    EXPECT_FALSE(database.saveDailyCapture(capture("2025-03-08"), {}, true, true, true, true));
    EXPECT_FALSE(database.purgeData("2025-03-08"));
    EXPECT_TRUE(database.chromeVisits("2025-03-08").empty());
    EXPECT_TRUE(database.queryAIResults("2025-03-01", "2025-03-08").empty());
    try {
        database.encryptedSnapshot();
        FAIL() << "snapshot of a closed database";
    } catch (const DatabaseCipherError &error) {
        EXPECT_EQ(error.kind(), DatabaseCipherError::Kind::invalidDatabase);
        EXPECT_EQ(error.detail(), "兼容数据库尚未打开");
    }
    EXPECT_EQ(ZurevEdavePlatform::Crypto::sha256Hex(ZurevEdavePlatform::Files::readFile(path_)), before);
}

TEST_F(LegacyDatabaseTest, StatementAndTransactionFailuresKeepTheirMessage) {
    AppDatabase database(path_);
    auto runOne = [&](const std::string &sql) {
        return database.transaction([&](sqlite3 *connection) { return database.execute(sql, nullptr, connection); });
    };
    EXPECT_FALSE(runOne(""));
    EXPECT_EQ(Access::lastError(database), "数据库语句为空");
    // A statement that yields a row did not run to completion; SQLite's text for that is its own.
    EXPECT_FALSE(runOne("SELECT 1"));
    EXPECT_NE(Access::lastError(database).value_or("数据库语句为空"), "数据库语句为空");
    EXPECT_FALSE(runOne("INSERT INTO no_such_table VALUES (1)"));
    EXPECT_EQ(Access::lastError(database), "no such table: no_such_table");
    EXPECT_TRUE(runOne("DELETE FROM daily_records"));
    EXPECT_EQ(Access::lastError(database), std::nullopt);

    // The first failing statement rolls back the whole capture.
    ASSERT_TRUE(database.saveDailyCapture(capture("2025-03-08"), {session("Xcode", "2025-03-08T09:00:00Z", 600)}, true,
                                          true, true, true));
    execOrThrow(Access::connection(database), "DROP TABLE daily_notes");
    DailyCaptureRecord second = capture("2025-03-08");
    second.moodScore = 90;
    second.notesModified = {{"计划", at("2025-03-08T10:00:00Z")}};
    EXPECT_FALSE(database.saveDailyCapture(second, {}, true, true, true, true));
    EXPECT_EQ(Access::lastError(database), "no such table: daily_notes");
    EXPECT_EQ(dayRow(database, "2025-03-08")->moodScore, std::nullopt);
    EXPECT_EQ(dayRow(database, "2025-03-08")->sessionCount, 1);
    EXPECT_EQ(rowsOf(database, "SELECT count(*) FROM mood_scores"), Rows{{"0"}});
}

TEST_F(LegacyDatabaseTest, SnapshotRestoreAndReopen) {
    AppDatabase database(path_);
    DailyCaptureRecord first = capture("2025-03-08");
    first.moodScore = 70;
    ASSERT_TRUE(database.saveDailyCapture(first, {}, true, true, true, true));
    Bytes snapshot = database.encryptedSnapshot();
    EXPECT_TRUE(fs::is_empty(folder_ / "Snapshots"));
    ASSERT_TRUE(database.saveDailyCapture(capture("2025-03-09"), {}, true, true, true, true));

    // Bytes the legacy key does not open are refused and change nothing.
    Bytes foreign = ZurevEdavePlatform::Crypto::randomBytes(4096);
    EXPECT_THROW(database.restoreEncryptedSnapshot(foreign), DatabaseCipherError);
    EXPECT_THROW(database.validateEncryptedSnapshot({}), DatabaseCipherError);
    EXPECT_TRUE(dayRow(database, "2025-03-09"));

    // A connection that cannot close keeps serving the old file.
    sqlite3_stmt *busy = nullptr;
    sqlite3_prepare_v2(Access::connection(database), "SELECT 1", -1, &busy, nullptr);
    try {
        database.restoreEncryptedSnapshot(snapshot);
        ADD_FAILURE() << "restored under an open statement";
    } catch (const DatabaseCipherError &error) {
        EXPECT_EQ(error.detail(), "兼容数据库正在使用，无法安全恢复");
    }
    sqlite3_finalize(busy);
    EXPECT_TRUE(dayRow(database, "2025-03-09"));

    database.restoreEncryptedSnapshot(snapshot);
    EXPECT_FALSE(dayRow(database, "2025-03-09"));
    EXPECT_EQ(dayRow(database, "2025-03-08")->moodScore, 70);
    EXPECT_EQ(rowsOf(database, "PRAGMA journal_mode"), Rows{{"wal"}});

    // Another file's location changes nothing; this file's reopens on what is there now.
    sqlite3 *before = Access::connection(database);
    database.reopenAfterFileReplacementIfNecessary(folder_ / "other.db");
    EXPECT_EQ(Access::connection(database), before);
    ASSERT_TRUE(database.saveDailyCapture(capture("2025-03-10"), {}, true, true, true, true));
    Bytes later = database.encryptedSnapshot();
    database.restoreEncryptedSnapshot(snapshot);
    DatabaseCipher::replaceEncryptedDatabase(path_, later, StateEncryption::legacyRecordsPurpose);
    database.reopenAfterFileReplacementIfNecessary(path_);
    EXPECT_TRUE(dayRow(database, "2025-03-10"));
}

TEST_F(LegacyDatabaseTest, FirstCaptureWritesTheRecordAsItIs) {
    AppDatabase database(path_);
    DailyCaptureRecord record = capture("2025-03-08");
    record.moodScore = 72;
    record.sleepHours = 7.5;
    record.sleepDeepMinutes = 80;
    record.exerciseSteps = 9000;
    record.exerciseDistanceKM = 6.2;
    record.screenTimeMinutes = 300;
    record.chromeVisits = {{"https://b.example/", "B", at("2025-03-08T11:00:00Z"), 1, "b.example"},
                           {"https://a.example/", "A", at("2025-03-08T10:00:00Z"), 2, "a.example"}};
    record.notesModified = {{"周计划", at("2025-03-08T12:00:00Z")}};
    record.quickNotes = {note("n1", "2025-03-07", "昨天写的")};
    // Switches do not matter for a day without a stored row.
    ASSERT_TRUE(
        database.saveDailyCapture(record, {session("Xcode", "2025-03-08T09:00:00Z", 89)}, false, false, false, false));

    DBDailyRecord row = *dayRow(database, "2025-03-08");
    EXPECT_EQ(toJson(row), toJson(DBDailyRecord{"2025-03-08", "2025-03-08T21:00:00Z", 72, 7.5, 9000, 300, 2, 1, 1, 1,
                                                "概览", true}));
    EXPECT_EQ(rowsOf(database, "SELECT * FROM mood_scores"), (Rows{{"2025-03-08", "72", "iOS 健康"}}));
    EXPECT_EQ(rowsOf(database, "SELECT * FROM sleep_nights"), (Rows{{"2025-03-08", "7.5", "80.0", "0.0", "0.0"}}));
    EXPECT_EQ(rowsOf(database, "SELECT * FROM exercise_days"), (Rows{{"2025-03-08", "9000", "6.2", "0.0"}}));
    // The switches of a first capture only decide which tables are written.
    EXPECT_EQ(rowsOf(database, "SELECT count(*) FROM chrome_visits"), Rows{{"0"}});
    EXPECT_EQ(rowsOf(database, "SELECT count(*) FROM quick_captures"), Rows{{"0"}});

    ASSERT_TRUE(
        database.saveDailyCapture(record, {session("Xcode", "2025-03-08T09:00:00Z", 89)}, true, true, true, true));
    std::vector<ChromeVisit> visits = database.chromeVisits("2025-03-08");
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0], record.chromeVisits[1]);  // visit-time order
    EXPECT_EQ(visits[1], record.chromeVisits[0]);
    EXPECT_EQ(rowsOf(database, "SELECT date, title, modified_at FROM daily_notes"),
              (Rows{{"2025-03-08", "周计划", "2025-03-08T12:00:00Z"}}));
    // A capture's quick note is stored under the capture's day.
    EXPECT_EQ(rowsOf(database, "SELECT id, date, text, created_at, source FROM quick_captures"),
              (Rows{{"n1", "2025-03-08", "昨天写的", "2025-03-07T09:00:00Z", "iOS 快记"}}));
    EXPECT_TRUE(database.chromeVisits("2025-03-09").empty());
}

TEST_F(LegacyDatabaseTest, SessionsAreAlwaysReplacedWithRoundedDurations) {
    AppDatabase database(path_);
    std::vector<ActivitySession> sessions = {
        session("A", "2025-03-08T09:00:00Z", 89, "窗口"), session("B", "2025-03-08T10:00:00Z", 90),
        session("C", "2025-03-08T11:00:00Z", -30), session("D", "2025-03-08T12:00:00Z", 149.9)};
    ASSERT_TRUE(database.saveDailyCapture(capture("2025-03-08"), sessions, false, false, false, false));
    EXPECT_EQ(rowsOf(database,
                     "SELECT id, app_name, bundle_id, category, start_time, end_time, duration_minutes, "
                     "window_title FROM activity_sessions ORDER BY start_time"),
              (Rows{{sessions[0].id.uuidString(), "A", "com.example.A", "工作", "2025-03-08T09:00:00Z",
                     "2025-03-08T09:01:29Z", "1", "窗口"},
                    {sessions[1].id.uuidString(), "B", "com.example.B", "工作", "2025-03-08T10:00:00Z",
                     "2025-03-08T10:01:30Z", "2", "NULL"},
                    {sessions[2].id.uuidString(), "C", "com.example.C", "工作", "2025-03-08T11:00:00Z",
                     "2025-03-08T10:59:30Z", "0", "NULL"},
                    {sessions[3].id.uuidString(), "D", "com.example.D", "工作", "2025-03-08T12:00:00Z",
                     "2025-03-08T12:02:29Z", "2", "NULL"}}));

    // A later capture of the day writes only the sessions that changed: the
    // rest of its hundreds stay as they are.
    sqlite3 *connection = Access::connection(database);
    execOrThrow(connection,
                "CREATE TEMP TABLE writes (kind TEXT);"
                "CREATE TEMP TRIGGER counted_insert AFTER INSERT ON activity_sessions BEGIN "
                "INSERT INTO writes VALUES ('insert'); END;"
                "CREATE TEMP TRIGGER counted_delete AFTER DELETE ON activity_sessions BEGIN "
                "INSERT INTO writes VALUES ('delete'); END;");
    const auto writes = [&] {
        Rows counted = rowsOf(database, "SELECT kind, count(*) FROM writes GROUP BY kind ORDER BY kind");
        execOrThrow(connection, "DELETE FROM writes");
        return counted;
    };
    ASSERT_TRUE(database.saveDailyCapture(capture("2025-03-08"), sessions, false, false, false, false));
    EXPECT_EQ(writes(), Rows{});
    sessions[1].end = sessions[1].end.addingSeconds(60);
    sessions[2].windowTitle = "新标题";
    sessions.erase(sessions.begin());
    sessions.push_back(session("E", "2025-03-08T13:00:00Z", 30));
    ASSERT_TRUE(database.saveDailyCapture(capture("2025-03-08"), sessions, false, false, false, false));
    EXPECT_EQ(writes(), (Rows{{"delete", "1"}, {"insert", "3"}}));
    EXPECT_EQ(rowsOf(database, "SELECT app_name, duration_minutes, window_title FROM activity_sessions "
                               "ORDER BY start_time"),
              (Rows{{"B", "3", "NULL"}, {"C", "0", "新标题"}, {"D", "2", "NULL"}, {"E", "1", "NULL"}}));
    EXPECT_EQ(dayRow(database, "2025-03-08")->sessionCount, 4);

    ASSERT_TRUE(database.saveDailyCapture(capture("2025-03-08"), {}, false, false, false, false));
    EXPECT_EQ(rowsOf(database, "SELECT count(*) FROM activity_sessions"), Rows{{"0"}});
    EXPECT_EQ(dayRow(database, "2025-03-08")->sessionCount, 0);
}

TEST_F(LegacyDatabaseTest, SecondCaptureMergesByWhatWasCollected) {
    AppDatabase database(path_);
    DailyCaptureRecord stored = capture("2025-03-08");
    stored.moodScore = 60;
    stored.sleepHours = 6;
    stored.exerciseSteps = 5000;
    stored.screenTimeMinutes = 120;
    stored.chromeVisits = {{"https://a.example/", "A", at("2025-03-08T10:00:00Z"), 1, "a.example"},
                           {"https://b.example/", "B", at("2025-03-08T10:05:00Z"), 1, "b.example"}};
    stored.notesModified = {{"笔记", at("2025-03-08T12:00:00Z")}};
    stored.quickNotes = {note("q1", "2025-03-08", "一"), note("q2", "2025-03-08", "二")};

    struct Case {
        const char *name;
        bool chrome, notes, health, screen;
        std::function<void(DailyCaptureRecord &)> change;
        std::function<void(AppDatabase &)> check;
    };
    const std::vector<Case> cases = {
        {"nothing collected keeps stored values", false, false, false, false,
         [](DailyCaptureRecord &r) {
             r.moodScore = 90;
             r.screenTimeMinutes = 10;
             r.quickNotes = {note("q3", "2025-03-08", "三")};
         },
         [](AppDatabase &db) {
             DBDailyRecord row = *dayRow(db, "2025-03-08");
             EXPECT_EQ(row.moodScore, 60);
             EXPECT_EQ(row.screenTimeMinutes, 120);
             EXPECT_EQ(row.chromeVisitCount, 2);
             EXPECT_EQ(row.notesCount, 1);
             EXPECT_EQ(row.quickCaptureCount, 2);  // the larger of stored and captured
             // The health tables still take the record's own score.
             EXPECT_EQ(rowsOf(db, "SELECT score FROM mood_scores"), Rows{{"90"}});
             EXPECT_EQ(rowsOf(db, "SELECT count(*) FROM chrome_visits"), Rows{{"2"}});
             EXPECT_EQ(rowsOf(db, "SELECT id FROM quick_captures ORDER BY id"), (Rows{{"q1"}, {"q2"}}));
         }},
        {"collected but empty clears tables and keeps counts", true, true, true, true,
         [](DailyCaptureRecord &r) {
             r.chromeVisits.clear();
             r.notesModified.clear();
             r.quickNotes.clear();
         },
         [](AppDatabase &db) {
             DBDailyRecord row = *dayRow(db, "2025-03-08");
             EXPECT_EQ(row.moodScore, 60);  // health collected without a score keeps the stored one
             EXPECT_EQ(row.sleepHours, 6.0);
             EXPECT_EQ(row.screenTimeMinutes, 120);
             EXPECT_EQ(row.chromeVisitCount, 2);
             EXPECT_EQ(row.notesCount, 1);
             EXPECT_EQ(row.quickCaptureCount, 2);
             EXPECT_EQ(rowsOf(db, "SELECT count(*) FROM chrome_visits"), Rows{{"0"}});
             EXPECT_EQ(rowsOf(db, "SELECT count(*) FROM daily_notes"), Rows{{"0"}});
             EXPECT_EQ(rowsOf(db, "SELECT count(*) FROM quick_captures"), Rows{{"0"}});
         }},
        {"collected values replace stored ones", true, true, true, true,
         [](DailyCaptureRecord &r) {
             r.moodScore = 95;
             r.screenTimeMinutes = 30;
             r.chromeVisits.resize(1);
             r.quickNotes = {note("q9", "2025-03-08", "九")};
         },
         [](AppDatabase &db) {
             DBDailyRecord row = *dayRow(db, "2025-03-08");
             EXPECT_EQ(row.moodScore, 95);
             EXPECT_EQ(row.sleepHours, 6.0);
             EXPECT_EQ(row.screenTimeMinutes, 30);
             EXPECT_EQ(row.chromeVisitCount, 1);
             EXPECT_EQ(row.quickCaptureCount, 1);
             EXPECT_EQ(rowsOf(db, "SELECT id FROM quick_captures"), Rows{{"q9"}});
         }},
        {"values absent from the stored row come from the record", false, false, false, false,
         [](DailyCaptureRecord &r) { r.exerciseSteps = 7000; },
         [](AppDatabase &db) { EXPECT_EQ(dayRow(db, "2025-03-08")->exerciseSteps, 5000); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        database.purgeData("9999-12-31");
        ASSERT_TRUE(database.saveDailyCapture(stored, {}, true, true, true, true));
        DailyCaptureRecord second = stored;
        second.moodScore.reset();
        second.sleepHours.reset();
        second.exerciseSteps.reset();
        second.screenTimeMinutes.reset();
        second.capturedAt = at("2025-03-08T23:00:00Z");
        second.mixedOverview = "第二次";
        c.change(second);
        ASSERT_TRUE(database.saveDailyCapture(second, {}, c.chrome, c.notes, c.health, c.screen));
        DBDailyRecord row = *dayRow(database, "2025-03-08");
        EXPECT_EQ(row.capturedAt, "2025-03-08T23:00:00Z");
        EXPECT_EQ(row.mixedOverview, "第二次");
        c.check(database);
    }

    // A stored row without steps takes the record's steps even when health was not collected.
    database.purgeData("9999-12-31");
    DailyCaptureRecord noSteps = stored;
    noSteps.exerciseSteps.reset();
    ASSERT_TRUE(database.saveDailyCapture(noSteps, {}, true, true, true, true));
    DailyCaptureRecord withSteps = noSteps;
    withSteps.exerciseSteps = 7000;
    ASSERT_TRUE(database.saveDailyCapture(withSteps, {}, false, false, false, false));
    EXPECT_EQ(dayRow(database, "2025-03-08")->exerciseSteps, 7000);
}

TEST_F(LegacyDatabaseTest, HistoryImportWritesEveryDayButTheExcludedOne) {
    AppDatabase database(path_);
    DailyCaptureRecord captured = capture("2025-03-07");
    captured.moodScore = 40;
    captured.screenTimeMinutes = 200;
    captured.chromeVisits = {{"https://a.example/", "A", at("2025-03-07T10:00:00Z"), 1, "a.example"}};
    captured.notesModified = {{"笔记", at("2025-03-07T12:00:00Z")}};
    ASSERT_TRUE(
        database.saveDailyCapture(captured, {session("Xcode", "2025-03-07T09:00:00Z", 60)}, true, true, true, true));
    ASSERT_TRUE(database.saveDailyCapture(capture("2025-03-08"), {}, true, true, true, true));

    IngestedUserData history;
    history.version = 2;
    history.syncedAt = at("2025-03-08T20:00:00Z");
    history.moodScores = {{"2025-03-06", 80}, {"2025-03-07", 75}, {"2025-03-08", 10}};
    history.sleepNights = {
        {"2025-03-07", 7.25, 60, 90, 15}, {"2025-03-07", 5.5, 30, 40, 10}, {"2025-03-08", 8, 1, 2, 3}};
    history.exerciseDays = {{"2025-03-06", 4000, 3.1, 150.5}};
    history.quickNotes = {note("n6", "2025-03-06", "六日"), note("n8", "2025-03-08", "八日")};
    history.quickNotes[0].createdAt.reset();
    database.saveIOSHistory(history, std::string("2025-03-08"));

    // The excluded day keeps its captured row and gets none of the history.
    DBDailyRecord excluded = *dayRow(database, "2025-03-08");
    EXPECT_EQ(excluded.mixedOverview, "概览");
    EXPECT_EQ(rowsOf(database, "SELECT date FROM mood_scores ORDER BY date"), (Rows{{"2025-03-06"}, {"2025-03-07"}}));
    EXPECT_EQ(rowsOf(database, "SELECT count(*) FROM quick_captures WHERE date = '2025-03-08'"), Rows{{"0"}});

    // A captured day is replaced; only its screen time and three counts survive.
    DBDailyRecord replaced = *dayRow(database, "2025-03-07");
    EXPECT_EQ(toJson(replaced), toJson(DBDailyRecord{"2025-03-07", "2025-03-08T20:00:00Z", 75, 7.25, std::nullopt, 200,
                                                     1, 1, 1, 0, "历史 iOS 数据已导入。", true}));
    // Two nights of one day: the day row takes the first, the table ends with the last.
    EXPECT_EQ(rowsOf(database, "SELECT * FROM sleep_nights"), (Rows{{"2025-03-07", "5.5", "30.0", "40.0", "10.0"}}));

    DBDailyRecord imported = *dayRow(database, "2025-03-06");
    EXPECT_EQ(toJson(imported), toJson(DBDailyRecord{"2025-03-06", "2025-03-08T20:00:00Z", 80, std::nullopt, 4000,
                                                     std::nullopt, 0, 0, 0, 1, "历史 iOS 数据已导入。", true}));
    EXPECT_EQ(rowsOf(database, "SELECT id, date, created_at, source FROM quick_captures"),
              (Rows{{"n6", "2025-03-06", "NULL", "iOS 快记"}}));

    // Without an excluded day every day is written, notes under their own date.
    database.saveIOSHistory(history, std::nullopt);
    EXPECT_EQ(dayRow(database, "2025-03-08")->mixedOverview, "历史 iOS 数据已导入。");
    EXPECT_EQ(dayRow(database, "2025-03-08")->moodScore, 10);
    EXPECT_EQ(rowsOf(database, "SELECT id, date FROM quick_captures ORDER BY id"),
              (Rows{{"n6", "2025-03-06"}, {"n8", "2025-03-08"}}));
}

TEST_F(LegacyDatabaseTest, HistoryImportWritesOnlyTheRowsItChanges) {
    AppDatabase database(path_);
    DailyCaptureRecord captured = capture("2025-03-07");
    captured.screenTimeMinutes = 200;
    captured.chromeVisits = {{"https://a.example/", "A", at("2025-03-07T10:00:00Z"), 1, "a.example"}};
    ASSERT_TRUE(
        database.saveDailyCapture(captured, {session("Xcode", "2025-03-07T09:00:00Z", 60)}, true, true, true, true));
    IngestedUserData history;
    history.version = 2;
    history.syncedAt = at("2025-03-08T20:00:00Z");
    history.moodScores = {{"2025-03-06", 80}, {"2025-03-07", 75}};
    history.sleepNights = {{"2025-03-06", 8, 1, 2, 3}};  // whole numbers in REAL columns
    history.exerciseDays = {{"2025-03-07", 4000, 3.1, 150.5}};
    history.quickNotes = {note("n6", "2025-03-06", "六日"), note("n7", "2025-03-07", "七日")};
    history.quickNotes[0].createdAt.reset();
    database.saveIOSHistory(history, std::string("2025-03-08"));
    ASSERT_FALSE(Access::lastError(database));

    auto everything = [&] {
        Rows rows;
        for (const char *table : {"daily_records", "mood_scores", "sleep_nights", "exercise_days", "quick_captures"})
            for (std::vector<std::string> row : rowsOf(database, std::string("SELECT * FROM ") + table + " ORDER BY 1"))
                rows.push_back(row);
        return rows;
    };
    sqlite3 *connection = Access::connection(database);
    const Rows first = everything();
    int changes = sqlite3_total_changes(connection);

    // The same history at the next capture: nothing is written, and the days
    // keep the time they were last changed.
    history.syncedAt = at("2025-03-09T08:00:00Z");
    database.saveIOSHistory(history, std::string("2025-03-09"));
    EXPECT_EQ(sqlite3_total_changes(connection), changes);
    EXPECT_EQ(everything(), first);

    // One changed score writes its row and its day's row, with the new time.
    history.moodScores["2025-03-06"] = 60;
    database.saveIOSHistory(history, std::string("2025-03-09"));
    EXPECT_EQ(sqlite3_total_changes(connection), changes + 2);
    EXPECT_EQ(dayRow(database, "2025-03-06")->moodScore, 60);
    EXPECT_EQ(dayRow(database, "2025-03-06")->capturedAt, "2025-03-09T08:00:00Z");
    EXPECT_EQ(dayRow(database, "2025-03-07")->capturedAt, "2025-03-08T20:00:00Z");

    // Rows another writer changed are written back as the history has them.
    execOrThrow(connection, "UPDATE mood_scores SET source = '手动' WHERE date = '2025-03-07'");
    execOrThrow(connection, "UPDATE daily_records SET ios_data_available = 0 WHERE date = '2025-03-07'");
    execOrThrow(connection, "DELETE FROM quick_captures WHERE id = 'n6'");
    changes = sqlite3_total_changes(connection);
    database.saveIOSHistory(history, std::string("2025-03-09"));
    EXPECT_EQ(sqlite3_total_changes(connection), changes + 3);
    EXPECT_EQ(rowsOf(database, "SELECT source FROM mood_scores WHERE date = '2025-03-07'"), Rows{{"iOS 健康"}});
    EXPECT_TRUE(dayRow(database, "2025-03-07")->iosDataAvailable);
    EXPECT_EQ(rowsOf(database, "SELECT id FROM quick_captures ORDER BY id"), (Rows{{"n6"}, {"n7"}}));
    // The captured day's screen time and counts survive every import.
    const DBDailyRecord kept = *dayRow(database, "2025-03-07");
    EXPECT_EQ(kept.screenTimeMinutes, 200);
    EXPECT_EQ(kept.chromeVisitCount, 1);
    EXPECT_EQ(kept.sessionCount, 1);
}

TEST_F(LegacyDatabaseTest, PurgeKeepsTheCutOffDayAndAIResultsByTheirEndDay) {
    AppDatabase database(path_);
    for (const char *day : {"2024-12-31", "2025-01-01", "2025-01-02"}) {
        DailyCaptureRecord record = capture(day);
        record.moodScore = 50;
        record.sleepHours = 7;
        record.exerciseSteps = 100;
        record.chromeVisits = {{"https://a.example/", "A", at(std::string(day) + "T10:00:00Z"), 1, "a.example"}};
        record.notesModified = {{"n", at(std::string(day) + "T10:00:00Z")}};
        record.quickNotes = {note(std::string("q") + day, day, "x")};
        ASSERT_TRUE(database.saveDailyCapture(record, {session("A", std::string(day) + "T09:00:00Z", 60)}, true, true,
                                              true, true));
    }
    sqlite3 *connection = Access::connection(database);
    execOrThrow(connection,
                "INSERT INTO ai_results (result_key, start_date, end_date, task, model, answer, created_at) VALUES "
                "('spans', '2024-12-25', '2025-01-01', 'weeklyReview', 'm', 'a', '2025-01-01T10:00:00Z'),"
                "('ended', '2024-12-25', '2024-12-31', 'weeklyReview', 'm', 'a', '2024-12-31T10:00:00Z')");
    ASSERT_TRUE(database.purgeData("2025-01-01"));
    for (const char *table : {"daily_records", "mood_scores", "sleep_nights", "exercise_days", "chrome_visits",
                              "daily_notes", "activity_sessions", "quick_captures"}) {
        EXPECT_EQ(rowsOf(database, std::string("SELECT DISTINCT date FROM ") + table + " ORDER BY date"),
                  (Rows{{"2025-01-01"}, {"2025-01-02"}}))
            << table;
    }
    EXPECT_EQ(rowsOf(database, "SELECT result_key FROM ai_results"), Rows{{"spans"}});
}

TEST_F(LegacyDatabaseTest, StoredAIResultsOfExactlyTheRangeNewestFirst) {
    AppDatabase database(path_);
    EXPECT_TRUE(database.queryAIResults("2025-03-01", "2025-03-07").empty());
    execOrThrow(Access::connection(database),
                "INSERT INTO ai_results VALUES "
                "('old', '2025-03-01', '2025-03-07', 'weeklyReview', 'm1', '旧', '', '2025-03-07T10:00:00Z', 0),"
                "('new', '2025-03-01', '2025-03-07', 'weeklyReview', 'm2', '新', '来源', '2025-03-08T10:00:00Z', 1),"
                "('wider', '2025-03-01', '2025-03-08', 'weeklyReview', 'm3', '宽', '', '2025-03-09T10:00:00Z', 2)");
    execOrThrow(
        Access::connection(database),
        "INSERT INTO ai_results (result_key, start_date, end_date, task, model, answer, source_summary, created_at) "
        "VALUES ('nulls', '2025-03-01', '2025-03-07', 't', 'm', 'a', NULL, '2025-03-06T10:00:00Z')");
    std::vector<DBAIResult> results = database.queryAIResults("2025-03-01", "2025-03-07");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], (DBAIResult{"new", "2025-03-01", "2025-03-07", "weeklyReview", "m2", "新", "来源",
                                      "2025-03-08T10:00:00Z", true}));
    EXPECT_EQ(results[1].resultKey, "old");
    EXPECT_FALSE(results[1].isLocal);
    EXPECT_EQ(results[2].sourceSummary, "");
}

TEST_F(LegacyDatabaseTest, ChromeVisitsWithoutReadableTimeComeFirstAsTheEpoch) {
    AppDatabase database(path_);
    execOrThrow(Access::connection(database),
                "INSERT INTO chrome_visits (date, url, title, domain, visited_at, visit_count) VALUES "
                "('2025-03-08', 'https://late/', 'L', 'late', '2025-03-08T12:00:00Z', 3),"
                "('2025-03-08', 'https://none/', NULL, NULL, NULL, 1),"
                "('2025-03-08', 'https://early/', 'E', 'early', '2025-03-08T08:00:00Z', 1),"
                "('2025-03-08', 'https://odd/', 'O', 'odd', '2025-03-08T10:00:00.5Z', 1)");
    std::vector<ChromeVisit> visits = database.chromeVisits("2025-03-08");
    ASSERT_EQ(visits.size(), 4u);
    EXPECT_EQ(visits[0], (ChromeVisit{"https://none/", "", Date::fromUnix(0), 1, ""}));
    EXPECT_EQ(visits[1].url, "https://early/");
    EXPECT_EQ(visits[2].visitedAt, Date::fromUnix(0));
    EXPECT_EQ(visits[3], (ChromeVisit{"https://late/", "L", at("2025-03-08T12:00:00Z"), 3, "late"}));
}

TEST(CaptureRecordJsonTest, ActivitySessionKeysAndDates) {
    ActivitySession value;
    value.id = *Uuid::parse("0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d");
    value.appName = "Safari";
    value.bundleID = "com.apple.Safari";
    value.category = "浏览";
    value.start = at("2024-03-05T08:15:30Z");
    value.end = at("2024-03-05T08:20:00Z");
    value.windowTitle = "a/b";
    EXPECT_EQ(ZurevEdavePlatform::encodeJson(toJson(value, JsonDateCoding::iso8601)),
              "{\"app\":\"Safari\",\"bundle\":\"com.apple.Safari\",\"category\":\"浏览\",\"end\":\"2024-03-05T08:20:"
              "00Z\",\"id\":\"0B1C2D3E-4F50-4A6B-8C7D-9E0F1A2B3C4D\",\"start\":\"2024-03-05T08:15:30Z\",\"title\":"
              "\"a\\/b\"}");
    EXPECT_EQ(ActivitySession::fromJson(toJson(value, JsonDateCoding::iso8601), JsonDateCoding::iso8601), value);
    value.endReason = "switch";
    EXPECT_EQ(ActivitySession::fromJson(toJson(value)), value);

    Json missingBundle = toJson(value, JsonDateCoding::iso8601);
    missingBundle.erase("bundle");
    EXPECT_THROW(ActivitySession::fromJson(missingBundle, JsonDateCoding::iso8601), ZurevEdavePlatform::JsonError);
    Json fractional = toJson(value, JsonDateCoding::iso8601);
    fractional["start"] = "2024-03-05T08:15:30.250Z";
    EXPECT_THROW(ActivitySession::fromJson(fractional, JsonDateCoding::iso8601), ZurevEdavePlatform::JsonError);
}

TEST(CaptureRecordJsonTest, DailyCaptureRecordOptionalAndRequiredKeys) {
    DailyCaptureRecord record = capture("2025-03-08");
    record.moodScore = 0;
    record.quickNotes = {note("n", "2025-03-08", "t")};
    record.quickNotes[0].createdAt.reset();
    record.chromeVisits = {{"https://a/", "", at("2025-03-08T10:00:00Z"), 1, ""}};
    record.chromeTotalVisits = 1;
    record.chromeTopDomains = {"a"};
    record.notesModified = {{"n", at("2025-03-08T11:00:00Z")}};
    record.screenTopApps = {"Xcode"};
    Json json = toJson(record, JsonDateCoding::iso8601);
    EXPECT_EQ(json["capturedAt"], "2025-03-08T21:00:00Z");
    EXPECT_EQ(json["moodScore"], 0);
    EXPECT_FALSE(json.contains("sleepHours"));
    EXPECT_FALSE(json["quickNotes"][0].contains("createdAt"));

    DailyCaptureRecord back = DailyCaptureRecord::fromJson(json, JsonDateCoding::iso8601);
    EXPECT_EQ(toJson(back, JsonDateCoding::iso8601), json);
    Json withNull = json;
    withNull["screenTimeMinutes"] = nullptr;
    EXPECT_FALSE(DailyCaptureRecord::fromJson(withNull, JsonDateCoding::iso8601).screenTimeMinutes);

    for (const char *key : {"date", "capturedAt", "iosDataAvailable", "quickNotes", "chromeVisits", "chromeTotalVisits",
                            "chromeTopDomains", "notesModified", "screenTopApps", "mixedOverview"}) {
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(DailyCaptureRecord::fromJson(missing, JsonDateCoding::iso8601), ZurevEdavePlatform::JsonError)
            << key;
    }
    Json noSource = json;
    noSource["quickNotes"][0].erase("source");
    EXPECT_THROW(DailyCaptureRecord::fromJson(noSource, JsonDateCoding::iso8601), ZurevEdavePlatform::JsonError);
}

TEST(CaptureRecordJsonTest, IngestedUserDataDefaultDatesAreSecondsSince2001) {
    IngestedUserData data;
    data.version = 2;
    data.syncedAt = Date(762000000.5);
    data.moodScores = {{"2025-03-08", 73}};
    data.sleepNights = {{"2025-03-08", 7.46, 200, 100, 30}};
    data.exerciseDays = {{"2025-03-08", 1234, 0.0, 12.5}};
    data.quickNotes = {note("n", "2025-03-08", "t")};
    Json json = toJson(data);
    EXPECT_EQ(json["syncedAt"], 762000000.5);
    EXPECT_FALSE(json.contains("sourceUpdatedAt"));
    EXPECT_FALSE(json.contains("tombstonedQuickCaptureIDs"));
    IngestedUserData back = IngestedUserData::fromJson(json);
    EXPECT_EQ(back.syncedAt, data.syncedAt);
    EXPECT_EQ(back.moodScores, data.moodScores);
    EXPECT_EQ(back.sleepNights, data.sleepNights);
    EXPECT_EQ(back.exerciseDays, data.exerciseDays);
    EXPECT_EQ(back.quickNotes, data.quickNotes);
    Json wrongType = json;
    wrongType["exerciseDays"][0]["steps"] = "1234";
    EXPECT_THROW(IngestedUserData::fromJson(wrongType), ZurevEdavePlatform::JsonError);
}
