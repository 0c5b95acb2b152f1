#pragma once

// Build-time identity of the application: the bundle identifier (set by CMake,
// ".qa" appended for a QA build) and the keychain service naming that follows
// from it.

#include <optional>
#include <string>
#include <string_view>

#ifndef ZE_BUNDLE_IDENTIFIER
#error "ZE_BUNDLE_IDENTIFIER must be defined by the build"
#endif

namespace ZurevEdaveMac::AppConstants {

inline constexpr std::string_view bundleIdentifier = ZE_BUNDLE_IDENTIFIER;
inline constexpr std::string_view qaSuffix = ".qa";

inline bool isQABundleIdentifier(std::string_view identifier) {
    return identifier.size() >= qaSuffix.size() && identifier.substr(identifier.size() - qaSuffix.size()) == qaSuffix;
}

// The QA build's identifier: the release identifier with ".qa" appended
// (whichever of the two builds this is).
inline std::string qaBundleIdentifier() {
    std::string_view base = bundleIdentifier;
    if (isQABundleIdentifier(base)) base.remove_suffix(qaSuffix.size());
    return std::string(base) + std::string(qaSuffix);
}

// A QA build keeps its own keychain items: the base service name with ".qa"
// appended when the bundle identifier ends in ".qa".
inline std::string keychainServiceName(std::string_view baseName,
                                       std::optional<std::string_view> bundle = bundleIdentifier) {
    std::string name(baseName);
    if (bundle && isQABundleIdentifier(*bundle)) name += qaSuffix;
    return name;
}

}  // namespace ZurevEdaveMac::AppConstants
