// The progress page's model over real stores: the figures it adds up from
// the days it keeps equal the figures made from scratch, a day is made again
// only when what it is made of changed, and the days are made on a worker.

#include <gtest/gtest.h>

#include <QThread>

#include "ProgressModelSupport.h"
#include "../Today/TodayStoresFixture.h"
#include "app/Views/Progress/ProgressPageModel.h"
#include "platform/Bytes.h"
#include "platform/Files.h"
#include "support/EventLoop.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Date;

namespace {

Date dayAt(const std::string &day, int hour = 12) {
    return shanghai().parseDayKey(day)->addingSeconds(hour * 3600.0);
}

const RunningApplication editor{"Xcode", "com.apple.dt.Xcode", 7};
const RunningApplication music{"Music", "com.apple.Music", 8};
const RunningApplication unknown{"Gadget", "com.example.gadget", 9};

class ProgressPageModelTest : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        // Imported days: screen time with its applications, steps and a score.
        ZurevEdavePlatform::Files::atomicWrite(
            root / "data.json",
            ZurevEdavePlatform::bytesOf(
                R"({"generated":"g","today":"2026-12-09","poem":"p","entries":[)"
                R"({"page_id":"p1","date":"2026-11-20","score":70,"screen_h":3.5,)"
                R"("screen_apps":[{"app":"Xcode","min":60},{"app":"Music","min":30}],"ios_health":{"steps":8000}},)"
                R"({"page_id":"p2","date":"2026-07-02","score":64,"overview":"十月","ios_health":{"steps":4100}},)"
                R"({"page_id":"p3","date":"2026-08-20","screen_h":1.0}]})"));
        ZazarStore::setBundledSnapshotPath(root / "data.json");
        openStores();
        ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return store->entries().size() == 3; }));
        clock = dayAt("2026-12-10");
    }
    void TearDown() override {
        ZazarStore::setBundledSnapshotPath(std::nullopt);
        TodayStoresFixture::TearDown();
    }

    std::unique_ptr<ProgressPageModel> makeModel() { return ZurevEdaveTest::progressModel(*store, *activity, clock); }

    static void settle(const ProgressPageModel &model) {
        ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !model.isComputing(); }));
    }

    // `minutes` in `application` from `hour` on `day`: recorded as the user
    // starts recording there and stops it.
    void use(const std::string &day, int hour, int minutes, const RunningApplication &application) {
        clock = dayAt(day, hour);
        workspace.setFrontmost(application);
        activity->startTracking(false);
        clock = clock.addingSeconds(minutes * 60.0);
        activity->stopTracking();
    }

    // Sessions on days of both 90-day periods, some of them back to back.
    void recordSessions() {
        std::vector<ActivitySession> sessions;
        const auto add = [&](const std::string &day, int hour, double minutes, const RunningApplication &app) {
            ActivitySession made = session(sessions.size() + 1, *app.localizedName, "其他", dayAt(day, hour), minutes * 60);
            made.bundleID = *app.bundleIdentifier;
            sessions.push_back(made);
        };
        for (const char *day : {"2026-11-20", "2026-11-21", "2026-11-22", "2026-12-01", "2026-08-20", "2026-07-02"}) {
            add(day, 9, 90, editor);
            add(day, 11, 25, music);
            add(day, 14, 40, unknown);
        }
        add("2026-11-25", 23, 45, editor);  // runs past midnight
        activity->restoreBackup(sessions);
    }

    // The figures as the page made them before it kept days: both periods'
    // range statistics from the store, all at once.
    ProgressPageModel::Figures fromScratch(const ProgressPageModel &model) {
        const ProgressPeriods periods = model.periods();
        const std::vector<ZazarEntry> &entries = store->entries();
        const int days = static_cast<int>(periods.current.dayCount);
        const FusedRangeStats current = activity->summary(entries, days, periods.current.end);
        const FusedRangeStats previous = activity->summary(entries, days, periods.previous.end);
        ProgressPageModel::Figures figures;
        figures.periods = periods;
        figures.current =
            ProgressPeriodSummary::make(current, entries, store->quickCaptures(), store->dailyGoals());
        figures.previous =
            ProgressPeriodSummary::make(previous, entries, store->quickCaptures(), store->dailyGoals());
        figures.currentPoints = ProgressFigures::trendPoints(current, periods.current, true, shanghai());
        figures.previousPoints = ProgressFigures::trendPoints(previous, periods.previous, false, shanghai());
        figures.rows = ProgressFigures::comparisonRows(figures.current, figures.previous, days);
        return figures;
    }

    void expectFromScratch(const ProgressPageModel &model, const char *when) {
        SCOPED_TRACE(when);
        const ProgressPageModel::Figures expected = fromScratch(model);
        const ProgressPageModel::Figures &shown = model.figures();
        EXPECT_EQ(shown.periods, expected.periods);
        EXPECT_EQ(shown.current, expected.current);
        EXPECT_EQ(shown.previous, expected.previous);
        EXPECT_EQ(shown.currentPoints, expected.currentPoints);
        EXPECT_EQ(shown.previousPoints, expected.previousPoints);
        EXPECT_EQ(shown.rows, expected.rows);
    }
};

}  // namespace

