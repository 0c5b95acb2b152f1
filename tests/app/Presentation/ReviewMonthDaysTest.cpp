// The review's kept day figures beyond the period: the month's composed
// letter takes its live time from them (the same letter as the month's
// sessions give, with no read of them on a switch), and a sync makes again
// only the days whose sessions it changed.

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Views/Review/ReviewStoresFixture.h"
#include "app/Library/MonthlyLetterWriting.h"
#include "platform/Notifier.h"
#include "support/HeldLogReadLocks.h"
#include "support/SQLiteThreadTrace.h"
#include "app/Support/BackgroundWork.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Review;
using ZurevEdavePlatform::Date;

namespace {

const ZurevEdaveCore::TavikDeviceID otherMac("mac_5b5b5b5b-0000-4000-8000-000000000002");

// `count` sessions of 40 s each from 09:00, alternating between two apps.
std::vector<ActivitySession> busyDay(const std::string &day, int count, std::uint64_t serial) {
    std::vector<ActivitySession> sessions;
    const Date start = reviewDay(day, 9);
    for (int i = 0; i < count; ++i)
        sessions.push_back(session(serial + static_cast<std::uint64_t>(i), i % 2 ? "Browser" : "Editor",
                                   i % 2 ? "学习" : "工作", start.addingSeconds(i * 45.0), 40));
    return sessions;
}

// Keeps every thread of the shared pool busy while it exists.
class HeldWorkers {
public:
    HeldWorkers() : threads_(ZurevEdaveMac::backgroundPool()->maxThreadCount()) {
        for (int i = 0; i < threads_; ++i) ZurevEdaveMac::backgroundPool()->start([this] { hold_.acquire(); });
    }
    ~HeldWorkers() {
        hold_.release(threads_);
        ZurevEdaveMac::backgroundPool()->waitForDone();
    }

private:
    QSemaphore hold_;
    int threads_;
};

class ReviewMonthDaysTest : public ReviewStoresFixture {
protected:
    void SetUp() override {
        ReviewStoresFixture::SetUp();
        openStores();
    }

    // The letter as the month's sessions of this computer give it, read at once.
    MonthlyLetter fromSessions(const ReviewPageModel &model) {
        const ReviewPeriod &period = model.period();
        const std::optional<MonthlyLetter> made = MonthlyLetterWriting::make(
            period.end, store->entries(), store->quickCaptures(),
            activity->localSessionsIncludingActive(shanghai().monthInterval(period.end)), clock, shanghai());
        if (made) return *made;
        MonthlyLetter blank;
        blank.month = period.monthKey;
        blank.title = period.monthKey + " · 写给自己的沃岚信";
        blank.createdAt = clock;
        blank.updatedAt = clock;
        return blank;
    }

    // A phone session of another device, imported here as a sync would.
    void importPhoneSession(Date start, double seconds) {
        if (!other) other = std::make_unique<V2Store>(root / "other.sqlite", otherMac);
        RawEvent phone;
        phone.id = ZurevEdavePlatform::Uuid::random();
        phone.timestamp = start;
        phone.recordedAt = start;
        phone.source = RawEventSource::manual;
        phone.setPersistedKind("app.session");
        phone.payload.appName = "抖音";
        phone.payload.bundleID = "com.ss.iphone.ugc.Aweme";
        phone.payload.sessionEnd = start.addingSeconds(seconds);
        ASSERT_TRUE(other->insertRawEvent(phone));
        for (const auto &batch : other->localEventBatches())
            ASSERT_TRUE(facts->importEventBatch(batch, batch.id(), "h"));
    }

    // The editor tracked from 09:00 today, ten minutes ago.
    void trackEditor() {
        clock = reviewDay("2026-05-10", 9);
        workspace.setFrontmost(editor);
        activity->startTracking(false);
        clock = clock.addingSeconds(600);
    }

    // The day's time as the page's review shows it; -1 when the period lacks the day.
    static double durationOf(ReviewPageModel &model, const std::string &key) {
        for (const LocalReview::Day &day : model.review().days)
            if (day.id == key) return day.duration;
        return -1.0;
    }

    const RunningApplication editor{"Editor", "com.example.editor", 1};
    const RunningApplication browser{"Browser", "com.example.browser", 2};
    std::unique_ptr<V2Store> other;
};

}  // namespace

