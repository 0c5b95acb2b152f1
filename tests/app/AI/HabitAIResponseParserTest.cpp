// Reading the model's habit review answers.

#include <gtest/gtest.h>

#include <string>

#include "app/Analysis/EvidenceReference.h"
#include "app/AI/HabitAIResponseParser.h"
#include "platform/Json.h"
#include "platform/Text.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Json;

namespace {

const std::string rawA = "raw:11111111-1111-4111-8111-111111111111";
const std::string rawB = "raw:2222ABCD-2222-4222-8222-22222222222F";
const std::string location = "location:33333333-3333-4333-8333-333333333333";
const std::string browser = "browser:44444444-4444-4444-8444-444444444444";
const std::string capture = "capture:55555555-5555-4555-8555-555555555555";
const std::string diary = "zazar:2026-03-01";
const std::string health = "health:2026-03-01";
const std::set<std::string> allowed = {rawA, rawB, location, browser, capture, diary, health};

Json proposal(std::vector<std::string> refs, std::string opening = "晚上写作是固定安排吗？") {
    return Json{{"topic", "写作"},
                {"observation", "最近三晚都在写作。"},
                {"opening", std::move(opening)},
                {"suggestedReplies", Json::array({"是的"})},
                {"evidenceRefs", std::move(refs)}};
}

std::string review(const Json &conversations) {
    return ZurevEdavePlatform::encodeJson(Json{{"conversations", conversations}});
}

std::string repeat(const std::string &unit, int count) {
    std::string text;
    for (int index = 0; index < count; ++index) text += unit;
    return text;
}

}  // namespace

TEST(HabitAIResponseParserTest, TheObjectIsCutFromTheFirstOpeningToTheLastClosingBrace) {
    const std::string object = review(Json::array({proposal({rawA, rawB})}));
    const struct {
        std::string answer;
        bool readable;
    } cases[] = {
        {"好的，下面是结果：\n```json\n" + object + "\n```\n希望有帮助。", true},
        {object, true},
        {"} 先说一句 {", false},
        {"没有 JSON", false},
        {"{\"conversations\": }", false},
        {R"({"other": []})", false},
        {"{} " + object, false},
    };
    for (const auto &sample : cases) {
        EXPECT_EQ(HabitAIResponseParser::proposals(sample.answer, allowed).has_value(), sample.readable)
            << sample.answer;
    }
    // Nothing worth asking is an empty list, not an unreadable answer.
    EXPECT_EQ(HabitAIResponseParser::proposals(R"({"conversations":[]})", allowed),
              std::vector<HabitAIReviewProposal>{});
}

TEST(HabitAIResponseParserTest, AProposalNeedsTwoDistinctTimelineReferencesTheRequestOffered) {
    const std::string lowerRawB = "raw:" + ZurevEdavePlatform::Text::lowercased(rawB.substr(4));
    const struct {
        const char *what;
        std::vector<std::string> refs;
        std::optional<std::vector<std::string>> kept;
    } cases[] = {
        {"two raw", {rawA, rawB}, std::vector<std::string>{rawA, rawB}},
        {"the same raw twice", {rawA, rawA}, std::nullopt},
        {"raw and location", {rawA, location}, std::vector<std::string>{rawA, location}},
        {"browser and location", {browser, location}, std::vector<std::string>{browser, location}},
        // Other kinds stay cited but are no ground for a question.
        {"raw, capture, location", {rawA, capture, location}, std::vector<std::string>{rawA, capture, location}},
        {"raw and capture", {rawA, capture}, std::nullopt},
        {"diary and health only", {diary, health, capture}, std::nullopt},
        {"one not offered",
         {rawA, "raw:99999999-9999-4999-8999-999999999999", location},
         std::vector<std::string>{rawA, location}},
        {"spaces after the colon",
         {"raw: " + rawA.substr(4), " " + location + " "},
         std::vector<std::string>{rawA, location}},
        // A UUID is never re-cased: the lower-case form was not offered.
        {"lower-case UUID", {rawA, lowerRawB}, std::nullopt},
    };
    for (const auto &sample : cases) {
        auto result = HabitAIResponseParser::proposals(review(Json::array({proposal(sample.refs)})), allowed);
        ASSERT_TRUE(result) << sample.what;
        if (!sample.kept) {
            EXPECT_TRUE(result->empty()) << sample.what;
        } else {
            ASSERT_EQ(result->size(), 1u) << sample.what;
            EXPECT_EQ(result->front().evidenceRefs, *sample.kept) << sample.what;
        }
    }
}

TEST(HabitAIResponseParserTest, OnlyTheFirstThreeAreConsideredButAllMustDecode) {
    Json failing = proposal({rawA, rawB}, " \n ");
    Json passing = proposal({rawA, rawB});
    auto result = HabitAIResponseParser::proposals(review(Json::array({failing, failing, failing, passing})), allowed);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());

    result =
        HabitAIResponseParser::proposals(review(Json::array({passing, failing, passing, passing, passing})), allowed);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), 2u);

    Json noTopic = passing;
    noTopic.erase("topic");
    EXPECT_EQ(
        HabitAIResponseParser::proposals(review(Json::array({passing, passing, passing, passing, noTopic})), allowed),
        std::nullopt);
}

