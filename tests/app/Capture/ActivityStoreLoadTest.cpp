#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <QTimer>

#include <set>

#include "CaptureTestSupport.h"
#include "app/Capture/ActivityV2Projection.h"
#include "platform/Calendar.h"
#include "support/HeldThreadPool.h"

using namespace ZurevEdaveMac;
using namespace CaptureTest;
namespace fs = std::filesystem;
using ZurevEdavePlatform::Uuid;

namespace {

const RunningApplication kEditor = app("Xcode", std::string("com.apple.dt.Xcode"), 101);

// A launch reads today's day file at once and the days before it on another
// thread; the store ends with what one load of every file gives.
class ActivityStoreLoadTest : public ::testing::Test, public CaptureFixture {
protected:
    static constexpr int days = 40;
    static constexpr int perDay = 12;

    // The day file of the day `back` days before the clock's.
    fs::path dayFile(int back) const {
        return ActivityDayFiles::dayFileURL(activityFolder(), ActivityDayFiles::dayKey(dayBack(back)));
    }

    Date dayBack(int back) const {
        const auto calendar = ZurevEdavePlatform::Calendar::current();
        return calendar.startOfDay(
            calendar.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, -back, clock).value());
    }

    // `count` sessions on the day `back` days ago, with an unknown category
    // the launch labels again.
    fs::path writeDay(int back, int count) const {
        const Date day = dayBack(back);
        std::vector<ActivitySession> sessions;
        for (int n = 0; n < count; ++n) {
            ActivitySession session;
            session.id = Uuid::random();
            session.appName = n % 2 == 0 ? "Xcode" : "Google Chrome";
            session.bundleID = n % 2 == 0 ? "com.apple.dt.Xcode" : "com.google.Chrome";
            session.category = "旧分类";
            session.start = day.addingSeconds(60.0 * n);
            session.end = session.start.addingSeconds(50);
            sessions.push_back(session);
        }
        const fs::path file = dayFile(back);
        ActivityDayFiles::writeDayFile(sessions, file);
        return file;
    }

    // `days` day files up to today (the clock's day), `perDay` sessions each.
    void fillDays() {
        fs::create_directories(activityFolder());
        for (int back = 0; back < days; ++back) writeDay(back, perDay);
    }

    static std::vector<Uuid> ids(const std::vector<ActivitySession> &sessions) {
        std::vector<Uuid> result;
        for (const ActivitySession &session : sessions) result.push_back(session.id);
        return result;
    }

    std::vector<Uuid> oneLoad() const {
        return ids(ActivityDayFiles::loadStoredSessions(activityFolder(), clock)->sessions);
    }

    // A recording store on the filled days, its read still running.
    ActivityStore &recordingDuringTheRead() {
        fillDays();
        workspace.setFrontmost(kEditor);
        defaults->set(ActivityStore::enabledKey, true);
        ActivityStore &opened = open();
        EXPECT_TRUE(opened.isLoading());
        return opened;
    }

    // The files hold the filled days and `recorded`, the latest session, once.
    std::vector<Uuid> filesWithOneMore(const Uuid &recorded) const {
        const std::vector<Uuid> files = oneLoad();
        EXPECT_EQ(files.size(), static_cast<std::size_t>(days * perDay + 1));
        EXPECT_EQ(files.empty() ? Uuid() : files.back(), recorded);
        return files;
    }
};

TEST_F(ActivityStoreLoadTest, TodayIsThereAtOnceAndTheYearWhenItIsRead) {
    fillDays();
    const std::vector<Uuid> expected = oneLoad();
    ActivityStore &store = open();
    // Today asks nothing of the days before it.
    EXPECT_TRUE(store.isLoading());
    EXPECT_EQ(store.liveSessions(clock).size(), static_cast<std::size_t>(perDay));
    EXPECT_TRUE(store.isLoading());
    EXPECT_TRUE(store.isCheckingProjection());
    EXPECT_EQ(store.storageSummary(), "已加密保存 12 段实时活动（最近 365 天）");
    // The rest joins by itself, labelled as a single load labels it, and the
    // status then counts the year.
    ASSERT_TRUE(spinUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(ids(store.sessions()), expected);
    for (const ActivitySession &session : store.sessions())
        EXPECT_EQ(session.category, session.appName == "Xcode" ? "工作" : "浏览") << session.appName;
    EXPECT_EQ(store.storageSummary(), "已加密保存 480 段实时活动（最近 365 天）");
    // Then the fact store is brought up to all of them.
    store.finishProjectionCheck();
    EXPECT_FALSE(store.isCheckingProjection());
    const auto calendar = ZurevEdavePlatform::Calendar::current();
    const Date first = calendar.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, -(days - 1), clock).value();
    EXPECT_EQ(facts->activityProjectionDigests().size(), static_cast<std::size_t>(days));
    EXPECT_EQ(facts->activityProjectionDigest(ActivityDayFiles::dayKey(first)),
              ActivityV2Projection::dayDigest(store.liveSessions(first), ZazarEntry::dateFormatter().timeZoneIdentifier()));
}

