#pragma once

// Text rules shared by every subsystem: equality and order by NFC forms
// compared as Unicode scalar values, trimming of Unicode white space, character
// (grapheme cluster) counts, and a few ICU lookups. All inputs are UTF-8.

#include <cstddef>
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
std::string utf8(std::u32string_view scalars);

// Letters, marks and numbers: General_Category L*, M* or N*.
bool isAlphanumeric(char32_t scalar);

enum class NumericType { none, decimal, digit, numeric };
NumericType numericType(char32_t scalar);

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Case- and diacritic-insensitive containment (primary-strength search).
bool containsInsensitive(std::string_view haystack, std::string_view needle);
// Finder-like ordering of names: case-insensitive, digits compared by value.
int localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace ZurevEdavePlatform::Text
