#pragma once

// Keys, texts and conversions shared by the V2Store sources; not for other
// components.

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/IdentityAndEvents.h"
#include "platform/Date.h"

namespace ZurevEdaveMac::V2StoreKeys {

inline std::string ownedEventSequence(const ZurevEdaveCore::TavikDeviceID &device) {
    return "owned.event.sequence." + device.rawValue;
}
inline std::string ownedOperationSequence(const ZurevEdaveCore::TavikDeviceID &device) {
    return "owned.operation.sequence." + device.rawValue;
}
inline std::string importedEventPrefix(const ZurevEdaveCore::TavikDeviceID &device) {
    return "imported.event.prefix." + device.rawValue;
}
inline std::string importedOperationPrefix(const ZurevEdaveCore::TavikDeviceID &device) {
    return "imported.operation.prefix." + device.rawValue;
}
inline std::string hlcPhysical(const ZurevEdaveCore::TavikDeviceID &device) {
    return "hlc.physical." + device.rawValue;
}
inline std::string hlcLogical(const ZurevEdaveCore::TavikDeviceID &device) {
    return "hlc.logical." + device.rawValue;
}
inline constexpr const char *pendingEventInvalidation = "derived.pendingEventInvalidation";
inline constexpr const char *syncRebuildRequired = "derived.syncRebuildRequired";

}  // namespace ZurevEdaveMac::V2StoreKeys

namespace ZurevEdaveMac::V2StoreText {

inline constexpr const char *deviceIdentityFailure = "无法安全载入此 Mac 的设备标识：";
inline constexpr const char *notOpen = "数据库未打开";
inline constexpr const char *sequenceExhausted = "本机事件序号超出支持范围";
inline constexpr std::uint64_t largestSignedSequence = 9223372036854775807ULL;

// A decimal number of type T ("+" allowed in front); nothing for any other text.
template <class T>
std::optional<T> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

inline double unixNow() {
    return ZurevEdavePlatform::Date::now().unixSeconds();
}

// A stored 64-bit integer where negative values read as 0.
inline std::uint64_t nonNegative(std::int64_t value) {
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace ZurevEdaveMac::V2StoreText
