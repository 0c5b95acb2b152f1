// The timeline page without its widgets: the header's context line, the list
// filters and the card texts, scrubbing and requests to show an item, the
// rebuild of the day once per change, the automatic digest refresh against a
// recording organiser, and the journal card over the real diary and editor.

#include "TimelinePageTestSupport.h"

#include <chrono>
#include <thread>

#include "app/AI/TimelineDigestInputs.h"
#include "app/Capture/ActivityClassifier.h"
#include "app/Timeline/DayTimelines.h"
#include "platform/Notifier.h"
#include "support/DigestReadsTrace.h"
#include "support/FakeChatServer.h"
#include "support/HeldThreadPool.h"

using namespace ZurevEdaveMac;
using namespace TimelinePageTest;

namespace {

class TimelinePageModelTest : public PageFixture {};

std::vector<std::string> ids(const std::vector<ActivityTimelineItem> &items) {
    std::vector<std::string> result;
    for (const ActivityTimelineItem &item : items) result.push_back(item.id);
    return result;
}

// Twelve ten-minute stretches of alternating applications from 09:00.
std::vector<ActivitySession> twelveNodes() {
    std::vector<ActivitySession> sessions;
    for (int i = 0; i < 12; ++i)
        sessions.push_back(session(i % 2 ? "写作" : "浏览器",
                                   Date(local("2026-03-01 09:00").secondsSince2001() + i * 600), 600,
                                   "窗口 " + std::to_string(i)));
    return sessions;
}

// Five one-minute switches between two long stretches: the engine fuses
// them into three short fragments, folded into one run.
std::vector<ActivitySession> dayWithARun() {
    std::vector<ActivitySession> sessions = {session("写作", local("2026-03-01 09:00"), 1800, "长文")};
    const char *apps[] = {"浏览器", "终端", "聊天", "邮件", "日历"};
    for (int i = 0; i < 5; ++i)
        sessions.push_back(session(apps[i], Date(local("2026-03-01 09:30").secondsSince2001() + i * 60), 60,
                                   "短 " + std::to_string(i)));
    sessions.push_back(session("写作", local("2026-03-01 09:35"), 1800, "长文"));
    return sessions;
}

}  // namespace

TEST_F(TimelinePageModelTest, TheContextLineNamesTheDayAndWhatWasRecorded) {
    const std::string today = TimelinePageTexts::monthDay(clock);
    struct Case {
        Date day;
        std::vector<ActivitySession> sessions;
        std::string expected;
    } cases[] = {
        {clock, {session("写作", local("2026-03-02 09:00"), 5400, "长文")}, today + " · 已记录 1 小时 30 分"},
        {clock, {}, today + " · 正在记录，时间线会随着今天展开"},
        {local("2026-03-01 12:00"),
         {},
         TimelinePageTexts::monthDay(local("2026-03-01 12:00")) + " · " +
             TimelinePageTexts::weekday(local("2026-03-01 12:00"))},
    };
    for (const Case &c : cases) {
        recordSessions(c.sessions);
        TimelinePageModel &page = makeModel(c.day);
        EXPECT_EQ(page.subheadline(page.timeline()), c.expected);
    }
    EXPECT_EQ(ActivityFormatter::time(5400), "1 小时 30 分");
}

// The page's day is the one the side column reads: one build for both.
TEST_F(TimelinePageModelTest, ThePageSharesItsBuildOfTheDay) {
    recordSessions(twelveNodes());
    const Date day = local("2026-03-01 12:00");
    TimelinePageModel &page = makeModel(day);
    const ActivityTimeline &shown = page.timeline();
    const int builds = DayTimelines::builds();
    const auto shared = DayTimelines::timeline(*activity, day, diary->captures(diary->entry(day)),
                                               activity->locationMarkers(day), diary->sharedTimelineAnnotations());
    EXPECT_EQ(shared.get(), &shown);
    EXPECT_EQ(DayTimelines::builds(), builds);
}

TEST_F(TimelinePageModelTest, NeedsReviewListsTwentyMinutesAndNotOneSecondLess) {
    recordSessions({session("编辑器", local("2026-03-01 09:00"), 1200),
                    session("终端", local("2026-03-01 10:00"), 1199),
                    session("邮件", local("2026-03-01 11:00"), 1800, "周报")});
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    ASSERT_EQ(page.timeline().items.size(), 5u) << "three activities and two gaps";
    EXPECT_TRUE(TimelinePageModel::hasNeedsReview(page.timeline()));
    page.toggleNeedsReviewOnly();
    ASSERT_EQ(page.displayed().size(), 1u);
    EXPECT_EQ(page.displayed()[0].sessions.front().appName, "编辑器");
    // The search text still narrows the list.
    page.setQuery("终端");
    EXPECT_TRUE(page.displayed().empty());
}

