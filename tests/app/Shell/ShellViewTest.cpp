// The shell's parts: command palette, sidebar, inspector layout, menu
// commands, quick-note sheet, toasts, coalesced rendering, the app lock's
// contract and the diary's replication hooks.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QCalendarWidget>
#include <QFileDialog>
#include <QLocale>
#include <QDate>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTranslator>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/Motion.h"
#include "support/EventLoop.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Diary/ZazarStore.h"
#include "app/Domain/Memory.h"
#include "app/Presentation/Announcer.h"
#include "app/Shell/AppLock.h"
#include "app/Presentation/AppServices.h"
#include "app/Shell/CommandPalette.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageRouting.h"
#include "app/Habits/HabitReviewStore.h"
#include "app/Library/MemoryLibraryStore.h"
#include "support/SQLiteThreadTrace.h"
#include "app/Shell/FeedbackBanner.h"
#include "app/Shell/QtTranslations.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Shell/QuickNoteSheet.h"
#include "app/Shell/ReplicationHooks.h"
#include "app/Shell/ShellView.h"
#include "app/Support/HeapGiveBack.h"
#include "app/Shell/Sidebar.h"
#include "app/Shell/SingleInstance.h"
#include "app/Shell/SidebarDateNavigator.h"
#include "app/Design/SharedUI.h"
#include "app/Storage/V2Store.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Timeline/DayTimelines.h"
#include "app/Views/Sources/SourcesOverviewView.h"
#include "core/SyncRunReport.h"
#include "platform/Calendar.h"
#include "platform/Notifier.h"
#include "platform/UserDefaults.h"
#include "ShellTestSupport.h"
#include "support/SQLiteTestQueries.h"
#include "support/TestHome.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::InMemoryUserDefaults;
using ZurevEdaveTest::saveScreenshot;
using ZurevEdaveTest::settle;

namespace {

QStringList ids(const std::vector<CommandItem> &rows) {
    QStringList out;
    for (const CommandItem &row : rows) out << row.id;
    return out;
}

// A shell over a real diary store in a folder of its own.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ZurevEdaveTest::shellApp();
        // The application registers its Today page for the whole process; the
        // shell's own tests start from the empty page.
        PageRouting::registerPage(TavikDestination::today, nullptr);
        static int counter = 0;
        folder = std::filesystem::path(ZurevEdaveTest::testHome()) / ("shell-" + std::to_string(++counter));
        std::filesystem::create_directories(folder);
        services.defaults = defaults;
        feedback = std::make_unique<FeedbackCenter>(scheduler);
        services.feedback = feedback.get();
        dateContext = std::make_unique<DateContextStore>(Date::now(), defaults);
        services.dateContext = dateContext.get();
        v2 = std::make_unique<V2Store>(folder / "facts.sqlite");
        services.v2Store = v2.get();
        store = std::make_unique<ZazarStore>(folder / "support");
        services.store = store.get();
    }
    void TearDown() override {
        shell.reset();
        settle();
    }

    TavikShellView &makeShell(int width = 1280, int height = 820) {
        TavikShellView::Environment environment;
        environment.announcer = &announcer;
        environment.authenticator = &authenticator;
        environment.timelineItem = [this](const std::string &id) -> std::optional<ActivityTimelineItem> {
            if (auto found = timeline.find(id); found != timeline.end()) return found->second;
            return std::nullopt;
        };
        environment.pendingHabitCards = [this] { return pendingCards; };
        shell = std::make_unique<TavikShellView>(services, environment);
        shell->resize(width, height);
        shell->show();
        settle();
        return *shell;
    }

    std::filesystem::path folder;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    ZurevEdaveTest::ManualScheduler scheduler;
    AppServices services;
    std::unique_ptr<FeedbackCenter> feedback;
    std::unique_ptr<DateContextStore> dateContext;
    std::unique_ptr<V2Store> v2;
    std::unique_ptr<ZazarStore> store;
    RecordingAnnouncer announcer;
    TestOwnerAuthenticator authenticator;
    // A quick note's row of the selected day.
    static ActivityTimelineItem noteRow(const std::string &id, const std::string &text) {
        ActivityTimelineItem item;
        item.id = id;
        item.kind = ActivityTimelineItem::Kind::capture;
        QuickCapture note;
        note.text = text;
        item.capture = note;
        return item;
    }

    std::map<std::string, ActivityTimelineItem> timeline;
    int pendingCards = 0;
    std::unique_ptr<TavikShellView> shell;
};

}  // namespace

TEST(CommandPaletteModel, FiltersTitlesThenKeywordsInTableOrder) {
    ASSERT_EQ(CommandPalette::all().size(), 15u);
    struct Case {
        const char *query;
        QStringList expected;
    };
    for (const Case &c : {
             Case{"review", {"daily-review", "habit-review"}},
             Case{"ReViEw", {"daily-review", "habit-review"}},
             Case{"回顾", {"daily-review", "habit-review"}},
             Case{"采集", {"sources", "refresh"}},
             Case{"数据", {"database", "sources", "source"}},
             Case{"source", {"sources", "source"}},
             Case{"zzz", {}},
         })
        EXPECT_EQ(ids(CommandPalette::filtered(QString::fromUtf8(c.query))), c.expected) << c.query;
    EXPECT_EQ(CommandPalette::filtered("   ").size(), 15u);
    // Rows 14 and 15 carry no shortcut; row 4 shows its page's.
    EXPECT_FALSE(CommandPalette::all()[13].shortcutText);
    EXPECT_FALSE(CommandPalette::all()[14].shortcutText);
    EXPECT_EQ(CommandPalette::all()[3].shortcutText, navigationShortcut(TavikDestination::habitReview).label);
    // The highlight stops at both ends.
    EXPECT_EQ(CommandPalette::movedDown(14, 15), 14);
    EXPECT_EQ(CommandPalette::movedUp(0, 15), 0);
    EXPECT_EQ(CommandPalette::movedDown(0, 0), 0);
}

