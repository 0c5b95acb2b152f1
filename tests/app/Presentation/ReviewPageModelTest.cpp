// The review page without widgets over real stores: the monthly letter
// (loading, delayed and immediate drafts, saving, refusals, drafts from
// elsewhere), the local review made only when its inputs change, and the AI
// reading of the period (a reading of another period never counts).

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "app/Views/Review/ReviewStoresFixture.h"
#include "app/Capture/ActivityClassifier.h"
#include "platform/Files.h"
#include "support/SQLiteThreadTrace.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Review;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

namespace {

class ReviewPageModelTest : public ReviewStoresFixture {
protected:
    void SetUp() override {
        ReviewStoresFixture::SetUp();
        openStores();
    }

    // The state file's place is taken by a folder: every write of it fails.
    fs::path blockStateFile() {
        const fs::path state = root / "support" / "journal.state";
        fs::remove_all(state);
        fs::create_directories(state / "blocked");
        return state;
    }

    MonthlyLetter savedLetter(const std::string &month, const std::string &body) {
        MonthlyLetter letter;
        letter.month = month;
        letter.title = month + " · 写给自己的沃岚信";
        letter.body = body;
        letter.createdAt = clock;
        letter.updatedAt = clock;
        return letter;
    }
};

}  // namespace

TEST_F(ReviewPageModelTest, TheLetterOfTheMonthIsTheDraftOverTheSavedLetterOrABlankOne) {
    auto model = makeReview(clock);
    model->appear();
    ASSERT_TRUE(model->editingLetter());
    EXPECT_EQ(model->editingLetter()->title, "2026-05 · 写给自己的沃岚信");
    EXPECT_EQ(model->editingLetter()->body, "");
    EXPECT_EQ(model->editingLetter()->evidence, "");

    store->saveMonthlyLetter(savedLetter("2026-05", "已保存的信"));
    store->saveLetterDraft("还没保存的草稿", "2026-05");
    auto again = makeReview(clock);
    again->appear();
    EXPECT_EQ(again->activeLetter().body, "还没保存的草稿");
    EXPECT_EQ(again->loadedLetterBody(), std::optional<std::string>("还没保存的草稿"));
}

TEST_F(ReviewPageModelTest, TypingWritesOneDraftHalfASecondAfterTheLastKey) {
    auto model = makeReview(clock);
    model->appear();
    QTimer &delay = *model->draftTimer();
    EXPECT_EQ(delay.interval(), 500);
    EXPECT_TRUE(delay.isSingleShot());
    // The test ends the delay itself, so a slow machine cannot end it early.
    delay.setInterval(60'000);
    delay.setTimerType(Qt::PreciseTimer);  // a coarse timer's remaining time is only near its interval
    int writes = 0;
    QObject::connect(store.get(), &ZazarStore::localStateChanged, [&] { ++writes; });
    std::string text;
    for (int i = 0; i < 20; ++i) {
        // Some of the delay has passed, serving the loop; the next key starts it again whole.
        const int left = delay.isActive() ? delay.remainingTime() : -1;
        if (i > 0) {
            ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return delay.remainingTime() < left; }));
        }
        const int before = delay.isActive() ? delay.remainingTime() : -1;
        text += "字";
        model->editLetterBody(text);
        ASSERT_TRUE(delay.isActive());
        if (i > 0) {
            EXPECT_GT(delay.remainingTime(), before) << "key " << i;
        }
    }
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(store->letterDraft("2026-05"));
    EXPECT_TRUE(model->hasPendingDraftSave());
    delay.setInterval(0);  // restarts the running delay, which now ends on the next turn
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !model->hasPendingDraftSave(); }));
    EXPECT_EQ(store->letterDraft("2026-05"), std::optional<std::string>(text));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(model->loadedLetterBody(), std::optional<std::string>(text));
}

TEST_F(ReviewPageModelTest, ADayOfThePreviousMonthRightAfterTypingKeepsTheTextUnderTheEditedMonth) {
    auto model = makeReview(clock);
    model->appear();
    model->editLetterBody("五月的话");
    model->setSelectedDate(reviewDay("2026-04-20"));
    EXPECT_EQ(store->letterDraft("2026-05"), std::optional<std::string>("五月的话"));
    EXPECT_FALSE(store->letterDraft("2026-04"));
    EXPECT_EQ(model->activeLetter().month, "2026-04");
    EXPECT_EQ(model->activeLetter().body, "");
    // Nothing is left to write later: the delay was ended by the write above.
    EXPECT_FALSE(model->draftTimer()->isActive());
    QCoreApplication::processEvents();
    EXPECT_FALSE(store->letterDraft("2026-04"));
}