TEST_F(ProgressPageModelTest, KeptDaysAddUpToTheFiguresMadeFromScratchAsSessionsArrive) {
    recordSessions();
    std::unique_ptr<ProgressPageModel> model = makeModel();
    model->setDayCount(90);
    settle(*model);
    ASSERT_TRUE(model->hasFigures());
    EXPECT_GT(model->figures().current.recordedDays, 3);
    EXPECT_TRUE(model->figures().current.entertainmentDuration > 0);
    EXPECT_TRUE(model->figures().previous.averageSteps);
    expectFromScratch(*model, "opened");
    const int made = model->dayComputations();
    EXPECT_EQ(made, 180);

    // New sessions on a recorded day of each period, on a day of the current
    // period that had none, and today, which neither period holds.
    use("2026-11-21", 16, 30, editor);
    use("2026-08-20", 20, 12, music);
    use("2026-12-05", 10, 50, unknown);
    use("2026-12-10", 9, 20, editor);
    // A diary day written on a day without one.
    ZazarEntry written;
    written.pageID = "local-2026-11-30";
    written.date = "2026-11-30";
    store->saveWriting(written, "写了几句。", 40);
    settle(*model);
    expectFromScratch(*model, "after new sessions");
    EXPECT_EQ(model->dayComputations() - made, 4) << "only the periods' three days with new sessions and the new entry's";

    // The same days again as 30 days: nothing is made again.
    const int before = model->dayComputations();
    model->setDayCount(30);
    settle(*model);
    expectFromScratch(*model, "as 30 days");
    EXPECT_EQ(model->dayComputations(), before);
}

// A store change that leaves the periods' days as they were (a switch today,
// the running session's own day) makes no day again and no new figures.
TEST_F(ProgressPageModelTest, AnApplicationSwitchTodayMakesNoDayOfThePeriodsAgain) {
    recordSessions();
    std::unique_ptr<ProgressPageModel> model = makeModel();
    model->setDayCount(365);
    settle(*model);
    const int made = model->dayComputations();
    const int builds = model->figuresBuildCount();
    EXPECT_EQ(made, 730);

    clock = dayAt("2026-12-10", 9);
    workspace.setFrontmost(editor);
    activity->startTracking(false);
    for (const RunningApplication *next : {&music, &editor, &unknown, &editor}) {
        clock = clock.addingSeconds(300);
        workspace.activate(*next);
        settle(*model);
    }
    EXPECT_EQ(model->dayComputations(), made);
    EXPECT_EQ(model->figuresBuildCount(), builds);
    activity->stopTracking();
}

// Days of neither period are let go once more are kept than the bound.
TEST_F(ProgressPageModelTest, TheKeptDaysStayWithinTheirBound) {
    std::unique_ptr<ProgressPageModel> model = makeModel();
    model->setDayCount(365);
    settle(*model);
    EXPECT_EQ(model->keptDayCount(), 730u);
    model->setSelectedDate(dayAt("2024-10-01"));
    settle(*model);
    EXPECT_LE(model->keptDayCount(), ProgressPageModel::keptDays);
    expectFromScratch(*model, "two years back");
    // Back to the first periods: their days are made again where they were let go.
    model->setSelectedDate(clock);
    settle(*model);
    EXPECT_LE(model->keptDayCount(), ProgressPageModel::keptDays);
    expectFromScratch(*model, "back again");
}
