// Day and range statistics, confidence, episodes and place matching: pure
// functions over small hand-made days.

#include <gtest/gtest.h>

#include <cmath>

#include "CaptureTestSupport.h"
#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityFusionEngine.h"
#include "app/Capture/ActivityPlaces.h"
#include "app/Capture/ActivityV2Projection.h"

using namespace ZurevEdaveMac;
using namespace CaptureTest;
using std::nullopt;
using std::string;
using ZurevEdavePlatform::Uuid;

namespace {

class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override { ZazarEntry::resetDateFormatterForTesting(); }
    void TearDown() override { ZazarEntry::resetDateFormatterForTesting(); }

    static ActivitySession session(const string &app, const char *start, double seconds,
                                   std::optional<string> bundle = nullopt, std::optional<string> category = nullopt) {
        ActivitySession s;
        s.id = Uuid::random();
        s.appName = app;
        s.bundleID = bundle.value_or("com.example." + app);
        s.category = category.value_or(ActivityClassifier::category(app, nullopt));
        s.start = local(start);
        s.end = s.start.addingSeconds(seconds);
        return s;
    }
    static ZazarEntry entry(std::optional<double> screenHours, std::vector<ScreenAppUsage> apps) {
        ZazarEntry e;
        e.pageID = "page-2024-03-05";
        e.date = "2024-03-05";
        e.screenHours = screenHours;
        if (!apps.empty()) e.screenApps = std::move(apps);
        return e;
    }
    static FusedDayStats day(const std::optional<ZazarEntry> &e, const std::vector<ActivitySession> &live) {
        return ActivityFusionEngine::dayStats("2024-03-05", e, live, ZurevEdavePlatform::Calendar::current());
    }

    ZurevEdaveTest::ScopedEnv tz_{"TZ", string("Asia/Shanghai")};
};

TEST_F(StatisticsTest, AnEmptyDayHasNoSignal) {
    const FusedDayStats stats = day(nullopt, {});
    EXPECT_FALSE(stats.pipelineAvailable);
    EXPECT_EQ(stats.pipelineTotal + stats.liveTotal + stats.focusTotal, 0);
    EXPECT_TRUE(stats.appUsage.empty() && stats.categoryUsage.empty() && stats.browseUsage.empty());
    ASSERT_EQ(stats.timeline.size(), 24u);
    for (int hour = 0; hour < 24; ++hour) EXPECT_EQ(stats.timeline[hour], (ActivityHour{hour, 0, ""}));
    EXPECT_FALSE(stats.longestSession);
    EXPECT_EQ(stats.fragmentation, 0);
    EXPECT_EQ(stats.confidence, 0);
    ASSERT_EQ(stats.confidenceFactors.size(), 5u);
    EXPECT_EQ(stats.confidenceFactors[2].detail, "无浏览足迹，无运动信号。");
    EXPECT_EQ(stats.headline, "这一天缺少活动信号");
    EXPECT_EQ(stats.narrative, "这一天还没有足够的屏幕或运动信号。");
}

TEST_F(StatisticsTest, ASingleTenMinuteSessionScoresNineteen) {
    const FusedDayStats stats = day(nullopt, {session("Xcode", "2024-03-05T09:00:00Z", 600)});
    EXPECT_EQ(stats.confidence, 19);
    EXPECT_EQ(stats.confidenceFactors[3], (ActivityConfidenceFactor{"实时覆盖", 7, 25, "1 段、最长 10 分钟。"}));
    EXPECT_EQ(stats.confidenceFactors[4],
              (ActivityConfidenceFactor{"两份记录一致性", 12, 25, "只有 macOS 实时可交叉验证"}));
    EXPECT_EQ(stats.appUsage, (std::vector<UsageItem>{{"Xcode", 600, 1, "工作", ActivitySourceKind::live}}));
    EXPECT_EQ(stats.focusTotal, 600);
    EXPECT_EQ(stats.headline, "主要停在 Xcode，共 10 分钟");
    EXPECT_EQ(stats.narrative,
              "实时足迹显示主要使用 Xcode，约 10 分钟。macOS 实时记录到最长一段是 Xcode，约 10 分钟。");
    EXPECT_EQ(stats.timeline[9].duration, 600);
    EXPECT_EQ(stats.timeline[9].primaryCategory, "工作");
}

