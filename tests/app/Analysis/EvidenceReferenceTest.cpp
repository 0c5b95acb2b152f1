// Evidence references found in model answers and checked against what the
// prompt offered.

#include <gtest/gtest.h>

#include "AnswerReaderViews.h"
#include "app/Analysis/AnalysisAnswerParsers.h"
#include "app/Analysis/AnswerScan.h"
#include "app/Analysis/EvidenceReference.h"
#include "platform/Regex.h"

using namespace ZurevEdaveMac;
namespace ER = ZurevEdaveMac::EvidenceReference;
using ZurevEdavePlatform::Uuid;

namespace {

const std::string upperA = "1A2B3C4D-1111-4111-8111-111111111111";
const std::string upperB = "2222ABCD-2222-4222-8222-22222222222F";
const std::string rawA = "raw:" + upperA;
const std::string rawB = "raw:" + upperB;

std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) text += unit;
    return text;
}

}  // namespace

TEST(EvidenceReferenceTest, DiaryCitationsAreKeptWhicheverKindNameTheModelWrites) {
    std::set<std::string> allowed = ER::allowedSet({.zazarDays = {"2026-03-07"}});
    ASSERT_EQ(allowed, (std::set<std::string>{"zazar:2026-03-07"}));
    for (std::string written : {"zazar:2026-03-07", "diary:2026-03-07"}) {
        ER::VerifiedAnswer verified = ER::verifyAnswer("今天写了很多（" + written + "）。", allowed);
        EXPECT_EQ(verified.kept, std::vector<std::string>{"zazar:2026-03-07"}) << written;
        EXPECT_EQ(verified.dropped, 0) << written;
        EXPECT_EQ(verified.text, "今天写了很多（）。\n\n<!-- evidence: zazar:2026-03-07 -->") << written;
    }
    EXPECT_EQ(ER::extract("diary:2026-03-07 health:2026-03-07"),
              (std::vector<std::string>{"zazar:2026-03-07", "health:2026-03-07"}));
    EXPECT_FALSE(ER::parseKind("diary")) << "the kind's own raw value stays zazar";
    // Every check that reads a reference by itself treats the two alike.
    EXPECT_EQ(ER::parse(" diary:2026-03-07 "), (ER::Parsed{ER::Kind::zazar, "2026-03-07"}));
    EXPECT_EQ(ER::sanitize({"diary:2026-03-07", "zazar:2026-03-07", "diary:2026-03-08"}, allowed),
              (ER::Sanitized{{"zazar:2026-03-07"}, 1}));
    EXPECT_FALSE(ER::parse("Diary:2026-03-07"));
}

TEST(EvidenceReferenceTest, CuttingOutCommentsAndReferencesNeverJoinsAnUncheckedReference) {
    const std::set<std::string> allowed = {rawA, "zazar:2026-03-07"};
    const std::string digest = R"(<!-- digest: {"headline":"h","points":[]} -->)";
    struct Case {
        std::string name;
        std::string splice;
    };
    const std::vector<Case> cases = {
        {"evidence comment in a raw reference", "ra<!-- evidence: x -->w:" + upperB},
        {"evidence comment in a diary reference", "zaza<!-- evidence: -->r:2025-12-25"},
        {"an empty comment", "zaza<!-- -->r:2025-12-25"},
        {"a cited reference in a diary reference", "zaza" + rawA + "r:2025-12-25"},
        {"a digest comment in a diary reference", "zaza" + digest + "r:2025-12-25"},
        {"a digest comment in a raw reference", "ra" + digest + "w:" + upperB},
        {"two levels", "ra" + std::string("ra<!-- evidence: -->w:") + upperA + "w:" + upperB},
        {"an evidence comment made by the cut", "<!-" + rawA + "- evidence: zaza" + rawA + "r:2025-12-25 -->"},
        {"a digest comment made by the cut",
         "<!-" + rawA + "- digest: {\"headline\":\"" + rawB + "\",\"points\":[]} -->"},
    };
    for (const Case &sample : cases) {
        SCOPED_TRACE(sample.name);
        const ER::VerifiedAnswer verified = ER::verifyAnswer("结论 " + rawA + "。" + sample.splice + "。", allowed);
        EXPECT_EQ(verified.kept, std::vector<std::string>{rawA});
        for (const std::string &view : ZurevEdaveTest::answerReaderViews(verified.text)) {
            for (const std::string &reference : ER::extract(view)) EXPECT_EQ(reference, rawA) << view;
            EXPECT_EQ(view.find(upperB), std::string::npos) << view;
            EXPECT_EQ(view.find("zazar:2025-12-25"), std::string::npos) << view;
        }
        const ER::CheckedAnswer read = ER::readCheckedAnswer(verified.text);
        EXPECT_EQ(read.references, std::vector<std::string>{rawA});
        EXPECT_TRUE(ER::extract(read.prose).empty()) << read.prose;
    }
}

