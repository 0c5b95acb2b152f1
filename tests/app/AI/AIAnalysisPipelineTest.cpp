// The task runner, job recovery, stored results and pending timeline
// confirmations against the loopback chat server and real fact stores.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <memory>
#include <sqlite3.h>

#include "AITestSupport.h"
#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIKeychain.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "platform/Crypto.h"
#include "core/StableIdentifier.h"
#include "core/SyncCoordinator.h"
#include "platform/Json.h"
#include "platform/Notifier.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeChatServer.h"
#include "support/TestHome.h"

using namespace ZurevEdaveMac;
using ZurevEdaveCore::ArtifactStatus;
using ZurevEdaveCore::TavikAnalysisJob;
using ZurevEdaveCore::TavikAnalysisJobStatus;
using ZurevEdaveCore::TavikArtifactKind;
using ZurevEdaveCore::TavikDeviceID;
using ZurevEdavePlatform::Date;
using ZurevEdaveTest::FakeChatServer;
namespace fs = std::filesystem;
namespace Keys = AISettingsKeys;

namespace {

const TavikDeviceID kMacA("mac_5a5a5a5a-0000-4000-8000-000000000001");
const TavikDeviceID kMacB("mac_5b5b5b5b-0000-4000-8000-000000000002");

class AIAnalysisPipelineTest : public ZurevEdaveTest::IsolatedKeysTest {
protected:
    void SetUp() override {
        IsolatedKeysTest::SetUp();
        ZurevEdaveTest::ensureApplication();
        root = fs::path(ZurevEdaveTest::testHome()) / "pipeline" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root);
        AIKeychain::saveKey("sk-test", "P1");
        setProfile(server.endpoint(), "test-model");
    }

    void setProfile(const std::string &endpoint, const std::string &model) {
        AIProfile profile{"P1", "测试", AIProvider::openAICompatible, endpoint, model};
        defaults->set(Keys::profiles,
                      ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(profilesToJson({profile}))));
    }

    V2Store &facts(const TavikDeviceID &device = kMacA) {
        auto &slot = device == kMacA ? factsA : factsB;
        if (!slot) slot = std::make_unique<V2Store>(root / device.rawValue / "tavik-v2.db", device);
        return *slot;
    }

    std::unique_ptr<AIAssistantStore> makeStore(const TavikDeviceID &device = kMacA) {
        AIAssistantStore::Environment environment;
        environment.userDefaults = defaults;
        environment.v2Store = &facts(device);
        environment.clock = [this] { return clock; };
        environment.legacyDatabase = &legacy();
        return std::make_unique<AIAssistantStore>(std::move(environment));
    }

    AppDatabase &legacy() {
        if (!legacyDatabase) legacyDatabase = std::make_unique<AppDatabase>(root / "legacy.db");
        return *legacyDatabase;
    }

    static AIAssistantStore::AnalysisTaskRequest askRequest(const std::string &prompt = "我这周在做什么？") {
        AIAssistantStore::AnalysisTaskRequest request;
        request.task = AITask::memorySearch;
        request.system = "你是助手";
        request.prompt = prompt;
        request.temperature = 0.2;
        request.recoveryPolicy = AnalysisResponseRecoveryPolicy::identity;
        return request;
    }

    static AIAssistantStore::AnalysisTaskRequest dailyRequest(const std::string &day = "2026-03-01") {
        AIAssistantStore::AnalysisTaskRequest request;
        request.task = AITask::analysisDaily;
        request.system = "日报";
        request.prompt = "总结 " + day;
        request.temperature = 0.3;
        request.archiveStartDate = day;
        request.archiveEndDate = day;
        request.maxTokens = 900;
        return request;
    }

    // Runs the task and serves the loop until it ends.
    std::optional<std::string> run(AIAssistantStore &store, AIAssistantStore::AnalysisTaskRequest request) {
        bool finished = false;
        std::optional<std::string> answer;
        store.runTask(std::move(request), [&](std::optional<std::string> result) {
            finished = true;
            answer = std::move(result);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 30'000));
        settle(store);
        return answer;
    }

    // Lets the recovery pass a run hands over to come and go.
    void settle(AIAssistantStore &store) {
        EXPECT_TRUE(ZurevEdaveTest::serveHandedOver());
        EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return !store.isResumingAnalysisJobs(); }));
    }

    // The delayed answers go out now, to whoever still waits for them.
    void endDelays() {
        server.http().endDelays();
        EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return server.http().answeredCount() >= server.requestCount(); }));
        QCoreApplication::processEvents();
    }

    // An application that ends with its ask request still out: the job stays running.
    void endWithTheRequestOut() {
        auto store = makeStore();
        server.enqueueAnswer("迟到的回答", std::chrono::milliseconds(1500));
        store->runTask(askRequest());
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, 30'000));
    }

    void recover(AIAssistantStore &store) {
        bool finished = false;
        store.resumeRecoverableAnalysisJobs([&] { finished = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 30'000));
    }

    std::vector<TavikAnalysisJob> jobs(const TavikDeviceID &device = kMacA) { return facts(device).analysisJobs(); }

    fs::path root;
    Date clock = Date::fromUnix(1772355600.0);
    FakeChatServer server;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    std::unique_ptr<V2Store> factsA;
    std::unique_ptr<V2Store> factsB;
    std::unique_ptr<AppDatabase> legacyDatabase;
};

}  // namespace

