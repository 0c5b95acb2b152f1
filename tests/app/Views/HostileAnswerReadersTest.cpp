// One table of hostile model answers through every reader that shows, stores,
// sends again or searches model text: whatever a reader cuts, joins or takes
// out, the references a person reads in its output (characters that render
// as nothing ignored) are only those the check accepted.
//
// Readers, by task:
// - daily report and weekly review (the check's own transform, then):
//   TodayReport::dailyReport, dailyJudgment, briefText, reportBlocks;
//   AnalysisDigestParser::fallbackHeadline, extract (headline, clean answer),
//   stripDigestComment; EvidenceReference::readCheckedAnswer (prose),
//   plainAnswer; ReviewFigures::shownAnswer; ContextAssembler::headline and
//   conclusionLine (the review page's weekly summary, "近期 AI 结论" and the
//   conclusion search); MonthlyLetterWriting::make and markdown (the letter);
// - digest: AnalysisDigestParser::extract then withoutReferences as stored,
//   and a stored digest read back by dailyJudgment and ContextAssembler::headline;
// - Ask: AISearchAnswerFormatter::verify, then plainAnswer and
//   readCheckedAnswer (the evidence it offers);
// - memory candidates: MemoryCandidateParser::parsePayload (title, body).

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/AI/AIAnswerFormatters.h"
#include "app/AI/AIAssistantStore.h"
#include "app/Analysis/AnalysisAnswerParsers.h"
#include "app/Analysis/AnswerScan.h"
#include "app/Analysis/ContextAssembler.h"
#include "app/Analysis/EvidenceReference.h"
#include "app/Library/MonthlyLetterWriting.h"
#include "app/Presentation/ReviewFigures.h"
#include "app/Views/Today/TodayDailyReport.h"
#include "platform/Calendar.h"
#include "platform/Json.h"
#include "platform/Text.h"

#include "CheckedAnswerIDs.h"

using namespace ZurevEdaveMac;
namespace ER = ZurevEdaveMac::EvidenceReference;
using ZurevEdavePlatform::Date;

namespace {

using namespace ZurevEdaveTest::CheckedAnswerIDs;

const std::string zwsp = "\u200B", zwj = "\u200D", zwnj = "\u200C", bom = "\uFEFF", wordJoiner = "\u2060",
                  softHyphen = "\u00AD";

std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) text += unit;
    return text;
}

struct Hostile {
    std::string name;
    std::string text;
};

// What a model may write to smuggle a reference past the check or a reader.
std::vector<Hostile> hostileAnswers() {
    const std::string digest = R"(<!-- digest: {"headline":"h","points":[]} -->)";
    return {
        {"the emphasis split", "我注意到这周 ra**w:" + neverID + " 写作稳定，zaza**r:2025-12-25 也是。"},
        {"the emphasis split at the start", "**ra**w:" + neverID + "** 开头"},
        {"an evidence comment inside a reference", "ra<!-- evidence: x -->w:" + neverID},
        {"a digest comment inside a reference", "zaza" + digest + "r:2025-12-25"},
        {"a plain comment inside a reference", "zaza<!-- -->r:2025-12-25"},
        {"nested comments for display", "<!<!-- -->-- evidence: zazar:2099-01-01 -->"},
        {"a nested plain comment", "<!-<!-- x -->- evidence: zazar:2099-01-01 --<!-- -->>"},
        {"a zero-width space in the id", "raw:" + neverID.substr(0, 10) + zwsp + neverID.substr(10)},
        {"joiners in the kind", "ra" + zwj + "w:" + neverID + " 与 zaz" + zwnj + "ar:2025-12-25"},
        {"a byte order mark and a word joiner", bom + "zazar:2025-" + wordJoiner + "12-25"},
        {"a soft hyphen", "zazar" + softHyphen + ":2025-12-25"},
        {"a reference followed by a digit", "raw:" + neverID + "0 与 zazar:2025-12-255"},
        {"a heading made of a reference", "## raw:" + neverID + "\n**zazar:2025-12-25**"},
        {"the cited one spliced into another", "zaza" + offered + "r:2025-12-25"},
        {"a day never sent", "- 1999-01-01 · 日记：去了图书馆 zazar:1999-01-01"},
        {"full-width and Chinese dates", "- １９９９-０１-０１ · 快记：跑步\n- 1999年1月1日 · 日记：散步"},
    };
}

// Every reference a person reads in the text is one of `accepted`.
void expectOnlyAccepted(const std::string &text, const std::set<std::string> &accepted, const std::string &reader) {
    for (const std::string &reference : ER::extract(AnswerScan::withoutFormatCharacters(text)))
        EXPECT_TRUE(accepted.contains(reference)) << reader << " shows " << reference << " in:\n" << text;
}

// Shown text: no reference at all, no comment, no emphasis mark.
void expectPlain(const std::string &text, const std::string &reader) {
    expectOnlyAccepted(text, {}, reader);
    EXPECT_EQ(text.find("<!--"), std::string::npos) << reader << ":\n" << text;
    EXPECT_EQ(text.find("**"), std::string::npos) << reader << ":\n" << text;
}

