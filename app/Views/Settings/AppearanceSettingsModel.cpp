#include "app/Views/Settings/AppearanceSettingsModel.h"

#include "app/Views/Settings/SettingsPresentation.h"

namespace ZurevEdaveMac {

AppearanceSettingsModel::AppearanceSettingsModel(SettingsWindowModel &window, QObject *parent)
    : QObject(parent), window_(window) {
    connect(&window_, &SettingsWindowModel::appearancePreferencesChanged, this, &AppearanceSettingsModel::read);
    connect(&window_, &SettingsWindowModel::paletteChanged, this, &AppearanceSettingsModel::read);
    figures_ = {window_.palette(), window_.appearanceModeRaw(), window_.densityRaw()};
}

void AppearanceSettingsModel::read() {
    figures_ = {window_.palette(), window_.appearanceModeRaw(), window_.densityRaw()};
    Q_EMIT changed();
}

void AppearanceSettingsModel::selectPalette(TavikPalette palette) {
    // The controller ignores the palette already in use.
    window_.paletteController().select(palette);
}

void AppearanceSettingsModel::setMode(const QString &raw) {
    window_.setAppearanceModeRaw(raw);
}

void AppearanceSettingsModel::setDensity(const QString &raw) {
    window_.setDensityRaw(raw);
}

}  // namespace ZurevEdaveMac
