// The footprints page's model without widgets, over real stores: the places
// follow annotations saved elsewhere, once per turn; the location action
// writes through the location store; a refused permission is published.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "FootprintsStoresFixture.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/DayPageBuilds.h"
#include "app/Views/Footprints/FootprintsFigures.h"
#include "app/Views/Footprints/FootprintsPageModel.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;

namespace {

class FootprintsPageModelTest : public FootprintsStoresFixture {
protected:
    std::unique_ptr<FootprintsPageModel> makeModel(std::function<void()> connectLocation = {}) {
        return std::make_unique<FootprintsPageModel>(
            FootprintsPageModel::Stores{store.get(), activity.get(), location.get(), [this] { return clock; },
                                        std::move(connectLocation)},
            clock);
    }
    // Names a place on each of the day's annotatable items.
    void namePlaces(const std::vector<std::string> &places) {
        std::size_t index = 0;
        const auto timeline = DayPages::dayTimeline(*DayPages::readDay(store.get(), activity.get(), clock));
        for (const ActivityTimelineItem &item : timeline->items) {
            if (!item.annotationKey || index >= places.size()) continue;
            TimelineAnnotation annotation;
            annotation.placeName = places[index++];
            store->saveTimelineAnnotation(annotation, *item.annotationKey);
        }
        ASSERT_EQ(index, places.size());
    }
};

TEST_F(FootprintsPageModelTest, PlacesFollowTheStoresOnceATurn) {
    auto model = makeModel();
    EXPECT_TRUE(model->figures().places.empty());
    EXPECT_EQ(model->figures().statusText, "点击连接位置后开始。电脑活动统一在时间线展示，足迹页只展示地点和停留。");

    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 1800), session(2, "微信", "沟通", at(11), 1200)});
    Q_EMIT activity->changed();
    QCoreApplication::processEvents();
    model->flush();
    const int builds = model->buildCount();
    QSignalSpy published(model.get(), &FootprintsPageModel::changed);
    namePlaces({" 图书馆 ", "公司"});
    EXPECT_EQ(model->buildCount(), builds);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->buildCount(), builds + 1);
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(published.size(), 1);
    ASSERT_EQ(model->figures().places.size(), 2u);
    EXPECT_EQ(FootprintsFigures::trimmed(model->figures().places[0].annotation->placeName), "图书馆");
    EXPECT_EQ(model->figures().statusText, "点击连接位置后开始 · 已有 2 段足迹由你人工标注地点。");

    // Another day has none.
    model->setSelectedDate(at(12, 0, "2026-03-11"));
    model->flush();
    EXPECT_TRUE(model->figures().places.empty());
}

TEST_F(FootprintsPageModelTest, TheLocationActionConnectsOrStopsThroughTheStore) {
    auto model = makeModel();
    EXPECT_FALSE(model->figures().locationConnected);
    model->locationAction();
    EXPECT_TRUE(location->isConnected());
    EXPECT_EQ(scripted->startRequests, 1);
    model->flush();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->figures().locationConnected);
    EXPECT_TRUE(model->figures().statusText.startsWith("等待位置权限或定位结果"));

    model->locationAction();
    QCoreApplication::processEvents();
    model->flush();
    EXPECT_EQ(scripted->stopRequests, 1);
    EXPECT_FALSE(location->isConnected());
    EXPECT_FALSE(model->figures().locationConnected);

    // The shell may ask first: then the store is left to it.
    int asked = 0;
    auto asking = makeModel([&asked] { ++asked; });
    asking->locationAction();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(location->isConnected());
}

TEST_F(FootprintsPageModelTest, ARefusedPermissionIsPublished) {
    auto model = makeModel();
    model->locationAction();
    scripted->setAuthorization(LocationAuthorization::denied);
    QCoreApplication::processEvents();
    model->flush();
    EXPECT_TRUE(model->figures().statusText.startsWith("系统位置权限未开启"));
    scripted->fail(QStringLiteral("定位服务不可用"));
    QCoreApplication::processEvents();
    model->flush();
    EXPECT_TRUE(model->figures().statusText.startsWith("定位服务不可用"));
}

}  // namespace