TEST(CommandPaletteView, KeyboardRunsTheHighlightedRowAfterClosing) {
    ZurevEdaveTest::shellApp();
    std::vector<std::string> events;
    CommandPaletteView::Actions actions;
    actions.onNavigate = [&](TavikDestination d) { events.push_back("navigate:" + std::string(toString(d))); };
    actions.onRefresh = [&] { events.push_back("refresh"); };
    actions.dismiss = [&] { events.push_back("dismiss"); };
    CommandPaletteView palette(actions);
    palette.show();
    palette.focusSearch();
    settle();
    EXPECT_EQ(palette.rows().size(), 15u);
    EXPECT_EQ(palette.selectionIndex(), 0);
    QLineEdit *field = palette.searchField()->lineEdit();
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(palette.selectionIndex(), 2);
    // Typing resets the highlight to the first row.
    // Typed through the input method, as Chinese is.
    QInputMethodEvent typed;
    typed.setCommitString(QString("采集"));
    QCoreApplication::sendEvent(field, &typed);
    EXPECT_EQ(palette.query(), QString("采集"));
    EXPECT_EQ(palette.selectionIndex(), 0);
    EXPECT_TRUE(palette.searchField()->clearButton()->isVisible());
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(palette.selectionIndex(), 1);
    EXPECT_TRUE(saveScreenshot(palette, "command-palette"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss", "refresh"}));

    // A row pressed directly runs that row, not the highlighted one.
    events.clear();
    palette.setQuery("");
    palette.rowButtons()[7]->click();
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss", "navigate:memory"}));

    events.clear();
    palette.setQuery("zzz");
    EXPECT_TRUE(palette.showsEmptyState());
    EXPECT_TRUE(saveScreenshot(palette, "command-palette-empty"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(events.empty());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(events, std::vector<std::string>{"dismiss"});
}

TEST(ShellSidebarModel, LabelsAndStatusLines) {
    EXPECT_EQ(sidebarRowLabel(TavikDestination::habitReview, 3, false), QString("习惯回顾，有 3 个观察想和你聊聊"));
    EXPECT_EQ(sidebarRowLabel(TavikDestination::habitReview, 0, false), QString("习惯回顾"));
    EXPECT_EQ(sidebarRowLabel(TavikDestination::timeline, 3, true), QString("时间线，有未保存的日记草稿"));
    EXPECT_EQ(sidebarRowLabel(TavikDestination::today, 3, true), QString("今日"));

    using S = SourceHealthState;
    const std::optional<Date> never;
    const std::optional<Date> once = Date(800'000'000);
    struct Case {
        std::optional<std::string> error;
        bool running;
        bool enabled;
        std::optional<Date> last;
        S expected;
        const char *why;
    };
    for (const Case &c : {Case{"", false, true, once, S::healthy, "an empty error is no error"},
                          Case{"读取失败", true, true, once, S::error, "error wins over a running capture"},
                          Case{std::nullopt, true, false, never, S::collecting, "switched off but running"},
                          Case{std::nullopt, false, true, never, S::missing, "on, never captured"},
                          Case{std::nullopt, false, false, once, S::paused, "off and idle"}})
        EXPECT_EQ(pipelineHealth(c.error, c.running, c.enabled, c.last), c.expected) << c.why;
    const auto lines = sidebarStatusLines(S::error, S::missing);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, QString("地点足迹 · 有问题"));
    EXPECT_EQ(lines[1].text, QString("项目数据管道 · 未知"));
    EXPECT_EQ(lines[0].color.resolve(false), AppTheme::warning().resolve(false));
    EXPECT_EQ(lines[1].color.resolve(false), Color::tertiaryInk().resolve(false));
}

TEST(ShellLayoutRules, InspectorFollowsTheWindowWidth) {
    EXPECT_TRUE(ShellLayout::usesSideInspector(1180));
    EXPECT_FALSE(ShellLayout::usesSideInspector(1179.5));
    EXPECT_EQ(ShellLayout::compactInspectorWidth(1000), 348);
    EXPECT_EQ(ShellLayout::compactInspectorWidth(600), 340);
    EXPECT_EQ(ShellLayout::compactInspectorWidth(539), 280);
}

TEST(ShellAppearanceRules, DensitySchemeAndTheLegacyMigration) {
    InMemoryUserDefaults defaults;
    for (const char *raw : {"Compact", "", "standard"}) {
        defaults.set(ShellAppearance::densityKey, std::string(raw));
        EXPECT_EQ(ShellAppearance::density(defaults), TavikDensity::standard) << raw;
    }
    defaults.set(ShellAppearance::densityKey, std::string("compact"));
    EXPECT_EQ(ShellAppearance::density(defaults), TavikDensity::compact);
    defaults.set(ShellAppearance::modeKey, std::string("Dark"));
    EXPECT_EQ(ShellAppearance::colorScheme(defaults), std::nullopt);

    // A stored mode wins over the legacy key; without either nothing is written.
    EXPECT_FALSE(ShellAppearance::migrateLegacyPreference(defaults));
    InMemoryUserDefaults empty;
    EXPECT_FALSE(ShellAppearance::migrateLegacyPreference(empty));
    EXPECT_FALSE(empty.get(ShellAppearance::modeKey));
    InMemoryUserDefaults legacy;
    legacy.set(ShellAppearance::legacyPrefersDarkKey, true);
    EXPECT_TRUE(ShellAppearance::migrateLegacyPreference(legacy));
    EXPECT_EQ(legacy.stringValue(ShellAppearance::modeKey), std::optional<std::string>("dark"));
    // The second launch finds the mode and stops.
    EXPECT_FALSE(ShellAppearance::migrateLegacyPreference(legacy));
}

TEST_F(ShellFixture, ActivityThatCannotBeWrittenHoldsThePipelineAtAProblemWithItsReason) {
    const std::filesystem::path activityFolder = folder / "Activity";
    ScriptedWorkspace workspace;
    workspace.setFrontmost(RunningApplication{"编辑器", std::string("org.example.editor"), 11});
    Date clock = Date::now();
    ActivityStore::Environment environment;
    environment.activityDirectory = activityFolder;
    environment.preferences = defaults;
    environment.v2Store = v2.get();
    environment.workspace = &workspace;
    environment.clock = [&clock] { return clock; };
    ActivityStore activity(environment);
    services.activity = &activity;
    activity.startTracking(false);
    TavikShellView &view = makeShell();
    ASSERT_NE(view.sidebar()->model().pipeline, SourceHealthState::error);
    const int rebuilds = view.sidebar()->rebuildCount();

    // A regular file where the activity folder was.
    std::filesystem::rename(activityFolder, folder / "Activity-moved");
    std::ofstream(activityFolder) << "not a folder";

    clock = clock.addingSeconds(60);
    workspace.activate(RunningApplication{"浏览器", std::string("org.example.browser"), 12});
    // The day file is written behind the switch; its failure is told when it fails.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return activity.writeFailure().has_value(); }));
    settle();
    EXPECT_EQ(activity.sessions().size(), 1u);
    EXPECT_EQ(view.sidebar()->model().pipeline, SourceHealthState::error);
    const auto *footer = view.sidebar()->footer();
    EXPECT_EQ(footer->toolTip(), QString::fromStdString(*activity.writeFailure()));
    EXPECT_TRUE(footer->toolTip().startsWith("实时足迹")) << footer->toolTip().toStdString();
    bool saysProblem = false;
    for (const TavikText *text : footer->findChildren<TavikText *>())
        saysProblem |= text->text() == "项目数据管道 · 有问题";
    EXPECT_TRUE(saysProblem);

    // Another failed switch is no news: the sidebar is not drawn again.
    const int failing = view.sidebar()->rebuildCount();
    EXPECT_GT(failing, rebuilds);
    clock = clock.addingSeconds(60);
    workspace.activate(RunningApplication{"编辑器", std::string("org.example.editor"), 11});
    settle();
    activity.flushDayFiles();
    settle();
    EXPECT_EQ(view.sidebar()->rebuildCount(), failing);

    // The folder is back: the next write clears the problem.
    std::filesystem::remove(activityFolder);
    std::filesystem::rename(folder / "Activity-moved", activityFolder);
    clock = clock.addingSeconds(60);
    workspace.activate(RunningApplication{"浏览器", std::string("org.example.browser"), 12});
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !activity.writeFailure(); }));
    settle();
    EXPECT_NE(view.sidebar()->model().pipeline, SourceHealthState::error);
    EXPECT_TRUE(view.sidebar()->footer()->toolTip().isEmpty());
    EXPECT_EQ(activity.sessions().size(), 3u);
    shell.reset();
    services.activity = nullptr;
}