TEST(EvidenceReferenceTest, AnAnswerThatKeepsJoiningNewReferencesKeepsNone) {
    // Each cut of "raw:A" joins the "ra" before it and the "w:A" after it into
    // the next one: a few levels settle, a deep nest is refused.
    for (std::size_t depth : {3u, 40u}) {
        const std::string nest = repeat("ra", depth) + rawA + repeat("w:" + upperA, depth);
        const ER::VerifiedAnswer verified = ER::verifyAnswer("结论。" + nest, {rawA});
        if (depth == 3) {
            EXPECT_EQ(verified, (ER::VerifiedAnswer{"结论。\n\n<!-- evidence: " + rawA + " -->", {rawA}, 0}));
        } else {
            EXPECT_EQ(verified.text, "");
            EXPECT_TRUE(verified.kept.empty());
        }
    }
    EXPECT_EQ(ER::withoutReferences("甲" + repeat("ra", 40) + rawA + repeat("w:" + upperA, 40)), "");
    EXPECT_EQ(ER::withoutReferences("甲 ra" + rawA + "w:" + upperA + " 乙"), "甲  乙");
}

namespace {

// The cut of keepingAccepted made from the patterns themselves: every match
// of each, the references that parse and are not accepted, cut out together
// and again until nothing is left, or nothing at all after nine passes.
std::string cutByThePatterns(std::string text, const std::set<std::string> &accepted) {
    using ZurevEdavePlatform::Regex;
    static const Regex reference(ER::referencePattern), evidence(ER::evidenceCommentPattern),
        digest(AnalysisDigestParser::digestCommentPattern);
    AnswerScan::takeOutFormatCharacters(text);
    for (int pass = 0; pass < 9; ++pass) {
        std::vector<AnswerScan::Range> ranges;
        for (const Regex *pattern : {&evidence, &digest})
            for (const ZurevEdavePlatform::RegexMatch &match : pattern->allMatches(text))
                ranges.push_back({match.whole.begin, match.whole.end});
        for (const ZurevEdavePlatform::RegexMatch &match : reference.allMatches(text)) {
            const auto parsed = ER::parse(std::string_view(text).substr(match.whole.begin, match.whole.length()));
            if (parsed && !accepted.contains(parsed->normalized()))
                ranges.push_back({match.whole.begin, match.whole.end});
        }
        if (ranges.empty()) return text;
        text = AnswerScan::removing(text, ranges);
    }
    return "";
}

}  // namespace

