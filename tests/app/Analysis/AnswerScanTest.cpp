// The linear finders of references and hidden comments give exactly the
// matches of the regular expressions they stand for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Analysis/AnalysisAnswerParsers.h"
#include "app/Analysis/AnswerScan.h"
#include "app/Analysis/EvidenceReference.h"
#include "platform/Regex.h"
#include "platform/Text.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Regex;

namespace {

const std::string uuid = "1A2B3C4D-1111-4111-8111-111111111111";

std::vector<AnswerScan::Range> regexRanges(const Regex &pattern, const std::string &text) {
    std::vector<AnswerScan::Range> ranges;
    for (const ZurevEdavePlatform::RegexMatch &match : pattern.allMatches(text))
        ranges.push_back({match.whole.begin, match.whole.end});
    return ranges;
}

std::vector<AnswerScan::Range> evidenceRanges(const std::string &text) {
    std::vector<AnswerScan::Range> ranges;
    for (const AnswerScan::EvidenceComment &comment : AnswerScan::evidenceComments(text))
        ranges.push_back(comment.whole);
    return ranges;
}

std::vector<AnswerScan::Range> digestRanges(const std::string &text) {
    std::vector<AnswerScan::Range> ranges;
    for (const AnswerScan::DigestComment &comment : AnswerScan::digestComments(text)) ranges.push_back(comment.whole);
    return ranges;
}

std::vector<AnswerScan::Range> digestGroups(const std::string &text) {
    std::vector<AnswerScan::Range> ranges;
    for (const AnswerScan::DigestComment &comment : AnswerScan::digestComments(text)) ranges.push_back(comment.json);
    return ranges;
}

std::vector<AnswerScan::Range> regexGroups(const Regex &pattern, const std::string &text) {
    std::vector<AnswerScan::Range> ranges;
    for (const ZurevEdavePlatform::RegexMatch &match : pattern.allMatches(text))
        if (auto group = match.group(1)) ranges.push_back({group->begin, group->end});
    return ranges;
}

const Regex &referenceRegex() {
    static const Regex compiled(EvidenceReference::referencePattern);
    return compiled;
}
const Regex &evidenceRegex() {
    static const Regex compiled(EvidenceReference::evidenceCommentPattern);
    return compiled;
}
const Regex &digestRegex() {
    static const Regex compiled(AnalysisDigestParser::digestCommentPattern);
    return compiled;
}

void expectSameAsPatterns(const std::string &text) {
    EXPECT_EQ(AnswerScan::referenceMatches(text), regexRanges(referenceRegex(), text)) << "references in: " << text;
    EXPECT_EQ(evidenceRanges(text), regexRanges(evidenceRegex(), text)) << "evidence comments in: " << text;
    EXPECT_EQ(digestRanges(text), regexRanges(digestRegex(), text)) << "digest comments in: " << text;
    EXPECT_EQ(digestGroups(text), regexGroups(digestRegex(), text)) << "digest JSON in: " << text;
}

}  // namespace

TEST(AnswerScanTest, FindersAgreeWithThePatternsOnTrickyTexts) {
    const std::vector<std::string> texts = {
        "",
        "见 raw:" + uuid + "，capture:" + uuid + " browser:" + uuid + " location:" + uuid + " episode:" + uuid,
        "recapture:" + uuid + " rawraw:" + uuid + " raw:" + uuid + "0 raw:" + uuid + "- raw:" + uuid.substr(1),
        // A run of 36 that is no UUID still uses up its characters.
        "raw:1A2B3C4D1-111-4111-8111-111111111111 raw:" + std::string(34, 'a') + "capture:" + uuid,
        "zazar:2026-03-07 diary:2026-03-07 health:2026-3-07 zazar:2026-03-071 zazar:２０２６-03-07 zazar:2026-03-07٣",
        "zazar:2026-03-07x diary2026-03-07 health:2026-03 raw:",
        "RAW:" + uuid + " Zazar:2026-03-07",
        "<!-- evidence: raw:" + uuid + " --> <!--evidence:--> <!--\u3000\n evidence: x -->",
        "<!-- evidence: a\n--> <!-- evidence: b\u2028--> <!-- evidence: c\u0085--> <!-- evidence: d\r-->",
        "<!-- evidence: <!-- evidence: x --> --> <!-- evidence: unclosed",
        "<!- evidence: x --> <!--- evidence: x --> <!-- Evidence: x -->",
        "<!-- digest: {\"headline\":\"h\",\"points\":[]} -->",
        "<!--digest:{}-->  <!-- digest:\n{\"a\":{\"b\":1}}\n\n --> <!-- digest: {\"a\":\"}\"} -->",
        "<!-- digest: {\"a\":1} --->\n} --> <!-- digest: [] --> <!-- digest: {unclosed",
        "<!-- digest: { <!-- evidence: raw:" + uuid + " --> } -->",
        "ra<!-- evidence: x -->w:" + uuid + " zaza<!-- digest: {} -->r:2025-12-25",
        std::string("bad \xFF\xFE bytes raw:") + uuid + " \xE2\x80 <!-- evidence: \xC0\xA0 -->",
    };
    for (const std::string &text : texts) expectSameAsPatterns(text);
}