TEST_F(TimelinePageModelTest, FiltersExcludeEachOtherAndABlankQueryIsNoFilter) {
    recordSessions(dayWithARun());
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    const std::vector<std::string> folded = ids(page.timeline().foldedItems);
    ASSERT_LT(folded.size(), page.timeline().items.size()) << "the short switches fold into a run";

    page.setQuery(" \n\t ");
    EXPECT_FALSE(page.hasActiveFilter());
    EXPECT_EQ(ids(page.displayed()), folded) << "the list stays folded";

    page.setQuery("短");
    EXPECT_TRUE(page.hasActiveFilter());
    const ActivityTimelineItem &run = page.timeline().foldedItems[1];
    ASSERT_FALSE(run.fragments.empty());
    std::set<std::string> listed;
    for (const ActivityTimelineItem &item : page.displayed()) {
        EXPECT_TRUE(item.fragments.empty()) << "runs are flattened for filtering";
        listed.insert(item.id);
    }
    for (const ActivityTimelineItem &fragment : run.fragments) EXPECT_TRUE(listed.contains(fragment.id));
    EXPECT_EQ(page.foldingNote(page.timeline()), std::nullopt) << "no folding note under a filter";

    page.applyCategory("工作");
    page.toggleFavoritesOnly();
    EXPECT_EQ(page.timelineCategory(), std::nullopt);
    EXPECT_TRUE(page.timelineFavoritesOnly());
    page.toggleNeedsReviewOnly();
    EXPECT_FALSE(page.timelineFavoritesOnly());
    EXPECT_TRUE(page.timelineNeedsReviewOnly());
    page.applyCategory("工作");
    EXPECT_EQ(page.timelineCategory(), "工作");
    EXPECT_FALSE(page.timelineNeedsReviewOnly());
    page.applyCategory("工作");
    EXPECT_EQ(page.timelineCategory(), std::nullopt) << "the selected category chip clears only the category";
    EXPECT_EQ(page.query(), "短");
    page.clearFilters();
    EXPECT_FALSE(page.hasActiveFilter());
    EXPECT_EQ(page.query(), "");

    // The filters outlive a change of day; unfolded runs do not.
    page.setQuery("短");
    page.toggleRun(page.timeline().foldedItems[1]);
    ASSERT_FALSE(page.expandedRunIDs().empty());
    page.setSelectedDate(local("2026-03-02 12:00"));
    EXPECT_EQ(page.query(), "短");
    EXPECT_TRUE(page.expandedRunIDs().empty());
}

TEST_F(TimelinePageModelTest, CardTextsCountEveryRecordedNode) {
    recordSessions(twelveNodes());
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    ASSERT_EQ(page.timeline().recordedNodeCount(), 12);
    EXPECT_EQ(page.cardTrailingText(page.timeline()), std::nullopt) << "none in digest mode";
    page.showRawTimeline();
    EXPECT_EQ(page.cardTrailingText(page.timeline()), "12 条原始记录");
    page.setQuery("找不到的词");
    EXPECT_TRUE(page.displayed().empty());
    EXPECT_EQ(page.noMatches(page.timeline()),
              std::make_pair(std::string("没有符合条件的节点。"),
                             std::string("换一个关键词，或清除筛选查看全部 12 个节点。")));
    EXPECT_EQ(page.cardTrailingText(page.timeline()), "12 条原始记录") << "counted over the day, not the list";

    recordSessions({});
    page.flush();
    EXPECT_EQ(page.noMatches(page.timeline()).first, "这一天还没有记录。");
}

TEST_F(TimelinePageModelTest, TheFoldingNoteCountsFragmentsAndRuns) {
    recordSessions(dayWithARun());
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    EXPECT_EQ(page.foldingNote(page.timeline()),
              "另有 3 段不足 3 分钟的碎片折进 1 条碎片带，逐条证据仍在导出、搜索和证据库里。");
}

TEST_F(TimelinePageModelTest, DismissingTheTitleNoticeIsKeptInTheDefaults) {
    workspace.setTrusted(false);
    activity->setCapturesTitles(true);
    activity->refreshAccessibility();
    TimelinePageModel &page = makeModel(clock);
    EXPECT_EQ(page.titleCaptureNotice(), "窗口标题没有采集到：辅助功能权限未授予。这一天的证据只能记到应用名。");
    page.dismissTitleCaptureNotice();
    EXPECT_EQ(defaults->boolValue("timeline.titleNoticeDismissed"), true);
    EXPECT_EQ(page.titleCaptureNotice(), std::nullopt);
    activity->setCapturesTitles(false);
    activity->setCapturesTitles(true);
    EXPECT_EQ(page.titleCaptureNotice(), std::nullopt) << "gone for good";
}

