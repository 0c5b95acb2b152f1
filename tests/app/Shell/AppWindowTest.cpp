// The application object and its main window: start-up with the stores, the
// gate (restore gate or shell), the menus, the close policy and reopening,
// the app lock and the settings window.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIAssistantStoreRestore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Habits/HabitReviewStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Library/JournalEditorStore.h"
#include "app/Presentation/Announcer.h"
#include "app/Shell/AppCommands.h"
#include "app/Support/AppConstants.h"
#include "app/Shell/AppLock.h"
#include "app/Support/FirstFrame.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Presentation/PageRouting.h"
#include "app/Shell/LaunchNoticeBanner.h"
#include "app/Support/LaunchNotices.h"
#include "app/Presentation/DateContext.h"
#include "app/Shell/MainWindow.h"
#include "app/Shell/MenuBarExtra.h"
#include "app/Shell/QuickNoteSheet.h"
#include "app/Views/Today/QuickCaptureView.h"
#include "app/Shell/RestoreRecoveryGate.h"
#include "app/Views/Settings/SettingsWindow.h"
#include "app/Shell/ShellView.h"
#include "app/Shell/Sidebar.h"
#include "app/Shell/ZurevEdaveMacApp.h"
#include "app/Design/AccountViews.h"
#include "app/Storage/StorageIsolation.h"
#include "app/Storage/V2Store.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Sync/SyncSettingsStore.h"
#include "platform/Bookmark.h"
#include "platform/Keychain.h"
#include "platform/Notifier.h"
#include "platform/Paths.h"
#include "support/DigestReadsTrace.h"
#include "support/HeldLogReadLocks.h"
#include "support/MainLoopProbe.h"
#include "platform/UserDefaults.h"
#include "ShellTestSupport.h"
#include "app/Account/AccountTestSupport.h"
#include "support/OwnProcess.h"
#include "support/PrivateSecretService.h"
#include "support/ScopedEnv.h"
#include "support/SQLiteThreadTrace.h"
#include "support/TestHome.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::InMemoryUserDefaults;
using ZurevEdavePlatform::Notifier;
using ZurevEdaveTest::saveScreenshot;
using ZurevEdaveTest::settle;
using ZurevEdaveTest::waitUntil;

namespace {

class AppWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZurevEdaveTest::shellApp();
        static int counter = 0;
        folder = std::filesystem::path(ZurevEdaveTest::testHome()) / ("app-" + std::to_string(++counter));
        std::filesystem::create_directories(folder);
        accounts = std::make_unique<ZurevEdaveTest::AccountServiceFixture>();
        defaults = accounts->defaults;
        ZurevEdavePlatform::UserDefaults::setStandard(defaults);
        OwnerAuthenticator::setShared(authenticator);
    }
    void TearDown() override {
        app.reset();
        settle();
        accounts.reset();
    }

    // A session in the vault, as a user who signed in at an earlier launch.
    void seedSession(const std::string &email = "lin@example.com") {
        auto store = accounts->makeStore();
        ASSERT_TRUE(accounts->signIn(*store, email).succeeded());
    }

    ZurevEdaveMacApp &start(
        RestoreRecoveryBootstrap::Recovery recovery = [](const auto &, auto &) {},
        const std::function<void(ZurevEdaveMacApp::Options &)> &adjust = {}) {
        ZurevEdaveMacApp::Options options;
        options.supportDirectory = folder / "support";
        options.v2DatabaseURL = folder / "facts.sqlite";
        options.defaults = defaults;
        options.recovery = std::move(recovery);
        options.trayIcon = false;
        options.announcer = &announcer;
        options.authenticator = authenticator.get();
        options.account = accounts->dependencies();
        if (adjust) adjust(options);
        app = std::make_unique<ZurevEdaveMacApp>(options);
        if (showOnStart) {
            app->mainWindow().show();
            // What waits for the first frame also waits for the launch's
            // read of the shared records: the launch is over once it ran.
            // The wait is wide: the read is on a worker, and a sanitized
            // launch beside a machine's other work can take half a minute.
            EXPECT_TRUE(waitUntil([] { return !FirstFrame::isHeld(); }, 90'000));
            settle();
        }
        return *app;
    }

    // A replication folder chosen at an earlier launch.
    void chooseSyncFolder() {
        const std::filesystem::path shared = folder / "shared";
        std::filesystem::create_directories(shared);
        defaults->set(SyncSettingsStore::bookmarkKey, ZurevEdavePlatform::Bookmark::create(shared));
    }

    static QStringList menuTitles(QMainWindow &window) {
        QStringList titles;
        for (QAction *action : window.menuBar()->actions()) titles << action->text();
        return titles;
    }

    std::filesystem::path folder;
    std::unique_ptr<ZurevEdaveTest::AccountServiceFixture> accounts;
    std::shared_ptr<InMemoryUserDefaults> defaults;
    std::shared_ptr<TestOwnerAuthenticator> authenticator = std::make_shared<TestOwnerAuthenticator>();
    RecordingAnnouncer announcer;
    std::unique_ptr<ZurevEdaveMacApp> app;
    bool showOnStart = true;
};

}  // namespace

TEST_F(AppWindowTest, EmptyVaultOpensTheSignInScreenAndSigningInShowsTheShell) {
    ZurevEdaveMacApp &application = start();
    MainWindow &window = application.mainWindow();
    EXPECT_EQ(window.gate(), MainWindow::Gate::signIn);
    ASSERT_NE(window.signInScreen(), nullptr);
    EXPECT_EQ(application.signedInServiceRuns(), 0);
    // Capture runs before any sign-in; automatic sync waits for it.
    ASSERT_NE(application.services().activity, nullptr);
    EXPECT_FALSE(application.services().activity->isAutomaticSyncScheduled());
    window.resize(1280, 820);
    settle();
    EXPECT_TRUE(saveScreenshot(window, "sign-in"));

    ASSERT_TRUE(accounts->signIn(*application.services().account, "lin@example.com").succeeded());
    settle();
    EXPECT_EQ(window.gate(), MainWindow::Gate::shell);
    EXPECT_EQ(application.signedInServiceRuns(), 1);
    EXPECT_TRUE(application.services().activity->isAutomaticSyncScheduled());
    // Each sign-in runs one job-recovery pass; without a model it says what is missing.
    ASSERT_NE(application.services().ai, nullptr);
    EXPECT_EQ(application.services().ai->recoveredAnalysisStatus(),
              "存在待恢复分析任务；需要同意网络分析或配置本地模型。");
    // Signing out brings the sign-in screen back and stops nothing.
    accounts->signOut(*application.services().account);
    settle();
    EXPECT_EQ(window.gate(), MainWindow::Gate::signIn);
    EXPECT_EQ(application.signedInServiceRuns(), 1);
    EXPECT_TRUE(application.services().activity->isAutomaticSyncScheduled());
}