TEST_F(ReviewPageModelTest, SavingCancelsThePendingDraftAndSaysWhereTheLetterWent) {
    auto model = makeReview(clock);
    model->appear();
    model->editLetterBody("写给自己");
    model->toggleFavorite();
    model->toggleFavorite();
    model->saveLetter();
    // The delay is over: no draft can follow the saved letter.
    EXPECT_FALSE(model->draftTimer()->isActive());
    QCoreApplication::processEvents();
    EXPECT_FALSE(store->letterDraft("2026-05"));
    ASSERT_TRUE(store->monthlyLetters().contains("2026-05"));
    EXPECT_EQ(store->monthlyLetters().at("2026-05").body, "写给自己");
    EXPECT_FALSE(store->monthlyLetters().at("2026-05").isFavorite);
    EXPECT_EQ(model->letterMessage(), std::optional<std::string>("已保存到加密本地状态并加入跨设备复制队列。"));
    EXPECT_EQ(toast(), "已保存沃岚信");
}

TEST_F(ReviewPageModelTest, ABlankDraftSaveRemovesTheDraftAndDoesNotRefillTheEditor) {
    store->saveMonthlyLetter(savedLetter("2026-05", "已保存的信"));
    store->saveLetterDraft("草稿", "2026-05");
    auto model = makeReview(clock);
    model->appear();
    ASSERT_EQ(model->activeLetter().body, "草稿");
    model->editLetterBody("   ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->letterDraft("2026-05"); }, 2000));
    // The store's change reaches the model.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !model->hasPendingStoreChanges(); }));
    EXPECT_EQ(model->activeLetter().body, "   ");
}

TEST_F(ReviewPageModelTest, ADraftFromElsewhereReplacesTheTextOnlyWithoutUnsavedTyping) {
    auto model = makeReview(clock);
    model->appear();
    store->saveLetterDraft("另一台设备的草稿", "2026-05");
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return model->activeLetter().body == "另一台设备的草稿"; }));
    EXPECT_FALSE(model->hasPendingDraftSave());

    model->editLetterBody("正在打字");
    store->saveLetterDraft("又一份草稿", "2026-05");
    ASSERT_TRUE(model->hasPendingStoreChanges());
    settle(*model);
    EXPECT_EQ(model->activeLetter().body, "正在打字");
}

TEST_F(ReviewPageModelTest, AnUntouchedComposedLetterFollowsTheMonthsRecordsAndTypingIsKept) {
    auto model = makeReview(clock);
    model->appear();
    ASSERT_EQ(model->activeLetter().body, "") << "a month without records composes nothing";
    writeDay("2026-05-06");
    ASSERT_TRUE(ZurevEdaveTest::spinUntil(
        [&] { return model->activeLetter().body.find("留下了 1 天日记") != std::string::npos; }))
        << model->activeLetter().body;
    EXPECT_EQ(model->activeLetter().evidence.rfind("1 天日记", 0), 0u) << model->activeLetter().evidence;
    EXPECT_EQ(model->loadedLetterBody(), std::optional<std::string>(model->activeLetter().body));

    const std::string typed = model->activeLetter().body + "补一句";
    model->editLetterBody(typed);
    writeDay("2026-05-07");
    ASSERT_TRUE(model->hasPendingStoreChanges());
    settle(*model);
    EXPECT_EQ(model->activeLetter().body, typed);
}

// A saved letter reaches the memory library by a read on a worker: the
// library shows its last lists until the read arrives, and the window's
// thread reads none of the library's memories.
TEST_F(ReviewPageModelTest, ASavedLetterReachesTheLibraryByAReadOffTheWindowsThread) {
    auto model = makeReview(clock);
    model->appear();
    ZurevEdaveTest::SQLiteThreadTrace trace;
    model->editLetterBody("写给自己");
    model->saveLetter();
    EXPECT_TRUE(library->isRefreshing());
    EXPECT_TRUE(library->savedReflections().empty()) << "the last lists stay until the read arrives";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isRefreshing(); }, 10'000));
    ASSERT_EQ(library->savedReflections().size(), 1u);
    EXPECT_EQ(library->savedReflections().front().body, "写给自己");
    EXPECT_FALSE(trace.taken().empty()) << "the worker read the fact store";
    for (const std::string &statement : trace.takenOnWindowThread())
        EXPECT_EQ(statement.find("FROM memories"), std::string::npos) << statement;
}

