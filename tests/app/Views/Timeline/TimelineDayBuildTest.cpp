// The timeline page builds its day on a worker: the window's thread neither
// folds the day nor reads its places; the page shows the day before, marked
// as loading, until the new build arrives; a build overtaken by another day
// or a store change is never shown; a request to show an item waits for it.

#include "TimelinePageTestSupport.h"

#include <thread>

#include "app/Timeline/DayTimelines.h"
#include "support/HeldThreadPool.h"
#include "support/SQLiteThreadTrace.h"

using namespace ZurevEdaveMac;
using namespace TimelinePageTest;

namespace {

class TimelineDayBuildTest : public PageFixture {
protected:
    // Every timeline the page announced, in order.
    void recordShown(TimelinePageModel &page) {
        QObject::connect(&page, &TimelinePageModel::timelineChanged, [this, &page] {
            shown.push_back(page.sharedTimeline());
        });
    }
    static bool holdsApp(const ActivityTimeline &timeline, const std::string &app) {
        return std::any_of(timeline.sessions.begin(), timeline.sessions.end(),
                           [&](const ActivitySession &session) { return session.appName == app; });
    }
    // `count` ten-minute sessions of `app` from 08:00 of the day of `day`.
    static std::vector<ActivitySession> busyDay(const std::string &day, const std::string &app, int count) {
        std::vector<ActivitySession> sessions;
        const Date start = local(day + " 08:00");
        for (int i = 0; i < count; ++i)
            sessions.push_back(session(i % 2 ? app : "浏览器", Date(start.secondsSince2001() + i * 20.0), 20,
                                       "窗口 " + std::to_string(i)));
        return sessions;
    }

    std::vector<std::shared_ptr<const ActivityTimeline>> shown;
};

TEST_F(TimelineDayBuildTest, TheDaysSessionsAreFoldedAndItsPlacesReadOffTheWindowThread) {
    recordSessions(busyDay("2026-03-01", "写作", 40));
    RawEvent arrival;
    arrival.id = ZurevEdavePlatform::Uuid::random();
    arrival.timestamp = local("2026-03-01 09:00");
    arrival.recordedAt = arrival.timestamp;
    arrival.source = RawEventSource::location;
    arrival.setPersistedKind("location.visit.arrival");
    arrival.payload.locationName = std::string("公司");
    ASSERT_TRUE(facts->insertRawEvent(arrival));

    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(facts->db());
    TimelinePageModel &page = makeModel(local("2026-03-02 12:00"));
    page.flush();
    page.setSelectedDate(local("2026-03-01 12:00"));
    page.sharedTimeline();
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));

    const ActivityTimeline &day = page.timeline();
    EXPECT_TRUE(holdsApp(day, "写作"));
    EXPECT_TRUE(std::any_of(day.items.begin(), day.items.end(),
                            [](const ActivityTimelineItem &item) {
                                return item.placeMarker && item.placeMarker->title == "到达 公司";
                            }))
        << "the day's place is read and shown";
    EXPECT_NE(DayTimelines::lastBuildThread(), std::this_thread::get_id());
    const auto isPlaceRead = [](const std::string &sql) { return sql.find("kind IN (") != std::string::npos; };
    for (const std::string &sql : trace.takenOnWindowThread()) EXPECT_FALSE(isPlaceRead(sql)) << sql;
    const std::vector<std::string> all = trace.taken();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), isPlaceRead)) << "the places were read on the worker";
}

// A move frees the day it replaces, and the digest rows made of it, on a
// worker: while the pool is held they stay alive; they go once it is free.
TEST_F(TimelineDayBuildTest, TheDayAMoveReplacesIsFreedOnAWorker) {
    std::vector<ActivitySession> sessions = busyDay("2026-03-01", "写作", 60);
    sessions.push_back(session("邮件", local("2026-03-02 09:00"), 1800));
    recordSessions(sessions);
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw timeline" : "digest");
        DayTimelines::releaseLatest();
        TimelinePageModel &page = makeModel(local("2026-03-02 12:00"));
        if (raw) page.showRawTimeline();
        page.flush();
        const std::weak_ptr<const ActivityTimeline> before = page.sharedTimeline();
        const std::weak_ptr<const DigestLayout> beforeRows = page.digestLayout();
        ASSERT_NE(before.lock(), nullptr);
        EXPECT_EQ(beforeRows.expired(), raw) << "digest rows are made with the build, and only for the digest";

        page.setSelectedDate(local("2026-03-01 12:00"));
        const int built = DayTimelines::builds();
        page.sharedTimeline();
        ASSERT_TRUE(waitUntil([&] { return DayTimelines::builds() > built; }));
        {
            ZurevEdaveTest::HeldThreadPool held;
            ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
            serve(30);
            ASSERT_FALSE(page.isLoadingDay());
            EXPECT_FALSE(before.expired()) << "freed on the window's thread";
            EXPECT_TRUE(raw || !beforeRows.expired()) << "the rows freed on the window's thread";
        }
        EXPECT_TRUE(waitUntil([&] { return before.expired() && beforeRows.expired(); }));
    }
}