// The settings' application list neither waits for the read of the earlier
// days nor sums the year on the window's thread: it is none until the sum of
// every loaded session arrives from a worker, and a change of the sessions
// while a sum waits is summed again and shown.
TEST_F(ActivityStoreLoadTest, TheApplicationsAreSummedOnAWorkerOnceTheYearIsRead) {
    fillDays();
    ActivityStore &store = open();
    int arrived = 0;
    QObject::connect(&store, &ActivityStore::categoryAppOptionsChanged, [&] { ++arrived; });
    const double each = 50.0 * days * perDay / 2;
    {
        ZurevEdaveTest::HeldThreadPool held;
        EXPECT_EQ(store.categoryAppOptions(12), std::nullopt);
        EXPECT_TRUE(store.isLoading()) << "the read of the earlier days is not waited for";
        ASSERT_TRUE(spinUntil([&] { return !store.isLoading(); }));
        EXPECT_EQ(store.categoryAppOptions(12), std::nullopt) << "the year is summed on a worker";
    }
    ASSERT_TRUE(spinUntil([&] { return arrived == 1; }));
    EXPECT_EQ(store.categoryAppOptions(12), (std::vector<CategoryAppOption>{{"com.apple.dt.xcode", "Xcode", each},
                                                                           {"com.google.chrome", "Google Chrome", each}}));

    ActivitySession solo;
    solo.id = Uuid::random();
    solo.appName = "Solo";
    solo.bundleID = "com.e.solo";
    solo.category = "其他";
    solo.start = dayBack(1);
    solo.end = solo.start.addingSeconds(30);
    {
        ZurevEdaveTest::HeldThreadPool held;
        store.restoreBackup({solo});
        const std::optional<std::vector<CategoryAppOption>> shown = store.categoryAppOptions(12);
        ASSERT_TRUE(shown.has_value()) << "the last sum stays while the next is made";
        EXPECT_EQ(shown->size(), 2u);
        ActivitySession again = solo;
        again.id = Uuid::random();
        again.start = solo.end.addingSeconds(60);
        again.end = again.start.addingSeconds(30);
        store.restoreBackup({solo, again});
    }
    // Only the arrivals are waited for: nothing else asks again.
    ASSERT_TRUE(spinUntil([&] { return arrived == 3; }));
    EXPECT_EQ(store.categoryAppOptions(12), (std::vector<CategoryAppOption>{{"com.e.solo", "Solo", 60}}));
}

TEST_F(ActivityStoreLoadTest, TheSumsCopyOfTheYearIsMadeASlicePerTurnAndStartsAgainAfterAChange) {
    // Three busy days: the copy of their sessions takes two turns.
    fs::create_directories(activityFolder());
    constexpr int busyDays = 3, busyPerDay = 1400;
    for (int back = 1; back <= busyDays; ++back) writeDay(back, busyPerDay);
    ActivityStore &store = open();
    ASSERT_TRUE(spinUntil([&] { return !store.isLoading(); }));
    const std::size_t total = busyDays * busyPerDay;
    ASSERT_EQ(store.sessions().size(), total);
    constexpr std::size_t slice = ActivityStore::categorySliceSessions;
    ASSERT_GT(total, slice);

    int arrived = 0;
    QObject::connect(&store, &ActivityStore::categoryAppOptionsChanged, [&] { ++arrived; });
    {
        ZurevEdaveTest::HeldThreadPool held;
        EXPECT_EQ(store.categoryAppOptions(12), std::nullopt);
        EXPECT_EQ(store.categoryOptionsCopied(), slice) << "one slice in the turn that asked";
        // The next slice comes in a later turn; a change of the sessions
        // between two slices starts the copy again.
        ActivitySession solo;
        solo.id = Uuid::random();
        solo.appName = "Solo";
        solo.bundleID = "com.e.solo";
        solo.category = "其他";
        solo.start = dayBack(busyDays + 1);
        solo.end = solo.start.addingSeconds(30);
        store.restoreBackup({solo});
        EXPECT_EQ(store.categoryAppOptions(12), std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return store.categoryOptionsCopied() == 0; })) << "copied whole, handed over";
        EXPECT_TRUE(store.isSummingCategoryAppOptions());
    }
    // Only the sessions after the change are summed, none of the slices
    // copied before it.
    ASSERT_TRUE(spinUntil([&] { return arrived == 1 && !store.isSummingCategoryAppOptions(); }));
    EXPECT_EQ(store.categoryAppOptions(12), (std::vector<CategoryAppOption>{{"com.e.solo", "Solo", 30}}));
}