TEST_F(TimelinePageModelTest, ScrubbingOverAClosedRunOpensItAndReleasingSelectsTheFragment) {
    recordSessions(dayWithARun());
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    page.showRawTimeline();
    const ActivityTimelineItem run = page.timeline().foldedItems[1];
    ASSERT_EQ(run.fragments.size(), 3u);
    const ActivityTimelineItem &fragment = run.fragments[1];
    const Date inside(fragment.start.secondsSince2001() + 20);

    page.scrub(inside, false);
    EXPECT_TRUE(page.expandedRunIDs().contains(run.id));
    EXPECT_TRUE(page.materializeTimelineForFocus());
    ASSERT_TRUE(waitUntil([&] { return !scrolls.empty(); }));
    EXPECT_EQ(scrolls.back(), TimelineScrollTarget::row("fragment-" + fragment.id));
    EXPECT_EQ(page.selectedItemID(), std::nullopt) << "dragging does not select";
    EXPECT_TRUE(inspected.empty());

    // The same row again is a fresh request.
    page.scrub(inside, false);
    ASSERT_TRUE(waitUntil([&] { return scrolls.size() == 2; }));
    page.scrub(inside, true);
    EXPECT_EQ(page.selectedItemID(), fragment.id);
    ASSERT_EQ(inspected.size(), 1u);
    EXPECT_EQ(inspected[0], std::make_pair(fragment.id, "timeline:" + fragment.id));

    // A stretch no row covers: nothing.
    ASSERT_TRUE(waitUntil([&] { return scrolls.size() == 3; }));
    const std::size_t before = scrolls.size();
    page.scrub(local("2026-03-01 03:00"), true);
    serve(20);
    EXPECT_EQ(scrolls.size(), before);
    EXPECT_EQ(page.selectedItemID(), fragment.id);
}

TEST_F(TimelinePageModelTest, ARequestForAnUnknownItemOnlyResetsTheRequest) {
    recordSessions(dayWithARun());
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    page.appear();
    page.setQuery("短");
    page.setRequestedFocusItemID(std::string("no-such-item"));
    // Looked for once the day's build arrived.
    page.flush();
    EXPECT_EQ(page.requestedFocusItemID(), std::nullopt);
    EXPECT_EQ(requestBinding, std::nullopt);
    EXPECT_EQ(page.query(), "短") << "filters stay";
    EXPECT_FALSE(page.materializeTimelineForFocus());
    serve(30);
    EXPECT_TRUE(scrolls.empty());
    EXPECT_TRUE(inspected.empty());
}

TEST_F(TimelinePageModelTest, ARequestForAFragmentClearsFiltersUnfoldsAndSelectsAfterTheCard) {
    recordSessions(dayWithARun());
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    const ActivityTimelineItem run = page.timeline().foldedItems[1];
    const std::string fragmentID = run.fragments[2].id;
    page.setQuery("写作");
    // Made while the page is off screen: carried out when it comes on.
    page.setRequestedFocusItemID(fragmentID);
    EXPECT_EQ(page.requestedFocusItemID(), fragmentID);
    page.appear();
    EXPECT_EQ(page.query(), "");
    EXPECT_TRUE(page.expandedRunIDs().contains(run.id));
    EXPECT_EQ(page.requestedFocusItemID(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !inspected.empty(); }));
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(scrolls[0], TimelineScrollTarget::timelinePanel());
    EXPECT_FALSE(scrollAnimations[0]);
    EXPECT_EQ(scrolls[1], TimelineScrollTarget::row("fragment-" + fragmentID));
    EXPECT_EQ(inspected.back(), std::make_pair(fragmentID, "timeline:" + fragmentID));
    EXPECT_EQ(inspectorFocus, "timeline:" + fragmentID);
    EXPECT_EQ(page.selectedItemID(), fragmentID);
    EXPECT_EQ(page.scrollTarget(), std::nullopt);
    EXPECT_EQ(page.pendingFocusRowID(), std::nullopt);
}

