#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace ZurevEdavePlatform {

// A point in time: seconds since 2001-01-01T00:00:00Z as a double, exactly as
// the other devices store it. Never round-trip it through integers: the bit
// pattern of this double enters identifiers and digests.
struct Date {
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double unixReferenceOffset = 978307200.0;

    double t2001 = 0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSince2001) : t2001(secondsSince2001) {}

    static constexpr Date fromUnix(double secondsSince1970) { return Date(secondsSince1970 - unixReferenceOffset); }
    constexpr double unixSeconds() const { return t2001 + unixReferenceOffset; }
    constexpr double secondsSince2001() const { return t2001; }
    static Date now();

    constexpr Date addingSeconds(double seconds) const { return Date(t2001 + seconds); }
    constexpr double secondsSince(Date other) const { return t2001 - other.t2001; }

    friend constexpr bool operator==(Date a, Date b) { return a.t2001 == b.t2001; }
    friend constexpr std::partial_ordering operator<=>(Date a, Date b) { return a.t2001 <=> b.t2001; }
};

// "yyyy-MM-ddTHH:mm:ssZ" in UTC, whole seconds (the fraction is dropped toward
// negative infinity, so 0.9 s before a second prints that second's start).
std::string iso8601(Date date);
// Accepts exactly "yyyy-MM-ddTHH:mm:ssZ"; anything else (fractions, offsets,
// out-of-range fields) gives nothing.
std::optional<Date> parseIso8601(std::string_view text);

}  // namespace ZurevEdavePlatform