TEST_F(AppWindowTest, NewUserSignsInOnTheScreenWithTheCodeTheServicePrints) {
    ZurevEdaveMacApp &application = start();
    MainWindow &window = application.mainWindow();
    window.resize(1280, 820);
    auto *screen = qobject_cast<MacAccountLoginView *>(window.signInScreen());
    ASSERT_NE(screen, nullptr);
    QTest::keyClicks(screen->emailField(), "new.user@example.com");
    QTest::mouseClick(screen->sendCodeButton(), Qt::LeftButton);
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return screen->isCodeStep(); }));
    const std::string printed = accounts->code("new.user@example.com");
    ASSERT_EQ(printed.size(), 8u);
    QTest::keyClicks(screen->codeField(), QString::fromStdString(printed));
    screen->termsToggle()->click();
    ASSERT_TRUE(screen->verifyButton()->isEnabled());
    QTest::mouseClick(screen->verifyButton(), Qt::LeftButton);
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return window.gate() == MainWindow::Gate::shell; }));
    settle();
    window.shell()->flushRendering();
    EXPECT_TRUE(saveScreenshot(window, "new-user-shell"));
    EXPECT_EQ(application.services().account->accountEmail(), std::optional<std::string>("new.user@example.com"));
}

TEST_F(AppWindowTest, SeededSessionOpensTheStoresInOrderAndShowsTheShell) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    EXPECT_EQ(application.signedInServiceRuns(), 1);
    AppServices &services = application.services();
    ASSERT_TRUE(services.hasDataStores());
    // The first launch creates the fact database before the diary store exists.
    EXPECT_TRUE(std::filesystem::exists(folder / "facts.sqlite"));
    // The AI store works on the same fact store and starts with its default profile.
    ASSERT_NE(services.ai, nullptr);
    EXPECT_EQ(&services.ai->analysisStore(), services.v2Store);
    EXPECT_EQ(services.ai->profileName(), "默认模型");
    // The habit review reads the same fact store: its preference is there.
    ASSERT_NE(services.habits, nullptr);
    services.habits->setCadence(HabitReviewCadence::monthly);
    EXPECT_EQ(services.v2Store->userPref("habit.review.cadence"), "monthly");
    // The diary's hooks reach the fact store: an annotation travels through it.
    TimelineAnnotation annotation;
    annotation.title = "写代码";
    annotation.updatedAt = ZurevEdavePlatform::Date(700000000);
    services.store->saveTimelineAnnotation(annotation, "700000000|app|App");
    EXPECT_EQ(services.v2Store->timelineAnnotationsFromOperations().at("700000000|app|App"), annotation);
    // A quick note becomes a raw event through the activity store.
    const std::size_t events = services.v2Store->allRawEvents().size();
    ASSERT_TRUE(services.store->addQuickCapture("想法", std::nullopt, ZurevEdavePlatform::Date::now()));
    EXPECT_EQ(services.v2Store->allRawEvents().size(), events + 1);

    MainWindow &window = application.mainWindow();
    EXPECT_EQ(window.gate(), MainWindow::Gate::shell);
    ASSERT_NE(window.shell(), nullptr);
    EXPECT_EQ(menuTitles(window), (QStringList{"文件", "前往", "数据", "窗口大小"}));
    window.resize(1280, 820);
    settle();
    window.shell()->flushRendering();
    EXPECT_TRUE(saveScreenshot(window, "main-window"));
}

// A user signed in at an earlier launch: the window is made on the shell,
// with no sign-in screen made and thrown away first, and the recovery of
// interrupted analyses (it reads every shared record) waits for the
// window's first frame; a window never shown does not hold it back.
TEST_F(AppWindowTest, ASignedInStartMakesNoSignInScreenAndRecoversAnalysesAfterTheFirstFrame) {
    const std::string waiting = "存在待恢复分析任务；需要同意网络分析或配置本地模型。";
    seedSession();
    showOnStart = false;
    ZurevEdaveMacApp &application = start();
    MainWindow &window = application.mainWindow();
    EXPECT_EQ(window.gate(), MainWindow::Gate::shell);
    EXPECT_TRUE(window.findChildren<MacAccountLoginView *>().isEmpty());
    EXPECT_EQ(application.signedInServiceRuns(), 1);
    ASSERT_NE(application.services().ai, nullptr);
    const AIAssistantStore &ai = *application.services().ai;
    EXPECT_EQ(ai.recoveredAnalysisStatus(), std::nullopt) << "ran before the window showed";
    window.show();
    EXPECT_TRUE(waitUntil([&] { return ai.recoveredAnalysisStatus().has_value(); }));
    EXPECT_EQ(ai.recoveredAnalysisStatus(), waiting);

    app.reset();
    settle();
    ZurevEdaveMacApp &hidden = start();
    ASSERT_NE(hidden.services().ai, nullptr);
    EXPECT_TRUE(waitUntil([&] { return hidden.services().ai->recoveredAnalysisStatus().has_value(); }))
        << "a window never shown";
    EXPECT_EQ(hidden.services().ai->recoveredAnalysisStatus(), waiting);
}

// A start whose fact store holds many shared records (a synced history):
// they are read on a thread and connection of their own while the window
// is built, and what reads them after the first frame (the diary's merge,
// the recovery of analyses) waits for that read in the event loop, not on
// the window's thread, and never reads them again itself.
TEST_F(AppWindowTest, AStartWithManySharedRecordsNeverWaitsForThemOnTheWindowsThread) {
    seedSession();
    {
        V2Store facts(folder / "facts.sqlite", ZurevEdaveCore::TavikDeviceID("mac_b2b2b2b2-0000-4000-8000-00000000000b"));
        ASSERT_TRUE(facts.writeTogether([&] {
            for (int index = 0; index < 1500; ++index) {
                ZurevEdaveCore::TavikQuickCaptureMetadata metadata(ZurevEdavePlatform::Uuid::random(), index % 2 ? "work" : "life",
                                                   index % 7 == 0, ZurevEdavePlatform::Date(700000000 + index));
                if (!facts.persistSharedUserRecord(*ZurevEdaveCore::TavikSharedStateRecord::quickCaptureMetadata(metadata, "current")))
                    return false;
            }
            return true;
        }));
    }
    ZurevEdaveMacApp &application = start();
    AppServices &services = application.services();
    ASSERT_TRUE(services.hasDataStores());
    EXPECT_TRUE(waitUntil([&] {
        return services.ai->recoveredAnalysisStatus().has_value() && !services.store->isLoadingSnapshot();
    }));
    EXPECT_EQ(services.v2Store->sharedUserRecordList()->size(), 1500u);
    EXPECT_FALSE(services.v2Store->waitedForSharedRecordsReadAhead(std::this_thread::get_id()))
        << "the window's thread waited for the read";
    // Nor did the capture or the hand-over of notes, which would hold the
    // fact store, and keep a quit, waiting for the rest of the read.
    EXPECT_TRUE(waitUntil([&] { return !services.store->isMigratingQuickCaptures(); }));
    EXPECT_FALSE(services.v2Store->waitedForSharedRecordsReadAhead()) << "a worker waited for the read";
    EXPECT_EQ(services.v2Store->fullSharedRecordResolutionCount(), 0u) << "the window's thread read them itself";
}

