#include "app/AI/EvidenceReference.h"

#include "app/Models/RecordJson.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac::EvidenceReference {

namespace {

constexpr std::array<std::string_view, 7> kindNames = {"raw",      "zazar",  "capture", "browser",
                                                       "location", "health", "episode"};

// Every scalar has the Unicode numeric property; the piece has `length` of them.
bool isNumericRun(std::string_view piece, std::size_t length) {
    std::u32string scalars = ZurevEdavePlatform::Text::scalars(piece);
    if (scalars.size() != length) return false;
    for (char32_t scalar : scalars) {
        if (ZurevEdavePlatform::Text::numericType(scalar) == ZurevEdavePlatform::Text::NumericType::none) return false;
    }
    return true;
}

// A decimal integer reads from ASCII digits only: other numeric characters
// pass the run check but give no month or day.
std::optional<int> decimalValue(std::string_view piece) {
    int value = 0;
    for (char character : piece) {
        if (character < '0' || character > '9') return std::nullopt;
        value = value * 10 + (character - '0');
    }
    return value;
}

}  // namespace

std::string_view toString(Kind kind) {
    return kindNames[static_cast<std::size_t>(kind)];
}

std::optional<Kind> parseKind(std::string_view text) {
    return RecordJson::parseCase(allKinds, text);
}

bool isUuidKind(Kind kind) {
    return kind != Kind::zazar && kind != Kind::health;
}

std::string Parsed::normalized() const {
    return std::string(toString(kind)) + ":" + value;
}

bool isDayKey(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t index = 0; index <= text.size(); ++index) {
        if (index == text.size() || text[index] == '-') {
            pieces.push_back(text.substr(start, index - start));
            start = index + 1;
        }
    }
    if (pieces.size() != 3) return false;
    if (!isNumericRun(pieces[0], 4) || !isNumericRun(pieces[1], 2) || !isNumericRun(pieces[2], 2)) return false;
    std::optional<int> month = decimalValue(pieces[1]);
    std::optional<int> day = decimalValue(pieces[2]);
    return month && day && *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31;
}

std::optional<Parsed> parse(std::string_view reference) {
    std::string text = ZurevEdavePlatform::Text::trimmed(reference);
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string value = ZurevEdavePlatform::Text::trimmed(std::string_view(text).substr(colon + 1));
    if (value.empty()) return std::nullopt;
    std::optional<Kind> kind = parseKind(std::string_view(text).substr(0, colon));
    if (!kind) return std::nullopt;
    if (isUuidKind(*kind) ? !ZurevEdavePlatform::Uuid::parse(value) : !isDayKey(value)) return std::nullopt;
    return Parsed{*kind, std::move(value)};
}

Sanitized sanitize(const std::vector<std::string> &references, const std::set<std::string> &allowed) {
    Sanitized result;
    std::set<std::string> seen;
    for (const std::string &reference : references) {
        std::optional<Parsed> parsed = parse(reference);
        if (!parsed) {
            ++result.dropped;
            continue;
        }
        std::string normalized = parsed->normalized();
        if (!allowed.contains(normalized)) {
            ++result.dropped;
        } else if (seen.insert(normalized).second) {
            result.kept.push_back(std::move(normalized));
        }
    }
    return result;
}

}  // namespace ZurevEdaveMac::EvidenceReference