TEST(HabitAIResponseParserTest, ProposalTextsAreTrimmedAndCutInCharacters) {
    const std::string skinTone = "👍🏽";
    Json long_ = proposal({rawA, rawB}, "  " + repeat(skinTone, 400) + "\n");
    long_["topic"] = repeat("题", 100);
    long_["observation"] = repeat("察", 500);
    long_["suggestedReplies"] = Json::array({" ", "好的", "", "a", "b", "c", "d"});
    auto result = HabitAIResponseParser::proposals(review(Json::array({long_})), allowed);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 1u);
    const HabitAIReviewProposal &cleaned = result->front();
    EXPECT_EQ(cleaned.topic, repeat("题", 80));
    EXPECT_EQ(cleaned.observation, repeat("察", 360));
    EXPECT_EQ(cleaned.opening, repeat(skinTone, 360));
    EXPECT_EQ(cleaned.suggestedReplies, (std::vector<std::string>{"好的", "a", "b", "c"}));
}

TEST(HabitAIResponseParserTest, Replies) {
    auto reply = [](Json object) { return HabitAIResponseParser::reply(ZurevEdavePlatform::encodeJson(object)); };
    Json base{{"reply", "  明白了。 "},
              {"suggestedReplies", Json::array({" ", "好的", "", "a", "b", "c"})},
              {"resolved", false}};

    std::optional<HabitAIReplyPayload> read = reply(base);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->reply, "明白了。");
    EXPECT_EQ(read->suggestedReplies, (std::vector<std::string>{"好的", "a", "b", "c"}));
    EXPECT_EQ(read->ruleSuggestion, std::nullopt);
    EXPECT_FALSE(read->resolved);

    Json withNull = base;
    withNull["ruleSuggestion"] = nullptr;
    EXPECT_EQ(reply(withNull)->ruleSuggestion, std::nullopt);
    Json blankRule = base;
    blankRule["ruleSuggestion"] = "   ";
    EXPECT_EQ(reply(blankRule)->ruleSuggestion, "");
    Json longRule = base;
    longRule["ruleSuggestion"] = " " + repeat("规", 450);
    longRule["resolved"] = true;
    EXPECT_EQ(reply(longRule)->ruleSuggestion, repeat("规", 400));
    EXPECT_TRUE(reply(longRule)->resolved);

    Json longReply = base;
    longReply["reply"] = repeat("答", 1000);
    EXPECT_EQ(reply(longReply)->reply, repeat("答", 800));

    Json blank = base, noResolved = base, wrongType = base;
    blank["reply"] = "   ";
    noResolved.erase("resolved");
    wrongType["ruleSuggestion"] = 3;
    for (const Json &unreadable : {blank, noResolved, wrongType}) EXPECT_EQ(reply(unreadable), std::nullopt);
    EXPECT_EQ(HabitAIResponseParser::reply("抱歉，我无法回答。"), std::nullopt);
}

TEST(EvidenceReferenceTest, ParseAndDayKeys) {
    using EvidenceReference::Kind;
    const struct {
        std::string text;
        std::optional<EvidenceReference::Parsed> parsed;
    } cases[] = {
        {" " + rawA + "\n", EvidenceReference::Parsed{Kind::raw, rawA.substr(4)}},
        {"raw:  11111111-1111-4111-8111-111111111111 ",
         EvidenceReference::Parsed{Kind::raw, "11111111-1111-4111-8111-111111111111"}},
        {"zazar:2026-02-31", EvidenceReference::Parsed{Kind::zazar, "2026-02-31"}},
        {"health:2026-13-01", std::nullopt},
        {"zazar:2026-1-05", std::nullopt},
        {"zazar:2026-01-00", std::nullopt},
        {"diary:2026-01-05", EvidenceReference::Parsed{Kind::zazar, "2026-01-05"}},  // the diary kind by its other name
        {"Raw:11111111-1111-4111-8111-111111111111", std::nullopt},
        {"raw :11111111-1111-4111-8111-111111111111", std::nullopt},
        {"raw:", std::nullopt},
        {"raw:1234", std::nullopt},
        {"capture:2026-01-05", std::nullopt},
        {"no colon", std::nullopt},
    };
    for (const auto &sample : cases) EXPECT_EQ(EvidenceReference::parse(sample.text), sample.parsed) << sample.text;

    EXPECT_TRUE(EvidenceReference::isDayKey("２０２６-01-05")) << "the year takes any numeric characters";
    EXPECT_FALSE(EvidenceReference::isDayKey("2026-０1-05"));
    EXPECT_FALSE(EvidenceReference::isDayKey(" 2026-01-05"));

    EvidenceReference::Sanitized sanitized =
        EvidenceReference::sanitize({rawA, "bad", rawA, capture, location}, {rawA, location});
    EXPECT_EQ(sanitized.kept, (std::vector<std::string>{rawA, location}));
    EXPECT_EQ(sanitized.dropped, 2);
    EXPECT_TRUE(EvidenceReference::sanitize({rawA}, {}).kept.empty());
}
