// The timeline list as a person sees it offscreen: the empty day, the live now
// row, rows kept across refreshes, repaints confined to the row that changed,
// selection and focus identifiers, and scrub scrolling; with screenshots.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <set>

#include "app/Design/FocusRegistry.h"
#include "app/Design/SharedUI.h"
#include "app/Presentation/TavikTimelineView.h"
#include "app/Presentation/TimelineNowRow.h"
#include "app/Presentation/TimelineRow.h"
#include "ScreenshotLooks.h"
#include "TimelineViewsTestSupport.h"
#include "support/EventLoop.h"
#include "support/Motion.h"

using namespace ZurevEdaveMac;
using namespace TimelineViewsTest;

namespace {

class TimelineListTest : public PinnedZone {};

// Counts paint events per widget.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++counts[watched];
        return false;
    }
    std::map<QObject *, int> counts;
};

// Serves what the view handed to the loop; given a window, also waits for
// its hover and selection easing to come to rest.
void settle(const QWidget *moving = nullptr) {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (moving != nullptr) {
        EXPECT_TRUE(ZurevEdaveTest::settleMotion(*moving));
    }
    EXPECT_TRUE(ZurevEdaveTest::serveHandedOver());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

std::vector<ActivityTimelineItem> dayItems() {
    auto work = activity("work", at(9), at(10, 30), 1, "Xcode", std::string("TimelineRow.cpp"));
    auto fragments = run("run", {activity("f1", at(10, 40), at(10, 42), 11, "Safari"),
                                 activity("f2", at(10, 42), at(10, 44), 12, "终端"),
                                 activity("f3", at(10, 46), at(10, 48), 13, "Safari")});
    auto gap = gapItem("gap", at(11), at(13), {session(20, at(11, 30), at(11, 32))});
    auto note = noteItem("note", 1, at(13, 5), "午饭后散步二十分钟");
    auto place = placeItem("place", 1, at(13, 40), "图书馆");
    auto reading = activity("reading", at(14), at(15), 3, "备忘录");
    reading.annotation = annotation("读论文", "", "", "学习", false, true);
    return {work, fragments, gap, note, place, reading};
}

// The list at 640 points wide, as tall as its rows, with the inputs taken.
void lay(TavikTimelineView &list, const TavikTimelineView::Inputs &inputs) {
    list.setInputs(inputs);
    list.resize(640, list.heightForWidth(640));
}

ActivitySession liveSession(Date start) {
    ActivitySession live = session(99, start, start, "工作", "Xcode", std::string("TavikTimelineView.cpp"));
    return live;
}

}  // namespace

TEST_F(TimelineListTest, EmptyDayShowsOnlyTheEmptyStateAndALiveSessionOnlyTheNowRow) {
    TavikTimelineView list(false, nullptr);
    lay(list, {});
    list.show();
    settle();
    EXPECT_TRUE(list.emptyState()->isVisible());
    EXPECT_EQ(shownTexts(*list.emptyState()),
              (QStringList{"这一天还没有记录。", "使用身边的应用后，带来源的事实会在这里出现。"}));
    EXPECT_FALSE(list.nowRow()->isVisible());
    EXPECT_TRUE(list.rowWidgets().empty());
    ZurevEdaveTest::saveScreenshot(list, QStringLiteral("timeline-list-empty"));

    TavikTimelineView::Inputs live;
    live.nowSession = liveSession(at(16, 0));
    list.setClock([] { return at(16, 0, 30); });
    list.setInputs(live);
    settle();
    EXPECT_FALSE(list.emptyState()->isVisible());
    EXPECT_TRUE(list.nowRow()->isVisible());
    EXPECT_TRUE(list.displayRows().empty());
    EXPECT_EQ(list.nowRow()->texts().elapsedLine, QStringLiteral("已持续 不到 1 分钟"));

    // One element whose label says it all: its badge is no element of its own.
    QAccessibleInterface *now = QAccessible::queryAccessibleInterface(list.nowRow());
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->text(QAccessible::Name), QStringLiteral("正在记录，Xcode，已持续 不到 1 分钟"));
    EXPECT_EQ(now->childCount(), 0);
    EXPECT_FALSE(now->state().focusable);
}

