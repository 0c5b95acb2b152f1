// The sources page: the four standard items from real stores, the panel's
// rows and dividers, and the relative time of the last collection.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

#include "../Settings/PrivacyTestSupport.h"
#include "app/Design/Panels.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Presentation/SourceHealthPanel.h"
#include "app/Views/Sources/SourcesOverviewView.h"
#include "support/EventLoop.h"
#include "support/TextFit.h"

using namespace ZurevEdaveTest::Privacy;

namespace {

class SourcesPageTest : public PrivacyFixture {};

TEST_F(SourcesPageTest, StandardItemsFollowTheStores) {
    openStores();
    DataIngestionStore &ingestion = *services.ingestion;
    ActivityStore &activity = *services.activity;
    LocationSourceStore &location = *services.location;
    const auto items = [&](const std::optional<ZazarEntry> &entry = std::nullopt) {
        return SourceHealthItem::standardItems(activity, ingestion, location, entry, clock);
    };
    auto made = items();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0].id, "project-pipeline");
    EXPECT_EQ(made[0].state, SourceHealthState::missing);
    EXPECT_EQ(made[0].detail, "尚未完成一次采集");
    EXPECT_EQ(made[1].state, SourceHealthState::paused);
    EXPECT_EQ(made[1].detail, "记录已暂停");
    EXPECT_EQ(made[2].state, SourceHealthState::missing);
    EXPECT_EQ(made[2].detail, "今天没有健康数据");
    EXPECT_EQ(made[3].id, "location");

    // A running capture collects, also while switched off.
    ingestion.setEnabled(false);
    ingestion.captureNow(false);
    if (ingestion.isRunning()) {
        EXPECT_EQ(items()[0].state, SourceHealthState::collecting);
        EXPECT_EQ(items()[0].detail, QString::fromStdString(ingestion.lastStatus()));
    }
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !ingestion.isRunning(); }));
    EXPECT_EQ(items()[0].detail, "自动采集已暂停");

    activity.startTracking(false);
    EXPECT_EQ(items()[1].state, SourceHealthState::collecting);
    EXPECT_EQ(items()[1].detail, "已保存 0 段实时片段");
    activity.stopTracking();

    ZazarEntry day;
    day.date = "2026-03-10";
    // A summary of absent (or not finite) fields is no data, whatever a
    // capture stored; one measurement makes the source work.
    day.health = IOSHealthSummary{};
    day.health->activeEnergyKcal = std::nan("");
    EXPECT_EQ(items(day)[2].state, SourceHealthState::missing);
    EXPECT_EQ(items(day)[2].detail, "今天没有健康数据");
    day.health->steps = 0;
    EXPECT_EQ(items(day)[2].state, SourceHealthState::healthy);
    EXPECT_EQ(items(day)[2].detail, "睡眠、步数或运动数据可用");
}

// A running capture collects, also while switched off; an error text wins
// over it, an empty one is none.
TEST_F(SourcesPageTest, ARunningCaptureCollectsUnlessItsErrorSaysOtherwise) {
    std::atomic<bool> open{false};
    std::atomic<int> reads{0};
    std::optional<std::string> warning;
    readChrome = [&] {
        for (int wait = 0; wait < 1000 && !open; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ChromeHistoryReader::ReadResult result;
        result.warning = warning;
        ++reads;
        return result;
    };
    openStores();
    DataIngestionStore &ingestion = *services.ingestion;
    ingestion.setEnabled(false);
    const auto pipeline = [&] {
        return SourceHealthItem::standardItems(*services.activity, ingestion, *services.location, std::nullopt,
                                               clock)[0];
    };
    const auto capture = [&](std::optional<std::string> readWarning) {
        open = true;
        warning = std::move(readWarning);
        const int before = reads;
        ingestion.captureNow(false);
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return reads > before && !ingestion.isRunning(); }));
    };
    struct Case {
        const char *name;
        std::optional<std::string> earlierError;
        SourceHealthState state;
    };
    const Case cases[] = {
        {"no error", std::nullopt, SourceHealthState::collecting},
        {"empty error", std::string(), SourceHealthState::collecting},
        {"error", std::string("浏览记录暂时无法读取"), SourceHealthState::error},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        capture(each.earlierError);
        ASSERT_EQ(ingestion.lastError(), each.earlierError);
        // The next capture holds at the browser history: it is running.
        open = false;
        ingestion.captureNow(false);
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return ingestion.isRunning(); }));
        const SourceHealthItem item = pipeline();
        EXPECT_EQ(item.state, each.state);
        EXPECT_EQ(item.detail, each.state == SourceHealthState::error
                                   ? QString::fromStdString(*each.earlierError)
                                   : QString::fromStdString(ingestion.lastStatus()));
        EXPECT_FALSE(item.detail.isEmpty());
        open = true;
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !ingestion.isRunning(); }));
    }
}

TEST_F(SourcesPageTest, RelativeTimeIsNamedInTheLocale) {
    EXPECT_EQ(relativeTimeText(clock.addingSeconds(-86400), clock, "zh_CN"), "昨天");
    EXPECT_EQ(relativeTimeText(clock.addingSeconds(-3 * 60), clock, "zh_CN"), "3分钟前");
}

TEST_F(SourcesPageTest, PageListsFourRowsWithoutADividerUnderTheLast) {
    openStores();
    int opened = 0;
    TavikView host;
    TavikAppEnvironment::apply(&host, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    auto *page = new SourcesOverviewView({services.activity, services.ingestion, services.location, [this] { return clock; }},
                                         std::nullopt, [&opened] { ++opened; }, &host);
    host.resize(1000, 700);
    page->setGeometry(0, 0, 1000, 700);
    host.show();
    settle();
    page->flushRendering();
    const auto &rows = page->panel()->rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(page->panel()->dividerCount(), 3);
    EXPECT_TRUE(rows.back()->findChildren<TavikRowDivider *>().isEmpty());
    EXPECT_TRUE(visibleTexts(*page).contains("今天没有健康数据"));
    click(button(*page, "打开设置"));
    click(button(*page, "管理数据源"));
    EXPECT_EQ(opened, 2);
    host.grab().save(screenshotPath("sources-page"));
    ZurevEdaveTest::expectWholeInEveryLook(
        [&](const ZurevEdaveTest::FitLook &look) -> QWidget * {
            TavikAppEnvironment::apply(&host, look.density, false, TavikPalette::seafoam, look.scheme);
            host.resize(look.width, 700);
            page->setGeometry(0, 0, look.width, 700);
            settle();
            page->flushRendering();
            return page;
        },
        [&](const ZurevEdaveTest::FitLook &look) {
            host.grab().save(screenshotPath(QStringLiteral("sources-fit-") + look.name()));
        });
    SourceHealthPanel single({{"x", "一项", "说明", SourceHealthState::healthy}}, {});
    EXPECT_EQ(single.dividerCount(), 0);
    EXPECT_EQ(button(single, "管理数据源"), nullptr);
}

}  // namespace
