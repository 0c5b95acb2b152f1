// The automatic daily analysis after the scheduled capture, with a test
// runner in place of the AI store: its conditions, the evidence it hands on,
// the order of the three tasks, the marking of the day, the status texts and
// the guard against a second run while one waits for the model.

#include <gtest/gtest.h>

#include <QTimer>

#include <map>

#include "IngestionStoreHarness.h"
#include "app/Diary/ZazarStore.h"

using namespace ZurevEdaveMac;
using namespace IngestionTest;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

namespace {

// Answers each task with the result the test chose, on the main thread after
// the call returned; with `holding` set the answers wait until release().
class TestRunner : public QObject, public DailyAnalysisRunner {
public:
    bool hasVerifiedConnection() const override { return verified; }
    std::optional<std::string> lastAutomaticAnalysisDate() const override { return lastDate; }
    void setLastAutomaticAnalysisDate(const std::string &dayKey) override { lastDate = dayKey; }

    void organizeTimeline(const DailyAnalysisEvidence &evidence, Done done) override {
        answer("organize", evidence, std::move(done));
    }
    void runAnalysisDaily(const DailyAnalysisEvidence &evidence, Done done) override {
        answer("report", evidence, std::move(done));
    }
    void generateMemoryCandidates(const DailyAnalysisEvidence &evidence, Done done) override {
        answer("memory", evidence, std::move(done));
    }

    void release() {
        auto waiting = std::move(held);
        held.clear();
        for (auto &answer : waiting) answer();
    }

    bool verified = true;
    std::optional<std::string> lastDate;
    std::map<std::string, bool> results{{"organize", true}, {"report", true}, {"memory", true}};
    bool holding = false;
    std::vector<std::string> calls;
    std::vector<DailyAnalysisEvidence> evidence;
    std::vector<std::function<void()>> held;

private:
    void answer(const std::string &task, const DailyAnalysisEvidence &given, Done done) {
        calls.push_back(task);
        evidence.push_back(given);
        auto reply = [done = std::move(done), ok = results[task]] { done(ok); };
        if (holding)
            held.push_back(reply);
        else
            QTimer::singleShot(0, reply);
    }
};

class DailyAnalysisTriggerTest : public StoreTest {
protected:
    DailyAnalysisTriggerTest() {
        ZazarStore::setBundledSnapshotPath(folder / "no-bundled-data.json");
        diary = std::make_unique<ZazarStore>(folder / "diary");
        store = makeStore();
        store->attach(diary.get(), nullptr, runner.get());
    }
    ~DailyAnalysisTriggerTest() override { ZazarStore::setBundledSnapshotPath(std::nullopt); }

    static DailyCaptureRecord recordOf(const std::string &day) {
        IngestedUserData phone;
        phone.moodScores = {{day, 70}};
        return DataIngestionStore::buildDailyRecord(day, phone,
                                                    {{"https://example.com/", "", Date(762000000), 1, "example.com"}},
                                                    {}, std::nullopt, Date(762000000));
    }
    // Runs the analysis of `record` to its end.
    void analyse(const DailyCaptureRecord &record) {
        bool finished = false;
        store->runAutomaticDailyAnalysis(record, [&] { finished = true; });
        ASSERT_TRUE(spinUntil([&] { return finished; }));
    }

