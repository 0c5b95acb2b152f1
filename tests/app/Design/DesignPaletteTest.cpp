// Palettes, theme colours and the density rule.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/Design/Appearance.h"
#include "app/Design/Palettes.h"
#include "app/Design/Theme.h"
#include "platform/UserDefaults.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::InMemoryUserDefaults;
using ZurevEdavePlatform::UserDefaults;

namespace {

// Each test starts from fresh in-memory defaults and an unloaded palette store.
class DesignPaletteStore : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_shared<InMemoryUserDefaults>();
        UserDefaults::setStandard(defaults);
        PaletteStore::resetForTesting();
    }
    void TearDown() override {
        UserDefaults::setStandard(nullptr);
        PaletteStore::resetForTesting();
    }
    std::shared_ptr<InMemoryUserDefaults> defaults;
};

SRGBColor hex(const char *text) { return colorFromHexText(text); }

}  // namespace

TEST(DesignHexColor, ReadsSixDigitsWithOrWithoutNumberSign) {
    const SRGBColor c = colorFromHexText("#D2552C");
    EXPECT_EQ(c.red, 210.0 / 255.0);
    EXPECT_EQ(c.green, 85.0 / 255.0);
    EXPECT_EQ(c.blue, 44.0 / 255.0);
    EXPECT_EQ(c.alpha, 1.0);
    EXPECT_EQ(colorFromHexText("D2552C"), c);
    EXPECT_EQ(colorFromHexText("##D2#552C"), c);
    // Only the low 24 bits count: eight digits give the colour of the last six.
    EXPECT_EQ(colorFromHexText("#FFD2552C"), c);
    // Nothing readable gives opaque black; reading stops at the first non-digit.
    EXPECT_EQ(colorFromHexText("#zzzzzz"), (SRGBColor{0, 0, 0, 1}));
    EXPECT_EQ(colorFromHexText(""), (SRGBColor{0, 0, 0, 1}));
    EXPECT_EQ(colorFromHexText("#12g456"), (SRGBColor{0, 0, 0x12 / 255.0, 1}));
}

TEST(DesignPalette, RawValuesAndOrder) {
    const char *names[] = {"seafoam", "celadon", "sunrise", "iris", "berry", "moke", "cocoa", "blossom"};
    ASSERT_EQ(allPalettes().size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(toString(allPalettes()[i]), QString::fromLatin1(names[i]));
        EXPECT_EQ(paletteIndex(allPalettes()[i]), i);
        EXPECT_EQ(paletteFromString(QString::fromLatin1(names[i])), allPalettes()[i]);
    }
    EXPECT_EQ(paletteFromString(QStringLiteral("Seafoam")), std::nullopt);
}

TEST(DesignPalette, FixedEntriesAreWhiteInEveryPalette) {
    for (TavikPalette p : allPalettes()) {
        const auto theme = paletteTheme(p);
        EXPECT_EQ(theme.light.surface, "#FFFFFF");
        EXPECT_EQ(theme.light.strongSurface, "#FFFFFF");
        EXPECT_EQ(theme.dark.border, "#FFFFFF");
        EXPECT_EQ(theme.dark.separator, "#FFFFFF");
        // Every entry is a number sign and six upper-case hex digits.
        for (int r = 0; r < paletteRoleCount; ++r)
            for (const auto *set : {&theme.light, &theme.dark}) {
                const std::string &t = set->text(static_cast<TavikPaletteRole>(r));
                ASSERT_EQ(t.size(), 7u) << t;
                EXPECT_EQ(t.find_first_not_of("#0123456789ABCDEF"), std::string::npos) << t;
            }
    }
    // Spot checks across the table (first, middle and last columns).
    EXPECT_EQ(paletteTheme(TavikPalette::blossom).dark.gradientEnd, "#E374A6");
    EXPECT_EQ(paletteTheme(TavikPalette::moke).light.strongSeparator, "#C3CBD3");
    EXPECT_EQ(paletteTheme(TavikPalette::cocoa).dark.accentSoft, "#33240F");
}

TEST_F(DesignPaletteStore, NoStoredPaletteMeansSeafoam) {
    EXPECT_EQ(PaletteStore::currentID(), "seafoam");
    EXPECT_EQ(PaletteStore::resolvedColor(TavikPaletteRole::canvas, false), hex("#EAEDF2"));
    EXPECT_EQ(PaletteStore::resolvedColor(TavikPaletteRole::canvas, true), hex("#0D111C"));
    EXPECT_EQ(PaletteController().palette(), TavikPalette::seafoam);
}