// Today is 10 May: a week or a month of May, and a week of April whose
// month reaches past the period.
TEST_F(ReviewMonthDaysTest, TheLetterFromTheKeptDaysIsTheLetterOfTheMonthsSessions) {
    struct Case {
        const char *name;
        std::vector<ActivitySession> sessions;
        Date selected;
        int days;
    };
    std::vector<ActivitySession> heavy = busyDay("2026-05-06", 3000, 10'000);
    // From the last night of April into May, and over a midnight of May.
    heavy.push_back(session(1, "Reader", "学习", reviewDay("2026-04-30", 23).addingSeconds(1800), 3600, "夜读"));
    heavy.push_back(session(2, "Editor", "工作", reviewDay("2026-05-07", 23).addingSeconds(1799.5), 3600.25));
    heavy.push_back(session(3, "Editor", "工作", reviewDay("2026-05-09", 10), 5400, "周报.md"));
    const std::vector<Case> cases = {
        {"empty", {}, clock, 7},
        {"one day", {session(4, "Editor", "工作", reviewDay("2026-05-03", 9), 1234.5)}, clock, 7},
        {"a heavy day", heavy, clock, 30},
        {"april from a week of it",
         {session(5, "Editor", "工作", reviewDay("2026-04-02", 9), 700),
          session(6, "Browser", "学习", reviewDay("2026-04-28", 9), 900)},
         reviewDay("2026-04-12"),
         7},
    };
    writeDay("2026-04-10");
    importPhoneSession(reviewDay("2026-05-06", 8), 1200);  // another device's: never in the letter
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        activity->restoreBackup(c.sessions);
        auto model = makeReview(c.selected);
        model->setDayRange(c.days);
        model->appear();
        settle(*model);
        const MonthlyLetter expected = fromSessions(*model);
        EXPECT_EQ(model->baseLetter(), expected) << model->baseLetter().body << "\n---\n" << expected.body;
        // The editor showing the composed letter took it when the days came in.
        ASSERT_TRUE(model->editingLetter());
        EXPECT_EQ(model->editingLetter()->body, expected.body);
        EXPECT_EQ(model->editingLetter()->evidence, expected.evidence);
    }
}

// A switch with the page open reads no session on the window's thread: the
// letter stays as it was until the worker has made today again, the one day
// it makes, and is then the letter the month's sessions give.
TEST_F(ReviewMonthDaysTest, ASwitchMakesTodayAloneForTheLetterAndReadsNoSessionOnTheSpot) {
    std::vector<ActivitySession> sessions;
    for (const auto &[day, serial] : {std::pair{"2026-05-02", 1000}, {"2026-05-05", 2000}, {"2026-05-08", 3000}}) {
        const std::vector<ActivitySession> more = busyDay(day, 400, static_cast<std::uint64_t>(serial));
        sessions.insert(sessions.end(), more.begin(), more.end());
    }
    activity->restoreBackup(sessions);
    trackEditor();

    auto model = makeReview(clock);
    model->setDayRange(30);
    model->appear();
    settle(*model);
    ASSERT_EQ(model->baseLetter(), fromSessions(*model));
    const int periodDays = model->dayComputations();
    const int letterDays = model->letterDayComputations();
    for (const RunningApplication *next : {&browser, &editor, &browser}) {
        const MonthlyLetter before = model->baseLetter();
        {
            // The worker threads are held, so no day's figures can arrive
            // while the store takes the switch.
            const HeldWorkers held;
            clock = clock.addingSeconds(120);
            workspace.activate(*next);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return activity->activeSession() && activity->activeSession()->appName == *next->localizedName; },
                5000));
            EXPECT_EQ(model->baseLetter().body, before.body) << "the letter waits for the worker";
        }
        settle(*model);
        const MonthlyLetter after = model->baseLetter();
        EXPECT_EQ(after, fromSessions(*model));
        EXPECT_NE(after.body, before.body);
        EXPECT_EQ(model->editingLetter()->body, after.body);
    }
    activity->stopTracking();
    EXPECT_EQ(model->dayComputations(), periodDays);
    EXPECT_EQ(model->letterDayComputations(), letterDays + 3);
}

// A sync re-reads the days and makes again the one whose sessions it
// changed; the page shows the other device's session on it.
TEST_F(ReviewMonthDaysTest, ASyncMakesAgainOnlyTheDayItChanged) {
    std::vector<ActivitySession> sessions = busyDay("2026-04-20", 200, 1000);
    const std::vector<ActivitySession> more = busyDay("2026-05-04", 200, 2000);
    sessions.insert(sessions.end(), more.begin(), more.end());
    activity->restoreBackup(sessions);
    auto model = makeReview(clock);
    model->setDayRange(30);
    model->appear();
    settle(*model);
    const double before = durationOf(*model, "2026-04-22");
    const MonthlyLetter letter = model->baseLetter();
    const int made = model->dayComputations();
    const int letterDays = model->letterDayComputations();

    importPhoneSession(reviewDay("2026-04-22", 10), 1200);
    ZurevEdavePlatform::Notifier::instance().postCanonicalSyncDidChange();
    settle(*model);
    EXPECT_EQ(model->dayComputations(), made + 1);
    EXPECT_EQ(durationOf(*model, "2026-04-22"), before + 1200);
    const ReviewPeriod &period = model->period();
    const LocalReview expected =
        LocalReview::make(period.start, period.end, store->entries(),
                          activity->sessions(period.start, period.sessionsEnd()), store->quickCaptures(), shanghai());
    EXPECT_EQ(model->review().days, expected.days);
    EXPECT_EQ(model->review().categories, expected.categories);
    // Another device's session is no live time of this computer.
    EXPECT_EQ(model->baseLetter(), letter);
    EXPECT_EQ(model->letterDayComputations(), letterDays);

    // A sync that brought nothing makes nothing.
    ZurevEdavePlatform::Notifier::instance().postCanonicalSyncDidChange();
    settle(*model);
    EXPECT_EQ(model->dayComputations(), made + 1);
}

