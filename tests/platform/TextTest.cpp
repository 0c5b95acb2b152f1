#include "platform/Text.h"
#include "platform/TextTrim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <unicode/locid.h>
#include <vector>

namespace Text = ZurevEdavePlatform::Text;
using Text::NumericType;

namespace {

// Pins ICU's default locale for one test and restores it afterwards.
class ScopedIcuLocale {
public:
    explicit ScopedIcuLocale(const char *name) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedIcuLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }
    ScopedIcuLocale(const ScopedIcuLocale &) = delete;
    ScopedIcuLocale &operator=(const ScopedIcuLocale &) = delete;

private:
    icu::Locale saved_;
};

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(TextTest, EqualityIsByNfcForm) {
    const std::string precomposed = "caf\u00E9";
    const std::string decomposed = "cafe\u0301";
    EXPECT_TRUE(Text::equal(precomposed, decomposed));
    EXPECT_EQ(Text::compare(decomposed, precomposed), 0);
    EXPECT_EQ(Text::nfc(decomposed), precomposed);
    // Compatibility forms stay distinct: NFC, not NFKC.
    EXPECT_FALSE(Text::equal("\uFB01", "fi"));
    EXPECT_FALSE(Text::equal("A", "a"));
    // Canonical reordering of combining marks: dot below before dot above.
    EXPECT_TRUE(Text::equal("q\u0307\u0323", "q\u0323\u0307"));

    std::map<std::string, int, Text::Less> byName;
    byName[precomposed] = 1;
    byName[decomposed] = 2;
    ASSERT_EQ(byName.size(), 1u);
    EXPECT_EQ(byName.begin()->second, 2);
    EXPECT_EQ(byName.count(std::string_view(decomposed)), 1u);
}

