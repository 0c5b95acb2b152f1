#include <gtest/gtest.h>

#include "TimelineTestSupport.h"
#include "app/Timeline/TimelineHandOffs.h"

using namespace TimelineTest;
using namespace ZurevEdaveMac;

TEST(TimelineHandOffsTest, DigestCandidatesCarryTheRowsAsBuilt) {
    const auto annotated = session(1, at(9), at(9, 30), "工作", "Xcode");
    std::vector<ActivitySession> sessions = {annotated};
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(session(10 + i, at(10, i * 2), at(10, i * 2, 50), i % 2 ? "娱乐" : "工作", "微信"));
    }
    const ActivityTimeline timeline = build(sessions, {note(1, at(11))}, {},
                                            {{*TimelineAnnotation::key(annotated), annotation("", "", "", "", true)}});
    const auto candidates = digestCandidates(timeline.foldedItems);
    ASSERT_EQ(candidates.size(), timeline.foldedItems.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto &item = timeline.foldedItems[i];
        EXPECT_EQ(candidates[i].id, item.id);
        EXPECT_EQ(candidates[i].start, item.start);
        EXPECT_EQ(candidates[i].sessions, item.sessions);
        EXPECT_EQ(candidates[i].annotationKey, item.annotationKey);
        EXPECT_EQ(candidates[i].fragmentSessions.size(), item.fragments.size());
    }
    EXPECT_EQ(candidates[0].annotationIsReviewed, true);
    EXPECT_EQ(candidates[1].kind, TimelineDigestCandidate::Kind::gap);
    EXPECT_EQ(candidates[2].fragmentSessions.size(), 3u);
    EXPECT_EQ(candidates[3].kind, TimelineDigestCandidate::Kind::capture);
    EXPECT_FALSE(candidates[3].annotationIsReviewed);
}

TEST(TimelineHandOffsTest, TheDayReportReadsTheSnapshot) {
    const ActivityTimeline timeline =
        build({session(1, at(9), at(9, 30), "工作", "Xcode"), session(2, at(14), at(14, 20), "学习", "Safari", "论文")},
              {note(1, at(12), "午饭")});
    FusedDayStats stats;
    stats.conflicts = {"屏幕时间与实时记录相差 1 小时 5 分"};
    const auto snapshot = TimelineAnalysisSnapshot::make(timeline, stats, calendar(), 3);
    const DayReportSnapshot report = dayReportSnapshot(snapshot);
    EXPECT_EQ(report.sessionCount, 2);
    EXPECT_EQ(report.totalDuration, 3000);
    ASSERT_EQ(report.items.size(), timeline.items.size());
    EXPECT_EQ(report.items[0].duration, 1800);
    EXPECT_EQ(report.appUsage, (std::vector<UsageTotal>{{"Xcode", 1800}, {"Safari", 1200}}));
    EXPECT_EQ(report.timeBuckets, (std::vector<UsageTotal>{{"上午", 1800}, {"下午", 1200}}));
    ASSERT_EQ(report.insights.size(), snapshot.insights.size());
    EXPECT_EQ(report.insights[0].id, snapshot.insights[0].id());
    EXPECT_EQ(report.insights[0].kind, "userNote");
    EXPECT_EQ(report.conflicts, stats.conflicts);
    const LocalDayReport local = LocalDayReportBuilder::make(report, "", LocalDayReportKind::noEvidence);
    EXPECT_EQ(local.kind, LocalDayReportKind::observedFacts);
}
