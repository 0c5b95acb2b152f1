// The fact store's activity and episode rows and the sessions' events, kept
// up to the day files: after a launch only the days whose sessions changed
// are written, in slices on the event loop, and the store ends with exactly
// the rows a full projection of every day writes; a switch writes one
// transaction with the changed rows of its day.

#include <gtest/gtest.h>

#include <QTimer>

#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "CaptureTestSupport.h"
#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityV2Projection.h"
#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "support/HeldLogReadLocks.h"
#include "support/SQLiteTestQueries.h"
#include "support/SQLiteThreadTrace.h"

using namespace ZurevEdaveMac;
using namespace CaptureTest;
namespace fs = std::filesystem;
using ZurevEdavePlatform::Uuid;

namespace {

using Rows = SQLiteRows;

// What the projection is judged by: every activity and episode row, and
// every event row when asked.
Rows projectedRows(V2Store &store, bool events = true) {
    Rows all;
    std::vector<const char *> tables = {"SELECT * FROM activities ORDER BY id", "SELECT * FROM episodes ORDER BY id"};
    if (events) tables.push_back("SELECT * FROM raw_events ORDER BY id");
    for (const char *sql : tables) {
        Rows rows = rowsOf(store.db(), sql);
        all.push_back({sql, std::to_string(rows.size())});
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

int commitsDuring(V2Store &store, const std::function<void()> &work) {
    int commits = 0;
    sqlite3_commit_hook(
        store.db(),
        [](void *count) {
            ++*static_cast<int *>(count);
            return 0;
        },
        &commits);
    work();
    sqlite3_commit_hook(store.db(), nullptr, nullptr);
    return commits;
}

const char *const kApps[][2] = {{"Xcode", "com.apple.dt.Xcode"},
                                {"微信", "com.tencent.xinWeChat"},
                                {"Safari", "com.apple.Safari"},
                                {"音乐", "com.apple.Music"}};

ActivitySession session(Date start, double length, int index) {
    ActivitySession made;
    made.id = Uuid::random();
    made.appName = kApps[(index / 2) % 4][0];
    made.bundleID = kApps[(index / 2) % 4][1];
    if (index % 3 != 0) made.windowTitle = "窗口 " + std::to_string(index % 5);
    made.category = "旧分类";  // labelled again when loaded
    made.start = start;
    made.end = start.addingSeconds(length);
    return made;
}

class ActivityProjectionTest : public ::testing::Test, public CaptureFixture {
protected:
    // Days of sessions before the clock's day, written as earlier launches left them.
    std::map<std::string, std::vector<ActivitySession>> writeDays(int days, int perDay) {
        std::map<std::string, std::vector<ActivitySession>> written;
        fs::create_directories(activityFolder());
        for (int day = 1; day <= days; ++day) {
            const Date start = local("2024-03-05T09:00:00Z").addingSeconds(-86400.0 * day);
            std::vector<ActivitySession> sessions;
            for (int index = 0; index < perDay; ++index)
                sessions.push_back(session(start.addingSeconds(index * 150.0), 60 + index % 4 * 25, index));
            const std::string key = ActivityDayFiles::dayKey(start);
            writeDayFile(key, sessions);
            written[key] = sessions;
        }
        return written;
    }
    void writeDayFile(const std::string &key, const std::vector<ActivitySession> &sessions) {
        ActivityDayFiles::writeDayFile(sessions, ActivityDayFiles::dayFileURL(activityFolder(), key));
    }

    // The projection of a launch as written out in full: every loaded
    // session's event, then every day's rows.
    void projectEverything(V2Store &store) {
        const auto loaded = ActivityDayFiles::loadStoredSessions(activityFolder(), clock);
        ASSERT_TRUE(loaded);
        std::vector<ActivitySession> sessions = loaded->sessions;
        for (const ActivitySession &stored : sessions)
            (void)store.insertRawEvent(ActivityV2Projection::rawEvent(stored, false, clock));
        std::map<std::string, std::vector<ActivitySession>> days;
        for (ActivitySession &stored : sessions) {
            stored.category = ActivityClassifier::category(stored.appName, stored.windowTitle);
            days[ActivityDayFiles::dayKey(stored.start)].push_back(stored);
        }
        for (const auto &[key, day] : days) ASSERT_TRUE(ActivityV2Projection::rebuildDay(day, store));
    }

    // A launch of the store, its check run to the end on the event loop.
    ActivityStore &launch() {
        ActivityStore &launched = open();
        EXPECT_TRUE(spinUntil([&] { return !launched.isCheckingProjection(); }));
        return launched;
    }
};

TEST_F(ActivityProjectionTest, ALaunchWritesOnlyChangedDaysAndEndsWithTheRowsOfAFullProjection) {
    auto days = writeDays(30, 12);
    V2Store reference(root / "reference.sqlite", kMacA);

    // The first launch finds nothing projected: every day is written.
    launch();
    projectEverything(reference);
    ASSERT_EQ(projectedRows(*facts), projectedRows(reference));
    const ZurevEdavePlatform::Bytes backup = DatabaseCipher::encryptedSnapshot(facts->db(), V2Store::purpose, root);
    const ZurevEdavePlatform::Bytes referenceBackup =
        DatabaseCipher::encryptedSnapshot(reference.db(), V2Store::purpose, root);

    // Nothing changed: a launch writes nothing.
    EXPECT_EQ(commitsDuring(*facts, [&] { launch(); }), 0);

    // A day edited on another device: a session ended later under its own id
    // (its event is refused in both), one gone, one more.
    auto edited = days.begin()->second;
    const std::string editedKey = days.begin()->first;
    edited[2].end = edited[2].end.addingSeconds(40);
    edited[2].windowTitle = "改过的标题";
    edited.erase(edited.begin() + 5);
    edited.push_back(session(edited.back().end.addingSeconds(30), 300, 7));
    writeDayFile(editedKey, edited);
    EXPECT_EQ(commitsDuring(*facts, [&] { launch(); }), 1);
    projectEverything(reference);
    EXPECT_EQ(projectedRows(*facts), projectedRows(reference));

    // The fact store restored from the backup of the first launch: the edited
    // day is projected again, and a day changed since.
    facts->restoreEncryptedSnapshot(backup);
    reference.restoreEncryptedSnapshot(referenceBackup);
    auto later = std::next(days.begin(), 9)->second;
    later.push_back(session(later.back().end.addingSeconds(10), 90, 3));
    writeDayFile(std::next(days.begin(), 9)->first, later);
    EXPECT_EQ(commitsDuring(*facts, [&] { launch(); }), 2);
    projectEverything(reference);
    EXPECT_EQ(projectedRows(*facts), projectedRows(reference));
}

// The year's edge moves with the clock, so every launch trims the day it
// falls in: its rows are brought forward from what the last launch loaded
// of it, not written again.
TEST_F(ActivityProjectionTest, TheDayAtTheYearsEdgeIsBroughtForwardWithoutWritingItsKeptSessionsAgain) {
    writeDays(2, 6);
    // The edge falls at 10:00 of this day (365 days before the clock).
    std::vector<ActivitySession> edge;
    for (int index = 0; index < 24; ++index)
        edge.push_back(session(local("2023-03-06T08:00:00Z").addingSeconds(index * 600.0), 60, index));
    writeDayFile("2023-03-06", edge);
    V2Store reference(root / "reference.sqlite", kMacA);
    launch();
    projectEverything(reference);
    ASSERT_EQ(projectedRows(*facts), projectedRows(reference));

    // An hour later six more sessions of the day have expired.
    clock = clock.addingSeconds(3600);
    int activityRows = 0;
    sqlite3_update_hook(
        facts->db(),
        [](void *count, int, const char *, const char *table, sqlite3_int64) {
            if (std::string_view(table) == "activities") ++*static_cast<int *>(count);
        },
        &activityRows);
    EXPECT_EQ(commitsDuring(*facts, [&] { launch(); }), 1);
    sqlite3_update_hook(facts->db(), nullptr, nullptr);
    EXPECT_EQ(activityRows, 0) << "the kept sessions' rows were written again";
    projectEverything(reference);
    EXPECT_EQ(projectedRows(*facts), projectedRows(reference));
    // Brought forward, the day's digest holds: the next launch writes nothing.
    EXPECT_EQ(commitsDuring(*facts, [&] { launch(); }), 0);
}

TEST_F(ActivityProjectionTest, TheLaunchChecksTheDaysOnTheEventLoopAfterItReturns) {
    writeDays(20, 10);
    ActivityStore &store = open();
    // The window can be painted first: nothing was written yet.
    EXPECT_EQ(store.sessions().size(), 200u);
    EXPECT_TRUE(store.isCheckingProjection());
    EXPECT_EQ(facts->countRows(V2Table::activities), 0);
    // A few milliseconds per turn: more than one turn for the twenty days.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ASSERT_TRUE(spinUntil([&] { return !store.isCheckingProjection(); }));
    EXPECT_EQ(facts->countRows(V2Table::activities), 200);
    EXPECT_EQ(facts->countRows(V2Table::rawEvents), 200);
    EXPECT_EQ(store.storageSummary(), "已加密保存 200 段实时活动（最近 365 天）");
}

TEST_F(ActivityProjectionTest, TheChecksSlicesGiveWayToWorkQueuedAfterThem) {
    writeDays(20, 10);
    ActivityStore &store = open();
    // The year joins now and the check's first slice is queued.
    ASSERT_EQ(store.sessions().size(), 200u);
    ASSERT_TRUE(store.isCheckingProjection());
    // A step of the day's capture queued after it runs before any slice.
    std::optional<std::int64_t> rowsWhenTheStepRan;
    QTimer::singleShot(0, &store, [&] { rowsWhenTheStepRan = facts->countRows(V2Table::activities); });
    ASSERT_TRUE(spinUntil([&] { return !store.isCheckingProjection(); }));
    EXPECT_EQ(rowsWhenTheStepRan, 0);
    EXPECT_EQ(facts->countRows(V2Table::activities), 200);
}

// Another process holds every read lock of the fact store's log through the
// launch (a read of the store's own connection would wait some ten seconds).
// The window's thread opens no connection and runs no statement for the
// check: a worker meets the lock, gives up soon and asks again later. Once
// the locks are given back the check ends, with the day edited meanwhile
// written again.
TEST_F(ActivityProjectionTest, AStoreLockedElsewhereIsCheckedOffTheWindowsThreadOnceItIsFree) {
    auto days = writeDays(12, 6);
    V2Store reference(root / "reference.sqlite", kMacA);
    launch();
    projectEverything(reference);
    auto edited = days.begin()->second;
    edited.pop_back();
    writeDayFile(days.begin()->first, edited);

    ZurevEdaveTest::HeldLogReadLocks locks(root / "facts.sqlite");
    ASSERT_TRUE(locks.held());
    {
        ZurevEdaveTest::SQLiteThreadTrace trace;
        trace.watch(facts->db());
        ActivityStore &store = open();
        // Two tries of the worker, or the window's first read.
        ASSERT_TRUE(spinUntil([&] { return trace.connections() >= 2 || trace.onWindowThread() > 0; }));
        EXPECT_EQ(trace.onWindowThread(), 0) << "the window read the locked store";
        EXPECT_TRUE(store.isCheckingProjection());
        EXPECT_EQ(store.sessions().size(), 71u);
    }
    locks.release();
    ASSERT_TRUE(spinUntil([&] { return !store->isCheckingProjection(); }));
    projectEverything(reference);
    EXPECT_EQ(projectedRows(*facts), projectedRows(reference));

    // A store that ends while its worker meets the lock (as at a quit) does
    // not wait for it, and what the worker brings back later goes nowhere.
    ZurevEdaveTest::HeldLogReadLocks again(root / "facts.sqlite");
    ASSERT_TRUE(again.held());
    ZurevEdaveTest::SQLiteThreadTrace trace;
    open();
    ASSERT_TRUE(spinUntil([&] { return trace.connections() >= 1; }));
    store.reset();
    EXPECT_FALSE(spinUntil([] { return false; }, 700));  // past the worker's wait for the lock
}

// A switch made while another process holds the fact store locked, on a
// thread that waits for locks only briefly, as the window's does: the session
// stays in its day file, the failure is said, and checking the projection
// again once the lock is gone writes what the store missed.
TEST_F(ActivityProjectionTest, ASwitchMadeWhileTheStoreWasLockedReachesItWhenCheckedAgain) {
    writeDays(3, 4);
    defaults->set(ActivityStore::enabledKey, true);
    workspace.setFrontmost(app("Xcode", std::string("com.apple.dt.Xcode"), 1));
    ActivityStore &store = launch();
    V2Store reference(root / "reference.sqlite", kMacA);
    const std::int64_t events = facts->countRows(V2Table::rawEvents);
    {
        ZurevEdaveTest::HeldLogReadLocks locks(root / "facts.sqlite");
        ASSERT_TRUE(locks.held());
        SQLiteWaitLimit::limitThisThread(100);
        activate(app("Safari", std::string("com.apple.Safari"), 2), clock.addingSeconds(45));
        SQLiteWaitLimit::limitThisThread(0);
        EXPECT_NE(store.storageSummary().find("本地数据库正被另一个程序或连接占用"), std::string::npos)
            << store.storageSummary();
    }
    EXPECT_EQ(dayFile("2024-03-05").size(), 1u);
    store.checkProjectionAgain();
    ASSERT_TRUE(spinUntil([&] { return !store.isCheckingProjection(); }));
    EXPECT_EQ(facts->countRows(V2Table::rawEvents), events + 1);
    projectEverything(reference);
    EXPECT_EQ(projectedRows(*facts, false), projectedRows(reference, false));
}

TEST_F(ActivityProjectionTest, ASwitchWritesOneTransactionWithOnlyItsDaysChangedRows) {
    // A long day: today's sessions before the clock, and a month before it.
    writeDays(30, 10);
    std::vector<ActivitySession> today;
    for (int index = 0; index < 300; ++index)
        today.push_back(session(local("2024-03-05T00:10:00Z").addingSeconds(index * 30.0), 20, index));
    writeDayFile("2024-03-05", today);
    defaults->set(ActivityStore::enabledKey, true);
    workspace.setFrontmost(app("Xcode", std::string("com.apple.dt.Xcode"), 1));
    ActivityStore &store = launch();
    const Rows before = projectedRows(*facts, false);

    const int changesBefore = sqlite3_total_changes(facts->db());
    const int commits = commitsDuring(*facts, [&] {
        activate(app("Safari", std::string("com.apple.Safari"), 2), clock.addingSeconds(45));
    });
    EXPECT_EQ(commits, 1);
    // The session's event, the event counter, its activity row, its episode
    // (new, or the last one grown) and the day's digest; not the day's 300 rows.
    EXPECT_LE(sqlite3_total_changes(facts->db()) - changesBefore, 6);
    EXPECT_EQ(store.storageSummary(), "已加密保存 601 段实时活动（最近 365 天）");

    // What the switch wrote is what projecting the day again writes (the
    // events differ only in when they were recorded).
    V2Store reference(root / "reference.sqlite", kMacA);
    projectEverything(reference);
    EXPECT_EQ(projectedRows(*facts, false), projectedRows(reference, false));
    EXPECT_NE(projectedRows(*facts, false), before);
}

// A day's rows brought from one list of sessions to another write what a
// projection of the new list over the old rows writes, for edits at the end
// of the day (where a switch makes them), in its middle and with a repeated id.
TEST_F(ActivityProjectionTest, ADaysRowsFollowAnyEditOfItsSessionsAsAProjectionAgainWouldWriteThem) {
    // Runs of five sessions of one application, half a minute apart.
    std::vector<ActivitySession> day;
    for (int index = 0; index < 200; ++index) {
        ActivitySession made = session(local("2024-03-05T01:00:00Z").addingSeconds(index * 30.0), 20, index / 5 * 2);
        made.category = index / 5 % 3 == 0 ? "工作" : "沟通";
        day.push_back(made);
    }
    const auto later = [&](const ActivitySession &last, double gap, const char *app) {
        ActivitySession next = last;
        next.id = Uuid::random();
        next.appName = app;
        next.start = last.end.addingSeconds(gap);
        next.end = next.start.addingSeconds(40);
        return next;
    };
    using Edit = std::function<void(std::vector<ActivitySession> &)>;
    const std::vector<std::pair<const char *, Edit>> edits = {
        {"a session joins the last run", [&](auto &d) { d.push_back(later(d.back(), 5, d.back().appName.c_str())); }},
        {"a session starts a run", [&](auto &d) { d.push_back(later(d.back(), 5, "另一个应用")); }},
        {"a session after a long gap", [&](auto &d) { d.push_back(later(d.back(), 600, d.back().appName.c_str())); }},
        {"the last session lengthens", [](auto &d) { d.back().end = d.back().end.addingSeconds(90); }},
        {"the last session goes", [](auto &d) { d.pop_back(); }},
        {"a title changes mid-day", [](auto &d) { d[97].windowTitle = "改过的标题"; }},
        {"the first session's application changes", [](auto &d) { d[0].appName = "音乐"; }},
        {"a session in the middle goes", [](auto &d) { d.erase(d.begin() + 120); }},
        {"a new session repeats an early id",
         [&](auto &d) {
             ActivitySession next = later(d.back(), 5, "另一个应用");
             next.id = d[2].id;
             d.push_back(next);
         }},
        {"an early session takes the id of the last",
         [](auto &d) {
             d[3].id = d.back().id;
         }},
    };
    std::vector<std::tuple<const char *, Edit, Edit>> cases;
    for (const auto &[name, edit] : edits) cases.emplace_back(name, Edit{}, edit);
    // The last of the day had an early session's id: that one's row is the day's again.
    cases.emplace_back(
        "the last session of a repeated id goes", [](auto &d) { d.back().id = d[2].id; },
        [](auto &d) { d.pop_back(); });
    int index = 0;
    for (const auto &[name, earlier, edit] : cases) {
        SCOPED_TRACE(name);
        std::vector<ActivitySession> previous = day;
        if (earlier) earlier(previous);
        std::vector<ActivitySession> edited = previous;
        edit(edited);
        V2Store updated(root / ("updated-" + std::to_string(index) + ".sqlite"), kMacA);
        V2Store projected(root / ("projected-" + std::to_string(index++) + ".sqlite"), kMacA);
        for (V2Store *store : {&updated, &projected}) ASSERT_TRUE(ActivityV2Projection::rebuildDay(previous, *store));
        ASSERT_TRUE(ActivityV2Projection::updateDay(previous, edited, updated));
        ASSERT_TRUE(ActivityV2Projection::rebuildDay(edited, projected));
        EXPECT_EQ(projectedRows(updated, false), projectedRows(projected, false));
    }
}

}  // namespace

// The digest kept per projected day is compared with the one a later version
// computes from the same sessions: a change of its bytes would make every day
// look edited and project the whole history again at the next launch. Three
// hundred sessions with long titles also cross the pieces it is hashed in.
TEST(ActivityProjectionDigest, StaysTheDigestEarlierVersionsStored) {
    std::vector<ActivitySession> day;
    for (int index = 0; index < 300; ++index) {
        ActivitySession session;
        char id[37];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", index);
        session.id = *Uuid::parse(id);
        session.appName = index % 3 == 0 ? "终端" : "Browser";
        session.bundleID = "org.example.app" + std::to_string(index % 5);
        if (index % 4 != 0) session.windowTitle = std::string(200 + index % 7, 'a' + index % 26) + "·标题";
        session.category = index % 2 == 0 ? "work" : "other";
        session.start = ZurevEdavePlatform::Date(800'000'000.0 + index * 60.25);
        session.end = session.start.addingSeconds(index % 11 == 0 ? 0 : 59.5);
        if (index % 5 == 1) session.originDeviceID = "device-" + std::to_string(index);
        if (index % 6 == 2) session.evidenceQuality = "high";
        if (index % 7 == 3) session.endReason = "idle";
        day.push_back(std::move(session));
    }
    EXPECT_EQ(ActivityV2Projection::dayDigest(day, "Asia/Shanghai"),
              "f4ead77f342bb85df96ef2ff7e51ae4f876b442be737e64ec31c716d5935cc45");
    EXPECT_EQ(ActivityV2Projection::dayDigest({}, "UTC"), "76f901f43d3879988492abd2688e954165bbb40ada768fffd3e2954b61cb6bbe");
}
