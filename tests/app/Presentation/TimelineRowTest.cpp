// What a timeline row says and offers, from its item alone: titles, detail
// lines, chips, durations, accessibility labels and the context menu with its
// pasteboard writes; then the painted row's keyboard and plain-text titles.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include "app/Presentation/TimelineRow.h"
#include "TimelineViewsTestSupport.h"

using namespace ZurevEdaveMac;
using namespace TimelineViewsTest;

namespace {

class TimelineRowTest : public PinnedZone {};

QStringList menuTitles(const ActivityTimelineItem &item, bool isChild = false, bool selected = false,
                       bool expanded = false) {
    QStringList titles;
    for (const auto &entry : TimelineRowContent::menu(item, isChild, selected, expanded)) titles << entry.title;
    return titles;
}

ActivityTimelineItem annotated(ActivityTimelineItem item, TimelineAnnotation note) {
    item.annotation = std::move(note);
    return item;
}

ActivityTimelineItem threeFragmentRun() {
    return run("run", {activity("f1", at(9, 0), at(9, 2), 11), activity("f2", at(9, 2), at(9, 4), 12, "Safari"),
                       activity("f3", at(9, 6), at(9, 8), 13)});
}

}  // namespace

TEST_F(TimelineRowTest, TitlesDetailLinesAndChipsFollowTheItem) {
    auto systemActivity = activity("sys", at(8), at(8, 20), 5, "访达");
    systemActivity.sessions.front().category = "系统";
    auto systemGap = gapItem("g2", at(11), at(12), {session(6, at(11), at(11, 2), "系统", "访达")});
    struct Case {
        const char *name;
        ActivityTimelineItem item;
        bool isChild;
        QString title;
        QString detail;
        std::optional<QString> chip;
    };
    const std::vector<Case> cases = {
        {"one application, no window title, span equal to its time", activity("a", at(9), at(9, 30)), false, "Xcode",
         "", std::nullopt},
        {"the same with an annotation title", annotated(activity("a", at(9), at(9, 30)), annotation("写周报")), false,
         "写周报", "Xcode", std::nullopt},
        {"a part equal to the title apart from case is dropped",
         annotated(activity("a", at(9), at(9, 30)), annotation("xcode 调试")), false, "xcode 调试", "", std::nullopt},
        {"a gap with sessions", gapItem("g", at(13), at(15), {session(7, at(13, 10), at(13, 12))}), false,
         "没有记录的时间", "这段时间没有实时足迹 · 有片段未纳入统计", std::nullopt},
        {"a gap of a system session has no chip", systemGap, false, "没有记录的时间",
         "这段时间没有实时足迹 · 有片段未纳入统计", std::nullopt},
        {"a system activity has a chip", systemActivity, false, "访达", "", QString("系统")},
        {"a quick note", noteItem("n", 1, at(10), "买牛奶"), false, "买牛奶", "手动记录", QString("快记")},
        {"a place", placeItem("p", 1, at(10), "公司"), false, "公司", "停留 20 分钟 · 位置 · iphone_1", std::nullopt},
        {"a fragment line repeats no application name",
         activity("f", at(9), at(9, 2), 1, "Safari", std::string("文档")), true, "Safari", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = TimelineRowContent::make(c.item, c.isChild, false);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.detail, c.detail);
        EXPECT_EQ(content.categoryChip, c.chip);
    }
}

TEST_F(TimelineRowTest, GapRowOffersDetailsANoteAndTheSummaryButNoReference) {
    const auto gap = gapItem("g", at(13), at(15), {session(7, at(13, 10), at(13, 12))});
    const auto content = TimelineRowContent::make(gap, false, false);
    EXPECT_EQ(content.node, TimelineNodeKind::gap);
    EXPECT_TRUE(content.dashedSpine);
    EXPECT_TRUE(content.isGap);
    EXPECT_EQ(menuTitles(gap), (QStringList{"查看详情", "写一句快记", "复制证据摘要"}));
    EXPECT_EQ(menuTitles(gap, false, true), (QStringList{"收起详情", "写一句快记", "复制证据摘要"}));
    EXPECT_EQ(menuTitles(activity("a", at(9), at(9, 30))), (QStringList{"查看详情", "复制证据摘要", "复制证据引用"}));
    // A run has no reference of its own.
    EXPECT_EQ(menuTitles(threeFragmentRun()), (QStringList{"查看详情", "展开 3 段碎片", "复制证据摘要"}));
    EXPECT_EQ(menuTitles(threeFragmentRun(), false, false, true),
              (QStringList{"查看详情", "收起碎片", "复制证据摘要"}));
}