TEST(EvidenceReferenceTest, ReferencesInCommentsGoWithThemAndTheSearchGoesOnAfterThem) {
    // A reference never holds a "<" or a ">": one that begins in a comment
    // ends in it, at the latest right before its closing ">".
    const std::string endsInClosing = "raw:1A2B3C4D-1111-4111-8111-1111111111--";
    const std::vector<std::string> texts = {
        "前 <!-- evidence: " + endsInClosing + "> " + rawB + " 后 " + rawA,
        "<!-- evidence: " + endsInClosing + ">" + rawB,
        "<!-- digest: {\"a\":\"<!-- evidence: " + rawA + " -->\"} -->" + rawB + rawA,
        "<!-- digest: {<!-- evidence: " + rawA + " -->" + rawB + "} --> " + rawB + " " + rawA,
        "<!-- evidence: x --><!-- evidence: " + rawA + " -->" + rawB + "<!-- evidence: -->" + rawA,
        "<!-- digest: {\n" + rawA + "\n} -->\n<!-- evidence: " + rawB + " " + rawA + " -->\nzazar:2025-12-25",
        "ra<!-- evidence: " + rawB + " -->w:" + upperA + " zaza<!-- digest: {" + rawA + "} -->r:2025-12-25",
        "<!-- evidence: unclosed " + rawA + " " + rawB + "\n" + rawA,
        // Settles in the last pass only when the first cuts every reference
        // outside the comments along with them.
        "甲<!-- evidence: x -->" + repeat("ra", 7) + rawB + repeat("w:" + upperB, 7) + "<!-- evidence: -->乙",
    };
    for (const std::set<std::string> &accepted : {std::set<std::string>{}, std::set<std::string>{rawA}}) {
        for (const std::string &text : texts) {
            EXPECT_EQ(ER::keepingAccepted(text, accepted), cutByThePatterns(text, accepted)) << text;
            if (accepted.empty()) {
                EXPECT_EQ(ER::withoutReferences(text), cutByThePatterns(text, {})) << text;
            }
        }
    }
}

TEST(EvidenceReferenceTest, PagesReadOnlyTheReferencesTheCheckPutAtTheEnd) {
    struct Case {
        std::string name;
        std::string stored;
        ER::CheckedAnswer read;
    };
    const std::vector<Case> cases = {
        {"a checked answer",
         "结论。\n\n\n\n第二段。\n\n<!-- evidence: " + rawA + ",diary:2026-03-07," + rawA + ",raw:bad -->\n",
         {"结论。\n\n第二段。", {rawA, "zazar:2026-03-07"}}},
        {"inline references are no evidence", "结论 " + rawA + " 与 " + rawB, {"结论  与", {}}},
        {"sections added after the check",
         "结论。\n\n<!-- evidence: " + rawA + " -->\n\n**建议**\n慢慢来。",
         {"结论。\n\n**建议**\n慢慢来。", {rawA}}},
        {"only the last comment counts",
         "<!-- evidence: " + rawB + " -->\n结论\n<!-- evidence: " + rawA + " -->",
         {"结论", {rawA}}},
        {"an unverified answer",
         "[未核验的 AI 结果] AI 没有提供可核对的本机证据引用。",
         {"[未核验的 AI 结果] AI 没有提供可核对的本机证据引用。", {}}},
    };
    for (const Case &sample : cases) EXPECT_EQ(ER::readCheckedAnswer(sample.stored), sample.read) << sample.name;
}

TEST(EvidenceReferenceTest, ExtractFindsOnlyWholeReferencesThatParse) {
    std::string lowerA = "raw:1a2b3c4d-1111-4111-8111-111111111111";
    struct Case {
        std::string text;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {"见 " + rawA + "，以及 " + rawA, {rawA, rawA}},
        {lowerA, {lowerA}},
        {"RAW:" + upperA, {}},
        {rawA + "0", {}},
        {rawA + "-", {}},
        {"raw:1A2B3C4D1-111-4111-8111-111111111111", {}},  // right length, not a UUID
        {"recapture:" + upperA, {"capture:" + upperA}},
        {"health:2026-02-30", {"health:2026-02-30"}},
        {"health:2026-2-03", {}},
        {"zazar:2026-03-071", {}},
        {"zazar:2026-13-01", {}},
        {"<!-- evidence: " + rawB + " --> " + rawA, {rawB, rawA}},
    };
    for (const Case &sample : cases) EXPECT_EQ(ER::extract(sample.text), sample.found) << sample.text;
}

TEST(EvidenceReferenceTest, AllowedSetWritesUpperCaseUuidsAndDaysUnchanged) {
    Uuid session = *Uuid::parse(upperA);
    Uuid other = *Uuid::parse(upperB);
    std::set<std::string> allowed = ER::allowedSet({.sessionIDs = {session},
                                                    .zazarDays = {"not a day"},
                                                    .captureIDs = {other},
                                                    .browserIDs = {other},
                                                    .locationIDs = {other},
                                                    .healthDays = {"2026-03-01"},
                                                    .episodeIDs = {session}});
    EXPECT_EQ(allowed, (std::set<std::string>{rawA, "zazar:not a day", "capture:" + upperB, "browser:" + upperB,
                                              "location:" + upperB, "health:2026-03-01", "episode:" + upperA}));
}