TEST_F(TimelinePageModelTest, StoreChangesInOneTurnRebuildOnceAndTypingRebuildsNothing) {
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    page.flush();
    const int before = page.evaluationCount();
    ASSERT_TRUE(diary->addQuickCapture("一", std::nullopt, local("2026-03-01 10:00")));
    ASSERT_TRUE(diary->addQuickCapture("二", std::nullopt, local("2026-03-01 10:05")));
    recordSessions({session("写作", local("2026-03-01 09:00"), 600)});
    // The build runs on a worker, beside the reads of the day's digest inputs.
    ASSERT_TRUE(waitUntil([&] { return page.evaluationCount() > before; }));
    serve(20);
    EXPECT_EQ(page.evaluationCount(), before + 1);

    int journalSignals = 0;
    QObject::connect(&page, &TimelinePageModel::journalChanged, [&] { ++journalSignals; });
    page.setJournalText("今");
    page.setJournalText("今天");
    serve(20);
    EXPECT_GT(journalSignals, 0);
    EXPECT_EQ(page.evaluationCount(), before + 1) << "keystrokes refresh only the journal card";
}

TEST_F(TimelinePageModelTest, ADayReadBeforeAStoreChangeStaysReadableUntilTheTurnEnds) {
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    recordSessions({session("写作", local("2026-03-01 09:00"), 600)});
    page.flush();
    const ActivityTimeline &before = page.timeline();
    const std::size_t count = before.items.size();
    ASSERT_GT(count, 0u);
    // A store change inside the turn, and a view that asks again: a new evaluation.
    const int evaluations = page.evaluationCount();
    recordSessions({session("写作", local("2026-03-01 09:00"), 600), session("阅读", local("2026-03-01 11:00"), 600)});
    const ActivityTimeline &after = page.timeline();
    ASSERT_EQ(page.evaluationCount(), evaluations + 1);
    EXPECT_GT(after.items.size(), count);
    // What was read before is still there, as it was.
    EXPECT_EQ(before.items.size(), count);
}

TEST_F(TimelinePageModelTest, NowTextsFollowTheClockOnlyWhileTodayIsShown) {
    timing.nowRefreshInterval = 15;
    TimelinePageModel &page = makeModel(clock);
    page.appear();
    page.flush();
    int before = page.evaluationCount();
    serve(100);
    EXPECT_GE(page.evaluationCount(), before + 2);
    page.setSelectedDate(local("2026-03-01 12:00"));
    page.flush();
    before = page.evaluationCount();
    serve(100);
    EXPECT_EQ(page.evaluationCount(), before) << "a past day does not tick";
}

// MARK: Digest refresh

TEST_F(TimelinePageModelTest, ThreeQuickChangesGiveOneOrganise) {
    // The quiet time is long against the three writes, so a loaded machine
    // cannot split them into two refreshes.
    timing.changeDelay = 1500;
    TimelinePageModel &page = makeModel(clock);
    timing.restoreDelay = 10'000;
    page.appear();
    std::vector<ActivitySession> sessions;
    for (int change = 0; change < 3; ++change) {
        sessions.push_back(session("写作", Date(local("2026-03-02 09:00").secondsSince2001() + change * 1200), 600));
        if (change == 2) {
            sessions.push_back(session("浏览器", local("2026-03-02 11:00"), 600));
            sessions.push_back(session("终端", local("2026-03-02 12:00"), 600));
        }
        recordSessions(sessions);
        serve(10);
    }
    EXPECT_TRUE(organised.empty());
    ASSERT_TRUE(waitUntil([&] { return !organised.empty(); }));
    serve(150);
    ASSERT_EQ(organised.size(), 1u);
    EXPECT_EQ(organised[0].inputs.sourceSummary, "活动更新后自动整理 · 5 段活动");
    EXPECT_EQ(organised[0].inputs.dayKey, "2026-03-02");
}

TEST_F(TimelinePageModelTest, ARestoreOrganisesTheDayAndASwitchWithinTheDelayNeverTheFirst) {
    ASSERT_TRUE(diary->addQuickCapture("午饭后散步", std::nullopt, local("2026-03-01 13:00")));
    recordSessions({session("写作", local("2026-03-01 09:00"), 600)});
    timing.restoreDelay = 100;
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    page.appear();
    page.setSelectedDate(local("2026-03-02 12:00"));
    ASSERT_TRUE(waitUntil([&] { return !organised.empty(); }));
    serve(150);
    ASSERT_EQ(organised.size(), 1u);
    EXPECT_EQ(organised[0].inputs.dayKey, "2026-03-02");
    EXPECT_EQ(organised[0].inputs.sourceSummary, "时间线自动整理 · 0 段活动 · 0 条快记");

    page.setSelectedDate(local("2026-03-01 12:00"));
    ASSERT_TRUE(waitUntil([&] { return organised.size() == 2; }));
    EXPECT_EQ(organised[1].inputs.sourceSummary, "时间线自动整理 · 1 段活动 · 1 条快记");
    EXPECT_TRUE(organised[1].inputs.entries.empty()) << "a day without a diary entry hands none";
}