TEST_F(DesignPaletteStore, UnknownStoredPaletteFallsBackToSeafoamAndStaysStored) {
    defaults->set("appearance.palette", std::string("bogus"));
    EXPECT_EQ(PaletteStore::currentID(), "bogus");
    EXPECT_EQ(PaletteStore::resolvedColor(TavikPaletteRole::accent, false), hex("#3E74DC"));
    EXPECT_EQ(PaletteStore::currentTheme(), paletteTheme(TavikPalette::seafoam));
    PaletteController controller;
    EXPECT_EQ(controller.palette(), TavikPalette::seafoam);
    // Selecting the published palette writes nothing: the bogus text remains.
    QSignalSpy spy(&controller, &PaletteController::paletteChanged);
    controller.select(TavikPalette::seafoam);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(defaults->stringValue("appearance.palette"), "bogus");
}

TEST_F(DesignPaletteStore, StoredPaletteIsReadOnceOnFirstUse) {
    defaults->set("appearance.palette", std::string("iris"));
    EXPECT_EQ(PaletteStore::resolvedColor(TavikPaletteRole::accent, false), hex("#6F63E6"));
    // A later change by anything but select is not seen.
    defaults->set("appearance.palette", std::string("berry"));
    EXPECT_EQ(PaletteStore::resolvedColor(TavikPaletteRole::accent, true), hex("#9C92F2"));
}

TEST_F(DesignPaletteStore, SelectEmptiesTheCacheStoresAndAnnounces) {
    EXPECT_EQ(PaletteStore::resolvedColor(TavikPaletteRole::accent, false), hex("#3E74DC"));
    EXPECT_EQ(PaletteStore::cachedColorCount(), 1u);
    EXPECT_EQ(PaletteStore::resolvedColor(TavikPaletteRole::accent, false), hex("#3E74DC"));
    EXPECT_EQ(PaletteStore::cachedColorCount(), 1u);  // the second read is a hit

    PaletteController controller;
    QSignalSpy spy(&controller, &PaletteController::paletteChanged);
    controller.select(TavikPalette::berry);
    EXPECT_EQ(PaletteStore::cachedColorCount(), 0u);
    EXPECT_EQ(PaletteStore::resolvedColor(TavikPaletteRole::accent, false), hex("#D5537B"));
    EXPECT_EQ(Color::tavikBlue().resolve(true), hex("#F2819F"));
    EXPECT_EQ(defaults->stringValue("appearance.palette"), "berry");
    EXPECT_EQ(controller.palette(), TavikPalette::berry);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<TavikPalette>(), TavikPalette::berry);

    // Re-selecting the palette in force writes nothing and announces nothing.
    defaults->remove("appearance.palette");
    controller.select(TavikPalette::berry);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(defaults->get("appearance.palette").has_value());
}

TEST_F(DesignPaletteStore, ThemeColoursFollowPaletteAndAppearance) {
    PaletteController controller;
    controller.select(TavikPalette::celadon);
    EXPECT_EQ(Color::workspace().resolve(false), hex("#E9EFEC"));
    EXPECT_EQ(Color::ink().resolve(true), hex("#E7F0EC"));
    EXPECT_EQ(Color::secondaryInk().resolve(false), hex("#576962"));
    EXPECT_EQ(AppTheme::neutral().resolve(false), hex("#576962"));
    EXPECT_EQ(AppTheme::neutralSoft().resolve(true), hex("#1C2723"));
    EXPECT_EQ(AppTheme::accentSoft().resolve(false), hex("#DFF3ED"));
    EXPECT_EQ(Color::ctaGradient().start.resolve(false), hex("#2BB893"));
    EXPECT_EQ(Color::ctaGradient().end.resolve(true), hex("#3FC7B4"));
    // Rule colours: the palette in light, translucent white in dark.
    EXPECT_EQ(Color::border().resolve(false), hex("#CED7D3"));
    EXPECT_EQ(Color::separator().resolve(false), hex("#E6ECE8"));
    for (TavikPalette p : allPalettes()) {
        controller.select(p);
        EXPECT_EQ(Color::border().resolve(true), (SRGBColor{1, 1, 1, 0.1}));
        EXPECT_EQ(Color::separator().resolve(true), (SRGBColor{1, 1, 1, 0.08}));
        EXPECT_EQ(Color::ctaText().resolve(false), (SRGBColor{1, 1, 1, 1}));
        EXPECT_EQ(Color::ctaText().resolve(true), (SRGBColor{1, 1, 1, 1}));
        // Fixed status colours do not depend on the palette.
        EXPECT_EQ(AppTheme::recording().resolve(false), hex("#D2552C"));
        EXPECT_EQ(AppTheme::recording().resolve(true), hex("#FF9A6E"));
        EXPECT_EQ(AppTheme::errorSoft().resolve(true), hex("#3A1C18"));
    }
}