TEST_F(ShellFixture, MenuCommandsActOnTheShell) {
    TavikShellView &view = makeShell();
    auto &notifier = ZurevEdavePlatform::Notifier::instance();
    notifier.postMenuCommand({{"value", "navigate"}, {"destination", "workLearn"}});
    EXPECT_EQ(view.destination(), TavikDestination::workLearn);
    // Unknown, capitalised or non-text payloads change nothing.
    for (const QVariantMap &payload : {QVariantMap{{"value", "navigate"}, {"destination", "Today"}},
                                       QVariantMap{{"value", "navigate"}, {"destination", 3}},
                                       QVariantMap{{"value", 7}}, QVariantMap{}, QVariantMap{{"value", "Navigate"}}})
        notifier.postMenuCommand(payload);
    EXPECT_EQ(view.destination(), TavikDestination::workLearn);

    const Date before = dateContext->selectedDate();
    notifier.postMenuCommand({{"value", "goDate"}, {"date", "2024-5-1"}});
    EXPECT_EQ(dateContext->selectedDate(), before);
    EXPECT_EQ(view.destination(), TavikDestination::workLearn);
    notifier.postMenuCommand({{"value", "goDate"}, {"date", "2024-05-01"}});
    EXPECT_EQ(dateContext->calendar().dayKey(dateContext->selectedDate()), "2024-05-01");
    EXPECT_EQ(view.destination(), TavikDestination::today);
    notifier.postMenuCommand({{"value", "goMemory"}});
    EXPECT_EQ(view.destination(), TavikDestination::memory);
    // "goToday" shows today's page but keeps the past day.
    notifier.postMenuCommand({{"value", "goToday"}});
    EXPECT_EQ(view.destination(), TavikDestination::today);
    EXPECT_EQ(dateContext->calendar().dayKey(dateContext->selectedDate()), "2024-05-01");
    notifier.postMenuCommand({{"value", "openCommandPalette"}});
    EXPECT_TRUE(view.showsCommandPalette());
    view.flushRendering();
    EXPECT_TRUE(saveScreenshot(view, "shell-command-palette"));
    // The note replaces the palette: one sheet at a time.
    notifier.postMenuCommand({{"value", "writeNote"}});
    EXPECT_TRUE(view.showsCapture());
    EXPECT_FALSE(view.showsCommandPalette());
}

TEST_F(ShellFixture, InspectorOpensAnnouncesClosesAndMovesWithTheWidth) {
    timeline["abc:1"] = noteRow("abc:1", "写代码");
    TavikShellView &view = makeShell(1280, 820);
    // A focused timeline row opens with Return.
    view.setInspectorSourceFocusID("timeline:abc:1");
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(view.inspectorContent());
    EXPECT_EQ(view.inspectorContent()->id(), "episode-abc:1");
    EXPECT_EQ(announcer.texts, QStringList{"已打开详情：写代码"});
    EXPECT_EQ(announcer.lastPriority, 2);
    EXPECT_NE(view.sideColumn(), nullptr);
    EXPECT_EQ(view.compactInspector(), nullptr);
    // Return with the inspector open is not taken.
    EXPECT_FALSE(view.activateFocusedTimelineItem());

    view.resize(1000, 820);
    settle();
    ASSERT_NE(view.compactInspector(), nullptr);
    EXPECT_EQ(view.compactInspector()->width(), 348);
    EXPECT_TRUE(saveScreenshot(view, "shell-compact-inspector"));

    // Escape closes; the focus goes back to the row on the next turn.
    view.setInspectorSourceFocusID(std::nullopt);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.inspectorContent());
    settle();
    EXPECT_EQ(view.inspectorSourceFocusID(), std::optional<std::string>("timeline:abc:1"));

    // An identifier without a colon, or naming no item, opens nothing.
    for (const char *focus : {"timelineabc", "timeline:missing"}) {
        view.setInspectorSourceFocusID(focus);
        EXPECT_FALSE(view.activateFocusedTimelineItem()) << focus;
    }
    // Switching pages closes the inspector without giving the focus back.
    view.inspectTimelineItem(timeline.at("abc:1"), "timeline:abc:1");
    view.setDestination(TavikDestination::health);
    EXPECT_FALSE(view.inspectorContent());
    settle();
    EXPECT_FALSE(view.inspectorSourceFocusID());
}

