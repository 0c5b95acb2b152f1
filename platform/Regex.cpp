#include "platform/Regex.h"

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace ZurevEdavePlatform {

namespace {

// The UTF-16 form ICU matches on, with the UTF-8 byte offset of every code
// unit so that ranges come back in bytes of the caller's text.
struct Input {
    icu::UnicodeString utf16;
    std::vector<std::size_t> byteOffsets;  // empty for ASCII: offsets coincide

    explicit Input(std::string_view text) {
        bool ascii = true;
        for (const char ch : text) {
            if (static_cast<unsigned char>(ch) >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            utf16 = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
            return;
        }
        const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
        const auto length = static_cast<int32_t>(text.size());
        byteOffsets.reserve(text.size() + 1);
        int32_t i = 0;
        while (i < length) {
            const int32_t start = i;
            UChar32 c;
            // Ill-formed bytes become U+FFFD, one per maximal subpart.
            U8_NEXT_OR_FFFD(bytes, i, length, c);
            utf16.append(c);
            byteOffsets.push_back(static_cast<std::size_t>(start));
            if (c > 0xFFFF) byteOffsets.push_back(static_cast<std::size_t>(start));
        }
        byteOffsets.push_back(text.size());
    }

    std::size_t byteOffset(int32_t unit) const {
        if (byteOffsets.empty()) return static_cast<std::size_t>(unit);
        return byteOffsets[static_cast<std::size_t>(unit)];
    }
};

std::string toUtf8(const icu::UnicodeString &s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;

    std::unique_ptr<icu::RegexMatcher> matcher(const Input &input) const {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input.utf16, status));
        if (U_FAILURE(status) || !m) {
            throw RegexError(std::string("Regular expression matcher failed: ") + u_errorName(status));
        }
        return m;
    }
};

std::optional<RegexCapture> RegexMatch::group(std::size_t index) const {
    if (index == 0) return whole;
    if (index > groups.size()) return std::nullopt;
    return groups[index - 1];
}

Regex::Regex(std::string_view pattern, RegexOptions options) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options.anchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options.allowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        std::string message = std::string("Invalid regular expression (") + u_errorName(status) + ")";
        if (parseError.offset >= 0) message += " at offset " + std::to_string(parseError.offset);
        throw RegexError(message + ": " + std::string(pattern));
    }
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::move(compiled);
    impl_ = std::move(impl);
}

namespace {

RegexMatch currentMatch(const icu::RegexMatcher &m, const Input &input, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto capture = [&](int32_t group) -> std::optional<RegexCapture> {
        const int32_t start = m.start(group, status);
        const int32_t end = m.end(group, status);
        if (U_FAILURE(status) || start < 0 || end < 0) return std::nullopt;
        RegexCapture c;
        c.begin = input.byteOffset(start);
        c.end = input.byteOffset(end);
        c.text = std::string(text.substr(c.begin, c.end - c.begin));
        return c;
    };
    RegexMatch match;
    match.whole = capture(0).value_or(RegexCapture{});
    const int32_t count = m.groupCount();
    match.groups.reserve(static_cast<std::size_t>(count));
    for (int32_t g = 1; g <= count; ++g) match.groups.push_back(capture(g));
    return match;
}

}  // namespace

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    const Input input(text);
    auto m = impl_->matcher(input);
    UErrorCode status = U_ZERO_ERROR;
    if (!m->find(0, status) || U_FAILURE(status)) return std::nullopt;
    return currentMatch(*m, input, text);
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    const Input input(text);
    auto m = impl_->matcher(input);
    std::vector<RegexMatch> result;
    UErrorCode status = U_ZERO_ERROR;
    // find() steps past empty matches on its own.
    while (m->find(status) && U_SUCCESS(status)) result.push_back(currentMatch(*m, input, text));
    return result;
}

bool Regex::matches(std::string_view text) const {
    const Input input(text);
    auto m = impl_->matcher(input);
    UErrorCode status = U_ZERO_ERROR;
    const bool result = m->matches(status);
    return U_SUCCESS(status) && result;
}

bool Regex::contains(std::string_view text) const {
    const Input input(text);
    auto m = impl_->matcher(input);
    UErrorCode status = U_ZERO_ERROR;
    const bool result = m->find(0, status);
    return U_SUCCESS(status) && result;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
    const Input input(text);
    auto m = impl_->matcher(input);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString replacement = icu::UnicodeString::fromUTF8(
        icu::StringPiece(replacementTemplate.data(), static_cast<int32_t>(replacementTemplate.size())));
    const icu::UnicodeString result = m->replaceAll(replacement, status);
    if (U_FAILURE(status)) {
        throw RegexError(std::string("Invalid replacement template (") + u_errorName(status) +
                         "): " + std::string(replacementTemplate));
    }
    return toUtf8(result);
}

}  // namespace ZurevEdavePlatform
