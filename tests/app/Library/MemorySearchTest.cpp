// The local answer to a question: filters and their labels, topic words,
// memories and letters in scope, notes and the summary.

#include <gtest/gtest.h>

#include <thread>

#include "LibraryTestSupport.h"
#include "app/Library/MemorySearchEngine.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveMac::MemorySearchEngine;
using namespace LibraryTest;
using ZurevEdavePlatform::Date;

namespace {

class MemorySearchTest : public ZoneTest {
protected:
    const Date reference = local("2024-05-15 10:00:00");

    MemoryAnswer ask(std::string_view question) {
        return search(question, entries, captures, memories, letters, episodes, annotations, sessions, reference, goals,
                      reference);
    }
    static QuickCapture capture(const std::string &text, Date at) {
        QuickCapture made;
        made.text = text;
        made.createdAt = at;
        made.source = "iOS 快记";
        return made;
    }

    std::vector<ZazarEntry> entries;
    std::vector<QuickCapture> captures;
    std::vector<Memory> memories;
    std::vector<MonthlyLetter> letters;
    std::map<std::string, std::vector<Episode>> episodes;
    std::map<std::string, TimelineAnnotation> annotations;
    std::vector<ActivitySession> sessions;
    std::map<std::string, DailyGoal> goals;
};

TEST_F(MemorySearchTest, TopicsScopesThresholdsAndTheirLabels) {
    entries = {day("2024-05-14", 50, "在图书馆看书"), day("2024-05-15", 90, "和朋友吃饭"),
               day("2024-04-01", 30, "图书馆闭馆")};
    const MemoryAnswer library = ask("哪天去了图书馆？");
    EXPECT_EQ(library.usedFilters, std::vector<std::string>{"主题：图书馆"});
    ASSERT_EQ(library.entries.size(), 2u);
    EXPECT_EQ(library.summary, "找到 2 天记录，平均 40 分，没有稳定重复的情绪词。");

    const MemoryAnswer recent = ask("最近 30 天 低于 60");
    EXPECT_EQ(recent.usedFilters, (std::vector<std::string>{"最近 30 天", "综合低于 60"}));
    ASSERT_EQ(recent.entries.size(), 1u);
    EXPECT_EQ(recent.entries[0].date, "2024-05-14");

    const MemoryAnswer today = ask("今天做了什么？");
    EXPECT_EQ(today.usedFilters, std::vector<std::string>{"今天"});
    EXPECT_EQ(today.entries.size(), 1u);

    const MemoryAnswer none = ask("潜水");
    EXPECT_EQ(none.summary, "没有找到完全匹配的记录。换个关键词，或看看最近 90 天。");
    EXPECT_TRUE(none.notes.empty() && none.entries.empty());
    EXPECT_EQ(none.usedFilters, std::vector<std::string>{"主题：潜水"});
}

TEST_F(MemorySearchTest, TopicWords) {
    EXPECT_EQ(normalizedTopicWords("学校、家、工作和学习"), (std::vector<std::string>{"学校", "家", "学习", "工作"}));
    EXPECT_EQ(normalizedTopicWords("最近很累"), std::vector<std::string>{"疲惫"});
    EXPECT_TRUE(normalizedTopicWords("今天做了什么？").empty());
    EXPECT_EQ(normalizedTopicWords("提到 跑步 的记录，跑步"), std::vector<std::string>{"跑步"});
}

TEST_F(MemorySearchTest, OnlyQuickNotesGiveTheShortSummary) {
    captures = {capture("跑步五公里", local("2024-05-10 07:00:00")), capture("跑步", local("2024-05-12 07:00:00")),
                capture("读书", local("2024-05-12 08:00:00"))};
    const MemoryAnswer answer = ask("跑步");
    EXPECT_EQ(answer.summary, "找到2 条快记，没有匹配的日记。");
    EXPECT_TRUE(answer.entries.empty());
    ASSERT_EQ(answer.notes.size(), 2u);
    EXPECT_EQ(answer.notes[0].date, "2024-05-12");
    EXPECT_EQ(answer.notes[0].tags, std::vector<std::string>{"iOS 快记"});
    EXPECT_EQ(answer.matchedCaptures.size(), 2u);
}

TEST_F(MemorySearchTest, NotesAreCutAtTwelveWhileManualNotesStayWhole) {
    for (int index = 1; index <= 5; ++index) {
        ZazarEntry entry = day("2024-05-0" + std::to_string(index), 70, "记录 " + std::to_string(index));
        entry.thoughts = std::vector<std::string>{"想法", "  "};
        entry.memos = std::vector<std::string>{" 备忘"};
        entries.push_back(entry);
    }
    captures = {capture("快记", local("2024-05-02 09:00:00"))};
    goals = {{"2024-05-03", DailyGoal{"跑步", true}}, {"2024-13-01", DailyGoal{"坏的", false}}};
    const MemoryAnswer answer = ask("");
    ASSERT_EQ(answer.notes.size(), 12u);
    for (const MemoryNote &note : answer.notes) EXPECT_NE(note.id.find("-note-"), std::string::npos) << note.id;
    // Blank parts use up no index; a part keeps its leading blank.
    EXPECT_EQ(answer.notes[2].id, "page-2024-05-01-note-2");
    EXPECT_EQ(answer.notes[2].text, " 备忘");
    ASSERT_EQ(answer.manualNotes.size(), 1u);
    EXPECT_EQ(answer.manualNotes[0].text, "每日目标：跑步 · 已由用户确认完成");
    EXPECT_EQ(answer.summary,
              "找到 5 天记录，平均 70 分，没有稳定重复的情绪词。 另外找到 1 条人工补充的地点、活动或目标。");
}

TEST_F(MemorySearchTest, MemoriesByTheirEpisodesAndLettersByTheirMonth) {
    Memory early;
    early.id = ZurevEdavePlatform::Uuid::random();
    early.title = "旧习惯";
    early.kind = MemoryKind::habit;
    early.createdAt = local("2024-05-05 12:00:00");  // inside, but its episodes lie before
    Episode before;
    before.startTime = local("2024-04-01 09:00:00");
    before.endTime = local("2024-04-01 10:00:00");
    episodes[early.id.uuidString()] = {before};
    Memory plain = early;
    plain.id = ZurevEdavePlatform::Uuid::random();
    plain.title = "新习惯";
    memories = {early, plain};
    MonthlyLetter april;
    april.month = "2024-04";
    april.title = "四月";
    MonthlyLetter march = april;
    march.month = "2024-03";
    letters = {april, march};
    const MemoryAnswer answer = search("最近 20 天", entries, captures, memories, letters, episodes, annotations,
                                       sessions, local("2024-05-10 10:00:00"), goals, reference);
    ASSERT_EQ(answer.memories.size(), 1u);
    EXPECT_EQ(answer.memories[0].title, "新习惯");
    ASSERT_EQ(answer.reflections.size(), 1u);
    EXPECT_EQ(answer.reflections[0].month, "2024-04");
    EXPECT_EQ(answer.summary, "找到1 条长期记忆、1 封沃岚信，没有匹配的日记。");
    EXPECT_EQ(ask("习惯").memories.size(), 2u);
}

TEST_F(MemorySearchTest, AnnotationNotes) {
    ActivitySession session;
    session.appName = "Safari";
    session.bundleID = "com.apple.safari";
    session.start = local("2024-05-14 15:00:00");
    session.end = local("2024-05-14 16:00:00");
    TimelineAnnotation placed;
    placed.placeName = " 图书馆 ";
    placed.activityLabel = "阅读";
    TimelineAnnotation titled;
    titled.title = "只有标题";
    ActivitySession other = session;
    other.start = local("2024-05-14 17:00:00");
    ActivitySession blank = session;
    blank.start = local("2024-05-14 18:00:00");
    const std::map<std::string, TimelineAnnotation> byKey = {{*TimelineAnnotation::key(session), placed},
                                                             {*TimelineAnnotation::key(other), titled},
                                                             {*TimelineAnnotation::key(blank), TimelineAnnotation{}}};
    const auto notes = makeManualNotes({session, session, other, blank}, byKey, std::nullopt, {});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].text, "图书馆 · 阅读");
    EXPECT_EQ(notes[0].tags, (std::vector<std::string>{"时间线标注", "图书馆"}));
    EXPECT_EQ(notes[0].signal, "阅读");
    EXPECT_EQ(notes[0].date, "2024-05-14");
    EXPECT_EQ(notes[1].text, "只有标题");
    EXPECT_EQ(notes[1].tags, std::vector<std::string>{"时间线标注"});
    EXPECT_FALSE(notes[1].signal);
    const Scope yesterday{{local("2024-05-13 00:00:00"), local("2024-05-14 00:00:00")}, "昨天"};
    EXPECT_TRUE(makeManualNotes({session}, byKey, yesterday, {}).empty());
    EXPECT_TRUE(makeManualNotes({session}, byKey, std::nullopt, {"咖啡馆"}).empty());
}

TEST_F(MemorySearchTest, AnswersAgreeWhenAskedOnSeveralThreadsAtOnce) {
    for (int index = 1; index <= 9; ++index)
        entries.push_back(day("2024-05-0" + std::to_string(index), 60, "在图书馆学习，有点疲惫，也很期待"));
    captures = {capture("图书馆闭馆了", local("2024-05-12 07:00:00"))};
    const MemoryAnswer expected = ask("最近 30 天 哪天去了图书馆？");
    std::vector<std::string> summaries(8);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < summaries.size(); ++index)
        threads.emplace_back([&, index] { summaries[index] = ask("最近 30 天 哪天去了图书馆？").summary; });
    for (std::thread &thread : threads) thread.join();
    for (const std::string &summary : summaries) EXPECT_EQ(summary, expected.summary);
    EXPECT_NE(expected.summary.find("常出现「"), std::string::npos) << expected.summary;
}

}  // namespace