TEST_F(AIAnalysisPipelineTest, TheSameInputTwiceSendsOneRequestAndReusesTheStoredResult) {
    auto store = makeStore();
    server.enqueueAnswer("第一次的回答");
    QSignalSpy announced(&ZurevEdavePlatform::Notifier::instance(),
                         &ZurevEdavePlatform::Notifier::analysisRunDidChange);
    EXPECT_EQ(run(*store, askRequest()), "第一次的回答");
    ASSERT_EQ(server.chatRequests().size(), 1u);
    EXPECT_EQ(server.chatRequests()[0].content("system"), "你是助手") << "the Ask answer carries no safety sentence";
    EXPECT_EQ(announced.count(), 1);
    AITaskState done = *store->state(AITask::memorySearch);
    EXPECT_EQ(done.answer, "第一次的回答");
    EXPECT_FALSE(done.isArchived) << "no archive dates";
    EXPECT_EQ(done.sourceSummary, "日期范围：未指定 – 未指定");
    EXPECT_EQ(store->lastRequestRecord()->message, "AI 搜索完成");
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].status, TavikAnalysisJobStatus::succeeded);
    EXPECT_EQ(jobs()[0].attempt, 1);
    EXPECT_FALSE(jobs()[0].requestSnapshot) << "a finished job keeps no snapshot";
    const std::string key = "memorySearch|request:" + ZurevEdavePlatform::Crypto::sha256Hex("我这周在做什么？");
    EXPECT_EQ(jobs()[0].logicalKey, key);
    auto revision = facts().canonicalArtifactRevision(key, TavikArtifactKind::insight);
    ASSERT_TRUE(revision);
    EXPECT_EQ(ZurevEdavePlatform::stringOf(revision->content), "第一次的回答");
    EXPECT_TRUE(revision->dependencies.empty()) << "no references and no range";

    EXPECT_EQ(run(*store, askRequest()), "第一次的回答");
    EXPECT_EQ(server.chatRequests().size(), 1u) << "no second request for the same input";
    AITaskState reused = *store->state(AITask::memorySearch);
    EXPECT_EQ(reused.sourceSummary, "复用匹配输入的 canonical Artifact");
    EXPECT_TRUE(reused.isArchived);
    EXPECT_EQ(reused.model, "test-model");
    EXPECT_EQ(announced.count(), 1) << "a reuse announces nothing";

    server.enqueueAnswer("另一个问题的回答");
    EXPECT_EQ(run(*store, askRequest("别的问题")), "另一个问题的回答");
    EXPECT_EQ(server.chatRequests().size(), 2u);
}