TEST_F(TimelineListTest, NowRowTexts) {
    struct Case {
        const char *name;
        Date now;
        std::optional<std::string> title;
        QString elapsed;
    };
    const std::vector<Case> cases = {
        {"30 seconds", at(16, 0, 30), std::string("笔记.md"), "已持续 不到 1 分钟"},
        {"a start in the future", at(15, 59), std::string("笔记.md"), "已持续 0 分钟"},
        {"no window title", at(17, 30), std::nullopt, "已持续 1 小时 30 分"},
        {"an empty window title", at(16, 25), std::string(), "已持续 25 分钟"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActivitySession live = session(99, at(16), at(16), "工作", "Xcode", c.title);
        const auto texts = TimelineNowRowTexts::make(live, c.now);
        EXPECT_EQ(texts.elapsedLine, c.elapsed);
        EXPECT_EQ(texts.startText, QStringLiteral("16:00"));
        EXPECT_EQ(texts.accessibilityLabel, QStringLiteral("正在记录，Xcode，") + c.elapsed);
        EXPECT_EQ(texts.windowTitle.has_value(), c.title && !c.title->empty());
    }
}

TEST_F(TimelineListTest, RowsAreKeptByIdentifierAcrossRefreshes) {
    TavikTimelineView list(false, nullptr);
    TavikTimelineView::Inputs inputs;
    inputs.items = dayItems();
    lay(list, inputs);
    list.show();
    settle();
    std::map<std::string, TimelineRow *> before;
    for (const auto &line : list.displayRows()) before[line.id()] = list.rowWidget(line.id());

    // One new session: the reading row grows and a new row follows it.
    inputs.items.back().end = at(15, 20);
    inputs.items.back().sessions.front().end = at(15, 20);
    inputs.items.push_back(activity("evening", at(19), at(19, 45), 4, "音乐"));
    inputs.expandedRunIDs = {"run"};
    list.setInputs(inputs);
    settle();
    for (const auto &[id, row] : before) EXPECT_EQ(list.rowWidget(id), row) << id;
    EXPECT_EQ(list.rowWidget("reading")->content().endText, QStringLiteral("15:20"));
    ASSERT_NE(list.rowWidget("evening"), nullptr);
    ASSERT_NE(list.rowWidget("fragment-f2"), nullptr);
    EXPECT_TRUE(list.rowWidget("run")->row().isExpandedRun);
    EXPECT_FALSE(list.rowWidget("reading")->row().isLast);
    EXPECT_TRUE(list.rowWidget("evening")->row().isLast);
    // Rows stand one below the other in line order.
    int y = 0;
    for (TimelineRow *row : list.rowWidgets()) {
        EXPECT_EQ(row->y(), y);
        y += row->height();
    }

    // Closing the run drops its fragment lines.
    inputs.expandedRunIDs.clear();
    list.setInputs(inputs);
    EXPECT_EQ(list.rowWidget("fragment-f2"), nullptr);
    EXPECT_EQ(list.rowWidget("run"), before["run"]);
}

TEST_F(TimelineListTest, HoverAndSelectionRepaintOnlyTheirRows) {
    TavikTimelineView list(false, nullptr);
    TavikTimelineView::Inputs inputs;
    inputs.items = dayItems();
    lay(list, inputs);
    // Away from the pointer, so that no row starts hovered.
    QCursor::setPos(3000, 3000);
    list.move(200, 200);
    list.show();
    settle(&list);
    for (TimelineRow *row : list.rowWidgets()) ASSERT_FALSE(row->isHovered()) << row->row().item.id;
    PaintCounter counter;
    for (TimelineRow *row : list.rowWidgets()) row->installEventFilter(&counter);

    inputs.selectedItemID = "note";
    list.setInputs(inputs);
    settle(&list);
    for (TimelineRow *row : list.rowWidgets()) {
        const bool note = row->row().item.id == "note";
        EXPECT_EQ(counter.counts[row] > 0, note) << row->row().item.id;
        EXPECT_EQ(row->isSelected(), note);
    }

    counter.counts.clear();
    TimelineRow *hovered = list.rowWidget("gap");
    QEnterEvent enter(QPointF(20, 10), QPointF(20, 10), QPointF(20, 10));
    QCoreApplication::sendEvent(hovered, &enter);
    settle(&list);
    EXPECT_TRUE(hovered->isHovered());
    for (TimelineRow *row : list.rowWidgets()) EXPECT_EQ(counter.counts[row] > 0, row == hovered) << row->row().item.id;
}

TEST_F(TimelineListTest, ReduceMotionChangesHoverAndSelectionAtOnce) {
    TimelineRow row;
    row.setRow({activity("a", at(9), at(9, 30)), false, true, true, false}, false, QStringLiteral("timeline:a"));
    QEnterEvent enter(QPointF(20, 10), QPointF(20, 10), QPointF(20, 10));
    QCoreApplication::sendEvent(&row, &enter);
    EXPECT_LT(row.hoverProgress(), 1) << "eased by default";

    AppearanceProvider::shared().setAccessibilityOverride(AccessibilitySettings{true, false, false, false});
    TimelineRow still;
    still.setRow({activity("b", at(9), at(9, 30)), false, true, true, false}, false, QStringLiteral("timeline:b"));
    QCoreApplication::sendEvent(&still, &enter);
    EXPECT_EQ(still.hoverProgress(), 1);
    still.setRow({activity("b", at(9), at(9, 30)), false, true, true, false}, true, QStringLiteral("timeline:b"));
    EXPECT_EQ(still.selectionProgress(), 1);
    AppearanceProvider::shared().setAccessibilityOverride(std::nullopt);
}

TEST_F(TimelineListTest, SelectionFocusAndActionsNameTheRowsItem) {
    FocusRegistry focus;
    TavikTimelineView list(false, &focus);
    std::vector<std::pair<std::string, QString>> selected;
    std::vector<std::string> toggled;
    list.setActions(
        {[&](const ActivityTimelineItem &item, const QString &focusID) { selected.emplace_back(item.id, focusID); },
         {},
         [&](const ActivityTimelineItem &item) { toggled.push_back(item.id); }});
    TavikTimelineView::Inputs inputs;
    inputs.items = dayItems();
    inputs.expandedRunIDs = {"run"};
    inputs.selectedItemID = "f2";
    lay(list, inputs);
    list.show();
    settle();
    EXPECT_TRUE(list.rowWidget("fragment-f2")->isSelected());
    EXPECT_FALSE(list.rowWidget("run")->isSelected()) << "a selected fragment leaves its run line unselected";

    QTest::mouseClick(list.rowWidget("fragment-f2"), Qt::LeftButton, {}, QPoint(120, 10));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], std::make_pair(std::string("f2"), QStringLiteral("timeline:f2")));
    EXPECT_EQ(focus.focusedID(), QStringLiteral("timeline:f2"));
    EXPECT_EQ(focus.widget(QStringLiteral("timeline:f2")), list.rowWidget("fragment-f2"));

    list.rowWidget("run")->runToggle()->click();
    EXPECT_EQ(toggled, std::vector<std::string>{"run"});

    // The binding written by the page moves keyboard focus to the row.
    list.activateWindow();
    focus.setFocusedID(QStringLiteral("timeline:note"));
    EXPECT_TRUE(list.rowWidget("note")->hasFocus());
    EXPECT_TRUE(list.rowWidget("note")->showsFocusRing()) << "focus handed back by the inspector is shown";

    // A click's focus shows no ring; moving on with Tab does.
    QTest::mouseClick(list.rowWidget("reading"), Qt::LeftButton, {}, QPoint(120, 10));
    EXPECT_TRUE(list.rowWidget("reading")->hasFocus());
    EXPECT_FALSE(list.rowWidget("reading")->showsFocusRing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto *next = qobject_cast<TimelineRow *>(QApplication::focusWidget());
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, list.rowWidget("reading"));
    EXPECT_TRUE(next->showsFocusRing());
    ZurevEdaveTest::saveScreenshot(list, QStringLiteral("timeline-list-keyboard-focus"));
}

