// Record lines of the analysis prompts and the timeline fingerprint.

#include <gtest/gtest.h>

#include "app/AI/AIPromptContext.h"
#include "platform/Crypto.h"
#include "support/ScopedEnv.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveMac::AIPromptContext;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

const Uuid idA = *Uuid::parse("00000000-0000-0000-0000-00000000000A");
const Uuid idB = *Uuid::parse("00000000-0000-0000-0000-00000000000B");

// 2026-03-01 09:00 UTC.
constexpr double morning = 1772355600.0;

ActivitySession session(Uuid id, double start, double end, std::optional<std::string> title = "窗口") {
    ActivitySession made;
    made.id = id;
    made.appName = "编辑器";
    made.bundleID = "com.example.editor";
    made.windowTitle = std::move(title);
    made.category = "开发";
    made.start = Date::fromUnix(start);
    made.end = Date::fromUnix(end);
    return made;
}

class AIPromptContextTest : public ::testing::Test {
protected:
    void SetUp() override { ZazarEntry::resetDateFormatterForTesting(); }
    void TearDown() override { ZazarEntry::resetDateFormatterForTesting(); }
    ZurevEdaveTest::ScopedEnv zone{"TZ", "UTC"};
};

}  // namespace

TEST_F(AIPromptContextTest, DiaryRecordsFollowTheFieldRules) {
    ZazarEntry full;
    full.date = "2026-03-01";
    full.metrics = DayMetrics{7.9, std::nullopt, 3, 4, std::nullopt};
    full.score = 8.7;
    full.overview = "";
    full.daily = "日记\n正文";
    full.thoughts = std::vector<std::string>{"想法\n一   二", "三"};
    full.tags = std::vector<std::string>{"a", "b"};
    full.health = IOSHealthSummary{};
    full.health->steps = 1200;
    ZazarEntry bare;
    bare.date = "2026-03-02";
    EXPECT_EQ(zazarContext({full, bare}, 10, std::nullopt, std::nullopt, true),
              "[<record>{evidence=zazar:2026-03-01,health:2026-03-01; date=2026-03-01; score=8; stage=平稳; "
              "overview=日记 正文; thoughts=想法 一 二 / 三; memos=; tags=a,b; screenMinutes=-1; steps=1200; "
              "sleepMinutes=-1; mood=7;energy=0;focus=3;output=4}</record>,\n"
              "<record>{evidence=zazar:2026-03-02; date=2026-03-02; score=0; stage=平稳; overview=; thoughts=; "
              "memos=; tags=; screenMinutes=-1; steps=-1; sleepMinutes=-1}</record>]");
    std::string plain = zazarContext({full, bare}, 1, std::nullopt, std::nullopt, false);
    EXPECT_EQ(plain.find("evidence"), std::string::npos);
    EXPECT_EQ(plain.find("2026-03-01"), std::string::npos) << "the last `limit` entries are kept";
    EXPECT_EQ(zazarContext({}, 5, std::nullopt, std::nullopt, true), "[]");
}

TEST_F(AIPromptContextTest, ActivityAndNoteLines) {
    std::vector<ActivitySession> sessions = {session(idA, morning, morning + 59.9),
                                             session(idB, morning + 100, morning + 50, std::nullopt)};
    EXPECT_EQ(activityContext(sessions, 10, std::nullopt, std::nullopt, true, true),
              "{evidence=raw:00000000-0000-0000-0000-00000000000A; start=2026-03-01 09:00; app=编辑器; category=开发; "
              "minutes=0; title=窗口}\n"
              "{evidence=raw:00000000-0000-0000-0000-00000000000B; start=2026-03-01 09:01; app=编辑器; category=开发; "
              "minutes=0; title=}");
    std::string untitled = activityContext(sessions, 10, std::nullopt, std::nullopt, false, false);
    EXPECT_EQ(untitled.find("窗口"), std::string::npos);
    EXPECT_EQ(untitled.find("evidence"), std::string::npos);
    EXPECT_EQ(activityContext(sessions, 10, std::nullopt, "2026-02-28", true, true), "");
    EXPECT_EQ(dateScoped(sessions, std::nullopt, "2026-03-01").size(), 2u) << "the end bound is inclusive";

    QuickCapture note;
    note.id = idA;
    note.text = "  买  牛奶\r\n";
    note.createdAt = Date::fromUnix(morning);
    EXPECT_EQ(captureContext({note}, 5, "2026-03-01", "2026-03-01", true),
              "{evidence=capture:00000000-0000-0000-0000-00000000000A; date=2026-03-01; text=买 牛奶}");
    EXPECT_EQ(timedCaptureLine(note, 1),
              "{id=capture:00000000-0000-0000-0000-00000000000A; time=2026-03-01 09:00; text=买}");
}