TEST_F(ShellFixture, PagesAndSidebarRenderOncePerTurn) {
    TavikShellView &view = makeShell();
    view.flushRendering();
    const int builds = view.pageBuildCount();
    for (int i = 0; i < 10; ++i) dateContext->moveDay(-1);
    EXPECT_EQ(view.pageBuildCount(), builds);
    settle();
    EXPECT_EQ(view.pageBuildCount(), builds + 1);
    // Unbuilt pages show their title.
    QPointer<QWidget> previous = view.pageWidget();
    ASSERT_TRUE(previous);
    view.setDestination(TavikDestination::sources);
    view.flushRendering();
    ASSERT_NE(view.pageWidget(), nullptr);
    EXPECT_EQ(view.pageWidget()->objectName(), QString("page-sources"));
    // The page left is hidden at once and taken down a while after the new
    // page's first frame, which does not wait for it, nor does input that
    // comes right after it.
    ASSERT_TRUE(previous);
    EXPECT_FALSE(previous->isVisible());
    QElapsedTimer sinceFrame;
    struct FrameProbe : QObject {
        QPointer<QWidget> &previous;
        QElapsedTimer &framed;
        FrameProbe(QPointer<QWidget> &p, QElapsedTimer &t) : previous(p), framed(t) {}
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::UpdateRequest && previous && !framed.isValid()) framed.start();
            return false;
        }
    } probe(previous, sinceFrame);
    qint64 goneAfter = -1;
    QObject::connect(previous, &QObject::destroyed, [&] {
        if (sinceFrame.isValid()) goneAfter = sinceFrame.elapsed();
    });
    view.window()->installEventFilter(&probe);
    EXPECT_TRUE(ZurevEdaveTest::waitUntil([&] { return !previous; }, 2'000)) << "gone after the frame";
    view.window()->removeEventFilter(&probe);
    EXPECT_TRUE(sinceFrame.isValid()) << "framed while it lived";
    EXPECT_GE(goneAfter, 25);
}

// Leaving a page gives back what the stores kept for the days it showed:
// the figures of every day but today, the last day timeline built and the
// fact store's page cache; the freed heap follows once the page is gone, and
// once a sync run, day moves or a read of the memory library ended.
TEST_F(ShellFixture, LeavingAPageGivesBackTheDaysItsStoresKeptForIt) {
    ScriptedWorkspace workspace;
    const Date now = Date::now();
    ActivityStore::Environment environment;
    environment.activityDirectory = folder / "Activity";
    environment.preferences = defaults;
    environment.v2Store = v2.get();
    environment.workspace = &workspace;
    environment.clock = [now] { return now; };
    ActivityStore activity(environment);
    services.activity = &activity;
    const Date noon = ZurevEdavePlatform::Calendar::current().startOfDay(now).addingSeconds(12 * 3600);
    const Date weekAgo = noon.addingSeconds(-7 * 86400.0);
    // A day page as the real ones are: figures of a month of days, and the
    // timeline of the day it shows, held only while it is built.
    PageRouting::registerPage(TavikDestination::today, [&](ShellPageContext &) -> QWidget * {
        for (int back = 0; back < 30; ++back) activity.dayStats({}, noon.addingSeconds(-86400.0 * back));
        DayTimelines::timeline(activity, weekAgo, {}, {}, {});
        return new QWidget;
    });
    TavikShellView &view = makeShell();
    view.flushRendering();
    ASSERT_EQ(activity.dayStatsCacheSize(), 30u);
    const int builds = DayTimelines::builds();
    DayTimelines::timeline(activity, weekAgo, {}, {}, {});
    ASSERT_EQ(DayTimelines::builds(), builds) << "the latest build is kept while the page is shown";

    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !view.heapGiveBack()->isPending(); }, 10'000))
        << "the launch's give-back has run";
    // What the page read from the fact store fills its connection's cache.
    execOrThrow(v2->db(), "CREATE TABLE bulk(body TEXT)");
    execOrThrow(v2->db(),
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                "INSERT INTO bulk SELECT hex(randomblob(500)) FROM n");
    rowsOf(v2->db(), "SELECT sum(length(body)) FROM bulk");
    const auto factCacheUsed = [&] {
        int used = 0, highest = 0;
        sqlite3_db_status(v2->db(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
        return used;
    };
    ASSERT_GT(factCacheUsed(), 2'000'000);

    view.setDestination(TavikDestination::sources);
    EXPECT_LT(factCacheUsed(), 200'000) << "let go as the page is left";
    EXPECT_TRUE(view.heapGiveBack()->isPending());
    view.flushRendering();
    settle();
    EXPECT_EQ(activity.dayStatsCacheSize(), 1u) << "today's figures stay";
    DayTimelines::timeline(activity, weekAgo, {}, {}, {});
    EXPECT_EQ(DayTimelines::builds(), builds + 1) << "the left page's timeline was let go";

    // The heap keeps what it freed until a quiet moment: the end of a sync
    // run is one, as a page left is.
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !view.heapGiveBack()->isPending(); }, 10'000));
    ZurevEdavePlatform::Notifier::instance().postCanonicalSyncDidChange();
    settle();
    EXPECT_TRUE(view.heapGiveBack()->isPending()) << "a sync run's freed pages go back";

    // Days walked through on one page: once the moves stop, the fact store's
    // pages they read and the heap they freed go back while the page stays.
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !view.heapGiveBack()->isPending(); }, 10'000));
    rowsOf(v2->db(), "SELECT sum(length(body)) FROM bulk");
    ASSERT_GT(factCacheUsed(), 2'000'000);
    dateContext->moveDay(-1);
    dateContext->moveDay(-1);
    settle();
    EXPECT_TRUE(view.heapGiveBack()->isPending()) << "the day moves' freed pages go back";
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !view.heapGiveBack()->isPending(); }, 10'000));
    EXPECT_LT(factCacheUsed(), 200'000) << "let go once the day moves stopped";
    EXPECT_EQ(view.destination(), TavikDestination::sources);

    // A read of the memory library walks every memory: once it is in, what
    // it freed goes back.
    ZurevEdavePlatform::Notifier::instance().postAnalysisRunDidChange();
    EXPECT_TRUE(ZurevEdaveTest::waitUntil([&] { return view.heapGiveBack()->isPending(); }, 10'000))
        << "the library's read gives back its freed pages";
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !view.heapGiveBack()->isPending(); }, 10'000));
    PageRouting::registerPage(TavikDestination::today, nullptr);
    shell.reset();
    services.activity = nullptr;
}

TEST_F(ShellFixture, APageThatFollowsItsInputsKeepsItsWidgetsAcrossChanges) {
    int built = 0;
    PageRouting::registerPage(
        TavikDestination::memory,
        [&](ShellPageContext &context) {
            ++built;
            EXPECT_NE(context.journal, nullptr);
            EXPECT_NE(context.library, nullptr);
            return new QWidget;
        },
        PageRefresh::observesOwnInputs);
    TavikShellView &view = makeShell();
    view.setDestination(TavikDestination::memory);
    settle();
    ASSERT_EQ(built, 1);
    QWidget *page = view.pageWidget();
    dateContext->moveDay(-1);
    ASSERT_TRUE(store->addQuickCapture("一句", std::nullopt, dateContext->selectedDate()));
    settle();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(view.pageWidget(), page);
    // A page without observers is rebuilt by the same changes. The sources
    // page observes its stores once the application registered it: a plain
    // page stands in for it here.
    const bool hadSources = PageRouting::hasBuilder(TavikDestination::sources);
    PageRouting::registerPage(TavikDestination::sources, [](ShellPageContext &) { return new QWidget; });
    view.setDestination(TavikDestination::sources);
    settle();
    const int builds = view.pageBuildCount();
    dateContext->moveDay(-1);
    settle();
    EXPECT_EQ(view.pageBuildCount(), builds + 1);
    PageRouting::registerPage(TavikDestination::memory, nullptr);
    PageRouting::registerPage(TavikDestination::sources, nullptr);
    if (hadSources) SourcesOverviewView::registerWithShell();
}

TEST_F(ShellFixture, TheLibraryIsFirstReadAfterTheWindowsFirstFrame) {
    TavikShellView::Environment environment;
    environment.announcer = &announcer;
    environment.authenticator = &authenticator;
    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(v2->db());
    shell = std::make_unique<TavikShellView>(services, environment);
    shell->resize(1280, 820);
    shell->show();
    ASSERT_NE(shell->memoryLibrary(), nullptr);
    // Shown, not yet painted: nothing is read behind the first frame, not
    // even when the diary changes meanwhile (a snapshot read finishing).
    ASSERT_TRUE(store->addQuickCapture("先到的一条", std::nullopt, dateContext->selectedDate()));
    EXPECT_EQ(shell->memoryLibrary()->refreshes(), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
    settle();
    // Read on a worker: none of the library's memories on the window's thread.
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !shell->memoryLibrary()->isRefreshing(); }));
    EXPECT_EQ(shell->memoryLibrary()->refreshes(), 1);
    EXPECT_FALSE(shell->memoryLibrary()->archiveDays().empty());
    for (const std::string &statement : trace.takenOnWindowThread())
        EXPECT_EQ(statement.find("FROM memories"), std::string::npos) << statement;
    // A shell that never shows reads it after the wait for a frame.
    TavikShellView hidden(services, environment);
    hidden.runFirstAppearance();
    EXPECT_EQ(hidden.memoryLibrary()->refreshes(), 0);
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return hidden.memoryLibrary()->refreshes() > 0; }));
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_EQ(hidden.memoryLibrary()->refreshes(), 1);
}

