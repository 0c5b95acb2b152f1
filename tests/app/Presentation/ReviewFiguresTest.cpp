// The review page's figures: the period of a selected day, the texts of the
// summary, rhythm and distribution, the busiest switching day and the chips
// of the AI reading.

#include <gtest/gtest.h>

#include "app/Views/Today/TodayTestSupport.h"
#include "app/Analysis/LocalReports.h"
#include "app/Presentation/ReviewFigures.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

Date noonOf(const std::string &day, const Calendar &calendar = shanghai()) {
    return calendar.parseDayKey(day)->addingSeconds(12 * 3600.0);
}

}  // namespace

TEST(ReviewFigures, PeriodEndsYesterdayForTodayAndOnAnyOtherSelectedDay) {
    app();
    const Calendar calendar = shanghai();
    const Date now = noonOf("2026-05-10");
    struct Case {
        const char *selected;
        int range;
        const char *start;
        const char *end;
        const char *month;
    } cases[] = {
        {"2026-05-10", 7, "2026-05-03", "2026-05-09", "2026-05"},
        {"2026-05-10", 30, "2026-04-10", "2026-05-09", "2026-05"},
        {"2026-05-09", 7, "2026-05-03", "2026-05-09", "2026-05"},  // yesterday: the same period
        {"2026-05-01", 7, "2026-04-25", "2026-05-01", "2026-05"},
        {"2026-05-20", 7, "2026-05-14", "2026-05-20", "2026-05"},  // a future day ends the period
        {"2026-03-01", 30, "2026-01-31", "2026-03-01", "2026-03"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.selected) + " / " + std::to_string(c.range));
        const ReviewPeriod period = ReviewPeriod::make(noonOf(c.selected), c.range, now, calendar);
        EXPECT_EQ(period.startKey, c.start);
        EXPECT_EQ(period.endKey, c.end);
        EXPECT_EQ(period.monthKey, c.month);
        EXPECT_EQ(period.start, *calendar.parseDayKey(c.start));
    }
    EXPECT_EQ(ReviewFigures::exportFileName(ReviewPeriod::make(now, 7, now, calendar)), "沃岚回顾-2026-05-09.md");
    EXPECT_EQ(ReviewPeriod::make(now, 7, now, calendar).weeklyRangeKey(), "w-2026-05-03");
}

TEST(ReviewFigures, DaysAreCountedOnDatesAcrossAClockChangeAndSessionsEndADayAfterTheLastStart) {
    const Calendar berlin = Calendar::withTimeZone("Europe/Berlin");
    // 29 March 2026 has 23 hours, 25 October 25 hours.
    for (const char *selected : {"2026-03-31", "2026-10-27"}) {
        SCOPED_TRACE(selected);
        const ReviewPeriod period = ReviewPeriod::make(noonOf(selected, berlin), 7, noonOf("2026-12-01", berlin), berlin);
        EXPECT_EQ(period.endKey, selected);
        EXPECT_EQ(berlin.components(period.start).hour.value_or(-1), 0);
        EXPECT_EQ(period.sessionsEnd().secondsSince(period.end), 86400);
    }
    EXPECT_EQ(ReviewPeriod::make(noonOf("2026-03-31", berlin), 7, noonOf("2026-12-01", berlin), berlin).startKey,
              "2026-03-25");
    EXPECT_EQ(ReviewPeriod::make(noonOf("2026-10-27", berlin), 7, noonOf("2026-12-01", berlin), berlin).startKey,
              "2026-10-21");
}

