#include "app/Analysis/AnswerScan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>

#include "platform/Text.h"
#include "platform/TextTrim.h"

namespace ZurevEdaveMac::AnswerScan {

namespace {

constexpr std::size_t none = std::string_view::npos;

struct Scalar {
    char32_t value;
    std::size_t length;
};

// The scalar at `at`; an ill-formed sequence reads as U+FFFD one byte long.
Scalar scalarAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    constexpr Scalar bad{0xFFFD, 1};
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return bad;
    }
    if (at + length > text.size()) return bad;
    for (std::size_t index = 1; index < length; ++index) {
        const unsigned char next = byte(at + index);
        if (next < (index == 1 ? low : 0x80) || next > (index == 1 ? high : 0xBF)) return bad;
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

// "\s": the Unicode White_Space property.
std::size_t skipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const Scalar scalar = scalarAt(text, at);
        if (!ZurevEdavePlatform::Text::isWhitespaceOrNewline(scalar.value)) break;
        at += scalar.length;
    }
    return at;
}

// "\d": a decimal digit of any script (General_Category Nd).
bool isDigit(char32_t scalar) {
    if (scalar < 0x80) return scalar >= '0' && scalar <= '9';
    return ZurevEdavePlatform::Text::numericType(scalar) == ZurevEdavePlatform::Text::NumericType::decimal;
}

bool isUuidCharacter(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
           (character >= 'A' && character <= 'F') || character == '-';
}

// After the kind's colon: "\d{4}-\d{2}-\d{2}(?!\d)".
std::size_t dayValueEnd(std::string_view text, std::size_t at) {
    for (std::size_t run : {4, 2, 2}) {
        if (run != 4) {
            if (at >= text.size() || text[at] != '-') return none;
            ++at;
        }
        for (std::size_t digit = 0; digit < run; ++digit) {
            if (at >= text.size()) return none;
            // An ASCII digit, as nearly every day is written, reads without decoding.
            if (text[at] >= '0' && text[at] <= '9') {
                ++at;
                continue;
            }
            const Scalar scalar = scalarAt(text, at);
            if (!isDigit(scalar.value)) return none;
            at += scalar.length;
        }
    }
    if (at < text.size() && isDigit(scalarAt(text, at).value)) return none;
    return at;
}

// After the kind's colon: "[0-9a-fA-F-]{36}(?![0-9a-fA-F-])".
std::size_t uuidValueEnd(std::string_view text, std::size_t at) {
    if (text.size() - at < 36) return none;
    for (std::size_t index = at; index < at + 36; ++index) {
        if (!isUuidCharacter(text[index])) return none;
    }
    if (at + 36 < text.size() && isUuidCharacter(text[at + 36])) return none;
    return at + 36;
}

// Sixteen bytes compared together; a comparison gives each byte all ones
// where it holds.
using Bytes = unsigned char __attribute__((vector_size(16)));
using Mask = signed char __attribute__((vector_size(16)));

// The first byte of the mask that holds, 16 when none does.
inline std::size_t firstHeld(const Mask &hit) {
    std::uint64_t halves[2];
    std::memcpy(halves, &hit, 16);
    if (halves[0] != 0) return static_cast<std::size_t>(__builtin_ctzll(halves[0])) / 8;
    if (halves[1] != 0) return 8 + static_cast<std::size_t>(__builtin_ctzll(halves[1])) / 8;
    return 16;
}

// findEither, in this file's loops without a call.
inline std::size_t firstOfEither(std::string_view text, std::size_t from, char a, char b) {
    const auto first = static_cast<unsigned char>(a);
    const auto second = static_cast<unsigned char>(b);
    std::size_t at = from;
    for (; at + 16 <= text.size(); at += 16) {
        Bytes bytes;
        std::memcpy(&bytes, text.data() + at, 16);
        if (const std::size_t held = firstHeld((bytes == first) | (bytes == second)); held < 16) return at + held;
    }
    for (; at < text.size(); ++at)
        if (text[at] == a || text[at] == b) return at;
    return text.size();
}

// The first occurrence at or after a position, remembered between calls whose
// positions only grow, so that every byte is looked at about once.
template <class Find>
class ForwardSearch {
public:
    explicit ForwardSearch(Find find) : find_(std::move(find)) {}
    std::size_t at(std::size_t from) {
        if (searched_ && from >= from_ && (found_ == none || found_ >= from)) return found_;
        from_ = from;
        found_ = find_(from);
        searched_ = true;
        return found_;
    }

private:
    Find find_;
    bool searched_ = false;
    std::size_t from_ = 0;
    std::size_t found_ = none;
};

