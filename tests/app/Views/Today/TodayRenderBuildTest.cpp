// The Today page's data is built on a worker over real stores: the timeline
// and every read of the fact store and the browser visits run off the
// window's thread, a day moved twice shows only the last day, and a store
// change while a build is on its way shows the new data.

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TodayStoresFixture.h"
#include "app/AI/TimelineDigestInputs.h"
#include "app/Support/BackgroundWork.h"
#include "app/Timeline/DayTimelines.h"
#include "support/EventLoop.h"
#include "support/HeldLogReadLocks.h"
#include "support/HeldThreadPool.h"
#include "support/SQLiteThreadTrace.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Date;

namespace {

class TodayRenderBuildTest : public TodayStoresFixture {
protected:
    // The apps of a day's sessions, in timeline order.
    static std::vector<std::string> appsOf(const TodayRenderData &data) {
        std::vector<std::string> apps;
        for (const ActivitySession &s : data.snapshot.timeline->sessions) apps.push_back(s.appName);
        return apps;
    }
    // A place sample at 11:30 of the day, stored in the fact store.
    RawEvent storedPlace(int serial, const std::string &name, std::optional<double> accuracy) {
        RawEvent sample;
        sample.id = ZurevEdaveTest::fixtureUuid(0x10C, serial);
        sample.timestamp = at(11, 30);
        sample.recordedAt = sample.timestamp;
        sample.source = RawEventSource::location;
        sample.kind = RawEventKind::locationUpdate;
        sample.payload.latitude = 31.2;
        sample.payload.longitude = 121.4;
        sample.payload.horizontalAccuracy = accuracy;
        sample.payload.locationName = name;
        EXPECT_TRUE(facts->insertRawEvent(sample));
        return sample;
    }
    void waitForBuild(TodayPageModel &model) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isLoading(); }, 5000));
    }
};

}  // namespace

// A day with a place sample, a digest asking about a slice of it and a daily
// report citing the sample: the render reads the day's raw events, the rules,
// the memories, the shared records and the browser visits, all on the worker.
TEST_F(TodayRenderBuildTest, TheDaysBuildAndItsStoreReadsRunOffTheWindowsThread) {
    ZurevEdaveTest::SQLiteThreadTrace trace;
    openStores();
    ai->setIncludePlaceNames(true);
    std::vector<ActivitySession> sessions;
    for (int i = 0; i < 5; ++i)
        sessions.push_back(session(40 + i, "App" + std::to_string(i), "工作", at(8 + i), 600, "标题 " + std::to_string(i)));
    activity->restoreBackup(sessions);
    const RawEvent sample = storedPlace(7, "图书馆", 20);
    ai->setDaily("去了图书馆。\n\n<!-- evidence: location:" + sample.id.uuidString() + " -->", "2026-03-10");

    // The digest stamped with what the shared digest inputs make of the day.
    auto first = makeModel(at(12));
    std::vector<std::string> slices;
    for (const ActivityTimelineItem &folded : first->render().snapshot.timeline->foldedItems)
        if (folded.kind == ActivityTimelineItem::Kind::activity) slices.push_back(folded.id);
    ASSERT_EQ(slices.size(), 5u);
    const DailyAnalysisEvidence inputs = TimelineDigestInputs::gather(*store, activity.get(), legacy.get(), at(12));
    AITaskState digest;
    digest.task = AITask::timelineDigest;
    digest.answer = *digestOf(TimelineDigestInputs::fingerprint(*ai, inputs), {slices[2]}).encodedJSON();
    ai->setTaskState(AITask::timelineDigest, digest);
    first.reset();
    // No build of the day is kept for the next asker: this render builds it.
    // The first model hands its snapshot to a worker to free; until that
    // worker has run, the day's build is still alive and would be reused.
    backgroundPool()->waitForDone();
    DayTimelines::releaseLatest();

    const std::size_t before = trace.takenOnWindowThread().size();
    const int builds = DayTimelines::builds();
    auto model = makeModel(at(12));
    const TodayRenderData data = model->render();
    // The render is whole: the question of the digest (its fingerprint is the
    // day's), the cited place and its chip.
    ASSERT_EQ(data.inbox.size(), 1u);
    EXPECT_EQ(data.inbox[0].detail, "这段在做什么？ · 10:00");
    EXPECT_EQ(data.places, std::vector<std::string>{"图书馆附近 · 11:30"});
    EXPECT_EQ(data.evidence.size(), 1u);

    std::vector<std::string> onWindow = trace.takenOnWindowThread();
    onWindow.erase(onWindow.begin(), onWindow.begin() + static_cast<std::ptrdiff_t>(before));
    std::string listed;
    for (const std::string &statement : onWindow) listed += statement + "\n";
    EXPECT_TRUE(onWindow.empty()) << listed;
    EXPECT_GT(DayTimelines::builds(), builds);
    EXPECT_NE(DayTimelines::lastBuildThread(), std::this_thread::get_id());
    // The snapshot holds the day's build that the side column takes, not a copy of it.
    const int built = DayTimelines::builds();
    const auto kept = DayTimelines::timeline(*activity, at(12), store->captures(store->entry(at(12))), {},
                                             store->sharedTimelineAnnotations());
    EXPECT_EQ(DayTimelines::builds(), built);
    EXPECT_EQ(kept.get(), data.snapshot.timeline.get());
    // The worker did read them.
    int rawEventReads = 0;
    for (const std::string &statement : trace.taken())
        rawEventReads += statement.find("raw_events") != std::string::npos;
    EXPECT_GT(rawEventReads, 0);
}

