// The whole road of a new user's day: windows come and go on a real X server,
// the activity store records them, the Today page built by the shell's
// builder asks the loopback model for the day's digest and report, and shows
// the captured sessions, the ribbon and the verified report with its chips.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

#include <filesystem>

#include "support/EventLoop.h"
#include "support/Motion.h"
#include "TodayTestSupport.h"
#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIKeychain.h"
#include "app/AI/AITaskFixture.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/X11Workspace.h"
#include "app/Design/SharedUI.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageRouting.h"
#include "app/Shell/ReplicationHooks.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Presentation/TavikDayRibbon.h"
#include "app/Views/Today/QuickCaptureView.h"
#include "app/Views/Today/TodayPage.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/FakeChatServer.h"
#include "support/TestHome.h"
#include "support/X11TestDesktop.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

TEST(TodayEndToEnd, ANewUsersRecordedDayGetsAVerifiedReportOnTheTodayPage) {
    ZurevEdaveTest::Today::app();
    ZurevEdaveTest::XServer server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    const fs::path root = fs::path(ZurevEdaveTest::testHome()) / "today-end-to-end";
    fs::create_directories(root / "support");
    fs::create_directories(root / "applications");
    auto keychain = std::make_shared<ZurevEdavePlatform::InMemoryKeychain>();
    ZurevEdavePlatform::Keychain::setShared(keychain);
    ZazarStore::setBundledSnapshotPath(std::nullopt);
    auto defaults = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();

    V2Store facts(root / "facts.sqlite");
    ZazarStore diary(root / "support");
    AppDatabase legacy(root / "legacy.db");
    std::unique_ptr<X11Workspace> workspace =
        X11Workspace::connect(server.display(), nullptr, {(root / "applications").string()});
    ASSERT_TRUE(workspace);
    ActivityStore::Environment activityEnvironment;
    activityEnvironment.activityDirectory = root / "activity";
    activityEnvironment.preferences = defaults;
    activityEnvironment.v2Store = &facts;
    activityEnvironment.workspace = workspace.get();
    // Capture time is the test's: each switch comes a little over a second
    // after the last, ending before the page reads the day.
    Date captureClock = Date::now().addingSeconds(-10);
    activityEnvironment.clock = [&captureClock] { return captureClock; };
    ActivityStore activity(std::move(activityEnvironment));
    // Wired as the application wires a fresh data folder: the diary's notes
    // and annotations reach the fact store, collection keeps its default.
    QuickCaptureReplication replication;
    replication.replicate = [&activity](const QuickCapture &note, const std::string &day) { return activity.replicateQuickCapture(note, day); };
    replication.tombstone = [&activity](const QuickCapture &note) { return activity.tombstoneQuickCapture(note); };
    installReplicationHooks(diary, facts, replication);
    DataIngestionStore ingestion(&facts);
    ASSERT_TRUE(ingestion.enabled());

    // A model on loopback that organises the day and writes a cited report.
    ZurevEdaveTest::FakeChatServer model;
    model.setAnswerer(AITaskTest::modelAnswer);
    AIKeychain::saveKey("sk-test", "P1");
    AIAssistantStore::Environment aiEnvironment;
    aiEnvironment.v2Store = &facts;
    aiEnvironment.userDefaults = defaults;
    aiEnvironment.legacyDatabase = &legacy;
    AIAssistantStore ai(std::move(aiEnvironment));
    ai.setProfiles({AIProfile{"P1", "测试", AIProvider::openAICompatible, model.endpoint(), "test-model"}});
    ai.setSelectedProfileID("P1");
    ai.recordRequest(true, "连接成功");
    ASSERT_TRUE(ai.hasVerifiedConnection());

    // The user works in an editor, looks something up in a terminal and goes back.
    ZurevEdaveTest::Desktop desktop(server.display());
    const xcb_window_t editor = desktop.window("zeditor", "ZeEditor", 4242, std::string("周报.md — 编辑"));
    const xcb_window_t terminal = desktop.window("xterm", "XTerm", 5151, std::string("bash — 查日志"));
    desktop.setClients({editor, terminal});
    desktop.setActive(editor);
    activity.startTracking(false);
    ASSERT_TRUE(activity.isTracking());
    for (xcb_window_t next : {terminal, editor, terminal}) {
        captureClock = captureClock.addingSeconds(1.2);
        const std::string was = activity.activeSession() ? activity.activeSession()->bundleID : std::string();
        desktop.setActive(next);
        ASSERT_TRUE(ZurevEdaveTest::waitUntil(
            [&] { return activity.activeSession() && activity.activeSession()->bundleID != was; }))
            << "the switch was not seen";
    }
    captureClock = captureClock.addingSeconds(1.2);
    // A sentence left from the tray in passing.
    {
        QuickCaptureView tray(diary);
        tray.field()->setPlainText("下午记得回复编辑的邮件");
        tray.saveButton()->click();
        EXPECT_TRUE(tray.field()->toPlainText().isEmpty());
        EXPECT_TRUE(tray.statusLine()->text().startsWith(QStringLiteral("已保存 ")));
    }
    activity.stopTracking();
    ASSERT_GE(activity.liveSessions(Date::now()).size(), 3u);

    // The shell builds the Today page over these stores.
    DateContextStore dates(Date::now(), defaults);
    AppServices services;
    services.defaults = defaults;
    services.dateContext = &dates;
    services.v2Store = &facts;
    services.store = &diary;
    services.activity = &activity;
    services.ai = &ai;
    services.ingestion = &ingestion;
    ShellPageContext context(services, dates.selectedDate());
    std::unique_ptr<TavikView> host = std::make_unique<TavikView>();
    TavikAppEnvironment::apply(host.get(), TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    auto *page = qobject_cast<TodayDashboardView *>(TodayDashboardView::build(context));
    ASSERT_TRUE(page);
    page->setParent(host.get());
    host->resize(1100, 1500);
    page->setGeometry(0, 0, 1100, 1500);
    host->show();

    // The day hook asks for the report; the page shows it once it is stored.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page->flushRendering();
            return page->lastRender().report.has_value();
        },
        60'000));
    const TodayRenderData &shown = page->lastRender();
    EXPECT_EQ(shown.daily->archivedRangeKey, "d-" + shown.dayKey);
    // The headline of the digest the model wrote with the report judges the day.
    EXPECT_EQ(shown.judgment, std::optional<std::string>("写作的一天"));
    EXPECT_GE(shown.snapshot.timeline->sessions.size(), 3u);
    ASSERT_EQ(shown.snapshot.captures.size(), 1u);
    EXPECT_EQ(shown.snapshot.captures[0].text, "下午记得回复编辑的邮件");
    // The note went on to the fact store as its event.
    EXPECT_EQ(facts.rawEvents(std::vector<ZurevEdavePlatform::Uuid>{shown.snapshot.captures[0].id}).size(), 1u);
    ASSERT_FALSE(shown.evidence.empty());
    EXPECT_EQ(shown.evidence.front().title.rfind("活动 · ", 0), 0u);
    EXPECT_TRUE(page->ribbon()->isVisibleTo(page));
    // The hero counts what was captured: the sessions and the note.
    EXPECT_EQ(shown.snapshot.timeline->items.empty(), false);
    EXPECT_FALSE(page->ribbon()->model().items().empty());
    int chips = 0;
    for (FilterChip *chip : page->findChildren<FilterChip *>()) chips += chip->isVisibleTo(page) ? 1 : 0;
    EXPECT_EQ(chips, static_cast<int>(shown.evidence.size()));
    ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
    EXPECT_TRUE(host->grab().toImage().save(ZurevEdaveTest::Today::screenshotPath("today-end-to-end")));
    host.reset();
    ZurevEdavePlatform::Keychain::setShared(nullptr);
}