// What "." without the dot-all flag does not cross.
std::size_t nextLineTerminator(std::string_view text, std::size_t from) {
    for (std::size_t index = from; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x0A && byte <= 0x0D) return index;
        if (byte == 0xC2 && text.compare(index, 2, "\xC2\x85") == 0) return index;
        if (byte == 0xE2 &&
            (text.compare(index, 3, "\xE2\x80\xA8") == 0 || text.compare(index, 3, "\xE2\x80\xA9") == 0))
            return index;
    }
    return none;
}

}  // namespace

std::optional<Range> nextReferenceMatch(std::string_view text, std::size_t from) {
    // Every match has a kind's name right before its colon, and no name holds
    // a colon or ends another: the colons, in order, give the matches in the
    // order of their starts, each from at most one kind.
    struct KindName {
        std::string_view name;
        bool day;
    };
    static constexpr KindName kinds[] = {{"raw", false},     {"capture", false}, {"browser", false},
                                         {"location", false}, {"episode", false}, {"zazar", true},
                                         {"diary", true},      {"health", true}};
    const auto endsWith = [&](std::size_t colon, std::string_view name) {
        if (colon < from + name.size()) return false;
        for (std::size_t index = 0; index < name.size(); ++index)
            if (text[colon - name.size() + index] != name[index]) return false;
        return true;
    };
    for (std::size_t colon = firstOfEither(text, from, ':', ':'); colon < text.size();
         colon = firstOfEither(text, colon + 1, ':', ':')) {
        if (colon == from) continue;
        // The letter before the colon rules out most kinds without a compare.
        const char last = text[colon - 1];
        for (const KindName &kind : kinds) {
            if (kind.name.back() != last || !endsWith(colon, kind.name)) continue;
            const std::size_t end = kind.day ? dayValueEnd(text, colon + 1) : uuidValueEnd(text, colon + 1);
            if (end != none) return Range{colon - kind.name.size(), end};
            break;
        }
    }
    return std::nullopt;
}

std::vector<Range> referenceMatches(std::string_view text) {
    std::vector<Range> matches;
    for (std::optional<Range> match = nextReferenceMatch(text, 0); match;
         match = nextReferenceMatch(text, match->end))
        matches.push_back(*match);
    return matches;
}

std::vector<EvidenceComment> evidenceComments(std::string_view text) {
    // "<!--\s*evidence:.*?-->": the first "-->" after "evidence:", with no line
    // break before it.
    std::vector<EvidenceComment> comments;
    auto closing = ForwardSearch([text](std::size_t from) { return text.find("-->", from); });
    auto lineBreak = ForwardSearch([text](std::size_t from) { return nextLineTerminator(text, from); });
    std::size_t from = 0;
    while (true) {
        const std::size_t open = text.find("<!--", from);
        if (open == none) break;
        from = open + 1;
        const std::size_t label = skipSpaces(text, open + 4);
        if (text.compare(label, 9, "evidence:") != 0) continue;
        const std::size_t list = label + 9;
        const std::size_t close = closing.at(list);
        if (close == none) break;
        if (const std::size_t brk = lineBreak.at(list); brk != none && brk < close) continue;
        comments.push_back({{open, close + 3}, {list, close}});
        from = close + 3;
    }
    return comments;
}

std::vector<DigestComment> digestComments(std::string_view text, std::size_t limit) {
    // "(?s)<!--\s*digest:\s*(\{.*?\})\s*-->": the group ends at the first "}"
    // after the "{" that white space and "-->" follow.
    std::vector<DigestComment> comments;
    auto closing = ForwardSearch([text](std::size_t from) {
        for (std::size_t brace = firstOfEither(text, from, '}', '}'); brace < text.size();
             brace = firstOfEither(text, brace + 1, '}', '}')) {
            if (text.compare(skipSpaces(text, brace + 1), 3, "-->") == 0) return brace;
        }
        return none;
    });
    std::size_t from = 0;
    while (comments.size() < limit) {
        const std::size_t open = text.find("<!--", from);
        if (open == none) break;
        from = open + 1;
        const std::size_t label = skipSpaces(text, open + 4);
        if (text.compare(label, 7, "digest:") != 0) continue;
        const std::size_t brace = skipSpaces(text, label + 7);
        if (brace >= text.size() || text[brace] != '{') continue;
        const std::size_t close = closing.at(brace + 1);
        if (close == none) break;
        const std::size_t end = skipSpaces(text, close + 1) + 3;
        comments.push_back({{open, end}, {brace, close + 1}});
        from = end;
    }
    return comments;
}

