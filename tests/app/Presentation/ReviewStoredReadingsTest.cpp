// What the review page shows of the stored AI readings (the headline of the
// month's newest weekly reading, which the letter quotes; the period's checked
// references; the period's stored reading, restored) is read on a worker,
// never on the window's thread; a reading stored or synced while the page is
// open is shown, and a store another process holds locked is told, leaves the
// page as it was and is read again once it answers.

#include <gtest/gtest.h>

#include "app/Analysis/ContextAssembler.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Views/Review/ReviewStoresFixture.h"
#include "platform/Notifier.h"
#include "support/HeldLogReadLocks.h"
#include "support/SQLiteThreadTrace.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Review;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Notifier;

namespace {

class ReviewStoredReadingsTest : public ReviewStoresFixture {
protected:
    void SetUp() override {
        ReviewStoresFixture::SetUp();
        openStores();
        // A written day: the month's letter is composed, and quotes a headline.
        writeDay("2026-05-06");
    }

    // A weekly reading of the period as the pipeline stores it, with the
    // references its check kept; the headline the answer check reads of it.
    std::string storeWeekly(const ReviewPeriod &period, const std::string &answer,
                            const std::vector<std::string> &references, Date at) {
        AnalysisRun run;
        run.id = ZurevEdavePlatform::Uuid::random();
        run.task = TavikTaskKind::weeklyReview;
        run.outputText = answer;
        run.model = "qwen";
        run.createdAt = at;
        const std::string key = "weeklyReview|" + period.weeklyRangeKey();
        EXPECT_TRUE(facts->storeAnalysisRun(run, key, period.weeklyRangeKey(), references, std::nullopt));
        const std::optional<V2Store::AnalysisRunRecord> stored = facts->latestAnalysisRun(key);
        return stored ? ContextAssembler::headline(*stored) : std::string();
    }

    // What the page's render asks of the model.
    static void render(ReviewPageModel &model) {
        model.latestWeeklySummary();
        model.checkedReferences();
        model.activeLetter();
    }

    static void renderAndSettle(ReviewPageModel &model) {
        render(model);
        settle(model);
        render(model);
        settle(model);
    }

    // Reads of the stored readings among the statements.
    static long readsOfReadings(const std::vector<std::string> &statements) {
        return std::count_if(statements.begin(), statements.end(), [](const std::string &sql) {
            return sql.starts_with("SELECT") &&
                   (sql.find("analysis_runs") != std::string::npos || sql.find("artifacts") != std::string::npos);
        });
    }

    static bool quotes(const MonthlyLetter &letter, const std::string &headline) {
        return letter.body.find("AI 周读的一个观察：" + headline) != std::string::npos;
    }
};

}  // namespace

TEST_F(ReviewStoredReadingsTest, TheReadingsAreReadOnAWorkerAndShownAsTheStoreHoldsThem) {
    const ReviewPeriod week = ReviewPeriod::make(clock, 7, clock, shanghai());
    const std::string answer = "这一周写作稳定 raw:00000000-0000-4000-8000-0000000000AA，周三最集中。\n其余几天记录较少。";
    const std::vector<std::string> references{"zazar:2026-05-06", "zazar:2026-05-07"};
    const std::string headline = storeWeekly(week, answer, references, clock.addingSeconds(-3600));
    ASSERT_FALSE(headline.empty());

    auto model = makeReview(clock);
    {
        ZurevEdaveTest::SQLiteThreadTrace trace;
        trace.watch(facts->db());
        model->appear();
        renderAndSettle(*model);
        EXPECT_EQ(readsOfReadings(trace.takenOnWindowThread()), 0) << "the window read the stored readings";
        EXPECT_GT(readsOfReadings(trace.taken()), 0) << "no read of the stored readings met";
    }
    EXPECT_EQ(model->latestWeeklySummary(), std::optional<std::string>(headline));
    EXPECT_EQ(model->checkedReferences(), references);
    EXPECT_EQ(model->evidenceChips().size(), 2u);
    ASSERT_TRUE(model->weeklyState());
    EXPECT_EQ(model->weeklyState()->answer, std::optional<std::string>(answer));
    // The clean editor took the composed letter with the headline once it was read.
    EXPECT_TRUE(quotes(model->activeLetter(), headline)) << model->activeLetter().body;
    EXPECT_TRUE(quotes(model->baseLetter(), headline));

    // Thirty days: another period, no reading of it and none of its references.
    model->setDayRange(30);
    renderAndSettle(*model);
    EXPECT_FALSE(model->weeklyState());
    EXPECT_TRUE(model->checkedReferences().empty());
    // The same month: its headline stays in the letter.
    EXPECT_EQ(model->latestWeeklySummary(), std::optional<std::string>(headline));
}

