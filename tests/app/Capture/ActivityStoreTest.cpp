#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "CaptureTestSupport.h"
#include "app/Capture/ActivityV2Projection.h"
#include "app/Support/BackgroundWork.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "support/HeldThreadPool.h"

#include <QTimer>

using namespace ZurevEdaveMac;
using namespace CaptureTest;
namespace fs = std::filesystem;
using std::nullopt;
using std::string;
using ZurevEdavePlatform::Uuid;

namespace {

const RunningApplication kEditor = app("Xcode", string("com.apple.dt.Xcode"), 101);
const RunningApplication kBrowser = app("Google Chrome", string("com.google.Chrome"), 202);
const RunningApplication kNoID = app("Odd Tool", nullopt, 303);

class ActivityStoreTest : public ::testing::Test, public CaptureFixture {
protected:
    ActivityStore &recording(Workspace *over = nullptr) {
        defaults->set(ActivityStore::enabledKey, true);
        return open(over);
    }
    // A sampled title is read on a worker and applied by a posted call.
    static void titleReadApplied() {
        backgroundPool()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
};

TEST_F(ActivityStoreTest, ASwitchStoresTheClosedSessionInItsDayFileAndAsEvidence) {
    workspace.setFrontmost(kEditor);
    ActivityStore &store = recording();
    ASSERT_TRUE(store.isTracking());
    ASSERT_TRUE(store.activeSession());
    EXPECT_EQ(store.activeSession()->bundleID, "com.apple.dt.Xcode");
    EXPECT_EQ(store.activeSession()->category, "工作");
    EXPECT_EQ(store.storageSummary(), "事件驱动记录已开启；片段会在应用切换或退出后保存。");
    const Uuid editorID = store.activeSession()->id;

    activate(kBrowser, clock.addingSeconds(90));
    ASSERT_EQ(store.sessions().size(), 1u);
    const ActivitySession &stored = store.sessions().front();
    EXPECT_EQ(stored.id, editorID);
    EXPECT_EQ(stored.end.secondsSince(stored.start), 90);
    EXPECT_EQ(store.activeSession()->appName, "Google Chrome");
    EXPECT_EQ(store.lastSavedApp(), "Xcode");
    EXPECT_EQ(store.storageSummary(), "已加密保存 1 段实时活动（最近 365 天）");
    EXPECT_EQ(dayFile("2024-03-05"), store.sessions());

    const auto events = facts->rawEvents(std::vector<Uuid>{editorID});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().persistedKind(), "appForeground");
    EXPECT_EQ(events.front().payload.sessionEnd, stored.end);
    EXPECT_EQ(events.front().sourceHash, ActivityV2Projection::sourceHash(stored));
    EXPECT_EQ(facts->activities(stored.start, stored.end).size(), 1u);