TEST_F(StatisticsTest, ImportedRowsAndLiveSessionsFuse) {
    // An imported application with 45 minutes and a matching 2-hour session:
    // the imported time stands.
    FusedDayStats stats = day(entry(nullopt, {{"Google Chrome", nullopt, 45}}),
                              {session("Google Chrome", "2024-03-05T09:00:00Z", 7200, string("com.google.Chrome"))});
    EXPECT_EQ(stats.appUsage, (std::vector<UsageItem>{{"Google Chrome", 2700, 1, "浏览", ActivitySourceKind::fused}}));

    // No minutes, two matching sessions: their sum.
    stats = day(entry(nullopt, {{"Xcode", nullopt, nullopt}}),
                {session("Xcode", "2024-03-05T09:00:00Z", 600, string("com.apple.dt.Xcode")),
                 session("Xcode", "2024-03-05T10:00:00Z", 1200, string("com.apple.dt.Xcode"))});
    EXPECT_EQ(stats.appUsage, (std::vector<UsageItem>{{"Xcode", 1800, 1, "工作", ActivitySourceKind::fused}}));

    // A gap between the total (1 h) and the list (30 min) is filled from
    // unmatched sessions, scaled to fit.
    stats = day(entry(1.0, {{"Notion", nullopt, 30}}),
                {session("Slack", "2024-03-05T09:00:00Z", 2400),
                 session("Notion", "2024-03-05T10:00:00Z", 1200, string("notion.id")),
                 session("Terminal", "2024-03-05T11:00:00Z", 2400), session("Ping", "2024-03-05T12:00:00Z", 1)});
    // Notion matched; Slack and Terminal (3600 s unmatched... plus 1 s) share
    // the 1800 s gap at a scale just under 0.5; the 1-second session adds nothing.
    ASSERT_EQ(stats.appUsage.size(), 3u);
    EXPECT_EQ(stats.appUsage[0].name, "Notion");
    EXPECT_EQ(stats.appUsage[0].source, ActivitySourceKind::fused);
    EXPECT_EQ(stats.appUsage[1].name, "Slack");
    EXPECT_NEAR(stats.appUsage[1].duration + stats.appUsage[2].duration, 1800, 1);
    EXPECT_EQ(stats.categoryUsage.front().count, 1);

    // An imported list that itemises the whole total: unmatched sessions add nothing.
    stats = day(entry(0.5, {{"Notion", nullopt, 30}}), {session("Slack", "2024-03-05T09:00:00Z", 2400)});
    EXPECT_EQ(stats.appUsage.size(), 1u);
    EXPECT_EQ(stats.liveTotal, 2400);

    // Nothing imported: each session is a row of its own.
    stats = day(nullopt, {session("Slack", "2024-03-05T09:00:00Z", 60), session("Slack", "2024-03-05T10:00:00Z", 120),
                          session("Slack", "2024-03-05T11:00:00Z", 0.5)});
    ASSERT_EQ(stats.appUsage.size(), 2u);
    EXPECT_EQ(stats.appUsage[0].duration, 120);
    EXPECT_EQ(stats.categoryUsage, (std::vector<UsageItem>{{"沟通", 180, 2, "沟通", ActivitySourceKind::live}}));
}

TEST_F(StatisticsTest, SessionsAreClippedToTheDayAndBookedPerHour) {
    const FusedDayStats stats =
        day(nullopt, {session("Xcode", "2024-03-04T23:30:00Z", 3600), session("Slack", "2024-03-05T09:50:00Z", 4800)});
    ASSERT_EQ(stats.liveSessions.size(), 2u);
    EXPECT_EQ(stats.liveSessions[0].start, local("2024-03-05T00:00:00Z"));
    EXPECT_EQ(stats.timeline[0].duration, 1800);
    EXPECT_EQ(stats.timeline[9].duration, 600);
    EXPECT_EQ(stats.timeline[10].duration, 3600);
    EXPECT_EQ(stats.timeline[11].duration, 600);
    EXPECT_EQ(stats.longestSession->appName, "Slack");
    // A key that is no day: sorted but not clipped.
    const FusedDayStats loose = ActivityFusionEngine::dayStats(
        "someday", nullopt, {session("Xcode", "2024-03-04T23:30:00Z", 3600)}, ZurevEdavePlatform::Calendar::current());
    EXPECT_EQ(loose.liveTotal, 3600);
}

