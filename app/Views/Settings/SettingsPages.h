#pragma once

// Which page each settings category shows. A page registers its builder once
// per process; a category without one shows an empty settings page. The
// window content builds the page of the selected category anew each time the
// category is chosen and after a palette change, so a page's view state lives
// exactly as long as its widget.

#include <QWidget>

#include <functional>

#include "app/Views/Settings/SettingsCategory.h"

namespace ZurevEdaveMac {

struct AppServices;
class SettingsWindowModel;

// What a settings page is given: the process's stores and the window's model
// (the appearance preferences and the selection).
struct SettingsPageContext {
    AppServices &services;
    SettingsWindowModel &window;
};

using SettingsPageBuilder = std::function<QWidget *(SettingsPageContext &context)>;

namespace SettingsPages {
void registerPage(SettingsCategory category, SettingsPageBuilder builder);
bool hasBuilder(SettingsCategory category);
// The page of the category; an empty settings page when it has no builder
// or the builder makes nothing (its stores are not open).
QWidget *build(SettingsCategory category, SettingsPageContext &context);
}  // namespace SettingsPages

}  // namespace ZurevEdaveMac