AITaskState stateOf(const std::string &answer, std::optional<std::string> digestJSON = std::nullopt) {
    AITaskState state;
    state.task = AITask::analysisDaily;
    state.answer = answer;
    state.digestJSON = std::move(digestJSON);
    return state;
}

V2Store::AnalysisRunRecord recordOf(const std::string &answer, std::optional<std::string> digestJSON = std::nullopt) {
    V2Store::AnalysisRunRecord record;
    record.run.outputText = answer;
    record.digestJSON = std::move(digestJSON);
    return record;
}

std::string letterOf(const std::string &summary) {
    const Date now = Date::now();
    ZazarEntry entry;
    entry.date = ZurevEdavePlatform::Calendar::current().dayKey(now);
    entry.pageID = "page";
    const std::optional<MonthlyLetter> letter =
        MonthlyLetterWriting::make(now, {entry}, {}, {}, now, ZurevEdavePlatform::Calendar::current(), summary);
    return letter ? MonthlyLetterWriting::markdown(*letter) : std::string();
}

// What every reader of a daily report or weekly review makes of it; the steps
// before the check only of a checked one.
void readAnswer(const std::string &checked, bool isChecked) {
    const std::optional<AITaskState> state = stateOf(checked);
    const std::string report = TodayReport::dailyReport(state).value_or("");
    if (isChecked) {
        expectOnlyAccepted(checked, allowed, "the stored answer");
        const AnalysisDigestParser::Extracted extracted = AnalysisDigestParser::extract(checked);
        expectOnlyAccepted(extracted.cleanAnswer, allowed, "extract clean answer");
        expectOnlyAccepted(AnalysisDigestParser::stripDigestComment(checked), allowed, "stripDigestComment");
    }
    expectOnlyAccepted(report, {}, "dailyReport");
    expectOnlyAccepted(TodayReport::dailyJudgment(state).value_or(""), {}, "dailyJudgment");
    const std::string brief = TodayReport::briefText(report, false);
    expectOnlyAccepted(brief, {}, "briefText");
    for (const TodayReport::ReportBlock &block : TodayReport::reportBlocks(brief))
        expectOnlyAccepted(block.text, {}, "reportBlocks");
    expectOnlyAccepted(AnalysisDigestParser::fallbackHeadline(checked), {}, "fallbackHeadline");
    expectOnlyAccepted(AnalysisDigestParser::extract(checked).digest.headline, {}, "extract headline");
    expectOnlyAccepted(ER::readCheckedAnswer(checked).prose, {}, "readCheckedAnswer prose");
    for (const std::string &reference : ER::readCheckedAnswer(checked).references)
        EXPECT_TRUE(allowed.contains(reference)) << reference;
    expectPlain(ER::plainAnswer(checked), "plainAnswer");
    expectPlain(ReviewFigures::shownAnswer(checked), "shownAnswer");
    const std::string headline = ContextAssembler::headline(recordOf(checked));
    expectOnlyAccepted(headline, {}, "ContextAssembler::headline");
    expectOnlyAccepted(ContextAssembler::conclusionLine({"weeklyReview", "w-2026-03-02", headline, Date::now()}), {},
                       "conclusionLine");
    expectOnlyAccepted(letterOf(headline), {}, "the letter");
}

}  // namespace