TEST_F(AIAnalysisPipelineTest, DailyReportIsFiledUnderTheDayAndRefusedWithoutEvidence) {
    auto store = makeStore();
    auto request = dailyRequest();
    const std::set<std::string> allowed = {"zazar:2026-03-01"};
    request.allowedReferences = allowed;
    request.answerTransform = AIAssistantStore::verifiedAnalysisTransform(allowed);
    request.recoveryPolicy = AnalysisResponseRecoveryPolicy::verifiedAnalysis;
    request.structuredDigest = [](const std::string &text) -> std::optional<DailyDigest> {
        return AnalysisDigestParser::extract(text).digest;
    };

    server.enqueueAnswer("## 结论\n今天写作 [zazar:2026-02-01]");
    EXPECT_EQ(run(*store, request), std::nullopt);
    AITaskState refused = *store->state(AITask::analysisDaily);
    EXPECT_EQ(refused.error, "AI 结果没有引用请求中可核对的本机来源；未保存这条解释。");
    EXPECT_EQ(store->lastRequestRecord()->message, "每日总结缺少可核对来源");
    EXPECT_FALSE(facts().latestAnalysisRun("dailyOverview|d-2026-03-01"));
    EXPECT_EQ(jobs().at(0).status, TavikAnalysisJobStatus::failed);
    EXPECT_TRUE(server.chatRequests()[0].content("system").ends_with("只按请求范围回答。"))
        << "the daily report carries the safety sentence";

    request.prompt += "。";
    server.enqueueAnswer(
        "## 结论\n今天写作 [zazar:2026-03-01]\n<!-- digest: {\"headline\":\"写作日\",\"points\":[\"a\"]} -->");
    std::optional<std::string> answer = run(*store, request);
    ASSERT_TRUE(answer);
    AITaskState done = *store->state(AITask::analysisDaily);
    EXPECT_TRUE(done.isArchived);
    EXPECT_EQ(done.archivedRangeKey, "d-2026-03-01");
    auto stored = facts().latestAnalysisRun("dailyOverview|d-2026-03-01");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->evidenceRefs, std::vector<std::string>{"zazar:2026-03-01"});
    ASSERT_TRUE(stored->digestJSON);
    EXPECT_NE(stored->digestJSON->find("写作日"), std::string::npos);
    auto revision = facts().canonicalArtifactRevision("daily-review:2026-03-01", TavikArtifactKind::dailyReview);
    ASSERT_TRUE(revision);
    EXPECT_EQ(ZurevEdavePlatform::stringOf(revision->content), *answer) << "the report text, not its digest";
    // The store gives dependencies back in its own order.
    std::map<std::string, ZurevEdaveCore::ArtifactDependency> byType;
    for (const auto &dependency : revision->dependencies) byType.emplace(dependency.type, dependency);
    ASSERT_EQ(byType.size(), 2u);
    EXPECT_EQ(byType.at("zazar").id, "2026-03-01");
    EXPECT_EQ(byType.at("time_range").id, "daily-review:2026-03-01");
    EXPECT_EQ(byType.at("time_range").rangeStart, ZazarEntry::dateFormatter().date("2026-03-01"));
    EXPECT_EQ(byType.at("time_range").rangeEnd, ZazarEntry::dateFormatter().date("2026-03-02"));

    // A later launch finds the stored report for that day.
    auto later = makeStore();
    QSignalSpy changes(later.get(), &AIAssistantStore::changed);
    later->restoreAnalysisResults("2026-03-01", "2026-03-01");
    AITaskState restored = *later->state(AITask::analysisDaily);
    EXPECT_EQ(restored.answer, *answer);
    EXPECT_EQ(restored.sourceSummary, "跨设备共享的 AI 结果 · test-model · 最新") << "said in Chinese on screen";
    EXPECT_EQ(changes.count(), 1);
    // Each page opening on the day restores it again: nothing new, no news.
    later->restoreAnalysisResults("2026-03-01", "2026-03-01");
    EXPECT_EQ(changes.count(), 1);
    // Another day drops the archived report: the views hear of it.
    later->restoreAnalysisResults("2026-03-02", "2026-03-02");
    EXPECT_FALSE(later->state(AITask::analysisDaily));
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(AIAnalysisPipelineTest, AFailedStoreStillShowsTheAnswerAndReportsCompletion) {
    auto store = makeStore();
    char *error = nullptr;
    ASSERT_EQ(sqlite3_exec(facts().db(),
                           "CREATE TRIGGER refuse_runs BEFORE INSERT ON analysis_runs "
                           "BEGIN SELECT RAISE(ABORT, '磁盘已满'); END",
                           nullptr, nullptr, &error),
              SQLITE_OK);
    QSignalSpy announced(&ZurevEdavePlatform::Notifier::instance(),
                         &ZurevEdavePlatform::Notifier::analysisRunDidChange);
    server.enqueueAnswer("回答");
    EXPECT_EQ(run(*store, askRequest()), "回答");
    EXPECT_EQ(store->state(AITask::memorySearch)->answer, "回答");
    ASSERT_TRUE(store->errorMessage());
    EXPECT_TRUE(store->errorMessage()->starts_with("分析结果未能完整写入本地结果层：")) << *store->errorMessage();
    // As the runner always says once an answer arrived, even when storing it failed.
    EXPECT_TRUE(store->lastRequestRecord()->success);
    EXPECT_EQ(store->lastRequestRecord()->message, "AI 搜索完成");
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(jobs().at(0).status, TavikAnalysisJobStatus::failed);
    EXPECT_NE(jobs().at(0).lastError.value_or("").find("磁盘已满"), std::string::npos);
}

TEST_F(AIAnalysisPipelineTest, RemoteEndpointWithoutConsentLeavesTheJobQueued) {
    setProfile("https://ai.example.invalid/v1", "remote-model");
    auto store = makeStore();
    EXPECT_EQ(run(*store, askRequest()), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0u);
    const std::string consent = "尚未同意向网络 AI 发送个人数据。请在“设置 → 隐私与备份”中明确开启。";
    EXPECT_EQ(store->state(AITask::memorySearch)->error, consent);
    // Nothing was sent: a missing consent is no failed connection.
    EXPECT_FALSE(store->lastRequestRecord() && !store->lastRequestRecord()->success);
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].status, TavikAnalysisJobStatus::queued);
    EXPECT_EQ(jobs()[0].attempt, 1);
    EXPECT_TRUE(jobs()[0].requestSnapshot) << "kept for a later pass";
    EXPECT_EQ(store->recoveredAnalysisStatus(), "存在待恢复分析任务；需要同意网络分析或配置本地模型。");
}