TEST_F(AIPromptContextTest, BrowserAndPlaceSamplingKeepsTheEnds) {
    for (std::size_t count : {240u, 241u, 1000u}) {
        std::vector<ChromeVisit> visits;
        for (std::size_t index = 0; index < count; ++index) {
            visits.push_back(ChromeVisit{"https://e.example/" + std::to_string(index), "t",
                                         Date::fromUnix(morning + static_cast<double>(index)), 0, "e.example"});
        }
        std::vector<ChromeVisit> sampled = sampledBrowserVisits(visits);
        ASSERT_EQ(sampled.size(), std::min<std::size_t>(count, 240)) << count;
        EXPECT_EQ(sampled.front().url, visits.front().url);
        EXPECT_EQ(sampled.back().url, visits.back().url);
        for (std::size_t index = 1; index < sampled.size(); ++index)
            EXPECT_NE(sampled[index].url, sampled[index - 1].url);
    }
    ChromeVisit visit{"https://e.example/a", "标题", Date::fromUnix(morning), 0, "e.example"};
    EXPECT_EQ(browserContext({visit}, "2026-03-01", 1),
              "全天共 1 条页面访问记录，以下为全部记录。\n{evidence=browser:" + visit.evidenceID().uuidString() +
                  "; time=2026-03-01 09:00; domain=e.example; title=标题; visits=1}");
    EXPECT_EQ(browserContext(std::vector<ChromeVisit>(240, visit), "", 300)
                      .substr(0, 200)
                      .find("以下按时间均匀列出 240 条，其余 60 条未展开。") != std::string::npos,
              true);

    std::vector<RawEvent> events;
    for (int index = 0; index < 130; ++index) {
        RawEvent event;
        event.id = Uuid::random();
        event.kind = RawEventKind::locationUpdate;
        event.timestamp = Date::fromUnix(morning + 130 - index);
        events.push_back(event);
    }
    std::vector<RawEvent> places = sampledLocationEvents(events);
    ASSERT_EQ(places.size(), 120u);
    EXPECT_EQ(places.front().id, events.back().id) << "earliest first";
    EXPECT_EQ(places.back().id, events.front().id);
    EXPECT_EQ(locationContext({places.front()}, 1),
              "全天共 1 条可用地点名称样本，以下为全部记录。\n{evidence=location:" + places.front().id.uuidString() +
                  "; time=2026-03-01 09:00; nearby=; accuracy=0m}");
    EXPECT_EQ(locationEvidenceTitle(places.front().id, events), "位置样本 · 09:00");
    events[0].payload.locationName = " 图书馆 ";
    EXPECT_EQ(locationEvidenceTitle(events[0].id, events), "图书馆附近 · 09:02");
    EXPECT_EQ(locationEvidenceTitle(idA, events), std::nullopt);
}

TEST_F(AIPromptContextTest, StableDigestIsSixteenHexDigits) {
    EXPECT_EQ(stableDigest("abc"), ZurevEdavePlatform::Crypto::sha256Hex("abc").substr(0, 16));
}

TEST_F(AIPromptContextTest, EmptyDayFingerprintText) {
    TimelineFingerprintInput input;
    input.dayKey = "2026-03-01";
    input.ruleFingerprint = "R";
    EXPECT_EQ(timelineFingerprintText(input, {}, {"m1", "m2"}),
              "2026-03-01|titles=false|browser=false|places=false|rules|R\nmemories|" + stableDigest("m1|m2"));
    EXPECT_EQ(timelineFingerprint(input, {}, {}),
              ZurevEdavePlatform::Crypto::sha256Hex(timelineFingerprintText(input, {}, {})));
}