TEST_F(TimelinePageModelTest, WithCollectionOffNothingIsOrganisedAndADayChangeClearsTheStaleFlag) {
    storeDigest("2026-03-01", "an older fingerprint");
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    holdOrganise = true;
    page.appear();
    ASSERT_TRUE(waitUntil([&] { return page.digest().has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return page.isDigestStale(); }));

    ingestion->setEnabled(false);
    serve(50);
    const std::size_t before = organised.size();
    page.setSelectedDate(local("2026-03-02 12:00"));
    EXPECT_FALSE(page.isDigestStale());
    page.setSelectedDate(local("2026-03-01 12:00"));
    EXPECT_FALSE(page.isDigestStale()) << "nothing computed while collection is off";
    ASSERT_TRUE(waitUntil([&] { return page.digest().has_value(); })) << "the stored digest is still restored";
    recordSessions({session("写作", local("2026-03-01 09:00"), 600)});
    serve(150);
    EXPECT_EQ(organised.size(), before);
}

TEST_F(TimelinePageModelTest, AnOrganiseOfDayAFinishingOnDayBChangesNothingThere) {
    storeDigest("2026-03-01", "an older fingerprint");
    storeDigest("2026-03-02", "another older fingerprint");
    holdOrganise = true;
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    page.appear();
    ASSERT_TRUE(waitUntil([&] { return !organised.empty(); }));
    EXPECT_TRUE(page.isGenerating());

    holdOrganise = false;
    organiseResult = false;
    page.setSelectedDate(local("2026-03-02 12:00"));
    EXPECT_FALSE(page.isGenerating()) << "day A's spinner is not B's";
    EXPECT_TRUE(waitUntil([&] { return page.isDigestStale(); }));
    // Day A's organise ends now, successfully.
    organised[0].done(true);
    EXPECT_TRUE(page.isDigestStale()) << "A's result does not clear B's flag";
    EXPECT_EQ(page.digestError(), std::nullopt);
}

TEST_F(TimelinePageModelTest, TheDaysDigestRunAndItsErrorShowWhoeverStartedTheRun) {
    // The real AI store against a loopback model that answers prose: no digest comes back.
    ZurevEdaveTest::FakeChatServer server;
    server.setAnswerer([](const ZurevEdaveTest::CapturedChat &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return std::string("今天主要在写作。");
    });
    ai->setSelectedProfileID("P1");
    ai->setEndpoint(server.endpoint());
    ai->recordRequest(true, "ok");
    ASSERT_TRUE(ai->hasVerifiedConnection());
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    EXPECT_FALSE(page.isGenerating());

    // The Today page asks for the day's report, which first organises the day.
    AIAssistantStore::DayRecords day;
    day.sessions = {session("写作", local("2026-03-01 09:00"), 1800)};
    bool finished = false;
    ai->runAnalysisDaily(day, "2026-03-01", "2026-03-01", "Today · 1 段实时片段 · 0 条快记",
                         [&](bool) { finished = true; });
    EXPECT_TRUE(page.isGenerating());
    EXPECT_EQ(page.digestError(), std::nullopt);
    page.setSelectedDate(local("2026-03-02 12:00"));
    EXPECT_FALSE(page.isGenerating()) << "another day's run";
    page.setSelectedDate(local("2026-03-01 12:00"));
    EXPECT_TRUE(page.isGenerating());

    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(page.isGenerating());
    EXPECT_FALSE(page.digest());
    EXPECT_EQ(page.digestError(), std::string(AIAssistantStore::unverifiedText));
    page.setSelectedDate(local("2026-03-02 12:00"));
    EXPECT_EQ(page.digestError(), std::nullopt) << "the error is that day's only";
}

TEST_F(TimelinePageModelTest, ASuccessfulOrganiseOfTheDayOnScreenClearsTheStaleFlag) {
    storeDigest("2026-03-01", "an older fingerprint");
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    holdOrganise = true;
    page.appear();
    EXPECT_TRUE(waitUntil([&] { return page.isDigestStale(); }));
    ASSERT_TRUE(waitUntil([&] { return !organised.empty(); }));
    organised[0].done(true);
    EXPECT_FALSE(page.isDigestStale());
}