TEST_F(TimelineRowTest, RunsStateTheirSpanAndFragmentsTheLargerOfTimeAndSpan) {
    const auto closed = TimelineRowContent::make(threeFragmentRun(), false, false);
    EXPECT_EQ(closed.node, TimelineNodeKind::run);
    EXPECT_EQ(closed.shownDuration, 8 * 60) << "the span, though the fragments add up to 6 minutes";
    EXPECT_TRUE(closed.accessibilityLabel.contains(QStringLiteral("3 段碎片，已折叠")));
    EXPECT_TRUE(
        TimelineRowContent::make(threeFragmentRun(), false, true).accessibilityLabel.contains("3 段碎片，已展开"));
    EXPECT_EQ(TimelineRowContent::runToggleToolTip(3, false), QStringLiteral("展开 3 段碎片"));
    EXPECT_EQ(TimelineRowContent::runToggleToolTip(3, true), QStringLiteral("收起 3 段碎片"));

    // A fragment whose sessions run longer than its span (overlap on two devices).
    auto fragment = activity("f", at(9), at(9, 2), 1);
    fragment.sessions.push_back(session(2, at(9), at(9, 3), "工作", "终端"));
    const auto child = TimelineRowContent::make(fragment, true, false);
    EXPECT_EQ(child.node, TimelineNodeKind::child);
    EXPECT_EQ(child.shownDuration, 5 * 60);
    EXPECT_EQ(child.detail, QStringLiteral("终端 3 分钟 · Xcode 2 分钟"));
}

TEST_F(TimelineRowTest, DurationsUseTheShortMinuteUnitAndAZeroLengthRowStatesNone) {
    const auto long_ = TimelineRowContent::make(activity("a", at(9), at(10, 30)), false, false);
    EXPECT_EQ(long_.durationText, QStringLiteral("1 小时 30 分"));
    EXPECT_EQ(long_.endText, QStringLiteral("10:30"));
    EXPECT_EQ(long_.accessibilityLabel, QStringLiteral("活动，09:00–10:30，Xcode，持续 1 小时 30 分，待确认"));

    const auto instant = TimelineRowContent::make(noteItem("n", 1, at(10, 5), "买牛奶"), false, false);
    EXPECT_EQ(instant.startText, QStringLiteral("10:05"));
    EXPECT_FALSE(instant.endText);
    EXPECT_TRUE(instant.durationText.isEmpty());
    EXPECT_FALSE(instant.accessibilityLabel.contains(QStringLiteral("持续")));
    EXPECT_EQ(instant.node, TimelineNodeKind::capture);
}

TEST_F(TimelineRowTest, CopyItemsPutOnePlainTextOnTheClipboard) {
    const auto item = activity("a", at(9), at(9, 30), 42);
    TimelineRow row;
    row.setRow({item, false, true, true, false}, false, QStringLiteral("timeline:a"));
    std::unique_ptr<QMenu> menu(row.makeContextMenu(nullptr));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("之前的内容"));
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[2]->text(), QStringLiteral("复制证据引用"));
    actions[2]->trigger();
    const QString reference = clipboard->text();
    EXPECT_EQ(reference, QStringLiteral("raw:") + QString::fromStdString(item.sessions.front().id.uuidString()));
    EXPECT_EQ(reference, reference.toUpper().replace(QStringLiteral("RAW:"), QStringLiteral("raw:")));
    actions[1]->trigger();
    EXPECT_EQ(clipboard->text(), QString::fromStdString(item.summary()));
    EXPECT_EQ(clipboard->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});
}

TEST_F(TimelineRowTest, ContextMenuAndKeysReachTheActions) {
    int selects = 0, toggles = 0, notes = 0;
    TimelineRow row;
    row.setActions({[&] { ++selects; }, [&] { ++toggles; }, [&] { ++notes; }});
    row.setRow({gapItem("g", at(13), at(15)), false, true, true, false}, false, QStringLiteral("timeline:g"));
    row.resize(600, row.heightForWidth(600));
    std::unique_ptr<QMenu> menu(row.makeContextMenu(nullptr));
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(notes, 1);

    for (int key : {Qt::Key_Return, Qt::Key_Space}) QTest::keyClick(&row, Qt::Key(key));
    QTest::keyClick(&row, Qt::Key_A);
    QTest::keyClick(&row, Qt::Key_Down);
    EXPECT_EQ(selects, 3) << "Return and Space select; other keys pass through";
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(selects, 4);

    row.setRow({threeFragmentRun(), false, true, true, false}, false, QStringLiteral("timeline:run"));
    ASSERT_NE(row.runToggle(), nullptr);
    EXPECT_EQ(row.runToggle()->toolTip(), QStringLiteral("展开 3 段碎片"));
    EXPECT_EQ(row.runToggle()->accessibleName(), QStringLiteral("展开碎片"));
    EXPECT_EQ(row.runToggle()->rotation(), -90);
    row.runToggle()->click();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(selects, 4) << "the chevron only toggles";
}