TEST_F(AppWindowTest, FailedRestoreShowsTheGateWithOnlyTheRecoveryMenuAndRetryOpensTheStores) {
    bool fails = true;
    seedSession();
    ZurevEdaveMacApp &application = start([&](const auto &, auto &) {
        if (fails) throw std::runtime_error("恢复记录不完整或版本不受支持，原记录已保留。");
    });
    MainWindow &window = application.mainWindow();
    EXPECT_EQ(window.gate(), MainWindow::Gate::restore);
    // No store read the half-restored files.
    EXPECT_FALSE(application.services().hasDataStores());
    ASSERT_NE(window.restoreGate(), nullptr);
    EXPECT_EQ(window.restoreGate()->messageLabel()->text(), QString("恢复记录不完整或版本不受支持，原记录已保留。"));
    ASSERT_EQ(menuTitles(window), QStringList{"恢复"});
    QMenu *menu = window.menuBar()->actions().front()->menu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QString("重新尝试恢复"));
    window.resize(1100, 720);
    settle();
    EXPECT_TRUE(saveScreenshot(window, "restore-gate"));

    // A retry that fails again shows the new text and keeps the gate.
    menu->actions().front()->trigger();
    settle();
    EXPECT_EQ(window.gate(), MainWindow::Gate::restore);
    EXPECT_FALSE(application.services().hasDataStores());

    fails = false;
    window.restoreGate()->retryButton()->click();
    settle();
    EXPECT_TRUE(application.services().hasDataStores());
    EXPECT_EQ(window.gate(), MainWindow::Gate::shell);
    EXPECT_EQ(menuTitles(window), (QStringList{"文件", "前往", "数据", "窗口大小"}));
}

// The signed-in services wait for the stores: a retry that opens them starts
// the automatic sync, whose first run comes 2 s later and reaches the
// after-sync reaction, and the recovery of interrupted AI jobs.
TEST_F(AppWindowTest, ARetryThatOpensTheStoresStartsTheSignedInServices) {
    bool fails = true;
    seedSession();
    chooseSyncFolder();
    ZurevEdaveMacApp &application = start([&](const auto &, auto &) {
        if (fails) throw std::runtime_error("无法访问应用支持目录。");
    });
    ASSERT_EQ(application.mainWindow().gate(), MainWindow::Gate::restore);
    EXPECT_EQ(application.signedInServiceRuns(), 0) << "nothing to serve behind the gate";

    fails = false;
    application.mainWindow().restoreGate()->retryButton()->click();
    settle();
    ASSERT_EQ(application.mainWindow().gate(), MainWindow::Gate::shell);
    EXPECT_EQ(application.signedInServiceRuns(), 1);
    ASSERT_NE(application.services().activity, nullptr);
    EXPECT_TRUE(application.services().activity->isAutomaticSyncScheduled());
    EXPECT_TRUE(waitUntil([&] { return application.afterSyncRuns() >= 1; }, 3000)) << "the first sync run";
    ASSERT_NE(application.services().sync, nullptr);
    EXPECT_EQ(application.services().sync->lastError(), std::nullopt);
}

// The sync controller is made on first use. While nobody is signed in there
// is none (nothing runs or is offered on the network); after the sign-in the
// automatic sync makes it, and its first run meets the after-sync reaction.
TEST_F(AppWindowTest, TheSyncControllerIsMadeOnFirstUseAfterTheSignIn) {
    chooseSyncFolder();
    ZurevEdaveMacApp &application = start();
    AppServices &services = application.services();
    ASSERT_TRUE(services.hasDataStores());
    EXPECT_EQ(services.sync, nullptr);
    EXPECT_FALSE(services.activity->isAutomaticSyncScheduled());

    ASSERT_TRUE(accounts->signIn(*services.account, "lin@example.com").succeeded());
    EXPECT_TRUE(services.activity->isAutomaticSyncScheduled());
    EXPECT_TRUE(waitUntil([&] { return application.afterSyncRuns() >= 1; }, 3000));
    ASSERT_NE(services.sync, nullptr);
    EXPECT_EQ(services.sync->lastError(), std::nullopt);
}

// A page hands the shell the row itself, and Return on a focused row finds it
// in the selected day's timeline: either way the inspector holds the item and
// the announcement reads its title, never its identifier.
TEST_F(AppWindowTest, ARowOpenedForTheInspectorIsAnnouncedByItsTitle) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    AppServices &services = application.services();
    const ZurevEdavePlatform::Date now = ZurevEdavePlatform::Date::now();
    ASSERT_TRUE(services.store->addQuickCapture("给房东回电话", std::nullopt, now));
    const ActivityTimeline day =
        ActivityTimelineEngine::build(now, {}, services.store->captures(services.store->entry(now)), {}, true,
                                      ZurevEdavePlatform::Calendar::current(), {});
    const auto found = std::find_if(day.items.begin(), day.items.end(), [](const ActivityTimelineItem &row) {
        return row.kind == ActivityTimelineItem::Kind::capture;
    });
    ASSERT_NE(found, day.items.end());
    const ActivityTimelineItem note = *found;
    ASSERT_EQ(note.id.rfind("capture-", 0), 0u) << note.id;

    std::function<void(const ActivityTimelineItem &, const std::string &)> select;
    PageRouting::registerPage(TavikDestination::health, [&](ShellPageContext &context) {
        select = context.selectTimelineItem;
        return new QWidget;
    });
    TavikShellView &shell = *application.mainWindow().shell();
    shell.setDestination(TavikDestination::health);
    settle();
    shell.flushRendering();
    ASSERT_TRUE(select);
    select(note, "today-review:" + note.id);
    ASSERT_TRUE(shell.inspectorContent());
    const auto *episode = std::get_if<InspectorContent::Episode>(&shell.inspectorContent()->value);
    ASSERT_NE(episode, nullptr);
    EXPECT_EQ(episode->title, "给房东回电话");
    const auto *item = std::any_cast<ActivityTimelineItem>(&episode->item);
    ASSERT_NE(item, nullptr) << "the inspector receives the row";
    EXPECT_EQ(item->id, note.id);
    EXPECT_EQ(announcer.texts.back(), QString("已打开详情：给房东回电话"));

    shell.closeInspector();
    settle();
    shell.setInspectorSourceFocusID("timeline:" + note.id);
    EXPECT_TRUE(shell.activateFocusedTimelineItem());
    EXPECT_EQ(announcer.texts.back(), QString("已打开详情：给房东回电话"));
    PageRouting::registerPage(TavikDestination::health, nullptr);
}