// A day seen a moment ago is not copied again: a move back takes its stored
// sessions as they were read, until they change.
TEST_F(TimelineDayBuildTest, AMoveBackToADaySeenAMomentAgoTakesItsSessionsAsRead) {
    std::vector<ActivitySession> sessions = busyDay("2026-03-01", "写作", 40);
    sessions.push_back(session("邮件", local("2026-03-02 09:00"), 1800));
    recordSessions(sessions);
    const Date first = local("2026-03-01 12:00");
    const Date second = local("2026-03-02 12:00");
    const auto read = [&](Date day, const DayTimelines::DayInputs &previous) {
        return DayTimelines::inputs(*activity, day, {}, {}, &previous);
    };
    const DayTimelines::DayInputs there = DayTimelines::inputs(*activity, first, {}, {});
    const DayTimelines::DayInputs next = read(second, there);
    const DayTimelines::DayInputs back = read(first, next);
    EXPECT_EQ(back.stored, there.stored);
    ASSERT_EQ(back.stored->size(), 40u);

    // A session of the day is restored: the day is read anew, the other day is not.
    sessions.push_back(session("恢复的会话", local("2026-03-01 20:00"), 1800));
    recordSessions(sessions);
    const DayTimelines::DayInputs changed = read(first, back);
    EXPECT_NE(changed.stored, there.stored);
    EXPECT_EQ(changed.stored->size(), 41u);
    EXPECT_EQ(read(second, changed).stored, next.stored);
    EXPECT_EQ(DayTimelines::liveSessions(read(first, next)).size(), 41u) << "never the day's older sessions";
}

// A second move before the first day's build arrived: the page goes from the
// day it showed straight to the last day asked.
TEST_F(TimelineDayBuildTest, AQuickDoubleMoveShowsOnlyTheLastDay) {
    std::vector<ActivitySession> sessions = busyDay("2026-03-01", "写作", 600);
    sessions.push_back(session("阅读", local("2026-02-28 10:00"), 1800));
    sessions.push_back(session("邮件", local("2026-03-02 09:00"), 1800));
    recordSessions(sessions);
    TimelinePageModel &page = makeModel(local("2026-03-02 12:00"));
    const std::shared_ptr<const ActivityTimeline> before = page.sharedTimeline();
    EXPECT_TRUE(page.isLoadingDay()) << "nothing of the day arrived yet";
    page.flush();
    // A store change reads the day shown again without marking it as another day's.
    ASSERT_TRUE(diary->addQuickCapture("一句", std::nullopt, local("2026-03-02 10:00")));
    EXPECT_TRUE(page.isLoading());
    EXPECT_FALSE(page.isLoadingDay());
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    const std::shared_ptr<const ActivityTimeline> first = page.sharedTimeline();
    ASSERT_TRUE(holdsApp(*first, "邮件"));
    recordShown(page);

    page.setSelectedDate(local("2026-03-01 12:00"));
    // A view reads the page at once: the day before, marked as loading.
    EXPECT_EQ(page.sharedTimeline(), first);
    EXPECT_TRUE(page.isLoadingDay());
    page.setSelectedDate(local("2026-02-28 12:00"));
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());

    ASSERT_FALSE(shown.empty());
    for (const auto &timeline : shown) {
        EXPECT_TRUE(holdsApp(*timeline, "阅读"));
        EXPECT_FALSE(holdsApp(*timeline, "写作")) << "the overtaken day never shows";
    }
    EXPECT_TRUE(holdsApp(page.timeline(), "阅读"));
    EXPECT_NE(before, first) << "the first build arrived after the page was made";
}

// A restore while the day's build is on its way: what the page shows next
// holds the restored sessions, never the copies the build was made of.
TEST_F(TimelineDayBuildTest, AStoreChangeDuringTheDaysBuildShowsTheNewData) {
    recordSessions(busyDay("2026-03-01", "写作", 600));
    TimelinePageModel &page = makeModel(local("2026-03-02 12:00"));
    page.flush();
    recordShown(page);

    page.setSelectedDate(local("2026-03-01 12:00"));
    page.sharedTimeline();
    ASSERT_TRUE(page.isLoading());
    std::vector<ActivitySession> restored = busyDay("2026-03-01", "写作", 600);
    restored.push_back(session("恢复的会话", local("2026-03-01 20:00"), 1800));
    recordSessions(restored);
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());

    ASSERT_FALSE(shown.empty());
    for (const auto &timeline : shown) EXPECT_TRUE(holdsApp(*timeline, "恢复的会话"));
    EXPECT_TRUE(holdsApp(page.timeline(), "恢复的会话"));
}

// The shell asks for an item of the day it just moved to: the request waits
// for the day's build rather than looking in the day still shown.
TEST_F(TimelineDayBuildTest, ARequestToShowAnItemWaitsForTheDaysBuild) {
    recordSessions({session("写作", local("2026-03-01 09:00"), 1800, "长文"),
                    session("邮件", local("2026-03-02 09:00"), 1800)});
    const Date day = local("2026-03-01 12:00");
    const auto built = DayTimelines::timeline(*activity, day, {}, {}, diary->sharedTimelineAnnotations());
    const auto item = std::find_if(built->items.begin(), built->items.end(), [](const ActivityTimelineItem &candidate) {
        return !candidate.sessions.empty() && candidate.sessions.front().appName == "写作";
    });
    ASSERT_NE(item, built->items.end());
    const std::string id = item->id;

    TimelinePageModel &page = makeModel(local("2026-03-02 12:00"));
    page.appear();
    page.flush();
    page.setSelectedDate(day);
    page.setRequestedFocusItemID(id);
    EXPECT_EQ(page.requestedFocusItemID(), id) << "kept while the day is loading";
    ASSERT_TRUE(waitUntil([&] { return !inspected.empty(); }));
    EXPECT_EQ(inspected.back(), std::make_pair(id, "timeline:" + id));
    EXPECT_EQ(page.selectedItemID(), id);
}

}  // namespace
