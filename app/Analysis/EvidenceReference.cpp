#include "app/Analysis/EvidenceReference.h"

#include "app/Models/RecordJson.h"
#include "platform/Regex.h"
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

struct Found {
    std::string written;
    std::string normalized;
};

std::vector<Found> findReferences(std::string_view text) {
    std::vector<Found> found;
    std::optional<ZurevEdavePlatform::Regex> pattern;
    try {
        pattern.emplace(referencePattern);
    } catch (const ZurevEdavePlatform::RegexError &) {
        return found;
    }
    for (const ZurevEdavePlatform::RegexMatch &match : pattern->allMatches(text)) {
        // Answers also cite a diary day as "diary:"; it is read as the diary
        // kind and kept under that kind's raw value.
        std::string reference = match.whole.text;
        if (reference.starts_with("diary:")) reference.replace(0, 5, toString(Kind::zazar));
        std::optional<Parsed> parsed = parse(reference);
        if (parsed) found.push_back({match.whole.text, parsed->normalized()});
    }
    return found;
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

std::vector<std::string> extract(std::string_view text) {
    std::vector<std::string> references;
    for (Found &found : findReferences(text)) references.push_back(std::move(found.normalized));
    return references;
}

std::set<std::string> allowedSet(const AllowedSources &sources) {
    std::set<std::string> allowed;
    auto addUuids = [&](std::string_view kind, const std::vector<ZurevEdavePlatform::Uuid> &ids) {
        for (const ZurevEdavePlatform::Uuid &id : ids) allowed.insert(std::string(kind) + ":" + id.uuidString());
    };
    auto addDays = [&](std::string_view kind, const std::vector<std::string> &days) {
        for (const std::string &day : days) allowed.insert(std::string(kind) + ":" + day);
    };
    addUuids("raw", sources.sessionIDs);
    addUuids("capture", sources.captureIDs);
    addUuids("browser", sources.browserIDs);
    addUuids("location", sources.locationIDs);
    addUuids("episode", sources.episodeIDs);
    addDays("zazar", sources.zazarDays);
    addDays("health", sources.healthDays);
    return allowed;
}

VerifiedAnswer verifyAnswer(std::string_view answer, const std::set<std::string> &allowed) {
    std::vector<Found> found = findReferences(answer);
    std::vector<std::string> normalized;
    normalized.reserve(found.size());
    for (const Found &reference : found) normalized.push_back(reference.normalized);
    Sanitized sanitized = sanitize(normalized, allowed);
    VerifiedAnswer result;
    result.dropped = sanitized.dropped;
    if (sanitized.kept.empty()) return result;

    std::string text = ZurevEdavePlatform::Regex(evidenceCommentPattern).replaceAll(answer, "");
    // A diary reference written "diary:" is removed as written, not only in
    // its stored form.
    auto removeAll = [&text](const std::string &needle) {
        if (needle.empty()) return;
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at)) {
            text.erase(at, needle.size());
        }
    };
    for (const Found &reference : found) {
        removeAll(reference.written);
        removeAll(reference.normalized);
    }
    text = ZurevEdavePlatform::Text::trimmed(text);
    text += "\n\n<!-- evidence: ";
    for (std::size_t index = 0; index < sanitized.kept.size(); ++index) {
        if (index > 0) text += ",";
        text += sanitized.kept[index];
    }
    text += " -->";
    result.text = std::move(text);
    result.kept = std::move(sanitized.kept);
    return result;
}

}  // namespace ZurevEdaveMac::EvidenceReference