// Each day moved to shows its own sessions: while the new day's build is on
// its way the page keeps the day before's, marked as another day's, and a
// day's build overtaken by a newer move never shows, whether it had not
// started yet or had already finished.
TEST_F(TodayRenderBuildTest, ADoubleDayMoveShowsOnlyTheLastDay) {
    openStores();
    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 1800), session(2, "Safari", "学习", at(9, 0, "2026-03-11"), 1800),
                             session(3, "Notes", "创作", at(9, 0, "2026-03-12"), 1800)});
    auto model = makeModel(at(12));
    ASSERT_EQ(appsOf(model->render()), std::vector<std::string>{"Xcode"});
    std::vector<std::string> shownDays;
    QObject::connect(model.get(), &TodayPageModel::changed, [&] { shownDays.push_back(model->lastShown().dayKey); });

    {
        // The first move's build has not started when the second comes.
        ZurevEdaveTest::HeldThreadPool held;
        model->setSelectedDate(at(12, 0, "2026-03-11"));
        model->shown();
        model->setSelectedDate(at(12, 0, "2026-03-12"));
        const TodayRenderData &meanwhile = model->shown();
        EXPECT_EQ(meanwhile.dayKey, "2026-03-10");
        EXPECT_EQ(appsOf(meanwhile), std::vector<std::string>{"Xcode"});
        EXPECT_TRUE(model->isLoadingDay());
    }
    waitForBuild(*model);
    EXPECT_FALSE(model->isLoadingDay());
    EXPECT_EQ(model->shown().dayKey, "2026-03-12");
    EXPECT_EQ(appsOf(model->shown()), std::vector<std::string>{"Notes"});

    // The first move's build ends before the second move but arrives after it.
    const int builds = DayTimelines::builds();
    model->setSelectedDate(at(12, 0, "2026-03-11"));
    model->shown();
    for (int waited = 0; DayTimelines::builds() == builds && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    model->setSelectedDate(at(12, 0, "2026-03-10"));
    model->shown();
    waitForBuild(*model);
    EXPECT_EQ(appsOf(model->shown()), std::vector<std::string>{"Xcode"});
    for (const std::string &day : shownDays) EXPECT_NE(day, "2026-03-11") << "a day moved past showed";
}

// Notes added while the day's build is on its way: the page ends with them.
TEST_F(TodayRenderBuildTest, AStoreChangeDuringAPendingBuildShowsTheNewData) {
    openStores();
    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 1800)});
    auto model = makeModel(at(12));
    ASSERT_TRUE(model->render().snapshot.captures.empty());
    {
        ZurevEdaveTest::HeldThreadPool held;
        ASSERT_TRUE(store->addQuickCapture("买菜", std::nullopt, at(10)));
        model->shown();
        ASSERT_TRUE(store->addQuickCapture("读书", std::nullopt, at(11)));
        activity->restoreBackup({session(1, "Xcode", "工作", at(9), 1800), session(2, "Safari", "学习", at(10), 600)});
        EXPECT_TRUE(model->isLoading());
        model->shown();
    }
    waitForBuild(*model);
    EXPECT_EQ(model->shown().snapshot.captures.size(), 2u);
    EXPECT_EQ(appsOf(model->shown()), (std::vector<std::string>{"Xcode", "Safari"}));

    // A change after the build went out, with nobody asking for a render:
    // the next render reads the day again.
    model->shown();
    ASSERT_TRUE(store->addQuickCapture("散步", std::nullopt, at(18)));
    EXPECT_EQ(model->render().snapshot.captures.size(), 3u);
}

// Another process holds the fact store's read locks: the day shows what the
// worker could read without it, and once the store answers again the page
// reads the day anew by itself, the cited place and all.
TEST_F(TodayRenderBuildTest, AFactStoreFoundLockedIsReadAgainOnceItAnswers) {
    openStores();
    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 1800)});
    const RawEvent sample = storedPlace(9, "公园", std::nullopt);
    ai->setDaily("去了公园。\n\n<!-- evidence: location:" + sample.id.uuidString() + " -->", "2026-03-10");
    const std::vector<std::string> place = {"公园附近 · 11:30"};
    auto model = makeModel(at(12));
    ASSERT_EQ(model->render().places, place);

    // Taken once no read of this process is under way.
    std::optional<ZurevEdaveTest::HeldLogReadLocks> locks;
    ASSERT_TRUE(ZurevEdaveTest::waitUntil(
        [&] {
            locks.emplace(*facts->databaseURL());
            return locks->held();
        },
        5000));
    Q_EMIT activity->changed();
    const TodayRenderData locked = model->render();
    EXPECT_TRUE(locked.places.empty());
    EXPECT_EQ(locked.snapshot.timeline->sessions.size(), 1u) << "what needs no fact store still shows";

    locks->release();
    EXPECT_TRUE(ZurevEdaveTest::waitUntil(
        [&] {
            model->shown();
            return !model->isLoading() && model->lastShown().places == place;
        },
        10'000));
}