TEST_F(ActivityStoreLoadTest, TheReadingThreadRemovesTheDaysPastTheYearAndSetsAsideUnreadableFiles) {
    fillDays();
    const std::vector<Uuid> expected = oneLoad();
    // Days a year and more ago, as a long pause or a copied folder leaves them.
    std::vector<fs::path> past;
    for (int back = 400; back < 430; ++back) past.push_back(writeDay(back, 1));
    const fs::path unreadable = dayFile(days + 3);
    { std::ofstream(unreadable) << "不是加密的足迹"; }

    ActivityStore &store = open();
    ASSERT_TRUE(store.isLoading());
    // No turn of the event loop is needed: the window's thread has no part in it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto anyLeft = [&] {
        return fs::exists(unreadable) || std::any_of(past.begin(), past.end(), [](const fs::path &file) {
                   return fs::exists(file);
               });
    };
    while (anyLeft() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(anyLeft());
    EXPECT_TRUE(store.isLoading());

    ASSERT_TRUE(spinUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(ids(store.sessions()), expected);
    EXPECT_EQ(store.storageSummary(), "有 1 个实时足迹文件无法解密，已隔离保留在磁盘上；其余 480 段记录已加载。");
}

TEST_F(ActivityStoreLoadTest, AQuestionAboutEarlierDaysWaitsForThem) {
    fillDays();
    const std::vector<Uuid> expected = oneLoad();
    struct Case {
        const char *name;
        std::function<std::size_t(ActivityStore &)> ask;
        std::size_t count;
    };
    const auto calendar = ZurevEdavePlatform::Calendar::current();
    const Case cases[] = {
        {"yesterday",
         [&](ActivityStore &store) {
             return store.liveSessions(
                            calendar.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, -1, clock).value())
                 .size();
         },
         perDay},
        {"every session", [](ActivityStore &store) { return store.allSessionsIncludingActive().size(); },
         days * perDay},
        {"the count", [](ActivityStore &store) { return store.sessions().size(); }, days * perDay},
    };
    for (const Case &c : cases) {
        ActivityStore &store = open();
        ASSERT_TRUE(store.isLoading()) << c.name;
        EXPECT_EQ(c.ask(store), c.count) << c.name;
        EXPECT_FALSE(store.isLoading()) << c.name;
        EXPECT_EQ(ids(store.sessions()), expected) << c.name;
    }
}

TEST_F(ActivityStoreLoadTest, ASessionOfTodayStoredDuringTheReadIsKeptOnce) {
    ActivityStore &store = recordingDuringTheRead();
    const Uuid running = store.activeSession()->id;
    clock = clock.addingSeconds(600);
    store.stopTracking();
    // Today's day needs nothing of the days before it.
    EXPECT_TRUE(store.isLoading());
    ASSERT_TRUE(spinUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(ids(store.sessions()), filesWithOneMore(running));
}

// The day's first switch after the read merges into today's file as the
// read's thread found it: a busy day is not read again on the window's
// thread. The file's bytes are spoilt in place with its size and time kept,
// so a switch that read it would set it aside and lose the day.
TEST_F(ActivityStoreLoadTest, TheFirstSwitchAfterTheReadMergesIntoTodaysFileWithoutReadingIt) {
    ActivityStore &store = recordingDuringTheRead();
    ASSERT_TRUE(spinUntil([&] { return !store.isLoading(); }));
    const fs::path today = dayFile(0);
    const auto modified = fs::last_write_time(today);
    {
        std::fstream file(today, std::ios::in | std::ios::out | std::ios::binary);
        file.write(std::string(static_cast<std::size_t>(fs::file_size(today)), 'x').data(),
                   static_cast<std::streamsize>(fs::file_size(today)));
    }
    fs::last_write_time(today, modified);
    const Uuid running = store.activeSession()->id;
    clock = clock.addingSeconds(600);
    store.stopTracking();
    EXPECT_FALSE(fs::exists(today.string() + ".corrupt"));
    EXPECT_EQ(ids(store.sessions()), filesWithOneMore(running));
}

TEST_F(ActivityStoreLoadTest, ASessionOnADayNotReadYetWaitsForItAndRebuildsTheWholeDay) {
    fillDays();
    ActivityStore &store = open();
    ASSERT_TRUE(store.isLoading());
    // A clock set back to yesterday evening while the read runs.
    clock = ZurevEdavePlatform::Calendar::current().startOfDay(clock).addingSeconds(-3600);
    workspace.setFrontmost(kEditor);
    store.startTracking(false);
    clock = clock.addingSeconds(600);
    store.stopTracking();
    EXPECT_FALSE(store.isLoading());
    const std::string key = ActivityDayFiles::dayKey(clock);
    std::vector<ActivitySession> day;
    for (const ActivitySession &session : store.sessions())
        if (ActivityDayFiles::dayKey(session.start) == key) day.push_back(session);
    ASSERT_EQ(day.size(), static_cast<std::size_t>(perDay + 1));
    EXPECT_EQ(facts->activityProjectionDigest(key),
              ActivityV2Projection::dayDigest(day, ZazarEntry::dateFormatter().timeZoneIdentifier()));
}

TEST_F(ActivityStoreLoadTest, QuittingDuringTheReadLosesNothing) {
    ActivityStore &store = recordingDuringTheRead();
    const Uuid running = store.activeSession()->id;
    clock = clock.addingSeconds(300);
    // The quit stores the running session at once, read or not; the store
    // then ends, waiting for a read still running.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_FALSE(store.activeSession());
    this->store.reset();
    EXPECT_EQ(ids(open().sessions()), filesWithOneMore(running));
}

}  // namespace