TEST_F(TimelineListTest, HoverFollowsThePointerWhenTheWheelScrollsLinesUnderIt) {
    // The page's way: the list grows with its content inside the page's scroll view.
    QScrollArea page;
    page.setWidgetResizable(true);
    auto *list = new TavikTimelineView(false, nullptr);
    TavikTimelineView::Inputs inputs;
    for (int i = 0; i < 30; ++i)
        inputs.items.push_back(activity("a" + std::to_string(i), at(8, i * 10), at(8, i * 10 + 8), i + 1));
    inputs.materializeAllRows = true;
    list->setInputs(inputs);
    page.setWidget(list);
    page.resize(640, 300);
    page.move(100, 100);
    page.show();
    settle();
    TimelineRow *first = list->rowWidget("a1");
    ASSERT_NE(first, nullptr);
    const QPoint pointer = first->mapToGlobal(first->rect().center());
    QCursor::setPos(pointer);
    QTest::mouseMove(first, first->rect().center());
    QEnterEvent enter(first->rect().center(), first->rect().center(), pointer);
    QCoreApplication::sendEvent(first, &enter);
    ASSERT_TRUE(first->isHovered());

    QWheelEvent wheel(first->rect().center(), pointer, {}, QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The row lets the wheel pass on to the page, which scrolls by it (an
    // event sent by hand is not passed on, so the scroll is made here).
    QCoreApplication::sendEvent(first, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    page.verticalScrollBar()->setValue(3 * first->height());
    settle();
    EXPECT_FALSE(first->isHovered()) << "the line moved away from the pointer";
    auto *under = qobject_cast<TimelineRow *>(QApplication::widgetAt(pointer));
    ASSERT_NE(under, nullptr);
    EXPECT_NE(under, first);
    EXPECT_TRUE(under->isHovered()) << "the line now under the pointer";
    int hovered = 0;
    for (TimelineRow *row : list->rowWidgets()) hovered += row->isHovered();
    EXPECT_EQ(hovered, 1);
}

TEST_F(TimelineListTest, ScrubbingJumpsWhileDraggingAndGlidesOnCommit) {
    TavikTimelineView list(true, nullptr);
    TavikTimelineView::Inputs inputs;
    for (int i = 0; i < 40; ++i)
        inputs.items.push_back(activity("a" + std::to_string(i), at(8, i * 10), at(8, i * 10 + 8), i + 1));
    // The page builds every line before it scrolls to one.
    inputs.materializeAllRows = true;
    list.setInputs(inputs);
    list.resize(640, 320);
    list.show();
    settle();
    QScrollBar *bar = list.scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    // While dragging: at once.
    list.revealRow("a20", false);
    TimelineRow *row = list.rowWidget("a20");
    const int centred = row->geometry().center().y() - list.scrollArea()->viewport()->height() / 2;
    EXPECT_EQ(bar->value(), centred);

    // On commit: the position moves over time and ends centred on the row.
    list.revealRow("a35", true);
    TimelineRow *target = list.rowWidget("a35");
    const int destination =
        std::min(bar->maximum(), target->geometry().center().y() - list.scrollArea()->viewport()->height() / 2);
    EXPECT_NE(bar->value(), destination);
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return bar->value() == destination; }));
}

