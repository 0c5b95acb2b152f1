// The Today page without widgets, over real stores in a folder of their own
// and a scripted daily report runner: the day hook, generations that end on
// another day, the error line, corrections and the inbox's digest questions.

#include <gtest/gtest.h>

#include <QTest>
#include <QThreadPool>

#include <filesystem>
#include <functional>
#include <memory>
#include <sqlcipher/sqlite3.h>

#include "TodayStoresFixture.h"
#include "support/EventLoop.h"
#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIKeychain.h"
#include "app/AI/TimelineDigestInputs.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Views/Today/TodayPageModel.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/DigestReadsTrace.h"
#include "support/HeldThreadPool.h"
#include "support/SQLiteThreadTrace.h"
#include "support/TestHome.h"
#include "app/Support/BackgroundWork.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Date;

namespace {

class TodayPageModelTest : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        openStores();
    }

    // Once the day hook's read of the stored report arrived and a generation
    // it started was handed to the runner.
    static void settle(TodayPageModel &model) {
        ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !model.isRestoring() && !model.isGatheringReport(); }));
    }

    // Files a daily report of the day in the fact store, as a run of the day.
    void storeDailyReport(const std::string &day, const std::string &answer) {
        ASSERT_TRUE(ZurevEdaveTest::storeDailyReport(*facts, day, answer, clock));
    }
};

}  // namespace

TEST_F(TodayPageModelTest, DayHookGeneratesAMissingReportOfAnyDayOnlyWhenDue) {
    std::vector<ActivitySession> sessions;
    for (int i = 0; i < 5; ++i) sessions.push_back(session(i, "App" + std::to_string(i), "工作", at(9 + i), 1800));
    activity->restoreBackup(sessions);
    ASSERT_TRUE(store->addQuickCapture("买菜", std::nullopt, at(9)));
    ASSERT_TRUE(store->addQuickCapture("读书", std::nullopt, at(10)));

    // Not verified: nothing is sent.
    auto model = makeModel(at(12));
    model->appear();
    settle(*model);
    EXPECT_TRUE(runner.requests.empty());

    verifyConnection();
    model->appear();
    settle(*model);
    ASSERT_EQ(runner.requests.size(), 1u);
    const DailyAnalysisEvidence &sent = runner.requests[0];
    EXPECT_EQ(sent.dayKey, "2026-03-10");
    EXPECT_EQ(sent.sourceSummary, "Today · 5 段实时片段 · 2 条快记");
    EXPECT_EQ(sent.sessions.size(), 5u);
    EXPECT_TRUE(sent.entries.empty());

    // A stored unverified answer is present: the hook leaves it alone.
    ai->setDaily(std::string(AIAssistantStore::unverifiedMark) + " 没有证据", "2026-03-10");
    model->appear();
    settle(*model);
    EXPECT_EQ(runner.requests.size(), 1u);
}