TEST(AnswerScanTest, SpacesDigitsAndLineBreaksAreThoseOfThePatterns) {
    // Scalars as the space after "<!--", as the first digit of a day key, and
    // inside an evidence comment's list: all below U+3100 (every space and
    // line break is there), every numeric one of the first two planes, and
    // every sixteenth of the rest.
    std::u32string spaces;
    std::u32string digits;
    std::u32string breaks;
    for (char32_t scalar = 0; scalar < 0x20000; ++scalar) {
        if (scalar >= 0xD800 && scalar <= 0xDFFF) continue;
        if (scalar >= 0x3100 && scalar % 16 != 0 &&
            ZurevEdavePlatform::Text::numericType(scalar) == ZurevEdavePlatform::Text::NumericType::none)
            continue;
        spaces += U"<!--";
        spaces += scalar;
        spaces += U"evidence:-->|<!--";
        spaces += scalar;
        spaces += U"digest:";
        spaces += scalar;
        spaces += U"{}";
        spaces += scalar;
        spaces += U"-->|";
        digits += U"zazar:";
        digits += scalar;
        digits += U"026-03-07|health:2026-03-0";
        digits += scalar;
        digits += U"|";
        breaks += U"<!-- evidence:";
        breaks += scalar;
        breaks += U"-->|";
    }
    for (const std::u32string &scalars : {spaces, digits, breaks}) {
        const std::string text = ZurevEdavePlatform::Text::utf8(scalars);
        EXPECT_EQ(AnswerScan::referenceMatches(text), regexRanges(referenceRegex(), text));
        EXPECT_EQ(evidenceRanges(text), regexRanges(evidenceRegex(), text));
        EXPECT_EQ(digestRanges(text), regexRanges(digestRegex(), text));
    }
}

TEST(AnswerScanTest, RemovingCutsOverlappingRangesOnceAndBlankRunsBecomeTwo) {
    EXPECT_EQ(AnswerScan::removing("0123456789", {{6, 8}, {1, 3}, {2, 5}, {5, 6}, {9, 9}}), "089");
    EXPECT_EQ(AnswerScan::removing("abc", {}), "abc");
    EXPECT_EQ(AnswerScan::collapsingBlankRuns("a\n\nb\n\n\n\nc\n\n\n"), "a\n\nb\n\nc\n\n");
}

TEST(AnswerScanTest, EveryCharacterThatRendersAsNothingIsFoundAtEveryOffsetAmongChineseText) {
    // Scanned sixteen bytes at a time: each format character of the first
    // planes, and its full-width neighbours, at every place in and across
    // such a group; nothing else is taken.
    std::vector<char32_t> hidden = {0xAD,    0x61C,   0x6DD,   0x70F,   0x180E,  0xFEFF,
                                    0x110BD, 0x110CD, 0x1D173, 0x1D17A, 0xE0001, 0xE007F};
    for (const auto &[first, last] : std::vector<std::pair<char32_t, char32_t>>{
             {0x600, 0x605}, {0x200B, 0x200C}, {0x200E, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
             {0x2066, 0x206F}, {0xFFF9, 0xFFFB}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0xE0020, 0xE0021}})
        for (char32_t scalar = first; scalar <= last; ++scalar) hidden.push_back(scalar);
    const std::string prose = "写稿，查资料。（笔记）：ａ「」";
    for (const char32_t scalar : hidden) {
        const std::string mark = ZurevEdavePlatform::Text::utf8(std::u32string(1, scalar));
        for (std::size_t offset = 0; offset < 20; ++offset) {
            const std::string before = std::string(offset, 'a') + prose.substr(0, offset % 4 * 3);
            const std::string after = "，" + prose + std::string(offset % 3, 'b');
            const std::string text = before + mark + after;
            ASSERT_EQ(AnswerScan::withoutFormatCharacters(text), before + after) << std::hex << static_cast<std::uint32_t>(scalar) << " at " << offset;
            ASSERT_EQ(AnswerScan::withoutFormatCharacters(before + after), before + after);
            ASSERT_EQ(AnswerScan::withoutFormatCharacters(before + mark), before) << std::hex << static_cast<std::uint32_t>(scalar);
        }
    }
    // A full-width lead at the very end, and one cut short, stay.
    for (const std::string &text : {std::string("写稿\xEF"), std::string(20, 'a') + "\xEF\xBC", std::string("\xEF\xBF")})
        EXPECT_EQ(AnswerScan::withoutFormatCharacters(text), text);
}