    // The same application again neither closes nor opens a session.
    const Uuid browserID = store.activeSession()->id;
    clock = clock.addingSeconds(30);
    Q_EMIT workspace.didActivateApplication(kBrowser);
    settle();
    EXPECT_EQ(store.activeSession()->id, browserID);
    EXPECT_EQ(store.sessions().size(), 1u);
}

TEST_F(ActivityStoreTest, SessionsShorterThanASecondLeaveNoTrace) {
    clock = local("2024-03-05T10:00:00Z").addingSeconds(0.05);
    workspace.setFrontmost(kEditor);
    ActivityStore &store = recording();
    activate(kBrowser, local("2024-03-05T10:00:00Z").addingSeconds(0.95));
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_FALSE(fs::exists(activityFolder() / "2024-03-05.activity"));
    EXPECT_TRUE(facts->effectiveRawEvents().empty());
}

TEST_F(ActivityStoreTest, FractionalClockTimesAreStoredAsWholeSecondsAndReloadWithoutConflict) {
    clock = local("2024-03-05T10:00:00Z").addingSeconds(0.4);
    workspace.setFrontmost(kEditor);
    recording();
    activate(kBrowser, local("2024-03-05T10:02:00Z").addingSeconds(0.7));
    ASSERT_EQ(store->sessions().size(), 1u);
    EXPECT_EQ(store->sessions().front().start, local("2024-03-05T10:00:00Z"));
    EXPECT_EQ(store->sessions().front().end, local("2024-03-05T10:02:00Z"));

    // The next launch projects the loaded sessions again: the same evidence.
    defaults->set(ActivityStore::enabledKey, false);
    ActivityStore &again = open();
    EXPECT_EQ(again.storageSummary(), "已加密保存 1 段实时活动（最近 365 天）");
    EXPECT_EQ(facts->effectiveRawEvents().size(), 1u);
}

TEST_F(ActivityStoreTest, SessionsAreCutAtLocalMidnights) {
    struct Case {
        const char *start;
        const char *end;
        std::vector<std::string> days;
    };
    const Case cases[] = {
        {"2024-03-05T23:30:00Z", "2024-03-06T01:15:00Z", {"2024-03-05", "2024-03-06"}},
        {"2024-03-05T22:00:00Z", "2024-03-06T00:00:00Z", {"2024-03-05"}},
        {"2024-03-05T23:00:00Z", "2024-03-07T01:00:00Z", {"2024-03-05", "2024-03-06", "2024-03-07"}},
    };
    for (const Case &c : cases) {
        CaptureFixture fixture;
        fixture.clock = local(c.start);
        fixture.workspace.setFrontmost(kEditor);
        fixture.defaults->set(ActivityStore::enabledKey, true);
        ActivityStore &store = fixture.open();
        const Uuid first = store.activeSession()->id;
        fixture.activate(kBrowser, local(c.end));
        ASSERT_EQ(store.sessions().size(), c.days.size()) << c.start;
        EXPECT_EQ(store.sessions().front().id, first);
        for (std::size_t i = 0; i < c.days.size(); ++i) {
            const ActivitySession &segment = store.sessions()[i];
            EXPECT_EQ(ActivityDayFiles::dayKey(segment.start), c.days[i]);
            EXPECT_EQ(fixture.dayFile(c.days[i]), std::vector<ActivitySession>{segment});
            if (i > 0) {
                EXPECT_NE(segment.id, first);
            }
        }
        EXPECT_EQ(store.sessions().back().end, local(c.end));
    }
}

TEST_F(ActivityStoreTest, AnApplicationWithoutAnIdIsKnownByItsName) {
    workspace.setFrontmost(kNoID);
    ActivityStore &store = recording();
    ASSERT_EQ(store.activeSession()->bundleID, "Odd Tool");
    const Uuid first = store.activeSession()->id;
    // Its deactivation does not close it …
    clock = clock.addingSeconds(10);
    Q_EMIT workspace.didDeactivateApplication(kNoID);
    settle();
    EXPECT_EQ(store.activeSession()->id, first);
    // … but every activation of it closes and reopens.
    activate(kNoID, clock.addingSeconds(10));
    EXPECT_NE(store.activeSession()->id, first);
    EXPECT_EQ(store.sessions().size(), 1u);
}

TEST_F(ActivityStoreTest, SleepClosesAndWakeReopensOnlyWhenNothingRuns) {
    workspace.setFrontmost(kEditor);
    ActivityStore &store = recording();
    clock = clock.addingSeconds(60);
    Q_EMIT workspace.willSleep();
    settle();
    EXPECT_FALSE(store.activeSession());
    EXPECT_EQ(store.sessions().size(), 1u);
    clock = clock.addingSeconds(600);
    Q_EMIT workspace.didWake();
    settle();
    ASSERT_TRUE(store.activeSession());
    const Uuid reopened = store.activeSession()->id;
    Q_EMIT workspace.screensDidWake();
    settle();
    EXPECT_EQ(store.activeSession()->id, reopened);
    // Quitting stores the running session before the process ends.
    clock = clock.addingSeconds(30);
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_FALSE(store.activeSession());
    EXPECT_EQ(store.sessions().size(), 2u);
}

TEST_F(ActivityStoreTest, StartingTwiceRegistersTheObserversOnce) {
    workspace.setFrontmost(kEditor);
    ActivityStore &store = recording();
    store.startTracking(true);
    activate(kBrowser, clock.addingSeconds(20));
    activate(kEditor, clock.addingSeconds(20));
    EXPECT_EQ(store.sessions().size(), 2u);
    clock = clock.addingSeconds(20);
    store.stopTracking();
    EXPECT_EQ(store.storageSummary(), "已停止 macOS 实时记录。");
    EXPECT_EQ(defaults->boolValue(ActivityStore::enabledKey), false);
    EXPECT_EQ(store.sessions().size(), 3u);
    activate(kBrowser, clock.addingSeconds(20));
    EXPECT_FALSE(store.activeSession());
}

TEST_F(ActivityStoreTest, AnUnreadableDayFileIsQuarantinedAndTheSessionKeptInMemory) {
    workspace.setFrontmost(kEditor);
    ActivityStore &store = recording();
    fs::create_directories(activityFolder());
    const fs::path day = activityFolder() / "2024-03-05.activity";
    std::ofstream(day) << "not sealed";
    activate(kBrowser, clock.addingSeconds(60));
    EXPECT_EQ(store.storageSummary(),
              "实时足迹文件无法解密，已隔离为 2024-03-05.activity.corrupt；本段仅保留在内存中。");
    EXPECT_EQ(store.sessions().size(), 1u);
    EXPECT_FALSE(fs::exists(day));

    std::ofstream(day) << "still not sealed";
    activate(kEditor, clock.addingSeconds(60));
    EXPECT_EQ(store.storageSummary(),
              "实时足迹文件无法解密，已隔离为 2024-03-05.activity.corrupt-1；本段仅保留在内存中。");
    EXPECT_TRUE(fs::exists(activityFolder() / "2024-03-05.activity.corrupt"));
}

// A day file is sealed, written and synced behind the switch: the switch
// is done while its write waits, the store says saved only once it is
// written, and a write that fails is told when it fails.
TEST_F(ActivityStoreTest, ASwitchGoesOnWhileItsDayFileIsWrittenAndIsToldSavedOrFailedWhenWritten) {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = true;
    int started = 0;
    bool waitedOut = false;
    dayFileWriteStarts = [&] {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return !held; })) waitedOut = true;
    };
    const auto switchTo = [&](const RunningApplication &application) {
        clock = clock.addingSeconds(60);
        workspace.activate(application);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    const auto waitForWrite = [&](int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return started == count; });
    };
    const auto release = [&] {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    };
    workspace.setFrontmost(kEditor);
    ActivityStore &store = recording();
    const std::string opened = store.storageSummary();
    int changes = 0;
    int storageChanges = 0;
    QObject::connect(&store, &ActivityStore::changed, [&] { ++changes; });
    QObject::connect(&store, &ActivityStore::storageChanged, [&] { ++storageChanges; });

    switchTo(kBrowser);
    ASSERT_TRUE(waitForWrite(1));
    // The switch is done: its session, evidence and rows are there, its file not yet.
    ASSERT_EQ(store.sessions().size(), 1u);
    EXPECT_EQ(store.activeSession()->appName, "Google Chrome");
    EXPECT_EQ(facts->rawEvents(std::vector<Uuid>{store.sessions().front().id}).size(), 1u);
    EXPECT_FALSE(fs::exists(activityFolder() / "2024-03-05.activity"));
    EXPECT_EQ(store.storageSummary(), opened);
    const int changesAtSwitch = changes;
    EXPECT_GT(changesAtSwitch, 0);
    release();
    store.flushDayFiles();
    EXPECT_EQ(store.storageSummary(), "已加密保存 1 段实时活动（最近 365 天）");
    // The landed file changes the status line alone: the pages that follow
    // the sessions are not told again.
    EXPECT_EQ(changes, changesAtSwitch);
    EXPECT_EQ(storageChanges, 1);
    EXPECT_EQ(dayFile("2024-03-05"), store.sessions());

    {
        std::lock_guard lock(mutex);
        held = true;
    }
    std::ofstream(activityFolder() / "2024-03-05.activity") << "not sealed";
    switchTo(kEditor);
    ASSERT_TRUE(waitForWrite(2));
    EXPECT_EQ(store.storageSummary(), "已加密保存 1 段实时活动（最近 365 天）");
    EXPECT_FALSE(store.writeFailure());
    release();
    // Told by the window's own turn, as a page would see it.
    ASSERT_TRUE(spinUntil([&] { return store.writeFailure().has_value(); }));
    EXPECT_EQ(store.storageSummary(),
              "实时足迹文件无法解密，已隔离为 2024-03-05.activity.corrupt；本段仅保留在内存中。");
    EXPECT_EQ(store.sessions().size(), 2u);

    // The next write that lands ends the failure.
    switchTo(kBrowser);
    store.flushDayFiles();
    EXPECT_FALSE(store.writeFailure());
    EXPECT_EQ(store.storageSummary(), "已加密保存 3 段实时活动（最近 365 天）");
    EXPECT_FALSE(waitedOut);
}

