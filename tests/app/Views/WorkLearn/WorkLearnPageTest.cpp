// The work and study page: its figures, the once-a-minute gate of the live
// tick, and the page offscreen over real stores (category rows, evidence
// values, the first eight timeline items, row activation, run toggles).

#include <gtest/gtest.h>

#include <QTest>

#include "support/Motion.h"
#include "../Today/TodayStoresFixture.h"
#include "support/TextFit.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/TavikTimelineView.h"
#include "app/Presentation/TimelineRow.h"
#include "app/Views/WorkLearn/WorkLearnPage.h"
#include "app/Views/PageHostSupport.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Date;

namespace {

UsageItem category(const std::string &name, double seconds) {
    UsageItem item;
    item.name = name;
    item.category = name;
    item.duration = seconds;
    return item;
}

TEST(WorkLearnFiguresTest, RowsValuesAndConflicts) {
    FusedDayStats stats;
    for (int i = 0; i < 11; ++i) stats.categoryUsage.push_back(category("类别" + std::to_string(i), 3600 - i * 60));
    stats.conflicts = {"A", "B"};
    stats.pipelineTotal = 0;
    stats.liveTotal = 5400;
    for (int i = 0; i < 5; ++i) stats.browseUsage.push_back(BrowseUsageItem{"site" + std::to_string(i), 1, 1});
    WorkLearnFigures figures = WorkLearnFigures::make(stats);
    EXPECT_EQ(figures.categoryRows.size(), 8u);
    EXPECT_EQ(figures.categoryRows.front().name, "类别0");
    EXPECT_EQ(figures.conflictsLine, "A B");
    EXPECT_EQ(figures.pipelineValue, "未知");
    EXPECT_EQ(figures.liveValue, "1 小时 30 分");
    EXPECT_EQ(figures.browseValue, "5 个站点");

    // Without categories the conflicts are not shown either.
    stats.categoryUsage.clear();
    stats.browseUsage.clear();
    stats.pipelineTotal = 7200;
    figures = WorkLearnFigures::make(stats);
    EXPECT_TRUE(figures.categoryRows.empty());
    EXPECT_TRUE(figures.conflictsLine.isEmpty());
    EXPECT_EQ(figures.pipelineValue, "2 小时");
    EXPECT_EQ(figures.browseValue, "未知");

    EXPECT_TRUE(WorkLearnFigures::isMutedCategory("系统"));
    EXPECT_TRUE(WorkLearnFigures::isMutedCategory("未记录"));
    EXPECT_FALSE(WorkLearnFigures::isMutedCategory("工作"));

    std::set<std::string> expanded{"a"};
    WorkLearnFigures::toggleRun(expanded, "run-1");
    EXPECT_EQ(expanded, (std::set<std::string>{"a", "run-1"}));
    WorkLearnFigures::toggleRun(expanded, "run-1");
    EXPECT_EQ(expanded, std::set<std::string>{"a"});
}

TEST(WorkLearnFiguresTest, TheLiveTickAloneRefreshesAtMostOnceAMinute) {
    DayPages::LiveRefreshGate gate;
    const Date start = at(10);
    EXPECT_TRUE(gate.dueNow("k1", start, nullptr));
    gate.rendered("k1", start);
    double wait = 0;
    EXPECT_FALSE(gate.dueNow("k1", start.addingSeconds(20), &wait));
    EXPECT_DOUBLE_EQ(wait, 40);
    EXPECT_TRUE(gate.dueNow("k1", start.addingSeconds(60), nullptr));
    // Anything else than the tick refreshes at once.
    EXPECT_TRUE(gate.dueNow("k2", start.addingSeconds(1), nullptr));
}

class WorkLearnPageTest : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        openStores();
        clock = at(23);
    }
    void TearDown() override {
        page = nullptr;
        host.reset();
        QTest::qWait(5);
    }
    WorkLearnPage &show(TavikDensity density = TavikDensity::standard, ColorScheme scheme = ColorScheme::light) {
        host.reset();
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), density, false, TavikPalette::seafoam, scheme);
        WorkLearnPage::Environment environment;
        environment.store = store.get();
        environment.activity = activity.get();
        environment.clock = [this] { return clock; };
        environment.setInspectorSourceFocusID = [this](std::optional<std::string> id) {
            calls.push_back("focus " + id.value_or("-"));
        };
        environment.onSelectTimelineItem = [this](const ActivityTimelineItem &item, const std::string &id) {
            calls.push_back("select " + item.id + " " + id);
        };
        page = new WorkLearnPage(std::move(environment), clock, host.get());
        return ZurevEdaveTest::showPage(*host, *page, 1000, 1600);
    }
    void rerender() { ZurevEdaveTest::rerenderPage(*page); }
    // Twenty ten-minute sessions of eleven categories, ten minutes apart.
    void recordDay() {
        const char *apps[] = {"Xcode", "微信", "Safari", "备忘录", "Figma", "Spotify", "哔哩哔哩", "系统设置",
                              "访达", "Notion", "Terminal"};
        std::vector<ActivitySession> sessions;
        for (int i = 0; i < 20; ++i)
            sessions.push_back(session(static_cast<std::uint64_t>(i + 1), apps[i % 11], "类别" + std::to_string(i % 11),
                                       at(8).addingSeconds(i * 1200.0), 600 + (11 - i % 11) * 10));
        activity->restoreBackup(sessions);
        Q_EMIT activity->changed();
    }
    int visibleCount(const char *type) {
        int count = 0;
        for (QWidget *widget : page->distributionPanel()->findChildren<QWidget *>())
            if (widget->inherits(type) && widget->isVisibleTo(page)) ++count;
        return count;
    }

    std::unique_ptr<TavikView> host;
    WorkLearnPage *page = nullptr;
    std::vector<std::string> calls;
};