TEST_F(ShellFixture, MemoryLibraryFollowsTheDiaryAndStoredAnalysisRuns) {
    TavikShellView &view = makeShell();
    ASSERT_NE(view.memoryLibrary(), nullptr);
    QSignalSpy archive(view.memoryLibrary(), &MemoryLibraryStore::archiveDaysChanged);
    // Until the library's reads on a worker have answered.
    const auto settleLibrary = [&] {
        settle();
        ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !view.memoryLibrary()->isRefreshing(); }));
    };
    view.runFirstAppearance();
    settleLibrary();
    const int afterFirst = archive.count();
    // Refreshed when the shell first appeared (perhaps before the spy listened).
    EXPECT_GE(view.memoryLibrary()->refreshes(), 1);
    // A new quick note changes the counts: one refresh; nothing else changing: none.
    ASSERT_TRUE(store->addQuickCapture("读完第三章", std::nullopt, dateContext->selectedDate()));
    settleLibrary();
    EXPECT_EQ(archive.count(), afterFirst + 1);
    ASSERT_FALSE(view.memoryLibrary()->archiveDays().empty());
    // Coming back to the application reads nothing again, even after the
    // fact store was written meanwhile (a switch writes episodes; a memory
    // here): activation is not one of the library's triggers.
    const int refreshes = view.memoryLibrary()->refreshes();
    Memory memory;
    memory.id = ZurevEdavePlatform::Uuid::random();
    memory.title = "周末常去图书馆";
    memory.body = "周末上午多在图书馆";
    memory.kind = allMemoryKinds.front();
    memory.confidence = 70;
    memory.evidenceRefs = std::vector<std::string>{};
    memory.createdAt = ZurevEdavePlatform::Date(50);
    ASSERT_TRUE(v2->insertMemory(memory));
    view.applicationDidBecomeActive();
    settleLibrary();
    EXPECT_EQ(view.memoryLibrary()->refreshes(), refreshes);
    EXPECT_EQ(archive.count(), afterFirst + 1);
    // A stored result and its notice: one refresh.
    AnalysisRun run;
    run.id = ZurevEdavePlatform::Uuid::random();
    run.outputText = "本周的回顾";
    run.createdAt = ZurevEdavePlatform::Date(100);
    ASSERT_TRUE(v2->storeAnalysisRun(run, std::nullopt, std::nullopt, {}, std::nullopt));
    ZurevEdavePlatform::Notifier::instance().postAnalysisRunDidChange();
    settleLibrary();
    EXPECT_EQ(view.memoryLibrary()->refreshes(), refreshes + 1);
    EXPECT_EQ(archive.count(), afterFirst + 1) << "the diary days did not change";
}

TEST_F(ShellFixture, SidebarBadgeAndSelectionFollowTheShell) {
    pendingCards = 3;
    TavikShellView &view = makeShell();
    view.flushRendering();
    SidebarNavRow *habit = view.sidebar()->row(TavikDestination::habitReview);
    ASSERT_NE(habit, nullptr);
    EXPECT_EQ(habit->accessibleName(), QString("习惯回顾，有 3 个观察想和你聊聊"));
    EXPECT_TRUE(view.sidebar()->row(TavikDestination::today)->isSelected());
    const int rebuilds = view.sidebar()->rebuildCount();
    habit->click();
    EXPECT_EQ(view.destination(), TavikDestination::habitReview);
    settle();
    EXPECT_EQ(view.sidebar()->row(TavikDestination::habitReview), habit) << "another page keeps the rows";
    EXPECT_EQ(view.sidebar()->rebuildCount(), rebuilds);
    EXPECT_TRUE(habit->isSelected());
    EXPECT_FALSE(view.sidebar()->row(TavikDestination::today)->isSelected());
    pendingCards = 4;
    view.setDestination(TavikDestination::today);
    settle();
    EXPECT_EQ(view.sidebar()->rebuildCount(), rebuilds + 1) << "a new badge draws the list again";
    EXPECT_EQ(view.sidebar()->row(TavikDestination::habitReview)->accessibleName(),
              QString("习惯回顾，有 4 个观察想和你聊聊"));
    EXPECT_TRUE(view.sidebar()->row(TavikDestination::today)->isSelected());

    // A journal draft begun or saved renames the timeline's row in place.
    for (const bool unsaved : {true, false}) {
        ShellSidebar::Model model = view.sidebar()->model();
        model.journalHasUnsavedChanges = unsaved;
        view.sidebar()->update(model);
        EXPECT_EQ(view.sidebar()->rebuildCount(), rebuilds + 1) << unsaved;
        EXPECT_EQ(view.sidebar()->row(TavikDestination::timeline)->accessibleName(),
                  unsaved ? QString("时间线，有未保存的日记草稿") : QString("时间线"));
    }
    view.setDestination(TavikDestination::habitReview);
    settle();
    EXPECT_TRUE(view.sidebar()->row(TavikDestination::habitReview)->isSelected());
    ASSERT_TRUE(ZurevEdaveTest::settleMotion(view));
    EXPECT_TRUE(saveScreenshot(view, "shell-sidebar-badge"));
}

