#pragma once

// Regular expressions in ICU syntax over UTF-8 texts. Ranges are UTF-8 byte
// offsets into the searched text. A Regex is immutable once built and may be
// shared between threads; every call makes its own matcher.

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ZurevEdavePlatform {

// A pattern that does not compile, or a replacement template that ICU rejects;
// what() carries ICU's error name.
class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RegexOptions {
    bool caseInsensitive = false;
    bool dotMatchesLineSeparators = false;
    bool anchorsMatchLines = false;
    bool allowCommentsAndWhitespace = false;
};

// One matched range: [begin, end) in bytes, and the bytes it covers.
struct RegexCapture {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;

    std::size_t length() const { return end - begin; }
    bool operator==(const RegexCapture &) const = default;
};

struct RegexMatch {
    RegexCapture whole;
    // Capture group n is groups[n - 1]; a group that took no part is nullopt.
    std::vector<std::optional<RegexCapture>> groups;

    // group(0) is the whole match, group(n) capture group n; nullopt when the
    // group took no part or does not exist.
    std::optional<RegexCapture> group(std::size_t index) const;
    bool operator==(const RegexMatch &) const = default;
};

class Regex {
public:
    // Throws RegexError when the pattern does not compile.
    explicit Regex(std::string_view pattern, RegexOptions options = {});

    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    std::vector<RegexMatch> allMatches(std::string_view text) const;
    // True when the whole text matches.
    bool matches(std::string_view text) const;
    // True when some part of the text matches.
    bool contains(std::string_view text) const;
    // Replaces every match with the template ($1 for a group, \$ for a dollar
    // sign). Throws RegexError for a template ICU rejects.
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

}  // namespace ZurevEdavePlatform
