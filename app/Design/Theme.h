#pragma once

// The named colours every view draws with. Each is dynamic: resolved anew for
// the light or dark appearance of the view being drawn and for the palette in
// force, so a palette or appearance change shows at the next paint.

#include <QColor>
#include <QLinearGradient>

#include <functional>
#include <memory>
#include <optional>

#include "app/Design/Palettes.h"

namespace ZurevEdaveMac {

class ThemeColor {
public:
    using Provider = std::function<SRGBColor(bool dark)>;

    // Fully transparent.
    ThemeColor();
    explicit ThemeColor(Provider provider);
    static ThemeColor fixed(SRGBColor color);
    static ThemeColor clear();

    SRGBColor resolve(bool dark) const;
    QColor qcolor(bool dark) const { return resolve(dark).toQColor(); }
    // The same colour with its alpha multiplied by opacity, still dynamic.
    ThemeColor opacity(double opacity) const;

private:
    std::shared_ptr<const Provider> provider_;
};

// A two-stop linear gradient of dynamic colours.
struct ThemeGradient {
    ThemeColor start;
    ThemeColor end;
    // From the top-leading to the bottom-trailing corner of rect.
    QLinearGradient diagonal(const QRectF &rect, bool dark) const;
};

// A dynamic colour of a palette role.
ThemeColor paletteColor(TavikPaletteRole role);
// White at darkAlpha in the dark appearance, the role's light colour otherwise.
ThemeColor paletteRuleColor(TavikPaletteRole role, double darkAlpha);
// The dark colour in the dark appearance, the light one otherwise.
ThemeColor dynamicColor(SRGBColor light, SRGBColor dark);

// t × a + (1 − t) × b per channel, t the fraction clamped to [0, 1]; opaque;
// the inputs' alpha is ignored and nothing is rounded to 8-bit steps.
// Absent only when a colour cannot be expressed in sRGB, which our colours
// always are.
std::optional<SRGBColor> blendHex(const SRGBColor &a, const SRGBColor &overHex, double fraction);

// The palette-bound roles.
namespace Color {
const ThemeColor &ink();
const ThemeColor &secondaryInk();
const ThemeColor &tertiaryInk();
const ThemeColor &workspace();
const ThemeColor &sidebarSurface();
const ThemeColor &surface();
const ThemeColor &strongSurface();
const ThemeColor &editor();
const ThemeColor &chip();
const ThemeColor &border();
const ThemeColor &separator();
const ThemeColor &strongSeparator();
const ThemeColor &timelineSpine();
const ThemeColor &ctaBackground();
const ThemeColor &ctaText();
const ThemeGradient &ctaGradient();
const ThemeColor &tavikBlue();
const ThemeColor &tavikBlueSoft();
}  // namespace Color

// Status colours: fixed light/dark pairs, plus four palette-bound aliases.
namespace AppTheme {
const ThemeColor &accent();
const ThemeColor &accentSoft();
const ThemeColor &recording();
const ThemeColor &ok();
const ThemeColor &okSoft();
const ThemeColor &warning();
const ThemeColor &warningSoft();
const ThemeColor &error();
const ThemeColor &errorSoft();
const ThemeColor &neutral();
const ThemeColor &neutralSoft();
}  // namespace AppTheme

// Accent over surface at 0.72 (light) or 0.6 (dark).
ThemeColor timelineSpineNSColor();
// Ink over sidebar at 0.13: the settings window's category rail.
ThemeColor railSurfaceNSColor();

}  // namespace ZurevEdaveMac
