#include "app/Capture/WindowTitleSampling.h"

#include "platform/Text.h"

namespace ZurevEdaveMac::WindowTitleSampling {

namespace Text = ZurevEdavePlatform::Text;

namespace {

// White space without line breaks (Unicode Zs and tab).
bool isBlank(char32_t c) {
    return c == U'\t' || c == U' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string trimmedBlanks(std::u32string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return Text::utf8(text.substr(first, last - first));
}

}  // namespace

std::string stripLeadingBadge(std::string_view title) {
    const std::u32string scalars = Text::scalars(title);
    if (scalars.empty() || scalars.front() != U'(') return std::string(title);
    const std::size_t close = scalars.find(U')');
    if (close == std::u32string::npos) return std::string(title);
    const std::u32string inner = scalars.substr(1, close - 1);
    if (inner.empty()) return std::string(title);
    for (char32_t c : inner)
        if (Text::numericType(c) == Text::NumericType::none) return std::string(title);
    if (Text::characterCount(Text::utf8(inner)) > 3) return std::string(title);
    return trimmedBlanks(std::u32string_view(scalars).substr(close + 1));
}

std::string normalize(std::string_view title) {
    std::string text(title);
    const std::string nbsp = "\u00A0";
    for (std::size_t at = text.find(nbsp); at != std::string::npos; at = text.find(nbsp, at + 1))
        text.replace(at, nbsp.size(), " ");
    return stripLeadingBadge(Text::trimmed(text));
}

Decision decide(const std::optional<std::string> &currentTitle, const std::optional<std::string> &sampledTitle,
                const std::optional<Pending> &pending, ZurevEdavePlatform::Date now) {
    if (!sampledTitle) return {Ignore{}, std::nullopt};
    std::string candidate = normalize(*sampledTitle);
    if (Text::characterCount(candidate) < 2) return {Ignore{}, std::nullopt};
    const std::optional<std::string> current = currentTitle ? std::optional(normalize(*currentTitle)) : std::nullopt;
    if (!current || Text::characterCount(*current) < 2) return {Adopt{candidate}, std::nullopt};
    if (*current == candidate) return {Ignore{}, std::nullopt};
    if (pending && pending->title == candidate) {
        if (now.secondsSince(pending->since) >= confirmationDelay)
            return {Split{pending->since, candidate}, std::nullopt};
        return {Ignore{}, pending};
    }
    return {Ignore{}, Pending{candidate, now}};
}

std::string maskPrivateWindow(std::string title) {
    const std::string lower = Text::lowercased(title);
    if (lower.find("incognito") != std::string::npos || lower.find("无痕") != std::string::npos)
        return std::string(protectedWindowTitle);
    return title;
}

std::string recordedTitle(std::string_view read) {
    std::string title = Text::isValidUtf8(read) ? std::string(read) : Text::utf8(Text::scalars(read));
    // Masked before the cut, so that a marker past the cut still counts.
    title = maskPrivateWindow(std::move(title));
    // Only a text of more bytes than the limit can hold more characters.
    if (title.size() > maximumTitleCharacters) title = Text::characterPrefix(title, maximumTitleCharacters);
    return title;
}

}  // namespace ZurevEdaveMac::WindowTitleSampling