TEST_F(ShellFixture, HabitBadgeFollowsTheHabitReviewStore) {
    HabitReviewStore habits(*v2, ZurevEdavePlatform::Calendar::current());
    services.habits = &habits;
    TavikShellView &view = makeShell();
    view.flushRendering();
    const auto habitRow = [&] { return view.sidebar()->row(TavikDestination::habitReview); };
    ASSERT_NE(habitRow(), nullptr);
    EXPECT_EQ(habitRow()->accessibleName(), QString("习惯回顾"));
    pendingCards = 2;
    habits.setCadence(HabitReviewCadence::monthly);
    settle();
    ASSERT_NE(habitRow(), nullptr);
    EXPECT_EQ(habitRow()->accessibleName(), QString("习惯回顾，有 2 个观察想和你聊聊"));
    view.close();
    services.habits = nullptr;
}

TEST_F(ShellFixture, DateNavigatorStepsTowardsTodayOnly) {
    TavikShellView &view = makeShell();
    SidebarDateNavigator *navigator = view.sidebar()->dateNavigator();
    dateContext->goToday();
    settle();
    EXPECT_FALSE(navigator->nextButton()->isEnabled());
    EXPECT_FALSE(navigator->todayChip()->isVisibleTo(navigator));
    navigator->previousButton()->click();
    settle();
    EXPECT_TRUE(navigator->nextButton()->isEnabled());
    EXPECT_TRUE(navigator->todayChip()->isVisibleTo(navigator));
    EXPECT_TRUE(navigator->dateButton()->accessibleName().startsWith("选择日期，当前日期 "));
    // The calendar closes whenever the day changes.
    navigator->dateButton()->click();
    EXPECT_TRUE(navigator->showsCalendar());
    // Days after today cannot be picked, and look it.
    const QDate today = QDate::currentDate();
    const QColor dimmed = navigator->calendar()->palette().color(QPalette::Disabled, QPalette::Text);
    EXPECT_EQ(navigator->calendar()->maximumDate(), today);
    for (int ahead : {1, 7, 31})
        EXPECT_EQ(navigator->calendar()->dateTextFormat(today.addDays(ahead)).foreground().color(), dimmed) << ahead;
    EXPECT_NE(navigator->calendar()->dateTextFormat(today).foreground().color(), dimmed);
    navigator->todayChip()->click();
    EXPECT_FALSE(navigator->showsCalendar());
    EXPECT_TRUE(dateContext->isTodaySelected());
    settle();
    EXPECT_FALSE(navigator->todayChip()->isVisibleTo(navigator));

    // The day keys act on the key press itself, not a held-down moment later,
    // and only where their button could be clicked.
    QApplication::setActiveWindow(&view);
    navigator->dateButton()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_TRUE(dateContext->isTodaySelected()) << "no day after today";
    QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_FALSE(dateContext->isTodaySelected()) << "the previous day at once";
    settle();
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_TRUE(dateContext->isTodaySelected());
}

TEST_F(ShellFixture, DateNavigatorLeftOpenOverMidnightMovesOnWithToday) {
    const ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::withTimeZone("Asia/Shanghai");
    auto at = [&](int day, double seconds) {
        return calendar.date({.year = 2026, .month = 12, .day = day})->addingSeconds(seconds);
    };
    Date clock = at(12, 24 * 3600 - 0.2);
    dateContext = std::make_unique<DateContextStore>(
        clock, defaults, [&clock] { return clock; }, [calendar] { return calendar; });
    services.dateContext = dateContext.get();
    TavikShellView &view = makeShell();
    SidebarDateNavigator *navigator = view.sidebar()->dateNavigator();
    EXPECT_EQ(navigator->dateText(), QString("12月12日 周六"));

    // Past midnight the navigator shows the new today.
    clock = at(13, 2);
    dateContext->checkDayChange();
    settle();
    EXPECT_EQ(navigator->dateText(), QString("12月13日 周日"));
    EXPECT_TRUE(dateContext->isTodaySelected());
    EXPECT_FALSE(navigator->nextButton()->isEnabled());
    EXPECT_FALSE(navigator->todayChip()->isVisibleTo(navigator));

    // A day picked before midnight stays, with the way back to today.
    navigator->previousButton()->click();
    clock = at(14, 2);
    dateContext->checkDayChange();
    settle();
    EXPECT_EQ(navigator->dateText(), QString("12月12日 周六"));
    EXPECT_TRUE(navigator->nextButton()->isEnabled());
    EXPECT_TRUE(navigator->todayChip()->isVisibleTo(navigator));
    shell.reset();
}