TEST_F(AppWindowTest, CloseHidesTheWindowAndReopeningShowsTheSamePage) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    MainWindow &window = application.mainWindow();
    Notifier::instance().postMenuCommand({{"value", "navigate"}, {"destination", "health"}});
    ASSERT_EQ(window.shell()->destination(), TavikDestination::health);
    QAction *close = window.commands()->action("关闭窗口");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    close->trigger();
    settle();
    EXPECT_FALSE(window.isVisible());
    // The window and its state live on.
    ASSERT_NE(window.shell(), nullptr);

    // A second launch (or the tray) asks for the main window.
    Notifier::instance().postReopenMain();
    settle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.shell()->destination(), TavikDestination::health);
}

TEST_F(AppWindowTest, EveryShortcutBelongsToExactlyOneAction) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    MainWindow &window = application.mainWindow();
    std::map<QString, QString> owners;
    std::function<void(QWidget *)> collect = [&](QWidget *widget) {
        for (QAction *action : widget->actions()) {
            if (action->shortcut().isEmpty()) continue;
            const QString keys = action->shortcut().toString();
            EXPECT_FALSE(owners.contains(keys)) << keys.toStdString() << " is bound twice";
            owners[keys] = action->text();
        }
        for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) collect(child);
    };
    collect(window.menuBar());
    collect(window.shell());
    // Quit is an explicit command; Ctrl+K and Ctrl+N live in the menu only.
    EXPECT_EQ(owners[QKeySequence(Qt::CTRL | Qt::Key_Q).toString()], QString("退出"));
    EXPECT_EQ(owners[QKeySequence(Qt::CTRL | Qt::Key_K).toString()], QString("命令面板…"));
    EXPECT_EQ(owners[QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R).toString()], QString("习惯回顾"));
}

// Every shortcut that a tooltip names is one the window binds, written as
// this desktop writes it; the menus show their own bound keys.
TEST_F(AppWindowTest, EveryShortcutATooltipNamesIsBoundAndWrittenTheDesktopsWay) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    MainWindow &window = application.mainWindow();
    TavikShellView &shell = *window.shell();
    QSet<QString> bound;
    for (QAction *action : window.findChildren<QAction *>())
        if (!action->shortcut().isEmpty()) bound << shortcutLabel(action->shortcut());
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>())
        if (!button->shortcut().isEmpty()) bound << shortcutLabel(button->shortcut());
    ASSERT_TRUE(bound.contains(QKeySequence(Qt::CTRL | Qt::Key_N).toString(QKeySequence::NativeText)));

    // A tooltip that ends in "(keys)" names a shortcut.
    const QRegularExpression named(QStringLiteral("\\(([^()]*(?:Ctrl|Alt|Shift|Meta|\\+|⌘|⌥|⇧)[^()]*)\\)$"));
    std::map<QString, QString> tooltips;
    for (TavikDestination page : {TavikDestination::today, TavikDestination::timeline}) {
        shell.setDestination(page);
        settle();
        shell.flushRendering();
        for (QWidget *widget : window.findChildren<QWidget *>())
            if (const QRegularExpressionMatch match = named.match(widget->toolTip()); match.hasMatch())
                tooltips[widget->toolTip()] = match.captured(1);
    }
    ASSERT_GE(tooltips.size(), 3u) << "the day arrows and the timeline's note button";
    for (const auto &[tooltip, keys] : tooltips) {
        SCOPED_TRACE(tooltip.toStdString());
        EXPECT_TRUE(bound.contains(keys)) << keys.toStdString() << " is not bound here";
    }
    EXPECT_TRUE(tooltips.contains(QString("写下一句快记 (Ctrl+N)")));
    EXPECT_TRUE(
        tooltips.contains("前一天 (" + QKeySequence(Qt::CTRL | Qt::Key_Left).toString(QKeySequence::NativeText) + ")"));
    for (QMenu *menu : window.menuBar()->findChildren<QMenu *>())
        for (QAction *action : menu->actions())
            EXPECT_FALSE(action->text().contains(u'⌘')) << action->text().toStdString();

    // The quick-note sheet names the key that saves it.
    Notifier::instance().postMenuCommand({{"value", "writeNote"}});
    settle();
    ASSERT_TRUE(shell.showsCapture());
    QStringList hints;
    for (TavikText *text : shell.findChildren<TavikText *>())
        if (text->text().contains("立即保存")) hints << text->text();
    EXPECT_EQ(hints,
              QStringList{"会保留到所选日期 · " +
                          QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText) + " 立即保存"});
}

// Another process holds the fact store's locks while the user goes through
// every page: each read or write the window's thread meets fails within its
// short budget, the window never waits the seconds a blocked read retries,
// and a notice says the store is locked until it is free again.
TEST_F(AppWindowTest, EveryPageOpensWithinAFrameOrTwoWhileAnotherProcessHoldsTheFactStoreLocked) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    // Taken once no read of the application's own workers is under way.
    std::optional<ZurevEdaveTest::HeldLogReadLocks> locks;
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] {
        locks.emplace(folder / "facts.sqlite");
        return locks->held();
    }));
    AppCommands *commands = application.mainWindow().commands();
    ZurevEdaveTest::MainLoopProbe probe;
    QElapsedTimer visiting;
    visiting.start();
    for (const char *page : {"记忆", "询问", "时间线", "每日复盘", "习惯回顾", "健康", "足迹", "学习与工作", "进展",
                             "数据库", "数据源", "今日"}) {
        commands->action(page)->trigger();
        settle();
    }
    EXPECT_LT(probe.longestGap(), 1000) << "the window waited for the held locks";
    EXPECT_LT(visiting.elapsed(), 8000);
    // A lock met by a page's read, on a worker as on the window's thread, is
    // told as locked, not as damaged; once free, the pages read again as
    // after a sync.
    LaunchNotices &notices = *application.services().notices;
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return notices.found(LaunchNotice::Kind::factsLocked); }));
    EXPECT_FALSE(notices.factsUnusable());
    QSignalSpy readAgain(&Notifier::instance(), &Notifier::canonicalSyncDidChange);
    locks->release();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !notices.found(LaunchNotice::Kind::factsLocked); }));
    EXPECT_EQ(readAgain.size(), 1);
}

