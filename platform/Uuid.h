#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ZurevEdavePlatform {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Random version-4 UUID from the system's secure generator.
    static Uuid random();
    // Strict 8-4-4-4-12 hexadecimal, either case.
    static std::optional<Uuid> parse(std::string_view text);

    // 36 characters, upper-case (the default text form).
    std::string uuidString() const;
    std::string lowercaseString() const;

    friend bool operator==(const Uuid &, const Uuid &) = default;
    friend std::strong_ordering operator<=>(const Uuid &, const Uuid &) = default;
};

}  // namespace ZurevEdavePlatform
