// The whole road of the automatic daily analysis: the scheduled capture of a
// day with sessions and a quick note, the day's timeline, the prompts with
// their context, the loopback model answering as a model would, and the
// verified digest and report stored for the day.

#include "AITaskFixture.h"

#include "app/AI/AIDailyAnalysisRunner.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "support/ScopedEnv.h"

using namespace ZurevEdaveMac;
using namespace AITaskTest;

namespace {

class DailyAnalysisRoadTest : public TaskTest {
protected:
    DailyAnalysisRoadTest() { ZazarEntry::resetDateFormatterForTesting(); }
    ~DailyAnalysisRoadTest() override {
        ZazarStore::setBundledSnapshotPath(std::nullopt);
        ZazarEntry::resetDateFormatterForTesting();
    }

    // Day keys and the capture time depend on the zone.
    ZurevEdaveTest::ScopedEnv zone{"TZ", "Asia/Shanghai"};
};

}  // namespace

TEST_F(DailyAnalysisRoadTest, TheCaptureAtHalfPastTenProducesAVerifiedDigestAndReportOfTheDay) {
    clock = dayStart.addingSeconds(22 * 3600 + 30 * 60);
    auto ai = makeStore();
    ZazarStore::setBundledSnapshotPath(root / "no-bundled-data.json");
    ZazarStore diary(root / "diary");
    ASSERT_TRUE(diary.addQuickCapture("上午在写第三章", std::nullopt, dayStart.addingSeconds(10 * 3600)));

    ScriptedWorkspace workspace;
    ActivityStore::Environment activityEnvironment;
    activityEnvironment.activityDirectory = root / "support" / "Activity";
    activityEnvironment.preferences = defaults;
    activityEnvironment.v2Store = &facts();
    activityEnvironment.workspace = &workspace;
    activityEnvironment.clock = [this] { return clock; };
    ActivityStore activity(std::move(activityEnvironment));
    activity.restoreBackup(sessions(8));

    DataIngestionStore::Environment environment;
    environment.v2Store = &facts();
    environment.database = legacy.get();
    environment.defaults = defaults;
    environment.applicationSupport = root / "support";
    environment.bundleFolder = root / "install" / "bin" / "ZurevEdaveMac";
    environment.clock = [this] { return clock; };
    environment.readChrome = [] { return ChromeHistoryReader::ReadResult{}; };
    environment.readNotes = [] { return std::vector<DailyNoteEntry>{}; };
    DataIngestionStore ingestion(environment);
    ingestion.attach(&diary, &activity, ai->dailyAnalysisRunner());

    ingestion.captureNow(true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.chatRequests().size() == 3 && !ingestion.isAnalysisInFlight(); }, 60'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ingestion.isRunning() && !ai->isResumingAnalysisJobs(); }, 30'000));

    const auto chats = server.chatRequests();
    EXPECT_NE(chats[0].content("user").find("{candidateID=activity-"), std::string::npos) << "the digest first";
    EXPECT_NE(chats[0].content("user").find("上午在写第三章"), std::string::npos);
    EXPECT_NE(chats[1].content("user").find("今日评分与指标"), std::string::npos) << "then the report";
    EXPECT_NE(chats[2].content("user").find("提炼最多 3 条"), std::string::npos) << "then the memory candidates";

    std::optional<TimelineDigest> digest = ai->storedTimelineDigest(dayKey);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->segments.size(), 8u);
    EXPECT_FALSE(digest->segments.front().evidenceRefs.empty());
    std::optional<V2Store::AnalysisRunRecord> report = facts().latestAnalysisRun("dailyOverview|d-" + dayKey);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->evidenceRefs.size(), 1u) << "the one session the answer cites";
    EXPECT_EQ(report->evidenceRefs[0].rfind("raw:", 0), 0u);
    EXPECT_EQ(report->run.outputText.find("<!-- digest:"), std::string::npos);
    ASSERT_TRUE(ai->state(AITask::analysisDaily));
    EXPECT_EQ(ai->state(AITask::analysisDaily)->sourceSummary, "自动采集 · " + ingestion.dailyRecord()->summary());
    EXPECT_EQ(ai->lastAutomaticAnalysisDate(), dayKey);
    const std::string status = ingestion.lastStatus();
    EXPECT_NE(status.find("AI 已理解当天活动 · 记忆候选已更新"), std::string::npos) << status;

    // A second capture of the same day runs no analysis again.
    ingestion.captureNow(true);
    // The capture ends after the analysis it starts, and a request is recorded
    // before it is answered: any request of this capture is in by now.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !ingestion.isRunning(); }));
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_FALSE(ingestion.isAnalysisInFlight());
    EXPECT_EQ(server.chatRequests().size(), 3u);
}