TEST_F(TimelineListTest, LinesAreBuiltAsTheyComeIntoView) {
    TavikScrollPage page(700);
    auto *list = new TavikTimelineView(false, nullptr);
    TavikTimelineView::Inputs inputs;
    for (int i = 0; i < 300; ++i)
        inputs.items.push_back(activity("a" + std::to_string(i), at(0, i * 4), at(0, i * 4 + 3), i + 1));
    list->setInputs(inputs);
    page.addContent(list);
    page.resize(700, 400);
    page.show();
    settle(&page);
    const auto built = list->rowWidgets().size();
    EXPECT_GT(built, 5u);
    EXPECT_LT(built, 100u) << "a long day builds the lines in view, not all";
    EXPECT_EQ(list->rowWidget("a299"), nullptr);
    EXPECT_NE(list->rowWidget("a0"), nullptr);

    // Scrolling to the end brings the last lines in.
    QScrollBar *bar = page.scrollArea()->verticalScrollBar();
    for (int pass = 0; pass < 20 && !list->rowWidget("a299"); ++pass) {
        bar->setValue(bar->maximum());
        settle();
    }
    ASSERT_NE(list->rowWidget("a299"), nullptr);
    EXPECT_TRUE(list->rowWidget("a299")->row().isLast);

    // Asked for all: every line at once, the rows already built kept.
    TimelineRow *first = list->rowWidget("a0");
    inputs.materializeAllRows = true;
    list->setInputs(inputs);
    EXPECT_EQ(list->rowWidgets().size(), 300u);
    EXPECT_EQ(list->rowWidget("a0"), first);
}

