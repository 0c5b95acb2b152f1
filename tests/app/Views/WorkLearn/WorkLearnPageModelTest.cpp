// The work and study page's model without widgets, over real stores: the
// figures follow sessions and diary changes made elsewhere, once per turn;
// the running session shows only on today; run toggles are its own state.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "../Today/TodayStoresFixture.h"
#include "app/Views/WorkLearn/WorkLearnPageModel.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;

namespace {

class WorkLearnPageModelTest : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        openStores();
        clock = at(23);
    }
    std::unique_ptr<WorkLearnPageModel> makeModel(Date day) {
        return std::make_unique<WorkLearnPageModel>(
            WorkLearnPageModel::Stores{store.get(), activity.get(), [this] { return clock; }}, day);
    }
};

TEST_F(WorkLearnPageModelTest, FiguresFollowTheStoresOnceATurn) {
    auto model = makeModel(clock);
    EXPECT_TRUE(model->figures().day.categoryRows.empty());
    EXPECT_EQ(model->figures().day.liveValue, "未知");
    EXPECT_TRUE(model->figures().items.empty());

    const int builds = model->buildCount();
    QSignalSpy published(model.get(), &WorkLearnPageModel::changed);
    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 3600), session(2, "微信", "沟通", at(11), 1800)});
    Q_EMIT activity->changed();
    Q_EMIT store->localStateChanged();
    EXPECT_EQ(model->buildCount(), builds);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->buildCount(), builds + 1);
    EXPECT_EQ(published.size(), 1);
    const WorkLearnFigures expected = WorkLearnFigures::make(activity->dayStats(store->entries(), clock));
    EXPECT_FALSE(expected.categoryRows.empty());
    EXPECT_EQ(model->figures().day.categoryRows, expected.categoryRows);
    EXPECT_EQ(model->figures().day.liveValue, expected.liveValue);
    EXPECT_FALSE(model->figures().items.empty());
    EXPECT_FALSE(model->figures().nowSession.has_value());
}

TEST_F(WorkLearnPageModelTest, TheRunningSessionShowsOnlyOnToday) {
    clock = at(12);
    workspace.setFrontmost(RunningApplication{"Xcode", "com.apple.dt.Xcode", 42});
    activity->startTracking(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity->activeSession().has_value(); }, 5000));
    auto today = makeModel(clock);
    EXPECT_TRUE(today->figures().nowSession.has_value());
    auto yesterday = makeModel(at(12, 0, "2026-03-09"));
    EXPECT_FALSE(yesterday->figures().nowSession.has_value());
    yesterday->setSelectedDate(clock);
    yesterday->flush();
    EXPECT_TRUE(yesterday->figures().nowSession.has_value());
    activity->stopTracking();
}

TEST_F(WorkLearnPageModelTest, ToggledRunsAreKeptAndRebuildOnce) {
    auto model = makeModel(clock);
    const int builds = model->buildCount();
    model->toggleRun("run-a");
    model->toggleRun("run-b");
    EXPECT_EQ(model->expandedRunIDs(), (std::set<std::string>{"run-a", "run-b"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(model->buildCount(), builds + 1);
    model->toggleRun("run-a");
    EXPECT_EQ(model->expandedRunIDs(), std::set<std::string>{"run-b"});
}

}  // namespace
