#pragma once

// Rewrite one model answer into the fixed four-section layout of its card:
// other heading forms become the canonical bold headings, text after a
// heading and a colon moves to the next line, and missing sections are
// supplied with fixed texts. Pure text functions; they never fail.

#include <string>
#include <string_view>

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
}  // namespace AISearchAnswerFormatter

}  // namespace ZurevEdaveMac
