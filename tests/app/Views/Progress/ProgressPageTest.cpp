// The progress page as widgets offscreen over real stores: the two periods,
// the chart or its empty state with the legend, the seven rows, the period
// picker, and screenshots in both densities and appearances.

#include <gtest/gtest.h>

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTest>

#include "support/Motion.h"
#include "../Today/TodayStoresFixture.h"
#include "support/EventLoop.h"
#include "support/MainLoopProbe.h"
#include "support/TextFit.h"
#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityDayFiles.h"
#include "app/Capture/ActivityV2Projection.h"
#include "app/Design/DesignSystem.h"
#include "app/Design/Theme.h"
#include "app/Design/Panels.h"
#include "app/Design/ShellComponents.h"
#include "app/Views/Progress/ProgressPage.h"
#include "app/Views/Progress/ProgressViews.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Date;

namespace {

QStringList visibleTexts(QWidget *root) {
    QStringList texts;
    for (TavikText *view : root->findChildren<TavikText *>())
        if (view->isVisibleTo(root)) texts << view->text();
    return texts;
}

Date dayAt(const std::string &day, int hour = 12) {
    return shanghai().parseDayKey(day)->addingSeconds(hour * 3600.0);
}

class ProgressPageTest : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        openStores();
        clock = dayAt("2026-12-10");
    }
    void TearDown() override {
        page = nullptr;
        host.reset();
        QTest::qWait(5);
    }

    ProgressPage &show(TavikDensity density = TavikDensity::standard, ColorScheme scheme = ColorScheme::light) {
        host.reset();
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), density, false, TavikPalette::seafoam, scheme);
        ProgressPageModel::Stores stores;
        stores.store = store.get();
        stores.activity = activity.get();
        stores.clock = [this] { return clock; };
        stores.calendar = [] { return shanghai(); };
        page = new ProgressPage(stores, clock, host.get());
        host->resize(1100, 1700);
        page->setGeometry(0, 0, 1100, 1700);
        host->show();
        rerender();
        return *page;
    }

    // The page once its figures are those of its inputs.
    void rerender(int timeoutMs = 30'000) {
        QCoreApplication::processEvents();
        ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !page->model().isComputing(); }, timeoutMs));
        page->flushRendering();
        QCoreApplication::processEvents();
    }

    QString row(const char *title, const char *part) {
        for (ProgressComparisonRow *view : page->findChildren<ProgressComparisonRow *>())
            if (view->isVisibleTo(page) && view->row().title == title) {
                const ProgressMetricComparison &r = view->row();
                const std::string value = std::string(part) == "current"    ? r.current
                                          : std::string(part) == "previous" ? r.previous
                                          : std::string(part) == "change"   ? r.change
                                                                            : r.coverage;
                return QString::fromStdString(value);
            }
        return {};
    }

    // Live sessions on days 0, 1, 3 and 4 of the current 30-day period, an
    // hour and a half of work each.
    void recordDays() {
        std::vector<ActivitySession> sessions;
        for (const char *day : {"2026-11-10", "2026-11-11", "2026-11-13", "2026-11-14", "2026-10-20"})
            sessions.push_back(session(sessions.size() + 1, "Xcode", "工作", dayAt(day, 9), 5400));
        activity->restoreBackup(sessions);
    }

    std::unique_ptr<TavikView> host;
    ProgressPage *page = nullptr;
};

}  // namespace

