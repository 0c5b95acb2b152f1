#include <gtest/gtest.h>

#include "TimelineTestSupport.h"
#include "app/Timeline/TimelineAnalysis.h"
#include "support/ScopedEnv.h"

using namespace TimelineTest;
using namespace ZurevEdaveMac;
using Kind = ActivityTimelineItem::Kind;

namespace {

std::vector<std::string> insightIDs(const std::vector<TimelineAnalysisInsight> &insights) {
    std::vector<std::string> result;
    for (const auto &insight : insights) result.push_back(insight.id());
    return result;
}

}  // namespace

TEST(TimelineAnalysisTest, TimePerPartOfTheDaySplitsAtClockHours) {
    struct Case {
        const char *what;
        std::vector<ActivitySession> sessions;
        std::vector<TimelineTimeBucket> buckets;
    };
    const Case cases[] = {
        {"04:50–05:10", {session(1, at(4, 50), at(5, 10))}, {{"凌晨", 600}, {"上午", 600}}},
        {"11:59:30–12:00:30", {session(1, at(11, 59, 30), at(12, 0, 30))}, {{"上午", 30}, {"下午", 30}}},
        {"09:15–09:45", {session(1, at(9, 15), at(9, 45))}, {{"上午", 1800}}},
        {"evening before early morning",
         {session(1, at(20), at(22, 30)), session(2, at(1), at(1, 0, 1))},
         {{"凌晨", 1}, {"晚上", 9000}}},
        {"end before start", {session(1, at(14), at(13))}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TimelineAnalysisSnapshot::splitByTimeOfDay(c.sessions, calendar()), c.buckets) << c.what;
    }
    // The hours are the calendar's: 04:50 in Shanghai is 20:50 UTC.
    EXPECT_EQ(TimelineAnalysisSnapshot::splitByTimeOfDay({session(1, at(4, 50), at(5, 10))},
                                                         ZurevEdavePlatform::Calendar::withTimeZone("UTC")),
              (std::vector<TimelineTimeBucket>{{"晚上", 1200}}));
}

TEST(TimelineAnalysisTest, TotalsByApplicationAndCategory) {
    const std::vector<ActivitySession> sessions = {
        session(1, at(9), at(9, 10), "工作", "App 10"), session(2, at(10), at(10, 10), "学习", "App 2"),
        session(3, at(11), at(11, 5), "工作", "Safari", std::nullopt, "com.apple.Safari"),
        session(4, at(12), at(12, 5), "工作", "Safari", std::nullopt, "org.other.safari"),
        session(5, at(13), at(12, 30), "娱乐", "Broken")};
    const auto byApp =
        TimelineAnalysisSnapshot::aggregate(sessions, [](const ActivitySession &s) { return s.appName; });
    EXPECT_EQ(byApp, (std::vector<TimelineAppUsage>{{"App 2", 600}, {"App 10", 600}, {"Safari", 600}, {"Broken", 0}}));
    const auto byCategory =
        TimelineAnalysisSnapshot::aggregate(sessions, [](const ActivitySession &s) { return s.category; });
    EXPECT_EQ(byCategory, (std::vector<TimelineAppUsage>{{"工作", 1200}, {"学习", 600}, {"娱乐", 0}}));
    // Unequal totals: longer first whatever the name.
    EXPECT_EQ(TimelineAnalysisSnapshot::aggregate(
                  {session(1, at(9), at(9, 1), "工作", "App 2"), session(2, at(9, 1), at(9, 3), "工作", "App 10")},
                  [](const ActivitySession &s) { return s.appName; })[0]
                  .name,
              "App 10");
}

TEST(TimelineAnalysisTest, InsightsPreferWhatTheUserWroteThenWhatNeedsReview) {
    const auto noted = session(3, at(13), at(13, 40), "学习", "Safari");
    const std::vector<ActivitySession> sessions = {
        session(1, at(8), at(8, 30), "工作", "Xcode"),                // long, unexplained: 1800 s
        session(2, at(9), at(9, 25), "娱乐", "视频"),                 // long, unexplained: 1500 s
        noted,                                                        // annotated and long
        session(4, at(15), at(15, 10), "工作", "Xcode", "main.cpp"),  // an observation
    };
    const std::vector<QuickCapture> notes = {note(1, at(14), "午饭"), note(2, at(7), "早起")};
    const ActivityTimeline timeline =
        build(sessions, notes, {}, {{*TimelineAnnotation::key(noted), annotation("读论文", "读论文", "图书馆")}});

    EXPECT_TRUE(TimelineAnalysisSnapshot::makeInsights(timeline.items, std::nullopt, 0).empty());
    EXPECT_TRUE(TimelineAnalysisSnapshot::makeInsights(timeline.items, std::nullopt, -1).empty());

    const auto three = TimelineAnalysisSnapshot::makeInsights(timeline.items, std::nullopt, 3);
    ASSERT_EQ(three.size(), 3u);
    for (const auto &insight : three) EXPECT_EQ(insight.kind, TimelineInsightKind::userNote);
    EXPECT_EQ(three[0].title, "早起");
    EXPECT_EQ(three[0].detail, "手动快记");
    EXPECT_EQ(three[1].title, "读论文");
    EXPECT_EQ(three[1].detail, "图书馆") << "the note equal to the title is left out";
    EXPECT_EQ(three[2].title, "午饭");

    const auto all = TimelineAnalysisSnapshot::makeInsights(timeline.items, std::nullopt, 100);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[3].kind, TimelineInsightKind::needsReview);
    EXPECT_EQ(all[3].title, "这段活动还没有说明");
    EXPECT_EQ(all[3].detail, "Xcode · 20 分钟没有可说明的证据");
    EXPECT_EQ(all[4].item.sessions[0].appName, "视频");
    EXPECT_EQ(all[5].kind, TimelineInsightKind::observation);
    EXPECT_EQ(all[5].title, "main.cpp");
    EXPECT_EQ(all[5].detail, "10 分钟") << "the evidence line equals the narrative";
    EXPECT_EQ(all[5].id(), "observation:" + all[5].item.id);
    EXPECT_EQ(all[5].evidenceReferences(), std::vector<std::string>{"raw:" + sessions[3].id.uuidString()});
    EXPECT_EQ(all[0].evidenceReferences(), std::vector<std::string>{"capture:" + notes[1].id.uuidString()});
    {
        // Clock texts are in the process's time zone.
        ZurevEdaveTest::ScopedEnv zone("TZ", std::string("Asia/Shanghai"));
        EXPECT_EQ(all[0].timeRange(), "07:00");
        EXPECT_EQ(all[5].timeRange(), "15:00–15:10");
    }

    // The item holding the day's longest session is never an observation.
    EXPECT_EQ(TimelineAnalysisSnapshot::makeInsights(timeline.items, sessions[3].id, 100).size(), 5u);
}