TEST_F(AppWindowTest, GoMenuPostsNavigationInMenuOrder) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    QMenu *go = application.mainWindow().menuBar()->actions().at(1)->menu();
    QStringList titles;
    for (QAction *action : go->actions()) titles << (action->isSeparator() ? QString("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"今日", "记忆", "询问", "-", "时间线", "每日复盘", "习惯回顾", "健康", "足迹",
                                   "学习与工作", "进展", "-", "数据库", "数据源"}));
    QSignalSpy spy(&Notifier::instance(), &Notifier::menuCommand);
    application.mainWindow().commands()->action("习惯回顾")->trigger();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.front().at(1).toMap(), (QVariantMap{{"value", "navigate"}, {"destination", "habitReview"}}));
    EXPECT_EQ(application.mainWindow().shell()->destination(), TavikDestination::habitReview);

    // "立即采集一次" follows the daily collection switch.
    AppCommands *commands = application.mainWindow().commands();
    application.services().ingestion->setEnabled(false);
    EXPECT_FALSE(commands->action("立即采集一次")->isEnabled());
    application.services().ingestion->setEnabled(true);
    EXPECT_TRUE(commands->action("立即采集一次")->isEnabled());
    // The window-size items set the content area.
    commands->action("紧凑 · 960 × 640")->trigger();
    settle();
    EXPECT_EQ(application.mainWindow().centralWidget()->size(), QSize(960, 640));
}

TEST_F(AppWindowTest, LockAtLaunchHidesEverythingUntilTheOwnerUnlocks) {
    defaults->set(ShellAppearance::appLockEnabledKey, true);
    seedSession();
    ZurevEdaveMacApp &application = start();
    MainWindow &window = application.mainWindow();
    TavikShellView *shell = window.shell();
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(shell->showsLockGate());
    ASSERT_NE(shell->lockGate(), nullptr);
    EXPECT_EQ(shell->lockGate()->rowCount(), 4);
    window.resize(1280, 820);
    settle();
    EXPECT_TRUE(saveScreenshot(window, "lock-gate"));
    // Nothing behind the gate shows through: a loud page under it changes no pixel.
    const QImage locked = window.grab().toImage();
    {
        QWidget loud(shell);
        loud.setAutoFillBackground(true);
        QPalette palette = loud.palette();
        palette.setColor(QPalette::Window, Qt::red);
        loud.setPalette(palette);
        loud.setGeometry(shell->rect());
        loud.show();
        loud.stackUnder(shell->lockGate());
        settle();
        EXPECT_TRUE(window.grab().toImage() == locked) << "the diary behind the lock shows through";
    }

    // Nothing behind the lock is reachable: content commands and settings.
    for (const char *text : {"写一句…", "命令面板…", "设置…", "今日", "数据源", "导入 iOS 数据…"})
        EXPECT_FALSE(window.commands()->action(text)->isEnabled()) << text;
    EXPECT_TRUE(window.commands()->action("退出")->isEnabled());
    window.commands()->action("设置…")->trigger();
    EXPECT_FALSE(SettingsWindowController::shared().window() &&
                 SettingsWindowController::shared().window()->isVisible());
    Notifier::instance().postMenuCommand({{"value", "openCommandPalette"}});
    EXPECT_FALSE(shell->showsCommandPalette());
    EXPECT_FALSE(shell->sidebar()->parentWidget()->isEnabled());

    // A failed check keeps the lock.
    authenticator->succeeds = false;
    shell->lockGate()->unlockButton()->click();
    settle();
    EXPECT_TRUE(shell->showsLockGate());
    EXPECT_EQ(authenticator->lastReason, QString("解锁沃岚日记"));

    authenticator->succeeds = true;
    shell->lockGate()->unlockButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !shell->showsLockGate(); }));
    EXPECT_TRUE(window.commands()->action("设置…")->isEnabled());

    // Coming back to the application locks again, and the settings window
    // goes with it.
    window.commands()->action("设置…")->trigger();
    ASSERT_TRUE(SettingsWindowController::shared().window()->isVisible());
    shell->applicationDidBecomeActive();
    EXPECT_TRUE(shell->showsLockGate());
    EXPECT_FALSE(SettingsWindowController::shared().window()->isVisible());
    // Turning the preference off hides the gate whatever the state.
    defaults->set(ShellAppearance::appLockEnabledKey, false);
    EXPECT_FALSE(shell->showsLockGate());
}

TEST_F(AppWindowTest, SettingsWindowIsMadeOnceAndKeptForTheProcess) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    const bool existed = SettingsWindowController::shared().window() != nullptr;
    QSignalSpy opened(&Notifier::instance(), &Notifier::settingsWindowDidOpen);
    application.mainWindow().commands()->action("设置…")->trigger();
    SettingsPanel *window = SettingsWindowController::shared().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QString("设置"));
    EXPECT_GE(window->minimumWidth(), 760);
    EXPECT_GE(window->minimumHeight(), 540);
    settle();
    EXPECT_TRUE(saveScreenshot(*window, "settings-window"));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    Notifier::instance().postMenuCommand({{"value", "openSettings"}});
    EXPECT_EQ(SettingsWindowController::shared().window(), window);
    EXPECT_TRUE(window->isVisible());
    // Posted once per process, when the window is made.
    EXPECT_EQ(opened.size(), existed ? 0 : 1);
    window->hide();
}

TEST_F(AppWindowTest, AfterSyncAsksForOneMoreRunOnlyWhenTheMigrationsWroteSomething) {
    ZurevEdaveMacApp &application = start();
    AppServices &services = application.services();
    ASSERT_NE(services.activity, nullptr);
    // The controller's first use.
    ASSERT_NE(services.activity->syncSettingsStore(), nullptr);
    ASSERT_NE(services.sync, nullptr);
    // Its first use counts the decision conflicts on a worker and tells the
    // count when it arrives: that change is not a run.
    EXPECT_TRUE(waitUntil([&] { return !services.sync->isCountingDecisionConflicts(); }));
    settle();
    QSignalSpy runs(services.sync, &SyncSettingsStore::changed);
    // A run that changed nothing here: no follow-up.
    Notifier::instance().postCanonicalSyncDidChange();
    settle();
    EXPECT_EQ(application.afterSyncRuns(), 1);
    EXPECT_EQ(runs.size(), 0);

    // An annotation kept only locally (as before replication existed) is
    // handed over by the pipeline, and one more run carries it out.
    auto hook = services.store->onTimelineAnnotationChanged;
    services.store->onTimelineAnnotationChanged = nullptr;
    TimelineAnnotation annotation;
    annotation.title = "旧批注";
    annotation.updatedAt = ZurevEdavePlatform::Date(700000000);
    services.store->saveTimelineAnnotation(annotation, "700000000|app|App");
    services.store->onTimelineAnnotationChanged = hook;
    Notifier::instance().postCanonicalSyncDidChange();
    // The follow-up starts only after the handler has returned.
    EXPECT_EQ(runs.size(), 0);
    settle();
    EXPECT_GE(runs.size(), 1);
    EXPECT_EQ(services.sync->status(), "请先选择 iCloud Drive 文件夹");
    EXPECT_EQ(services.v2Store->timelineAnnotationsFromOperations().at("700000000|app|App"), annotation);
}