TEST_F(StatisticsTest, OverlappingSessionsCountOnceInDayTotals) {
    // Two pieces of one recording (a restore next to a day file, a session
    // split twice) or another device's session over the same minutes: each
    // minute counts once, whatever the device.
    auto from = [](const char *start, double seconds, const char *device = nullptr) {
        ActivitySession s = session("Xcode", start, seconds, string("com.apple.dt.Xcode"));
        if (device) s.originDeviceID = string(device);
        return s;
    };
    struct Case {
        const char *name;
        std::vector<ActivitySession> live;
        double total;
        std::size_t kept;
    };
    const Case cases[] = {
        {"later one starts where the earlier ended",
         {from("2024-03-05T09:00:00Z", 1800), from("2024-03-05T09:20:00Z", 1200)},
         2400,
         2},
        {"one wholly inside another is dropped",
         {from("2024-03-05T09:00:00Z", 3600), from("2024-03-05T09:10:00Z", 600)},
         3600,
         1},
        {"the same stretch twice", {from("2024-03-05T09:00:00Z", 600), from("2024-03-05T09:00:00Z", 600)}, 600, 1},
        {"a phone session over a Mac session",
         {from("2024-03-05T09:00:00Z", 1800), from("2024-03-05T09:10:00Z", 1800, "iphone_1")},
         2400,
         2},
        {"apart sessions keep their time",
         {from("2024-03-05T09:00:00Z", 600), from("2024-03-05T09:10:00Z", 600)},
         1200,
         2},
    };
    for (const Case &c : cases) {
        const FusedDayStats stats = day(nullopt, c.live);
        EXPECT_EQ(stats.liveTotal, c.total) << c.name;
        EXPECT_EQ(stats.focusTotal, c.total) << c.name;
        EXPECT_EQ(stats.liveSessions.size(), c.kept) << c.name;
        EXPECT_EQ(stats.timeline[9].duration, c.total) << c.name;
        double rows = 0;
        for (const UsageItem &row : stats.appUsage) rows += row.duration;
        EXPECT_EQ(rows, c.total) << c.name;
        for (std::size_t i = 1; i < stats.liveSessions.size(); ++i)
            EXPECT_GE(stats.liveSessions[i].start, stats.liveSessions[i - 1].end) << c.name;
    }

    // Equal starts go by the upper-case id text: the smaller id keeps its
    // stretch, the other begins where it ends.
    const auto dayOfTest = ZurevEdavePlatform::Calendar::current().dayInterval(local("2024-03-05T12:00:00Z"));
    ActivitySession first = from("2024-03-05T09:00:00Z", 600);
    ActivitySession second = from("2024-03-05T09:00:00Z", 1200);
    first.id = *Uuid::parse("0A000000-0000-4000-8000-000000000000");
    second.id = *Uuid::parse("09000000-0000-4000-8000-000000000000");
    const auto normalized = ActivityTimelineEngine::normalizedSessions({first, second}, dayOfTest);
    ASSERT_EQ(normalized.size(), 1u);
    EXPECT_EQ(normalized[0].id, second.id);
    first.id = *Uuid::parse("a0000000-0000-4000-8000-000000000000");
    second.id = *Uuid::parse("B0000000-0000-4000-8000-000000000000");
    const auto byText = ActivityTimelineEngine::normalizedSessions({second, first}, dayOfTest);
    ASSERT_EQ(byText.size(), 2u);
    EXPECT_EQ(byText[0].id, first.id);
    EXPECT_EQ(byText[1].start, local("2024-03-05T09:10:00Z"));
    EXPECT_EQ(byText[1].end, local("2024-03-05T09:20:00Z"));
}

