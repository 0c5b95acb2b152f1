#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace ZurevEdavePlatform {

// Mixes `value` into `seed` (boost-style), for hashes of records whose
// equality is field-wise.
inline void hashCombine(std::size_t &seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void hashCombineOptional(std::size_t &seed, const std::optional<T> &value) {
    hashCombine(seed, value.has_value());
    if (value) hashCombine(seed, std::hash<T>{}(*value));
}

}  // namespace ZurevEdavePlatform