TEST_F(ProgressPageTest, WithoutLiveDaysEveryMeasureSaysWhatIsMissing) {
    ProgressPage &view = show();
    const QStringList texts = visibleTexts(&view);
    EXPECT_TRUE(texts.contains("进展"));
    EXPECT_EQ(view.header()->contextText()->text(), "与上一个同长度周期对照 · 截止 2026年12月9日");
    EXPECT_TRUE(texts.contains("11月10日 – 12月9日")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("10月11日 – 11月9日"));
    EXPECT_TRUE(texts.contains("这两个周期都没有足够的实时足迹绘制趋势。"));
    EXPECT_TRUE(texts.contains("本周期 · 有实时足迹 0/30 天"));
    EXPECT_TRUE(texts.contains("上一周期 · 有实时足迹 0/30 天"));
    EXPECT_FALSE(view.trendChart()->chartView());
    EXPECT_EQ(row("工作与学习", "current"), "未知");
    EXPECT_EQ(row("工作与学习", "change"), "记录不足，无法比较");
    EXPECT_EQ(row("工作与学习", "coverage"), "没有可比较的实时足迹");
    EXPECT_EQ(row("活跃记录天数", "current"), "0 天");
    EXPECT_EQ(row("活跃记录天数", "change"), "较前期 ±0 天");

    view.rangePicker()->segments().at(2)->click();
    rerender();
    EXPECT_TRUE(visibleTexts(&view).contains("本周期 · 有实时足迹 0/365 天"));
    EXPECT_EQ(row("活跃记录天数", "coverage"), "macOS 实时片段 · 每期 365 天");
}

TEST_F(ProgressPageTest, LiveDaysDrawOneLinePerRunAndTheAxesReadAsDaysAndDurations) {
    recordDays();
    ProgressPage &view = show();
    ASSERT_TRUE(view.trendChart()->chart());
    QChart *chart = view.trendChart()->chart();
    QStringList lines;
    int dots = 0;
    for (QAbstractSeries *series : chart->series()) {
        if (auto *line = qobject_cast<QLineSeries *>(series); line && !qobject_cast<QScatterSeries *>(series))
            lines << line->name() + ":" + QString::number(line->count());
        if (auto *scatter = qobject_cast<QScatterSeries *>(series)) dots += scatter->count();
    }
    lines.sort();
    EXPECT_EQ(lines, QStringList({"current-1:2", "current-2:2", "previous-1:1"}));
    EXPECT_EQ(dots, 5);
    EXPECT_FALSE(chart->legend()->isVisible());
    const auto axes = chart->axes(Qt::Horizontal);
    ASSERT_EQ(axes.size(), 1);
    auto *x = qobject_cast<QCategoryAxis *>(axes.front());
    ASSERT_TRUE(x);
    EXPECT_EQ(x->categoriesLabels(), QStringList({"第 1 天", "第 16 天", "第 30 天"}));
    EXPECT_EQ(x->max(), 29);
    auto *y = qobject_cast<QCategoryAxis *>(chart->axes(Qt::Vertical).front());
    ASSERT_TRUE(y);
    EXPECT_TRUE(y->categoriesLabels().contains("1 小时 30 分")) << y->categoriesLabels().join("|").toStdString();
    EXPECT_TRUE(visibleTexts(&view).contains("本周期 · 有实时足迹 4/30 天"));
    EXPECT_TRUE(visibleTexts(&view).contains("上一周期 · 有实时足迹 1/30 天"));
    EXPECT_EQ(row("活跃记录天数", "change"), "较前期 +3 天");

    view.rangePicker()->segments().at(2)->click();
    rerender();
    x = qobject_cast<QCategoryAxis *>(view.trendChart()->chart()->axes(Qt::Horizontal).front());
    EXPECT_EQ(x->categoriesLabels(), QStringList({"第 1 天", "第 183 天", "第 365 天"}));
}