TEST_F(StatisticsTest, ConflictsFragmentationAndSentences) {
    struct Case {
        double pipelineMinutes;
        double liveSeconds;
        bool note;
    };
    for (const Case &c : {Case{50, 2000, true}, Case{120, 6000, false}, Case{0, 6000, false}}) {
        const auto e = c.pipelineMinutes > 0 ? std::optional(entry(c.pipelineMinutes / 60, {})) : nullopt;
        const FusedDayStats stats = day(e, {session("Xcode", "2024-03-05T09:00:00Z", c.liveSeconds)});
        EXPECT_EQ(!stats.conflicts.empty(), c.note) << c.pipelineMinutes;
    }
    EXPECT_EQ(day(entry(50.0 / 60, {}), {session("Xcode", "2024-03-05T09:00:00Z", 2000)}).conflicts.front(),
              "双源总时长差异较大：项目管道 50 分钟，macOS 实时 33 分钟。");
    const FusedDayStats itemised = day(entry(2.0, {{"A", nullopt, 60}, {"B", nullopt, 40}}), {});
    EXPECT_EQ(itemised.conflicts, (std::vector<string>{"项目内部汇总与应用明细相差约 20 分钟，已按汇总值显示。"}));
    EXPECT_TRUE(day(entry(2.0, {{"A", nullopt, 60}, {"B", nullopt, 45}}), {}).conflicts.empty());

    auto many = [&](int count, double each) {
        std::vector<ActivitySession> sessions;
        for (int i = 0; i < count; ++i)
            sessions.push_back(session("App" + std::to_string(i), "2024-03-05T09:00:00Z", each));
        return ActivityFusionEngine::fragmentationScore(sessions);
    };
    EXPECT_EQ(many(10, 720), 9);
    EXPECT_EQ(many(3, 400), 18);
    EXPECT_EQ(many(40, 90), 100);
    EXPECT_EQ(many(1, 3600), 0);
    EXPECT_EQ(many(2, 60), 0);

    ZazarEntry walked = entry(nullopt, {});
    walked.health = IOSHealthSummary{};
    walked.health->steps = 5999;
    walked.browseSites = std::vector<BrowseSiteUsage>{{"a.com", nullopt, 3}, {"b.com", nullopt, 9}};
    FusedDayStats stats = day(walked, {session("Xcode", "2024-03-05T09:00:00Z", 599)});
    EXPECT_EQ(stats.narrative,
              "实时足迹显示主要使用 Xcode，约 9 分钟。浏览主题以 b.com 最频繁，共 9 次。步数 5999，活动量偏轻。");
    walked.health->steps = 6000;
    stats = day(walked, {session("Xcode", "2024-03-05T09:00:00Z", 600)});
    EXPECT_NE(stats.narrative.find("macOS 实时记录到最长一段是 Xcode"), string::npos);
    EXPECT_NE(stats.narrative.find("步数 6000，身体活动较充足。"), string::npos);
    EXPECT_TRUE(stats.pipelineAvailable);
}

TEST_F(StatisticsTest, ConfidenceFactorsFollowTheirTables) {
    auto factor = [&](const std::optional<ZazarEntry> &e, const std::vector<ActivitySession> &live, int index) {
        return ActivityConfidenceEngine::day(e, live).factors[index];
    };
    EXPECT_EQ(factor(entry(1.0, {}), {}, 0).value, 13);
    EXPECT_EQ(factor(entry(59.0 / 60, {}), {}, 0).value, 6);
    EXPECT_EQ(factor(entry(1.0, {{"A", nullopt, 30}, {"B", nullopt, 20}}), {}, 1),
              (ActivityConfidenceFactor{"应用明细", 15, 18, "2 个应用；内部汇总一致。"}));
    EXPECT_EQ(factor(entry(2.0, {{"A", nullopt, 30}, {"B", nullopt, 20}}), {}, 1).detail,
              "2 个应用；内部汇总略有偏差。");
    EXPECT_EQ(factor(entry(nullopt, {{"A", nullopt, nullopt}, {"B", nullopt, nullopt}}), {}, 1).value, 11);
    ZazarEntry sleepOnly = entry(nullopt, {});
    sleepOnly.health = IOSHealthSummary{};
    sleepOnly.health->sleepHours = 7;
    EXPECT_EQ(factor(sleepOnly, {}, 2).value, 0);
    std::vector<ActivitySession> six;
    for (int h = 0; h < 6; ++h)
        six.push_back(session("A", ("2024-03-05T0" + std::to_string(h + 1) + ":00:00Z").c_str(), h == 0 ? 200 : 10));
    EXPECT_EQ(factor(nullopt, six, 3).value, 0 + 2 + 4);
    EXPECT_EQ(factor(entry(2.0, {}), {session("A", "2024-03-05T09:00:00Z", 3600)}, 4),
              (ActivityConfidenceFactor{"两份记录一致性", 14, 25, "双源总时长差异 50%"}));
}