TEST_F(ActivityStoreTest, LaunchPrunesSessionsOlderThanAYear) {
    fs::create_directories(activityFolder());
    auto session = [](Date end) {
        ActivitySession s;
        s.id = Uuid::random();
        s.appName = "Xcode";
        s.bundleID = "com.apple.dt.Xcode";
        s.category = "旧分类";
        s.start = end.addingSeconds(-60);
        s.end = end;
        return s;
    };
    const Date cutoff = local("2023-03-06T10:00:00Z");  // 365 days before the clock
    const ActivitySession expired = session(cutoff.addingSeconds(-1));
    const ActivitySession kept = session(cutoff);
    ActivityDayFiles::writeDayFile({expired, kept}, activityFolder() / "2023-03-06.activity");
    ActivityStore &store = open();
    ASSERT_EQ(store.sessions().size(), 1u);
    EXPECT_EQ(store.sessions().front().id, kept.id);
    // Loaded sessions follow today's classifier; the file keeps its text.
    EXPECT_EQ(store.sessions().front().category, "工作");
    EXPECT_EQ(dayFile("2023-03-06").size(), 1u);
    EXPECT_EQ(dayFile("2023-03-06").front().category, "旧分类");
    EXPECT_EQ(store.storageSummary(), "已加密保存 1 段实时活动（最近 365 天）");
}

TEST_F(ActivityStoreTest, PauseWindowClosesTheSessionAndReopensAfterwards) {
    clock = local("2024-03-05T21:30:00Z");
    workspace.setFrontmost(kEditor);
    ActivityStore &store = recording();
    store.setPauseSchedule(true, 1320, 420);
    EXPECT_EQ(store.pauseWindowLabel(), "22:00–07:00");
    EXPECT_FALSE(store.isCurrentlyPaused());

    clock = local("2024-03-05T23:00:00Z");
    store.refreshPauseState();
    EXPECT_TRUE(store.isCurrentlyPaused());
    EXPECT_FALSE(store.activeSession());
    EXPECT_EQ(store.sessions().size(), 1u);
    activate(kBrowser, clock.addingSeconds(60));
    EXPECT_FALSE(store.activeSession());

    clock = local("2024-03-06T08:00:00Z");
    store.refreshPauseState();
    EXPECT_FALSE(store.isCurrentlyPaused());
    ASSERT_TRUE(store.activeSession());
    EXPECT_EQ(store.activeSession()->appName, "Google Chrome");
    const Uuid reopened = store.activeSession()->id;
    store.refreshPauseState();
    EXPECT_EQ(store.activeSession()->id, reopened);
}

