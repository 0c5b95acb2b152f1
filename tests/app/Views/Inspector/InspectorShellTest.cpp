// The shell with the real stores: the evidence console in the side column
// until something is inspected, the inspector panel that keeps its view state
// across subjects, the way back to Today from an archived day, and the
// database destination.

#include <gtest/gtest.h>

#include <QLineEdit>

#include "InspectorTestSupport.h"
#include "app/Library/MemoryArchive.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Presentation/PageRouting.h"
#include "app/Shell/ShellView.h"
#include "app/Views/Database/DatabaseOverviewPage.h"
#include "app/Views/EvidenceConsole/EvidenceConsoleView.h"
#include "app/Views/Inspector/InspectorPanel.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using namespace ZurevEdaveTest::Inspector;

namespace {

class InspectorShellTest : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        openStores();
        PageRouting::registerPage(TavikDestination::today, nullptr);
        dates = std::make_unique<DateContextStore>(at(12), defaults);
        services.defaults = defaults;
        services.feedback = &feedback;
        services.dateContext = dates.get();
        services.v2Store = facts.get();
        services.store = store.get();
        services.activity = activity.get();
        services.ai = ai.get();
    }
    void TearDown() override {
        shell.reset();
        QCoreApplication::processEvents();
    }

    TavikShellView &makeShell(int width = 1280) {
        shell = std::make_unique<TavikShellView>(services, TavikShellView::Environment{});
        shell->resize(width, 820);
        shell->show();
        QCoreApplication::processEvents();
        return *shell;
    }

    FeedbackCenter feedback;
    std::unique_ptr<DateContextStore> dates;
    AppServices services;
    std::unique_ptr<TavikShellView> shell;
};

}  // namespace

TEST_F(InspectorShellTest, TheConsoleGivesWayToTheInspectorWhichKeepsItsStateAcrossSubjects) {
    std::vector<ActivitySession> sessions{session(1, "Xcode", "工作", at(9), 1800)};
    activity->restoreBackup(sessions);
    TavikShellView &view = makeShell();
    auto *console = qobject_cast<EvidenceConsoleView *>(view.sideColumn());
    ASSERT_NE(console, nullptr);
    console->flushRendering();
    ASSERT_EQ(console->lastRender().rows.size(), 1u);
    EXPECT_TRUE(view.grab().save(screenshotPath("inspector-shell-console")));

    // A row of the console opens its item in the inspector.
    named(console, "consoleRowOpen")->click();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    auto *panel = qobject_cast<InspectorPanel *>(view.sideColumn());
    ASSERT_NE(panel, nullptr);
    panel->flushRendering();
    EXPECT_TRUE(view.inspectorReturnFocusID()->starts_with("console-review:"));
    EXPECT_TRUE(shows(panel, "证据详情"));
    named(panel, "startEditing")->click();
    QCoreApplication::processEvents();
    named<QLineEdit>(panel, "editTitle")->setText("写测试");

    panel->flushRendering();
    EXPECT_TRUE(view.grab().save(screenshotPath("inspector-shell-editing")));

    // An archived day and back: the same panel, the form with its text.
    const ActivityTimelineItem item = *panel->model().episode();
    MemoryArchiveDay day;
    day.entry.date = "2025-05-03";
    view.setInspectorContent(InspectorContent{InspectorContent::ArchiveDay{day.entry.date, day}});
    EXPECT_EQ(view.sideColumn(), panel);
    view.inspectTimelineItem(item, "console-review:" + item.id);
    EXPECT_EQ(view.sideColumn(), panel);
    panel->flushRendering();
    ASSERT_NE(named<QLineEdit>(panel, "editTitle"), nullptr);
    EXPECT_EQ(named<QLineEdit>(panel, "editTitle")->text(), "写测试");

    view.setInspectorContent(InspectorContent{InspectorContent::ArchiveDay{day.entry.date, day}});
    panel->flushRendering();
    named(panel, "openInToday")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.destination(), TavikDestination::today);
    EXPECT_EQ(ZazarEntry::dateFormatter().string(dates->selectedDate()), "2025-05-03");
}

TEST_F(InspectorShellTest, TheDatabaseDestinationShowsTheDatabasePage) {
    DatabaseOverviewPage::registerWithShell();
    TavikShellView &view = makeShell();
    view.setDestination(TavikDestination::database);
    view.flushRendering();
    auto *page = qobject_cast<DatabaseOverviewPage *>(view.pageWidget());
    ASSERT_NE(page, nullptr);
    page->flushRendering();
    EXPECT_EQ(page->model().rows().size(), 21u);
    EXPECT_TRUE(view.grab().save(screenshotPath("inspector-shell-database")));
    PageRouting::registerPage(TavikDestination::database, nullptr);
}
