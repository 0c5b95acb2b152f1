#pragma once

// What the settings window shows around its pages, as values: the selected
// category, the three appearance preferences (display mode and density in the
// user defaults, the palette through the palette controller) and the texts
// derived from them (compact or not, the colour scheme, the rail's three
// status lines). Draws nothing; the window content renders it.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "app/Design/Appearance.h"
#include "app/Design/Palettes.h"
#include "app/Views/Settings/SettingsCategory.h"

namespace ZurevEdavePlatform {
class UserDefaults;
}

namespace ZurevEdaveMac {

// The palette's own name ("海雾蓝", "可可棕" …).
QString paletteDisplayName(TavikPalette palette);

class SettingsWindowModel : public QObject {
    Q_OBJECT
public:
    enum class LineColor { accent, tertiaryInk };
    struct StatusLine {
        LineColor color;
        QString text;
        friend bool operator==(const StatusLine &, const StatusLine &) = default;
    };

    SettingsWindowModel(std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults, PaletteController &palettes,
                        QObject *parent = nullptr);

    SettingsCategory selected() const { return selected_; }
    // Takes effect at once; selecting the shown category again changes nothing.
    void select(SettingsCategory category);

    // "appearance.mode" as stored ("system" when absent or not a text).
    QString appearanceModeRaw() const;
    // "appearance.density" as stored ("standard" when absent or not a text).
    QString densityRaw() const;
    // Store the text and tell every window that reads the preferences.
    void setAppearanceModeRaw(const QString &raw);
    void setDensityRaw(const QString &raw);

    // Only "compact" exactly is compact.
    bool isCompact() const;
    TavikDensity density() const { return isCompact() ? TavikDensity::compact : TavikDensity::standard; }
    // "light" and "dark" exactly; anything else follows the desktop.
    std::optional<ColorScheme> preferredColorScheme() const;
    TavikPalette palette() const;
    PaletteController &paletteController() const { return palettes_; }
    ZurevEdavePlatform::UserDefaults &defaults() const { return *defaults_; }

    // Palette, display mode and density, in that order.
    std::vector<StatusLine> railStatusLines() const;

Q_SIGNALS:
    void selectionChanged();
    // "appearance.mode" or "appearance.density" was written (by anyone).
    void appearancePreferencesChanged();
    void paletteChanged();

private:
    std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults_;
    PaletteController &palettes_;
    SettingsCategory selected_ = SettingsCategory::recording;
};

}  // namespace ZurevEdaveMac