TEST_F(AIAnalysisPipelineTest, AnInterruptedRequestIsReplayedOnceByTheNextLaunch) {
    ASSERT_NO_FATAL_FAILURE(endWithTheRequestOut());
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].status, TavikAnalysisJobStatus::running);

    server.enqueueAnswer("重放的回答");
    auto relaunched = makeStore();
    recover(*relaunched);
    EXPECT_EQ(server.chatRequests().size(), 2u) << "one more request";
    EXPECT_EQ(server.chatRequests()[1].content("user"), "我这周在做什么？");
    EXPECT_EQ(jobs().at(0).status, TavikAnalysisJobStatus::succeeded);
    EXPECT_EQ(jobs().at(0).attempt, 2);
    EXPECT_EQ(relaunched->state(AITask::memorySearch)->answer, "重放的回答");
    EXPECT_EQ(relaunched->recoveredAnalysisStatus(), "已处理恢复任务：成功 1 个，需处理 0 个。");

    recover(*relaunched);
    EXPECT_EQ(server.chatRequests().size(), 2u) << "a finished job is never replayed";
    EXPECT_EQ(relaunched->recoveredAnalysisStatus(), "已处理恢复任务：成功 1 个，需处理 0 个。")
        << "a pass that finds nothing keeps the last line";
}

// The replay's run ends by starting another pass, which finds nothing: the
// line of the pass that did the work stays until a pass finds work again.
TEST_F(AIAnalysisPipelineTest, TheRecoveryLineOutlivesThePassesThatFindNothing) {
    ASSERT_NO_FATAL_FAILURE(endWithTheRequestOut());
    server.enqueueReply(ZurevEdaveTest::ScriptedReply::json(400, R"({"error":{"message":"bad request"}})"));
    auto relaunched = makeStore();
    recover(*relaunched);
    EXPECT_EQ(server.chatRequests().size(), 2u);
    EXPECT_NE(jobs().at(0).status, TavikAnalysisJobStatus::succeeded);
    const std::optional<std::string> line = "已处理恢复任务：成功 0 个，需处理 1 个。";
    EXPECT_EQ(relaunched->recoveredAnalysisStatus(), line);
    settle(*relaunched);
    EXPECT_EQ(relaunched->recoveredAnalysisStatus(), line) << "the pass the replay's end started found nothing";

    // A pass that finds work writes its own line: here a queued job without a
    // request to replay, which it closes.
    TavikAnalysisJob orphan = jobs().at(0);
    orphan.id = ZurevEdavePlatform::Uuid::random();
    orphan.status = TavikAnalysisJobStatus::queued;
    orphan.requestSnapshot.reset();
    ASSERT_TRUE(facts().saveAnalysisJob(orphan));
    recover(*relaunched);
    EXPECT_EQ(relaunched->recoveredAnalysisStatus(), "待恢复任务已核对；过期或缺少输入的任务已停止重放。");
}

TEST_F(AIAnalysisPipelineTest, RecoveryStopsAtTheRetryLimit) {
    for (std::int64_t attempt : {2, 3}) {
        SCOPED_TRACE(attempt);
        fs::remove_all(root);
        factsA.reset();
        {
            auto store = makeStore();
            server.enqueueAnswer("慢", std::chrono::milliseconds(1500));
            const std::size_t sent = server.chatRequests().size();
            store->runTask(askRequest());
            // The request has reached the server before the store goes away,
            // so the count below does not race with it.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !jobs().empty() && server.chatRequests().size() > sent; }, 30'000));
        }
        TavikAnalysisJob job = jobs().at(0);
        job.attempt = attempt;
        ASSERT_TRUE(facts().saveAnalysisJob(job));
        const std::size_t before = server.chatRequests().size();
        server.enqueueAnswer("再来一次");
        auto relaunched = makeStore();
        recover(*relaunched);
        if (attempt == 2) {
            EXPECT_EQ(server.chatRequests().size(), before + 1);
            EXPECT_EQ(jobs().at(0).status, TavikAnalysisJobStatus::succeeded);
        } else {
            EXPECT_EQ(server.chatRequests().size(), before);
            EXPECT_EQ(jobs().at(0).status, TavikAnalysisJobStatus::failed);
            EXPECT_EQ(jobs().at(0).lastError, "已达到自动重试上限；请从当前页面重新发起分析。");
            EXPECT_EQ(relaunched->recoveredAnalysisStatus(), "待恢复任务已核对；过期或缺少输入的任务已停止重放。");
        }
        endDelays();  // the first store's late answer finds nobody
    }
}

