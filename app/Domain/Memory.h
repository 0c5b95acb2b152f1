#pragma once

// A lasting fact about the user drawn from the diary's evidence. Its JSON form
// is replicated between devices as the content of shared memory records, so
// every device writes and reads exactly this form and a memory survives the
// trip unchanged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

enum class MemoryKind { longTermFact, habit, projectTrajectory, interpersonal, journey, other };

inline constexpr std::array<MemoryKind, 6> allMemoryKinds = {
    MemoryKind::longTermFact,  MemoryKind::habit,   MemoryKind::projectTrajectory,
    MemoryKind::interpersonal, MemoryKind::journey, MemoryKind::other,
};

std::string_view toString(MemoryKind kind);
// Exact comparison with the case texts; no fallback to `other`.
std::optional<MemoryKind> parseMemoryKind(std::string_view text);

struct Memory {
    ZurevEdavePlatform::Uuid id;
    std::string title;
    std::string body;
    MemoryKind kind = MemoryKind::other;
    std::int64_t confidence = 0;
    std::vector<ZurevEdavePlatform::Uuid> sourceEpisodeIDs;
    // Absent is not the same value as an empty list.
    std::optional<std::vector<std::string>> evidenceRefs;
    ZurevEdavePlatform::Date createdAt;
    std::optional<ZurevEdavePlatform::Date> lastConfirmedAt;
    bool isUserConfirmed = false;

    // Strict: missing, null or mistyped required members, an unknown kind, a
    // malformed identifier, a moment as text or a fractional confidence throw
    // JsonError. Unknown keys are ignored.
    static Memory fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const Memory &a, const Memory &b);
};

ZurevEdavePlatform::Json toJson(const Memory &memory);
std::size_t hashValue(const Memory &memory);

}  // namespace ZurevEdaveMac

template <>
struct std::hash<ZurevEdaveMac::Memory> {
    std::size_t operator()(const ZurevEdaveMac::Memory &value) const { return ZurevEdaveMac::hashValue(value); }
};