TEST_F(ShellFixture, QuickNoteIsFiledUnderTheSelectedDay) {
    TavikShellView &view = makeShell();
    dateContext->moveDay(-2);
    const std::string dayKey = dateContext->calendar().dayKey(dateContext->selectedDate());
    view.setShowsCapture(true);
    QuickNoteSheet *sheet = view.quickNoteSheet();
    ASSERT_NE(sheet, nullptr);
    QPlainTextEdit *editor = sheet->editor();
    for (const char *blank : {"", "   ", " \n\t\n "}) {
        editor->setPlainText(QString::fromUtf8(blank));
        EXPECT_FALSE(sheet->saveButton()->isEnabled()) << '"' << blank << '"';
    }
    editor->setPlainText("\n\n  散步时想到的  \n");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(saveScreenshot(view, "quick-note-sheet"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(store->quickCaptures().contains(dayKey));
    EXPECT_EQ(store->quickCaptures().at(dayKey).front().text, "散步时想到的");
    EXPECT_FALSE(view.showsCapture());
    ASSERT_TRUE(feedback->message());
    EXPECT_EQ(feedback->message()->text, QString("已留下这句快记"));
    EXPECT_EQ(feedback->message()->kind, FeedbackKind::success);
    settle();
    ASSERT_NE(view.toastHost()->banner(), nullptr);
    EXPECT_TRUE(saveScreenshot(view, "toast"));
    scheduler.advance(3);
    settle();
    EXPECT_EQ(view.toastHost()->banner(), nullptr);
}

TEST_F(ShellFixture, RefusedQuickNoteKeepsTheSheetAndShowsTheStoreText) {
    // The diary cannot be written: its folder is a file.
    std::filesystem::remove_all(folder / "support");
    { std::ofstream(folder / "support") << "x"; }
    store = std::make_unique<ZazarStore>(folder / "support" / "inner");
    services.store = store.get();
    TavikShellView &view = makeShell();
    view.setShowsCapture(true);
    view.quickNoteSheet()->editor()->setPlainText("一句话");
    view.quickNoteSheet()->save();
    EXPECT_TRUE(view.showsCapture());
    EXPECT_EQ(view.quickNoteSheet()->editor()->toPlainText(), QString("一句话"));
    ASSERT_TRUE(feedback->message());
    EXPECT_EQ(feedback->message()->kind, FeedbackKind::error);
    EXPECT_TRUE(feedback->message()->text.startsWith("保存失败："));
}

TEST(ToastBanner, KindsAndTwoLineLimit) {
    ZurevEdaveTest::shellApp();
    EXPECT_EQ(feedbackKindStyle(FeedbackKind::success).symbol, QString("checkmark.circle.fill"));
    EXPECT_EQ(feedbackKindStyle(FeedbackKind::error).symbol, QString("xmark.octagon.fill"));
    EXPECT_EQ(feedbackKindStyle(FeedbackKind::warning).color.resolve(false), AppTheme::warning().resolve(false));
    FeedbackMessage long_{
        ZurevEdavePlatform::Uuid::random(), FeedbackKind::error,
        QString("保存失败：") + QString("本地日记尚未成功读取，请重新打开应用后再保存。").repeated(6)};
    TavikFeedbackBanner banner(long_);
    const QSize size = banner.sizeFor(400);
    banner.resize(size);
    EXPECT_LE(size.width(), 400);
    EXPECT_EQ(banner.textView()->lineCount(size.width() - 12 - 12 - 8 - banner.textView()->x()), 2);
    FeedbackMessage empty{ZurevEdavePlatform::Uuid::random(), FeedbackKind::info, QString()};
    TavikFeedbackBanner symbolOnly(empty);
    EXPECT_FALSE(symbolOnly.textView()->isVisibleTo(&symbolOnly));
}

// A window 900 by 600 on screen with the banners of its feedback centre.
struct ToastWindow {
    ToastWindow() {
        host.resize(900, 600);
        host.show();
    }
    ZurevEdaveTest::ManualScheduler scheduler;
    FeedbackCenter center{scheduler};
    QWidget host;
    FeedbackBannerHost toasts{center, &host};
};

TEST(ToastBanner, ShownBannerIsWideEnoughForItsText) {
    // The banner is placed before it is shown; its text must still count.
    ZurevEdaveTest::shellApp();
    ToastWindow window;
    FeedbackCenter &center = window.center;
    QWidget &host = window.host;
    FeedbackBannerHost &toasts = window.toasts;
    for (const QString &text : {QString("已留下这句快记"), QString("保存失败：磁盘已满")}) {
        center.show(text, FeedbackKind::success);
        ZurevEdaveTest::settle();
        TavikFeedbackBanner *banner = toasts.banner();
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(banner->textView()->isVisible());
        const double textWidth = banner->textView()->measure(-1).width();
        EXPECT_GE(banner->width(), static_cast<int>(textWidth) + 24) << text.toStdString();
        EXPECT_EQ(banner->textView()->lineCount(banner->textView()->width()), 1) << text.toStdString();
    }
    EXPECT_TRUE(ZurevEdaveTest::saveScreenshot(host, "toast-in-window"));
}

// Every message comes in the one banner, which waits out of sight between
// two rather than hidden: a widget shown again into the window asks the
// display server where the pointer is, a wait at every save.
TEST(ToastBanner, OneBannerTakesEveryMessageAndWaitsOutOfSight) {
    ZurevEdaveTest::shellApp();
    ToastWindow window;
    FeedbackCenter &center = window.center;
    FeedbackBannerHost &toasts = window.toasts;
    // Made with the window, out of sight until the first message.
    const auto made = window.host.findChildren<TavikFeedbackBanner *>();
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(toasts.banner(), nullptr);
    EXPECT_LT(made.front()->geometry().bottom(), -100);
    center.show(QStringLiteral("已留下这句快记"), FeedbackKind::success);
    ZurevEdaveTest::settle();
    const QPointer<TavikFeedbackBanner> first = toasts.banner();
    ASSERT_EQ(first, made.front());
    EXPECT_EQ(first->y(), 10);

    window.scheduler.advance(FeedbackCenter::displaySeconds + 1);
    ZurevEdaveTest::settle();
    EXPECT_EQ(toasts.banner(), nullptr);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible()) << "not hidden";
    EXPECT_LT(first->geometry().bottom(), -100) << "out of sight, its shadow with it";
    EXPECT_EQ(first->textView()->text().trimmed(), QString()) << "and without the last message's words";

    center.show(QStringLiteral("保存失败：磁盘已满"), FeedbackKind::error);
    ZurevEdaveTest::settle();
    ASSERT_EQ(toasts.banner(), first.data());
    EXPECT_EQ(first->y(), 10);
    EXPECT_EQ(first->textView()->text(), QStringLiteral("保存失败：磁盘已满"));
    EXPECT_EQ(first->message().kind, FeedbackKind::error);
    EXPECT_GE(first->width(), static_cast<int>(first->textView()->measure(-1).width()) + 24);
    EXPECT_TRUE(ZurevEdaveTest::saveScreenshot(window.host, "toast-again"));
}

TEST(ToolkitTexts, StandardButtonsAndFileDialogsSpeakChinese) {
    QApplication &app = ZurevEdaveTest::shellApp();
    ASSERT_TRUE(installToolkitTranslations(app));
    // A second call adds no second translator.
    EXPECT_TRUE(installToolkitTranslations(app));
    EXPECT_EQ(app.findChildren<QTranslator *>().size(), 1);
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QString("取消"));
    // Dates the toolkit writes itself (a file's modification date) are Chinese too.
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 12), QStringLiteral("MMM d")), QString("12月 12"));
    QFileDialog dialog(nullptr, QString("选择文件"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.resize(700, 420);
    dialog.show();
    ZurevEdaveTest::settle();
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        const QString text = label->text();
        EXPECT_FALSE(text.contains("File") || text.contains("Look in")) << text.toStdString();
    }
    EXPECT_TRUE(ZurevEdaveTest::saveScreenshot(dialog, "file-dialog-chinese"));
}

TEST(AppLockContract, CompletionAlwaysOnceOnTheMainThread) {
    ZurevEdaveTest::shellApp();
    TestOwnerAuthenticator authenticator;
    authenticator.available = false;
    int calls = 0;
    bool success = true;
    AppLock::unlock(
        [&](bool ok, const QString &) {
            ++calls;
            success = ok;
        },
        authenticator);
    // Unavailable: answered before unlock returns.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(success);
    EXPECT_EQ(authenticator.evaluations, 0);

    authenticator.available = true;
    authenticator.succeeds = false;
    QString message;
    calls = 0;
    AppLock::unlock(
        [&](bool ok, const QString &text) {
            ++calls;
            success = ok;
            message = text;
        },
        authenticator);
    // Answered later, on the main thread's loop.
    EXPECT_EQ(calls, 0);
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(success);
    EXPECT_EQ(message, QString("解锁未完成。"));
    EXPECT_EQ(authenticator.lastFallbackTitle, QString("使用密码"));

    AppLockGate closed(true, QString(), nullptr);
    EXPECT_EQ(closed.rowCount(), 3);
    EXPECT_EQ(closed.padlockSymbol(), QString("lock.fill"));
    AppLockGate open(false, QString("Tavik 已锁定。"), nullptr);
    EXPECT_EQ(open.rowCount(), 4);
    EXPECT_EQ(open.padlockSymbol(), QString("lock.open.fill"));
}