TEST(HostileAnswerReadersTest, NoReaderShowsAReferenceTheCheckDidNotAccept) {
    const auto transform = AIAssistantStore::verifiedAnalysisTransform(allowed);
    for (const Hostile &hostile : hostileAnswers()) {
        SCOPED_TRACE(hostile.name);
        // Daily report and weekly review: the answer in its sections, one real citation.
        for (const std::string &answer :
             {"**概览**\n" + hostile.text + "\n依据 " + offered + "\n\n**上午**\n" + hostile.text,
              hostile.text + " " + offered, "**结论**\n" + hostile.text + "\n<!-- evidence: " + offered + " -->"}) {
            const std::string checked = transform(answer);
            ASSERT_FALSE(checked.starts_with(AIAssistantStore::unverifiedMark)) << checked;
            readAnswer(checked, true);
        }
        // Text no check ever saw (a stored digest from another device, an
        // older answer): every reader still takes out what is not accepted.
        readAnswer(hostile.text, false);
        expectOnlyAccepted(letterOf(hostile.text), {}, "the letter of an unchecked summary");

        // The digest: read from the answer and stored as the pipeline does.
        const std::string digestAnswer =
            "正文 " + offered +
            "\n<!-- digest: " + ZurevEdavePlatform::encodeJson(toJson(DailyDigest{hostile.text, {hostile.text}})) +
            " -->";
        const DailyDigest stored =
            AnalysisDigestParser::withoutReferences(AnalysisDigestParser::extract(digestAnswer).digest);
        expectOnlyAccepted(stored.headline, {}, "the stored digest headline");
        for (const std::string &point : stored.points) expectOnlyAccepted(point, {}, "a stored digest point");
        const std::string unchecked = ZurevEdavePlatform::encodeJson(toJson(DailyDigest{hostile.text, {}}));
        expectOnlyAccepted(TodayReport::dailyJudgment(stateOf(transform(offered), unchecked)).value_or(""), {},
                           "dailyJudgment of a stored digest");
        expectOnlyAccepted(ContextAssembler::headline(recordOf(offered, unchecked)), {},
                           "ContextAssembler::headline of a stored digest");

        // Ask: the answer cites the day and the reference it was sent, and the hostile text.
        const std::string asked = AISearchAnswerFormatter::verify(
            "**结论**\n我注意到你去了图书馆。\n**相关日期**\n- " + offeredDay + "：图书馆\n" + hostile.text +
                "\n**证据**\n- " + offeredDay + " · 日记：去图书馆\n" + hostile.text +
                "\n**边界**\n如果你想，可以再问。",
            allowed);
        expectPlain(ER::plainAnswer(asked), "the Ask answer shown");
        EXPECT_EQ(ER::plainAnswer(asked).find("1999"), std::string::npos) << ER::plainAnswer(asked);
        EXPECT_EQ(ER::plainAnswer(asked).find("１９９９"), std::string::npos) << ER::plainAnswer(asked);
        const std::vector<std::string> cited = ER::readCheckedAnswer(asked).references;
        for (const std::string &reference : cited) EXPECT_TRUE(allowed.contains(reference)) << reference;
        ASSERT_FALSE(cited.empty()) << asked;
        EXPECT_EQ(cited.front(), "zazar:" + offeredDay);

        // Memory candidates: title and body are shown and quoted again.
        ZurevEdavePlatform::Json candidate = {
            {"title", "习惯 " + ZurevEdavePlatform::Text::characterPrefix(hostile.text, 30)},
            {"body", hostile.text},
            {"kind", "habit"},
            {"evidence", ZurevEdavePlatform::Json::array({offered, "raw:" + neverID})}};
        const std::optional<std::vector<MemoryCandidate>> candidates = MemoryCandidateParser::parsePayload(
            ZurevEdavePlatform::encodeJson(
                ZurevEdavePlatform::Json{{"candidates", ZurevEdavePlatform::Json::array({candidate})}}),
            allowed);
        ASSERT_TRUE(candidates);
        for (const MemoryCandidate &parsed : *candidates) {
            expectOnlyAccepted(parsed.title, allowed, "memory candidate title");
            expectOnlyAccepted(parsed.body, allowed, "memory candidate body");
            EXPECT_EQ(parsed.evidenceRefs, std::vector<std::string>{offered});
        }
    }
}

TEST(HostileAnswerReadersTest, CutsForLengthFallOnWholeReferencesAtEveryOffset) {
    // "raw:<id>0" is no reference; a cut inside its last digit leaves one.
    const std::string notOne = "raw:" + neverID + "0";
    const std::string dayNotOne = "zazar:2025-12-255";
    for (const std::string &tail : {notOne, dayNotOne}) {
        const std::size_t length = tail.size();
        for (std::size_t cut = 0; cut <= length; ++cut) {
            SCOPED_TRACE(tail + " cut after " + std::to_string(cut));
            // The collapsed Today brief (260), the fallback headline (80), the
            // stored headline (120) and a memory candidate's body (200).
            const std::string report = repeat("记", TodayReport::briefLength - cut) + tail + "。后文";
            expectOnlyAccepted(TodayReport::briefText(report, false), {}, "briefText");
            expectOnlyAccepted(AnalysisDigestParser::fallbackHeadline(repeat("记", 80 - cut) + tail), {},
                               "fallbackHeadline");
            const std::string digest =
                ZurevEdavePlatform::encodeJson(toJson(DailyDigest{repeat("记", 120 - cut) + tail, {}}));
            expectOnlyAccepted(TodayReport::dailyJudgment(stateOf("正文。", digest)).value_or(""), {}, "dailyJudgment");
            ZurevEdavePlatform::Json candidate = {
                {"title", "习惯"}, {"body", repeat("记", 200 - cut) + tail}, {"kind", "habit"}};
            const auto candidates = MemoryCandidateParser::parsePayload(
                ZurevEdavePlatform::encodeJson(
                    ZurevEdavePlatform::Json{{"candidates", ZurevEdavePlatform::Json::array({candidate})}}),
                allowed);
            ASSERT_TRUE(candidates && candidates->size() == 1);
            expectOnlyAccepted(candidates->front().body, allowed, "memory candidate body");
        }
    }
    // A cut through an accepted reference falls before it, never inside.
    for (std::size_t cut = 0; cut <= offered.size(); ++cut) {
        const std::string text = repeat("记", 50 - cut) + offered + "。后文";
        const std::string prefix = ER::prefixKeepingAccepted(text, 50, allowed);
        EXPECT_EQ(prefix, cut == offered.size() ? repeat("记", 50 - cut) + offered : repeat("记", 50 - cut))
            << "cut after " << cut;
    }
}
