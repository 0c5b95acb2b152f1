#include "app/AI/AIAnswerFormatters.h"

#include <algorithm>
#include <array>
#include <optional>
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

bool contains(std::string_view text, std::string_view part) {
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

struct PlacedHeading {
    std::string_view name;
    // Where the colon and the white space after it end.
    std::size_t end = 0;
};

// The heading of `headings` whose "**<heading>**" stands at `at` (the first
// of two "*"), followed by a colon.
template <std::size_t N>
std::optional<PlacedHeading> headingToPlace(std::string_view text, std::size_t at,
                                            const std::array<std::string_view, N> &headings) {
    for (std::string_view heading : headings) {
        const std::size_t colon = at + 2 + heading.size() + 2;
        if (text.compare(at + 2, heading.size(), heading) != 0 || text.compare(at + 2 + heading.size(), 2, "**") != 0)
            continue;
        if (text.compare(colon, 1, ":") == 0) return PlacedHeading{heading, afterSpaces(text, colon + 1)};
        if (text.compare(colon, 3, "：") == 0) return PlacedHeading{heading, afterSpaces(text, colon + 3)};
    }
    return std::nullopt;
}

// Each "**<heading>**" of `headings` followed by a colon (and any white space
// after it) becomes "**<heading>**" alone on its line, leftmost first; a text
// without one is left as it is.
template <std::size_t N>
void placeHeadingsOnTheirLines(std::string &owned, const std::array<std::string_view, N> &headings) {
    const std::string_view text = owned;
    std::string placed;
    std::size_t copied = 0;
    for (std::size_t at = text.find("**"); at != std::string_view::npos; at = text.find("**", at)) {
        const std::optional<PlacedHeading> heading = headingToPlace(text, at, headings);
        if (!heading) {
            ++at;
            continue;
        }
        placed.append(text.substr(copied, at - copied)).append("**").append(heading->name).append("**\n");
        copied = at = heading->end;
    }
    if (copied == 0) return;
    owned = placed.append(text.substr(copied));
}

// Whether canonicalHeadings leaves the trimmed text as it is.
template <std::size_t N, std::size_t M>
bool holdsCanonicalHeadings(std::string_view trimmed, const std::array<Alias, N> &aliases,
                            const std::array<std::string_view, M> &headings) {
    for (const auto &alias : aliases)
        if (trimmed.find(alias.first) != std::string_view::npos) return false;
    for (std::size_t at = trimmed.find("**"); at != std::string_view::npos; at = trimmed.find("**", at + 1))
        if (headingToPlace(trimmed, at, headings)) return false;
    return true;
}

// Trims, applies the aliases in order and puts each heading that is followed
// by a colon alone on its line.
template <std::size_t N, std::size_t M>
std::string canonicalHeadings(std::string text, const std::array<Alias, N> &aliases,
                              const std::array<std::string_view, M> &headings) {
    AnswerScan::trim(text);
    for (const auto &[from, to] : aliases) replaceAll(text, from, to);
    placeHeadingsOnTheirLines(text, headings);
    return text;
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
    std::string text = canonicalHeadings(std::string(answer), aliases, headingNames);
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

// Whether a section is missing: then the answer is framed, the whole of it
// the conclusion and the fixed sections after it.
bool isFramed(std::string_view text) {
    return !(contains(text, conclusionHeading) && contains(text, "**相关日期**") && contains(text, "**证据**") &&
             contains(text, "**边界**"));
}

// normalize() of an answer the caller holds.
std::string normalized(std::string answer) {
    std::string text = canonicalHeadings(std::move(answer), aliases, headingNames);
    if (!isFramed(text)) return text;
    // In the answer's own buffer when it has the room (see verify).
    text.reserve(conclusionPrefix.size() + text.size() + suffix.size());
    text.insert(0, conclusionPrefix);
    // Returned by name: append() gives a reference, which would be copied.
    text.append(suffix);
    return text;
}
}  // namespace

std::string normalize(std::string_view answer) {
    return normalized(std::string(answer));
}

std::vector<std::string> namedDays(std::string_view line) {
    namespace Text = ZurevEdavePlatform::Text;
    // The value of a run of `least` to `most` digits from `cursor`, moving
    // past the digits read (at most `most` + 1); -1 for fewer or more.
    const auto number = [&](std::size_t &cursor, std::size_t least, std::size_t most) {
        int value = 0;
        std::size_t digits = 0;
        while (cursor < line.size() && digits <= most) {
            // An ASCII digit, as nearly every day is written, reads without decoding.
            if (line[cursor] >= '0' && line[cursor] <= '9') {
                value = value * 10 + (line[cursor] - '0');
                ++digits;
                ++cursor;
                continue;
            }
            std::size_t next = cursor;
            const int digit = AnswerScan::digitValue(Text::nextScalar(line, next));
            if (digit < 0) break;
            value = value * 10 + digit;
            ++digits;
            cursor = next;
        }
        return digits < least || digits > most ? -1 : value;
    };
    // The day named from `cursor` (the first digit of a run): a four-digit
    // year, "-", "/", "." or "年", a month of one or two digits, the same mark
    // (or "月"), a day of one or two digits; `cursor` moves past it.
    const auto dayAt = [&](std::size_t &cursor) -> std::optional<std::string> {
        const int year = number(cursor, 4, 4);
        if (year < 0 || cursor >= line.size()) return std::nullopt;
        const char32_t first = Text::nextScalar(line, cursor);
        if (first != U'-' && first != U'/' && first != U'.' && first != U'年') return std::nullopt;
        const int month = number(cursor, 1, 2);
        if (month < 0 || cursor >= line.size()) return std::nullopt;
        if (Text::nextScalar(line, cursor) != (first == U'年' ? U'月' : first)) return std::nullopt;
        const int day = number(cursor, 1, 2);
        if (day < 0) return std::nullopt;
        if (month < 1 || month > 12 || day < 1 || day > 31) return std::string();
        // "YYYY-MM-DD": the year has four digits and the month and day two at most.
        std::string key = "0000-00-00";
        for (std::size_t at = 3, value = static_cast<std::size_t>(year); value > 0; --at, value /= 10)
            key[at] = static_cast<char>('0' + value % 10);
        key[5] = static_cast<char>('0' + month / 10);
        key[6] = static_cast<char>('0' + month % 10);
        key[8] = static_cast<char>('0' + day / 10);
        key[9] = static_cast<char>('0' + day % 10);
        return key;
    };
    std::vector<std::string> days;
    bool afterDigit = false;
    for (std::size_t at = 0; at < line.size();) {
        // The rest of a run of ASCII digits names no day of its own.
        if (afterDigit && line[at] >= '0' && line[at] <= '9') {
            ++at;
            continue;
        }
        if (const std::size_t next = AnswerScan::nextMayBeDigit(line, at); next != at) {
            afterDigit = false;
            at = next;
            continue;
        }
        const std::size_t start = at;
        bool digit = true;
        if (line[at] >= '0' && line[at] <= '9')
            ++at;
        else
            digit = AnswerScan::digitValue(Text::nextScalar(line, at)) >= 0;
        if (digit && !afterDigit) {
            std::size_t cursor = start;
            if (std::optional<std::string> day = dayAt(cursor)) {
                days.push_back(std::move(*day));
                at = cursor;
            }
        }
        afterDigit = digit;
    }
    return days;
}

namespace {

// Reads the lines the Ask check keeps (see verify) and what they cite, with
// buffers kept from one line to the next.
class LineReader {
public:
    LineReader(const std::set<std::string> &allowed, std::vector<std::string> &cited, std::set<std::string> &seen)
        : allowed_(allowed), cited_(cited), seen_(seen) {}

    // Every line whose days and references were all sent, joined again in
    // the text's own buffer: a kept line moves forward over what went.
    void keepLines(std::string &text) {
        std::size_t write = 0;
        bool first = true;
        forEachKeptLine(text, [&](std::size_t from, std::size_t length) {
            if (!first) text[write++] = '\n';
            if (write != from) std::char_traits<char>::move(text.data() + write, text.data() + from, length);
            write += length;
            first = false;
        });
        text.resize(write);
    }

    // The same lines of a text the caller keeps, appended to `kept`, each
    // after a line break when `kept` already holds a line.
    void appendKeptLines(std::string_view text, std::string &kept) {
        bool first = kept.empty();
        forEachKeptLine(text, [&](std::size_t from, std::size_t length) {
            if (!first) kept += '\n';
            kept.append(text.substr(from, length));
            first = false;
        });
    }

private:
    // Hands `keep(from, length)` each line kept, in order; a line is read
    // before it is handed on.
    template <class Keep>
    void forEachKeptLine(std::string_view text, Keep keep) {
        std::size_t from = 0;
        while (from <= text.size()) {
            const std::size_t end = AnswerScan::findEither(text, from, '\n', '\n');
            if (keeps(text.substr(from, end - from))) keep(from, end - from);
            from = end + 1;
        }
    }

    // A line goes with its first citation that was not sent: what comes after
    // it is not read.
    bool keeps(std::string_view line) {
        references_.clear();
        if (!allSent(line)) return false;
        // Read as the page shows it: without emphasis marks and comments.
        std::string_view shown = line;
        const auto isMark = [](char character) { return character == '*' || character == '_'; };
        if (std::any_of(line.begin(), line.end(),
                        [&](char character) { return isMark(character) || character == '<'; })) {
            unmarked_.clear();
            for (std::size_t at = 0; at < line.size();) {
                const std::size_t mark = static_cast<std::size_t>(
                    std::find_if(line.begin() + static_cast<std::ptrdiff_t>(at), line.end(), isMark) - line.begin());
                unmarked_.append(line.substr(at, mark - at));
                at = mark + 1;
            }
            AnswerScan::takeOutComments(unmarked_);
            shown = unmarked_;
            if (!allSent(shown)) return false;
        }
        for (const std::string &day : namedDays(shown)) {
            std::string reference = "zazar:" + day;
            if (!allowed_.contains(reference)) return false;
            references_.push_back(std::move(reference));
        }
        for (std::string &reference : references_)
            if (seen_.insert(reference).second) cited_.push_back(std::move(reference));
        return true;
    }

    // Appends the references of the text, false at the first one not sent.
    bool allSent(std::string_view text) {
        for (std::optional<AnswerScan::Range> match = AnswerScan::nextReferenceMatch(text, 0); match;
             match = AnswerScan::nextReferenceMatch(text, match->end)) {
            std::optional<EvidenceReference::Parsed> parsed =
                EvidenceReference::parse(text.substr(match->begin, match->end - match->begin));
            if (!parsed) continue;
            std::string reference = parsed->normalized();
            if (!allowed_.contains(reference)) return false;
            references_.push_back(std::move(reference));
        }
        return true;
    }

    const std::set<std::string> &allowed_;
    std::vector<std::string> &cited_;
    std::set<std::string> &seen_;
    std::vector<std::string> references_;
    std::string unmarked_;
};

}  // namespace

std::string verify(std::string_view answer, const std::set<std::string> &allowed) {
    std::vector<std::string> cited;
    std::set<std::string> seen;
    LineReader reader(allowed, cited, seen);
    // Taking out comments and references can join a new day or reference, so
    // the two steps go on until neither changes anything.
    // One buffer throughout, with room for what normalized() adds.
    std::string text;
    // The size of the text each pass begins with.
    std::size_t before = 0;
    const AnswerScan::Range edges = AnswerScan::trimmedRange(answer);
    const std::string_view trimmed = answer.substr(edges.begin, edges.end - edges.begin);
    if (!AnswerScan::holdsFormatCharacter(answer) && holdsCanonicalHeadings(trimmed, aliases, headingNames)) {
        // Nothing to take out or rewrite: the first pass reads the lines of
        // the normal form where the answer lies and copies only those it
        // keeps. The frame's own lines name no day and no reference.
        const bool framed = isFramed(trimmed);
        before = trimmed.size() + (framed ? conclusionPrefix.size() + suffix.size() : 0);
        text.reserve(before);
        if (framed) text.append(conclusionHeading);
        reader.appendKeptLines(trimmed, text);
        if (framed) text.append(suffix);
    } else {
        text.reserve(answer.size() + conclusionPrefix.size() + suffix.size());
        text.append(answer);
        AnswerScan::takeOutFormatCharacters(text);
        text = normalized(std::move(text));
        before = text.size();
        reader.keepLines(text);
    }
    // Both steps only take out: a pass changed the text exactly when it is
    // shorter.
    constexpr int passes = 8;
    for (int pass = 0;; ++pass) {
        const std::size_t kept = text.size();
        // Whole lines taken out join no bytes: the text holds no character
        // that renders as nothing, as it did after they were taken out.
        EvidenceReference::keepAcceptedOfVisible(text, allowed);
        if (text.size() == before) break;
        if (pass + 1 == passes) return std::string(noEvidenceAnswer);
        // Nothing cut: the next pass would keep every line again (a line is
        // judged by itself alone) and cite nothing new.
        if (text.size() == kept) break;
        before = text.size();
        reader.keepLines(text);
    }
    if (cited.empty()) return std::string(noEvidenceAnswer);
    AnswerScan::collapseBlankRuns(text);
    AnswerScan::trim(text);
    std::size_t listed = 0;
    for (const std::string &reference : cited) listed += reference.size() + 1;
    text.reserve(text.size() + listed + 24);
    text += "\n\n<!-- evidence: ";
    for (std::size_t index = 0; index < cited.size(); ++index) {
        if (index > 0) text += ',';
        text += cited[index];
    }
    text += " -->";
    return text;
}

}  // namespace AISearchAnswerFormatter

}  // namespace ZurevEdaveMac