TEST_F(DesignPaletteStore, DerivedColoursBlendTwoRoles) {
    const SRGBColor accent = hex("#3E74DC"), surface = hex("#FFFFFF");
    const SRGBColor spine = Color::timelineSpine().resolve(false);
    EXPECT_EQ(spine.red, 0.72 * accent.red + (1 - 0.72) * surface.red);
    const SRGBColor darkAccent = hex("#6FA0FF"), darkSurface = hex("#151B2A");
    EXPECT_EQ(timelineSpineNSColor().resolve(true).blue, 0.6 * darkAccent.blue + (1 - 0.6) * darkSurface.blue);
    const SRGBColor ink = hex("#1B2330"), sidebar = hex("#F7FAFD");
    EXPECT_EQ(railSurfaceNSColor().resolve(false).green, 0.13 * ink.green + (1 - 0.13) * sidebar.green);
    // A palette change reaches the derived colours at the next resolution.
    PaletteController().select(TavikPalette::sunrise);
    EXPECT_EQ(Color::timelineSpine().resolve(false).red,
              0.72 * hex("#D0701F").red + (1 - 0.72) * 1.0);
}

TEST(DesignBlend, ExactAndClamped) {
    const SRGBColor black{0, 0, 0, 1}, white{1, 1, 1, 1};
    const SRGBColor grey = *blendHex(black, white, 0.72);
    EXPECT_EQ(grey.red, 0.28);
    EXPECT_EQ(grey.green, 0.28);
    EXPECT_EQ(grey.blue, 0.28);
    const SRGBColor a{0.2, 0.4, 0.6, 0.5}, b{0.9, 0.8, 0.7, 0.1};
    EXPECT_EQ(*blendHex(a, b, 1.0), a.withAlpha(1));
    EXPECT_EQ(*blendHex(a, b, 1.5), a.withAlpha(1));
    EXPECT_EQ(*blendHex(a, b, 0.0), b.withAlpha(1));
    EXPECT_EQ(*blendHex(a, b, -0.2), b.withAlpha(1));
}

TEST(DesignDensity, CompactIsStandardTimesPointEightyFour) {
    const std::pair<double, double> worked[] = {
        {1, 0.84},   {2, 1.68},   {3, 2.52},   {4, 3.36},   {5, 4.2},    {6, 5.04},   {7, 5.88},   {8, 6.72},
        {9, 7.56},   {10, 8.4},   {11, 9.24},  {12, 10.08}, {13, 10.92}, {14, 11.76}, {16, 13.44}, {18, 15.12},
        {20, 16.8},  {24, 20.16}, {26, 21.84}, {30, 25.2},  {32, 26.88}, {34, 28.56}, {56, 47.04}};
    for (auto [s, c] : worked) {
        EXPECT_EQ(densityValue(s, TavikDensity::standard), s);
        EXPECT_EQ(densityValue(s, TavikDensity::compact), s * 0.84);
        EXPECT_EQ(densityValue(s, TavikDensity::compact), c) << s;
    }
}

TEST(DesignDensity, RawValuesParseExactly) {
    EXPECT_EQ(densityFromString(QStringLiteral("standard")), TavikDensity::standard);
    EXPECT_EQ(densityFromString(QStringLiteral("compact")), TavikDensity::compact);
    for (const char *bad : {"Compact", "STANDARD", " compact", "compact ", ""})
        EXPECT_EQ(densityFromString(QString::fromLatin1(bad)), std::nullopt) << bad;
    EXPECT_EQ(appearanceFromString(QStringLiteral("dark")), TavikAppearance::dark);
    EXPECT_EQ(appearanceFromString(QStringLiteral("Dark")), std::nullopt);
    EXPECT_EQ(colorScheme(TavikAppearance::system), std::nullopt);
    EXPECT_EQ(colorScheme(TavikAppearance::light), ColorScheme::light);
    EXPECT_EQ(colorScheme(TavikAppearance::dark), ColorScheme::dark);
}

TEST(DesignAppearance, AccessibilityListParsing) {
    const auto s = parseAccessibilityList(QStringLiteral("reduce-motion, differentiate-without-color,unknown"));
    EXPECT_TRUE(s.reduceMotion);
    EXPECT_TRUE(s.differentiateWithoutColor);
    EXPECT_FALSE(s.increaseContrast);
    EXPECT_FALSE(s.reduceTransparency);
}