TEST(TimelineAnalysisTest, NeedsReviewRanksByEffectiveLengthAndObservationsBySessionTime) {
    // 600 s of sessions over a 1500 s span outranks 1400 s over 1400 s; equal lengths come earliest first.
    auto spanned = activityItem({session(1, at(9), at(9, 10), "工作", "A")});
    spanned.end = at(9, 25);
    auto solid = activityItem({session(2, at(8), at(8, 23, 20), "工作", "B")});
    auto early = activityItem({session(3, at(6), at(6, 23, 20), "工作", "C")});
    const auto reviews = TimelineAnalysisSnapshot::makeInsights({solid, spanned, early}, std::nullopt, 10);
    ASSERT_EQ(reviews.size(), 3u);
    EXPECT_EQ(reviews[0].item.id, spanned.id);
    EXPECT_EQ(reviews[1].item.id, early.id);
    EXPECT_EQ(reviews[2].item.id, solid.id);

    // Both described by window titles, so neither needs review.
    auto sparse = activityItem({session(4, at(10), at(10).addingSeconds(1000), "工作", "A", "a.txt")});
    sparse.end = at(10, 50);
    auto dense = activityItem({session(5, at(11), at(11, 20), "工作", "B", "b.txt")});
    dense.end = at(11).addingSeconds(1300);
    auto zero = activityItem({session(6, at(12), at(11), "工作", "C", "c.txt")});
    ActivityTimelineItem place;
    place.kind = Kind::place;
    place.id = "place-1";
    place.placeMarker = marker(1, at(7), "家", "醒来");
    place.start = place.end = at(7);
    const auto observations = TimelineAnalysisSnapshot::makeInsights({sparse, dense, zero, place}, std::nullopt, 10);
    ASSERT_EQ(observations.size(), 3u);
    EXPECT_EQ(observations[0].item.id, dense.id);
    EXPECT_EQ(observations[1].item.id, sparse.id);
    EXPECT_EQ(observations[2].title, "家");
    EXPECT_EQ(observations[2].detail, "醒来");
    EXPECT_EQ(observations[2].evidenceReferences(),
              std::vector<std::string>{"raw:" + place.placeMarker->id.uuidString()});
}

TEST(TimelineAnalysisTest, BlankOrReviewedAnnotationsMakeNoUserNote) {
    auto blank = activityItem({session(1, at(8), at(8, 30))});
    blank.annotation = annotation(" ", "\n");
    auto reviewed = activityItem({session(2, at(9), at(9, 30))});
    reviewed.annotation = annotation("", "", "", "", true);
    const auto insights = TimelineAnalysisSnapshot::makeInsights({blank, reviewed}, std::nullopt, 10);
    EXPECT_EQ(insightIDs(insights),
              (std::vector<std::string>{"needsReview:" + blank.id, "observation:" + reviewed.id}));
    EXPECT_EQ(parseTimelineInsightKind("userNote"), TimelineInsightKind::userNote);
    EXPECT_FALSE(parseTimelineInsightKind("note"));
}

TEST(TimelineAnalysisTest, SnapshotOfAHeavyDay) {
    const auto day = ZurevEdaveTest::makeHeavyDay();
    const ActivityTimeline timeline = ActivityTimelineEngine::build(
        day.date, day.sessions, day.captures, day.placeMarkers, true, day.calendar, day.annotations);
    FusedDayStats stats;
    stats.longestSession = timeline.sessions.front();
    const auto snapshot = TimelineAnalysisSnapshot::make(timeline, stats, day.calendar, 3);
    EXPECT_EQ(snapshot.insights.size(), 3u);
    double apps = 0, categories = 0, buckets = 0;
    for (const auto &usage : snapshot.appUsage) apps += usage.duration;
    for (const auto &usage : snapshot.categoryUsage) categories += usage.duration;
    for (const auto &bucket : snapshot.timeBuckets) buckets += bucket.duration;
    EXPECT_NEAR(apps, timeline.totalDuration(), 1e-6);
    EXPECT_NEAR(categories, timeline.totalDuration(), 1e-6);
    EXPECT_NEAR(buckets, timeline.totalDuration(), 1e-6);
    EXPECT_EQ(snapshot.timeBuckets.size(), 4u);
    // Without sessions: no usage, but notes still make insights.
    const auto quiet = TimelineAnalysisSnapshot::make(build({}, {note(1, at(9))}), {}, calendar(), 3);
    EXPECT_TRUE(quiet.appUsage.empty());
    EXPECT_TRUE(quiet.timeBuckets.empty());
    EXPECT_EQ(quiet.insights.size(), 1u);
}