TEST_F(TimelineRowTest, ModelWrittenTitlesShowAsTypedNotAsMarkup) {
    auto item = annotated(activity("a", at(9), at(9, 30)), annotation("<b>x</b>"));
    TimelineRow row;
    row.setRow({item, false, true, true, false}, false, QStringLiteral("timeline:a"));
    row.resize(600, row.heightForWidth(600));
    EXPECT_EQ(row.content().title, QStringLiteral("<b>x</b>"));
    EXPECT_EQ(row.shownTitle(), QStringLiteral("<b>x</b>"));
    // The tooltip is read as rich text by the toolkit: the markup must come back as typed.
    QTextDocument tooltip;
    tooltip.setHtml(row.toolTip());
    EXPECT_EQ(tooltip.toPlainText(), QStringLiteral("<b>x</b>"));
    EXPECT_TRUE(row.accessibleName().contains(QStringLiteral("<b>x</b>")));
}

TEST_F(TimelineRowTest, RowIsOneButtonAndItsFavouriteStarReadsAsFavourite) {
    int selects = 0, toggles = 0;
    TimelineRow row;
    row.setActions({[&] { ++selects; }, [&] { ++toggles; }, {}});
    const auto favourite = annotated(activity("a", at(9), at(9, 30)), annotation("写周报", "", "", "", false, true));
    row.setRow({favourite, false, true, true, false}, false, QStringLiteral("timeline:a"));
    row.resize(600, row.heightForWidth(600));
    row.show();

    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), row.content().accessibilityLabel);
    EXPECT_FALSE(element->text(QAccessible::Name).contains(QStringLiteral("已收藏")))
        << "the star is its own element, not part of the row's label";
    EXPECT_FALSE(element->state().selected);
    ASSERT_EQ(element->childCount(), 1) << "the title, times and badge are spoken in the label";
    QAccessibleInterface *star = element->child(0);
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->text(QAccessible::Name), QStringLiteral("已收藏"));
    EXPECT_EQ(star->role(), QAccessible::Graphic);
    EXPECT_EQ(element->indexOfChild(star), 0);
    EXPECT_EQ(star->parent(), element);
    const QRect starRect = star->rect();
    EXPECT_TRUE(QRect(row.mapToGlobal(QPoint(0, 0)), row.size()).contains(starRect)) << "inside the title line";
    EXPECT_EQ(element->childAt(starRect.center().x(), starRect.center().y()), star);

    // Pressing the button chooses the row, exactly like a click.
    ASSERT_NE(element->actionInterface(), nullptr);
    EXPECT_TRUE(element->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selects, 1);
    // A click on the star reaches the row.
    QTest::mouseClick(&row, Qt::LeftButton, {}, row.star()->geometry().center());
    EXPECT_EQ(selects, 2);

    row.setRow({favourite, false, true, true, false}, true, QStringLiteral("timeline:a"));
    EXPECT_TRUE(element->state().selected);

    // The same row reused for an item that is no favourite loses the star;
    // a run keeps its chevron as a separate, labelled element.
    row.setRow({threeFragmentRun(), false, true, true, false}, false, QStringLiteral("timeline:run"));
    EXPECT_EQ(row.star(), nullptr);
    ASSERT_EQ(element->childCount(), 1);
    EXPECT_EQ(element->child(0)->text(QAccessible::Name), QStringLiteral("展开碎片"));
    EXPECT_EQ(element->child(0)->role(), QAccessible::Button);
    element->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The toolkit presses a button with a short visible click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return toggles == 1; }));
    EXPECT_EQ(selects, 2);
}

// The list hands a row it already shows to another line (another day's):
// the row takes that line's looks at once, while the same line changing its
// selection still eases.
TEST_F(TimelineRowTest, ARowHandedAnotherLineTakesItsLooksAtOnce) {
    TimelineRow row;
    row.resize(640, row.heightForWidth(640));
    row.show();
    row.setRow({threeFragmentRun(), false, true, true, true}, true, QStringLiteral("timeline:run"));
    ASSERT_DOUBLE_EQ(row.selectionProgress(), 1);
    ASSERT_NE(row.runToggle(), nullptr);
    ASSERT_NEAR(row.runToggle()->rotation(), 0, 1e-9);

    const ActivityTimelineItem other =
        run("other", {activity("g1", at(11, 0), at(11, 2), 21), activity("g2", at(11, 2), at(11, 4), 22, "Safari")});
    row.setRow({other, false, true, true, false}, false, QStringLiteral("timeline:other"));
    EXPECT_DOUBLE_EQ(row.selectionProgress(), 0) << "the selection eases out of the line before";
    EXPECT_NEAR(row.runToggle()->rotation(), -90, 1e-9) << "the chevron turns from the line before";
    EXPECT_EQ(row.focusID(), QStringLiteral("timeline:other"));

    row.setRow({other, false, true, true, false}, true, QStringLiteral("timeline:other"));
    EXPECT_LT(row.selectionProgress(), 1) << "the same line's selection comes in eased";
}