TEST(TextTest, OrderIsByScalarValuesOfNfcForms) {
    struct Case {
        std::string a, b;
        int expected;
    };
    const std::vector<Case> cases = {
        {"", "", 0},
        {"", "a", -1},
        {"B", "a", -1},                       // bytes, not case-folded
        {"abc", "abd", -1},
        {"ab", "abc", -1},
        {"z", "\u00E9", -1},                  // non-ASCII after every ASCII
        {"\u00E9", "f", 1},
        {"e\u0301", "\u00E9", 0},
        {"e\u0301x", "\u00E9y", -1},         // compared after composition
        {"\uFF5E", "\U0001F600", -1},         // scalar order; UTF-16 order says the opposite
        {"\uFFFF", "\U00010000", -1},
        {"\u4E2D", "\u4E2D\u6587", -1},
        {"mac_5f0c1a2b", "mac_5F0C1A2B", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sign(Text::compare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(Text::compare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }

    std::vector<std::string> words = {"\U0001F600", "\uFF5E", "b", "\u00E9", "a"};
    std::sort(words.begin(), words.end(), Text::Less());
    EXPECT_EQ(words, (std::vector<std::string>{"a", "b", "\u00E9", "\uFF5E", "\U0001F600"}));
}

TEST(TextTest, InvalidUtf8ComparesByBytesWithoutCrashing) {
    const std::string bad = "a\xFF";
    const std::string truncated = "\xE4\xB8";  // first two bytes of 中
    EXPECT_FALSE(Text::isValidUtf8(bad));
    EXPECT_FALSE(Text::isValidUtf8(truncated));
    EXPECT_FALSE(Text::isValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(Text::isValidUtf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(Text::isValidUtf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
    EXPECT_TRUE(Text::isValidUtf8("\u4E2D\U0001F600"));

    EXPECT_EQ(Text::compare(bad, bad), 0);
    EXPECT_LT(Text::compare("a", bad), 0);
    EXPECT_GT(Text::compare(bad, "a"), 0);
    EXPECT_EQ(Text::nfc(bad), bad);
    // A valid text is still compared by its NFC form against an invalid one.
    EXPECT_EQ(sign(Text::compare("e\u0301", truncated)), sign(std::string("\u00E9").compare(truncated)));
}

TEST(TextTest, TrimmingRemovesUnicodeWhiteSpaceAndNewlines) {
    struct Case {
        std::string input, expected;
    };
    const std::vector<Case> cases = {
        {"\u3000X ", "X"},
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"\u0085a b\u2028", "a b"},
        {"\u2029\u00A0\u1680\u2000\u200A\u202F\u205Fx\u3000", "x"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},   // zero-width space is not white space
        {"\uFEFFx", "\uFEFFx"},
        {" \u4E2D \u6587 ", "\u4E2D \u6587"},
        {" a\xFF ", "a\xFF"},                  // ill-formed bytes end the trim
        {"\xFF ", "\xFF"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Text::trimmed(c.input), c.expected) << c.input;
        const Text::TrimmedRange range = Text::trimmedRange(c.input);
        EXPECT_EQ(c.input.substr(range.begin, range.end - range.begin), c.expected) << c.input;
    }
    // The range lies where the kept text does: a reader cuts its own string by
    // it. White space alone is cut away whole, from its end.
    struct RangeCase {
        std::string input;
        std::size_t begin, end;
    };
    const std::vector<RangeCase> ranges = {
        {"\u3000x \u3000x\t", 3, 9},
        {" \t\n", 3, 3},
        {"\u00A0\xFF\u00A0", 2, 3},
        {"x", 0, 1},
    };
    for (const RangeCase &c : ranges) {
        const Text::TrimmedRange range = Text::trimmedRange(c.input);
        EXPECT_EQ(range.begin, c.begin) << c.input;
        EXPECT_EQ(range.end, c.end) << c.input;
    }

    EXPECT_TRUE(Text::isWhitespaceOrNewline(0x3000));
    EXPECT_TRUE(Text::isWhitespaceOrNewline(0x0009));
    EXPECT_FALSE(Text::isWhitespaceOrNewline(0x200B));
    EXPECT_FALSE(Text::isWhitespaceOrNewline(0x001F));
    EXPECT_FALSE(Text::isWhitespaceOrNewline(0x110000));
}

TEST(TextTest, CharactersAreGraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 3},
        {"\r\r\n", 2},
        {"e\u0301", 1},
        {"\u4E2D\u6587", 2},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},  // family
        {"\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8", 2},    // two flags
        {"\U0001F44D\U0001F3FD", 1},                        // skin tone
        {"\u1100\u1161\u11A8", 1},                          // Hangul jamo
        {"\xFF\xFE", 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Text::characterCount(c.text), c.count) << c.text;
        std::string joined;
        for (const std::string &ch : Text::characters(c.text)) joined += ch;
        EXPECT_EQ(joined, c.text);
        EXPECT_EQ(Text::characters(c.text).size(), c.count);
    }

    const std::string mixed = "\U0001F1E8\U0001F1F3a\r\ne\u0301\u4E2D";
    EXPECT_EQ(Text::characterPrefix(mixed, 0), "");
    EXPECT_EQ(Text::characterPrefix(mixed, 1), "\U0001F1E8\U0001F1F3");
    EXPECT_EQ(Text::characterPrefix(mixed, 3), "\U0001F1E8\U0001F1F3a\r\n");
    EXPECT_EQ(Text::characterPrefix(mixed, 4), "\U0001F1E8\U0001F1F3a\r\ne\u0301");
    EXPECT_EQ(Text::characterPrefix(mixed, 99), mixed);
    EXPECT_EQ(Text::characterPrefix("ab\r\ncd", 3), "ab\r\n");
}

TEST(TextTest, GraphemeCountsAgreeAcrossThreads) {
    const std::string text = "\u4F60\u597D\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301";
    std::vector<std::thread> threads;
    std::vector<std::size_t> counts(4);
    for (std::size_t t = 0; t < counts.size(); ++t) {
        threads.emplace_back([&, t] {
            std::size_t last = 0;
            for (int i = 0; i < 200; ++i) last = Text::characterCount(text);
            counts[t] = last;
        });
    }
    for (std::thread &t : threads) t.join();
    for (std::size_t c : counts) EXPECT_EQ(c, 4u);
}

TEST(TextTest, ScalarsRoundTrip) {
    const std::string text = "a\u00E9\u4E2D\U0001F600";
    EXPECT_EQ(Text::scalars(text), (std::u32string{U'a', 0xE9, 0x4E2D, 0x1F600}));
    EXPECT_EQ(Text::utf8(Text::scalars(text)), text);
    EXPECT_EQ(Text::scalars("a\xFF" "b"), (std::u32string{U'a', 0xFFFD, U'b'}));
    EXPECT_EQ(Text::utf8(std::u32string{0xD800, 0x110000}), "\uFFFD\uFFFD");
}

TEST(TextTest, NumericTypeFollowsUnicode) {
    struct Case {
        char32_t scalar;
        NumericType expected;
    };
    const std::vector<Case> cases = {
        {U'1', NumericType::decimal},  {0xFF11, NumericType::decimal},  // full-width 1
        {0x0663, NumericType::decimal},                                  // Arabic-Indic 3
        {0x00B2, NumericType::digit},  {0x2460, NumericType::digit},    // ², ①
        {0x4E94, NumericType::numeric}, {0x216B, NumericType::numeric},  // 五, Ⅻ
        {0x00BD, NumericType::numeric},                                  // ½
        {U'a', NumericType::none},     {0x4E2D, NumericType::none},     {0x110000, NumericType::none},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Text::numericType(c.scalar), c.expected) << std::hex << static_cast<unsigned>(c.scalar);
    }
}

TEST(TextTest, CaseMappingIsFullAndLocaleIndependent) {
    ScopedIcuLocale turkish("tr_TR");
    EXPECT_EQ(Text::lowercased("Hello \u00C9T\u00C9 I"), "hello \u00E9t\u00E9 i");
    EXPECT_EQ(Text::uppercased("stra\u00DFe i"), "STRASSE I");
    EXPECT_EQ(Text::uppercased("\u4E2D\u6587abc"), "\u4E2D\u6587ABC");
    EXPECT_EQ(Text::lowercased("\u0130"), "i\u0307");
    EXPECT_EQ(Text::lowercased(""), "");
}

TEST(TextTest, ContainsIgnoresCaseAndDiacritics) {
    struct Case {
        std::string haystack, needle;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"caf\u00E9 latte", "Cafe", true},
        {"l'\u00E9cole", "\u00C9COLE", true},
        {"cafe\u0301 latte", "CAF\u00C9", true},
        {"cafe\u0301 latte", "Cafe", true},
        {"Cafe", "caf\u00E9", true},
        {"Hello World", "o w", true},
        {"Hello World", "low", false},
        {"\u4ECA\u5929\u5F88\u5F00\u5FC3", "\u5F88\u5F00", true},
        {"\u4ECA\u5929\u5F88\u5F00\u5FC3", "\u5F00\u5929", false},
        {"Stra\u00DFe", "STRASSE", true},
        {"\uFF21\uFF22\uFF23", "abc", true},  // full-width letters
        {"abc", "", false},
        {"", "a", false},
        {"", "", false},
        {"abc", "abcd", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Text::containsInsensitive(c.haystack, c.needle), c.expected)
            << '"' << c.needle << "\" in \"" << c.haystack << '"';
    }
}

