#pragma once

// The five categories of the settings window, in the order of its rail, with
// the title (the raw value), the rail symbol and the subtitle of each page.

#include <QString>

#include <array>
#include <optional>

namespace ZurevEdaveMac {

enum class SettingsCategory { account, recording, ai, privacy, appearance };

inline constexpr std::array<SettingsCategory, 5> allSettingsCategories = {
    SettingsCategory::account, SettingsCategory::recording, SettingsCategory::ai, SettingsCategory::privacy,
    SettingsCategory::appearance};

// The raw value: the Chinese title shown in the rail and the page header.
QString toString(SettingsCategory category);
// Exactly one of the five titles gives its category; any other text nothing.
std::optional<SettingsCategory> settingsCategoryFromString(const QString &raw);
QString railSymbol(SettingsCategory category);
QString subtitle(SettingsCategory category);

}  // namespace ZurevEdaveMac
