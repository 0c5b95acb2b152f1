#pragma once

// Evidence references: a kind, a colon and a value ("raw:<UUID>",
// "zazar:<day key>" …), the citations a model answer must carry. This holds
// the reading and checking of single references; references are compared as
// exact texts and a UUID value is never re-cased.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ZurevEdaveMac::EvidenceReference {

enum class Kind { raw, zazar, capture, browser, location, health, episode };

inline constexpr std::array<Kind, 7> allKinds = {Kind::raw,      Kind::zazar,  Kind::capture, Kind::browser,
                                                 Kind::location, Kind::health, Kind::episode};

std::string_view toString(Kind kind);
std::optional<Kind> parseKind(std::string_view text);
// raw, capture, browser, location and episode cite a UUID; zazar and health a day.
bool isUuidKind(Kind kind);

struct Parsed {
    Kind kind = Kind::raw;
    // Trimmed, otherwise as written.
    std::string value;

    // The kind's raw value, a colon and the value.
    std::string normalized() const;
    friend bool operator==(const Parsed &, const Parsed &) = default;
};

// Three hyphen-separated runs of 4, 2 and 2 numeric characters, month 1–12,
// day 1–31 (not checked against the month). Not trimmed.
bool isDayKey(std::string_view text);

// The kind before the first colon (exact, lower-case) and the trimmed value
// after it, which must be a UUID text (either case) or a day key.
std::optional<Parsed> parse(std::string_view reference);

struct Sanitized {
    // Normalised, allowed, without duplicates, in order of first appearance.
    std::vector<std::string> kept;
    // Unreadable or not allowed; repeats of a kept reference are not counted.
    std::int64_t dropped = 0;
    friend bool operator==(const Sanitized &, const Sanitized &) = default;
};

Sanitized sanitize(const std::vector<std::string> &references, const std::set<std::string> &allowed);

}  // namespace ZurevEdaveMac::EvidenceReference
