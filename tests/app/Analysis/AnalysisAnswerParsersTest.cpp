// Memory candidates and daily digests read out of model answers.

#include <gtest/gtest.h>

#include "app/Analysis/AnalysisAnswerParsers.h"
#include "platform/Json.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Json;

namespace {

const std::string rawA = "raw:1A2B3C4D-1111-4111-8111-111111111111";
const std::string rawB = "raw:2222ABCD-2222-4222-8222-22222222222F";

std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) text += unit;
    return text;
}

Json candidate(std::string title, std::string body, Json kind = "habit", Json evidence = Json::array()) {
    return Json{{"title", std::move(title)},
                {"body", std::move(body)},
                {"kind", std::move(kind)},
                {"evidence", std::move(evidence)}};
}

std::string payload(Json candidates) {
    return ZurevEdavePlatform::encodeJson(Json{{"candidates", std::move(candidates)}});
}

std::vector<std::string> titles(const std::vector<MemoryCandidate> &candidates) {
    std::vector<std::string> result;
    for (const MemoryCandidate &value : candidates) result.push_back(value.title);
    return result;
}

}  // namespace

TEST(MemoryCandidateParserTest, ReadsThePayloadAroundProseAndFences) {
    std::string answer =
        "以下是候选：\n```json\n" +
        payload(Json::array({candidate(" 晨跑 ", " 每天早上跑步 ", "habit", Json::array({rawA, rawB}))})) +
        "\n```\n以上。";
    std::optional<std::vector<MemoryCandidate>> parsed = MemoryCandidateParser::parsePayload(answer, {rawA});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (std::vector<MemoryCandidate>{{"晨跑", "每天早上跑步", MemoryKind::habit, {rawA}}}));

    std::optional<std::vector<MemoryCandidate>> outside =
        MemoryCandidateParser::parsePayload(payload(Json::array({candidate("晨跑", "跑步", "habit", {rawB})})), {});
    ASSERT_TRUE(outside);
    ASSERT_EQ(outside->size(), 1u) << "evidence outside the set leaves the candidate without references";
    EXPECT_TRUE(outside->front().evidenceRefs.empty());

    EXPECT_EQ(MemoryCandidateParser::parsePayload("{}", {}), std::vector<MemoryCandidate>{});
    EXPECT_FALSE(MemoryCandidateParser::parsePayload("没有", {}));
    EXPECT_FALSE(MemoryCandidateParser::parsePayload(payload(Json::array()) + payload(Json::array()), {}));
    EXPECT_FALSE(
        MemoryCandidateParser::parsePayload(payload(Json::array({candidate("晨跑", "跑步", "habit", rawA)})), {}))
        << "evidence as a single string fails the payload";
    EXPECT_FALSE(MemoryCandidateParser::parsePayload(payload(Json::array({candidate("晨跑", "跑步", 3)})), {}));
}

TEST(MemoryCandidateParserTest, ADiaryDayCitedUnderEitherNameIsKeptUnderTheDiaryKind) {
    for (const char *written : {"diary:2026-03-07", "zazar:2026-03-07"}) {
        std::optional<std::vector<MemoryCandidate>> parsed = MemoryCandidateParser::parsePayload(
            payload(
                Json::array({candidate("写作", "坚持写日记", "habit", Json::array({written, "diary:2026-03-08"}))})),
            {"zazar:2026-03-07"});
        ASSERT_TRUE(parsed) << written;
        ASSERT_EQ(parsed->size(), 1u) << written;
        EXPECT_EQ(parsed->front().evidenceRefs, std::vector<std::string>{"zazar:2026-03-07"}) << written;
    }
}

TEST(MemoryCandidateParserTest, SkipsBadCandidatesAndKeepsFive) {
    Json candidates = Json::array({
        candidate("甲", "短标题"),
        candidate(repeat("长", 41), "标题过长"),
        candidate(repeat("长", 40), "标题四十"),
        candidate("空白", "  "),
        candidate("其他", "种类", "other"),
        candidate("空格", "种类", " habit"),
        candidate("大写", "种类", "Habit"),
        candidate("无种类", "种类", nullptr),
        candidate("一号", "内容"),
        candidate("一号", "内容"),  // the same memory again
        candidate("二号", repeat("体", 250)),
        candidate("三号", repeat("体", 200) + "甲"),
        candidate("三号", repeat("体", 200) + "乙"),
        candidate("四号", "内容"),
        candidate("五号", "内容"),
    });
    std::optional<std::vector<MemoryCandidate>> parsed = MemoryCandidateParser::parsePayload(payload(candidates), {});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(titles(*parsed), (std::vector<std::string>{repeat("长", 40), "一号", "二号", "三号", "三号"}));
    EXPECT_EQ((*parsed)[2].body, repeat("体", 200));
    EXPECT_EQ((*parsed)[3].body, (*parsed)[4].body) << "bodies that differ after 200 characters are both kept, cut";
}

