// The work and study page's model without widgets, over real stores: the
// figures follow sessions and diary changes made elsewhere, once per turn;
// the running session shows only on today; run toggles are its own state;
// a rebuild is made on a worker and only the newest arrives.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <thread>

#include "../Today/TodayStoresFixture.h"
#include "app/Presentation/DayPageFigures.h"
#include "app/Timeline/DayTimelines.h"
#include "app/Views/WorkLearn/WorkLearnPageModel.h"
#include "app/Support/BackgroundWork.h"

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
    const int timelines = DayTimelines::builds();
    QSignalSpy published(model.get(), &WorkLearnPageModel::changed);
    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 3600), session(2, "微信", "沟通", at(11), 1800)});
    Q_EMIT activity->changed();
    Q_EMIT store->localStateChanged();
    EXPECT_EQ(model->buildCount(), builds);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->buildCount(), builds + 1);
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(published.size(), 1);
    // The day's timeline was made on a worker, not on the window's thread.
    EXPECT_EQ(DayTimelines::builds(), timelines + 1);
    EXPECT_NE(DayTimelines::lastBuildThread(), std::this_thread::get_id());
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

TEST_F(WorkLearnPageModelTest, OnlyTheNewestDaysFiguresArriveAndTheLastStayUntilThen) {
    activity->restoreBackup(
        {session(1, "Xcode", "工作", at(9), 3600), session(2, "微信", "沟通", at(10, 0, "2026-03-09"), 1800)});
    auto model = makeModel(clock);
    const QString today = model->figures().headerDate;
    ASSERT_FALSE(model->figures().items.empty());
    QSignalSpy published(model.get(), &WorkLearnPageModel::changed);
    // Yesterday's build starts, then the day after's overtakes it.
    const Date yesterday = at(12, 0, "2026-03-09");
    const Date tomorrow = at(12, 0, "2026-03-11");
    model->setSelectedDate(yesterday);
    QCoreApplication::processEvents();
    // Yesterday's build ends on its worker; its arrival waits in the queue.
    ZurevEdaveMac::backgroundPool()->waitForDone(5000);
    // Until a build arrives the page keeps what it showed.
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(model->figures().headerDate, today);
    model->setSelectedDate(tomorrow);
    model->flush();
    EXPECT_EQ(model->figures().headerDate, DayPages::headerDate(tomorrow));
    EXPECT_TRUE(model->figures().items.empty());
    // Yesterday's arrives after it and is dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->figures().headerDate, DayPages::headerDate(tomorrow));
    EXPECT_TRUE(model->figures().items.empty());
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