// After every sync, today's stored AI results are read again, on a worker,
// and restored when they arrive: a report the sync brought shows, and the
// window's thread reads none of them.
TEST_F(AppWindowTest, AfterSyncTodaysStoredResultsAreReadAgainOnAWorker) {
    ZurevEdaveMacApp &application = start();
    AppServices &services = application.services();
    ASSERT_NE(services.ai, nullptr);
    ASSERT_NE(services.v2Store, nullptr);
    settle();
    const std::string today = ZazarEntry::dateFormatter().string(ZurevEdavePlatform::Date::now());
    const auto restoring = [&] {
        for (auto *reads : services.ai->findChildren<StoredAnalysisReads *>(Qt::FindDirectChildrenOnly))
            if (reads->isReading()) return true;
        return false;
    };
    // The restore's own reads: the latest run of each of today's tasks (the
    // pipeline's other steps read the canonical revisions themselves).
    const auto runReads = [](const std::vector<std::string> &statements) {
        std::vector<std::string> found;
        for (const std::string &sql : ZurevEdaveTest::storedResultReads(statements))
            if (sql.find("FROM analysis_runs WHERE dedup_key = ?") != std::string::npos) found.push_back(sql);
        return found;
    };
    struct Sync {
        const char *name;
        std::optional<std::string> brought;
        std::optional<std::string> shown;
    } syncs[] = {
        {"nothing stored yet", std::nullopt, std::nullopt},
        {"the sync brought today's report", "同步来的日报", "同步来的日报"},
    };
    for (const Sync &sync : syncs) {
        SCOPED_TRACE(sync.name);
        if (sync.brought)
            ASSERT_TRUE(ZurevEdaveTest::storeDailyReport(*services.v2Store, today, *sync.brought,
                                                         ZurevEdavePlatform::Date::now()));
        ZurevEdaveTest::SQLiteThreadTrace trace;
        trace.watch(services.v2Store->db());
        Notifier::instance().postCanonicalSyncDidChange();
        EXPECT_EQ(runReads(trace.takenOnWindowThread()), std::vector<std::string>{});
        ASSERT_TRUE(waitUntil([&] { return !restoring(); }));
        settle();
        EXPECT_EQ(runReads(trace.taken()).size(), 3u) << "read on a worker, once";
        const std::optional<AITaskState> daily = services.ai->state(AITask::analysisDaily);
        EXPECT_EQ(daily ? daily->answer : std::nullopt, sync.shown);
        EXPECT_EQ(runReads(trace.takenOnWindowThread()), std::vector<std::string>{});
    }
}

TEST_F(AppWindowTest, TrayQuickNoteFollowsTheRestoreStateAndTheSession) {
    bool fails = true;
    ZurevEdaveMacApp &application = start([&](const auto &, auto &) {
        if (fails) throw std::runtime_error("无法访问应用支持目录。");
    });
    bool signedIn = false;
    MenuBarExtra::Actions actions;
    actions.isSignedIn = [&] { return signedIn; };
    MenuBarExtra extra(application.services(), actions);
    // Where the desktop has no tray, nothing fails and no icon is made.
    EXPECT_FALSE(extra.hasTrayIcon());
    const auto texts = [&] {
        QWidget host;
        QWidget *content = extra.buildContent(&host);
        QStringList shown;
        for (TavikText *text : content->findChildren<TavikText *>()) shown << text->text();
        return std::make_pair(shown, content->findChild<QuickCaptureView *>() != nullptr);
    };
    EXPECT_TRUE(texts().first.contains("本地恢复尚未完成"));
    fails = false;
    application.services().restoreRecovery->retry();
    EXPECT_EQ(texts().first, QStringList{"请先在 Tavik Zazar 主窗口登录账号。"});
    EXPECT_FALSE(texts().second);
    signedIn = true;
    EXPECT_TRUE(texts().second);
}

TEST(AppStartup, QaBuildWithEmptyIsolatedHomeStopsBeforeAnyFolderExists) {
    const std::filesystem::path support = std::filesystem::path(ZurevEdaveTest::testHome()) / "qa-support";
    MacQAStorageIsolation::Environment environment{{"TAVIK_ZAZAR_MAC_QA_HOME", ""}};
    const auto message = MacQAStorageIsolation::startupError(AppConstants::qaBundleIdentifier(), environment, support,
                                                             "/tmp/qa-tmp", "/tmp");
    std::ostringstream err;
    EXPECT_EQ(ZurevEdaveMacApp::stopIfNotIsolated(err, message), 1);
    EXPECT_EQ(err.str(), "QA 版本必须通过隔离启动器设置独立用户目录。\n");
    EXPECT_FALSE(std::filesystem::exists(support));
    std::ostringstream quiet;
    EXPECT_EQ(ZurevEdaveMacApp::stopIfNotIsolated(quiet, std::nullopt), std::nullopt);
    EXPECT_TRUE(quiet.str().empty());
}

namespace {

std::string fileBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void overwrite(const std::filesystem::path &path, std::size_t offset, const std::string &bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

QStringList bannerTexts(MainWindow &window) {
    QStringList texts;
    if (LaunchNoticeBanner *banner = window.noticeBanner(); banner != nullptr && banner->isVisible())
        for (TavikText *text : banner->findChildren<TavikText *>()) texts << text->text();
    return texts;
}

}  // namespace

TEST_F(AppWindowTest, AHealthyLaunchShowsNoNotice) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    EXPECT_TRUE(application.services().notices->notices().empty());
    EXPECT_TRUE(bannerTexts(application.mainWindow()).isEmpty());
    ASSERT_NE(application.mainWindow().shell(), nullptr);
    EXPECT_NE(application.mainWindow().shell()->sidebar()->model().pipeline, SourceHealthState::error);
}

TEST_F(AppWindowTest, ADataFolderThatIsAFileIsToldAtLaunchAndNothingIsWrittenElsewhere) {
    const std::filesystem::path support = folder / "support";
    std::ofstream(support) << "not a folder";
    ZurevEdaveMacApp &application = start([](const auto &, auto &) {},
                                          [&](ZurevEdaveMacApp::Options &options) {
                                              options.v2DatabaseURL = support / "Database" / "facts.sqlite";
                                              options.activityDirectory = support / "Activity";
                                          });
    MainWindow &window = application.mainWindow();
    EXPECT_EQ(window.gate(), MainWindow::Gate::signIn);
    const QStringList texts = bannerTexts(window);
    ASSERT_EQ(texts.size(), 2) << "the folder's notice alone: the stores' failures follow from it";
    EXPECT_EQ(texts[0], QString("数据文件夹无法写入"));
    EXPECT_TRUE(texts[1].contains(QString::fromStdString(support.string()) + "（这个位置是一个文件，不是文件夹）"))
        << texts[1].toStdString();
    EXPECT_TRUE(saveScreenshot(window, "launch-notice-data-folder"));
    // The file is untouched and nothing appeared beside it.
    EXPECT_EQ(fileBytes(support), "not a folder");
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"support"});
}