std::string removing(std::string_view text, std::vector<Range> ranges, std::size_t room) {
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.begin < b.begin; });
    // What is kept, counted first: the buffer is made once, to its size.
    std::size_t keeps = text.size();
    for (std::size_t at = 0; const Range &range : ranges) {
        const std::size_t begin = std::max(at, std::min(range.begin, text.size()));
        const std::size_t end = std::min(std::max(begin, range.end), text.size());
        keeps -= end - begin;
        at = std::max(at, end);
    }
    std::string kept;
    kept.reserve(keeps + room);
    std::size_t at = 0;
    for (const Range &range : ranges) {
        if (range.begin > at) kept.append(text.substr(at, range.begin - at));
        at = std::max(at, range.end);
    }
    if (at < text.size()) kept.append(text.substr(at));
    return kept;
}

void remove(std::string &text, std::vector<Range> ranges) {
    if (ranges.empty()) return;
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.begin < b.begin; });
    // What comes before the first range stays where it is.
    std::size_t write = std::min(ranges.front().begin, text.size());
    std::size_t at = write;
    const auto keep = [&](std::size_t end) {
        std::char_traits<char>::move(text.data() + write, text.data() + at, end - at);
        write += end - at;
    };
    for (const Range &range : ranges) {
        if (range.begin > at) keep(range.begin);
        at = std::max(at, range.end);
    }
    if (at < text.size()) keep(text.size());
    text.resize(write);
}

std::size_t findEither(std::string_view text, std::size_t from, char a, char b) {
    return firstOfEither(text, from, a, b);
}

namespace {

// Where the next run of three line feeds begins from `from` on.
std::size_t nextBlankRun(std::string_view text, std::size_t from) {
    for (std::size_t at = firstOfEither(text, from, '\n', '\n'); at + 2 < text.size();
         at = firstOfEither(text, at + 1, '\n', '\n')) {
        if (text[at + 1] != '\n') continue;
        if (text[at + 2] == '\n') return at;
        ++at;
    }
    return none;
}

}  // namespace

std::string collapsingBlankRuns(std::string_view text) {
    std::string collapsed;
    std::size_t copied = 0;
    for (std::size_t at = nextBlankRun(text, 0); at != none; at = nextBlankRun(text, at)) {
        std::size_t end = at + 3;
        while (end < text.size() && text[end] == '\n') ++end;
        collapsed.append(text.substr(copied, at + 2 - copied));
        copied = at = end;
    }
    if (copied == 0) return std::string(text);
    collapsed.append(text.substr(copied));
    return collapsed;
}

void collapseBlankRuns(std::string &text) {
    std::size_t at = nextBlankRun(text, 0);
    if (at == none) return;
    std::vector<Range> runs;
    for (; at != none; at = nextBlankRun(text, at)) {
        std::size_t end = at + 3;
        while (end < text.size() && text[end] == '\n') ++end;
        runs.push_back({at + 2, end});
        at = end;
    }
    remove(text, std::move(runs));
}

Range trimmedRange(std::string_view text) {
    const ZurevEdavePlatform::Text::TrimmedRange kept = ZurevEdavePlatform::Text::trimmedRange(text);
    return {kept.begin, kept.end};
}

void trim(std::string &text) {
    const Range kept = trimmedRange(text);
    text.resize(kept.end);
    text.erase(0, kept.begin);
}

// A zero-width joiner between two pictographs draws them as one (a family,
// a profession): it is seen, so it stays.
bool joinsPictographs(std::string_view text, std::size_t at, const Scalar &scalar) {
    if (scalar.value != 0x200D || at == 0 || at + scalar.length >= text.size()) return false;
    std::size_t before = at - 1;
    while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
    const Scalar previous = scalarAt(text, before);
    const Scalar next = scalarAt(text, at + scalar.length);
    return u_hasBinaryProperty(static_cast<UChar32>(previous.value), UCHAR_EXTENDED_PICTOGRAPHIC) &&
           u_hasBinaryProperty(static_cast<UChar32>(next.value), UCHAR_EXTENDED_PICTOGRAPHIC);
}