TEST_F(AIPromptContextTest, FingerprintFollowsOnlyWhatTheDigestSaw) {
    TimelineFingerprintInput base;
    base.dayKey = "2026-03-01";
    base.normalizedSessions = {session(idA, morning, morning + 300), session(idB, morning + 400, morning + 500)};
    QuickCapture one, two;
    one.text = "一";
    two.text = "二";
    base.captures = {one, two};
    ZazarEntry first, second;
    first.date = "2026-03-01";
    second.date = "2026-02-28";
    base.entries = {first, second};
    base.annotations["300|b|a"] = TimelineAnnotation{"标题", "笔记", "", "", false, false};
    base.browserVisits = {ChromeVisit{"https://a/1", "A", Date::fromUnix(morning), 1, "a"},
                          ChromeVisit{"https://a/2", "B", Date::fromUnix(morning + 1), 1, "a"}};
    RawEvent place;
    place.id = idA;
    place.kind = RawEventKind::locationUpdate;
    place.timestamp = Date::fromUnix(morning + 300.25);
    base.locationEvents = {place};
    const TimelineFingerprintSwitches on{true, true, true};
    const std::string fingerprint = timelineFingerprint(base, on, {});
    EXPECT_NE(
        timelineFingerprintText(base, on, {}).find("location|00000000-0000-0000-0000-00000000000A|1772355900.25||-1.0"),
        std::string::npos);

    using Change = std::function<void(TimelineFingerprintInput &)>;
    std::vector<std::pair<std::string, Change>> same = {
        {"session order", [](auto &i) { std::swap(i.normalizedSessions[0], i.normalizedSessions[1]); }},
        {"entry order", [](auto &i) { std::swap(i.entries[0], i.entries[1]); }},
        {"visit order", [](auto &i) { std::swap(i.browserVisits[0], i.browserVisits[1]); }},
        {"favourite and reviewed",
         [](auto &i) {
             i.annotations["300|b|a"].isFavorite = true;
             i.annotations["300|b|a"].isReviewed = true;
         }},
        {"texts moved between fields",
         [](auto &i) {
             i.annotations["300|b|a"].title = "标题笔";
             i.annotations["300|b|a"].note = "记";
         }},
        {"visit URL", [](auto &i) { i.browserVisits[0].url = "https://a/other"; }},
    };
    for (const auto &[name, change] : same) {
        TimelineFingerprintInput changed = base;
        change(changed);
        EXPECT_EQ(timelineFingerprint(changed, on, {}), fingerprint) << name;
    }
    std::vector<std::pair<std::string, Change>> different = {
        {"capture order", [](auto &i) { std::swap(i.captures[0], i.captures[1]); }},
        {"annotation note", [](auto &i) { i.annotations["300|b|a"].note = "改"; }},
        {"window title", [](auto &i) { i.normalizedSessions[0].windowTitle = "另一个"; }},
        {"rules", [](auto &i) { i.ruleFingerprint = "x"; }},
    };
    for (const auto &[name, change] : different) {
        TimelineFingerprintInput changed = base;
        change(changed);
        EXPECT_NE(timelineFingerprint(changed, on, {}), fingerprint) << name;
    }
    EXPECT_NE(timelineFingerprint(base, on, {"记忆"}), fingerprint);
    for (TimelineFingerprintSwitches off :
         {TimelineFingerprintSwitches{false, true, true}, TimelineFingerprintSwitches{true, false, true},
          TimelineFingerprintSwitches{true, true, false}}) {
        EXPECT_NE(timelineFingerprint(base, off, {}), fingerprint);
    }
    // Without titles every session's title is left out, with or without a title.
    TimelineFingerprintInput retitled = base;
    retitled.normalizedSessions[0].windowTitle = "另一个";
    EXPECT_EQ(timelineFingerprint(retitled, {false, true, true}, {}),
              timelineFingerprint(base, {false, true, true}, {}));
}