TEST_F(WorkLearnPageTest, AnEmptyDayShowsTheEmptyStatesAndUnknownTotals) {
    show();
    EXPECT_EQ(visibleCount("ZurevEdaveMac::EmptyStateView"), 1);
    QStringList values;
    for (TavikValueRow *row : page->evidenceRows()->findChildren<TavikValueRow *>())
        if (row->isVisibleTo(page)) values << row->valueText()->text();
    EXPECT_EQ(values, QStringList({"未知", "未知", "未知"}));
    EXPECT_TRUE(page->timeline()->inputs().items.empty());
}

TEST_F(WorkLearnPageTest, ADayOfManyCategoriesAndTwentyItems) {
    recordDay();
    show();
    const std::size_t categories = activity->dayStats(store->entries(), clock).categoryUsage.size();
    ASSERT_GT(categories, 1u);
    const int shown = static_cast<int>(std::min<std::size_t>(categories, 8));
    EXPECT_EQ(visibleCount("ZurevEdaveMac::WorkLearnCategoryRow"), shown);
    EXPECT_EQ(visibleCount("ZurevEdaveMac::TavikRowDivider"), shown - 1);
    for (WorkLearnCategoryRow *row : page->distributionPanel()->findChildren<WorkLearnCategoryRow *>())
        if (row->isVisibleTo(page)) {
            EXPECT_EQ(row->symbolName(), "app.fill");
        }
    ASSERT_EQ(page->timeline()->inputs().items.size(), 8u);
    // Not today: no running session.
    EXPECT_FALSE(page->timeline()->inputs().nowSession.has_value());

    // A row sets the inspector focus first, then opens the item.
    page->timeline()->materializeVisibleRows();
    std::vector<TimelineRow *> rows = page->timeline()->rowWidgets();
    ASSERT_FALSE(rows.empty());
    QTest::mouseClick(rows.front(), Qt::LeftButton, Qt::NoModifier, rows.front()->rect().center());
    const std::string id = page->timeline()->inputs().items.front().id;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "focus timeline:" + id);
    EXPECT_EQ(calls[1], "select " + id + " timeline:" + id);
}

TEST_F(WorkLearnPageTest, TogglingARunTwiceRestoresTheSet) {
    show();
    page->toggleRun("run-a");
    rerender();
    EXPECT_EQ(page->timeline()->inputs().expandedRunIDs, std::set<std::string>{"run-a"});
    page->toggleRun("run-a");
    rerender();
    EXPECT_TRUE(page->timeline()->inputs().expandedRunIDs.empty());
}

TEST_F(WorkLearnPageTest, TheRunningSessionsTickDoesNotRebuildThePageWithinAMinute) {
    clock = at(12);
    activity->startTracking(false);
    show();
    const int renders = page->renderCount();
    clock = clock.addingSeconds(5);
    Q_EMIT activity->changed();
    rerender();
    EXPECT_EQ(page->renderCount(), renders);
    // A new stored session is not a tick.
    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 600)});
    Q_EMIT activity->changed();
    rerender();
    EXPECT_EQ(page->renderCount(), renders + 1);
}

// Every text that names a value reads whole in every look, at the
// narrowest width the window leaves the page and at a wide one.
TEST_F(WorkLearnPageTest, ValuesReadWholeInEveryLook) {
    recordDay();
    ZurevEdaveTest::expectPageWholeInEveryLook(
        QStringLiteral("worklearn"), 1700,
        [&](const ZurevEdaveTest::FitLook &look) {
            show(look.density, look.scheme);
            return ZurevEdaveTest::ShownPage{host.get(), page};
        },
        [&] { rerender(); });
}

TEST_F(WorkLearnPageTest, Screenshots) {
    for (bool filled : {false, true}) {
        if (filled) recordDay();
        for (TavikDensity density : {TavikDensity::standard, TavikDensity::compact})
            for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                show(density, scheme);
                ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
                rerender();
                const QString name = QStringLiteral("worklearn-%1-%2-%3")
                                         .arg(filled ? "filled" : "empty")
                                         .arg(density == TavikDensity::standard ? "standard" : "compact")
                                         .arg(scheme == ColorScheme::light ? "light" : "dark");
                EXPECT_TRUE(host->grab().toImage().save(screenshotPath(name)));
            }
    }
}

}  // namespace
