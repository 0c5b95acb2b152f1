// The readers of checked text take shortcuts: the check is left out where it
// would give its input back (a text it already settled), and the text is cut
// in its own buffer. Each shortcut is held here against the plain way it
// stands for, over ordinary and hostile texts, and every output still holds
// only references the check accepted.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/AI/AIAnswerFormatters.h"
#include "app/Analysis/AnalysisAnswerParsers.h"
#include "app/Analysis/AnswerScan.h"
#include "app/Analysis/EvidenceReference.h"
#include "app/Views/Today/TodayDailyReport.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

#include "CheckedAnswerIDs.h"

using namespace ZurevEdaveMac;
namespace ER = ZurevEdaveMac::EvidenceReference;
namespace Text = ZurevEdavePlatform::Text;

namespace {

using namespace ZurevEdaveTest::CheckedAnswerIDs;

std::vector<std::string> texts() {
    const std::string never = "raw:" + neverID;
    return {
        "",
        "上午在编辑器里写稿。" + offered + " 午后 zazar:" + offeredDay + " 傍晚。",
        "我注意到这周 ra**w:" + neverID + " 写作稳定，zaza**r:2025-12-25 也是。",
        "ra__w:" + neverID + " 与 _" + never + "_w:" + neverID,
        "raw:" + neverID.substr(0, 10) + "\u200B" + neverID.substr(10) + " ra\u200Dw:" + neverID + "\uFEFF",
        "<!<!-- -->-- evidence: zazar:2099-01-01 -->",
        "<!-<!-- x -->- evidence: zazar:2099-01-01 --<!-- -->>",
        "ra<!-- evidence: x -->w:" + neverID + " zaza" + offered + "r:2025-12-25",
        "zaza<!-- digest: {\"headline\":\"h\",\"points\":[]} -->r:2025-12-25",
        "<!-- digest: {\"headline\":\"跨\n\n\n\n行\"} -->正文 " + never + "\n\n<!-- evidence: " + offered + " -->",
        "#" + never + " 标题\n## raw:" + neverID + "\n**zazar:2025-12-25**\n* 列表 " + offered,
        std::string(252, 'x') + never + "0 后文",
        std::string(250, 'y') + " " + offered + " 后文 " + never,
        "👨\u200D👩\u200D👧 一家 👨\u200D" + never + " \u200D👩",
        "\u3000\n\n\n\n  首行 " + never + "\n\n\n\n\n尾行\t \u3000",
        "\xFF\xFE  断开的字节 " + offered + " \xC3",
        // Broken sequences that a cut joins into a zero-width space inside a
        // reference, by cutting a reference or a zero-width space between them.
        "ra\xE2" + never + "\x80\x8Bw:" + neverID,
        "ra\xE2\u200B\x80\x8Bw:" + neverID + " zaza\xE2<!-- evidence: x -->\x80\x8Br:2025-12-25",
        "- １９９９-０１-０１ · 快记 zazar:２０２５-１２-２５ 与 zazar:2025-12-255",
        "<!-- evidence: ",
        "<!-- digest: {",
        "**概览**\n标题\u3000\n\n<!-- x -->正文",
        "**结论**\n\n\n  ra<!-- -->w:" + neverID + " 标题\n正文",
        "结论\n概览 \n\u3000标题 **" + offered + "**\u2028<!-- digest: {\"headline\":\"h\"} -->",
    };
}

// Emphasis and heading marks of one pass of the page's plain text, taken out
// by rebuilding the text (the reference for the in-place reader).
std::string withoutMarks(std::string_view text) {
    std::string kept;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = std::min(text.find('\n', from), text.size());
        std::string_view line = text.substr(from, end - from);
        const std::size_t indent = std::min(line.find_first_not_of(" \t"), line.size());
        kept.append(line.substr(0, indent));
        line.remove_prefix(indent);
        const std::size_t hashes = std::min(line.find_first_not_of('#'), line.size());
        if (hashes > 0 && hashes <= 6 && (hashes == line.size() || line[hashes] == ' ' || line[hashes] == '\t')) {
            line.remove_prefix(hashes);
            line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        } else if (line.starts_with("* ")) {
            kept += '*';
            line.remove_prefix(1);
        }
        for (std::size_t at = 0; at < line.size(); ++at) {
            if (line[at] == '*') continue;
            if (line.substr(at, 2) == "__") {
                ++at;
                continue;
            }
            kept += line[at];
        }
        if (end == text.size()) break;
        kept += '\n';
        from = end + 1;
    }
    return kept;
}

