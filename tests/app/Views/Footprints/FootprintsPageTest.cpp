// The footprints page offscreen over real stores: the places the user named
// in annotations, the status text, the row's focus-then-select order, the
// location button over a replayed position source, and screenshots.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTest>

#include <cstdio>

#include "support/Motion.h"
#include "FootprintsStoresFixture.h"
#include "support/TextFit.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/DayPageBuilds.h"
#include "app/Views/Footprints/FootprintsPage.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Date;

namespace {

class FootprintsPageTest : public FootprintsStoresFixture {
protected:
    void TearDown() override {
        page = nullptr;
        host.reset();
        QTest::qWait(5);
    }
    FootprintsPage &show(TavikDensity density = TavikDensity::standard, ColorScheme scheme = ColorScheme::light) {
        host.reset();
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), density, false, TavikPalette::seafoam, scheme);
        FootprintsPage::Environment environment;
        environment.store = store.get();
        environment.activity = activity.get();
        environment.location = location.get();
        environment.clock = [this] { return clock; };
        environment.setInspectorSourceFocusID = [this](std::optional<std::string> id) {
            calls.push_back("focus " + id.value_or("-"));
        };
        environment.onSelectTimelineItem = [this](const ActivityTimelineItem &item, const std::string &id) {
            calls.push_back("select " + item.id + " " + id);
        };
        environment.onOpenTimeline = [this] { calls.push_back("timeline"); };
        environment.onOpenSources = [this] { calls.push_back("sources"); };
        environment.onConnectLocation = [this] { calls.push_back("connect"); };
        page = new FootprintsPage(std::move(environment), clock, host.get());
        host->resize(1000, 1000);
        page->setGeometry(0, 0, 1000, 1000);
        host->show();
        rerender();
        return *page;
    }
    void rerender() {
        QCoreApplication::processEvents();
        page->flushRendering();
        QCoreApplication::processEvents();
    }
    // Four sessions; the annotations of three name places.
    void annotateDay() {
        activity->restoreBackup({session(1, "Xcode", "工作", at(9), 1800), session(2, "微信", "沟通", at(11), 1200),
                                 session(3, "Safari", "浏览", at(14), 2400),
                                 session(4, "备忘录", "记录", at(16), 900)});
        Q_EMIT activity->changed();
        const ActivityTimeline timeline =
            *DayPages::dayTimeline(*DayPages::readDay(store.get(), activity.get(), clock));
        const char *places[] = {"  图书馆 \n", "公司", "  \n", "咖啡馆"};
        std::size_t index = 0;
        for (const ActivityTimelineItem &item : timeline.items) {
            if (!item.annotationKey || index >= 4) continue;
            TimelineAnnotation annotation;
            annotation.placeName = places[index];
            annotation.activityLabel = index == 0 ? "看书" : "";
            annotation.note = index == 2 ? "只有一条备注" : "";
            store->saveTimelineAnnotation(annotation, *item.annotationKey);
            ++index;
        }
        ASSERT_EQ(index, 4u);
    }

    std::unique_ptr<TavikView> host;
    FootprintsPage *page = nullptr;
    std::vector<std::string> calls;
};

TEST_F(FootprintsPageTest, ADayWithoutPlacesShowsTheEmptyStateAndItsTwoActions) {
    show();
    EXPECT_EQ(page->statusText()->text(), "点击连接位置后开始。电脑活动统一在时间线展示，足迹页只展示地点和停留。");
    EXPECT_FALSE(page->latestPlaceText()->isVisibleTo(page));
    auto *empty = page->placesPanel()->findChild<EmptyStateView *>();
    ASSERT_NE(empty, nullptr);
    QTest::mouseClick(empty->primaryButton(), Qt::LeftButton);
    QTest::mouseClick(empty->secondaryButton(), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"timeline", "sources"}));
}

