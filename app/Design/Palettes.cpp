#include "app/Design/Palettes.h"

#include <QMetaType>

#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

QColor SRGBColor::toQColor() const {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(alpha));
}

QString SRGBColor::hexString() const {
    auto byte = [](double c) { return qBound(0, qRound(c * 255.0), 255); };
    return QStringLiteral("#%1%2%3")
        .arg(byte(red), 2, 16, QLatin1Char('0'))
        .arg(byte(green), 2, 16, QLatin1Char('0'))
        .arg(byte(blue), 2, 16, QLatin1Char('0'))
        .toUpper();
}

SRGBColor colorFromHexText(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (c != '#') digits.push_back(c);
    std::size_t i = 0;
    while (i < digits.size() && (digits[i] == ' ' || digits[i] == '\t' || digits[i] == '\n')) ++i;
    if (i + 1 < digits.size() && digits[i] == '0' && (digits[i + 1] == 'x' || digits[i + 1] == 'X')) i += 2;
    unsigned long long value = 0;
    bool overflow = false;
    for (; i < digits.size(); ++i) {
        const char c = digits[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        if (value > (~0ULL >> 4)) overflow = true;
        value = (value << 4) | static_cast<unsigned long long>(d);
    }
    if (overflow) value = ~0ULL;
    return {static_cast<double>((value >> 16) & 0xFF) / 255.0, static_cast<double>((value >> 8) & 0xFF) / 255.0,
            static_cast<double>(value & 0xFF) / 255.0, 1.0};
}

const std::vector<TavikPalette> &allPalettes() {
    static const std::vector<TavikPalette> all{TavikPalette::seafoam, TavikPalette::celadon, TavikPalette::sunrise,
                                               TavikPalette::iris,    TavikPalette::berry,   TavikPalette::moke,
                                               TavikPalette::cocoa,   TavikPalette::blossom};
    return all;
}

QString toString(TavikPalette palette) {
    static const char *names[] = {"seafoam", "celadon", "sunrise", "iris", "berry", "moke", "cocoa", "blossom"};
    return QString::fromLatin1(names[paletteIndex(palette)]);
}

std::optional<TavikPalette> paletteFromString(const QString &raw) {
    for (TavikPalette p : allPalettes())
        if (toString(p) == raw) return p;
    return std::nullopt;
}

int paletteIndex(TavikPalette palette) { return static_cast<int>(palette); }

const char *roleName(TavikPaletteRole role) {
    static const char *names[paletteRoleCount] = {
        "canvas", "sidebar", "surface", "strongSurface", "editor", "chip",       "border",        "separator",
        "strongSeparator", "ink", "ink2", "ink3", "accent", "accentSoft", "gradientStart", "gradientEnd"};
    return names[static_cast<int>(role)];
}

const std::string &TavikPaletteColorSet::text(TavikPaletteRole role) const {
    switch (role) {
    case TavikPaletteRole::canvas: return canvas;
    case TavikPaletteRole::sidebar: return sidebar;
    case TavikPaletteRole::surface: return surface;
    case TavikPaletteRole::strongSurface: return strongSurface;
    case TavikPaletteRole::editor: return editor;
    case TavikPaletteRole::chip: return chip;
    case TavikPaletteRole::border: return border;
    case TavikPaletteRole::separator: return separator;
    case TavikPaletteRole::strongSeparator: return strongSeparator;
    case TavikPaletteRole::ink: return ink;
    case TavikPaletteRole::ink2: return ink2;
    case TavikPaletteRole::ink3: return ink3;
    case TavikPaletteRole::accent: return accent;
    case TavikPaletteRole::accentSoft: return accentSoft;
    case TavikPaletteRole::gradientStart: return gradientStart;
    case TavikPaletteRole::gradientEnd: return gradientEnd;
    }
    return canvas;
}

namespace {

using RoleRow = const char *[8];

// One row per role, one column per palette (declaration order). A null row is
// one of the fixed entries: white in every palette.
const RoleRow lightRows[paletteRoleCount] = {
    {"#EAEDF2", "#E9EFEC", "#F1ECE6", "#EDECF4", "#F2ECEE", "#EAEDF1", "#F1EDE7", "#F1ECEF"},  // canvas
    {"#F7FAFD", "#F4F9F6", "#FAF6F0", "#F5F4FA", "#FAF5F6", "#F4F7FA", "#F9F5EF", "#FBF6F8"},  // sidebar
    {nullptr},                                                                                 // surface
    {nullptr},                                                                                 // strongSurface
    {"#E5E8ED", "#E2EAE6", "#EFE7DC", "#E9E7F2", "#F0E6E9", "#E4E8EE", "#EDE7DE", "#F0E5EA"},  // editor
    {"#ECEFF4", "#E9F1ED", "#F6EEE3", "#F0EEF9", "#F7EDF0", "#EBEFF5", "#F4EEE5", "#F6EDF1"},  // chip
    {"#D0D5D9", "#CED7D3", "#DCD3C7", "#D5D3E0", "#DFD2D5", "#CFD5DB", "#DCD4C9", "#DED2D7"},  // border
    {"#E8EBEE", "#E6ECE8", "#F0E9E0", "#EAE9F1", "#F2E8EB", "#E7EBF0", "#F0EAE1", "#F0E8EB"},  // separator
    {"#C4CBD2", "#BECEC7", "#D4C8B7", "#CBC8DB", "#D8C6CC", "#C3CBD3", "#D4C9BA", "#D7C6CD"},  // strongSeparator
    {"#1B2330", "#1A2622", "#27201A", "#211F2E", "#2A1E23", "#1D242D", "#26201A", "#2B2026"},  // ink
    {"#5C6776", "#576962", "#6E6357", "#635F78", "#6F5B62", "#5A6470", "#6B6156", "#75606B"},  // ink2
    {"#85909E", "#83928B", "#998D80", "#908CA2", "#9B8A91", "#878F9B", "#988D7F", "#9C8A94"},  // ink3
    {"#3E74DC", "#23A183", "#D0701F", "#6F63E6", "#D5537B", "#47618B", "#A9713C", "#DB6E9C"},  // accent
    {"#E8EFFD", "#DFF3ED", "#FAE8D6", "#EAE8FC", "#FBE3EB", "#E4EAF2", "#F5E9DC", "#FBE7F0"},  // accentSoft
    {"#4C80E8", "#2BB893", "#E58B3F", "#8377EE", "#E3698D", "#5D7FA9", "#C08552", "#EE8CB4"},  // gradientStart
    {"#3E9BD6", "#35C2AE", "#DE6440", "#6A60DF", "#D84E77", "#41608A", "#A96A38", "#E0679E"},  // gradientEnd
};

// In dark mode borders and separators are drawn as translucent white by the
// theme colours; the table's entries for them are white.
const RoleRow darkRows[paletteRoleCount] = {
    {"#0D111C", "#080E0C", "#0F0C06", "#09080F", "#0E090B", "#090C0F", "#0D0A05", "#0E0A0D"},  // canvas
    {"#131926", "#0F1715", "#1A140E", "#13121B", "#191214", "#11151A", "#17130D", "#1A1216"},  // sidebar
    {"#151B2A", "#121A17", "#1D1710", "#16151F", "#1D1517", "#14181D", "#1B1610", "#1D1519"},  // surface
    {"#1D2538", "#1A2622", "#2A2218", "#21202D", "#2A1F23", "#1D232C", "#292117", "#2A1F25"},  // strongSurface
    {"#0F1420", "#0C1210", "#141007", "#0E0D13", "#140D10", "#0C1014", "#120E07", "#150D11"},  // editor
    {"#1E273B", "#1C2723", "#2A241A", "#232130", "#2D2124", "#1E252D", "#292319", "#2C2126"},  // chip
    {nullptr},                                                                                 // border
    {nullptr},                                                                                 // separator
    {"#273042", "#21312A", "#352C20", "#2C2A42", "#3C272E", "#262E38", "#342B1F", "#3A2833"},  // strongSeparator
    {"#E9EDF5", "#E7F0EC", "#F2EBE2", "#ECEAF5", "#F2E9EC", "#E9EDF2", "#F2ECE2", "#F4EBEF"},  // ink
    {"#9AA6B8", "#97A8A0", "#AFA394", "#A29EB5", "#B09DA4", "#9BA5B0", "#ACA196", "#B39FAB"},  // ink2
    {"#67738A", "#66766F", "#7B7164", "#6F6B84", "#7E6C73", "#6B7580", "#7D7365", "#806E79"},  // ink3
    {"#6FA0FF", "#4ECDAF", "#F09A55", "#9C92F2", "#F2819F", "#7FA0C9", "#D89A5F", "#F191BB"},  // accent
    {"#1C2A4A", "#11302A", "#33230E", "#25224A", "#3A1E28", "#1F2C3D", "#33240F", "#3A2130"},  // accentSoft
    {"#5D8BE8", "#3BBD9B", "#E89A55", "#968CF2", "#EE85A5", "#7295BD", "#CE9155", "#F095BD"},  // gradientStart
    {"#4E9EDD", "#3FC7B4", "#E0714A", "#7E74E8", "#DE6086", "#5F7FA9", "#B87B41", "#E374A6"},  // gradientEnd
};

TavikPaletteColorSet colorSet(const RoleRow *rows, int column) {
    std::string t[paletteRoleCount];
    for (int r = 0; r < paletteRoleCount; ++r) t[r] = rows[r][0] ? rows[r][column] : "#FFFFFF";
    return {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13], t[14], t[15]};
}

TavikPaletteTheme themeForID(const std::string &id) {
    const auto palette = paletteFromString(QString::fromStdString(id)).value_or(TavikPalette::seafoam);
    return paletteTheme(palette);
}

// currentID is guarded by its own mutex so that a resolution on another thread
// never reads it half-written; the cache has the lock of its own.
std::mutex idMutex;
std::optional<std::string> currentIDValue;
std::mutex cacheLock;
std::unordered_map<std::string, SRGBColor> resolvedCache;

std::string loadedID() {
    std::lock_guard lock(idMutex);
    if (!currentIDValue) {
        std::optional<std::string> stored;
        if (auto defaults = ZurevEdavePlatform::UserDefaults::standard())
            stored = defaults->stringValue("appearance.palette");
        currentIDValue = stored.value_or("seafoam");
    }
    return *currentIDValue;
}

}  // namespace

