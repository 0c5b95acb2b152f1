#include "app/Storage/StoredPayloadText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "app/Domain/RawEventPayload.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::StoredPayloadText {

namespace {

using ZurevEdavePlatform::Json;

// How the writer spells each ASCII character inside a text, learnt from the
// writer itself so the two never disagree.
struct Spelling {
    std::array<bool, 128> plain{};
    std::array<std::string, 128> escaped;
    // The character a two-character escape "\x" stands for, or -1.
    std::array<int, 128> shortEscape{};

    Spelling() {
        shortEscape.fill(-1);
        for (int c = 0; c < 128; ++c) {
            const std::string encoded = ZurevEdavePlatform::encodeJson(Json(std::string(1, static_cast<char>(c))));
            const std::string inner = encoded.substr(1, encoded.size() - 2);
            plain[c] = inner.size() == 1 && inner[0] == static_cast<char>(c);
            if (plain[c]) continue;
            escaped[c] = inner;
            if (inner.size() == 2) shortEscape[static_cast<unsigned char>(inner[1]) & 0x7F] = c;
        }
    }
};

const Spelling &spelling() {
    static const Spelling instance;
    return instance;
}

enum class Member { text, number };

struct KnownMember {
    std::string_view key;
    Member kind;
};

// The payload's members with a text or number value, in key order. Metrics
// are left to the full reading.
constexpr KnownMember knownMembers[] = {
    {"appName", Member::text},     {"bundleID", Member::text},
    {"dayKey", Member::text},      {"horizontalAccuracy", Member::number},
    {"latitude", Member::number},  {"locationName", Member::text},
    {"longitude", Member::number}, {"mapAddress", Member::text},
    {"mapProvider", Member::text}, {"mapResultIdentifier", Member::text},
    {"poiCategory", Member::text}, {"sessionEnd", Member::number},
    {"text", Member::text},        {"url", Member::text},
    {"windowTitle", Member::text},
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper-case digits are not the writer's
}

// A text value at `at` exactly as the writer spells it; moves past it.
bool writtenText(std::string_view text, std::size_t &at) {
    const Spelling &spell = spelling();
    if (at >= text.size() || text[at] != '"') return false;
    ++at;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    while (at < text.size()) {
        const unsigned char c = bytes[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c >= 0x80) {
            // A run of non-ASCII bytes is whole characters exactly when it is valid UTF-8.
            const std::size_t start = at;
            while (at < text.size() && bytes[at] >= 0x80) ++at;
            if (!ZurevEdavePlatform::Text::isValidUtf8(text.substr(start, at - start))) return false;
        } else if (c == '\\') {
            if (at + 1 >= text.size()) return false;
            const char next = text[at + 1];
            int stands = -1;
            std::size_t length = 2;
            if (next == 'u') {
                length = 6;
                if (at + 6 > text.size() || text[at + 2] != '0' || text[at + 3] != '0') return false;
                const int high = hexDigit(text[at + 4]), low = hexDigit(text[at + 5]);
                if (high < 0 || low < 0 || high > 7) return false;
                stands = high * 16 + low;
            } else {
                stands = spell.shortEscape[static_cast<unsigned char>(next) & 0x7F];
                if (static_cast<unsigned char>(next) >= 0x80) stands = -1;
            }
            if (stands < 0 || spell.plain[stands] || spell.escaped[stands] != text.substr(at, length)) return false;
            at += length;
        } else {
            if (!spell.plain[c]) return false;
            ++at;
        }
    }
    return false;
}

// A finite number at `at` in the writer's shortest form; moves past it.
bool writtenNumber(std::string_view text, std::size_t &at) {
    const std::size_t start = at;
    while (at < text.size() && (std::string_view("-+.0123456789eE").find(text[at]) != std::string_view::npos)) ++at;
    const std::string_view token = text.substr(start, at - start);
    if (token.empty()) return false;
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) return false;
    return ZurevEdavePlatform::encodeJson(Json(value)) == token;
}

}  // namespace

bool isWrittenForm(std::string_view text) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
    if (text.size() == 2) return true;
    std::size_t at = 1;
    const KnownMember *previous = nullptr;
    while (true) {
        // Keys are plain ASCII names, so the spelling is the name in quotes.
        if (text[at] != '"') return false;
        const std::size_t close = text.find('"', at + 1);
        if (close == std::string_view::npos) return false;
        const std::string_view key = text.substr(at + 1, close - at - 1);
        const auto *member = std::find_if(std::begin(knownMembers), std::end(knownMembers),
                                          [&](const KnownMember &known) { return known.key == key; });
        if (member == std::end(knownMembers) || (previous != nullptr && member <= previous)) return false;
        previous = member;
        at = close + 1;
        if (at >= text.size() || text[at] != ':') return false;
        ++at;
        if (!(member->kind == Member::text ? writtenText(text, at) : writtenNumber(text, at))) return false;
        if (at >= text.size()) return false;
        if (text[at] == '}') return at + 1 == text.size();
        if (text[at] != ',') return false;
        ++at;
        if (at >= text.size()) return false;
    }
}

std::optional<std::string> writtenForm(std::string_view text) {
    RawEventPayload payload;
    try {
        payload = RawEventPayload::fromJson(ZurevEdavePlatform::parseJson(text));
    } catch (const std::exception &) {
        payload = RawEventPayload{};
    }
    try {
        return ZurevEdavePlatform::encodeJson(toJson(payload, JsonDateCoding::secondsSince2001));
    } catch (const ZurevEdavePlatform::JsonError &) {
        return std::nullopt;
    }
}

std::optional<std::string_view> writersText(std::string_view text, std::string &buffer) {
    if (isWrittenForm(text)) return text;
    std::optional<std::string> written = writtenForm(text);
    if (!written) return std::nullopt;
    buffer = std::move(*written);
    return std::string_view(buffer);
}

}  // namespace ZurevEdaveMac::StoredPayloadText
