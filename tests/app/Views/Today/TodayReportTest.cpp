// How the Today page reads the day's AI report: the day's own answer only,
// unverified answers as none, the judgement line, the brief's cut, the button
// title, the moments and the evidence links.

#include <gtest/gtest.h>

#include "TodayTestSupport.h"
#include "app/Views/Today/TodayDailyReport.h"
#include "platform/Text.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Uuid;
using ZurevEdaveTest::fixtureUuid;

namespace {

AITaskState answered(const std::string &answer, const std::string &range = "d-2026-03-10") {
    AITaskState state;
    state.task = AITask::analysisDaily;
    state.answer = answer;
    state.updatedAt = at(21, 5);
    state.sourceSummary = "Today · 5 段实时片段 · 2 条快记";
    state.archivedRangeKey = range;
    return state;
}

}  // namespace

TEST(TodayReport, OnlyTheDaysOwnArchivedAnswerCounts) {
    const AITaskState own = answered("今天主要在写代码。");
    EXPECT_EQ(TodayReport::dayState(own, "2026-03-10"), own);
    // Day A's answer seen from day B: no answer, nothing of A's time or source.
    const auto fromB = TodayReport::dayState(own, "2026-03-11");
    ASSERT_TRUE(fromB);
    EXPECT_FALSE(fromB->answer);
    EXPECT_FALSE(TodayReport::dailyReport(fromB));
    EXPECT_EQ(TodayReport::dailyReportSource(fromB), "打开时间线查看每个节点；打开证据详情查看来源。");
    AITaskState unarchived = own;
    unarchived.archivedRangeKey.reset();
    EXPECT_FALSE(TodayReport::dayState(unarchived, "2026-03-10")->answer);
    AITaskState loading;
    loading.isLoading = true;
    EXPECT_EQ(TodayReport::dayState(loading, "2026-03-11"), loading);
}

TEST(TodayReport, ReadsReportAndJudgementWithoutHiddenComments) {
    pinTimeZone();
    struct Case {
        std::string answer;
        std::optional<std::string> report;
        std::optional<std::string> judgment;
    } cases[] = {
        {"[未核验的 AI 结果] 今天很忙", std::nullopt, std::nullopt},
        {"  \n", std::nullopt, std::nullopt},
        // Only hidden comments: a report whose text is empty; the digest headline judges.
        {"<!-- digest: {\"headline\":\"专注的一天\",\"points\":[]} -->\n<!-- evidence: raw:X -->", "", "专注的一天"},
        // A blank digest headline: the first meaningful line, 概览 skipped or unlabelled.
        {"<!-- digest: {\"headline\":\" \",\"points\":[]} -->\n**概览**\n上午写作，下午开会。",
         "**概览**\n上午写作，下午开会。", "上午写作，下午开会。"},
        {"概览：以学习为主\n细节", "概览：以学习为主\n细节", "以学习为主"},
        {"**结果** *未加工*", "**结果** *未加工*", "结果 *未加工*"},
    };
    for (const Case &c : cases) {
        const AITaskState state = answered(c.answer);
        EXPECT_EQ(TodayReport::dailyReport(state), c.report) << c.answer;
        EXPECT_EQ(TodayReport::dailyJudgment(state), c.judgment) << c.answer;
    }
    // The stored summary keeps its English page name; the screen says it in Chinese.
    struct SourceCase {
        std::optional<std::string> stored;
        const char *shown;
    };
    const SourceCase sources[] = {
        {"Today · 5 段实时片段 · 2 条快记", "AI 生成于 21:05 · 依据今日页 · 5 段实时片段 · 2 条快记"},
        {"跨设备共享的 AI 结果 · qwen · 最新", "AI 生成于 21:05 · 依据跨设备共享的 AI 结果 · qwen · 最新"},
        {"Todayish", "AI 生成于 21:05 · 依据Todayish"},
        {std::nullopt, "AI 生成于 21:05 · 依据当天事实"},
    };
    for (const SourceCase &c : sources) {
        AITaskState state = answered("x");
        state.sourceSummary = c.stored;
        EXPECT_EQ(TodayReport::dailyReportSource(state), c.shown) << c.stored.value_or("(none)");
    }
}

TEST(TodayReport, BriefCutsAtTwoHundredSixtyCharactersAsAPersonSeesThem) {
    namespace Text = ZurevEdavePlatform::Text;
    // Family emoji and flags are several scalars but one character each.
    std::string report;
    for (int i = 0; i < 300; ++i) report += (i % 3 == 0) ? "👨‍👩‍👧" : (i % 3 == 1 ? "🇨🇳" : "字");
    const std::string brief = TodayReport::briefText(report, false);
    EXPECT_EQ(Text::characterCount(brief), 260u);
    EXPECT_EQ(brief, Text::characterPrefix(report, 260));
    EXPECT_TRUE(report.starts_with(brief));
    EXPECT_EQ(TodayReport::briefText(report, true), report);
    EXPECT_EQ(TodayReport::briefText("短", false), "短");
}

