#include "app/Views/Settings/SettingsPresentation.h"

#include "app/Presentation/AppearancePreferences.h"
#include "platform/Notifier.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

QString paletteDisplayName(TavikPalette palette) {
    switch (palette) {
        case TavikPalette::seafoam:
            return QStringLiteral("海雾蓝");
        case TavikPalette::celadon:
            return QStringLiteral("青瓷");
        case TavikPalette::sunrise:
            return QStringLiteral("暖阳");
        case TavikPalette::iris:
            return QStringLiteral("堇紫");
        case TavikPalette::berry:
            return QStringLiteral("莓红");
        case TavikPalette::moke:
            return QStringLiteral("墨青");
        case TavikPalette::cocoa:
            return QStringLiteral("可可棕");
        case TavikPalette::blossom:
            return QStringLiteral("樱花粉");
    }
    return {};
}

SettingsWindowModel::SettingsWindowModel(std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults,
                                         PaletteController &palettes, QObject *parent)
    : QObject(parent),
      defaults_(defaults ? std::move(defaults) : ZurevEdavePlatform::UserDefaults::standard()),
      palettes_(palettes) {
    connect(&palettes_, &PaletteController::paletteChanged, this, &SettingsWindowModel::paletteChanged);
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::notified, this,
            [this](const QString &name) {
                if (name == QLatin1String(ShellAppearance::didChangeNotification))
                    Q_EMIT appearancePreferencesChanged();
            });
}

void SettingsWindowModel::select(SettingsCategory category) {
    if (category == selected_) return;
    selected_ = category;
    Q_EMIT selectionChanged();
}

QString SettingsWindowModel::appearanceModeRaw() const {
    return QString::fromStdString(defaults_->stringValue(ShellAppearance::modeKey).value_or("system"));
}

QString SettingsWindowModel::densityRaw() const {
    return QString::fromStdString(defaults_->stringValue(ShellAppearance::densityKey).value_or("standard"));
}

void SettingsWindowModel::setAppearanceModeRaw(const QString &raw) {
    defaults_->set(ShellAppearance::modeKey, raw.toStdString());
    ZurevEdavePlatform::Notifier::instance().post(QString::fromLatin1(ShellAppearance::didChangeNotification));
}

void SettingsWindowModel::setDensityRaw(const QString &raw) {
    defaults_->set(ShellAppearance::densityKey, raw.toStdString());
    ZurevEdavePlatform::Notifier::instance().post(QString::fromLatin1(ShellAppearance::didChangeNotification));
}

bool SettingsWindowModel::isCompact() const {
    return densityRaw() == QLatin1String("compact");
}

std::optional<ColorScheme> SettingsWindowModel::preferredColorScheme() const {
    const QString mode = appearanceModeRaw();
    if (mode == QLatin1String("light")) return ColorScheme::light;
    if (mode == QLatin1String("dark")) return ColorScheme::dark;
    return std::nullopt;
}

TavikPalette SettingsWindowModel::palette() const {
    return palettes_.palette();
}

std::vector<SettingsWindowModel::StatusLine> SettingsWindowModel::railStatusLines() const {
    const QString mode = appearanceModeRaw();
    const QString modeText = mode == QLatin1String("light")  ? QStringLiteral("浅色")
                             : mode == QLatin1String("dark") ? QStringLiteral("深色")
                                                             : QStringLiteral("跟随系统");
    return {
        {LineColor::accent, QStringLiteral("配色 · ") + paletteDisplayName(palette())},
        {LineColor::tertiaryInk, QStringLiteral("外观 · ") + modeText},
        {LineColor::tertiaryInk, QStringLiteral("密度 · ") + (isCompact() ? QStringLiteral("紧凑") : QStringLiteral("标准"))},
    };
}

}  // namespace ZurevEdaveMac
