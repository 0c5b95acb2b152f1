#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/AI/AIAnswerFormatters.h"

using namespace ZurevEdaveMac;

namespace {

const std::string keyEvidenceFallback = "\n\n**关键依据**\n当前回答没有单独列出依据，请结合本卡片的来源摘要查看。";
const std::string suggestionFallback = "\n\n**建议**\n如果你想，可以从最小的一步开始。";
const std::string limitsFallback = "\n\n**边界**\n只基于当前所选范围内已有记录，相关性不代表因果关系。";
const std::string allFallbacks = keyEvidenceFallback + suggestionFallback + limitsFallback;
const std::string searchSuffix =
    "\n\n**相关日期**\n请以结论和证据中的完整日期为准。\n\n**证据**\n原回答没有按标准结构列出证据。\n\n**边界**\n"
    "本次内容只基于本机检索到的历史记录，相关性不代表因果关系。如果你想，可以重新搜索。";

struct Case {
    std::string input;
    std::string expected;
};

}  // namespace

TEST(AIAnalysisAnswerFormatterTest, MapsHeadingsSplitsColonsAndSuppliesMissingSections) {
    const Case cases[] = {
        // Blank: the collapse leaves two line breaks before the first fallback.
        {" \n\t ", "**结论**\n" + allFallbacks.substr(1)},
        // A bracketed heading without colon keeps its text on the same line.
        {"【结论】今天很充实", "**结论**今天很充实" + allFallbacks},
        // Full-width and ASCII colons, and blank lines after a colon, leave one line break.
        {"**结论**：今天很充实\n**关键依据**: 记录\n**建议**:\n\n\n早睡\n**边界**：仅本日",
         "**结论**\n今天很充实\n**关键依据**\n记录\n**建议**\n早睡\n**边界**\n仅本日"},
        // A colon inside the bold markers is no heading line.
        {"**结论：**文字", "**结论**\n**结论：**文字" + allFallbacks},
        {"**整体趋势**：上升", "**结论**\n上升" + allFallbacks},
        {"**核心发现**\nA\n**具体线索**\nB\n**行动建议**\nC",
         "**结论**\nA\n**关键依据**\nB\n**建议**\nC" + limitsFallback},
        // The daily report layout: overview becomes the conclusion, the time-of-day sections stay.
        {"**概览**\n平稳的一天\n\n**上午**\n写作\n\n**下午**\n会议\n\n**晚上**\n阅读",
         "**结论**\n平稳的一天\n\n**上午**\n写作\n\n**下午**\n会议\n\n**晚上**\n阅读" + allFallbacks},
        {"**结论**\nA\n**概览**\nB", "**结论**\nA\n**结论**\nB" + allFallbacks},
        // The collapse runs once per heading: four line breaks become three.
        {"**结论**\nA\n\n\n\n**关键依据**\nB\n\n\n**建议**\nC\n**边界**\nD",
         "**结论**\nA\n\n\n**关键依据**\nB\n\n**建议**\nC\n**边界**\nD"},
    };
    for (const Case &c : cases) EXPECT_EQ(AIAnalysisAnswerFormatter::normalize(c.input), c.expected) << c.input;
}

TEST(AISearchAnswerFormatterTest, KeepsCompleteAnswersAndWrapsIncompleteOnes) {
    const Case cases[] = {
        {"", "**结论**\n" + searchSuffix},
        {"## 结论\n答案\n## 相关日期\n2024-05-01\n## 证据：\nzazar:2024-05-01\n【边界】：只看本机",
         "**结论**\n答案\n**相关日期**\n2024-05-01\n**证据**\nzazar:2024-05-01\n**边界**\n只看本机"},
        // "### 结论" holds the alias "## 结论".
        {"### 结论\n答案", "**结论**\n#**结论**\n答案" + searchSuffix},
        // Related dates missing: the whole answer becomes the conclusion and all
        // three fixed sections follow its own.
        {"**结论**：A\n**证据**：B\n**边界**：C", "**结论**\n**结论**\nA\n**证据**\nB\n**边界**\nC" + searchSuffix},
        // No collapse of line breaks here.
        {"**结论**\nA\n\n\n\n**相关日期**\nB\n**证据**\nC\n**边界**\nD",
         "**结论**\nA\n\n\n\n**相关日期**\nB\n**证据**\nC\n**边界**\nD"},
    };
    for (const Case &c : cases) EXPECT_EQ(AISearchAnswerFormatter::normalize(c.input), c.expected) << c.input;
}

TEST(AISearchAnswerFormatterTest, NamesEveryWrittenDayAsADayKey) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"2025-12-01、2025/3/7 和 2025.12.1", {"2025-12-01", "2025-03-07", "2025-12-01"}},
        {"2025年3月7日，0999-1-2 与 0000-01-01", {"2025-03-07", "0999-01-02", "0000-01-01"}},
        // Any decimal digits; a day that is no day gives an empty key.
        {"２０２５-１２-２５ 与 ٢٠٢٥-٠١-٠٢", {"2025-12-25", "2025-01-02"}},
        {"2025-13-01 2025-00-09 2025-12-32", {"", "", ""}},
        // A run longer than the year, the rest of a run, mixed marks: none.
        {"12025-01-01 x20250-1-1 2025-1/2 2025年1-2日", {}},
        {"5E550001-0000-4000-8000-000000000002 与 9999-9-9", {"9999-09-09"}},
    };
    for (const auto &[line, days] : cases) EXPECT_EQ(AISearchAnswerFormatter::namedDays(line), days) << line;
}
