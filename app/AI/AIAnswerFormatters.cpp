#include "app/AI/AIAnswerFormatters.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>


#include "app/Analysis/AnswerScan.h"
#include "app/Analysis/EvidenceReference.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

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

// Where the white space from `at` ends.
std::size_t afterSpaces(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::u32string scalar = ZurevEdavePlatform::Text::scalars(text.substr(at, length));
        if (scalar.size() != 1 || !ZurevEdavePlatform::Text::isWhitespaceOrNewline(scalar[0])) break;
        at += length;
    }
    return at;
}

// Each "**<heading>**" of `headings` followed by a colon (and any white space
// after it) becomes "**<heading>**" alone on its line, leftmost first.
template <std::size_t N>
std::string headingsOnTheirLines(std::string_view text, const std::array<std::string_view, N> &headings) {
    std::string placed;
    std::size_t copied = 0;
    for (std::size_t at = text.find("**"); at != std::string_view::npos; at = text.find("**", at)) {
        std::size_t end = std::string_view::npos;
        std::string_view name;
        for (std::string_view heading : headings) {
            const std::size_t colon = at + 2 + heading.size() + 2;
            if (text.compare(at + 2, heading.size(), heading) != 0 ||
                text.compare(at + 2 + heading.size(), 2, "**") != 0)
                continue;
            if (text.compare(colon, 1, ":") == 0) {
                end = colon + 1;
            } else if (text.compare(colon, 3, "：") == 0) {
                end = colon + 3;
            } else {
                continue;
            }
            name = heading;
            break;
        }
        if (end == std::string_view::npos) {
            ++at;
            continue;
        }
        end = afterSpaces(text, end);
        placed.append(text.substr(copied, at - copied)).append("**").append(name).append("**\n");
        copied = at = end;
    }
    if (copied == 0) return std::string(text);
    return placed.append(text.substr(copied));
}

// Trims, applies the aliases in order and puts each heading that is followed
// by a colon alone on its line.
template <std::size_t N, std::size_t M>
std::string canonicalHeadings(std::string_view answer, const std::array<Alias, N> &aliases,
                              const std::array<std::string_view, M> &headings) {
    std::string text = ZurevEdavePlatform::Text::trimmed(answer);
    for (const auto &[from, to] : aliases) replaceAll(text, from, to);
    return headingsOnTheirLines(text, headings);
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
constexpr std::array<std::string_view, 4> headingNames = {"结论", "关键依据", "建议", "边界"};
}  // namespace

std::string normalize(std::string_view answer) {
    std::string text = canonicalHeadings(answer, aliases, headingNames);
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
constexpr std::array<std::string_view, 4> headingNames = {"结论", "相关日期", "证据", "边界"};
constexpr std::string_view suffix =
    "\n\n**相关日期**\n请以结论和证据中的完整日期为准。\n\n**证据**\n原回答没有按标准结构列出证据。\n\n**边界**\n"
    "本次内容只基于本机检索到的历史记录，相关性不代表因果关系。如果你想，可以重新搜索。";
}  // namespace

std::string normalize(std::string_view answer) {
    std::string text = canonicalHeadings(answer, aliases, headingNames);
    if (contains(text, conclusionHeading) && contains(text, "**相关日期**") && contains(text, "**证据**") &&
        contains(text, "**边界**"))
        return text;
    return std::string(conclusionPrefix) + text + std::string(suffix);
}

std::vector<std::string> namedDays(std::string_view line) {
    if (!AnswerScan::mayHoldDigit(line)) return {};
    const std::u32string scalars = ZurevEdavePlatform::Text::scalars(line);
    const auto digit = [&](std::size_t at) { return at < scalars.size() ? AnswerScan::digitValue(scalars[at]) : -1; };
    // A run of one to `most` digits at `at`: its value and where it ends.
    const auto number = [&](std::size_t at, std::size_t most) -> std::pair<int, std::size_t> {
        int value = 0;
        std::size_t end = at;
        while (digit(end) >= 0 && end - at < most + 1) value = value * 10 + digit(end++);
        if (end == at || end - at > most) return {-1, end};
        return {value, end};
    };
    std::vector<std::string> days;
    for (std::size_t at = 0; at < scalars.size(); ++at) {
        if (digit(at) < 0 || (at > 0 && digit(at - 1) >= 0)) continue;
        std::size_t end = at;
        while (digit(end) >= 0) ++end;
        if (end - at != 4 || end >= scalars.size()) continue;
        const char32_t first = scalars[end];
        const char32_t second = first == U'年' ? U'月' : first;
        if (first != U'-' && first != U'/' && first != U'.' && first != U'年') continue;
        const auto [month, monthEnd] = number(end + 1, 2);
        if (month < 0 || monthEnd >= scalars.size() || scalars[monthEnd] != second) continue;
        const auto [day, dayEnd] = number(monthEnd + 1, 2);
        if (day < 0 || digit(dayEnd) >= 0) continue;
        const int year = number(at, 4).first;
        char text[16] = "";
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31)
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
        days.emplace_back(text);
        at = dayEnd - 1;
    }
    return days;
}

std::string verify(std::string_view answer, const std::set<std::string> &allowed) {
    std::vector<std::string> cited;
    std::set<std::string> seen;
    // Every line whose days and references were all sent, and what they cite.
    const auto keptLines = [&](std::string_view text) {
        std::vector<std::string_view> kept;
        std::size_t from = 0;
        while (from <= text.size()) {
            std::size_t end = text.find('\n', from);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(from, end - from);
            // Read as the page shows it: without emphasis marks and comments.
            std::vector<std::string> references = EvidenceReference::extract(line);
            std::string shown;
            if (std::none_of(line.begin(), line.end(),
                             [](char character) { return character == '*' || character == '_' || character == '<'; })) {
                shown = line;
            } else {
                for (char character : line)
                    if (character != '*' && character != '_') shown.push_back(character);
                shown = AnswerScan::withoutComments(shown);
                for (const std::string &reference : EvidenceReference::extract(shown))
                    references.push_back(reference);
            }
            for (const std::string &day : namedDays(shown)) references.push_back("zazar:" + day);
            if (std::all_of(references.begin(), references.end(),
                            [&](const std::string &reference) { return allowed.contains(reference); })) {
                for (std::string &reference : references)
                    if (seen.insert(reference).second) cited.push_back(std::move(reference));
                kept.push_back(line);
            }
            from = end + 1;
        }
        std::string joined;
        for (std::size_t index = 0; index < kept.size(); ++index) (joined += index > 0 ? "\n" : "") += kept[index];
        return joined;
    };
    // Taking out comments and references can join a new day or reference, so
    // the two steps go on until neither changes anything.
    std::string text = normalize(AnswerScan::withoutFormatCharacters(answer));
    for (int pass = 0;; ++pass) {
        if (pass == 8) return std::string(noEvidenceAnswer);
        std::string next = EvidenceReference::keepingAccepted(keptLines(text), allowed);
        if (next == text) break;
        text = std::move(next);
    }
    if (cited.empty()) return std::string(noEvidenceAnswer);
    std::string result = ZurevEdavePlatform::Text::trimmed(AnswerScan::collapsingBlankRuns(text));
    result += "\n\n<!-- evidence: ";
    for (std::size_t index = 0; index < cited.size(); ++index) result += (index > 0 ? "," : "") + cited[index];
    return result + " -->";
}

}  // namespace AISearchAnswerFormatter

}  // namespace ZurevEdaveMac