TEST_F(ReviewPageModelTest, AFailedDraftWriteStaysUnsavedIsShownAndIsWrittenOnLeaving) {
    auto model = makeReview(clock);
    model->appear();
    const fs::path state = blockStateFile();
    model->editLetterBody("不能丢的话");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->letterMessage().has_value(); }, 2000));
    EXPECT_NE(model->letterMessage()->find("草稿"), std::string::npos) << *model->letterMessage();
    EXPECT_NE(model->loadedLetterBody(), std::optional<std::string>("不能丢的话"));
    EXPECT_EQ(model->activeLetter().body, "不能丢的话");

    fs::remove_all(state);
    model->disappear();
    EXPECT_EQ(store->letterDraft("2026-05"), std::optional<std::string>("不能丢的话"));
    store->flushState();
    EXPECT_TRUE(fs::is_regular_file(state));
}

TEST_F(ReviewPageModelTest, ALetterWhoseWriteFailsAfterTheSaveIsToldAndStaysUnsaved) {
    auto model = makeReview(clock);
    model->appear();
    const fs::path state = blockStateFile();
    model->editLetterBody("写给自己");
    model->saveLetter();
    // The store took the letter; its file write runs behind and fails.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->letterMessage() != std::optional<std::string>(ReviewPageModel::savedLetterText); }, 2000));
    ASSERT_TRUE(model->letterMessage().has_value());
    EXPECT_NE(model->loadedLetterBody(), std::optional<std::string>("写给自己"));

    // Leaving writes it again, and the next launch finds it.
    fs::remove_all(state);
    model->disappear();
    store->flushState();
    ZazarStore reopened(root / "support");
    ASSERT_TRUE(reopened.monthlyLetters().contains("2026-05"));
    EXPECT_EQ(reopened.monthlyLetters().at("2026-05").body, "写给自己");
}

namespace {

class ReviewUnreadableDiaryTest : public ReviewStoresFixture {};

}  // namespace

TEST_F(ReviewUnreadableDiaryTest, ARefusedSaveKeepsTheTextAndSaysWhy) {
    ZurevEdavePlatform::Files::atomicWrite(root / "support" / "journal.state",
                                           ZurevEdavePlatform::bytesOf("not sealed"));
    openStores();
    ASSERT_TRUE(store->localStateReadFailed());
    auto model = makeReview(clock);
    model->appear();
    model->editLetterBody("写给自己");
    model->saveLetter();
    const std::string refusal = "本地日记尚未成功读取，请重新打开应用并完成解锁后再保存。";
    EXPECT_EQ(model->letterMessage(), std::optional<std::string>(refusal));
    EXPECT_EQ(toast(), "保存失败：" + refusal);
    EXPECT_EQ(model->activeLetter().body, "写给自己");
    EXPECT_TRUE(store->monthlyLetters().empty());
}

TEST_F(ReviewPageModelTest, TheReviewIsMadeAgainOnlyWhenAnInputChangedAndKeystrokesMakeNone) {
    activity->restoreBackup({session(1, "Editor", "工作", reviewDay("2026-05-05", 9), 3600)});
    auto model = makeReview(clock);
    model->appear();
    settle(*model);
    EXPECT_EQ(model->review().duration, 3600);
    model->switchSentence();
    model->preview();
    model->checkedReferences();
    const int reviews = model->reviewBuildCount();
    const int switches = model->switchBuildCount();
    const int letters = model->baseLetterBuildCount();
    const int reads = model->storedReadsCount();
    for (int i = 0; i < 5; ++i) {
        model->editLetterBody(std::string(static_cast<std::size_t>(i + 1), 'a'));
        model->review();
        model->switchSentence();
        model->activeLetter();
        model->latestWeeklySummary();
        model->checkedReferences();
    }
    EXPECT_EQ(model->reviewBuildCount(), reviews);
    EXPECT_EQ(model->switchBuildCount(), switches);
    EXPECT_EQ(model->baseLetterBuildCount(), letters);
    EXPECT_EQ(model->storedReadsCount(), reads);

    ASSERT_TRUE(store->addQuickCapture("买菜", std::nullopt, reviewDay("2026-05-06", 9)));
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return model->review().captureCount == 1; }));
    EXPECT_EQ(model->reviewBuildCount(), reviews + 1);

    model->setDayRange(30);
    EXPECT_EQ(model->period().startKey, "2026-04-10");
    settle(*model);
    EXPECT_EQ(model->review().days.size(), 30u);
}

