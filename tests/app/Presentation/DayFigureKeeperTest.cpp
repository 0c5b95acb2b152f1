// The day keeper the review and progress pages share, over real stores: a
// page opened over days another page had made takes them as they are and
// shows the same figures, each page's part of a day is made once whatever
// the other page asks, an application switch today makes no day of either
// page's periods again, and the keeper goes with the last page holding it.

#include <gtest/gtest.h>

#include "app/Views/Review/ReviewStoresFixture.h"
#include "app/Capture/ActivityClassifier.h"
#include "app/Presentation/DayFigureKeeper.h"
#include "app/Views/Progress/ProgressModelSupport.h"
#include "app/Views/Progress/ProgressPageModel.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Review;
using ZurevEdavePlatform::Date;

namespace {

class DayFigureKeeperTest : public ReviewStoresFixture {
protected:
    void SetUp() override {
        ReviewStoresFixture::SetUp();
        openStores();
        // A few sessions on most days of the two months before the clock,
        // one reaching over midnight into the next day.
        std::vector<ActivitySession> sessions;
        std::uint64_t serial = 0;
        for (int back = 1; back <= 60; ++back) {
            if (back % 7 == 3) continue;
            const Date day = shanghai().startOfDay(clock).addingSeconds(-86400.0 * back);
            for (const auto &[name, hour] : {std::pair{"Xcode", 9}, {"Safari", 14}, {"Music", 23}})
                sessions.push_back(session(++serial, name, ActivityClassifier::category(name, std::nullopt),
                                           day.addingSeconds(hour * 3600.0), hour == 23 ? 7200 : 1800));
        }
        activity->restoreBackup(sessions);
        writeDay("2026-05-04");
    }

    std::unique_ptr<ProgressPageModel> makeProgress() { return ZurevEdaveTest::progressModel(*store, *activity, clock); }

    static void settleProgress(const ProgressPageModel &model) {
        ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !model.isComputing(); }));
    }
};

}  // namespace

TEST_F(DayFigureKeeperTest, PagesOverOneStoreShareItsDaysAndEachPartIsMadeOnce) {
    auto first = makeReview(clock);
    first->setDayRange(30);
    settle(*first);
    EXPECT_EQ(first->dayComputations(), 30);
    const LocalReview made = first->review();

    // A second review of the same period (the memory page's card beside the
    // review page) takes the days as the first made them.
    auto second = makeReview(clock);
    EXPECT_EQ(&second->keeper(), &first->keeper());
    second->setDayRange(30);
    settle(*second);
    EXPECT_EQ(second->dayComputations(), 0);
    EXPECT_EQ(second->review().days, made.days);
    EXPECT_EQ(second->review().categories, made.categories);
    EXPECT_EQ(second->switchSentence(), first->switchSentence());
    EXPECT_EQ(second->preview().summary(), first->preview().summary());

    // The progress page makes its own part of the days, and none of the review's again.
    auto progress = makeProgress();
    EXPECT_EQ(&progress->keeper(), &first->keeper());
    settleProgress(*progress);
    EXPECT_EQ(progress->dayComputations(), 60);
    settle(*first);
    EXPECT_EQ(first->dayComputations(), 30);
    EXPECT_EQ(first->review().days, made.days);
    const ProgressPageModel::Figures figures = progress->figures();
    // Another progress page takes the days as they are.
    auto another = makeProgress();
    settleProgress(*another);
    EXPECT_EQ(another->dayComputations(), 0);
    EXPECT_EQ(another->figures().current, figures.current);
    EXPECT_EQ(another->figures().previous, figures.previous);
    EXPECT_EQ(another->figures().rows, figures.rows);
}

// With both pages open, the switches of a morning today make no day of
// either page's periods again: only today's live time for the letter.
TEST_F(DayFigureKeeperTest, AnApplicationSwitchWithBothPagesOpenMakesNoDayOfThePeriodsAgain) {
    auto review = makeReview(clock);
    review->setDayRange(30);
    auto progress = makeProgress();
    settle(*review);
    settleProgress(*progress);
    const int reviewDays = review->dayComputations();
    const int progressDays = progress->dayComputations();
    const int letterDays = review->letterDayComputations();
    const int builds = progress->figuresBuildCount();
    review->review();
    const int reviews = review->reviewBuildCount();

    switchApplications([&] {
        settle(*review);
        settleProgress(*progress);
        review->review();
    });
    settle(*review);
    settleProgress(*progress);
    EXPECT_EQ(review->dayComputations(), reviewDays);
    EXPECT_EQ(progress->dayComputations(), progressDays);
    EXPECT_EQ(progress->figuresBuildCount(), builds);
    EXPECT_EQ(review->reviewBuildCount(), reviews);
    EXPECT_GT(review->letterDayComputations(), letterDays) << "today's live time follows the switches";
    EXPECT_LE(review->letterDayComputations(), letterDays + 4);
}

// The kept days go with the last page: a page opened after makes them anew.
TEST_F(DayFigureKeeperTest, TheKeeperGoesWithTheLastPage) {
    {
        auto review = makeReview(clock);
        auto progress = makeProgress();
        settle(*review);
        settleProgress(*progress);
        EXPECT_EQ(review->dayComputations(), 7);
        review.reset();
        // Still held by the progress page.
        auto again = makeReview(clock);
        settle(*again);
        EXPECT_EQ(again->dayComputations(), 0);
    }
    auto review = makeReview(clock);
    settle(*review);
    EXPECT_EQ(review->dayComputations(), 7);
    // The period's days and those of the letter's month outside it, up to today.
    EXPECT_EQ(review->keptDayCount(), 7u + 3u);
    const ReviewPeriod &period = review->period();
    const LocalReview expected = LocalReview::make(period.start, period.end, store->entries(),
                                                   activity->sessions(period.start, period.sessionsEnd()),
                                                   store->quickCaptures(), shanghai());
    EXPECT_EQ(review->review().days, expected.days);
    EXPECT_EQ(review->review().categories, expected.categories);
}