namespace {

// The 64-scalar blocks of the basic plane that hold a scalar of a kind,
// looked up once, so that text in other blocks (all of Chinese) is passed
// over without asking the character database about every character.
class Blocks {
public:
    template <class Holds>
    explicit Blocks(Holds holds) {
        for (UChar32 scalar = 0x80; scalar < 0x10000; ++scalar)
            if (holds(scalar)) {
                blocks_[static_cast<std::size_t>(scalar) >> 6] = true;
                leads_[scalar < 0x800 ? 0xC0 | (scalar >> 6) : 0xE0 | (scalar >> 12)] = true;
            }
        for (std::size_t lead = 0xF0; lead <= 0xF4; ++lead) leads_[lead] = true;
        for (std::size_t byte = 0; byte < leads_.size(); ++byte)
            if (leads_[byte] && (byte < 0xC0 || (byte >= 0xE3 && byte <= 0xE9))) leadsOutsideChinese_ = false;
        // The full-width punctuation of Chinese text, U+FF00 to U+FFBF.
        for (std::size_t block = 0xFF00 >> 6; block < 0xFFC0 >> 6; ++block)
            if (blocks_[block]) leadsOutsideChinese_ = false;
    }
    bool mayHold(char32_t scalar) const { return blocks_[scalar >> 6]; }

    // Whether every scalar of the blocks begins where nextPossibleLead stops.
    bool leadsOutsideChinese() const { return leadsOutsideChinese_; }

    // Whether a scalar of the blocks can begin with this byte (every lead of
    // the planes above the basic one can): no other byte starts one, whatever
    // comes before it, as leads are never continuation bytes.
    bool mayStart(unsigned char byte) const { return leads_[byte]; }

    // Whether the well-formed three-byte scalar at `at` lies outside them.
    bool passesOver(std::string_view text, std::size_t at) const {
        const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
        const unsigned char lead = byte(at);
        return lead >= 0xE1 && lead != 0xED && lead <= 0xEF && at + 2 < text.size() &&
               (byte(at + 1) & 0xC0) == 0x80 && (byte(at + 2) & 0xC0) == 0x80 &&
               !mayHold(static_cast<char32_t>(((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6)));
    }

private:
    std::array<bool, 1024> blocks_{};
    std::array<bool, 256> leads_{};
    bool leadsOutsideChinese_ = true;
};

// The first byte at or after `from` that leads a scalar of two bytes or
// more, but none of Chinese text: neither the blocks of leads E3 to E9
// (U+3000 to U+9FFF) nor full-width punctuation (EF BC to EF BE: U+FF00 to
// U+FFBF); sixteen bytes at a time. The text's size when there is none.
std::size_t nextPossibleLead(std::string_view text, std::size_t from) {
    const auto stopsAt = [&](std::size_t at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0xC0 || (byte >= 0xE3 && byte <= 0xE9)) return false;
        if (byte != 0xEF || at + 1 >= text.size()) return true;
        const auto next = static_cast<unsigned char>(text[at + 1]);
        return next < 0xBC || next > 0xBE;
    };
    std::size_t at = from;
    for (; at + 17 <= text.size(); at += 16) {
        Bytes bytes;
        Bytes next;
        std::memcpy(&bytes, text.data() + at, 16);
        std::memcpy(&next, text.data() + at + 1, 16);
        const Mask fullWidth = (bytes == 0xEF) & (next >= 0xBC) & (next <= 0xBE);
        const Mask hit = (bytes >= 0xC0) & ((bytes < 0xE3) | (bytes > 0xE9)) & ~fullWidth;
        if (const std::size_t held = firstHeld(hit); held < 16) return at + held;
    }
    for (; at < text.size(); ++at)
        if (stopsAt(at)) return at;
    return text.size();
}

const Blocks &formatBlocks() {
    static const Blocks blocks([](UChar32 scalar) { return u_charType(scalar) == U_FORMAT_CHAR; });
    return blocks;
}

const Blocks &digitBlocks() {
    static const Blocks blocks([](UChar32 scalar) { return u_charDigitValue(scalar) >= 0; });
    return blocks;
}

}  // namespace

int digitValue(char32_t scalar) {
    if (scalar < 0x80) return scalar >= '0' && scalar <= '9' ? static_cast<int>(scalar - '0') : -1;
    if (scalar < 0x10000 && !digitBlocks().mayHold(scalar)) return -1;
    return u_charDigitValue(static_cast<UChar32>(scalar));
}

std::size_t nextMayBeDigit(std::string_view text, std::size_t from) {
    const Blocks &blocks = digitBlocks();
    std::size_t at = from;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            if (lead >= '0' && lead <= '9') return at;
            ++at;
        } else if (blocks.passesOver(text, at)) {
            at += 3;
        } else {
            const Scalar scalar = scalarAt(text, at);
            if (scalar.value >= 0x10000 || blocks.mayHold(scalar.value)) return at;
            at += scalar.length;
        }
    }
    return text.size();
}

