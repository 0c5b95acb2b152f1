#pragma once

// The eight colour palettes, the palette store that resolves a colour role for
// the palette in force (with a locked cache), and the controller that selects a
// palette and remembers it in "appearance.palette".

#include <QColor>
#include <QObject>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ZurevEdaveMac {

// An sRGB colour with exact double components; converted to QColor only when
// painting.
struct SRGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const SRGBColor &) const = default;
    SRGBColor withAlpha(double a) const { return {red, green, blue, a}; }
    // Multiplies the alpha, as an opacity applied on top of the colour's own.
    SRGBColor withOpacity(double opacity) const { return {red, green, blue, alpha * opacity}; }
    QColor toQColor() const;
    // "#RRGGBB" (upper case), for messages and tests.
    QString hexString() const;
};

// "#D2552C" → (210, 85, 44)/255, alpha 1. Every "#" is removed, leading
// spaces skipped and an optional "0x" accepted; the rest is read as one
// hexadecimal number (0, black, when no digit can be read; saturating on
// overflow) of which only the low 24 bits count.
SRGBColor colorFromHexText(std::string_view text);

enum class TavikPalette { seafoam, celadon, sunrise, iris, berry, moke, cocoa, blossom };

const std::vector<TavikPalette> &allPalettes();
QString toString(TavikPalette palette);
std::optional<TavikPalette> paletteFromString(const QString &raw);
// Index 0…7 in declaration order; the colour table's column.
int paletteIndex(TavikPalette palette);

// The sixteen roles of a colour set, in declaration order.
enum class TavikPaletteRole {
    canvas,
    sidebar,
    surface,
    strongSurface,
    editor,
    chip,
    border,
    separator,
    strongSeparator,
    ink,
    ink2,
    ink3,
    accent,
    accentSoft,
    gradientStart,
    gradientEnd,
};
inline constexpr int paletteRoleCount = 16;
const char *roleName(TavikPaletteRole role);

struct TavikPaletteColorSet {
    std::string canvas, sidebar, surface, strongSurface, editor, chip, border, separator, strongSeparator, ink, ink2,
        ink3, accent, accentSoft, gradientStart, gradientEnd;

    const std::string &text(TavikPaletteRole role) const;
    bool operator==(const TavikPaletteColorSet &) const = default;
};

struct TavikPaletteTheme {
    TavikPaletteColorSet light;
    TavikPaletteColorSet dark;
    bool operator==(const TavikPaletteTheme &) const = default;
};

TavikPaletteTheme paletteTheme(TavikPalette palette);

// Process-wide palette state. Colour resolution may run on any thread.
namespace PaletteStore {
// The colour of the role in the palette in force, from its dark set when dark.
SRGBColor resolvedColor(TavikPaletteRole role, bool dark);
// Raw value of the palette in force; read from "appearance.palette" in the
// standard user defaults on first use ("seafoam" when absent). Kept as stored,
// even when it names no palette.
std::string currentID();
// The theme of the palette currentID() names; seafoam when it names none.
TavikPaletteTheme currentTheme();
std::size_t cachedColorCount();
// Test seam: forget the loaded id and the cache, so the next use reads the
// user defaults again.
void resetForTesting();

// Used by PaletteController::select.
void setCurrentID(const std::string &id);
void clearCache();
}  // namespace PaletteStore

class PaletteController : public QObject {
    Q_OBJECT
public:
    // The process's controller, created on first use.
    static PaletteController &shared();
    // A controller whose palette is the one currentID() names (seafoam when
    // none); tests make their own after PaletteStore::resetForTesting().
    explicit PaletteController(QObject *parent = nullptr);

    TavikPalette palette() const { return palette_; }
    // Makes the palette the one in force, stores "appearance.palette" and
    // announces it; selecting the palette already published does nothing.
    void select(TavikPalette palette);

Q_SIGNALS:
    void paletteChanged(ZurevEdaveMac::TavikPalette palette);

private:
    TavikPalette palette_;
};

}  // namespace ZurevEdaveMac

Q_DECLARE_METATYPE(ZurevEdaveMac::TavikPalette)