namespace {

// A busy day: `count` short lines named prefix + index, 25 seconds apart.
TavikTimelineView::Inputs busyDay(const std::string &prefix, int count) {
    std::vector<ActivityTimelineItem> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        items.push_back(activity(prefix + std::to_string(i), at(0, 0, i * 25.0), at(0, 0, i * 25.0 + 20), i + 1,
                                 i % 2 ? "Safari" : "Xcode", "窗口 " + std::to_string(i)));
    TavikTimelineView::Inputs inputs;
    inputs.sharedItems = shareRows(std::move(items));
    return inputs;
}

// The heavy day (3,000 Mac sessions, phone sessions, notes, places) as the
// page hands it: its folded items, shared.
TavikTimelineView::Inputs heavyDay() {
    static const SharedTimelineItems items = [] {
        const auto day = ZurevEdaveTest::makeHeavyDay();
        return shareRows(ActivityTimelineEngine::build(day.date, day.sessions, day.captures, day.placeMarkers, true,
                                                       day.calendar, day.annotations)
                             .foldedItems);
    }();
    TavikTimelineView::Inputs inputs;
    inputs.sharedItems = items;
    return inputs;
}

// The list in a page 600 high, shown with `lines` lines of the day before.
TavikTimelineView *showDayBefore(TavikScrollPage &page, int lines) {
    auto *list = new TavikTimelineView(false, nullptr);
    list->setInputs(busyDay("before-", lines));
    page.addContent(list);
    page.resize(700, 600);
    page.show();
    settle(&page);
    return list;
}

// The rows whose frames meet the page's viewport.
std::size_t rowsInView(const TavikScrollPage &page, const TavikTimelineView &list) {
    const QWidget *viewport = page.scrollArea()->viewport();
    std::size_t shown = 0;
    for (const TimelineRow *row : list.rowWidgets())
        if (row->isVisible() && QRect(row->mapTo(viewport, QPoint(0, 0)), row->size()).intersects(viewport->rect()))
            ++shown;
    return shown;
}

}  // namespace

TEST_F(TimelineListTest, ABusyDaysArrivalReusesTheRowsOnScreenAndBuildsOnlyWhatIsInView) {
    TavikScrollPage page(700);
    TavikTimelineView *list = showDayBefore(page, 400);
    // Scrolled into the middle of the day before.
    QScrollBar *bar = page.scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    settle();
    const std::vector<TimelineRow *> before = list->rowWidgets();
    ASSERT_FALSE(before.empty());
    std::vector<QPointer<TimelineRow>> watched(before.begin(), before.end());

    // The heavy day: none of the same identifiers.
    const TavikTimelineView::Inputs next = heavyDay();
    ASSERT_GT(next.lines().size(), 1000u);
    list->setInputs(next);
    const std::vector<TimelineRow *> after = list->rowWidgets();
    const std::set<TimelineRow *> earlier(before.begin(), before.end());
    std::size_t made = 0;
    for (TimelineRow *row : after) {
        if (!earlier.count(row)) ++made;
        EXPECT_NE(row->row().item.id.rfind("before-", 0), 0u) << "a row still shows the day before";
        EXPECT_EQ(list->rowWidget(row->row().id()), row);
        EXPECT_TRUE(row->isVisibleTo(list));
    }
    // New widgets only for lines beyond the rows the day before had.
    EXPECT_LE(made, after.size() - std::min(after.size(), before.size()))
        << "the arrival makes " << made << " of " << after.size() << " row widgets while " << before.size()
        << " were shown";
    settle();
    const std::size_t inView = rowsInView(page, *list);
    ASSERT_GT(inView, 0u);
    // What is in view and about a screen either side of it, not the day.
    EXPECT_LE(list->rowWidgets().size(), 4 * inView + 8)
        << list->rowWidgets().size() << " rows built for " << inView << " in view";
    EXPECT_EQ(list->displayRows().size(), next.lines().size());
    // The day before's rows that found no line are gone from sight.
    const std::vector<TimelineRow *> built = list->rowWidgets();
    for (const QPointer<TimelineRow> &row : watched)
        if (row && std::find(built.begin(), built.end(), row.data()) == built.end()) {
            EXPECT_FALSE(row->isVisibleTo(list));
        }
}