TEST(PamOwnerCheck, WrongPasswordIsRefusedWithAChineseText) {
    const std::optional<std::string> user = PamOwnerAuthenticator::currentUserName();
    ASSERT_TRUE(user);
    const std::optional<std::string> failure = PamOwnerAuthenticator::check(*user, "not-the-password-\x01");
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->empty());
}

TEST(PamOwnerCheck, ARefusedPasswordIsAskedForAgainWithTheRefusalUntilCancelled) {
    ZurevEdaveTest::shellApp();
    const std::optional<std::string> user = PamOwnerAuthenticator::currentUserName();
    ASSERT_TRUE(user);
    const std::string wrong = "not-the-password-\x01";
    std::vector<QString> notices;
    PamOwnerAuthenticator authenticator(
        [&](const QString &reason, const QString &fallbackTitle, const QString &notice) -> std::optional<QString> {
            EXPECT_EQ(reason, QString("解锁沃岚日记"));
            EXPECT_EQ(fallbackTitle, QString("使用密码"));
            notices.push_back(notice);
            if (notices.size() == 1) return QString::fromStdString(wrong);
            return std::nullopt;  // the user gives up
        });
    std::optional<std::pair<bool, std::optional<std::string>>> outcome;
    authenticator.evaluate(QString("解锁沃岚日记"), QString("使用密码"),
                           [&](bool success, std::optional<std::string> error) { outcome.emplace(success, error); });
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return outcome.has_value(); }, 30000));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[0].isEmpty());
    EXPECT_EQ(notices[1].toStdString(), PamOwnerAuthenticator::check(*user, wrong).value_or(""))
        << "the refusal is said";
    EXPECT_FALSE(outcome->first);
    EXPECT_EQ(outcome->second, std::optional<std::string>("已取消身份验证。"));
}

TEST(ReplicationHooks, AnnotationWriterFailsWithTheFactStoreTextOrTheFallback) {
    const std::filesystem::path folder = std::filesystem::path(ZurevEdaveTest::testHome()) / "hooks";
    std::filesystem::create_directories(folder);
    // A fact store that cannot open its database: every append fails without a text of its own.
    std::filesystem::create_directories(folder / "facts-is-a-folder");
    V2Store facts(folder / "facts-is-a-folder");
    ZazarStore diary(folder / "support");
    installReplicationHooks(diary, facts);
    TimelineAnnotation annotation;
    annotation.title = "写代码";
    annotation.updatedAt = Date(700000000);
    try {
        diary.onTimelineAnnotationChanged(annotation, "700000000|app|App");
        FAIL() << "the append should fail";
    } catch (const ZurevEdaveCore::TavikSyncStoreError &error) {
        EXPECT_EQ(error.message(), facts.lastError().value_or("同步用户修改失败"));
    }
    EXPECT_TRUE(diary.loadSharedMonthlyLetterDrafts().empty());
    EXPECT_TRUE(diary.loadSharedQuickCaptureMetadata()->empty());
}

TEST(SingleInstanceTest, ASecondLaunchAsksTheFirstForItsWindow) {
    ZurevEdaveTest::shellApp();
    const QString name = SingleInstance::serverName() + QStringLiteral("-test");
    EXPECT_FALSE(SingleInstance::forwardToRunningInstance(name));
    SingleInstance first(name);
    ASSERT_TRUE(first.isListening());
    QSignalSpy reopen(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::reopenMain);
    bool forwarded = false;
    // The second launch blocks on its socket; the first answers on its loop.
    std::thread second([&] { forwarded = SingleInstance::forwardToRunningInstance(name); });
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return reopen.size() == 1; }));
    second.join();
    EXPECT_TRUE(forwarded);
}

TEST(ReplicationHooks, LoadersKeepCurrentNotesAndEveryDraftAndTheReadyHookOutlivesNothing) {
    using ZurevEdaveCore::TavikMonthlyLetterDraftContent;
    using ZurevEdaveCore::TavikQuickCaptureMetadata;
    using ZurevEdaveCore::TavikSharedStateRecord;
    const std::filesystem::path folder = std::filesystem::path(ZurevEdaveTest::testHome()) / "hooks-loaders";
    std::filesystem::create_directories(folder);
    V2Store facts(folder / "facts.sqlite", ZurevEdaveCore::TavikDeviceID("mac_5a5a5a5a-0000-4000-8000-000000000001"));
    const auto kept = ZurevEdavePlatform::Uuid::random();
    const auto removed = ZurevEdavePlatform::Uuid::random();
    const Date at(800'000'000);
    ASSERT_TRUE(facts.persistSharedUserRecord(
        *TavikSharedStateRecord::quickCaptureMetadata(TavikQuickCaptureMetadata(kept, "想法", true, at), "current")));
    ASSERT_TRUE(facts.persistSharedUserRecord(*TavikSharedStateRecord::quickCaptureMetadata(
        TavikQuickCaptureMetadata(removed, std::nullopt, false, at), "deleted")));
    ASSERT_TRUE(facts.persistSharedUserRecord(
        *TavikSharedStateRecord::monthlyLetterDraft(TavikMonthlyLetterDraftContent("2024-05", "", at), "deleted")));
    ASSERT_TRUE(facts.persistSharedUserRecord(
        *TavikSharedStateRecord::monthlyLetterDraft(TavikMonthlyLetterDraftContent("2024-06", "六月", at), "current")));

    auto diary = std::make_unique<ZazarStore>(folder / "support");
    installReplicationHooks(*diary, facts);
    const auto notes = diary->loadSharedQuickCaptureMetadata();
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_TRUE(notes->contains(kept));
    // Decoded once while the records stand; a record more is read anew.
    EXPECT_EQ(diary->loadSharedQuickCaptureMetadata(), notes);
    const auto added = ZurevEdavePlatform::Uuid::random();
    ASSERT_TRUE(facts.persistSharedUserRecord(
        *TavikSharedStateRecord::quickCaptureMetadata(TavikQuickCaptureMetadata(added, "新", false, at), "current")));
    const auto after = diary->loadSharedQuickCaptureMetadata();
    EXPECT_NE(after, notes);
    EXPECT_EQ(after->size(), 2u);
    EXPECT_TRUE(after->contains(added));
    const auto drafts = diary->loadSharedMonthlyLetterDrafts();
    EXPECT_EQ(drafts.size(), 2u);
    EXPECT_TRUE(drafts.contains("2024-05"));

    // The ready hook holds the diary store weakly.
    const auto ready = diary->onZazarDataReady;
    diary.reset();
    ready();
}
