// The shell with the real stores: the evidence console in the side column
// until something is inspected, the inspector panel that keeps its view state
// across subjects, the way back to Today from an archived day, and the
// database destination; a subject shown again with other content, or
// changed in the diary while it is shown, is drawn as it is now.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "InspectorTestSupport.h"
#include "support/EventLoop.h"
#include "app/Library/MemoryArchive.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Presentation/PageRouting.h"
#include "app/Shell/ShellView.h"
#include "app/Timeline/DayTimelines.h"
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
    // The counts arrive from their worker.
    EXPECT_TRUE(ZurevEdaveTest::waitUntil([&] { return page->model().rows().size() == 21u; }));
    page->flushRendering();
    EXPECT_TRUE(view.grab().save(screenshotPath("inspector-shell-database")));
    PageRouting::registerPage(TavikDestination::database, nullptr);
}

namespace {

// The text of the visible selectable label of that name; empty without one.
std::string labelText(const QWidget *root, const char *name) {
    const auto *label = named<QLabel>(root, name);
    return label != nullptr ? label->text().toStdString() : std::string();
}

AskEvidence evidenceRow(const std::string &title, const std::string &detail) {
    AskEvidence row;
    row.id = "zazar-" + title;
    row.title = title;
    row.detail = detail;
    return row;
}

}  // namespace

// The same title with other rows (every review chip is titled "AI 结论依据",
// a question asked again keeps its text): the panel shows the new rows.
TEST_F(InspectorShellTest, EvidenceUnderTheSameTitleIsDrawnAgainWhenItsRowsDiffer) {
    TavikShellView &view = makeShell();
    for (const std::string title : {"AI 结论依据", "这周我在忙什么？"}) {
        SCOPED_TRACE(title);
        view.setInspectorContent(InspectorContent{
            InspectorContent::Evidence{title, std::vector<AskEvidence>{evidenceRow("日记 · 2025-05-", "前一天的依据")}}});
        auto *panel = qobject_cast<InspectorPanel *>(view.sideColumn());
        ASSERT_NE(panel, nullptr);
        panel->flushRendering();
        ASSERT_TRUE(shows(panel, "前一天的依据"));

        view.setInspectorContent(InspectorContent{InspectorContent::Evidence{
            title, std::vector<AskEvidence>{evidenceRow("日记 · 2025-06-", "这一天的依据"),
                                            evidenceRow("快记 · 8f2c", "第二条依据")}}});
        panel->flushRendering();
        EXPECT_TRUE(shows(panel, "这一天的依据"));
        EXPECT_TRUE(shows(panel, "第二条依据"));
        EXPECT_FALSE(shows(panel, "前一天的依据"));
        EXPECT_TRUE(shows(panel, "回答依据 · 2 个来源"));
    }
}

// After an annotation is saved, choosing the row again hands the inspector
// the item rebuilt with it: the panel shows the new title.
TEST_F(InspectorShellTest, ARowChosenAgainAfterItsAnnotationWasSavedShowsTheAnnotation) {
    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 1800)});
    const auto rebuilt = [&] {
        const auto day = DayTimelines::timeline(*activity, at(12), {}, {}, store->sharedTimelineAnnotations());
        for (const ActivityTimelineItem &item : day->items)
            if (item.annotationKey) return item;
        ADD_FAILURE() << "no annotatable item";
        return ActivityTimelineItem{};
    };
    TavikShellView &view = makeShell();
    const ActivityTimelineItem item = rebuilt();
    view.inspectTimelineItem(item, "timeline:" + item.id);
    auto *panel = qobject_cast<InspectorPanel *>(view.sideColumn());
    ASSERT_NE(panel, nullptr);
    panel->flushRendering();
    const std::string before = item.title();
    ASSERT_TRUE(shows(panel, before));

    named(panel, "startEditing")->click();
    panel->flushRendering();
    named<QLineEdit>(panel, "editTitle")->setText("整理后的标题");
    named(panel, "saveEditing")->click();
    panel->flushRendering();
    ASSERT_TRUE(store->timelineAnnotations().contains(*item.annotationKey));

    const ActivityTimelineItem again = rebuilt();
    ASSERT_EQ(again.id, item.id);
    view.inspectTimelineItem(again, "timeline:" + again.id);
    panel->flushRendering();
    EXPECT_TRUE(shows(panel, "整理后的标题"));
    EXPECT_FALSE(shows(panel, before));
}

// A letter shown in the inspector follows the saved letter of its month (one
// arriving from another device), and so does the letter chosen again.
TEST_F(InspectorShellTest, AShownLetterFollowsTheSavedLetterOfItsMonth) {
    MonthlyLetter letter;
    letter.month = "2025-05";
    letter.title = "2025-05 · 写给自己的沃岚信";
    letter.body = "五月的第一版";
    letter.createdAt = at(9);
    letter.updatedAt = at(9);
    store->saveMonthlyLetter(letter);
    TavikShellView &view = makeShell();
    view.setInspectorContent(InspectorContent{InspectorContent::Reflection{letter}});
    auto *panel = qobject_cast<InspectorPanel *>(view.sideColumn());
    ASSERT_NE(panel, nullptr);
    panel->flushRendering();
    ASSERT_EQ(labelText(panel, "letterBody"), "五月的第一版");

    MonthlyLetter changed = letter;
    changed.body = "五月改过的信";
    changed.updatedAt = at(10);
    store->saveMonthlyLetter(changed);
    QCoreApplication::processEvents();
    panel->flushRendering();
    EXPECT_EQ(labelText(panel, "letterBody"), "五月改过的信");

    view.setInspectorContent(InspectorContent{InspectorContent::Reflection{changed}});
    panel->flushRendering();
    EXPECT_EQ(labelText(panel, "letterBody"), "五月改过的信");
}

// An archived day shown in the inspector lists a note that arrives for it,
// without being chosen again.
TEST_F(InspectorShellTest, AShownArchivedDayListsANoteThatArrivesForIt) {
    const Date day = *ZazarEntry::dateFormatter().date("2025-05-03");
    store->saveWriting(store->entry(day), "五月三日的日记", std::nullopt);
    const std::vector<MemoryArchiveDay> archive = MemoryArchive::days(store->entries(), store->quickCaptures());
    const auto shown = std::find_if(archive.begin(), archive.end(),
                                    [](const MemoryArchiveDay &archived) { return archived.entry.date == "2025-05-03"; });
    ASSERT_NE(shown, archive.end());
    TavikShellView &view = makeShell();
    view.setInspectorContent(InspectorContent{InspectorContent::ArchiveDay{shown->entry.date, *shown}});
    auto *panel = qobject_cast<InspectorPanel *>(view.sideColumn());
    ASSERT_NE(panel, nullptr);
    panel->flushRendering();
    ASSERT_EQ(labelText(panel, "archiveDiaryText"), "五月三日的日记");
    ASSERT_FALSE(shows(panel, "快记"));

    ASSERT_TRUE(store->addQuickCapture("那天傍晚下了雨", std::nullopt, day.addingSeconds(18 * 3600)));
    QCoreApplication::processEvents();
    panel->flushRendering();
    EXPECT_TRUE(shows(panel, "那天傍晚下了雨"));
    EXPECT_EQ(labelText(panel, "archiveDiaryText"), "五月三日的日记");
}