TEST_F(ActivityStoreTest, PauseWindowEdgesAndSettings) {
    struct Case {
        int start;
        int end;
        const char *time;
        bool paused;
    };
    const Case cases[] = {
        {1320, 420, "21:59", false}, {1320, 420, "22:00", true},  {1320, 420, "03:00", true},
        {1320, 420, "06:59", true},  {1320, 420, "07:00", false}, {540, 1020, "08:59", false},
        {540, 1020, "09:00", true},  {540, 1020, "16:59", true},  {540, 1020, "17:00", false},
        {600, 600, "10:00", false},  {600, 600, "03:00", false},
    };
    ActivityStore &store = recording();
    for (const Case &c : cases) {
        clock = local((std::string("2024-03-05T") + c.time + ":30Z").c_str());
        store.setPauseSchedule(true, c.start, c.end);
        EXPECT_EQ(store.isCurrentlyPaused(), c.paused) << c.start << "-" << c.end << " at " << c.time;
    }
    store.setPauseSchedule(true, 540, 1020);
    EXPECT_EQ(store.pauseWindowLabel(), "09:00–17:00");
    store.setPauseSchedule(true, -10, 2000);
    EXPECT_EQ(defaults->integerValue(ActivityStore::pauseStartKey), 0);
    EXPECT_EQ(defaults->integerValue(ActivityStore::pauseEndKey), 1439);
    store.setPauseSchedule(true, 0, nullopt);
    EXPECT_EQ(defaults->integerValue(ActivityStore::pauseEndKey), 1439);
    store.setPauseSchedule(true, 0, 5);
    EXPECT_EQ(store.pauseWindowLabel(), "00:00–00:05");

    // Recording off: the schedule never pauses.
    store.stopTracking();
    clock = local("2024-03-05T00:02:00Z");
    store.setPauseSchedule(true, 0, 5);
    EXPECT_FALSE(store.isCurrentlyPaused());
    // Values stored by a later launch are read back; a non-integer is the default.
    defaults->set(ActivityStore::pauseStartKey, "abc");
    ActivityStore &reopened = open();
    EXPECT_EQ(reopened.pauseStartMinutes(), 1320);
    EXPECT_EQ(reopened.pauseEndMinutes(), 5);
    EXPECT_TRUE(reopened.pauseScheduleEnabled());
}

TEST_F(ActivityStoreTest, CategoryOverridesRelabelWithoutRewritingFiles) {
    workspace.setFrontmost(kBrowser);
    ActivityStore &store = recording();
    activate(kEditor, clock.addingSeconds(100));
    store.setCategoryOverride(string("工作"), "COM.GOOGLE.CHROME");
    EXPECT_EQ(store.categoryOverride("com.google.chrome"), "工作");
    const auto stored = defaults->get(ActivityStore::categoryOverridesKey);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->as<ZurevEdavePlatform::UserDefaultsValue::Dictionary>()->contains("com.google.chrome"));
    EXPECT_EQ(store.sessions().front().category, "工作");
    EXPECT_EQ(dayFile("2024-03-05").front().category, "浏览");

    store.setCategoryOverride(string("学习"), "com.apple.dt.Xcode");
    EXPECT_EQ(store.activeSession()->category, "学习");
    store.setCategoryOverride(string(""), "com.apple.dt.xcode");
    EXPECT_EQ(store.activeSession()->category, "工作");
    EXPECT_FALSE(store.categoryOverride("com.apple.dt.Xcode"));

    // A damaged stored map is ignored whole.
    ZurevEdavePlatform::UserDefaultsValue::Dictionary damaged{{"com.google.chrome", "工作"}, {"x", std::int64_t(3)}};
    defaults->set(ActivityStore::categoryOverridesKey, damaged);
    defaults->set(ActivityStore::enabledKey, false);
    ActivityStore &reopened = open();
    EXPECT_FALSE(reopened.categoryOverride("com.google.chrome"));
    EXPECT_EQ(reopened.sessions().front().category, "浏览");
}

