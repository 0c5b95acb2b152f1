#include "app/Design/Theme.h"

namespace ZurevEdaveMac {

ThemeColor::ThemeColor() : ThemeColor(Provider([](bool) { return SRGBColor{0, 0, 0, 0}; })) {}

ThemeColor::ThemeColor(Provider provider) : provider_(std::make_shared<const Provider>(std::move(provider))) {}

ThemeColor ThemeColor::fixed(SRGBColor color) {
    return ThemeColor([color](bool) { return color; });
}

ThemeColor ThemeColor::clear() { return ThemeColor(); }

SRGBColor ThemeColor::resolve(bool dark) const { return (*provider_)(dark); }

ThemeColor ThemeColor::opacity(double opacity) const {
    auto base = provider_;
    return ThemeColor([base, opacity](bool dark) { return (*base)(dark).withOpacity(opacity); });
}

QLinearGradient ThemeGradient::diagonal(const QRectF &rect, bool dark) const {
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, start.qcolor(dark));
    g.setColorAt(1, end.qcolor(dark));
    return g;
}

ThemeColor paletteColor(TavikPaletteRole role) {
    return ThemeColor([role](bool dark) { return PaletteStore::resolvedColor(role, dark); });
}

ThemeColor paletteRuleColor(TavikPaletteRole role, double darkAlpha) {
    return ThemeColor([role, darkAlpha](bool dark) {
        if (dark) return SRGBColor{1, 1, 1, darkAlpha};
        return PaletteStore::resolvedColor(role, false);
    });
}

ThemeColor dynamicColor(SRGBColor light, SRGBColor dark) {
    return ThemeColor([light, dark](bool isDark) { return isDark ? dark : light; });
}

std::optional<SRGBColor> blendHex(const SRGBColor &a, const SRGBColor &b, double fraction) {
    double t = fraction;
    if (!(fraction >= 0)) t = 0;
    else if (fraction >= 1) t = 1;
    return SRGBColor{t * a.red + (1 - t) * b.red, t * a.green + (1 - t) * b.green, t * a.blue + (1 - t) * b.blue, 1.0};
}

namespace {
using R = TavikPaletteRole;

ThemeColor fixedPair(const char *light, const char *dark) {
    return dynamicColor(colorFromHexText(light), colorFromHexText(dark));
}
}  // namespace

namespace Color {
// Function-local statics: created once, on first use, thread-safely.
const ThemeColor &ink() { static const ThemeColor c = paletteColor(R::ink); return c; }
const ThemeColor &secondaryInk() { static const ThemeColor c = paletteColor(R::ink2); return c; }
const ThemeColor &tertiaryInk() { static const ThemeColor c = paletteColor(R::ink3); return c; }
const ThemeColor &workspace() { static const ThemeColor c = paletteColor(R::canvas); return c; }
const ThemeColor &sidebarSurface() { static const ThemeColor c = paletteColor(R::sidebar); return c; }
const ThemeColor &surface() { static const ThemeColor c = paletteColor(R::surface); return c; }
const ThemeColor &strongSurface() { static const ThemeColor c = paletteColor(R::strongSurface); return c; }
const ThemeColor &editor() { static const ThemeColor c = paletteColor(R::editor); return c; }
const ThemeColor &chip() { static const ThemeColor c = paletteColor(R::chip); return c; }
const ThemeColor &border() { static const ThemeColor c = paletteRuleColor(R::border, 0.1); return c; }
const ThemeColor &separator() { static const ThemeColor c = paletteRuleColor(R::separator, 0.08); return c; }
const ThemeColor &strongSeparator() { static const ThemeColor c = paletteColor(R::strongSeparator); return c; }
const ThemeColor &timelineSpine() { static const ThemeColor c = timelineSpineNSColor(); return c; }
const ThemeColor &ctaBackground() { static const ThemeColor c = paletteColor(R::accent); return c; }
const ThemeColor &ctaText() { static const ThemeColor c = fixedPair("#FFFFFF", "#FFFFFF"); return c; }
const ThemeGradient &ctaGradient() {
    static const ThemeGradient g{paletteColor(R::gradientStart), paletteColor(R::gradientEnd)};
    return g;
}
const ThemeColor &tavikBlue() { static const ThemeColor c = paletteColor(R::accent); return c; }
const ThemeColor &tavikBlueSoft() { static const ThemeColor c = paletteColor(R::accentSoft); return c; }
}  // namespace Color

namespace AppTheme {
const ThemeColor &accent() { return Color::tavikBlue(); }
const ThemeColor &accentSoft() { return Color::tavikBlueSoft(); }
const ThemeColor &recording() { static const ThemeColor c = fixedPair("#D2552C", "#FF9A6E"); return c; }
const ThemeColor &ok() { static const ThemeColor c = fixedPair("#27A068", "#5FD39C"); return c; }
const ThemeColor &okSoft() { static const ThemeColor c = fixedPair("#E1F5EB", "#12291C"); return c; }
const ThemeColor &warning() { static const ThemeColor c = fixedPair("#C07A10", "#F0B45C"); return c; }
const ThemeColor &warningSoft() { static const ThemeColor c = fixedPair("#FBF0DA", "#332611"); return c; }
const ThemeColor &error() { static const ThemeColor c = fixedPair("#C94A38", "#FF8A7A"); return c; }
const ThemeColor &errorSoft() { static const ThemeColor c = fixedPair("#FBE7E3", "#3A1C18"); return c; }
const ThemeColor &neutral() { return Color::secondaryInk(); }
const ThemeColor &neutralSoft() { return Color::chip(); }
}  // namespace AppTheme

ThemeColor timelineSpineNSColor() {
    return ThemeColor([](bool dark) {
        const SRGBColor accent = PaletteStore::resolvedColor(R::accent, dark);
        const SRGBColor surface = PaletteStore::resolvedColor(R::surface, dark);
        return blendHex(accent, surface, dark ? 0.6 : 0.72).value_or(accent);
    });
}

ThemeColor railSurfaceNSColor() {
    return ThemeColor([](bool dark) {
        const SRGBColor sidebar = PaletteStore::resolvedColor(R::sidebar, dark);
        const SRGBColor ink = PaletteStore::resolvedColor(R::ink, dark);
        return blendHex(ink, sidebar, 0.13).value_or(sidebar);
    });
}

}  // namespace ZurevEdaveMac