// Every day recorded holds an hour and a half, a whole step of the axis: the
// axis goes a step higher, so the highest dots are drawn whole inside the
// plot, none cut by its top edge.
TEST_F(ProgressPageTest, TheHighestDotLiesWholeInsideThePlot) {
    recordDays();
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ProgressPage &view = show(TavikDensity::standard, scheme);
        QChartView *chartView = view.trendChart()->chartView();
        ASSERT_TRUE(chartView);
        QChart *chart = view.trendChart()->chart();
        const QImage image = chartView->grab().toImage();
        const double ratio = image.devicePixelRatio();
        const QRectF plot = chart->mapToScene(chart->plotArea()).boundingRect();
        const QColor accent = AppTheme::accent().qcolor(scheme == ColorScheme::dark);
        // The topmost row of the current period's colour and how tall the
        // column of that colour is at the dot found there.
        int topRow = -1;
        int topColumn = -1;
        for (int y = 0; y < image.height() && topRow < 0; ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                        std::abs(c.blue() - accent.blue()) <
                    30) {
                    topRow = y;
                    topColumn = x;
                    break;
                }
            }
        ASSERT_GE(topRow, 0);
        EXPECT_GE(topRow / ratio, plot.top() + 1) << "dot cut by the plot's top at " << plot.top();
        int height = 0;
        for (int y = topRow; y < image.height(); ++y) {
            const QColor c = image.pixelColor(topColumn, y);
            if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                    std::abs(c.blue() - accent.blue()) >=
                60)
                break;
            ++height;
        }
        // A dot of area 28 is about 5.3 points across.
        EXPECT_GE(height / ratio, 4) << height;
        auto *y = qobject_cast<QCategoryAxis *>(chart->axes(Qt::Vertical).front());
        ASSERT_TRUE(y);
        EXPECT_GT(y->max(), 1.5);
    }
}

// The page is taller than its content, so there is spare height about: the
// chart panel keeps to the chart's 210 points plus its title, legend and note.
TEST_F(ProgressPageTest, TheChartPanelIsNoTallerThanTheChartAndItsTexts) {
    recordDays();
    for (TavikDensity density : {TavikDensity::standard, TavikDensity::compact}) {
        ProgressPage &view = show(density);
        QWidget *chart = view.trendChart()->chartView();
        ASSERT_TRUE(chart);
        QWidget *panel = view.trendChart()->panel();
        EXPECT_EQ(chart->height(), 210);
        EXPECT_EQ(panel->height(), panel->heightForWidth(panel->width()));
        EXPECT_LT(panel->height() - chart->height(), 150) << panel->height();
        EXPECT_LT(chart->mapTo(panel, QPoint()).y(), 80);
    }
}

TEST_F(ProgressPageTest, TheFiguresAreMadeOncePerChangeOfTheirInputs) {
    recordDays();
    ProgressPage &view = show();
    const int builds = view.model().figuresBuildCount();
    for (int i = 0; i < 3; ++i) rerender();
    EXPECT_EQ(view.model().figuresBuildCount(), builds);
    ASSERT_TRUE(store->addQuickCapture("一条", std::nullopt, dayAt("2026-12-01")));
    ASSERT_TRUE(store->addQuickCapture("两条", std::nullopt, dayAt("2026-12-02")));
    rerender();
    EXPECT_EQ(view.model().figuresBuildCount(), builds + 1);
}

// Every text that names a value reads whole in every look, at the
// narrowest width the window leaves the page and at a wide one.
TEST_F(ProgressPageTest, ValuesReadWholeInEveryLook) {
    recordDays();
    ZurevEdaveTest::expectPageWholeInEveryLook(
        QStringLiteral("progress"), 1700,
        [&](const ZurevEdaveTest::FitLook &look) {
            show(look.density, look.scheme);
            return ZurevEdaveTest::ShownPage{host.get(), page};
        },
        [&] { rerender(); });
}

TEST_F(ProgressPageTest, Screenshots) {
    for (bool filled : {false, true}) {
        if (filled) recordDays();
        for (TavikDensity density : {TavikDensity::standard, TavikDensity::compact})
            for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                show(density, scheme);
                rerender();
                ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
                const QString name = QStringLiteral("progress-%1-%2-%3")
                                         .arg(filled ? "filled" : "empty")
                                         .arg(density == TavikDensity::standard ? "standard" : "compact")
                                         .arg(scheme == ColorScheme::light ? "light" : "dark");
                EXPECT_TRUE(host->grab().toImage().save(screenshotPath(name)));
            }
    }
}