TEST(TodayReport, SectionLabelsReadAsHeadingsAndProseStaysAsTyped) {
    using Block = TodayReport::ReportBlock;
    struct Case {
        const char *text;
        std::vector<Block> blocks;
    } cases[] = {
        // The layout the daily report is written in, after the formatter.
        {"**结论**\n更像工作日。\n\n**上午**\n写代码 raw:A\n整理笔记\n**晚上**\n",
         {{true, "结论"}, {false, "更像工作日。"}, {true, "上午"}, {false, "写代码 raw:A\n整理笔记"}, {true, "晚上"}}},
        // A label with its prose on the same line, after either colon.
        {"**概览**：以学习为主\n  **下午**: 开会",
         {{true, "概览"}, {false, "以学习为主"}, {true, "下午"}, {false, "开会"}}},
        // Marks inside prose, unclosed or empty labels, and a label cut by the
        // brief stay as typed: the text is never markup.
        {"上午 **很** 忙\n**\n****\n**未闭合\n**晚", {{false, "上午 **很** 忙\n**\n****\n**未闭合\n**晚"}}},
        {"**<b>粗</b>**", {{true, "<b>粗</b>"}}},
        {"", {}},
        {"  \n\n", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(TodayReport::reportBlocks(c.text), c.blocks) << c.text;
}

TEST(TodayReport, ButtonTitleFollowsLoadingReportAndConnection) {
    AITaskState loading;
    loading.isLoading = true;
    const AITaskState report = answered("今天写代码");
    const AITaskState unverified = answered("[未核验的 AI 结果] x");
    struct Case {
        std::optional<AITaskState> state;
        bool configured;
        bool today;
        const char *expected;
    } cases[] = {
        {loading, true, true, "正在生成…"},
        {report, false, true, "重新生成日报"},
        {unverified, false, true, "连接模型后生成 AI 日报"},
        {std::nullopt, true, true, "生成今日日报"},
        {unverified, true, false, "生成3月10日日报"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TodayReport::reportButtonTitle(c.state, c.configured, c.today, "3月10日"), c.expected);
}

TEST(TodayReport, MomentsAreTheThreeLongestActivitiesEarliestFirst) {
    ActivityTimeline timeline;
    const double lengths[] = {600, 3000, 0, 1800, 3000};
    for (int i = 0; i < 5; ++i)
        timeline.items.push_back(
            item("m" + std::to_string(i), {session(i, "App" + std::to_string(i), "工作", at(8 + i), lengths[i])}));
    ActivityTimelineItem note = timeline.items[0];
    note.id = "note";
    note.kind = ActivityTimelineItem::Kind::capture;
    note.sessions = {session(9, "N", "快记", at(7), 9000)};
    timeline.items.push_back(note);
    timeline.items[3].annotation = TimelineAnnotation{};
    timeline.items[3].annotation->title = "  读论文 ";
    const auto moments = TodayReport::moments(timeline);
    std::vector<std::string> ids;
    for (const auto &moment : moments) ids.push_back(moment.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"m1", "m3", "m4"}));
    EXPECT_EQ(TodayReport::momentTitle(moments[1]), "读论文");
    EXPECT_TRUE(TodayReport::moments(ActivityTimeline{}).empty());
}

TEST(TodayReport, EvidenceLinksTakeTheFirstSixSortedReferencesOnly) {
    pinTimeZone();
    ActivityTimeline timeline;
    const ActivitySession work = session(1, "Xcode", "工作", at(9, 30), 1800);
    timeline.items.push_back(item("work", {work}));
    ActivityTimelineItem note = item("note", {session(2, "快记", "快记", at(10, 15), 0)});
    note.kind = ActivityTimelineItem::Kind::capture;
    note.capture = QuickCapture{};
    note.capture->id = fixtureUuid(0xCA, 1);
    timeline.items.push_back(note);
    ChromeVisit visit{"https://example.com/a", "", at(11), 1, "example.com"};
    const Uuid location = fixtureUuid(0x10C, 1);
    // Nine distinct checked references, two of them twice; sorted, the first
    // six are: browser, capture, episode (no link), health (no link), location, raw.
    const std::string answer =
        "上午写作，快记，网页和地点。\n\n<!-- evidence: raw:" + work.id.uuidString() +
        ",capture:" + note.capture->id.uuidString() + ",browser:" + visit.evidenceID().uuidString() +
        ",location:" + location.uuidString() + ",raw:" + work.id.uuidString() + ",health:2026-03-10," +
        "episode:" + fixtureUuid(0xE9, 1).uuidString() + ",zazar:2026-03-10,diary:2026-03-09," +
        "raw:" + fixtureUuid(0x5E55, 77).uuidString() + ",capture:" + note.capture->id.uuidString() + " -->";
    const auto targets = TodayReport::evidenceTargets(answer, timeline, {visit}, [&](const Uuid &id) {
        return id == location ? std::optional<std::string>("图书馆附近 · 11:30") : std::nullopt;
    });
    const std::vector<DailyEvidenceTarget> expected = {
        {"browser:" + visit.evidenceID().uuidString(), "Chrome · example.com", std::nullopt, true},
        {"capture:" + note.capture->id.uuidString(), "快记 · 10:15", "note", false},
        {"location:" + location.uuidString(), "图书馆附近 · 11:30", std::nullopt, true},
        {"raw:" + fixtureUuid(0x5E55, 1).uuidString(), "活动 · 09:30", "work", false},
    };
    EXPECT_EQ(targets, expected);

    // Diary citations become journal links titled by their day.
    const auto diary = TodayReport::evidenceTargets("见。\n\n<!-- evidence: diary:2026-03-09,zazar:2026-03-10 -->",
                                                    timeline, {}, nullptr);
    ASSERT_EQ(diary.size(), 2u);
    EXPECT_EQ(diary[0], (DailyEvidenceTarget{"zazar:2026-03-09", "日记 · 2026-03-09", std::nullopt, false}));
    EXPECT_EQ(diary[1].title, "日记 · 2026-03-10");

    // References in the prose were never checked: they make no link.
    EXPECT_TRUE(TodayReport::evidenceTargets("上午 raw:" + work.id.uuidString(), timeline, {}, nullptr).empty());
}