// The page's plain text with the check run in every pass.
std::string plainAnswerEveryPass(std::string_view answer) {
    std::string text(answer);
    for (int pass = 0; pass <= 8; ++pass) {
        std::string next = ER::keepingAccepted(AnswerScan::withoutComments(withoutMarks(text)));
        if (next == text) return Text::trimmed(AnswerScan::collapsingBlankRuns(text));
        text = std::move(next);
    }
    return "";
}

// A cut for length with the whole text checked first and every match read.
std::string prefixCheckingFirst(std::string_view text, std::size_t limit, const std::set<std::string> &accepted) {
    const std::string whole = ER::keepingAccepted(text, accepted);
    std::string prefix = Text::characterPrefix(whole, limit);
    if (prefix.size() == whole.size()) return prefix;
    for (const AnswerScan::Range &range : AnswerScan::referenceMatches(whole)) {
        if (range.begin < prefix.size() && range.end > prefix.size()) {
            prefix.resize(range.begin);
            break;
        }
    }
    return ER::keepingAccepted(prefix, accepted);
}

void expectOnlyAccepted(const std::string &text, const std::set<std::string> &accepted, const std::string &label) {
    for (const std::string &reference : ER::extract(AnswerScan::withoutFormatCharacters(text)))
        EXPECT_TRUE(accepted.contains(reference)) << label << ": " << reference << " in " << text;
}

}  // namespace

TEST(AnswerReaderFastPathsTest, TheCheckGivesItsOwnOutputBackAsItIs) {
    // The shortcuts rest on this: what the check keeps, it keeps again.
    for (const std::set<std::string> &accepted : {std::set<std::string>{}, allowed}) {
        for (const std::string &text : texts()) {
            const std::string once = ER::keepingAccepted(text, accepted);
            EXPECT_EQ(ER::keepingAccepted(once, accepted), once) << text;
            EXPECT_EQ(AnswerScan::withoutFormatCharacters(once), once) << text;
            expectOnlyAccepted(once, accepted, "keepingAccepted");
        }
    }
}

TEST(AnswerReaderFastPathsTest, PlainTextLeavingTheCheckOutAgreesWithCheckingEveryPass) {
    for (const std::string &text : texts()) {
        const std::string plain = ER::plainAnswer(text);
        EXPECT_EQ(plain, plainAnswerEveryPass(text)) << text;
        expectOnlyAccepted(plain, {}, "plainAnswer");
        // The same over the check's own output, the page's usual input.
        const std::string checked = ER::verifyAnswer(text, allowed).text;
        EXPECT_EQ(ER::plainAnswer(checked), plainAnswerEveryPass(checked)) << checked;
    }
}

TEST(AnswerReaderFastPathsTest, ACutForLengthOfSettledTextAgreesWithCheckingTheWholeFirst) {
    for (const std::set<std::string> &accepted : {std::set<std::string>{}, allowed}) {
        for (const std::string &text : texts()) {
            // Settled and unsettled inputs: the text and what the check keeps of it.
            for (const std::string &input : {text, ER::keepingAccepted(text, accepted)}) {
                for (std::size_t limit : {1, 5, 12, 80, 251, 252, 253, 256, 260, 290, 400}) {
                    const std::string cut = ER::prefixKeepingAccepted(input, limit, accepted);
                    EXPECT_EQ(cut, prefixCheckingFirst(input, limit, accepted)) << limit << " of " << input;
                    expectOnlyAccepted(cut, accepted, "prefixKeepingAccepted");
                }
            }
        }
    }
}