TEST_F(StatisticsTest, RangesMergeDays) {
    const FusedRangeStats empty = ActivityFusionEngine::rangeStats({}, 7);
    EXPECT_EQ(empty.days, 7);
    EXPECT_EQ(empty.timeline.size(), 24u);
    EXPECT_EQ(empty.confidence, 0);
    EXPECT_TRUE(empty.confidenceFactors.empty());
    EXPECT_EQ(empty.headline, "当前范围缺少活动信号");
    EXPECT_EQ(empty.narrative, "这段时间还没有足够的活动数据。");

    FusedDayStats a;
    a.dateKey = "2024-03-04";
    a.liveTotal = 100;
    a.fragmentation = 30;
    a.appUsage = {{"Slack", 100, 1, "沟通", ActivitySourceKind::pipeline}};
    a.categoryUsage = {{"沟通", 100, 1, "沟通", ActivitySourceKind::pipeline}};
    a.timeline = {{9, 1800, "工作"}};
    a.health = IOSHealthSummary{};
    a.health->steps = 10000;
    a.conflicts = {"一", "二"};
    FusedDayStats b = a;
    b.dateKey = "2024-03-05";
    b.fragmentation = 15;
    b.appUsage = {{"slack", 50, 1, "沟通", ActivitySourceKind::live}};
    b.categoryUsage = {{"沟通", 50, 1, "沟通", ActivitySourceKind::live}};
    b.timeline = {{9, 600, "娱乐"}, {10, 60, ""}};
    b.health.reset();
    b.conflicts.clear();
    FusedDayStats c;
    c.dateKey = "2024-03-06";
    c.fragmentation = 90;
    const FusedRangeStats range = ActivityFusionEngine::rangeStats({a, b, c}, 7);
    EXPECT_EQ(range.appUsage, (std::vector<UsageItem>{{"Slack", 150, 2, "沟通", ActivitySourceKind::live}}));
    EXPECT_EQ(range.categoryUsage.front().source, ActivitySourceKind::pipeline);
    EXPECT_EQ(range.timeline[9], (ActivityHour{9, 2400, "工作"}));
    EXPECT_EQ(range.timeline[10], (ActivityHour{10, 60, ""}));
    EXPECT_EQ(range.fragmentation, 23);
    EXPECT_EQ(range.healthSteps, 10000);
    EXPECT_EQ(range.conflicts, (std::vector<string>{"2024-03-04：一", "2024-03-04：二"}));
    EXPECT_EQ(range.headline, "最近 7 天主要停在 Slack，共 2 分钟");
    EXPECT_NE(range.narrative.find("累计 10000 步，平均每天 1428 步。"), string::npos);
    EXPECT_NE(range.narrative.find("有 1 天的双源数据差异较大，已标记为低置信度。"), string::npos);
}

TEST_F(StatisticsTest, RangeConfidenceWeighsScoredDays) {
    auto scored = [](std::int64_t confidence, double hours, std::vector<ActivityConfidenceFactor> factors = {}) {
        FusedDayStats d;
        d.confidence = confidence;
        d.liveTotal = hours * 3600;
        d.confidenceFactors = std::move(factors);
        return d;
    };
    const std::vector<FusedDayStats> week = {scored(80, 8), scored(60, 4), scored(40, 0), scored(0, 0),
                                             scored(0, 0),  scored(0, 0),  scored(0, 0)};
    EXPECT_EQ(ActivityConfidenceEngine::range(week).score, 29);
    const auto averaged = ActivityConfidenceEngine::range({scored(0, 0, {{"每日总量", 22, 22, "乙"}}),
                                                           scored(0, 0, {{"每日总量", 6, 22, "甲"}}),
                                                           scored(0, 0, {{"每日总量", 13, 22, "丙"}})});
    EXPECT_EQ(averaged.score, 0);
    ASSERT_EQ(averaged.factors.size(), 1u);
    EXPECT_EQ(averaged.factors.front().value, 14);
    EXPECT_EQ(averaged.factors.front().detail, "丙；乙");
}