    std::unique_ptr<TestRunner> runner = std::make_unique<TestRunner>();
    std::unique_ptr<ZazarStore> diary;
    std::unique_ptr<DataIngestionStore> store;
};

TEST_F(DailyAnalysisTriggerTest, AllThreeTasksRunInOrderWithTheDaysEvidenceAndMarkTheDay) {
    ASSERT_TRUE(diary->addQuickCapture("午饭后散步", std::nullopt, local("2025-03-08 13:00:00")));
    analyse(recordOf("2025-03-08"));
    EXPECT_EQ(runner->calls, (std::vector<std::string>{"organize", "report", "memory"}));
    EXPECT_EQ(runner->lastDate, "2025-03-08");
    EXPECT_EQ(store->lastStatus(), "采集完成 · 心情 70 · 浏览 1 页 · AI 已理解当天活动 · 记忆候选已更新");
    const DailyAnalysisEvidence &given = runner->evidence.front();
    EXPECT_EQ(given.day, local("2025-03-08 00:00:00"));
    EXPECT_EQ(given.sourceSummary, "自动采集 · 心情 70 · 浏览 1 页");
    ASSERT_EQ(given.captures.size(), 1u);
    EXPECT_EQ(given.captures[0].text, "午饭后散步");
    EXPECT_EQ(given.browserVisits.size(), 1u);
    // No diary entry and no activity store: empty lists.
    EXPECT_TRUE(given.entries.empty());
    EXPECT_TRUE(given.sessions.empty());
}

TEST_F(DailyAnalysisTriggerTest, AFailedTaskSaysWhereAndLeavesTheDayUnmarked) {
    struct Case {
        const char *failing;
        std::vector<std::string> calls;
        std::optional<std::string> marked;
        std::string status;
    };
    const Case cases[] = {
        {"organize",
         {"organize"},
         std::nullopt,
         "采集完成 · 心情 70 · 浏览 1 页 · 定时 AI 分析失败，将在下次到达定时或启动时重试"},
        {"report",
         {"organize", "report"},
         std::nullopt,
         "采集完成 · 全天时间线已整理 · AI 当天理解失败，将在下次启动时重试"},
        // Memory candidates failing still marks the day.
        {"memory",
         {"organize", "report", "memory"},
         "2025-03-08",
         "采集完成 · 心情 70 · 浏览 1 页 · AI 已理解当天活动"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        runner->calls.clear();
        runner->lastDate.reset();
        runner->results = {{"organize", true}, {"report", true}, {"memory", true}};
        runner->results[c.failing] = false;
        analyse(recordOf("2025-03-08"));
        EXPECT_EQ(runner->calls, c.calls);
        EXPECT_EQ(runner->lastDate, c.marked);
        EXPECT_EQ(store->lastStatus(), c.status);
    }
}

TEST_F(DailyAnalysisTriggerTest, NothingRunsForAnAnalysedDayAnUnverifiedConnectionOrAMissingStore) {
    runner->lastDate = "2025-03-08";
    store->setLastStatus("before");
    analyse(recordOf("2025-03-08"));
    EXPECT_TRUE(runner->calls.empty());
    EXPECT_EQ(store->lastStatus(), "before");

    runner->lastDate.reset();
    runner->verified = false;
    analyse(recordOf("2025-03-08"));
    EXPECT_TRUE(runner->calls.empty());
    EXPECT_EQ(store->lastStatus(), "定时 AI 分析未运行：模型连接未验证（设置 → AI 与模型 中测试一次即可）。");

    runner->verified = true;
    store->setLastStatus("before");
    store->attach(nullptr, nullptr, runner.get());
    analyse(recordOf("2025-03-08"));
    EXPECT_TRUE(runner->calls.empty());
    EXPECT_EQ(store->lastStatus(), "before");

    // A runner that is gone is not asked.
    store->attach(diary.get(), nullptr, runner.get());
    runner.reset();
    analyse(recordOf("2025-03-08"));
    EXPECT_EQ(store->lastStatus(), "before");
}

TEST_F(DailyAnalysisTriggerTest, ATickWhileARunWaitsForTheModelStartsNoSecondRun) {
    runner->holding = true;
    captureAndWait(*store);  // today's record, without the analysis
    ASSERT_EQ(store->lastCaptureDate(), "2025-03-08");

    // Inside the window the tick starts the analysis of the captured day...
    clock = local("2025-03-08 22:31:00");
    store->checkCaptureTime();
    EXPECT_EQ(runner->calls, (std::vector<std::string>{"organize"}));
    EXPECT_TRUE(store->isAnalysisInFlight());
    // ...and the ticks while it waits for the model start nothing more.
    for (const char *moment : {"2025-03-08 22:32:00", "2025-03-08 22:33:00"}) {
        clock = local(moment);
        store->checkCaptureTime();
    }
    EXPECT_EQ(runner->calls, (std::vector<std::string>{"organize"}));

    runner->holding = false;
    runner->release();
    ASSERT_TRUE(spinUntil([&] { return runner->lastDate.has_value(); }));
    EXPECT_FALSE(store->isAnalysisInFlight());
    EXPECT_EQ(runner->calls, (std::vector<std::string>{"organize", "report", "memory"}));
    // The day is marked: the next tick asks nothing.
    store->checkCaptureTime();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(runner->calls.size(), 3u);
}

TEST_F(DailyAnalysisTriggerTest, TheScheduledCaptureRunsTheAnalysisAndStaysRunningUntilItEnds) {
    runner->holding = true;
    chromeVisits = {{"https://example.com/", "", local("2025-03-08 21:00:00"), 1, "example.com"}};
    clock = local("2025-03-08 22:30:00");
    bool started = false;
    QObject::connect(store.get(), &DataIngestionStore::changed, [&] { started |= store->isRunning(); });
    store->checkCaptureTime();
    ASSERT_TRUE(spinUntil([&] { return !runner->held.empty(); }));
    EXPECT_TRUE(started);
    EXPECT_TRUE(store->isRunning());
    EXPECT_EQ(store->lastCaptureDate(), "2025-03-08");
    runner->holding = false;
    runner->release();
    ASSERT_TRUE(spinUntil([&] { return !store->isRunning(); }));
    EXPECT_EQ(runner->lastDate, "2025-03-08");
    EXPECT_EQ(store->lastStatus(), "采集完成 · 浏览 1 页 · AI 已理解当天活动 · 记忆候选已更新");
}

TEST_F(DailyAnalysisTriggerTest, StartIncludesTheAnalysisOnlyPastTheCaptureTimeOfAnUnanalysedDay) {
    struct Case {
        const char *moment;
        bool enabled;
        std::optional<std::string> analysed;
        bool analyses;
    };
    const Case cases[] = {
        {"2025-03-08 09:00:00", true, std::nullopt, false},  {"2025-03-08 23:00:00", true, std::nullopt, true},
        {"2025-03-08 23:00:00", true, "2025-03-08", false},  {"2025-03-08 23:00:00", true, "2025-03-07", true},
        {"2025-03-08 23:00:00", false, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.moment) + (c.enabled ? " on" : " off"));
        clock = local(c.moment);
        runner->calls.clear();
        runner->lastDate = c.analysed;
        store->setEnabled(c.enabled);
        bool started = false;
        const auto watch =
            QObject::connect(store.get(), &DataIngestionStore::changed, [&] { started |= store->isRunning(); });
        store->start();
        EXPECT_EQ(store->hasSchedule(), c.enabled);
        // A start always captures at once.
        ASSERT_TRUE(spinUntil([&] { return started && !store->isRunning(); }));
        QObject::disconnect(watch);
        EXPECT_EQ(!runner->calls.empty(), c.analyses);
    }
}

}  // namespace