TEST(AnswerReaderFastPathsTest, CutsInTheTextsOwnBufferAgreeWithCopies) {
    for (const std::string &text : texts()) {
        std::string collapsed = text;
        AnswerScan::collapseBlankRuns(collapsed);
        EXPECT_EQ(collapsed, AnswerScan::collapsingBlankRuns(text)) << text;
        std::string trimmed = text;
        AnswerScan::trim(trimmed);
        EXPECT_EQ(trimmed, Text::trimmed(text)) << text;
        const AnswerScan::Range range = AnswerScan::trimmedRange(text);
        EXPECT_EQ(text.substr(range.begin, range.end - range.begin), Text::trimmed(text)) << text;
        std::string uncommented = text;
        AnswerScan::takeOutComments(uncommented);
        EXPECT_EQ(uncommented, AnswerScan::withoutComments(text)) << text;
        EXPECT_EQ(AnswerScan::holdsFormatCharacter(text), AnswerScan::withoutFormatCharacters(text) != text) << text;
        // Ranges that overlap, touch, come out of order or reach the end.
        const std::size_t size = text.size();
        const std::vector<AnswerScan::Range> ranges = {
            {size / 2, size / 2 + size / 5}, {0, size / 7}, {size / 7, size / 4}, {size / 3, size / 2 + 1},
            {size - size / 9, size}};
        std::string removed = text;
        AnswerScan::remove(removed, ranges);
        EXPECT_EQ(removed, AnswerScan::removing(text, ranges)) << text;
    }
}

TEST(AnswerReaderFastPathsTest, AHeadlineReadBeforeTheFirstCommentIsTheWholeTextsHeadline) {
    // An empty comment first takes the headline the whole way: every
    // comment out of the whole text, then its first line.
    for (const std::string &text : texts()) {
        const std::string headline = AnalysisDigestParser::fallbackHeadline(text);
        EXPECT_EQ(headline, AnalysisDigestParser::fallbackHeadline("<!---->" + text)) << text;
        const std::string checked = ER::verifyAnswer(text, allowed).text;
        EXPECT_EQ(AnalysisDigestParser::fallbackHeadline(checked),
                  AnalysisDigestParser::fallbackHeadline("<!---->" + checked))
            << checked;
        expectOnlyAccepted(headline, {}, "fallbackHeadline");
    }
    EXPECT_EQ(AnalysisDigestParser::fallbackHeadline("**概览**\n标题\u3000\n\n<!-- x -->正文"), "标题\u3000");
    EXPECT_EQ(AnalysisDigestParser::fallbackHeadline("**概览**\n标题\u3000\n\n<!-- x -->"), "标题");
}

TEST(AnswerReaderFastPathsTest, ProseAndBriefOfCheckedTextAgreeWithCheckingAgain) {
    for (const std::string &text : texts()) {
        for (const std::string &input : {text, ER::verifyAnswer(text, allowed).text}) {
            // The prose left out the check after collapsing blank runs.
            const std::string prose = ER::checkedProse(input);
            EXPECT_EQ(prose,
                      Text::trimmed(ER::keepingAccepted(AnswerScan::collapsingBlankRuns(ER::withoutReferences(input)))))
                << input;
            // The brief of the prose is not looked over before its cut.
            EXPECT_EQ(TodayReport::briefText(prose, false), ER::prefixKeepingAccepted(prose, TodayReport::briefLength))
                << prose;
            for (std::size_t limit : {1, 5, 12, 80, 251, 252, 253, 260, 400}) {
                EXPECT_EQ(ER::prefixOfSettled(prose, limit), ER::prefixKeepingAccepted(prose, limit)) << prose;
                // Handed text the check never settled, it still keeps nothing else.
                expectOnlyAccepted(ER::prefixOfSettled(input, limit, allowed), allowed, "prefixOfSettled");
            }
        }
    }
}

TEST(AnswerReaderFastPathsTest, TheReferencesAloneAreThoseOfTheWholeReading) {
    for (const std::string &text : texts()) {
        for (const std::string &input : {text, ER::verifyAnswer(text, allowed).text,
                                         AISearchAnswerFormatter::verify(text, allowed),
                                         text + "<!-- evidence: " + offered + " zazar:" + offeredDay + " -->"}) {
            EXPECT_EQ(ER::checkedReferences(input), ER::readCheckedAnswer(input).references) << input;
        }
    }
}

