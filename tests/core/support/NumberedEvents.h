#pragma once

// The devices, start time and event ids the session and place tests build
// their events from: event n has an id that sorts as n.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/IdentityAndEvents.h"

namespace NumberedEvents {

using ZurevEdavePlatform::Uuid;

inline const ZurevEdaveCore::TavikDeviceID mac("mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b");
inline const ZurevEdaveCore::TavikDeviceID phone("ios_0a1b2c3d-0000-4000-8000-000000000000");

constexpr double t0 = 736214400.0;  // 2024-05-01 00:00:00 UTC

// Ids whose upper-case text orders as their numbers: AB000000-… for n = 0xAB.
inline Uuid eventID(std::uint8_t n) {
    Uuid uuid;
    uuid.bytes[0] = n;
    uuid.bytes[6] = 0x40;
    uuid.bytes[8] = 0x80;
    return uuid;
}

inline std::vector<Uuid> ids(std::initializer_list<std::uint8_t> numbers) {
    std::vector<Uuid> result;
    for (const std::uint8_t n : numbers) result.push_back(eventID(n));
    return result;
}

}  // namespace NumberedEvents
