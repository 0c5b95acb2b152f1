#include "platform/Regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using ZurevEdavePlatform::Regex;
using ZurevEdavePlatform::RegexCapture;
using ZurevEdavePlatform::RegexError;
using ZurevEdavePlatform::RegexOptions;

TEST(RegexTest, GroupsInChineseTextAreUtf8ByteRanges) {
    const Regex range(R"((\d{4}-\d{2}-\d{2})\s*(?:到|至|—|~)\s*(\d{4}-\d{2}-\d{2}))");
    const std::string question = "请看😀 2024-01-02 到 2024-01-09 的记录";
    const auto match = range.firstMatch(question);
    ASSERT_TRUE(match.has_value());
    const std::size_t start = question.find("2024-01-02");
    EXPECT_EQ(match->whole.begin, start);
    EXPECT_EQ(match->whole.text, "2024-01-02 到 2024-01-09");
    EXPECT_EQ(match->whole.end, start + match->whole.text.size());
    ASSERT_EQ(match->groups.size(), 2u);
    EXPECT_EQ(match->groups[0], (RegexCapture{start, start + 10, "2024-01-02"}));
    const std::size_t second = question.find("2024-01-09");
    EXPECT_EQ(match->groups[1], (RegexCapture{second, second + 10, "2024-01-09"}));
    EXPECT_EQ(match->group(0), match->whole);
    EXPECT_EQ(match->group(2), match->groups[1]);
    EXPECT_FALSE(match->group(3).has_value());

    const Regex recent(R"(最近\s*(\d+)\s*天)");
    const auto days = recent.firstMatch("我最近 14 天睡得怎样");
    ASSERT_TRUE(days.has_value());
    EXPECT_EQ(days->whole.begin, std::string("我").size());
    EXPECT_EQ(days->whole.text, "最近 14 天");
    ASSERT_TRUE(days->group(1).has_value());
    EXPECT_EQ(days->group(1)->text, "14");
    EXPECT_EQ(days->group(1)->begin, std::string("我最近 ").size());
}

TEST(RegexTest, OptionalGroupThatTookNoPartIsAbsent) {
    const Regex pattern("(a)?(b)(c)?");
    const auto match = pattern.firstMatch("xbc");
    ASSERT_TRUE(match.has_value());
    ASSERT_EQ(match->groups.size(), 3u);
    EXPECT_FALSE(match->groups[0].has_value());
    ASSERT_TRUE(match->groups[1].has_value());
    EXPECT_EQ(match->groups[1]->begin, 1u);
    EXPECT_EQ(match->groups[2]->text, "c");

    // An empty participating group is present, not absent.
    const auto empty = Regex("x(y*)z").firstMatch("中xz");
    ASSERT_TRUE(empty.has_value() && empty->groups[0].has_value());
    EXPECT_EQ(empty->groups[0]->begin, 4u);
    EXPECT_EQ(empty->groups[0]->length(), 0u);
}

TEST(RegexTest, InvalidPatternThrowsWithIcuMessage) {
    for (const char *bad : {"(abc", "[a-", "a{2,1}", "*x"}) {
        try {
            Regex{bad};
            ADD_FAILURE() << bad << " compiled";
        } catch (const RegexError &e) {
            EXPECT_NE(std::string(e.what()).find("U_REGEX_"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(Regex("(a)").replaceAll("a", "$2"), RegexError);
}

TEST(RegexTest, OptionsChangeMatching) {
    EXPECT_FALSE(Regex("hello").contains("Say HELLO"));
    EXPECT_TRUE(Regex("hello", {.caseInsensitive = true}).contains("Say HELLO"));
    EXPECT_TRUE(Regex("caf\u00E9", {.caseInsensitive = true}).contains("CAF\u00C9"));

    const std::string comment = "<!-- evidence: a\nb -->";
    EXPECT_FALSE(Regex(R"(<!--\s*evidence:.*?-->)").contains(comment));
    EXPECT_TRUE(Regex(R"(<!--\s*evidence:.*?-->)", {.dotMatchesLineSeparators = true}).contains(comment));
    EXPECT_TRUE(Regex(R"((?s)<!--\s*evidence:.*?-->)").contains(comment));

    EXPECT_FALSE(Regex("^b").contains("a\nb"));
    EXPECT_TRUE(Regex("^b", {.anchorsMatchLines = true}).contains("a\nb"));
    EXPECT_TRUE(Regex("a b # spaced\n c", {.allowCommentsAndWhitespace = true}).matches("abc"));
}

TEST(RegexTest, WholeMatchAndSearchDiffer) {
    const Regex digits(R"(\d+)");
    EXPECT_TRUE(digits.matches("2024"));
    EXPECT_FALSE(digits.matches("2024年"));
    EXPECT_TRUE(digits.contains("2024年"));
    EXPECT_FALSE(digits.contains("二〇二四"));
    EXPECT_FALSE(digits.firstMatch("").has_value());
}

TEST(RegexTest, AllMatchesWalkTheText) {
    const auto found = Regex("(raw|diary):(\\w+)").allMatches("见 raw:甲1、diary:乙 和 raw:x");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].whole.text, "raw:甲1");
    EXPECT_EQ(found[1].group(1)->text, "diary");
    EXPECT_EQ(found[1].group(2)->text, "乙");
    EXPECT_EQ(found[2].whole.begin, std::string("见 raw:甲1、diary:乙 和 ").size());

    // Empty matches advance instead of looping.
    EXPECT_EQ(Regex("x*").allMatches("a中").size(), 3u);
    EXPECT_TRUE(Regex("z").allMatches("abc").empty());
}

TEST(RegexTest, ReplaceAllUsesIcuTemplates) {
    EXPECT_EQ(Regex(R"(\[([^\]]*)\]\([^)]*\))").replaceAll("看 [链接](http://x) 吧", "$1"), "看 链接 吧");
    EXPECT_EQ(Regex("  +").replaceAll("a   b  中", " "), "a b 中");
    EXPECT_EQ(Regex("(\\d+)").replaceAll("共3元", "\\$$1"), "共$3元");
    EXPECT_EQ(Regex("q").replaceAll("none", "x"), "none");
    EXPECT_EQ(Regex("^#{1,6}\\s*|^>\\s*").replaceAll("## 标题\n# 第二行", ""), "标题\n# 第二行");
}

TEST(RegexTest, RangesSurviveSupplementaryAndIllFormedText) {
    const std::string text = "\U0001F600a\xFF" "b";
    const auto match = Regex("[ab]").allMatches(text);
    ASSERT_EQ(match.size(), 2u);
    EXPECT_EQ(match[0].whole.begin, 4u);
    EXPECT_EQ(match[1].whole.begin, 6u);
    EXPECT_EQ(match[1].whole.text, "b");
    const auto odd = Regex("a.b").firstMatch(text);
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->whole.text, "a\xFF" "b");
}

TEST(RegexTest, OneRegexServesSeveralThreads) {
    const Regex pattern(R"((\d+)天)");
    std::vector<std::thread> threads;
    std::vector<int> hits(4, 0);
    for (std::size_t t = 0; t < hits.size(); ++t) {
        threads.emplace_back([&, t] {
            const std::string text = "第" + std::to_string(t) + "天";
            for (int i = 0; i < 200; ++i) {
                const auto m = pattern.firstMatch(text);
                if (m && m->group(1)->text == std::to_string(t)) ++hits[t];
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (int h : hits) EXPECT_EQ(h, 200);
}