bool mayHoldDigit(std::string_view text) {
    return nextMayBeDigit(text, 0) < text.size();
}

namespace {

// Where the next character that renders as nothing begins from `at` (the
// text's size when none does); `length` is its length.
std::size_t nextFormatCharacter(std::string_view text, std::size_t at, std::size_t &length) {
    const Blocks &blocks = formatBlocks();
    const auto mayStart = [&](std::size_t index) { return blocks.mayStart(static_cast<unsigned char>(text[index])); };
    while (at < text.size()) {
        // Sixteen bytes at a time past those that start none (all of ASCII
        // and of Chinese): most text is passed over here.
        if (blocks.leadsOutsideChinese())
            at = nextPossibleLead(text, at);
        else
            while (at + 4 <= text.size() &&
                   !(mayStart(at) || mayStart(at + 1) || mayStart(at + 2) || mayStart(at + 3)))
                at += 4;
        if (at >= text.size()) break;
        if (!mayStart(at)) {
            ++at;
            continue;
        }
        if (blocks.passesOver(text, at)) {
            at += 3;
            continue;
        }
        const Scalar scalar = scalarAt(text, at);
        if (scalar.length > 1 && (scalar.value >= 0x10000 || blocks.mayHold(scalar.value)) &&
            u_charType(static_cast<UChar32>(scalar.value)) == U_FORMAT_CHAR && !joinsPictographs(text, at, scalar)) {
            length = scalar.length;
            return at;
        }
        at += scalar.length;
    }
    return text.size();
}

}  // namespace

std::string withoutFormatCharacters(std::string_view text) {
    std::string kept(text);
    takeOutFormatCharacters(kept);
    return kept;
}

bool mayJoinBytes(std::string_view text, const std::vector<Range> &ranges) {
    // Whatever ranges overlap, the end of their union is the end of one of them.
    return std::any_of(ranges.begin(), ranges.end(), [&](const Range &range) {
        return range.end < text.size() && (static_cast<unsigned char>(text[range.end]) & 0xC0) == 0x80;
    });
}

void takeOutFormatCharacters(std::string &text) {
    // Found in the text as it is (a joiner is judged by its neighbours
    // there), then taken out together, and again while that joins broken
    // sequences into new characters.
    for (std::vector<Range> hidden = formatCharacters(text); !hidden.empty(); hidden = formatCharacters(text)) {
        const bool joins = mayJoinBytes(text, hidden);
        remove(text, std::move(hidden));
        if (!joins) return;
    }
}

std::vector<Range> formatCharacters(std::string_view text) {
    std::vector<Range> hidden;
    std::size_t length = 0;
    for (std::size_t at = nextFormatCharacter(text, 0, length); at < text.size();
         at = nextFormatCharacter(text, at + length, length))
        hidden.push_back({at, at + length});
    return hidden;
}

bool holdsFormatCharacter(std::string_view text) {
    std::size_t length = 0;
    return nextFormatCharacter(text, 0, length) < text.size();
}

std::string withoutComments(std::string_view text) {
    std::string kept(text);
    takeOutComments(kept);
    return kept;
}

void takeOutComments(std::string &text) {
    // Nothing before the first "<!--" can be taken out.
    const std::size_t first = text.find("<!--");
    if (first == none) return;
    // What is kept is written over the text's own bytes: it never runs ahead
    // of what is read.
    std::size_t kept = first;
    // Where each "<!--" still open in what is kept begins.
    std::vector<std::size_t> open;
    // Only a '-' can end an opening and only a '>' a closing: the bytes
    // between are copied as they are.
    std::size_t copied = first;
    const auto keptEndsWith = [&](std::string_view ending) {
        return kept >= ending.size() && std::string_view(text).substr(kept - ending.size(), ending.size()) == ending;
    };
    for (std::size_t at = firstOfEither(text, first, '-', '>'); at < text.size();
         at = firstOfEither(text, at + 1, '-', '>')) {
        const char character = text[at];
        if (kept != copied) std::char_traits<char>::move(text.data() + kept, text.data() + copied, at + 1 - copied);
        kept += at + 1 - copied;
        copied = at + 1;
        if (character == '-' && keptEndsWith("<!--")) {
            open.push_back(kept - 4);
        } else if (character == '>' && !open.empty() && kept >= open.back() + 7 && keptEndsWith("-->")) {
            kept = open.back();
            open.pop_back();
        }
    }
    std::char_traits<char>::move(text.data() + kept, text.data() + copied, text.size() - copied);
    text.resize(kept + text.size() - copied);
}

}  // namespace ZurevEdaveMac::AnswerScan