TEST_F(AIAnalysisPipelineTest, AnotherModelOrABrokenSnapshotIsClosedNotReplayed) {
    {
        auto store = makeStore();
        server.enqueueAnswer("慢", std::chrono::milliseconds(1500));
        store->runTask(askRequest());
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, 30'000));
    }
    TavikAnalysisJob broken = jobs().at(0);
    broken.id = ZurevEdavePlatform::Uuid::random();
    broken.logicalKey = "other";
    broken.requestSnapshot = ZurevEdavePlatform::bytesOf("{\"version\":2}");
    ASSERT_TRUE(facts().saveAnalysisJob(broken));

    setProfile(server.endpoint(), "another-model");
    auto relaunched = makeStore();
    recover(*relaunched);
    EXPECT_EQ(server.chatRequests().size(), 1u);
    for (const TavikAnalysisJob &job : jobs()) {
        if (job.id == broken.id) {
            EXPECT_EQ(job.status, TavikAnalysisJobStatus::failed);
            EXPECT_EQ(job.lastError, "任务缺少可恢复的请求快照；请基于当前资料重新分析。");
        } else {
            EXPECT_EQ(job.status, TavikAnalysisJobStatus::superseded);
            EXPECT_EQ(job.lastError, "请求快照或模型端点与任务身份不一致；旧请求不自动重放。");
        }
    }
    endDelays();
}

