#pragma once

// How the interface is drawn at the moment: spacing density, display mode,
// the desktop's light/dark preference and the accessibility settings.

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

#ifdef QT_DBUS_LIB
class QDBusVariant;
#endif

namespace ZurevEdaveMac {

// Spacing density; the raw value is what "appearance.density" stores.
enum class TavikDensity { standard, compact };

const std::vector<TavikDensity> &allDensities();
QString toString(TavikDensity density);
// Only the exact raw values ("standard", "compact") give a density.
std::optional<TavikDensity> densityFromString(const QString &raw);

// The compact factor: every density-dependent layout number is multiplied by it.
inline constexpr double compactDensityFactor = 0.84;

// The density rule: the standard value as given, the compact one s × 0.84,
// never rounded (12 → 10.08).
double densityValue(double standard, TavikDensity density);
double densityFactor(TavikDensity density);

enum class ColorScheme { light, dark };

// Display mode that "appearance.mode" stores.
enum class TavikAppearance { system, light, dark };

const std::vector<TavikAppearance> &allAppearances();
QString toString(TavikAppearance appearance);
std::optional<TavikAppearance> appearanceFromString(const QString &raw);
// system → none (follow the desktop), light → light, dark → dark.
std::optional<ColorScheme> colorScheme(TavikAppearance appearance);

struct AccessibilitySettings {
    bool reduceMotion = false;
    bool increaseContrast = false;
    bool reduceTransparency = false;
    bool differentiateWithoutColor = false;
    bool operator==(const AccessibilitySettings &) const = default;
};

// Parses a comma-separated list of "reduce-motion", "increase-contrast",
// "reduce-transparency" and "differentiate-without-color"; unknown words are
// ignored.
AccessibilitySettings parseAccessibilityList(const QString &list);

// The one source of the desktop's colour-scheme preference and accessibility
// settings. Reads the freedesktop settings portal where the build has D-Bus,
// else the platform palette. The environment pins both for tests and
// screenshots: ZE_COLOR_SCHEME ("light" or "dark") and ZE_ACCESSIBILITY (the
// list above).
class AppearanceProvider : public QObject {
    Q_OBJECT
public:
    static AppearanceProvider &shared();

    bool systemPrefersDark() const;
    AccessibilitySettings accessibility() const;

    // Test seams: pin the values (nullopt: back to the desktop's).
    void setColorSchemeOverride(std::optional<ColorScheme> scheme);
    void setAccessibilityOverride(std::optional<AccessibilitySettings> settings);

Q_SIGNALS:
    void changed();

#ifdef QT_DBUS_LIB
private Q_SLOTS:
    void portalSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);
#endif

private:
    AppearanceProvider();
    void readDesktop();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void connectPortal();
    void applyPortalValue(const QString &ns, const QString &key, const QVariant &value);

    std::optional<ColorScheme> schemeOverride_;
    std::optional<AccessibilitySettings> accessibilityOverride_;
    std::optional<ColorScheme> portalScheme_;
    bool portalAnswered_ = false;
    AccessibilitySettings desktopAccessibility_;
    bool paletteDark_ = false;
    // The portal's "namespace/key" pairs a change signal has set.
    QSet<QString> portalSignalled_;
};

}  // namespace ZurevEdaveMac