TEST_F(ActivityStoreTest, CategoryOptionsSumPerLowerCasedIdentifier) {
    fs::create_directories(activityFolder());
    auto session = [&](const char *app, const char *bundle, double start, double length) {
        ActivitySession s;
        s.id = Uuid::random();
        s.appName = app;
        s.bundleID = bundle;
        s.category = "其他";
        s.start = local("2024-03-05T08:00:00Z").addingSeconds(start);
        s.end = s.start.addingSeconds(length);
        return s;
    };
    ActivityDayFiles::writeDayFile({session("Alpha", "com.b.alpha", 0, 60),
                                    session("Alpha New", "COM.B.ALPHA", 100, 40), session("Zed", "com.a.zed", 200, 100),
                                    session("Mid", "com.c.mid", 400, 50), session("Back", "com.d.back", 600, -30)},
                                   activityFolder() / "2024-03-05.activity");
    ActivityStore &store = open();
    // The sum of the sessions as they are now, once it has arrived.
    const auto summed = [&] {
        int arrived = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&store, &ActivityStore::categoryAppOptionsChanged, [&] { ++arrived; });
        EXPECT_TRUE(spinUntil([&] {
            store.categoryAppOptions(0);
            return arrived > 0;
        }));
        QObject::disconnect(counting);
    };
    const std::vector<CategoryAppOption> expected = {{"com.a.zed", "Zed", 100},
                                                     {"com.b.alpha", "Alpha New", 100},
                                                     {"com.c.mid", "Mid", 50},
                                                     {"com.d.back", "Back", 0}};
    summed();
    EXPECT_EQ(store.categoryAppOptions(12), expected);
    EXPECT_EQ(store.categoryAppOptions(0), std::vector<CategoryAppOption>{});
    EXPECT_EQ(store.categoryAppOptions(1), std::vector<CategoryAppOption>{expected.front()});

    // They follow a change of the stored sessions.
    store.restoreBackup({session("Solo", "com.e.solo", 0, 30)});
    summed();
    EXPECT_EQ(store.categoryAppOptions(12), (std::vector<CategoryAppOption>{{"com.e.solo", "Solo", 30}}));
}

TEST_F(ActivityStoreTest, TitlesAreAdoptedSampledAndSplitAfterConfirmation) {
    defaults->set(ActivityStore::capturesTitlesKey, true);
    workspace.setTitle(kBrowser.processIdentifier, string("(3) Inbox"));
    workspace.setFrontmost(kBrowser);
    clock = local("2024-03-05T09:59:00Z");
    ActivityStore &store = recording();
    ASSERT_TRUE(store.isTitleSamplingScheduled());
    EXPECT_EQ(store.activeSession()->windowTitle, "(3) Inbox");
    EXPECT_EQ(store.activeSession()->category, "浏览");
    EXPECT_EQ(store.trackingSummary(), "正在保存应用切换片段，标题每 25 秒刷新一次");

    auto sample = [&](const char *title, const char *time) {
        workspace.setTitle(kBrowser.processIdentifier, string(title));
        clock = local(time);
        const auto before = store.activeSession();
        store.sampleActiveWindowTitle();
        titleReadApplied();
        (void)before;
    };
    sample("(4) Inbox", "2024-03-05T09:59:30Z");
    EXPECT_EQ(store.activeSession()->windowTitle, "(3) Inbox");
    sample("Mail - Settings", "2024-03-05T10:00:00Z");
    sample("Mail - Settings", "2024-03-05T10:00:25Z");
    EXPECT_TRUE(store.sessions().empty());
    sample("Mail - Settings", "2024-03-05T10:00:50Z");
    ASSERT_EQ(store.sessions().size(), 1u);
    EXPECT_EQ(store.sessions().front().end, local("2024-03-05T10:00:00Z"));
    EXPECT_EQ(store.sessions().front().windowTitle, "(3) Inbox");
    ASSERT_TRUE(store.activeSession());
    EXPECT_EQ(store.activeSession()->start, local("2024-03-05T10:00:00Z"));
    EXPECT_EQ(store.activeSession()->windowTitle, "Mail - Settings");
    EXPECT_EQ(store.activeSession()->category, "沟通");

    // Private windows are masked; switching titles off drops the title.
    sample("New Incognito Tab", "2024-03-05T10:01:00Z");
    sample("New Incognito Tab", "2024-03-05T10:01:25Z");
    sample("New Incognito Tab", "2024-03-05T10:01:50Z");
    EXPECT_EQ(store.activeSession()->windowTitle, "受保护窗口");
    store.setCapturesTitles(false);
    EXPECT_FALSE(store.activeSession()->windowTitle);
    EXPECT_FALSE(store.isTitleSamplingScheduled());
    EXPECT_EQ(store.trackingSummary(), "正在保存应用切换片段（未记录窗口标题）");
}

// A title read still queued when the store and then its workspace end reads
// neither: the store's end lets no read begin after it.
TEST_F(ActivityStoreTest, ATitleReadLeftOnAWorkerReachesNeitherAnEndedStoreNorItsWorkspace) {
    defaults->set(ActivityStore::capturesTitlesKey, true);
    auto own = std::make_unique<ScriptedWorkspace>();
    own->setTitle(kBrowser.processIdentifier, string("Inbox"));
    own->setFrontmost(kBrowser);
    ActivityStore &opened = recording(own.get());
    ASSERT_TRUE(opened.isTitleSamplingScheduled());
    {
        ZurevEdaveTest::HeldThreadPool held;
        own->setTitle(kBrowser.processIdentifier, string("Settings"));
        opened.sampleActiveWindowTitle();
        store.reset();
        own.reset();
    }
    titleReadApplied();
}