TEST(EvidenceReferenceTest, VerifyAnswerKeepsOnlyAllowedReferences) {
    std::set<std::string> allowed = ER::allowedSet({.sessionIDs = {*Uuid::parse(upperA)}});
    std::string lowerA = "raw:1a2b3c4d-1111-4111-8111-111111111111";

    // A lower-case UUID is a reference, but never one the prompt offered.
    ER::VerifiedAnswer lower = ER::verifyAnswer("依据 " + lowerA, allowed);
    EXPECT_EQ(lower, (ER::VerifiedAnswer{"", {}, 1}));

    ER::VerifiedAnswer outside = ER::verifyAnswer(rawB + " 和 zazar:2026-03-07 与 " + rawB, allowed);
    EXPECT_EQ(outside, (ER::VerifiedAnswer{"", {}, 3}));

    ER::VerifiedAnswer none = ER::verifyAnswer(rawA, {});
    EXPECT_EQ(none, (ER::VerifiedAnswer{"", {}, 1})) << "an empty allowed set keeps nothing";

    ER::VerifiedAnswer repeated = ER::verifyAnswer("a " + rawA + " b " + rawA + " c " + rawA + " " + rawB, allowed);
    EXPECT_EQ(repeated.kept, std::vector<std::string>{rawA});
    EXPECT_EQ(repeated.dropped, 1);
    EXPECT_EQ(repeated.text, "a  b  c\n\n<!-- evidence: " + rawA + " -->") << "spacing around references stays";

    ER::VerifiedAnswer only = ER::verifyAnswer(rawA, allowed);
    EXPECT_EQ(only.text, "\n\n<!-- evidence: " + rawA + " -->");
}

TEST(EvidenceReferenceTest, AnOldEvidenceCommentIsReplacedOnlyWhenOnOneLine) {
    std::set<std::string> allowed = {rawA, rawB};
    ER::VerifiedAnswer replaced = ER::verifyAnswer("结论。\n\n<!-- evidence: " + rawB + ",raw:bad -->", allowed);
    EXPECT_EQ(replaced.text, "结论。\n\n<!-- evidence: " + rawB + " -->");
    EXPECT_EQ(replaced.kept, std::vector<std::string>{rawB});

    ER::VerifiedAnswer spanning = ER::verifyAnswer("结论 " + rawA + "\n<!-- evidence:\n" + rawB + " -->", allowed);
    EXPECT_EQ(spanning.text, "结论 \n<!-- evidence:\n -->\n\n<!-- evidence: " + rawA + "," + rawB + " -->");
}

TEST(EvidenceReferenceTest, SanitizeCountsUnreadableAndUnknownKinds) {
    ER::Sanitized sanitized =
        ER::sanitize({" " + rawA + " ", "raw: " + upperA, "raw :" + upperA, "story:2026-03-01"}, {rawA});
    EXPECT_EQ(sanitized.kept, std::vector<std::string>{rawA});
    EXPECT_EQ(sanitized.dropped, 2);
}

TEST(EvidenceReferenceTest, PatternsFollowUnicodeDigitsAndSpaces) {
    // Digits of any script fill the year of a day key; the month and day must
    // still read as decimal numbers.
    EXPECT_EQ(ER::extract("zazar:２０２６-03-07 zazar:2026-０3-07"), std::vector<std::string>{"zazar:２０２６-03-07"});
    // An ideographic space opens an evidence comment like an ASCII one.
    ER::VerifiedAnswer verified =
        ER::verifyAnswer("结论<!--\u3000evidence: zazar:2026-03-07 -->", {"zazar:2026-03-07"});
    EXPECT_EQ(verified.text, "结论\n\n<!-- evidence: zazar:2026-03-07 -->");
}