// The day hook reads the day's stored report on a worker: opening the page
// and moving between days read none of it on the window's thread, and
// whether a report is generated is decided when the read arrives, for the
// day then shown; the generation's records are read on a worker too.
TEST_F(TodayPageModelTest, TheDayHookReadsTheStoredReportOffTheWindowThreadAndDecidesForTheDayShown) {
    clock = at(22, 0, "2026-03-12");
    verifyConnection();
    activity->restoreBackup({session(1, "Xcode", "工作", at(9, 0, "2026-03-11"), 1800)});
    storeDailyReport("2026-03-10", "十日已有的日报");
    struct Case {
        const char *name;
        // The day opened, then the moves.
        std::vector<std::string> days;
        std::vector<std::string> generated;
        std::optional<std::string> shown;
        // The moves come once the first day's read ended on its worker, before it arrived.
        bool afterTheRead = false;
    } cases[] = {
        {"a day with a report", {"2026-03-10"}, {}, "十日已有的日报"},
        {"a day without", {"2026-03-11"}, {"2026-03-11"}, std::nullopt},
        {"left for a day without before the read arrived", {"2026-03-10", "2026-03-11"}, {"2026-03-11"},
         std::nullopt},
        {"left for the day with a report", {"2026-03-11", "2026-03-10"}, {}, "十日已有的日报"},
        {"two moves", {"2026-03-10", "2026-03-12", "2026-03-11"}, {"2026-03-11"}, std::nullopt},
        {"left for the day with a report once a day without was read", {"2026-03-11", "2026-03-10"}, {},
         "十日已有的日报", true},
        {"left for a day without once the day with a report was read", {"2026-03-10", "2026-03-11"},
         {"2026-03-11"}, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing of the days shown from the case before.
        ai->restoreAnalysisResults("2026-02-01", "2026-02-01");
        runner = {};
        ZurevEdaveTest::SQLiteThreadTrace trace;
        trace.watch(facts->db());
        ZurevEdaveTest::watchLegacy(trace, *legacy);
        auto model = makeModel(at(12, 0, c.days.front()));
        if (c.afterTheRead) {
            model->appear();
            ASSERT_TRUE(ZurevEdaveTest::waitForLegacyResultReads(trace, 1));
            for (std::size_t move = 1; move < c.days.size(); ++move)
                model->setSelectedDate(at(12, 0, c.days[move]));
        } else {
            ZurevEdaveTest::HeldThreadPool held;
            model->appear();
            for (std::size_t move = 1; move < c.days.size(); ++move)
                model->setSelectedDate(at(12, 0, c.days[move]));
            ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
            EXPECT_TRUE(runner.requests.empty()) << "decided only once the day's report is read";
            EXPECT_FALSE(model->dailyState());
        }
        settle(*model);
        std::vector<std::string> generated;
        for (const DailyAnalysisEvidence &sent : runner.requests) generated.push_back(sent.dayKey);
        EXPECT_EQ(generated, c.generated);
        if (!runner.requests.empty()) {
            EXPECT_EQ(runner.requests[0].sessions.size(), 1u);
            EXPECT_EQ(runner.requests[0].sourceSummary, "Today · 1 段实时片段 · 0 条快记");
        }
        const std::optional<AITaskState> state = model->dailyState();
        EXPECT_EQ(state ? state->answer : std::nullopt, c.shown);
        EXPECT_EQ(ZurevEdaveTest::storedResultReads(trace.takenOnWindowThread()), std::vector<std::string>{});
        EXPECT_EQ(ZurevEdaveTest::digestReadsOnWindowThread(trace), std::vector<std::string>{});
        EXPECT_FALSE(ZurevEdaveTest::storedResultReads(trace.taken()).empty()) << "read on a worker";
    }
}

TEST_F(TodayPageModelTest, ErrorLineFollowsTheOutcomeOfTheDaysGeneration) {
    verifyConnection();
    auto model = makeModel(at(12));
    struct Case {
        bool succeeded;
        std::optional<std::string> answer;
        std::optional<std::string> storeError;
        std::optional<std::string> expected;
    } cases[] = {
        {false, std::nullopt, std::nullopt, "日报生成失败，请稍后重试。"},
        {false, std::nullopt, "模型没有回应（超时）", "模型没有回应（超时）"},
        {true, std::string(AIAssistantStore::unverifiedMark) + " x", std::nullopt,
         "AI 总结没有提供可核对的证据；请先查看本地事实重点。"},
        {true, "今天在写代码。", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        ai->setDaily(std::nullopt, "2026-03-10");
        model->generateDailyReport();
        settle(*model);
        ai->setDaily(c.answer, "2026-03-10", false, c.storeError);
        runner.completions.back()(c.succeeded);
        EXPECT_EQ(model->reportError(), c.expected);
    }
    // Pressing again clears the line before the new attempt; while loading
    // nothing starts and the line stays.
    ai->setDaily(std::nullopt, "2026-03-10");
    model->generateDailyReport();
    settle(*model);
    runner.completions.back()(false);
    ASSERT_TRUE(model->reportError());
    ai->setDaily(std::nullopt, "2026-03-10", true);
    const std::size_t before = runner.requests.size();
    model->generateDailyReport();
    settle(*model);
    EXPECT_EQ(runner.requests.size(), before);
    EXPECT_TRUE(model->reportError());
    ai->setDaily(std::nullopt, "2026-03-10");
    model->generateDailyReport();
    settle(*model);
    EXPECT_FALSE(model->reportError());
}

TEST_F(TodayPageModelTest, ADaysReportFinishingAfterTheUserMovedOnNeverShowsOnTheNewDay) {
    verifyConnection();
    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 1800)});
    auto model = makeModel(at(12));
    model->appear();
    settle(*model);
    ASSERT_EQ(runner.requests.size(), 1u);
    model->setBriefExpanded(true);

    // The user moves to the next day while day A's report is still running.
    model->setSelectedDate(at(12, 0, "2026-03-11"));
    settle(*model);
    EXPECT_FALSE(model->isBriefExpanded());
    ASSERT_EQ(runner.requests.size(), 2u);
    EXPECT_EQ(runner.requests[1].dayKey, "2026-03-11");

    // Day A fails: its error belongs to A and is dropped.
    runner.completions[0](false);
    EXPECT_FALSE(model->reportError());
    // Day A's answer lands in the daily state: day B shows no report.
    ai->setDaily("A 日的判断：专注写代码。", "2026-03-10");
    runner.completions[0](true);
    EXPECT_FALSE(model->dailyState()->answer);
    const TodayRenderData onB = model->render();
    EXPECT_FALSE(onB.report);
    EXPECT_FALSE(onB.judgment);
    EXPECT_EQ(TodayReport::reportButtonTitle(onB.daily, true, false, "3月11日"), "生成3月11日日报");
    // Back on A the same answer is A's report.
    model->setSelectedDate(at(15));
    settle(*model);
    EXPECT_EQ(model->render().report, std::optional<std::string>("A 日的判断：专注写代码。"));
}

