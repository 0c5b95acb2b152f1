#pragma once

// Text rules shared by every subsystem: equality and order by NFC forms
// compared as Unicode scalar values, trimming of Unicode white space, character
// (grapheme cluster) counts, and a few ICU lookups. All inputs are UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZurevEdavePlatform::Text {

bool isValidUtf8(std::string_view text);

// Unicode Normalization Form C (invalid UTF-8 is returned unchanged).
std::string nfc(std::string_view text);

// Three-way comparison of the NFC forms by Unicode scalar values (plain byte
// order for ASCII). Returns <0, 0, >0.
int compare(std::string_view a, std::string_view b);
inline bool equal(std::string_view a, std::string_view b) { return compare(a, b) == 0; }
inline bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }

// Hash consistent with `equal`: texts with equal NFC forms hash alike.
std::size_t hash(std::string_view text);
inline bool equalOptional(const std::optional<std::string> &a, const std::optional<std::string> &b) {
    return a.has_value() == b.has_value() && (!a || equal(*a, *b));
}

// Comparator for ordered maps and sorts keyed by text.
struct Less {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
};

// Removes white space and newlines at both ends: Zs (U+0020, U+00A0, U+3000 …),
// U+0009–U+000D, U+0085, U+2028, U+2029.
std::string trimmed(std::string_view text);
bool isWhitespaceOrNewline(char32_t scalar);

// Characters as a person sees them (extended grapheme clusters).
std::size_t characterCount(std::string_view text);
std::string characterPrefix(std::string_view text, std::size_t count);
std::vector<std::string> characters(std::string_view text);

// Unicode scalars of a UTF-8 text and back.
std::u32string scalars(std::string_view text);
// The scalar at `at` as scalars() reads it (U+FFFD for an ill-formed
// sequence); `at` moves past it.
char32_t nextScalar(std::string_view text, std::size_t &at);
std::string utf8(std::u32string_view scalars);

// Letters, marks and numbers: General_Category L*, M* or N*.
bool isAlphanumeric(char32_t scalar);

enum class NumericType { none, decimal, digit, numeric };
NumericType numericType(char32_t scalar);

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Case- and diacritic-insensitive containment (primary-strength search).
bool containsInsensitive(std::string_view haystack, std::string_view needle);

// A needle of containsInsensitive prepared once for many texts.
class SearchNeedle {
public:
    SearchNeedle() = default;
    explicit SearchNeedle(std::string_view needle);
    const std::string &text() const { return text_; }
    bool empty() const { return text_.empty(); }

private:
    friend class SearchableText;
    std::string text_;
    bool ascii_ = false;
    std::vector<std::uint16_t> primaries_;
};

// A text prepared once (its collation weights and character boundaries) for
// many containment searches: `contains` answers exactly as containsInsensitive
// does, with a plain search over the weights instead of a collation pass per
// search.
class SearchableText {
public:
    SearchableText() = default;
    explicit SearchableText(std::string text);
    const std::string &text() const { return text_; }
    bool contains(const SearchNeedle &needle) const;

private:
    enum class Verdict { accepted, rejected, undecided };
    Verdict judge(std::size_t first, std::size_t count) const;
    bool isBoundary(std::int32_t index) const;
    std::int32_t boundaryAfter(std::int32_t index) const;

    std::string text_;
    bool ascii_ = false;
    std::int32_t length_ = 0;  // UTF-16 units
    // Per weight that is not ignorable: its primary and the UTF-16 range of
    // the text it came from.
    std::vector<std::uint16_t> primaries_;
    std::vector<std::int32_t> low_, high_;
    // Character (grapheme cluster) boundaries by UTF-16 offset, 0…length.
    std::vector<bool> boundaries_;
};
// Finder-like ordering of names: case-insensitive, digits compared by value.
int localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace ZurevEdavePlatform::Text
