// The sources page: the four standard items from real stores, the panel's
// rows and dividers, and the relative time of the last collection.

#include <gtest/gtest.h>

#include "PrivacyTestSupport.h"
#include "app/Design/Panels.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Views/Sources/SourceHealth.h"
#include "app/Views/Sources/SourcesOverviewView.h"
#include "support/EventLoop.h"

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
    day.health = IOSHealthSummary{};
    EXPECT_EQ(items(day)[2].state, SourceHealthState::healthy);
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
    SourceHealthPanel single({{"x", "一项", "说明", SourceHealthState::healthy}}, {});
    EXPECT_EQ(single.dividerCount(), 0);
    EXPECT_EQ(button(single, "管理数据源"), nullptr);
}

}  // namespace