TEST(ReviewFigures, SummaryRhythmAndDistributionTexts) {
    EXPECT_EQ(ReviewFigures::moodText(72.5), "73");
    EXPECT_EQ(ReviewFigures::moodText(72.4), "72");
    EXPECT_EQ(ReviewFigures::moodText(0.0), "0");
    EXPECT_EQ(ReviewFigures::moodText(std::nullopt), "—");

    LocalReview review;
    review.writingDays = 3;
    review.captureCount = 4;
    review.duration = 3 * 3600 + 20 * 60;
    review.averageMood = 72.5;
    review.moodSamples = 2;
    const std::vector<ReviewFigures::Stat> stats = ReviewFigures::summaryStats(review, 30);
    ASSERT_EQ(stats.size(), 4u);
    EXPECT_EQ(stats[0], (ReviewFigures::Stat{"写下日记", "3 天", "30 天内"}));
    EXPECT_EQ(stats[1], (ReviewFigures::Stat{"快记", "4 条", "手动留下"}));
    EXPECT_EQ(stats[2], (ReviewFigures::Stat{"实时足迹", "3 小时 20 分", "已记录"}));
    EXPECT_EQ(stats[3], (ReviewFigures::Stat{"平均心情", "73", "2 天评分"}));
    review.averageMood.reset();
    review.moodSamples = 0;
    EXPECT_EQ(ReviewFigures::summaryStats(review, 7)[3], (ReviewFigures::Stat{"平均心情", "—", "暂无评分"}));
    LocalReview week;
    week.writingDays = 5;
    week.duration = 12000;
    EXPECT_EQ(ReviewFigures::sourceSummary(week, 7),
              "本机回顾 · 7 天 · 日记 5 天 · 足迹 3 小时 20 分");

    std::vector<int> labelled;
    for (int i = 0; i < 30; ++i)
        if (ReviewFigures::shouldShowDateLabel(i, 30)) labelled.push_back(i);
    EXPECT_EQ(labelled, (std::vector<int>{0, 7, 14, 21, 28, 29}));
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(ReviewFigures::shouldShowDateLabel(i, 7));
    EXPECT_EQ(ReviewFigures::shortDate("2026-05-09"), "05.09");
    EXPECT_EQ(ReviewFigures::shortDate("2026-05"), "2026-05");

    // Bars: never below 8, never above the area.
    EXPECT_EQ(ReviewFigures::barHeight(0, 1, 56), 8);
    EXPECT_EQ(ReviewFigures::barHeight(3600, 7200, 56), 28);
    EXPECT_EQ(ReviewFigures::barHeight(7200, 7200, 56), 56);
    EXPECT_EQ(ReviewFigures::dayAccessibilityLabel((LocalReview::Day{"2026-05-09", 0, std::nullopt})),
              "2026-05-09，记录时长 0 分钟，状态评分 未知");

    LocalReview spread;
    for (const char *name : {"工作", "学习", "系统", "沟通", "娱乐", "未记录", "其他"})
        spread.categories.push_back({name, 7200.0 - static_cast<double>(spread.categories.size()) * 600});
    const std::vector<UsageTotal> shown = ReviewFigures::shownCategories(spread);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown.back().name, "未记录");
    EXPECT_EQ(ReviewFigures::distributionScale(spread), 7200);
    EXPECT_EQ(ReviewFigures::categoryBarWidth(7200, 7200, 300), 300);
    EXPECT_EQ(ReviewFigures::categoryBarWidth(1, 7200, 300), 8);
    EXPECT_TRUE(ReviewFigures::isNeutralCategory("系统"));
    EXPECT_TRUE(ReviewFigures::isNeutralCategory("未记录"));
    EXPECT_FALSE(ReviewFigures::isNeutralCategory("其他"));
}

namespace {

// `count` sessions of 40 s each, switching between four apps of four categories, from 09:00.
std::vector<ActivitySession> switchingDay(const std::string &day, int count, std::uint64_t serial) {
    static const char *apps[] = {"Editor", "Browser", "Chat", "Mail"};
    static const char *categories[] = {"工作", "学习", "沟通", "娱乐"};
    std::vector<ActivitySession> sessions;
    const Date start = shanghai().parseDayKey(day)->addingSeconds(9 * 3600.0);
    for (int i = 0; i < count; ++i)
        sessions.push_back(session(serial + static_cast<std::uint64_t>(i), apps[i % 4], categories[i % 4],
                                   start.addingSeconds(i * 45.0), 40));
    return sessions;
}

}  // namespace

