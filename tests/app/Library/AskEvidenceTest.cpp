// The evidence kinds, answer notes as the model request carries them, and
// place questions.

#include <gtest/gtest.h>

#include "app/Library/AskEvidence.h"

using namespace ZurevEdaveMac;

namespace {

TEST(AskEvidenceTest, KindsReadOnlyTheirLabels) {
    const std::pair<AskEvidence::Kind, const char *> kinds[] = {
        {AskEvidence::Kind::zazar, "日记"},      {AskEvidence::Kind::capture, "快记"},
        {AskEvidence::Kind::browser, "浏览"},    {AskEvidence::Kind::location, "地点"},
        {AskEvidence::Kind::memory, "长期记忆"}, {AskEvidence::Kind::reflection, "沃岚信"},
        {AskEvidence::Kind::timeline, "时间线"}, {AskEvidence::Kind::goal, "每日目标"},
    };
    for (const auto &[kind, text] : kinds) {
        EXPECT_EQ(toString(kind), text);
        EXPECT_EQ(parseAskEvidenceKind(text), kind);
    }
    EXPECT_FALSE(parseAskEvidenceKind("reflection"));
    const AskEvidence row{"zazar-p1", AskEvidence::Kind::zazar, "3月1日", "散步", std::nullopt, {}};
    AskEvidence other = row;
    other.detail = "读书";
    EXPECT_NE(row, other);
    const MemoryNote note{"n", "2024-05-06", "t", {}, std::nullopt, 0};
    MemoryNote scored = note;
    scored.score = 1;
    EXPECT_NE(note, scored);
}

TEST(AskEvidenceTest, ManualNotesAsTextAndReferences) {
    EXPECT_EQ(AskCandidateContextFormatter::manualNotes({}), "- 无");
    EXPECT_TRUE(AskCandidateContextFormatter::manualNoteReferences({}).empty());
    const std::vector<MemoryNote> notes = {
        {"goal-2024-05-06", "2024-05-06", "每日目标：跑步 · 进行中", {"每日目标"}, "目标", 0},
        {"timeline-annotation-k", "2024-05-07", "图书馆 · 阅读\n第二行", {"时间线标注", "图书馆"}, "阅读", 0},
        {"x", "2024-05-08", "每日目标：看着像目标", {}, std::nullopt, 0},
    };
    EXPECT_EQ(AskCandidateContextFormatter::manualNotes(notes),
              "- 2024-05-06 · 来源：每日目标 · 每日目标：跑步 · 进行中\n"
              "- 2024-05-07 · 来源：时间线标注、图书馆 · 图书馆 · 阅读\n第二行\n"
              "- 2024-05-08 · 来源：用户标注 · 每日目标：看着像目标");
    const auto references = AskCandidateContextFormatter::manualNoteReferences(notes);
    ASSERT_EQ(references.size(), 3u);
    EXPECT_EQ(references[0], (std::map<std::string, std::string>{
                                 {"id", "goal-2024-05-06"}, {"date", "2024-05-06"}, {"kind", "goal"}}));
    EXPECT_EQ(references[1].at("kind"), "timeline_annotation");
    EXPECT_EQ(references[2].at("kind"), "timeline_annotation");
}

TEST(AskEvidenceTest, PlaceQuestions) {
    for (const char *question : {"哪天去了图书馆？", "周末去哪了", "在家待了多久", "我的位置"})
        EXPECT_TRUE(AskQuestionIntent::asksAboutKnownPlace(question)) << question;
    for (const char *question : {"回到家以后做了什么", "最近心情如何"})
        EXPECT_FALSE(AskQuestionIntent::asksAboutKnownPlace(question)) << question;
}

}  // namespace