TEST_F(ReviewPageModelTest, AnArchivedReadingCountsOnlyForItsOwnPeriod) {
    setWeekly("七天的阅读", "2026-05-03");
    auto model = makeReview(clock);
    model->appear();
    ASSERT_TRUE(model->weeklyState());
    EXPECT_EQ(model->weeklyState()->answer, std::optional<std::string>("七天的阅读"));
    EXPECT_FALSE(model->isWeeklyRestoreAttempted());

    // Switching to 30 days: the 7-day reading is no reading of this period,
    // and the 30-day one is looked for.
    model->setDayRange(30);
    EXPECT_FALSE(model->weeklyState());
    EXPECT_TRUE(model->isWeeklyRestoreAttempted());

    // A fresh reading of the old period goes when the period changes.
    model->setDayRange(7);
    setWeekly("刚生成的阅读", "2026-05-03", false);
    model->setDayRange(30);
    EXPECT_FALSE(ai->state(AITask::analysisWeekly));
}

TEST_F(ReviewPageModelTest, ARunEndingAfterThePeriodChangedLeavesNothingUnderTheNewPeriod) {
    verifyConnection();  // a local model nobody answers: the run ends in an error
    auto model = makeReview(clock);
    model->appear();
    // Nothing in the period: nothing is sent.
    model->runWeekly();
    EXPECT_FALSE(ai->state(AITask::analysisWeekly));
    writeDay("2026-05-06");
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return model->hasSomethingToRead(); }));
    model->runWeekly();
    ASSERT_TRUE(ai->state(AITask::analysisWeekly));
    EXPECT_TRUE(ai->state(AITask::analysisWeekly)->isLoading);
    model->setDayRange(30);
    // The refused connection ends the run: the request's failure is recorded
    // as the run ends, the page's part in it included.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !ai->hasVerifiedConnection(); }));
    // The recovery pass the run's end hands over comes and goes.
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !ai->isResumingAnalysisJobs(); }));
    settle(*model);
    const std::optional<AITaskState> shown = model->weeklyState();
    EXPECT_FALSE(shown && (shown->answer || shown->error)) << (shown && shown->error ? *shown->error : "");
    EXPECT_TRUE(model->isWeeklyRestoreAttempted());
}

TEST_F(ReviewPageModelTest, NotesAloneGiveTheReadingNothingToSendUntilADiaryDayOrASessionIsInThePeriod) {
    verifyConnection();
    // A note is stamped with the moment it is taken: a day later, that moment
    // lies in the period.
    clock = Date::now().addingSeconds(86'400);
    ASSERT_TRUE(store->addQuickCapture("买菜", std::nullopt, Date::now()));
    auto model = makeReview(clock);
    model->appear();
    // The preview is counted on a worker.
    settle(*model);
    ASSERT_EQ(model->preview().captureCount, 1) << model->preview().summary();
    EXPECT_FALSE(model->hasSomethingToRead());
    model->runWeekly();
    EXPECT_FALSE(ai->state(AITask::analysisWeekly)) << "nothing of a note goes into the reading";

    // A session of the period is sent; so is a diary day.
    activity->restoreBackup({session(1, "Editor", "工作", model->period().start.addingSeconds(3600), 600)});
    settle(*model);
    EXPECT_TRUE(model->hasSomethingToRead()) << model->preview().summary();
    activity->restoreBackup({});
    settle(*model);
    EXPECT_FALSE(model->hasSomethingToRead()) << model->preview().summary();
    writeDay(model->period().startKey);
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return model->hasSomethingToRead(); })) << model->preview().summary();
}

// What a reading would send is counted off the window's thread: until the
// count of the present period is in, the last one shows; a reading asked for
// before it counts the period there and then, so it never runs on a stale count.
TEST_F(ReviewPageModelTest, ThePreviewShowsItsLastCountUntilThePeriodsIsIn) {
    verifyConnection();
    writeDay("2026-04-20");
    auto model = makeReview(clock);
    model->appear();
    settle(*model);
    EXPECT_EQ(model->preview().entryCount, 0);
    EXPECT_FALSE(model->hasSomethingToRead());

    model->setDayRange(30);
    EXPECT_EQ(model->preview().entryCount, 0) << "counted on the window's thread";
    EXPECT_TRUE(model->isComputing());
    settle(*model);
    EXPECT_EQ(model->preview().entryCount, 1);
    EXPECT_TRUE(model->hasSomethingToRead());

    // Back to seven days and at once a reading: nothing of the seven days is sent.
    model->setDayRange(7);
    model->runWeekly();
    EXPECT_FALSE(ai->state(AITask::analysisWeekly));
    EXPECT_EQ(model->preview().entryCount, 0);
    settle(*model);
    EXPECT_EQ(model->preview().entryCount, 0);
}