TEST_F(AIAnalysisPipelineTest, ARunInFlightIsJoinedNotSentTwice) {
    auto store = makeStore();
    server.enqueueAnswer("唯一的回答", std::chrono::milliseconds(800));
    std::vector<std::optional<std::string>> answers;
    store->runTask(askRequest(), [&](auto answer) { answers.push_back(answer); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, 30'000));

    // While loading, a second start is refused at once.
    store->runTask(askRequest(), [&](auto answer) { answers.push_back(answer); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::nullopt);
    answers.clear();

    // With the loading state gone, a recovery pass and a new start of the same
    // job meet the request in flight.
    store->discardTransientAnswer(AITask::memorySearch);
    recover(*store);
    store->runTask(askRequest(), [&](auto answer) { answers.push_back(answer); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 30'000));
    settle(*store);
    EXPECT_EQ(server.chatRequests().size(), 1u);
    EXPECT_EQ(answers[0], "唯一的回答");
    EXPECT_EQ(answers[1], "唯一的回答");
    EXPECT_EQ(store->state(AITask::memorySearch)->answer, "唯一的回答");
    EXPECT_EQ(jobs().at(0).status, TavikAnalysisJobStatus::succeeded);
    EXPECT_EQ(jobs().at(0).attempt, 1);
}

// A new request closes the open jobs of its result made from another input or
// another request; a recovered job whose input has moved is closed unsent.
TEST_F(AIAnalysisPipelineTest, ARunClosesOlderOpenJobsOfItsResultAndAMovedResumeIsNotSent) {
    auto store = makeStore();
    server.enqueueAnswer("## 结论\n第一版 [zazar:2026-03-01]");
    ASSERT_TRUE(run(*store, dailyRequest()));
    ASSERT_EQ(jobs().size(), 1u);
    const TavikAnalysisJob first = jobs().at(0);
    const ZurevEdaveCore::InputFrontier elsewhere({{kMacB.rawValue, 7}}, {});
    ASSERT_FALSE(elsewhere == first.inputFrontier);

    TavikAnalysisJob otherRequest = first;
    otherRequest.id = ZurevEdavePlatform::Uuid::random();
    otherRequest.status = TavikAnalysisJobStatus::queued;
    otherRequest.requestFingerprint = "another request";
    TavikAnalysisJob otherInput = first;
    otherInput.id = ZurevEdavePlatform::Uuid::random();
    otherInput.status = TavikAnalysisJobStatus::running;
    otherInput.inputFrontier = elsewhere;
    ASSERT_TRUE(facts().saveAnalysisJob(otherRequest));
    ASSERT_TRUE(facts().saveAnalysisJob(otherInput));

    auto changed = dailyRequest();
    changed.prompt = "重新总结 2026-03-01";
    server.enqueueAnswer("## 结论\n第二版 [zazar:2026-03-01]");
    ASSERT_TRUE(run(*store, changed));
    EXPECT_EQ(server.chatRequests().size(), 2u);
    std::map<ZurevEdavePlatform::Uuid, TavikAnalysisJob> byID;
    for (const TavikAnalysisJob &job : jobs()) byID.emplace(job.id, job);
    EXPECT_EQ(byID.at(otherRequest.id).status, TavikAnalysisJobStatus::superseded);
    EXPECT_EQ(byID.at(otherRequest.id).lastError, "同一逻辑任务已收到不同请求快照。");
    EXPECT_EQ(byID.at(otherInput.id).status, TavikAnalysisJobStatus::superseded);
    EXPECT_EQ(byID.at(otherInput.id).lastError, std::nullopt) << "closed for its input, not for its request";

    TavikAnalysisJob moved = first;
    moved.id = ZurevEdavePlatform::Uuid::random();
    moved.status = TavikAnalysisJobStatus::running;
    moved.inputFrontier = elsewhere;
    auto resumed = dailyRequest();
    resumed.resumeJob = moved;
    EXPECT_EQ(run(*store, resumed), std::nullopt);
    EXPECT_EQ(server.chatRequests().size(), 2u) << "nothing sent for a moved input";
    EXPECT_EQ(store->state(AITask::analysisDaily)->error, "待恢复分析的输入已经变化；请使用当前数据重新运行。");
    std::optional<TavikAnalysisJob> closed;
    for (const TavikAnalysisJob &job : jobs()) {
        if (job.id == moved.id) closed = job;
    }
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, TavikAnalysisJobStatus::superseded);
    EXPECT_EQ(closed->lastError, "输入 frontier 在恢复前发生变化；旧请求未发送。");
}

TEST_F(AIAnalysisPipelineTest, AResultStoredOnOneDeviceIsTheCanonicalResultOnAnother) {
    auto onA = makeStore(kMacA);
    server.enqueueAnswer("## 结论\nA 上的日报 [zazar:2026-03-01]");
    auto request = dailyRequest();
    ASSERT_TRUE(run(*onA, request));
    ASSERT_EQ(server.chatRequests().size(), 1u);

    const fs::path shared = root / "shared";
    fs::create_directories(shared);
    ZurevEdaveCore::SyncEncryptionKey key;
    auto syncThrough = [&](const TavikDeviceID &device) {
        std::shared_ptr<V2Store> borrowed(&facts(device), [](V2Store *) {});
        ZurevEdaveCore::TavikSyncCoordinator coordinator(borrowed, ZurevEdaveCore::ReplicationDirectory(shared), key);
        return coordinator.synchronize();
    };
    syncThrough(kMacA);
    syncThrough(kMacB);

    auto revision = facts(kMacB).canonicalArtifactRevision("daily-review:2026-03-01", TavikArtifactKind::dailyReview);
    ASSERT_TRUE(revision);
    EXPECT_EQ(revision->originDeviceID, kMacA);
    auto onB = makeStore(kMacB);
    onB->restoreAnalysisResults("2026-03-01", "2026-03-01");
    EXPECT_EQ(onB->state(AITask::analysisDaily)->answer, ZurevEdavePlatform::stringOf(revision->content));
    // The same question on B is answered from A's result.
    EXPECT_EQ(run(*onB, request), ZurevEdavePlatform::stringOf(revision->content));
    EXPECT_EQ(server.chatRequests().size(), 1u);
    EXPECT_EQ(onB->state(AITask::analysisDaily)->sourceSummary, "复用匹配输入的 canonical Artifact");
}

TEST_F(AIAnalysisPipelineTest, ClarificationsBecomeOnePendingRecordEach) {
    auto store = makeStore();
    TimelineDigest digest;
    digest.dayKey = "2026-03-01";
    digest.overview = "概览";
    digest.clarifications = std::vector<TimelineDigestClarification>{
        {"activity-1",
         std::string("300|com.example|编辑器"),
         "看到一段长时间编辑",
         "这段在做什么？",
         {"raw:b", "raw:a"}},
        {"activity-2", std::nullopt, "没有键", "无法定位", {}},
    };
    ZurevEdaveCore::TavikArtifactRevision revision;
    revision.id = "digest-1";
    revision.logicalKey = "timelineDigest|d-2026-03-01";
    revision.kind = TavikArtifactKind::semanticTimeline;
    revision.revisionNumber = 1;
    revision.originDeviceID = kMacA;
    revision.clock = ZurevEdaveCore::HybridLogicalClock(1'772'355'600'000, 0, kMacA);
    revision.inputFrontier = facts().currentInputFrontier();
    revision.inputSnapshotHash = "h";
    revision.pipelineVersion = "1.0";
    revision.promptVersion = "1";
    revision.content = ZurevEdavePlatform::bytesOf(*digest.encodedJSON());
    revision.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(revision.content);
    ASSERT_TRUE(facts().persistArtifactRevision(revision)) << facts().lastError().value_or("");

    EXPECT_TRUE(store->isTimelineClarificationPending("activity-1")) << "no record yet counts as open";
    EXPECT_EQ(store->reconcilePendingTimelineConfirmations(), 1) << "the clarification without a key is skipped";
    EXPECT_EQ(store->reconcilePendingTimelineConfirmations(), 0) << "nothing changed";
    EXPECT_TRUE(store->isTimelineClarificationPending("activity-1"));
    const auto id = ZurevEdaveCore::TavikStableIdentifier::uuid("timeline-confirmation", "activity-1");
    bool found = false;
    for (const auto &record : facts().sharedUserRecords()) {
        if (record.id != id) continue;
        found = true;
        EXPECT_EQ(record.status, "pending");
        EXPECT_EQ(record.logicalKey, "timeline-confirmation:activity-1");
        EXPECT_EQ(record.pendingConfirmationContent()->targetID, "300|com.example|编辑器");
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(store->storedTimelineDigest("2026-03-01")->overview, "概览");
    EXPECT_FALSE(store->timelineDigest("2026-03-01")) << "the live digest is only the task state's";

    struct Case {
        std::string candidate;
        bool known;
    } cases[] = {{"activity-nodash", false}, {"activity-notauuid-300", false}, {"session-x-1", false}};
    for (const Case &c : cases) EXPECT_EQ(store->legacyTimelineAnnotationKey(c.candidate).has_value(), c.known);
    RawEvent event;
    event.id = ZurevEdavePlatform::Uuid::random();
    event.kind = RawEventKind::appForeground;
    event.source = RawEventSource::systemApp;
    event.timestamp = Date::fromUnix(1772355600.0);
    event.recordedAt = event.timestamp;
    event.payload.appName = "编辑器";
    event.payload.bundleID = "com.example.editor";
    event.sourceHash = ZurevEdavePlatform::Crypto::sha256Hex(event.id.uuidString());
    ASSERT_TRUE(facts().insertRawEvent(event)) << facts().lastError().value_or("");
    EXPECT_EQ(store->legacyTimelineAnnotationKey("activity-" + event.id.uuidString() + "-1772355600.9"),
              "1772355600|com.example.editor|编辑器");
    EXPECT_FALSE(
        store->legacyTimelineAnnotationKey("activity-" + ZurevEdavePlatform::Uuid::random().uuidString() + "-5"));
}

TEST_F(AIAnalysisPipelineTest, InputThatMovesDuringTheAnswerIsStoredStaleAndRecordedForARebuild) {
    auto store = makeStore();
    server.enqueueAnswer("## 结论\n回答 [zazar:2026-03-01]", std::chrono::milliseconds(500));
    std::optional<std::string> answer;
    bool finished = false;
    store->runTask(dailyRequest(), [&](auto result) {
        answer = result;
        finished = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, 30'000));
    RawEvent note;
    note.id = ZurevEdavePlatform::Uuid::random();
    note.kind = RawEventKind::quickCapture;
    note.timestamp = clock;
    note.recordedAt = clock;
    note.payload.text = "新快记";
    note.sourceHash = ZurevEdavePlatform::Crypto::sha256Hex(note.id.uuidString());
    ASSERT_TRUE(facts().insertRawEvent(note)) << facts().lastError().value_or("");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30'000));
    settle(*store);
    EXPECT_TRUE(answer) << "the answer is still stored and shown";
    auto revision = facts().canonicalArtifactRevision("daily-review:2026-03-01", TavikArtifactKind::dailyReview);
    ASSERT_TRUE(revision);
    EXPECT_EQ(revision->status, ArtifactStatus::stale);
    std::map<TavikAnalysisJobStatus, TavikAnalysisJob> byStatus;
    for (const TavikAnalysisJob &job : jobs()) byStatus.emplace(job.status, job);
    ASSERT_EQ(jobs().size(), 2u);
    EXPECT_TRUE(byStatus.count(TavikAnalysisJobStatus::superseded));
    ASSERT_TRUE(byStatus.count(TavikAnalysisJobStatus::failed));
    const TavikAnalysisJob &rebuild = byStatus.at(TavikAnalysisJobStatus::failed);
    EXPECT_EQ(rebuild.lastError, "分析期间输入发生变化；必须基于最新上下文重建请求，不会重放旧 prompt。");
    EXPECT_EQ(rebuild.inputFrontier, facts().currentInputFrontier());
    EXPECT_EQ(rebuild.attempt, 0);
    EXPECT_FALSE(rebuild.requestSnapshot);
}

TEST_F(AIAnalysisPipelineTest, HabitReviewJobsWaitForTheirOwnPipeline) {
    {
        auto store = makeStore();
        server.enqueueAnswer("慢", std::chrono::milliseconds(1500));
        auto request = askRequest("习惯");
        request.task = AITask::habitReview;
        store->runTask(request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, 30'000));
    }
    auto relaunched = makeStore();
    recover(*relaunched);
    EXPECT_EQ(relaunched->recoveredAnalysisStatus(), "习惯回顾需由专用管线重建当前上下文后恢复。");
    EXPECT_EQ(jobs().at(0).status, TavikAnalysisJobStatus::queued);
    EXPECT_EQ(server.chatRequests().size(), 1u);
    endDelays();
}

TEST_F(AIAnalysisPipelineTest, DigestRevalidationRefusesAnAnswerTheStoredCandidatesDoNotBear) {
    TimelineDigestRecoveryContext context;
    context.dayKey = "2026-03-01";
    context.fingerprint = "fp";
    auto transform = AIAssistantStore::timelineDigestTransform(context);
    EXPECT_EQ(transform(R"({"overview":"今天主要在写作和整理资料","segments":[]})"),
              "[未核验的 AI 结果] 恢复的整理结果没有通过原请求的来源校验。");
    auto verified = AIAssistantStore::verifiedAnalysisTransform({"raw:00000000-0000-0000-0000-00000000000A"});
    EXPECT_EQ(verified("没有引用"), "[未核验的 AI 结果] AI 没有提供可核对的本机证据引用。");
    std::string kept = verified("## 结论\n写作 [raw:00000000-0000-0000-0000-00000000000A]");
    EXPECT_FALSE(kept.starts_with("[未核验"));
    EXPECT_EQ(kept.find("当前回答没有单独列出依据"), std::string::npos);
    EXPECT_NE(kept.find("已核对的本机来源见下方引用。"), std::string::npos);
}

TEST_F(AIAnalysisPipelineTest, HabitEvidenceNeedsThreeDaysWithCitedSegments) {
    auto store = makeStore();
    auto storeDigest = [&](const std::string &day, bool cited) {
        TimelineDigest digest;
        digest.dayKey = day;
        digest.overview = "概览";
        TimelineDigestSegment segment;
        segment.title = "写作";
        if (cited) segment.evidenceRefs = {"raw:00000000-0000-0000-0000-00000000000A"};
        digest.segments = {segment};
        AnalysisRun stored;
        stored.id = ZurevEdavePlatform::Uuid::random();
        stored.task = TavikTaskKind::timelineDigest;
        stored.outputText = *digest.encodedJSON();
        stored.createdAt = clock;
        ASSERT_TRUE(facts().storeAnalysisRun(stored, "timelineDigest|d-" + day, "d-" + day, {}, std::nullopt));
    };
    std::vector<std::string> days;
    for (int day = 1; day <= 14; ++day) days.push_back((day < 10 ? "2026-03-0" : "2026-03-") + std::to_string(day));
    storeDigest("2026-03-01", true);
    storeDigest("2026-03-02", true);
    storeDigest("2026-03-03", false);
    EXPECT_FALSE(store->hasEnoughHabitEvidence(days));
    storeDigest("2026-03-04", true);
    EXPECT_TRUE(store->hasEnoughHabitEvidence(days));
    EXPECT_EQ(store->storedTimelineDigest("2026-03-04")->dayKey, "2026-03-04");
}

TEST_F(AIAnalysisPipelineTest, RestoreFillsFromOlderResultsAndDropsOtherRanges) {
    auto store = makeStore();
    server.enqueueAnswer("三月二日的搜索");
    auto other = dailyRequest("2026-03-02");
    other.task = AITask::memorySearch;
    ASSERT_TRUE(run(*store, other));
    ASSERT_TRUE(store->state(AITask::memorySearch)->isArchived);

    struct Row {
        const char *key, *task, *summary, *created;
    } rows[] = {
        {"r1", "analysisWeekly", "周", "2026-03-01 08:00:00", /* not the internet form */},
        {"r0", "analysisWeekly", "旧周", "2026-02-01T08:00:00Z"},
        {"r2", "memorySearch", "", "2026-03-01T09:00:00Z"},
        {"r3", "weeklyReview", "不是任务", "2026-03-01T10:00:00Z"},
    };
    ASSERT_TRUE(legacy().transaction([&](sqlite3 *database) {
        for (const Row &row : rows) {
            bool ok = legacy().execute(
                "INSERT INTO ai_results(result_key, start_date, end_date, task, model, answer, source_summary, "
                "created_at) VALUES (?, '2026-03-01', '2026-03-01', ?, 'old-model', ?, ?, ?)",
                [&](sqlite3_stmt *statement) {
                    sqlite3_bind_text(statement, 1, row.key, -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(statement, 2, row.task, -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(statement, 3, (std::string("答案 ") + row.key).c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(statement, 4, row.summary, -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(statement, 5, row.created, -1, SQLITE_TRANSIENT);
                },
                database);
            if (!ok) return false;
        }
        return true;
    }));
    store->restoreAnalysisResults("2026-03-01", "2026-03-01");
    AITaskState search = *store->state(AITask::memorySearch);
    EXPECT_EQ(search.answer, "答案 r2") << "the archived answer of another day gave way";
    EXPECT_FALSE(search.sourceSummary);
    EXPECT_EQ(search.model, "old-model");
    EXPECT_EQ(search.archivedRangeKey, "memorySearch-2026-03-01-2026-03-01");
    EXPECT_FALSE(store->state(AITask::analysisWeekly)) << "the newest weekly row does not read and hides the older one";
}