namespace {

// A year as real use leaves it: 280 sessions a day, back to back from eight
// in the morning, in the day files a launch reads.
class ProgressYearTest : public ProgressPageTest {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        clock = dayAt("2026-12-10");
        const fs::path folder = root / "activity";
        fs::create_directories(folder);
        const RunningApplication apps[] = {{"Xcode", "com.apple.dt.Xcode", 1}, {"Notion", "notion.id", 2},
                                           {"Safari", "com.apple.Safari", 3},    {"Figma", "com.figma.Desktop", 4},
                                           {"微信", "com.tencent.xinWeChat", 5}, {"Music", "com.apple.Music", 6}};
        // The fact store already holds the year's rows, as after any launch
        // but the first: the launch's check of them finds nothing to write.
        {
            V2Store facts(root / "facts.sqlite");
            const std::string zone = ZazarEntry::dateFormatter().timeZoneIdentifier();
            std::uint64_t serial = 0;
            for (int back = 1; back <= 365; ++back) {
                const Date day = shanghai().startOfDay(clock).addingSeconds(-86400.0 * back);
                std::vector<ActivitySession> sessions;
                for (int i = 0; i < 280; ++i) {
                    const RunningApplication &app = apps[i % 6];
                    const std::string &name = *app.localizedName;
                    ActivitySession made = session(++serial, name, ActivityClassifier::category(name, std::nullopt),
                                                   day.addingSeconds(8 * 3600.0 + i * 180.0), 170);
                    made.bundleID = *app.bundleIdentifier;
                    sessions.push_back(std::move(made));
                }
                const std::string key = ActivityDayFiles::dayKey(day);
                ActivityDayFiles::writeDayFile(sessions, ActivityDayFiles::dayFileURL(folder, key));
                ASSERT_TRUE(facts.setActivityProjectionDigest(key, ActivityV2Projection::dayDigest(sessions, zone)));
            }
        }
        openStores();
    }
};

}  // namespace

// Opening the page at 365 days over a year at real density: the days'
// figures are made on a worker while the window keeps being served, and an
// application switch later makes none of them again.
TEST_F(ProgressYearTest, AYearAtRealDensityIsAddedUpWhileTheWindowIsServed) {
    // The launch's read of the year is the store's own work, done before.
    activity->finishLoading();
    QCoreApplication::processEvents();
    ProgressPage &view = show();
    EXPECT_EQ(row("活跃记录天数", "current"), "30 天");
    // From the year's asking on: the page's first drawing is not the year's.
    const ZurevEdaveTest::MainLoopProbe probe;
    // Until the year is added up the page shows the figures it showed.
    view.rangePicker()->segments().at(2)->click();
    QCoreApplication::processEvents();
    view.flushRendering();
    ASSERT_TRUE(view.model().isComputing());
    EXPECT_EQ(row("活跃记录天数", "current"), "30 天");
    EXPECT_EQ(view.trendChart()->chart()->axes(Qt::Horizontal).size(), 1);
    rerender(300'000);
    EXPECT_LT(probe.longestGap(), 1000) << "the window waited on the year";
    EXPECT_EQ(row("活跃记录天数", "current"), "365 天");
    EXPECT_EQ(row("活跃记录天数", "previous"), "0 天");

    const int made = view.model().dayComputations();
    const RunningApplication editor{"Xcode", "com.apple.dt.Xcode", 1};
    const RunningApplication browser{"Safari", "com.apple.Safari", 3};
    workspace.setFrontmost(editor);
    activity->startTracking(false);
    for (const RunningApplication *next : {&browser, &editor, &browser}) {
        clock = clock.addingSeconds(120);
        workspace.activate(*next);
        rerender();
    }
    EXPECT_EQ(view.model().dayComputations(), made);
    activity->stopTracking();
}