// Other devices' sessions enter the review's days on the worker: opening the
// page, moving its day and an application switch read none of them on the
// window's thread, and the days hold them as the store's sessions give them.
TEST_F(ReviewMonthDaysTest, OtherDevicesSessionsAreReadOnTheWorkerAlone) {
    activity->restoreBackup(busyDay("2026-05-06", 40, 1000));
    importPhoneSession(reviewDay("2026-05-06", 8), 1200);
    importPhoneSession(reviewDay("2026-04-28", 20), 900);  // the phone alone on that day
    trackEditor();
    const auto readsOfOthers = [](const std::vector<std::string> &statements) {
        return std::count_if(statements.begin(), statements.end(), [](const std::string &sql) {
            return sql.find("origin_device_id IS NOT") != std::string::npos;
        });
    };

    struct Shown {
        ReviewPeriod period;
        std::vector<LocalReview::Day> days;
        std::vector<UsageTotal> categories;
    };
    std::vector<Shown> shown;
    auto model = makeReview(clock);
    {
        ZurevEdaveTest::SQLiteThreadTrace trace;
        trace.watch(facts->db());
        const auto keep = [&] {
            settle(*model);
            shown.push_back({model->period(), model->review().days, model->review().categories});
        };
        model->appear();
        keep();
        model->setSelectedDate(reviewDay("2026-05-01"));
        keep();
        model->setSelectedDate(clock);
        keep();
        clock = clock.addingSeconds(120);
        workspace.activate(browser);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return activity->activeSession() && activity->activeSession()->appName == "Browser"; }, 5000));
        keep();
        EXPECT_EQ(readsOfOthers(trace.takenOnWindowThread()), 0) << "the window read other devices' events";
        EXPECT_GT(readsOfOthers(trace.taken()), 0) << "no read of other devices' events met";
    }
    // The day moved to, and today's week after the switch, as the store's sessions give them now.
    for (const Shown &page : {shown[1], shown.back()}) {
        SCOPED_TRACE(page.period.startKey);
        const LocalReview expected =
            LocalReview::make(page.period.start, page.period.end, store->entries(),
                              activity->sessions(page.period.start, page.period.sessionsEnd()), store->quickCaptures(),
                              shanghai());
        EXPECT_EQ(page.days, expected.days);
        EXPECT_EQ(page.categories, expected.categories);
    }
    const auto phoneDay = std::find_if(shown[1].days.begin(), shown[1].days.end(),
                                       [](const LocalReview::Day &day) { return day.id == "2026-04-28"; });
    ASSERT_NE(phoneDay, shown[1].days.end());
    EXPECT_EQ(phoneDay->duration, 900);
    activity->stopTracking();
}

// A sync taken in while another process holds the fact store locked gives the
// days without the other device's new session; once the store answers again
// the page shows it, with no further sync.
TEST_F(ReviewMonthDaysTest, ADayReadWhileTheStoreWasLockedIsMadeAgainOnceItAnswers) {
    activity->restoreBackup(busyDay("2026-05-06", 40, 1000));
    auto model = makeReview(clock);
    settle(*model);
    const double before = durationOf(*model, "2026-05-06");
    const int made = model->dayComputations();

    importPhoneSession(reviewDay("2026-05-06", 8), 1200);
    // The lock met on the worker is told where the window's own would be.
    int told = 0;
    SQLiteWaitLimit::onBudgetSpent([&told] { ++told; });
    ZurevEdaveTest::HeldLogReadLocks locks(*facts->databaseURL());
    ASSERT_TRUE(locks.held());
    ZurevEdavePlatform::Notifier::instance().postCanonicalSyncDidChange();
    settle(*model);
    EXPECT_EQ(durationOf(*model, "2026-05-06"), before);
    EXPECT_EQ(model->dayComputations(), made);
    SQLiteWaitLimit::onBudgetSpent({});
    EXPECT_GE(told, 1);

    locks.release();
    EXPECT_TRUE(ZurevEdaveTest::waitUntil([&] { return durationOf(*model, "2026-05-06") == before + 1200; }, 10'000))
        << durationOf(*model, "2026-05-06");
    settle(*model);
    EXPECT_EQ(model->dayComputations(), made + 1);
}