TEST_F(ActivityStoreTest, SamplesOfAnotherApplicationOrWithoutTrustChangeNothing) {
    defaults->set(ActivityStore::capturesTitlesKey, true);
    workspace.setFrontmost(kBrowser);
    workspace.setTrusted(false);
    ActivityStore &store = recording();
    EXPECT_FALSE(store.isTitleSamplingScheduled());
    EXPECT_EQ(store.trackingSummary(), "正在保存应用切换片段（辅助功能未授权，读不到标题）");
    workspace.setTitle(kBrowser.processIdentifier, string("Inbox"));
    store.sampleActiveWindowTitle();
    titleReadApplied();
    EXPECT_FALSE(store.activeSession()->windowTitle);

    workspace.setTrusted(true);
    store.refreshAccessibility();
    spinUntil([&] { return store.activeSession()->windowTitle.has_value(); });
    EXPECT_EQ(store.activeSession()->windowTitle, "Inbox");
    EXPECT_TRUE(store.isTitleSamplingScheduled());

    workspace.setFrontmost(kEditor);
    workspace.setTitle(kBrowser.processIdentifier, string("Other"));
    store.sampleActiveWindowTitle();
    titleReadApplied();
    EXPECT_EQ(store.activeSession()->windowTitle, "Inbox");
}

class RecordingSync : public AutomaticSyncTarget {
public:
    std::optional<std::string> folderName() const override { return folder; }
    void synchronize() override { ++runs; }
    std::optional<std::string> folder;
    int runs = 0;
};

TEST_F(ActivityStoreTest, AutomaticSyncStartsOnceAndRunsOnlyWithAFolder) {
    auto sync = std::make_shared<RecordingSync>();
    int made = 0;
    makeSyncController = [&](V2Store &) {
        ++made;
        return sync;
    };
    ActivityStore &store = open();
    EXPECT_FALSE(store.isAutomaticSyncScheduled());
    store.startAutomaticSync();
    store.startAutomaticSync();
    EXPECT_TRUE(store.isAutomaticSyncScheduled());
    // The first run comes two seconds after the first call, once.
    spinUntil([] { return false; }, 2600);
    EXPECT_EQ(sync->runs, 0);
    EXPECT_EQ(made, 1);
    sync->folder = "同步文件夹";
    store.runAutomaticSyncStep();
    EXPECT_EQ(sync->runs, 1);
}

TEST_F(ActivityStoreTest, ClearingRemovesOnlyThisDevicesEvidence) {
    // Another device's session, replicated here.
    V2Store other(root / "other.sqlite", kMacB);
    ActivitySession theirs;
    theirs.id = Uuid::random();
    theirs.appName = "Safari";
    theirs.bundleID = "com.apple.Safari";
    theirs.category = "浏览";
    theirs.start = clock.addingSeconds(-600);
    theirs.end = clock.addingSeconds(-300);
    ASSERT_TRUE(other.insertRawEvent(ActivityV2Projection::rawEvent(theirs, false, clock)));
    for (const auto &batch : other.localEventBatches()) ASSERT_TRUE(facts->importEventBatch(batch, batch.id(), "h"));

    workspace.setFrontmost(kEditor);
    // Each write behind the switch takes a while: the running session's,
    // closed by the clearing, must not bring its day back afterwards.
    dayFileWriteStarts = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    ActivityStore &store = recording();
    activate(kBrowser, clock.addingSeconds(60));
    const Uuid mine = store.sessions().front().id;
    clock = clock.addingSeconds(60);
    store.clearActivity();
    EXPECT_EQ(store.storageSummary(), "已清除 macOS 实时足迹。");
    EXPECT_FALSE(store.isTracking());
    EXPECT_TRUE(store.sessions().empty());
    store.flushDayFiles();
    EXPECT_FALSE(fs::exists(activityFolder()));
    EXPECT_TRUE(facts->rawEvents(std::vector<Uuid>{mine}).empty());
    EXPECT_EQ(facts->rawEvents(std::vector<Uuid>{theirs.id}).size(), 1u);
}

