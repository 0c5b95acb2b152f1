// The sources page's model without widgets, over real stores: the four items
// follow the stores and the selected day's diary entry, once per turn, and a
// refused location permission is published in its item.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "../Settings/PrivacyTestSupport.h"
#include "support/EventLoop.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Views/Sources/SourcesPageModel.h"

using namespace ZurevEdaveTest::Privacy;

namespace {

class SourcesPageModelTest : public PrivacyFixture {
protected:
    std::unique_ptr<SourcesPageModel> makeModel(Date day) {
        return std::make_unique<SourcesPageModel>(
            SourcesPageModel::Stores{services.activity, services.ingestion, services.location,
                                     [this] { return clock; }, services.store},
            day);
    }
};

TEST_F(SourcesPageModelTest, ItemsFollowTheStoresOnceATurn) {
    openStores();
    auto model = makeModel(clock);
    ASSERT_EQ(model->figures().items.size(), 4u);
    EXPECT_EQ(model->figures().items[1].state, SourceHealthState::paused);
    EXPECT_EQ(model->figures().items[3].state, SourceHealthState::missing);

    const int builds = model->buildCount();
    QSignalSpy published(model.get(), &SourcesPageModel::changed);
    services.activity->startTracking(false);
    services.location->connectSource();
    EXPECT_EQ(model->buildCount(), builds);
    // Up to the build those changes asked for: what the sources answer later
    // (the location's permission, the tracker's first look) is a turn of its own.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return model->buildCount() > builds; }));
    EXPECT_EQ(model->buildCount(), builds + 1);
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(model->figures().items[1].state, SourceHealthState::collecting);
    EXPECT_EQ(model->figures().items[3].state, SourceHealthState::collecting);
    EXPECT_EQ(model->figures().items[3].detail, "等待位置权限或定位结果");
    services.activity->stopTracking();
    services.location->stopRecording();
}

// The selected day's entry is read from the diary again on each of its changes.
TEST_F(SourcesPageModelTest, TheDiaryAndTheSelectedDayRebuildOnce) {
    openStores();
    auto model = makeModel(clock);
    EXPECT_EQ(model->figures().items[2].detail, "今天没有健康数据");
    const int builds = model->buildCount();
    Q_EMIT services.store->dataChanged();
    model->setSelectedDate(clock.addingSeconds(-86400));
    EXPECT_EQ(model->selectedDate(), clock.addingSeconds(-86400));
    settle();
    EXPECT_EQ(model->buildCount(), builds + 1);
    EXPECT_EQ(model->figures().items[2].detail, "今天没有健康数据");
}

TEST_F(SourcesPageModelTest, ARefusedLocationPermissionIsPublished) {
    openStores();
    LocationSourceStore::Environment environment;
    environment.v2Store = &services.activity->v2Store();
    auto provider = std::make_unique<ScriptedLocationProvider>();
    ScriptedLocationProvider *scripted = provider.get();
    environment.provider = std::move(provider);
    LocationSourceStore location(std::move(environment));
    SourcesPageModel model({services.activity, services.ingestion, &location, [this] { return clock; }}, clock);
    location.connectSource();
    scripted->setAuthorization(LocationAuthorization::denied);
    settle();
    EXPECT_EQ(model.figures().items[3].state, SourceHealthState::error);
    EXPECT_EQ(model.figures().items[3].detail, "系统位置权限未开启");
}

}  // namespace