TEST(AnswerReaderFastPathsTest, TheAskCheckReadingLinesWhereTheAnswerLiesAgreesWithRewritingItFirst) {
    // An answer with nothing to take out or rewrite has its kept lines copied
    // from where it lies; a character that renders as nothing sends the same
    // answer the plain way (copied whole, taken out, rewritten, then cut in
    // its own buffer).
    const std::string sections = "**结论**\n写作稳定。\n\n**相关日期**\n- " + offeredDay + "\n\n**证据**\n- " +
                                 offered + "\n\n**边界**\n只看本机。";
    std::vector<std::string> answers = {
        sections,
        "  \n" + sections + "\n\n\t",
        sections + "\n- 1999-01-01 · 日记：去了图书馆\n- " + offeredDay + " · 日记：写稿 zazar:" + offeredDay,
        "**结论**：写作稳定 " + offered + "\n**证据**: " + offered,
        "【结论】写作稳定 " + offered + "\n【相关日期】" + offeredDay,
        "## 证据\n" + offered,
        "2026年3月7日 写稿\n2026/3/7 " + offered + "\n2099.01.01 与 ra**w:" + neverID,
        "\n\n",
    };
    for (const std::string &text : texts()) {
        answers.push_back(text);
        answers.push_back(text + "\n- " + offeredDay + " · 日记 " + offered);
        answers.push_back(sections + "\n" + text);
    }
    for (const std::string &answer : answers) {
        const std::string asked = AISearchAnswerFormatter::verify(answer, allowed);
        EXPECT_EQ(asked, AISearchAnswerFormatter::verify(answer + "\u200B", allowed)) << answer;
        expectOnlyAccepted(asked, allowed, "AISearchAnswerFormatter::verify");
    }
}

TEST(AnswerReaderFastPathsTest, ACommentEndingTheTextIsCutAsEveryOtherCut) {
    // The cut read where the text lies takes what is left before a closing
    // comment as settled; the cut in the text's own buffer reads it again.
    for (const std::string &text : texts()) {
        for (const std::string &ending :
             {std::string("<!-- evidence: ") + offered + " -->", std::string("\n\n<!-- evidence: x -->"),
              std::string("<!-- digest: {\"headline\":\"h\"} -->"), std::string("-<!-- evidence: x -->")}) {
            for (const std::string &input : {text + ending, ER::verifyAnswer(text, allowed).text + ending}) {
                for (const std::set<std::string> &accepted : {std::set<std::string>{}, allowed}) {
                    std::string inPlace = input;
                    ER::keepAccepted(inPlace, accepted);
                    EXPECT_EQ(ER::keepingAccepted(input, accepted), inPlace) << input;
                }
            }
        }
    }
}

TEST(AnswerReaderFastPathsTest, ScansInBulkFindWhatAByteByByteSearchFinds) {
    // Neighbours of the marks one bit or one carry away from them.
    std::vector<std::string> inputs = texts();
    for (std::size_t at = 0; at < 20; ++at) {
        std::string text = "\x2C\x2E\xAD\xBE\x3D\x3F\x6D\x0D\xFF\x2B\x29\xAA\x5E\x60\xDF\x01\x80\x7F\x2C\x2E";
        std::string marked = text;
        marked[at] = at % 2 ? '-' : '*';
        inputs.push_back(text);
        inputs.push_back(marked);
    }
    for (const std::string &text : inputs) {
        for (const auto &[a, b] : {std::pair{'-', '>'}, std::pair{'*', '_'}}) {
            for (std::size_t from = 0; from <= text.size(); ++from) {
                const std::size_t plain = std::min({text.find(a, from), text.find(b, from), text.size()});
                EXPECT_EQ(AnswerScan::findEither(text, from, a, b), plain) << from << " in " << text;
            }
        }
    }
}

TEST(AnswerReaderFastPathsTest, AReferencesUuidReadsAsTheUuidParserReadsIt) {
    const std::string uuids[] = {
        neverID,
        offeredID,
        "1a2b3c4d-1111-4111-8111-11111111111f",
        "1A2B3C4D11111-4111-8111-111111111111",
        "1A2B3C4D-1111-4111-8111-11111111111-",
        "1A2B3C4D-1111-4111-8111-1111111111111",
        "1A2B3C4D-1111-4111-8111-11111111111G",
        "-1A2B3C4-1111-4111-8111-111111111111",
        "1A2B3C4D-1111-41118-111-111111111111",
        "------------------------------------",
    };
    for (const std::string &uuid : uuids) {
        const bool parses = ZurevEdavePlatform::Uuid::parse(uuid).has_value();
        EXPECT_EQ(ER::parse("raw:" + uuid).has_value(), parses) << uuid;
        EXPECT_EQ(ER::extract("见 capture:" + uuid + "。") == std::vector<std::string>{"capture:" + uuid}, parses)
            << uuid;
    }
}