TEST_F(ActivityStoreTest, RestoreReplacesTheFolderAndKeepsItsOwnEvidence) {
    workspace.setFrontmost(kEditor);
    // The running session, closed by the restore, is written to the folder
    // it leaves, not to the restored one.
    dayFileWriteStarts = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    ActivityStore &store = recording();
    activate(kBrowser, clock.addingSeconds(60));
    const Uuid before = store.sessions().front().id;

    ActivitySession a;
    a.id = Uuid::random();
    a.appName = "Xcode";
    a.bundleID = "com.apple.dt.Xcode";
    a.category = "旧";
    a.start = local("2024-03-01T09:00:00Z");
    a.end = local("2024-03-01T09:30:00Z");
    ActivitySession b = a;
    b.id = Uuid::random();
    b.appName = "Notion";
    b.bundleID = "notion.id";
    ActivitySession c = a;
    c.id = Uuid::random();
    c.start = local("2024-03-02T09:00:00Z");
    c.end = local("2024-03-02T09:10:00Z");
    clock = clock.addingSeconds(30);
    store.restoreBackup({c, a, b});

    EXPECT_TRUE(store.isTracking());
    ASSERT_EQ(store.sessions().size(), 3u);
    EXPECT_EQ(store.sessions()[0].id, a.id);
    EXPECT_EQ(store.sessions()[1].id, b.id);
    EXPECT_EQ(store.sessions()[1].category, "学习");
    EXPECT_EQ(dayFile("2024-03-01").size(), 2u);
    EXPECT_EQ(dayFile("2024-03-01")[1].id, b.id);
    store.flushDayFiles();
    EXPECT_FALSE(fs::exists(activityFolder() / "2024-03-05.activity"));
    for (const auto &entry : fs::directory_iterator(activityFolder().parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Activity-")) << entry.path();

    // Re-deriving the evidence keeps what the restore wrote and drops the
    // sessions that left with the old folder.
    store.rebuildV2EvidenceAfterRestore();
    for (const Uuid &id : {a.id, b.id, c.id}) EXPECT_EQ(facts->rawEvents(std::vector<Uuid>{id}).size(), 1u);
    EXPECT_TRUE(facts->rawEvents(std::vector<Uuid>{before}).empty());
}

TEST_F(ActivityStoreTest, RestoringNothingWhileStoppedLeavesAnEmptyFolder) {
    ActivityStore &store = open();
    store.restoreBackup({});
    EXPECT_EQ(store.storageSummary(), "已恢复并加密保存 0 段实时活动");
    EXPECT_FALSE(store.isTracking());
    EXPECT_TRUE(fs::is_directory(activityFolder()));
    EXPECT_TRUE(fs::is_empty(activityFolder()));
}

TEST_F(ActivityStoreTest, WithoutAFolderNothingIsStoredAndRestoreFails) {
    // A file where the folder's parent should be: the folder cannot be made.
    fs::create_directories(root);
    std::ofstream(root / "support") << "x";
    workspace.setFrontmost(kEditor);
    ActivityStore &store = recording();
    activate(kBrowser, clock.addingSeconds(60));
    // Kept in memory; the status line says why it was not written.
    EXPECT_EQ(store.sessions().size(), 1u);
    ASSERT_TRUE(store.writeFailure());
    EXPECT_EQ(store.storageSummary(), *store.writeFailure());
    EXPECT_EQ(*store.writeFailure(), "实时足迹目录权限设置失败：无法创建文件夹“" + (root / "support").string() +
                                         "”：路径中有一段不是文件夹。");
    try {
        store.restoreBackup({});
        FAIL() << "restore without a folder";
    } catch (const ActivityRestoreError &error) {
        EXPECT_STREQ(error.what(), "实时足迹目录不可用，无法恢复备份。");
        EXPECT_EQ(ActivityRestoreError::code, 21);
    }
}

}  // namespace

namespace {

TEST_F(ActivityStoreTest, AFolderThatTakesNoFileIsAWriteFailureInChineseUntilAWriteSucceeds) {
    workspace.setFrontmost(kEditor);
    ActivityStore &store = recording();
    activate(kBrowser, clock.addingSeconds(60));
    ASSERT_FALSE(store.writeFailure());
    const auto stored = dayFile("2024-03-05");

    // A regular file where the activity folder was.
    fs::rename(activityFolder(), root / "Activity-moved");
    std::ofstream(activityFolder()) << "x";
    activate(kEditor, clock.addingSeconds(60));
    EXPECT_EQ(store.sessions().size(), 2u);
    ASSERT_TRUE(store.writeFailure());
    EXPECT_EQ(store.storageSummary(), *store.writeFailure());
    EXPECT_TRUE(store.writeFailure()->starts_with("实时足迹保存失败："));
    for (const char *english : {"No such", "Not a directory", "mkdir", "create", "rename"})
        EXPECT_EQ(store.writeFailure()->find(english), std::string::npos) << *store.writeFailure();
    // The file in the folder's place is left alone.
    EXPECT_TRUE(fs::is_regular_file(activityFolder()));

    fs::remove(activityFolder());
    fs::rename(root / "Activity-moved", activityFolder());
    activate(kBrowser, clock.addingSeconds(60));
    EXPECT_FALSE(store.writeFailure());
    EXPECT_EQ(store.storageSummary(), "已加密保存 3 段实时活动（最近 365 天）");
    EXPECT_EQ(dayFile("2024-03-05").front(), stored.front());
}

}  // namespace

namespace {

// Titles as other programs hand them over: bytes that are not UTF-8, and a
// title of more than 256 KiB whose read ended inside a character.
TEST_F(ActivityStoreTest, HostileTitlesAreCleanedAndEverySessionIsWrittenAndSurvivesARestart) {
    defaults->set(ActivityStore::capturesTitlesKey, true);
    string huge;
    while (huge.size() < 256 * 1024) huge += "编";
    huge += "\xe7\xbc";  // the first two of the next character's three bytes
    struct Case {
        const char *name;
        string read;
    };
    const Case cases[] = {
        {"not UTF-8", "季度报告\xff\xfe草稿.docx"},
        {"cut mid-character", huge},
        {"plain", "README.md"},
    };
    std::vector<RunningApplication> applications;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        applications.push_back(app("Viewer " + std::to_string(i), "org.example.viewer" + std::to_string(i),
                                   static_cast<std::int64_t>(700 + i)));
        workspace.setTitle(applications.back().processIdentifier, cases[i].read);
    }
    workspace.setFrontmost(applications.front());
    ActivityStore &store = recording();
    for (std::size_t i = 1; i <= std::size(cases); ++i) {
        activate(i < std::size(cases) ? applications[i] : kEditor, clock.addingSeconds(60));
        // Each session is saved when, and only when, it was written.
        EXPECT_EQ(store.storageSummary(), "已加密保存 " + std::to_string(i) + " 段实时活动（最近 365 天）")
            << cases[i - 1].name;
        EXPECT_FALSE(store.writeFailure()) << cases[i - 1].name;
    }
    ASSERT_EQ(store.sessions().size(), std::size(cases));

    const std::vector<ActivitySession> written = dayFile("2024-03-05");
    ASSERT_EQ(written, store.sessions());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::optional<string> &title = written[i].windowTitle;
        ASSERT_TRUE(title) << cases[i].name;
        EXPECT_TRUE(ZurevEdavePlatform::Text::isValidUtf8(*title)) << cases[i].name;
        EXPECT_LE(ZurevEdavePlatform::Text::characterCount(*title), WindowTitleSampling::maximumTitleCharacters);
        const auto events = facts->rawEvents(std::vector<Uuid>{written[i].id});
        ASSERT_EQ(events.size(), 1u) << cases[i].name;
        EXPECT_EQ(events.front().payload.windowTitle, title) << cases[i].name;
        EXPECT_EQ(events.front().payload.appName, written[i].appName) << cases[i].name;
    }
    EXPECT_EQ(written[0].windowTitle, "季度报告\uFFFD\uFFFD草稿.docx");
    std::string cut;
    for (std::size_t n = 0; n < WindowTitleSampling::maximumTitleCharacters; ++n) cut += "编";
    EXPECT_EQ(written[1].windowTitle, cut);
    EXPECT_EQ(written[2].windowTitle, "README.md");

    // After a restart every session is there again, and nothing was set aside.
    ActivityStore &again = open();
    EXPECT_EQ(std::vector<ActivitySession>(again.sessions().begin(), again.sessions().end()), written);
    EXPECT_FALSE(fs::exists(activityFolder() / "2024-03-05.activity.corrupt"));
}