TEST_F(StatisticsTest, EpisodesJoinLikeSessionsWithinTwoMinutesAndFortyFiveMinutes) {
    auto titles = [](const std::vector<ActivitySession> &sessions) {
        std::vector<string> result;
        for (const Episode &episode : ActivityV2Projection::episodes(sessions)) result.push_back(episode.title);
        return result;
    };
    EXPECT_EQ(titles({session("App", "2024-03-05T09:00:00Z", 600), session("App", "2024-03-05T09:12:00Z", 60)}),
              (std::vector<string>{"App · 2 个片段"}));
    EXPECT_EQ(titles({session("App", "2024-03-05T09:00:00Z", 600), session("App", "2024-03-05T09:12:01Z", 60)}),
              (std::vector<string>{"App", "App"}));
    EXPECT_EQ(titles({session("App", "2024-03-05T09:00:00Z", 1200), session("App", "2024-03-05T09:20:00Z", 1200),
                      session("App", "2024-03-05T09:40:00Z", 300)}),
              (std::vector<string>{"App · 3 个片段"}));
    EXPECT_EQ(titles({session("App", "2024-03-05T09:00:00Z", 1200), session("App", "2024-03-05T09:20:00Z", 1200),
                      session("App", "2024-03-05T09:40:00Z", 301)}),
              (std::vector<string>{"App · 2 个片段", "App"}));
    EXPECT_EQ(titles({session("App", "2024-03-05T09:00:00Z", 60, nullopt, string("工作")),
                      session("App", "2024-03-05T09:01:00Z", 60, nullopt, string("学习"))}),
              (std::vector<string>{"App", "App"}));

    ActivitySession titled = session("App", "2024-03-05T09:01:00Z", 60);
    titled.windowTitle = "计划";
    const auto episodes = ActivityV2Projection::episodes({session("App", "2024-03-05T09:00:00Z", 60), titled});
    EXPECT_EQ(episodes.front().summary, "计划");
    EXPECT_EQ(ActivityV2Projection::episodes({session("App", "2024-03-05T09:00:00Z", 5400)}).front().summary,
              "连续使用 1 小时 30 分");

    struct Mapping {
        const char *category;
        ActivityCategory activity;
        EpisodeCategory episode;
    };
    for (const Mapping &m : {Mapping{"浏览", ActivityCategory::exploring, EpisodeCategory::other},
                             Mapping{"生活", ActivityCategory::other, EpisodeCategory::personal},
                             Mapping{"其他", ActivityCategory::other, EpisodeCategory::other},
                             Mapping{"学习", ActivityCategory::focused, EpisodeCategory::study}}) {
        EXPECT_EQ(ActivityV2Projection::activityCategory(m.category), m.activity) << m.category;
        EXPECT_EQ(ActivityV2Projection::episodeCategory(m.category), m.episode) << m.category;
    }
}

TEST(ActivityPlacesTest, AFixMatchesThePlacesThatReachIt) {
    auto place = [](const char *id, double radius, double northMetres) {
        ZurevEdaveCore::TavikPlace p;
        p.id = id;
        p.latitude = 31.2 + northMetres / 111194.93;  // metres per degree of latitude on this sphere
        p.longitude = 121.5;
        p.radiusMeters = radius;
        return p;
    };
    ZurevEdaveCore::TavikEventPayload fix;
    fix.latitude = 31.2;
    fix.longitude = 121.5;
    EXPECT_EQ(ActivityPlaces::nearestPlace(fix, {place("place:a", 100, 200)})->id, "place:a");
    EXPECT_EQ(ActivityPlaces::nearestPlace(fix, {place("place:a", 100, 260)}), nullptr);
    EXPECT_NE(ActivityPlaces::nearestPlace(fix, {place("place:a", 400, 449)}), nullptr);
    EXPECT_EQ(ActivityPlaces::nearestPlace(fix, {place("place:a", 400, 451)}), nullptr);
    EXPECT_EQ(ActivityPlaces::nearestPlace(fix, {place("place:b", 100, 100), place("place:a", 100, 100)})->id,
              "place:a");
    EXPECT_EQ(ActivityPlaces::nearestPlace(fix, {place("place:b", 100, 50), place("place:a", 100, 100)})->id,
              "place:b");
    fix.longitude.reset();
    EXPECT_EQ(ActivityPlaces::nearestPlace(fix, {place("place:a", 100, 0)}), nullptr);
}

}  // namespace