// The prepared search must answer as the one-off search on every text,
// including those where the collation search refuses a run of equal weights
// (inside an expansion, a character cluster or a syllable). Han characters
// outside the common set weigh as two elements.
TEST(TextTest, PreparedSearchAnswersAsContainsInsensitive) {
    // clang-format off
    const std::vector<std::string> texts = {
        "caf\u00E9 latte", "cafe\u0301 latte", "Hello World", "Stra\u00DFe", "\u00DF", "\uFF21\uFF22\uFF23",
        "\u4ECA\u5929\u5F88\u5F00\u5FC3", "\u5496\u5561\u548C\u8336", "\U00020000\U00020001",
        "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F44D\U0001F3FD ok", "\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5",
        "\uD55C\uAD6D", "\u1112\u1161\u11AB", "\u0915\u094D\u0937\u093F", "\u0E01\u0E33", "a\r\nb", "\tabc",
        "x\u0301y", "\xFF\xFE-bad", "ABC abc", "\u00C6sir", "\uFB01le", "2026-03-01 \u5B66\u4E60 Coffee",
        "l'\u00E9cole", "\u3000\u5168\u89D2\u3000", ""};
    const std::vector<std::string> needles = {
        "", "a", "A", "abc", "Cafe", "CAF\u00C9", "e", "o w", "STRASSE", "s", "ss", "abc", "\u5F88\u5F00", "\u5F00\u5929",
        "\u5496\u5561", "\U00020001", "\U0001F469", "\U0001F468\u200D\U0001F469", "\U0001F44D", "\U0001F1F3\U0001F1EF",
        "\U0001F1E8\U0001F1F3", "\uD55C", "\uD558", "\u1112\u1161", "\u0915", "\u0937\u093F", "\u0E01", "\r", "\n",
        "\t", "\u0301", "x", "y", "\xFF", "bad", "ae", "\u00E6", "fi", "\uFB01", "coffee", "\u5B66", "\u3000", " ",
        "\u5168\u89D2", "\u00C9COLE"};
    // clang-format on
    std::vector<Text::SearchNeedle> prepared;
    for (const std::string &needle : needles) prepared.emplace_back(needle);
    for (const std::string &text : texts) {
        const Text::SearchableText searchable(text);
        for (std::size_t i = 0; i < needles.size(); ++i)
            EXPECT_EQ(searchable.contains(prepared[i]), Text::containsInsensitive(text, needles[i]))
                << '"' << needles[i] << "\" in \"" << text << '"';
    }
}