// A newer reading of the month arrives by the pipeline or by a sync: both are
// read again, and the clean letter quotes the newer.
TEST_F(ReviewStoredReadingsTest, AReadingStoredWhileThePageIsOpenIsShown) {
    const ReviewPeriod week = ReviewPeriod::make(clock, 7, clock, shanghai());
    auto model = makeReview(clock);
    model->appear();
    renderAndSettle(*model);
    EXPECT_FALSE(model->latestWeeklySummary());
    EXPECT_TRUE(model->checkedReferences().empty());
    const int reads = model->storedReadsCount();

    const struct {
        const char *how;
        std::function<void()> announce;
        std::string answer;
        std::vector<std::string> references;
    } arrivals[] = {
        {"a run stored here", [] { Notifier::instance().postAnalysisRunDidChange(); }, "周二和周四写得最多。",
         {"zazar:2026-05-05"}},
        {"a sync", [] { Notifier::instance().postCanonicalSyncDidChange(); }, "另一台设备读到：周末几乎没有记录。",
         {"zazar:2026-05-08", "zazar:2026-05-09"}},
    };
    int minutes = 120;
    for (const auto &arrival : arrivals) {
        SCOPED_TRACE(arrival.how);
        const std::string headline =
            storeWeekly(week, arrival.answer, arrival.references, clock.addingSeconds(-60.0 * minutes--));
        ASSERT_FALSE(headline.empty());
        ZurevEdaveTest::SQLiteThreadTrace trace;
        trace.watch(facts->db());
        arrival.announce();
        renderAndSettle(*model);
        EXPECT_EQ(readsOfReadings(trace.takenOnWindowThread()), 0) << "the window read the stored readings";
        EXPECT_EQ(model->latestWeeklySummary(), std::optional<std::string>(headline));
        EXPECT_EQ(model->checkedReferences(), arrival.references);
        EXPECT_TRUE(quotes(model->activeLetter(), headline)) << model->activeLetter().body;
    }
    EXPECT_GT(model->storedReadsCount(), reads);
}

// The store locked by another process: the lock is told as the window's own
// would be, the page keeps what it showed, and the reading is read again once
// the store answers, with no further announcement.
TEST_F(ReviewStoredReadingsTest, ALockedStoreIsToldAndReadAgainOnceItAnswers) {
    const ReviewPeriod week = ReviewPeriod::make(clock, 7, clock, shanghai());
    const std::string first = storeWeekly(week, "周三最集中。", {"zazar:2026-05-06"}, clock.addingSeconds(-7200));
    auto model = makeReview(clock);
    model->appear();
    renderAndSettle(*model);
    ASSERT_EQ(model->latestWeeklySummary(), std::optional<std::string>(first));

    const std::string newer = storeWeekly(week, "周五补上了记录。", {"zazar:2026-05-08"}, clock.addingSeconds(-600));
    int told = 0;
    SQLiteWaitLimit::onBudgetSpent([&told] { ++told; });
    // Taken once no read of this process is under way.
    std::optional<ZurevEdaveTest::HeldLogReadLocks> locks;
    ASSERT_TRUE(ZurevEdaveTest::waitUntil(
        [&] {
            locks.emplace(*facts->databaseURL());
            return locks->held();
        },
        5000));
    Notifier::instance().postAnalysisRunDidChange();
    renderAndSettle(*model);
    EXPECT_EQ(model->latestWeeklySummary(), std::optional<std::string>(first));
    EXPECT_EQ(model->checkedReferences(), std::vector<std::string>{"zazar:2026-05-06"});
    EXPECT_TRUE(quotes(model->activeLetter(), first));
    SQLiteWaitLimit::onBudgetSpent({});
    EXPECT_GE(told, 1);

    locks->release();
    EXPECT_TRUE(ZurevEdaveTest::waitUntil(
        [&] {
            render(*model);
            return model->latestWeeklySummary() == std::optional<std::string>(newer);
        },
        10'000));
    settle(*model);
    EXPECT_EQ(model->checkedReferences(), std::vector<std::string>{"zazar:2026-05-08"});
    EXPECT_TRUE(quotes(model->activeLetter(), newer)) << model->activeLetter().body;
}