namespace {

// `count` sessions of 40 s each, switching between four apps of four categories, from 09:00.
std::vector<ActivitySession> switchingDay(const std::string &day, int count, std::uint64_t serial) {
    static const char *apps[][2] = {{"Xcode", "com.apple.dt.Xcode"},
                                    {"Safari", "com.apple.Safari"},
                                    {"微信", "com.tencent.xinWeChat"},
                                    {"Music", "com.apple.Music"}};
    std::vector<ActivitySession> sessions;
    const Date start = reviewDay(day, 9);
    for (int i = 0; i < count; ++i) {
        const auto &[name, bundle] = apps[i % 4];
        sessions.push_back(session(serial + static_cast<std::uint64_t>(i), name,
                                   ActivityClassifier::category(name, std::nullopt), start.addingSeconds(i * 45.0),
                                   40));
        sessions.back().bundleID = bundle;
    }
    return sessions;
}

}  // namespace

// The period is added up from figures kept per day: the same review, switch
// sentence and reading preview as the period's sessions give read at once,
// a session reaching into the first day from the night before counted under
// it; and an application switch today makes no day of the period again.
TEST_F(ReviewPageModelTest, DaysAddUpToThePeriodsSessionsAndASwitchTodayMakesNoDayAgain) {
    std::vector<ActivitySession> sessions = switchingDay("2026-04-20", 130, 1000);
    for (const auto &[day, count, serial] : {std::tuple{"2026-05-03", 160, 2000}, {"2026-05-06", 160, 3000}}) {
        const std::vector<ActivitySession> more = switchingDay(day, count, static_cast<std::uint64_t>(serial));
        sessions.insert(sessions.end(), more.begin(), more.end());
    }
    sessions.push_back(session(1, "Reader", "学习", reviewDay("2026-04-09", 23).addingSeconds(1800), 3600, "夜读"));
    sessions.push_back(session(2, "Editor", "工作", reviewDay("2026-05-09", 10), 5400, "周报.md"));
    sessions.push_back(session(3, "Browser", "学习", reviewDay("2026-05-08", 10), 600, "文档"));
    activity->restoreBackup(sessions);
    writeDay("2026-05-04");
    ASSERT_TRUE(store->addQuickCapture("买菜", std::nullopt, reviewDay("2026-05-05", 9)));
    ai->setIncludeTitles(true);

    auto model = makeReview(clock);
    model->appear();
    for (const int days : {30, 7, 30}) {
        model->setDayRange(days);
        settle(*model);
        const ReviewPeriod &period = model->period();
        const std::vector<ActivitySession> read = activity->sessions(period.start, period.sessionsEnd());
        const LocalReview expected =
            LocalReview::make(period.start, period.end, store->entries(), read, store->quickCaptures(), shanghai());
        const LocalReview &review = model->review();
        EXPECT_EQ(review.days, expected.days) << days;
        EXPECT_EQ(review.duration, expected.duration) << days;
        EXPECT_EQ(review.categories, expected.categories) << days;
        EXPECT_EQ(review.writingDays, expected.writingDays) << days;
        EXPECT_EQ(review.captureCount, expected.captureCount) << days;

        const std::optional<ReviewFigures::SwitchDay> busiest =
            ReviewFigures::busiestSwitchDay(read, period, shanghai());
        ASSERT_TRUE(busiest) << days;
        EXPECT_EQ(shanghai().dayKey(busiest->date), "2026-05-03");
        EXPECT_EQ(model->switchSentence(),
                  std::optional<std::string>(ReviewFigures::switchSentence(*busiest, days, shanghai())));

        std::vector<QuickCapture> notes;
        for (const auto &[day, list] : store->quickCaptures()) notes.insert(notes.end(), list.begin(), list.end());
        const AIAssistantStore::PayloadPreview preview =
            AIAssistantStore::preview(store->entries(), notes, read, period.startKey, period.endKey, true);
        EXPECT_EQ(model->preview().summary(), preview.summary()) << days;
        EXPECT_EQ(model->preview().sessionCount, preview.sessionCount) << days;
    }
    // The night's session is counted under the first day of 30 days only.
    EXPECT_EQ(model->preview().sessionCount, 130 + 320 + 1 + 2);

    // Switches today: the period ends yesterday, so nothing of it is made again.
    const int made = model->dayComputations();
    const int reviews = model->reviewBuildCount();
    const int switches = model->switchBuildCount();
    switchApplications([&] {
        settle(*model);
        model->review();
        model->switchSentence();
        model->preview();
    });
    EXPECT_EQ(model->dayComputations(), made);
    EXPECT_EQ(model->reviewBuildCount(), reviews);
    EXPECT_EQ(model->switchBuildCount(), switches);
}
