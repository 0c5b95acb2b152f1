#include "app/AI/AIEndpoint.h"

#include <QString>
#include <QUrl>

#include <algorithm>

#include "app/AI/AIError.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::AIEndpoint {

namespace {

bool endsWith(std::string_view text, std::string_view tail) {
    return text.ends_with(tail);
}
bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

void dropTrailingSlashes(std::string &text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
}

QUrl strictUrl(std::string_view text) {
    return QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
}

// The scheme as typed: the URL parser lowers its letters, "HTTPS" is no
// scheme this client speaks.
std::string_view typedScheme(std::string_view text) {
    std::size_t colon = text.find(':');
    return colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
}

}  // namespace

bool hasScheme(std::string_view text) {
    std::string lower = ZurevEdavePlatform::Text::lowercased(text);
    return lower.starts_with("https://") || lower.starts_with("http://");
}

bool hasOtherScheme(std::string_view text) {
    if (hasScheme(text)) return false;
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!isAlpha(text[0])) return false;
    for (char c : text.substr(0, colon))
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    // A port: digits up to the end or the path.
    std::size_t end = colon + 1;
    while (end < text.size() && isDigit(text[end])) ++end;
    const bool port = end > colon + 1 && (end == text.size() || text[end] == '/');
    return !port;
}

std::optional<std::string> withoutCredentials(std::string_view text) {
    const std::size_t separator = text.find("://");
    const std::size_t start = separator == std::string_view::npos ? 0 : separator + 3;
    const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
    const std::size_t at = text.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    std::string result(text.substr(0, start));
    result += text.substr(start + at + 1);
    return result;
}

std::string_view defaultScheme(std::optional<AIProvider> provider) {
    return provider && AIProviders::isLocal(*provider) ? "http://" : "https://";
}

bool isLocal(std::string_view endpoint) {
    QUrl url = strictUrl(endpoint);
    if (!url.isValid()) return false;
    QString host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

std::string normalizedURL(std::string_view endpoint, std::optional<AIProvider> provider, std::string_view suffix,
                          std::string_view invalidMessage) {
    std::string text = ZurevEdavePlatform::Text::trimmed(endpoint);
    dropTrailingSlashes(text);
    // Another scheme would become the host of an "https://" address, and a
    // password in the address would travel outside the key's protection.
    if (hasOtherScheme(text) || withoutCredentials(text))
        throw AIError(AIError::invalidAddress, std::string(invalidMessage));
    if (!hasScheme(text)) text.insert(0, defaultScheme(provider));
    if (suffix == modelsSuffix) {
        if (endsWith(text, "/chat/completions")) {
            text.resize(text.size() - chatSuffix.size());
            dropTrailingSlashes(text);
        }
        if (!endsWith(text, "/models")) {
            if (endsWith(text, "/v1") || endsWith(text, "/v4") || endsWith(text, "/compatible-mode") ||
                contains(text, "/v1/") || contains(text, "/v4/") || contains(text, "/compatible-mode/"))
                text += "/models";
            else
                text += "/v1/models";
        }
    } else if (!endsWith(text, "/chat/completions")) {
        if (endsWith(text, "/v1"))
            text += "/chat/completions";
        else if (!contains(text, "/v1/") && !contains(text, "/chat/"))
            text += "/v1/chat/completions";
    }

    if (!strictUrl(text).isValid()) throw AIError(AIError::invalidAddress, std::string(invalidMessage));
    std::string_view scheme = typedScheme(text);
    if (scheme == "https") return text;
    if (scheme == "http") {
        if (isLocal(endpoint)) return text;
        throw AIError(AIError::unusableKeyOrInsecureAddress, std::string(AIError::insecureAddressText));
    }
    throw AIError(AIError::invalidAddress, std::string(invalidMessage));
}

}  // namespace ZurevEdaveMac::AIEndpoint