TEST_F(TodayPageModelTest, CorrectionAppendsALineMarksReviewedAndStartsTheDaysReport) {
    verifyConnection();
    ai->setDaily("已有日报", "2026-03-10");
    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 1800), session(2, "Safari", "学习", at(10), 2400),
                             session(3, "备忘录", "创作", at(11), 2400)});
    auto model = makeModel(at(12));
    TodaySnapshot snapshot = model->render().snapshot;
    model->openCorrection(snapshot);
    ASSERT_TRUE(model->showsCorrectionSheet());
    const auto candidates = TodayPageModel::correctionCandidates(snapshot);
    ASSERT_EQ(candidates.size(), 3u);
    // Of two equally long slices, the earlier one.
    const std::string chosen = candidates[1]->id;
    EXPECT_EQ(model->correctionItemID(), chosen);
    const std::string key = *candidates[1]->annotationKey;
    TimelineAnnotation existing;
    existing.note = "原来的备注";
    existing.title = "学习";
    store->saveTimelineAnnotation(existing, key);
    snapshot = model->render().snapshot;

    model->setCorrectionDraft("  \n");
    model->saveCorrection(snapshot);
    EXPECT_TRUE(model->showsCorrectionSheet());

    model->setCorrectionDraft(" 这是个人项目，不是工作 \n");
    model->saveCorrection(snapshot);
    EXPECT_FALSE(model->showsCorrectionSheet());
    EXPECT_TRUE(model->correctionSaved());
    const TimelineAnnotation saved = store->timelineAnnotations().at(key);
    EXPECT_EQ(saved.note, "原来的备注\n今日理解更正：这是个人项目，不是工作");
    EXPECT_EQ(saved.title, "学习");
    EXPECT_TRUE(saved.isReviewed);
    EXPECT_TRUE(saved.reviewedAt);
    // The new report starts on the next turn, for this day.
    EXPECT_TRUE(runner.requests.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.requests.empty(); }, 2000));
    EXPECT_EQ(runner.requests[0].dayKey, "2026-03-10");

    // A second correction adds one more line; the notice stays until the day changes.
    model->openCorrection(model->render().snapshot);
    model->setCorrectionItemID(chosen);
    model->setCorrectionDraft("其实是读文档");
    model->saveCorrection(model->render().snapshot);
    EXPECT_EQ(store->timelineAnnotations().at(key).note,
              "原来的备注\n今日理解更正：这是个人项目，不是工作\n今日理解更正：其实是读文档");
    model->setSelectedDate(at(12, 0, "2026-03-12"));
    EXPECT_FALSE(model->correctionSaved());
}

TEST_F(TodayPageModelTest, ACorrectionSavedJustBeforeTheDayChangesStartsNothingForTheNewDay) {
    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 1800)});
    auto model = makeModel(at(12));
    const TodaySnapshot snapshot = model->render().snapshot;
    model->openCorrection(snapshot);
    model->setCorrectionDraft("写周报");
    model->saveCorrection(snapshot);
    model->setSelectedDate(at(12, 0, "2026-03-11"));
    // The report a save starts is handed to the next turn: served, it started nothing.
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_TRUE(runner.requests.empty());
}

namespace {

class TodayUnreadableDiaryTest : public TodayStoresFixture {};

}  // namespace

