#include "app/AI/AIAnswerFormatters.h"

#include <array>
#include <utility>

#include "platform/Regex.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Regex;
using Alias = std::pair<std::string_view, std::string_view>;

void replaceAll(std::string &text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::string result;
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, start)) {
        result.append(text, start, found - start);
        result.append(to);
        start = found + from.size();
    }
    if (start == 0) return;
    result.append(text, start, std::string::npos);
    text = std::move(result);
}

bool contains(const std::string &text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Trims, applies the aliases in order and puts each heading that is followed
// by a colon alone on its line.
template <std::size_t N>
std::string canonicalHeadings(std::string_view answer, const std::array<Alias, N> &aliases, const Regex &headingLine) {
    std::string text = ZurevEdavePlatform::Text::trimmed(answer);
    for (const auto &[from, to] : aliases) replaceAll(text, from, to);
    return headingLine.replaceAll(text, "**$1**\n");
}

constexpr std::string_view conclusionHeading = "**结论**";
constexpr std::string_view conclusionPrefix = "**结论**\n";

}  // namespace

namespace AIAnalysisAnswerFormatter {

namespace {
constexpr std::array<Alias, 9> aliases = {{
    {"【结论】", "**结论**"},
    {"【关键依据】", "**关键依据**"},
    {"【建议】", "**建议**"},
    {"【边界】", "**边界**"},
    {"**核心发现**", "**结论**"},
    {"**概览**", "**结论**"},
    {"**整体趋势**", "**结论**"},
    {"**具体线索**", "**关键依据**"},
    {"**行动建议**", "**建议**"},
}};
constexpr std::array<std::string_view, 4> headings = {"**结论**", "**关键依据**", "**建议**", "**边界**"};
}  // namespace

std::string normalize(std::string_view answer) {
    static const Regex headingLine(R"(\*\*(结论|关键依据|建议|边界)\*\*[：:]\s*)");
    std::string text = canonicalHeadings(answer, aliases, headingLine);
    if (!contains(text, conclusionHeading)) text.insert(0, conclusionPrefix);
    if (!contains(text, "**关键依据**")) text += "\n\n**关键依据**\n" + std::string(keyEvidenceFallbackText);
    if (!contains(text, "**建议**")) text += "\n\n**建议**\n如果你想，可以从最小的一步开始。";
    if (!contains(text, "**边界**")) text += "\n\n**边界**\n只基于当前所选范围内已有记录，相关性不代表因果关系。";
    for (std::string_view heading : headings) {
        replaceAll(text, "\n\n\n" + std::string(heading), "\n\n" + std::string(heading));
    }
    return text;
}

}  // namespace AIAnalysisAnswerFormatter

namespace AISearchAnswerFormatter {

namespace {
constexpr std::array<Alias, 8> aliases = {{
    {"【结论】", "**结论**"},
    {"【相关日期】", "**相关日期**"},
    {"【证据】", "**证据**"},
    {"【边界】", "**边界**"},
    {"## 结论", "**结论**"},
    {"## 相关日期", "**相关日期**"},
    {"## 证据", "**证据**"},
    {"## 边界", "**边界**"},
}};
constexpr std::string_view suffix =
    "\n\n**相关日期**\n请以结论和证据中的完整日期为准。\n\n**证据**\n原回答没有按标准结构列出证据。\n\n**边界**\n"
    "本次内容只基于本机检索到的历史记录，相关性不代表因果关系。如果你想，可以重新搜索。";
}  // namespace

std::string normalize(std::string_view answer) {
    static const Regex headingLine(R"(\*\*(结论|相关日期|证据|边界)\*\*[：:]\s*)");
    std::string text = canonicalHeadings(answer, aliases, headingLine);
    if (contains(text, conclusionHeading) && contains(text, "**相关日期**") && contains(text, "**证据**") &&
        contains(text, "**边界**"))
        return text;
    return std::string(conclusionPrefix) + text + std::string(suffix);
}

}  // namespace AISearchAnswerFormatter

}  // namespace ZurevEdaveMac