TEST_F(AppWindowTest, AnUnreadableFactsDatabaseIsToldLeftAloneAndNoQuickNoteClaimsSuccess) {
    seedSession();
    const std::filesystem::path facts = folder / "facts.sqlite";
    { V2Store made(facts); }
    overwrite(facts, 100, std::string(2000, '\x5a'));
    const std::string damaged = fileBytes(facts);

    ZurevEdaveMacApp &application = start();
    MainWindow &window = application.mainWindow();
    ASSERT_NE(window.shell(), nullptr);
    const QStringList texts = bannerTexts(window);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], QString("本地数据无法读取"));
    EXPECT_TRUE(texts[1].contains(QString::fromStdString(facts.string())));
    EXPECT_TRUE(texts[1].contains("没有改动这个文件"));
    EXPECT_EQ(window.shell()->sidebar()->model().pipeline, SourceHealthState::error);
    EXPECT_TRUE(saveScreenshot(window, "launch-notice-facts"));

    // The note stays on this computer; the part the database should hold is
    // said to be missing, not reported as a success.
    QuickNoteSheet sheet(*application.services().store, ZurevEdavePlatform::Date::now(),
                         *application.services().feedback, [] {});
    sheet.findChild<QPlainTextEdit *>("quickNoteText")->setPlainText("买牛奶");
    sheet.findChild<QAbstractButton *>("saveQuickNote")->click();
    const auto &toast = application.services().feedback->message();
    ASSERT_TRUE(toast.has_value());
    EXPECT_EQ(toast->kind, FeedbackKind::warning);
    EXPECT_EQ(toast->text, QString("快记已保存在本机，但完整元数据尚未进入加密复制队列；下次打开应用时会重试。"));

    // Read about, not repaired: the pipeline still has a problem.
    window.noticeBanner()->dismissButton()->click();
    settle();
    EXPECT_TRUE(bannerTexts(window).isEmpty());
    EXPECT_EQ(window.shell()->sidebar()->model().pipeline, SourceHealthState::error);
    app.reset();
    EXPECT_EQ(fileBytes(facts), damaged);
}

TEST_F(AppWindowTest, AnUnreadableDiaryStateIsToldAtLaunchAndLeftAsItWas) {
    seedSession();
    const std::filesystem::path support = folder / "support";
    {
        ZazarStore diary(support);
        ASSERT_TRUE(diary.addQuickCapture("第一句", std::nullopt, ZurevEdavePlatform::Date::now()));
    }
    const std::filesystem::path state = support / std::string(ZazarStore::stateFileName);
    std::string bytes = fileBytes(state);
    ASSERT_GT(bytes.size(), 64u);
    overwrite(state, bytes.size() / 2, std::string(1, static_cast<char>(bytes[bytes.size() / 2] ^ 0x01)));
    bytes = fileBytes(state);

    ZurevEdaveMacApp &application = start();
    const QStringList texts = bannerTexts(application.mainWindow());
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], QString("本地日记状态无法读取"));
    EXPECT_TRUE(texts[1].startsWith(QString::fromStdString(*application.services().store->loadError())));
    EXPECT_TRUE(texts[1].contains("原文件没有被覆盖"));
    EXPECT_FALSE(application.services().notices->found(LaunchNotice::Kind::facts));
    EXPECT_TRUE(saveScreenshot(application.mainWindow(), "launch-notice-diary-state"));
    app.reset();
    EXPECT_EQ(fileBytes(state), bytes);
}

TEST_F(AppWindowTest, SigningOutClosesTheSettingsWindowWhichStaysShutUntilTheNextSignIn) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    application.mainWindow().commands()->action("设置…")->trigger();
    SettingsPanel *window = SettingsWindowController::shared().window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    accounts->signOut(*application.services().account);
    settle();
    EXPECT_EQ(application.mainWindow().gate(), MainWindow::Gate::signIn);
    EXPECT_FALSE(window->isVisible());
    application.mainWindow().commands()->action("设置…")->trigger();
    EXPECT_FALSE(window->isVisible()) << "nothing of the account's data opens while signed out";
}

TEST_F(AppWindowTest, TheSettingsWindowAnswersCtrlWAndCtrlQWhereverItsFocusIs) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    application.mainWindow().commands()->action("设置…")->trigger();
    SettingsPanel *window = SettingsWindowController::shared().window();
    ASSERT_NE(window, nullptr);
    const auto focusInside = [&] {
        QApplication::setActiveWindow(window);
        auto *inner = window->findChild<QAbstractButton *>();
        EXPECT_NE(inner, nullptr);
        inner->setFocus(Qt::OtherFocusReason);
        settle();
        return inner;
    };
    QTest::keyClick(focusInside(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(application.mainWindow().isVisible());

    application.mainWindow().commands()->action("设置…")->trigger();
    ASSERT_TRUE(window->isVisible());
    QTest::keyClick(focusInside(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(application.isQuitting());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(application.mainWindow().isVisible());
}

TEST_F(AppWindowTest, FileChoosersStartInTheHomeFolderNotWhereTheProcessStarted) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder.string())));
    const QString home = QDir(QString::fromStdString(ZurevEdavePlatform::Paths::home().string())).absolutePath();
    ASSERT_NE(home, QDir::currentPath());

    application.mainWindow().commands()->action("导入 iOS 数据…")->trigger();
    auto *import = application.mainWindow().findChild<QFileDialog *>("importDialog");
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->directory().absolutePath(), home);
    import->reject();

    // The controller's first use.
    ASSERT_NE(application.services().activity->syncSettingsStore(), nullptr);
    ASSERT_NE(application.services().sync, nullptr);
    application.services().sync->chooseFolder(&application.mainWindow());
    auto *syncFolder = application.mainWindow().findChild<QFileDialog *>("syncFolderDialog");
    ASSERT_NE(syncFolder, nullptr);
    EXPECT_EQ(syncFolder->directory().absolutePath(), home);
    syncFolder->reject();
    QDir::setCurrent(started);
}