TEST_F(TimelinePageModelTest, TheDigestShownIsTheDaysOwnAndPendingOrganiseFollowsIt) {
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    timing.restoreDelay = 10'000;
    EXPECT_TRUE(page.showsPendingOrganise());
    page.showRawTimeline();
    EXPECT_FALSE(page.showsPendingOrganise()) << "only in digest mode";
    page.showDigest();
    storeDigest("2026-03-01", "f");
    page.restoreAndRefreshDigest();
    ASSERT_TRUE(waitUntil([&] { return page.digest().has_value(); }));
    EXPECT_EQ(page.digest()->overview, "这一天主要在写作");
    EXPECT_FALSE(page.showsPendingOrganise());
    page.setSelectedDate(local("2026-03-02 12:00"));
    EXPECT_FALSE(page.digest()) << "another day's digest is not shown";
}

TEST_F(TimelinePageModelTest, AStoredRunRestoresOnlyInDigestModeWithoutADigest) {
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    timing.restoreDelay = 10;
    page.appear();
    ASSERT_TRUE(waitUntil([&] { return organised.size() == 1; }));

    page.showRawTimeline();
    ZurevEdavePlatform::Notifier::instance().postAnalysisRunDidChange();
    serve(60);
    EXPECT_EQ(organised.size(), 1u) << "the raw list restores nothing";

    page.showDigest();
    ASSERT_TRUE(waitUntil([&] { return organised.size() == 2; })) << "the digest chip restores on every tap";
    ZurevEdavePlatform::Notifier::instance().postAnalysisRunDidChange();
    ASSERT_TRUE(waitUntil([&] { return organised.size() == 3; }));

    storeDigest("2026-03-01", "f");
    page.restoreAndRefreshDigest();
    ASSERT_TRUE(waitUntil([&] { return organised.size() == 4; }));
    ZurevEdavePlatform::Notifier::instance().postAnalysisRunDidChange();
    serve(60);
    EXPECT_EQ(organised.size(), 4u) << "a digest for the day is already shown";
}