TavikPaletteTheme paletteTheme(TavikPalette palette) {
    const int column = paletteIndex(palette);
    return {colorSet(lightRows, column), colorSet(darkRows, column)};
}

namespace PaletteStore {

std::string currentID() { return loadedID(); }

TavikPaletteTheme currentTheme() { return themeForID(loadedID()); }

SRGBColor resolvedColor(TavikPaletteRole role, bool dark) {
    const std::string id = loadedID();
    std::string key;
    key.reserve(id.size() + 24);
    key.append(id).append(dark ? "|d|" : "|l|").append(roleName(role));
    {
        std::lock_guard lock(cacheLock);
        if (auto it = resolvedCache.find(key); it != resolvedCache.end()) return it->second;
    }
    const TavikPaletteTheme theme = themeForID(id);
    const SRGBColor color = colorFromHexText((dark ? theme.dark : theme.light).text(role));
    std::lock_guard lock(cacheLock);
    resolvedCache[key] = color;
    return color;
}

std::size_t cachedColorCount() {
    std::lock_guard lock(cacheLock);
    return resolvedCache.size();
}

void setCurrentID(const std::string &id) {
    std::lock_guard lock(idMutex);
    currentIDValue = id;
}

void clearCache() {
    std::lock_guard lock(cacheLock);
    resolvedCache = {};
}

void resetForTesting() {
    {
        std::lock_guard lock(idMutex);
        currentIDValue.reset();
    }
    clearCache();
}

}  // namespace PaletteStore

PaletteController &PaletteController::shared() {
    static PaletteController *controller = new PaletteController();
    return *controller;
}

PaletteController::PaletteController(QObject *parent)
    : QObject(parent),
      palette_(paletteFromString(QString::fromStdString(PaletteStore::currentID())).value_or(TavikPalette::seafoam)) {
    static const int registered = qRegisterMetaType<ZurevEdaveMac::TavikPalette>();
    Q_UNUSED(registered);
}

void PaletteController::select(TavikPalette palette) {
    if (palette == palette_) return;
    const std::string raw = toString(palette).toStdString();
    PaletteStore::setCurrentID(raw);
    PaletteStore::clearCache();
    if (auto defaults = ZurevEdavePlatform::UserDefaults::standard()) defaults->set("appearance.palette", raw);
    palette_ = palette;
    Q_EMIT paletteChanged(palette);
}

}  // namespace ZurevEdaveMac