TEST(AnalysisDigestParserTest, ExtractsBoundsAndRemovesTheFirstDigestComment) {
    std::string answer =
        "今天很充实。\n\n\n\n<!-- digest: {\"headline\": \" 专注的一天 \",\n\"points\": [\"a\", \" \", \"" +
        repeat("点", 130) + "\", \"\", \"c\", \"d\"]} -->\n";
    AnalysisDigestParser::Extracted extracted = AnalysisDigestParser::extract(answer);
    EXPECT_EQ(extracted.digest.headline, "专注的一天");
    EXPECT_EQ(extracted.digest.points, (std::vector<std::string>{"a", repeat("点", 120), "c"}));
    EXPECT_EQ(extracted.cleanAnswer, "今天很充实。");

    struct Case {
        std::string name;
        std::string comment;
    };
    const std::vector<Case> unusable = {
        {"no points", R"(<!-- digest: {"headline":"标题"} -->)"},
        {"blank headline", R"(<!-- digest: {"headline":"  ","points":[]} -->)"},
        {"not JSON", R"(<!-- digest: {headline} -->)"},
    };
    for (const Case &sample : unusable) {
        std::string text = "**结论**\n第一行正文\n" + sample.comment;
        AnalysisDigestParser::Extracted fallback = AnalysisDigestParser::extract(text);
        EXPECT_EQ(fallback.digest, (DailyDigest{"第一行正文", {}})) << sample.name;
        EXPECT_EQ(fallback.cleanAnswer, text) << sample.name << ": the comment stays";
    }
}

TEST(AnalysisDigestParserTest, FallbackHeadlineTakesTheFirstLineOfProse) {
    struct Case {
        std::string output;
        std::string headline;
    };
    const std::vector<Case> cases = {
        {"结论\n今天写了代码", "今天写了代码"},
        {"  概览 \r\n\r\n**重点：** 读完一本书", "重点： 读完一本书"},
        {"## 今天\n正文", "## 今天"},
        {"<!-- evidence: raw:x -->\n<!-- digest: {\"headline\":\"h\",\"points\":[]} -->", ""},
        {repeat("字", 90), repeat("字", 80)},
    };
    for (const Case &sample : cases) {
        EXPECT_EQ(AnalysisDigestParser::fallbackHeadline(sample.output), sample.headline) << sample.output;
    }
    EXPECT_EQ(AnalysisDigestParser::stripDigestComment("<!-- digest: {\"a\":1} -->"), "");
    EXPECT_EQ(AnalysisDigestParser::stripDigestComment("甲\n<!-- digest: {} -->\n\n\n乙<!-- digest: {} -->"),
              "甲\n\n乙");
}

TEST(AnalysisDigestParserTest, AStoredDigestCarriesNoReference) {
    const DailyDigest cited{"写作的一天 " + rawA + " zaza<!-- evidence: -->r:2025-12-25",
                            {"上午写稿 " + rawB, rawA, " 下午读书 "}};
    EXPECT_EQ(AnalysisDigestParser::withoutReferences(cited), (DailyDigest{"写作的一天", {"上午写稿", "下午读书"}}));
}

TEST(AnalysisDigestParserTest, DailyDigestJsonNeedsBothKeys) {
    DailyDigest digest{"标题", {"一", "二"}};
    EXPECT_EQ(ZurevEdavePlatform::encodeJson(toJson(digest)), R"({"headline":"标题","points":["一","二"]})");
    EXPECT_EQ(DailyDigest::decode(ZurevEdavePlatform::encodeJson(toJson(digest))), digest);
    EXPECT_THROW(DailyDigest::decode(R"({"headline":"标题"})"), ZurevEdavePlatform::JsonError);
}
