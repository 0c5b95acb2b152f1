#include "app/Presentation/AppearancePreferences.h"

#include <string>

#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::UserDefaults;

TavikDensity ShellAppearance::density(const UserDefaults &defaults) {
    return defaults.stringValue(densityKey) == std::optional<std::string>("compact") ? TavikDensity::compact
                                                                                     : TavikDensity::standard;
}

std::optional<ColorScheme> ShellAppearance::colorScheme(const UserDefaults &defaults) {
    const std::optional<std::string> mode = defaults.stringValue(modeKey);
    if (mode == "light") return ColorScheme::light;
    if (mode == "dark") return ColorScheme::dark;
    return std::nullopt;
}

bool ShellAppearance::migrateLegacyPreference(UserDefaults &defaults) {
    if (defaults.get(modeKey)) return false;
    if (!defaults.get(legacyPrefersDarkKey)) return false;
    defaults.set(modeKey, std::string(defaults.boolValue(legacyPrefersDarkKey).value_or(false) ? "dark" : "light"));
    return true;
}

bool ShellAppearance::appLockEnabled(const UserDefaults &defaults) {
    return defaults.boolValue(appLockEnabledKey).value_or(false);
}

}  // namespace ZurevEdaveMac