TEST(ReviewFigures, BusiestSwitchingDayNeedsAHundredSessionsAndTheEarlierOfEqualDaysIsNamed) {
    app();
    const Calendar calendar = shanghai();
    const ReviewPeriod period = ReviewPeriod::make(noonOf("2026-05-10"), 7, noonOf("2026-05-10"), calendar);
    EXPECT_FALSE(ReviewFigures::busiestSwitchDay({}, period, calendar));

    // 99 sessions: never named, however fragmented.
    EXPECT_FALSE(ReviewFigures::busiestSwitchDay(switchingDay("2026-05-05", 99, 1), period, calendar));

    // Two equal days: the earlier key wins, whatever order the sessions come in.
    std::vector<ActivitySession> sessions = switchingDay("2026-05-07", 140, 1000);
    const std::vector<ActivitySession> earlier = switchingDay("2026-05-04", 140, 2000);
    sessions.insert(sessions.end(), earlier.begin(), earlier.end());
    const std::optional<ReviewFigures::SwitchDay> day = ReviewFigures::busiestSwitchDay(sessions, period, calendar);
    ASSERT_TRUE(day);
    EXPECT_EQ(calendar.dayKey(day->date), "2026-05-04");
    EXPECT_GT(day->fragments, 99);
    EXPECT_GE(day->totalRuns, 1);

    // A day outside the period is never named.
    const ReviewPeriod before = ReviewPeriod::make(noonOf("2026-05-02"), 7, noonOf("2026-05-10"), calendar);
    EXPECT_FALSE(ReviewFigures::busiestSwitchDay(switchingDay("2026-05-04", 140, 1), before, calendar));

    const std::string sentence = ReviewFigures::switchSentence(*day, 7, calendar);
    EXPECT_EQ(sentence.rfind("近 7 天里，5月4日 的短切换最多（" + std::to_string(day->fragments) + " 段）", 0), 0u)
        << sentence;
}

TEST(ReviewFigures, SwitchEndingSaysComposedWorkOnlyForMoreThanHalfOfTheRuns) {
    struct Case {
        std::int64_t total;
        std::int64_t composed;
        bool wandering;
        const char *ending;
    } cases[] = {
        {4, 2, false, "。"},
        {4, 2, true, "，部分时段分散在多个应用之间。"},
        {4, 3, true, "，多为多工具之间的组合工作。"},
        {1, 1, false, "，多为多工具之间的组合工作。"},
        {0, 0, false, "。"},
    };
    for (const Case &c : cases) EXPECT_EQ(ReviewFigures::switchEnding(c.total, c.composed, c.wandering), c.ending);
}

TEST(ReviewFigures, EvidenceChipsAndTheShownAnswer) {
    const std::string uuid = "0A1B2C3D-0000-4000-8000-000000000001";
    struct Case {
        std::string reference;
        AskEvidence::Kind kind;
        std::string title;
        bool dated;
    } cases[] = {
        {"zazar:2026-05-04", AskEvidence::Kind::zazar, "日记 · 2026-05-", true},
        {"raw:" + uuid, AskEvidence::Kind::timeline, "实时片段 · 0A1B2C3D", false},
        {"capture:" + uuid, AskEvidence::Kind::capture, "快记 · 0A1B2C3D", false},
        {"health:2026-05-04", AskEvidence::Kind::zazar, "健康 · 2026-05-", true},
        {"episode:" + uuid, AskEvidence::Kind::timeline, "时间段 · 0A1B2C3D", false},
        {"nonsense", AskEvidence::Kind::zazar, "nonsense", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference);
        const AskEvidence chip = ReviewFigures::evidenceChip(c.reference);
        EXPECT_EQ(chip.id, c.reference);
        EXPECT_EQ(chip.detail, c.reference);
        EXPECT_EQ(chip.kind, c.kind);
        EXPECT_EQ(chip.title, c.title);
        EXPECT_EQ(chip.date.has_value(), c.dated);
    }
    std::vector<std::string> twelve(12, "zazar:2026-05-04");
    EXPECT_EQ(ReviewFigures::evidenceChips(twelve).size(), 8u);

    EXPECT_EQ(ReviewFigures::shownAnswer("本周偏忙。\n<!-- evidence: raw:" + uuid +
                                         " -->\n<!-- digest: {\"headline\":\"忙\"} -->\n\n"),
              "本周偏忙。");
    EXPECT_EQ(ReviewFigures::shownAnswer("<b>x</b>"), "<b>x</b>");
}