TEST_F(AppWindowTest, QuittingWritesTheDiaryDraftTypedJustBefore) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    ASSERT_NE(application.mainWindow().shell(), nullptr);
    JournalEditorStore *journal = application.mainWindow().shell()->journalEditor();
    ZazarEntry entry;
    entry.date = "2026-03-14";
    journal->recordEdit(entry, "走之前写下的最后一句");
    ASSERT_TRUE(journal->hasPendingPersistence(entry.date));
    application.quit();
    EXPECT_FALSE(journal->hasPendingPersistence(entry.date));
    app.reset();
    // The next launch finds it.
    ZazarStore reopened(folder / "support");
    ASSERT_EQ(reopened.journalDrafts().count(entry.date), 1u);
    EXPECT_EQ(reopened.journalDrafts().at(entry.date).text, "走之前写下的最后一句");
}

// The diary writes behind its edits: a quick note the sheet handed over and
// whose write then fails is told, and a quit asks before it is lost.
TEST_F(AppWindowTest, ANoteWhoseWriteFailsLaterIsToldAndAQuitAsksBeforeLosingIt) {
    seedSession();
    ZurevEdaveMacApp &application = start();
    AppServices &services = application.services();
    const std::filesystem::path state = folder / "support" / "journal.state";
    services.store->flushState();
    std::filesystem::remove_all(state);
    std::filesystem::create_directories(state / "blocked");

    QuickNoteSheet sheet(*services.store, ZurevEdavePlatform::Date::now(), *services.feedback, [] {});
    sheet.findChild<QPlainTextEdit *>("quickNoteText")->setPlainText("不能丢的快记");
    sheet.findChild<QAbstractButton *>("saveQuickNote")->click();
    ASSERT_TRUE(waitUntil([&] {
        const auto &toast = services.feedback->message();
        return toast && toast->kind == FeedbackKind::error;
    }));
    EXPECT_TRUE(services.feedback->message()->text.startsWith("保存失败："))
        << services.feedback->message()->text.toStdString();

    application.quit();
    EXPECT_FALSE(application.isQuitting());
    auto *question = application.mainWindow().findChild<QMessageBox *>("unwrittenEditsOnQuit");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->isVisible());
    question->findChild<QAbstractButton *>("cancelQuit")->click();
    settle();
    EXPECT_FALSE(application.isQuitting());

    // Once the file can be written, the quit writes the note and ends.
    std::filesystem::remove_all(state);
    application.quit();
    EXPECT_TRUE(application.isQuitting());
    app.reset();
    ZazarStore reopened(folder / "support");
    bool kept = false;
    for (const auto &[day, notes] : reopened.quickCaptures())
        for (const QuickCapture &note : notes) kept = kept || note.text == "不能丢的快记";
    EXPECT_TRUE(kept);
}

TEST_F(AppWindowTest, SignedOutTheCommandsThatReachContentAreOff) {
    ZurevEdaveMacApp &application = start();
    MainWindow &window = application.mainWindow();
    ASSERT_EQ(window.gate(), MainWindow::Gate::signIn);
    const char *content[] = {"写一句…", "命令面板…", "设置…", "今日", "数据源", "立即采集一次", "导入 iOS 数据…"};
    for (const char *text : content) EXPECT_FALSE(window.commands()->action(text)->isEnabled()) << text;
    for (const char *text : {"关闭窗口", "退出", "标准 · 1280 × 800"})
        EXPECT_TRUE(window.commands()->action(text)->isEnabled()) << text;

    ASSERT_TRUE(accounts->signIn(*application.services().account, "lin@example.com").succeeded());
    settle();
    ASSERT_EQ(window.gate(), MainWindow::Gate::shell);
    for (const char *text : content) EXPECT_TRUE(window.commands()->action(text)->isEnabled()) << text;
    accounts->signOut(*application.services().account);
    settle();
    EXPECT_FALSE(window.commands()->action("设置…")->isEnabled());
}

// A first launch on a desktop whose Secret Service has no keyring and whose
// prompt to make one is refused: the window is up within a second, the
// launch says once, in Chinese, where the secrets are kept instead, signing
// in on the screen works, and no text of the window carries a status code.
TEST_F(AppWindowTest, AFirstLaunchWhoseKeyringPromptIsRefusedOpensAtOnceAndSignsIn) {
    if (!ZurevEdaveTest::inOwnProcess()) return;
    std::string whyNot;
    if (!ZurevEdaveTest::startPrivateSecretServiceWithoutKeyring(whyNot))
        GTEST_SKIP() << "Secret Service tests skipped: " << whyNot;
    namespace Keychain = ZurevEdavePlatform::Keychain;
    ZurevEdaveTest::ScopedEnv unpinned(Keychain::backendVariable, std::nullopt);
    ZurevEdaveTest::ScopedEnv fixedHome("CFFIXED_USER_HOME", std::nullopt);
    ZurevEdaveTest::ScopedEnv testHome("TAVIK_ZAZAR_MAC_TEST_HOME", std::nullopt);
    Keychain::setShared(nullptr);

    showOnStart = false;
    QElapsedTimer launch;
    launch.start();
    ZurevEdaveMacApp &application =
        start([](const auto &, auto &) {}, [](ZurevEdaveMacApp::Options &options) {
            // The account's secrets where a launch keeps them: the chosen store.
            options.account->keychain = Keychain::shared();
        });
    MainWindow &window = application.mainWindow();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Most of a second goes to making the stores in a sanitized build, several
    // on a loaded machine; a prompt waited for would hold the window for the
    // user's time or the bus's call timeout of 25 s.
    EXPECT_LT(launch.elapsed(), 10000) << "the window waited";
    EXPECT_EQ(Keychain::shared()->kind(), "file");

    settle();
    EXPECT_EQ(application.services().notices->notices(), std::vector<LaunchNotice>{LaunchNotices::keychainNotice()});
    const QStringList banner = bannerTexts(window);
    EXPECT_EQ(banner.filter(QStringLiteral("未使用系统钥匙串")).size(), 1) << banner.join(u'|').toStdString();

    auto *screen = qobject_cast<MacAccountLoginView *>(window.signInScreen());
    ASSERT_NE(screen, nullptr);
    QTest::keyClicks(screen->emailField(), "first.launch@example.com");
    QTest::mouseClick(screen->sendCodeButton(), Qt::LeftButton);
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return screen->isCodeStep(); }));
    QTest::keyClicks(screen->codeField(), QString::fromStdString(accounts->code("first.launch@example.com")));
    screen->termsToggle()->click();
    QTest::mouseClick(screen->verifyButton(), Qt::LeftButton);
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return window.gate() == MainWindow::Gate::shell; }));
    settle();
    EXPECT_TRUE(application.services().account->isSignedIn());
    const QRegularExpression code(QStringLiteral("OSStatus|-25\\d\\d\\d|errSec"));
    for (const QLabel *label : window.findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(code)) << label->text().toStdString();
    for (const TavikText *text : window.findChildren<TavikText *>())
        EXPECT_FALSE(text->text().contains(code)) << text->text().toStdString();
    Keychain::setShared(nullptr);
}
