// When the day tasks run: a digest asked for while one of the same day runs,
// and today's report rebuilt after a burst of sync runs. Against the loopback
// chat server and a real fact store; delays run on a clock the test moves.

#include "AITaskFixture.h"

#include <chrono>
#include <thread>

using namespace ZurevEdaveMac;
using namespace AITaskTest;

namespace {

class DayTaskTimingTest : public TaskTest {
protected:
    ManualScheduler later;
};

}  // namespace

TEST_F(DayTaskTimingTest, ADigestCallJoinsTheRunningOneOnlyForTheSameInput) {
    auto store = makeStore();
    const auto day = records(6);
    auto changed = day;
    QuickCapture note;
    note.id = ZurevEdaveTest::fixtureUuid(0xC1, 1);
    note.text = "午后去图书馆";
    note.createdAt = dayStart.addingSeconds(14 * 3600);
    changed.captures.push_back(note);
    // Each answer takes a moment, so that the later calls arrive while the first runs.
    server.setAnswerer([](const ZurevEdaveTest::CapturedChat &chat) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return modelAnswer(chat);
    });

    std::vector<std::pair<std::string, bool>> results;
    const Date noon = dayStart.addingSeconds(12 * 3600);
    store->organizeTimeline(noon, day, std::nullopt, [&](bool ok) { results.emplace_back("first", ok); });
    store->organizeTimeline(noon, changed, std::nullopt, [&](bool ok) { results.emplace_back("changed", ok); });
    store->organizeTimeline(noon, day, std::nullopt, [&](bool ok) { results.emplace_back("same", ok); });
    EXPECT_TRUE(store->isOrganizingTimeline(dayKey));
    EXPECT_FALSE(store->isOrganizingTimeline("2026-03-02"));
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return results.size() == 3; }));
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_FALSE(store->isOrganizingTimeline(dayKey));

    // The same input shared the first run; the changed one was asked after it.
    EXPECT_EQ(results, (std::vector<std::pair<std::string, bool>>{{"first", true}, {"same", true}, {"changed", true}}));
    ASSERT_EQ(server.chatRequests().size(), 2u);
    EXPECT_EQ(server.chatRequests()[0].content("user").find("午后去图书馆"), std::string::npos);
    EXPECT_NE(server.chatRequests()[1].content("user").find("午后去图书馆"), std::string::npos);
    // True meant it: the digest shown is the changed day's, so nothing is asked again.
    EXPECT_TRUE(organize(*store, changed));
    EXPECT_EQ(server.chatRequests().size(), 2u);
}

TEST_F(DayTaskTimingTest, ABurstOfSyncRunsRebuildsTodaysReportOnceAfterTheLast) {
    schedule = later.hook();
    auto store = makeStore();
    leaveReportOutOfDate();
    int reads = 0;
    auto today = [&] {
        ++reads;
        return records(4);
    };
    // Three sync runs 0.2 s apart.
    store->rebuildCurrentDayAfterSync(dayKey, today);
    later.advance(0.2);
    store->rebuildCurrentDayAfterSync(dayKey, today);
    later.advance(0.2);
    store->rebuildCurrentDayAfterSync(dayKey, today);
    EXPECT_EQ(later.waiting(), 1u) << "each run cancels the rebuild the one before left waiting";
    later.advance(0.85);
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_EQ(reads, 0) << "0.85 s after the last run nothing has started";
    EXPECT_TRUE(server.chatRequests().empty());

    later.advance(0.1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.chatRequests().size() == 2; }, 30'000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !store->isDailyAnalysisPipelineRunning() && store->state(AITask::analysisDaily)->answer; },
        30'000));
    later.advance(5);
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_EQ(later.waiting(), 0u);
    EXPECT_FALSE(store->isDailyAnalysisPipelineRunning());
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(server.chatRequests().size(), 2u) << "one digest and one report";
    EXPECT_EQ(store->state(AITask::analysisDaily)->sourceSummary, "同步到较新的 Event 后自动更新今日回顾");
}

TEST_F(DayTaskTimingTest, ARebuildWaitsForTheRunningReportAndThenAsksAgainWhetherItIsStillNeeded) {
    schedule = later.hook();
    auto store = makeStore();
    leaveReportOutOfDate();
    server.setAnswerer([](const ZurevEdaveTest::CapturedChat &chat) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return modelAnswer(chat);
    });
    int reads = 0;
    auto today = [&] {
        ++reads;
        return records(4);
    };
    // The Today page writes the report while the sync's rebuild waits.
    bool written = false;
    store->runAnalysisDaily(records(4), dayKey, dayKey, std::nullopt, [&](bool) { written = true; });
    store->rebuildCurrentDayAfterSync(dayKey, today);
    later.advance(1.0);
    EXPECT_TRUE(store->isDailyAnalysisPipelineRunning());
    EXPECT_EQ(later.waiting(), 1u) << "it looks again a quarter second later";
    ASSERT_TRUE(QTest::qWaitFor([&] { return written && !store->isDailyAnalysisPipelineRunning(); }, 30'000));

    later.advance(0.3);
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_FALSE(store->isDailyAnalysisPipelineRunning());
    EXPECT_EQ(reads, 0) << "the report just written answers what the sync brought";
    EXPECT_EQ(server.chatRequests().size(), 2u);
    EXPECT_EQ(later.waiting(), 0u);
    EXPECT_FALSE(store->needsCurrentDayRebuild(dayKey));
}
