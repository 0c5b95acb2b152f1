#pragma once

// Rewrite one model answer into the fixed four-section layout of its card:
// other heading forms become the canonical bold headings, text after a
// heading and a colon moves to the next line, and missing sections are
// supplied with fixed texts. Pure text functions; they never fail.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ZurevEdaveMac {

// The daily report and the periodic review: 结论, 关键依据, 建议, 边界.
namespace AIAnalysisAnswerFormatter {
// The sentence supplied for a missing key-evidence section; the verified
// analyses replace it with their own text.
inline constexpr std::string_view keyEvidenceFallbackText = "当前回答没有单独列出依据，请结合本卡片的来源摘要查看。";
std::string normalize(std::string_view answer);
}  // namespace AIAnalysisAnswerFormatter

// The Ask answer: 结论, 相关日期, 证据, 边界. Any missing section wraps the
// whole answer as the conclusion and appends the three fixed sections.
namespace AISearchAnswerFormatter {
std::string normalize(std::string_view answer);

// What Ask shows when no citation of the answer names a record that was sent.
inline constexpr std::string_view noEvidenceAnswer =
    "**结论**\n我没有找到匹配的记录。\n\n**相关日期**\n- 无\n\n**证据**\n- 无\n\n**边界**\n"
    "AI 引用的日期和来源都不在本机发给它的候选记录里，所以这里不列出任何依据；相关性不代表因果关系。"
    "如果你想，可以换一种说法再问。";

// Every day a line names ("2025-12-01", "2025/12/1", "2025.12.01",
// "2025年12月1日", in any decimal digits) as a day key; an empty text for a
// date that is no day.
std::vector<std::string> namedDays(std::string_view line);

// The Ask answer checked like the other tasks' answers: `allowed` holds
// "zazar:<day>" for every day a record of the prompt stands on and the
// references of those records. Characters that render as nothing, hidden
// comments and references not allowed are cut out (EvidenceReference::
// keepingAccepted), then every line that names a day or a reference not
// allowed, as written or as the page shows it (without marks and comments),
// is dropped; the kept days and references end the answer in one evidence
// comment. Without any, noEvidenceAnswer (and no comment).
std::string verify(std::string_view answer, const std::set<std::string> &allowed);
}  // namespace AISearchAnswerFormatter

}  // namespace ZurevEdaveMac