TEST_F(FootprintsPageTest, NamedPlacesAreListedTrimmedCountedAndOpenWithFocusFirst) {
    annotateDay();
    show();
    const std::vector<FootprintsPlaceRow *> rows = page->placeRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->texts().at(1), "图书馆");
    EXPECT_EQ(rows[0]->texts().at(2), "看书");
    EXPECT_EQ(rows[1]->texts().at(2), "");
    EXPECT_EQ(page->statusText()->text(), "点击连接位置后开始 · 已有 3 段足迹由你人工标注地点。");

    const std::string id = rows[0]->rowID().mid(QStringLiteral("footprints:").size()).toStdString();
    QTest::mouseClick(rows[0], Qt::LeftButton, Qt::NoModifier, rows[0]->rect().center());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "focus footprints:" + id);
    EXPECT_EQ(calls[1], "select " + id + " footprints:" + id);
    // The keyboard's default action does the same.
    calls.clear();
    rows[1]->setFocus();
    QTest::keyClick(rows[1], Qt::Key_Return);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(FootprintsPageTest, TheLocationButtonStopsRecordingInOneStepOrAsksTheShellToConnect) {
    show();
    EXPECT_EQ(page->locationButton()->text(), "连接位置");
    QTest::mouseClick(page->locationButton(), Qt::LeftButton);
    EXPECT_EQ(calls, std::vector<std::string>{"connect"});
    location->connectSource();
    rerender();
    EXPECT_EQ(page->locationButton()->text(), "停止位置记录");
    QTest::mouseClick(page->locationButton(), Qt::LeftButton);
    rerender();
    EXPECT_EQ(scripted->stopRequests, 1);
    EXPECT_FALSE(location->isConnected());
    EXPECT_EQ(page->locationButton()->text(), "连接位置");
    EXPECT_EQ(calls.size(), 1u);
}

// Fixes replayed from NMEA sentences: the status follows the store, and
// stopping keeps what was received.
TEST_F(FootprintsPageTest, AReplayedFixShowsInTheStatusAndStaysAfterStopping) {
    QBuffer nmea;
    nmea.open(QIODevice::ReadWrite);
    LocationSourceStore::Environment environment;
    environment.v2Store = facts.get();
    environment.provider = PositioningLocationProvider::nmeaReplay(&nmea);
    environment.clock = [] { return ZurevEdavePlatform::Date(763092010); };
    location = std::make_unique<LocationSourceStore>(std::move(environment));
    show();
    QTest::mouseClick(page->locationButton(), Qt::LeftButton);
    location->connectSource();
    const qint64 end = nmea.pos();
    const auto sentence = [](const std::string &body) {
        unsigned char sum = 0;
        for (char c : body) sum ^= static_cast<unsigned char>(c);
        char tail[8];
        std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
        return QByteArray::fromStdString("$" + body + tail);
    };
    nmea.write(sentence("GPRMC,020005.00,A,3113.824,N,12128.422,E,0.0,0.0,080325,,,A") +
               sentence("GPGGA,020005.00,3113.824,N,12128.422,E,1,08,1.2,10.0,M,0.0,M,,"));
    nmea.seek(end);
    ASSERT_TRUE(QTest::qWaitFor([&] { return location->latestLocation().has_value(); }, 5000));
    rerender();
    EXPECT_EQ(page->statusText()->text(), "最近位置已在本机收到。电脑活动统一在时间线展示，足迹页只展示地点和停留。");
    EXPECT_EQ(page->locationButton()->text(), "停止位置记录");
    QTest::mouseClick(page->locationButton(), Qt::LeftButton);
    rerender();
    EXPECT_FALSE(location->isConnected());
    EXPECT_EQ(page->locationButton()->text(), "连接位置");
    EXPECT_TRUE(page->statusText()->text().startsWith("最近位置已在本机收到"));
}

// Every text that names a value reads whole in every look, at the
// narrowest width the window leaves the page and at a wide one.
TEST_F(FootprintsPageTest, ValuesReadWholeInEveryLook) {
    annotateDay();
    ZurevEdaveTest::expectPageWholeInEveryLook(
        QStringLiteral("footprints"), 1700,
        [&](const ZurevEdaveTest::FitLook &look) {
            show(look.density, look.scheme);
            return ZurevEdaveTest::ShownPage{host.get(), page};
        },
        [&] { rerender(); });
}

TEST_F(FootprintsPageTest, Screenshots) {
    for (bool filled : {false, true}) {
        if (filled) annotateDay();
        for (TavikDensity density : {TavikDensity::standard, TavikDensity::compact})
            for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                show(density, scheme);
                ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
                rerender();
                const QString name = QStringLiteral("footprints-%1-%2-%3")
                                         .arg(filled ? "filled" : "empty")
                                         .arg(density == TavikDensity::standard ? "standard" : "compact")
                                         .arg(scheme == ColorScheme::light ? "light" : "dark");
                EXPECT_TRUE(host->grab().toImage().save(screenshotPath(name)));
            }
    }
}

}  // namespace