TEST_F(TodayUnreadableDiaryTest, RefusedCorrectionKeepsTheSheetAndShowsTheStoreText) {
    ZurevEdavePlatform::Files::atomicWrite(root / "support" / "journal.state",
                                           ZurevEdavePlatform::bytesOf("not sealed"));
    openStores();
    ASSERT_TRUE(store->localStateReadFailed());
    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 1800)});
    auto model = makeModel(at(12));
    const TodaySnapshot snapshot = model->render().snapshot;
    model->openCorrection(snapshot);
    model->setCorrectionDraft("其实在休息");
    model->saveCorrection(snapshot);
    EXPECT_EQ(model->reportError(),
              std::optional<std::string>("纠正未能保存：本地日记尚未成功读取，暂时不能整理片段。"));
    EXPECT_TRUE(model->showsCorrectionSheet());
    EXPECT_EQ(model->correctionDraft(), "其实在休息");
    EXPECT_FALSE(model->correctionSaved());
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_TRUE(runner.requests.empty());
}

TEST_F(TodayPageModelTest, QuestionsOfADigestShowOnADayWithoutDiaryEntryAndAreReadOnce) {
    // Every statement of the stores, on the window's thread and the worker's.
    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(facts->db());
    ai->setIncludePlaceNames(true);
    std::vector<ActivitySession> sessions;
    for (int i = 0; i < 5; ++i)
        sessions.push_back(session(i, "App" + std::to_string(i), "工作", at(8 + i), 600, "标题 " + std::to_string(i)));
    activity->restoreBackup(sessions);
    auto model = makeModel(at(12));
    const TodaySnapshot snapshot = model->render().snapshot;
    std::vector<ActivityTimelineItem> slices;
    for (const auto &folded : snapshot.timeline->foldedItems)
        if (folded.kind == ActivityTimelineItem::Kind::activity) slices.push_back(folded);
    ASSERT_EQ(slices.size(), 5u);
    ASSERT_TRUE(store->entries().empty());

    // The digest task stamps what the shared helper makes of the day: the
    // diary's entries of the day, none here, never the blank placeholder.
    const DailyAnalysisEvidence inputs = TimelineDigestInputs::gather(*store, activity.get(), legacy.get(), at(12));
    EXPECT_TRUE(TimelineDigestInputs::fingerprintInput(*ai, inputs).entries.empty());
    const std::string fingerprint = TimelineDigestInputs::fingerprint(*ai, inputs);
    const auto show = [&](const std::vector<std::string> &candidates) {
        AITaskState state;
        state.task = AITask::timelineDigest;
        state.answer = *digestOf(fingerprint, candidates).encodedJSON();
        ai->setTaskState(AITask::timelineDigest, state);
    };
    show({slices[0].id});
    const TodayRenderData one = model->render();
    ASSERT_EQ(one.inbox.size(), 1u);
    EXPECT_EQ(one.inbox[0].detail, "这段在做什么？ · 08:00");

    // Five questions read the day's facts no more often than one does: the
    // day read again as after a change that leaves its facts as they are.
    // What the change and the render hand to workers is waited for, so that
    // each count holds all of its own render's reads and none of another's.
    const auto workersDone = [] {
        for (int round = 0; round < 3; ++round) {
            ZurevEdaveMac::backgroundPool()->waitForDone();
            ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
        }
    };
    std::vector<std::string> statements;
    const auto statementsOfARender = [&](const std::function<void()> &render) {
        Q_EMIT activity->changed();
        workersDone();
        const std::size_t before = trace.taken().size();
        render();
        workersDone();
        const std::vector<std::string> taken = trace.taken();
        statements.assign(taken.begin() + static_cast<std::ptrdiff_t>(before), taken.end());
        return static_cast<int>(taken.size() - before);
    };
    const int oneQuestion = statementsOfARender([&] { model->render(); });
    const std::vector<std::string> ofOneQuestion = statements;
    std::vector<std::string> all;
    for (const auto &slice : slices) all.push_back(slice.id);
    show(all);
    model->render();
    const int fiveQuestions =
        statementsOfARender([&] { EXPECT_EQ(model->render().inbox.size(), 4u); });
    EXPECT_GT(oneQuestion, 0);
    EXPECT_EQ(statements, ofOneQuestion);
    EXPECT_EQ(fiveQuestions, oneQuestion);

    // An annotation text changes the inputs: the digest no longer matches.
    TimelineAnnotation note;
    note.note = "在开会";
    store->saveTimelineAnnotation(note, *slices[4].annotationKey);
    EXPECT_TRUE(model->render().inbox.empty());
}
