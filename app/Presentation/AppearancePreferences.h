#pragma once

// The appearance and lock preferences every window reads: their keys, the
// notice posted when they change, and how their stored values read.

#include <optional>

#include "app/Design/Appearance.h"

namespace ZurevEdavePlatform {
class UserDefaults;
}

namespace ZurevEdaveMac {

namespace ShellAppearance {
inline constexpr const char *modeKey = "appearance.mode";
inline constexpr const char *densityKey = "appearance.density";
inline constexpr const char *legacyPrefersDarkKey = "appearance.prefersDark";
inline constexpr const char *appLockEnabledKey = "privacy.appLockEnabled";
// Posted after "appearance.mode" or "appearance.density" was written: every
// window that reads them applies them again.
inline constexpr const char *didChangeNotification = "tavik.appearancePreferencesDidChange";
// "compact" exactly gives the compact density; anything else the standard one.
TavikDensity density(const ZurevEdavePlatform::UserDefaults &defaults);
// "light" or "dark" exactly; anything else follows the desktop.
std::optional<ColorScheme> colorScheme(const ZurevEdavePlatform::UserDefaults &defaults);
// Writes "appearance.mode" from the legacy Bool when no mode is stored but
// the legacy key is; true when it wrote.
bool migrateLegacyPreference(ZurevEdavePlatform::UserDefaults &defaults);
bool appLockEnabled(const ZurevEdavePlatform::UserDefaults &defaults);
}  // namespace ShellAppearance

}  // namespace ZurevEdaveMac