// Random texts built from pieces that collate in unusual ways, each needle a
// slice of another text or of the text itself.
TEST(TextTest, PreparedSearchAnswersAsContainsInsensitiveOnMixedTexts) {
    const std::vector<std::string> pieces = {
        "a",          "B",          "e\u0301", "\u00E9",     "\u00DF",     "s",          "\u5B66", "\u4E60",
        "\U00020000", "\U0001F469", "\u200D",  "\U0001F3FD", "\U0001F1E8", "\U0001F1F3", "\u1112", "\u1161",
        "\u11AB",     "\uD55C",     "\u0915",  "\u094D",     "\u0301",     "\r",         "\n",     " ",
        "\uFF21",     "\u00C6",     "\uFB01",  "\u0E33",     "\t"};
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    auto randomText = [&](std::uint32_t longest) {
        std::vector<std::string> parts;
        for (std::uint32_t n = 1 + next(longest); n > 0; --n) parts.push_back(pieces[next(pieces.size())]);
        return parts;
    };
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        const std::vector<std::string> text = randomText(12);
        const std::vector<std::string> &source = round % 2 == 0 ? text : randomText(12);
        std::string joined, needle;
        for (const std::string &part : text) joined += part;
        const std::size_t from = next(source.size()), count = 1 + next(3);
        for (std::size_t i = from; i < std::min(source.size(), from + count); ++i) needle += source[i];
        const bool expected = Text::containsInsensitive(joined, needle);
        found += expected ? 1 : 0;
        EXPECT_EQ(Text::SearchableText(joined).contains(Text::SearchNeedle(needle)), expected)
            << '"' << needle << "\" in \"" << joined << '"';
    }
    // Both answers come up often.
    EXPECT_GT(found, 100);
    EXPECT_LT(found, 300);
}

TEST(TextTest, LocalizedStandardCompareIsNumericAndCaseInsensitive) {
    for (const char *locale : {"en_US_POSIX", "en_US", "zh_CN"}) {
        ScopedIcuLocale pinned(locale);
        EXPECT_LT(Text::localizedStandardCompare("file2", "file10"), 0) << locale;
        EXPECT_GT(Text::localizedStandardCompare("file10", "file2"), 0) << locale;
        EXPECT_EQ(Text::localizedStandardCompare("File", "file"), 0) << locale;
        EXPECT_LT(Text::localizedStandardCompare("apple", "Banana"), 0) << locale;
        EXPECT_LT(Text::localizedStandardCompare("\u00E9clair", "Zoo"), 0) << locale;
        EXPECT_NE(Text::localizedStandardCompare("resume", "r\u00E9sum\u00E9"), 0) << locale;
    }
    ScopedIcuLocale chinese("zh_CN");
    // Pinyin order: 阿 (a) before 波 (bo) before 中 (zhong).
    std::vector<std::string> names = {"\u4E2D", "\u6CE2", "\u963F"};
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return Text::localizedStandardCompare(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"\u963F", "\u6CE2", "\u4E2D"}));
}