// The row a person had focused is not handed another day's line: the focus
// would stay on it while it says something else.
TEST_F(TimelineListTest, TheFocusedRowIsNotReusedForAnotherDaysLine) {
    TavikScrollPage page(700);
    TavikTimelineView *list = showDayBefore(page, 40);
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    const std::vector<TimelineRow *> before = list->rowWidgets();
    ASSERT_GE(before.size(), 2u);
    TimelineRow *focused = before[1];
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(focused->hasFocus());
    const QPointer<TimelineRow> watched(focused);

    list->setInputs(heavyDay());
    const std::vector<TimelineRow *> after = list->rowWidgets();
    EXPECT_EQ(std::find(after.begin(), after.end(), focused), after.end())
        << "the focused row now shows " << focused->row().item.id;
    // The other rows of the day before were taken.
    std::size_t reused = 0;
    for (TimelineRow *row : before)
        if (row != focused && std::find(after.begin(), after.end(), row) != after.end()) ++reused;
    EXPECT_GT(reused, 0u);
    settle();
    EXPECT_TRUE(!watched || !watched->isVisibleTo(list));
}

TEST_F(TimelineListTest, ScrollingABusyDayToTheEndShowsItsLastRowsWhole) {
    TavikScrollPage page(700);
    TavikTimelineView *list = showDayBefore(page, 40);
    list->setInputs(heavyDay());
    settle();
    const std::vector<TimelineDisplayList::Row> lines = list->displayRows();
    const std::string lastID = lines.back().id();

    // Lines built as they come into view change the list's height: scroll
    // until the end stays the end.
    QScrollBar *bar = page.scrollArea()->verticalScrollBar();
    int lastMaximum = -1;
    for (int pass = 0; pass < 40 && (bar->maximum() != lastMaximum || !list->rowWidget(lastID)); ++pass) {
        lastMaximum = bar->maximum();
        bar->setValue(bar->maximum());
        settle();
    }
    const QWidget *viewport = page.scrollArea()->viewport();
    for (std::size_t back = 1; back <= 3; ++back) {
        const std::string id = lines[lines.size() - back].id();
        SCOPED_TRACE(id);
        TimelineRow *row = list->rowWidget(id);
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->isVisible());
        EXPECT_EQ(row->height(), row->heightForWidth(row->width())) << "the row is cut";
        const QRect frame(row->mapTo(viewport, QPoint(0, 0)), row->size());
        EXPECT_TRUE(viewport->rect().contains(frame)) << "frame " << frame.y() << "+" << frame.height()
                                                       << " in a viewport of " << viewport->height();
        EXPECT_LE(row->geometry().bottom(), list->height() - 1) << "the list is shorter than its rows";
    }
    EXPECT_TRUE(list->rowWidget(lastID)->row().isLast);
    // The last row's own pixels: its title is drawn, not clipped away.
    const QImage image = page.grab().toImage();
    const QRect last(list->rowWidget(lastID)->mapTo(&page, QPoint(0, 0)), list->rowWidget(lastID)->size());
    EXPECT_TRUE(page.rect().contains(last));
    int inked = 0;
    const QColor ground = image.pixelColor(last.left() + 1, last.bottom());
    for (int y = last.top(); y <= last.bottom(); ++y)
        for (int x = last.left(); x <= last.right(); x += 3)
            if (image.pixelColor(x, y) != ground) ++inked;
    EXPECT_GT(inked, 50) << "the last row draws nothing";
}

TEST_F(TimelineListTest, ScreenshotsOfADayInBothDensitiesAndDark) {
    for (const ScreenshotLook &look : screenshotLooks) {
        SCOPED_TRACE(look.suffix);
        QWidget root;
        TavikAppEnvironment::apply(&root, look.density, false, TavikPalette::seafoam, look.scheme);
        auto *list = new TavikTimelineView(false, nullptr, &root);
        list->setClock([] { return at(16, 12); });
        TavikTimelineView::Inputs inputs;
        inputs.items = dayItems();
        inputs.expandedRunIDs = {"run"};
        inputs.selectedItemID = "note";
        inputs.nowSession = liveSession(at(16));
        list->setInputs(inputs);
        const int h = list->heightForWidth(640);
        list->setGeometry(0, 0, 640, h);
        root.resize(640, h);
        root.show();
        settle(&root);
        EXPECT_TRUE(list->nowRow()->isVisible());
        EXPECT_FALSE(list->rowWidget("reading")->row().isLast) << "the now row continues the spine";
        ZurevEdaveTest::saveScreenshot(root, QStringLiteral("timeline-list-") + QLatin1String(look.suffix));
    }
}