// The session's event cannot be stored (another event holds its id): the day
// file is written, but the session is not reported saved.
TEST_F(ActivityStoreTest, ASessionWhoseEventIsNotStoredIsNotReportedSaved) {
    workspace.setFrontmost(kEditor);
    ActivityStore &store = recording();
    ActivitySession impostor = *store.activeSession();
    impostor.end = impostor.start.addingSeconds(5);
    ASSERT_TRUE(facts->insertRawEvent(ActivityV2Projection::rawEvent(impostor, false, clock)));

    activate(kBrowser, clock.addingSeconds(90));
    EXPECT_TRUE(store.storageSummary().starts_with("V2 事实库写入失败：")) << store.storageSummary();
    EXPECT_EQ(dayFile("2024-03-05").size(), 1u);

    // The next session written everywhere is reported saved again.
    activate(kEditor, clock.addingSeconds(60));
    EXPECT_EQ(store.storageSummary(), "已加密保存 2 段实时活动（最近 365 天）");
}

// Linux applications the keyword table cannot place are placed by their
// desktop entries; the user's choice still comes first.
TEST_F(ActivityStoreTest, ApplicationsTheKeywordsMissAreCategorisedByTheirDesktopEntry) {
    const RunningApplication terminal = app("XTerm", string("debian-xterm"), 901);
    const RunningApplication player = app("Celluloid", string("io.github.celluloid_player.Celluloid"), 902);
    workspace.setCategories("debian-xterm", {"System", "TerminalEmulator"});
    workspace.setCategories("io.github.celluloid_player.Celluloid", {"AudioVideo", "Video", "Player"});
    workspace.setFrontmost(terminal);
    ActivityStore &store = recording();
    EXPECT_EQ(store.activeSession()->category, "工作");
    activate(player, clock.addingSeconds(60));
    EXPECT_EQ(store.activeSession()->category, "娱乐");
    activate(kEditor, clock.addingSeconds(60));
    store.setCategoryOverride(string("学习"), "debian-xterm");
    EXPECT_EQ(store.sessions().front().category, "学习");
    EXPECT_EQ(store.sessions().back().category, "娱乐");
}

}  // namespace