// The day's browser visits and fingerprint are read on a worker: a day move
// and a store change read nothing of them on the window's thread, the stale
// flag and the organise wait for the worker, and an answer for the day the
// user left is never used.
TEST_F(TimelinePageModelTest, TheDaysStoredInputsAreReadOffTheWindowThreadAndOnlyTheLastDaysAreUsed) {
    ai->setIncludePlaceNames(true);
    recordSessions({session("写作", local("2026-03-01 09:00"), 600), session("终端", local("2026-03-02 09:00"), 600)});
    ASSERT_TRUE(legacy->transaction([](sqlite3 *db) {
        return sqlite3_exec(db,
                            "INSERT INTO chrome_visits (date, url, title, domain, visited_at, visit_count) VALUES "
                            "('2026-03-02', 'https://example.com/b', '乙日', 'example.com', NULL, 1)",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    }));
    // Day A's digest describes older inputs; day B has none.
    storeDigest("2026-03-01", "an older fingerprint");
    timing.restoreDelay = 10;
    timing.changeDelay = 10;
    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(facts->db());
    ZurevEdaveTest::watchLegacy(trace, *legacy);
    TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
    {
        ZurevEdaveTest::HeldThreadPool held;
        page.appear();
        page.setSelectedDate(local("2026-03-02 12:00"));
        serve(60);
        EXPECT_TRUE(organised.empty()) << "the refresh waits for the day's inputs";
        EXPECT_TRUE(page.hasPendingDigestRefresh());
        EXPECT_FALSE(page.isDigestStale());
    }
    ASSERT_TRUE(waitUntil([&] { return !organised.empty(); }));
    serve(100);
    ASSERT_EQ(organised.size(), 1u);
    EXPECT_EQ(organised[0].inputs.dayKey, "2026-03-02");
    ASSERT_EQ(organised[0].inputs.browserVisits.size(), 1u);
    EXPECT_EQ(organised[0].inputs.browserVisits[0].title, "乙日");
    EXPECT_EQ(organised[0].inputs.sessions.size(), 1u);
    EXPECT_FALSE(page.isDigestStale()) << "day A's answer never reaches day B";

    // A store change asks again, with what the stores hold now.
    recordSessions({session("写作", local("2026-03-01 09:00"), 600), session("终端", local("2026-03-02 09:00"), 600),
                    session("浏览器", local("2026-03-02 10:00"), 600)});
    ASSERT_TRUE(waitUntil([&] { return organised.size() == 2; }));
    EXPECT_EQ(organised[1].inputs.sessions.size(), 2u);
    EXPECT_EQ(organised[1].inputs.browserVisits.size(), 1u);
    EXPECT_EQ(ZurevEdaveTest::digestReadsOnWindowThread(trace), std::vector<std::string>{});
}

// The day's stored AI results are read on a worker: opening the page and
// moving between days read none of them on the window's thread, the day's
// digest shows once its read arrives, and the read of a day the user has
// left by then is never restored.
TEST_F(TimelinePageModelTest, TheDaysStoredResultsAreReadOffTheWindowThreadAndALeftDaysNeverRestored) {
    for (const char *day : {"2026-03-01", "2026-03-02"}) {
        TimelineDigest digest;
        digest.dayKey = day;
        digest.overview = std::string(day) + " 的整理";
        digest.sourceFingerprint = "f";
        storeDigest(digest);
    }
    ASSERT_TRUE(legacy->transaction([](sqlite3 *db) {
        return sqlite3_exec(db,
                            "INSERT INTO ai_results (result_key, start_date, end_date, task, model, answer, "
                            "source_summary, created_at, is_local) VALUES ('k', '2026-03-02', '2026-03-02', "
                            "'analysisDaily', 'm', '旧库里的日报', '', '2026-03-02T10:00:00Z', 1)",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    }));
    // No organise starts while the test looks.
    timing.restoreDelay = 600'000;
    struct Case {
        const char *name;
        std::vector<std::string> moves;
        // The days whose digest was ever restored, in order; the last one shows.
        std::vector<std::string> restored;
        bool legacyDaily;
        // The moves come once the first day's read ended on its worker, before it arrived.
        bool afterTheRead = false;
    } cases[] = {
        {"the day opened", {}, {"2026-03-01"}, false},
        {"a move", {"2026-03-02"}, {"2026-03-02"}, true},
        {"a move and back before the read arrived", {"2026-03-02", "2026-03-01"}, {"2026-03-01"}, false},
        {"two moves, to a day with nothing stored", {"2026-03-02", "2026-03-03"}, {}, false},
        {"a move once the first day was read", {"2026-03-02"}, {"2026-03-02"}, true, true},
        {"a move to a day with nothing stored once the first day was read", {"2026-03-03"}, {}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing of the days shown from the case before.
        ai->restoreAnalysisResults("2026-02-01", "2026-02-01");
        ASSERT_FALSE(ai->state(AITask::timelineDigest));
        std::vector<std::string> restored;
        const QMetaObject::Connection watching = QObject::connect(ai.get(), &AIAssistantStore::changed, [&] {
            const std::optional<AITaskState> state = ai->state(AITask::timelineDigest);
            if (state && state->archivedRangeKey && state->answer) {
                const std::string day = state->archivedRangeKey->substr(2);
                if (restored.empty() || restored.back() != day) restored.push_back(day);
            }
        });
        ZurevEdaveTest::SQLiteThreadTrace trace;
        trace.watch(facts->db());
        ZurevEdaveTest::watchLegacy(trace, *legacy);
        TimelinePageModel &page = makeModel(local("2026-03-01 12:00"));
        if (c.afterTheRead) {
            page.appear();
            ASSERT_TRUE(ZurevEdaveTest::waitForLegacyResultReads(trace, 1));
            for (const std::string &day : c.moves) page.setSelectedDate(local(day + " 12:00"));
        } else {
            ZurevEdaveTest::HeldThreadPool held;
            page.appear();
            for (const std::string &day : c.moves) page.setSelectedDate(local(day + " 12:00"));
            serve(30);
            EXPECT_FALSE(page.digest()) << "nothing is restored before the read arrives";
        }
        ASSERT_TRUE(waitUntil([&] { return !page.isRestoring(); }));
        EXPECT_EQ(restored, c.restored);
        if (!c.restored.empty()) {
            ASSERT_TRUE(page.digest());
            EXPECT_EQ(page.digest()->overview, c.restored.back() + " 的整理");
        }
        const std::optional<AITaskState> daily = ai->state(AITask::analysisDaily);
        EXPECT_EQ(daily && daily->answer == std::optional<std::string>("旧库里的日报"), c.legacyDaily)
            << "the older database's result comes with the day's read";
        EXPECT_EQ(ZurevEdaveTest::storedResultReads(trace.takenOnWindowThread()), std::vector<std::string>{});
        EXPECT_FALSE(ZurevEdaveTest::storedResultReads(trace.taken()).empty()) << "read on a worker";
        QObject::disconnect(watching);
        model.reset();
    }
}

TEST_F(TimelinePageModelTest, ChangesWhileTheRawListIsShownLeaveThePendingRefreshAlone) {
    timing.restoreDelay = 10'000;
    timing.changeDelay = 80;
    TimelinePageModel &page = makeModel(clock);
    page.appear();
    recordSessions({session("写作", local("2026-03-02 09:00"), 600)});
    serve(10);
    page.showRawTimeline();
    recordSessions({session("写作", local("2026-03-02 09:00"), 600), session("终端", local("2026-03-02 10:00"), 600)});
    ASSERT_TRUE(waitUntil([&] { return !organised.empty(); }));
    serve(120);
    ASSERT_EQ(organised.size(), 1u);
    EXPECT_EQ(organised[0].inputs.sourceSummary, "活动更新后自动整理 · 1 段活动") << "the first change's snapshot";
}

// MARK: Journal card

TEST_F(TimelinePageModelTest, TypingSavesADraftAndSavingCountsCharacters) {
    TimelinePageModel &page = makeModel(clock);
    EXPECT_EQ(page.journalTitle(), "今天想留下什么？");
    EXPECT_EQ(page.journalDetail(), std::nullopt);
    EXPECT_FALSE(page.showsJournalEditor());

    page.setJournalText("已经");
    EXPECT_TRUE(page.showsJournalEditor()) << "a dirty buffer shows the editor";
    EXPECT_EQ(page.journalDetail(), "草稿未保存");
    EXPECT_EQ(page.journalStatus(), "正在加密保存草稿…");
    ASSERT_TRUE(waitUntil([&] { return page.journalStatus() == std::optional<std::string>("草稿已加密保存在本机"); }));

    page.setJournalText("已保存");
    page.saveJournal();
    EXPECT_EQ(page.journalError(), std::nullopt);
    EXPECT_FALSE(page.journalBuffer().isDirty);
    EXPECT_EQ(page.journalDetail(), "已保存 3 字");
    EXPECT_EQ(page.journalCountText(), "3 字");
    EXPECT_EQ(page.journalStatus(), std::nullopt);
    ASSERT_TRUE(feedback->message());
    EXPECT_EQ(feedback->message()->text, QStringLiteral("已保存今天的记录"));
    EXPECT_FALSE(page.showsJournalEditor()) << "open only because of the dirty buffer";

    page.setSelectedDate(local("2026-03-01 12:00"));
    EXPECT_EQ(page.journalTitle(), TimelinePageTexts::monthDay(local("2026-03-01 12:00")) + "想留下什么？");
}

TEST_F(TimelinePageModelTest, ADayWithUnsavedEditsOpensTheEditorAndDiscardFallsBack) {
    TimelinePageModel &page = makeModel(clock);
    page.setJournalText("还没保存");
    page.setSelectedDate(local("2026-03-01 12:00"));
    EXPECT_FALSE(page.isJournalExpanded());
    page.setSelectedDate(clock);
    EXPECT_TRUE(page.isJournalExpanded()) << "the editor opens by itself on a day with unsaved edits";
    page.askToDiscard();
    EXPECT_TRUE(page.showsDiscardConfirmation());
    page.confirmDiscard();
    EXPECT_FALSE(page.journalBuffer().isDirty);
    EXPECT_EQ(page.journalBuffer().text, "");
    EXPECT_TRUE(page.isJournalExpanded()) << "a discard leaves the expansion as it was";
}

TEST_F(TimelinePageModelTest, AnOpenRequestExpandsTheEditorAndScrollsToIt) {
    TimelinePageModel &page = makeModel(clock);
    page.setShouldExpandJournalEditor(true);
    EXPECT_FALSE(page.isJournalExpanded()) << "off screen: waits";
    page.appear();
    EXPECT_TRUE(page.isJournalExpanded());
    EXPECT_EQ(journalRequestBinding, false);
    ASSERT_TRUE(waitUntil([&] { return !scrolls.empty(); }));
    EXPECT_EQ(scrolls[0], TimelineScrollTarget::journal());
}

class UnreadableDiaryPageTest : public PageFixture {
protected:
    void SetUp() override {
        unreadableDiary = true;
        PageFixture::SetUp();
    }
};

TEST_F(UnreadableDiaryPageTest, SavingReportsTheRefusalAndKeepsTheText) {
    ASSERT_TRUE(diary->localStateReadFailed());
    TimelinePageModel &page = makeModel(clock);
    page.setJournalText("不能丢");
    page.saveJournal();
    EXPECT_EQ(page.journalError(), "本地日记尚未成功读取，暂时不能保存。");
    ASSERT_TRUE(feedback->message());
    EXPECT_EQ(feedback->message()->text, QStringLiteral("保存失败：本地日记尚未成功读取，暂时不能保存。"));
    EXPECT_TRUE(page.journalBuffer().isDirty);
    EXPECT_EQ(page.journalBuffer().text, "不能丢");
}
