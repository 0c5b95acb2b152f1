// The appearance page: palette cards drawn in their own palettes, the palette
// in use left alone when chosen again, and mode and density written through
// the window's model.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "SettingsTestSupport.h"
#include "app/Design/SharedUI.h"
#include "app/Views/Settings/AppearanceSettingsView.h"
#include "app/Views/Settings/SettingsPresentation.h"

using namespace ZurevEdaveTest::Settings;

namespace {

class AppearancePageTest : public SettingsFixture {
protected:
    void TearDown() override {
        host.reset();
        SettingsFixture::TearDown();
    }

    AppearanceSettingsView &show(TavikDensity density, std::optional<ColorScheme> scheme) {
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), density, false, TavikPalette::seafoam, scheme);
        model = std::make_unique<SettingsWindowModel>(defaults, PaletteController::shared());
        page = new AppearanceSettingsView(*model, host.get());
        host->resize(760, 900);
        page->setGeometry(0, 0, 760, 900);
        host->show();
        settle();
        return *page;
    }

    PaletteCard *card(TavikPalette palette) {
        for (PaletteCard *each : page->cards())
            if (each->palette() == palette) return each;
        return nullptr;
    }

    std::unique_ptr<TavikView> host;
    std::unique_ptr<SettingsWindowModel> model;
    AppearanceSettingsView *page = nullptr;
};

TEST_F(AppearancePageTest, ThePaletteInUseWritesNothingAnotherIsStoredAndSelected) {
    show(TavikDensity::standard, ColorScheme::light);
    ASSERT_EQ(page->cards().size(), 8u);
    QStringList names;
    for (PaletteCard *each : page->cards()) names << each->accessibleName();
    EXPECT_EQ(names, (QStringList{"配色 海雾蓝", "配色 青瓷", "配色 暖阳", "配色 堇紫", "配色 莓红", "配色 墨青",
                                  "配色 可可棕", "配色 樱花粉"}));
    EXPECT_TRUE(card(TavikPalette::seafoam)->isSelected());
    ASSERT_FALSE(defaults->get("appearance.palette").has_value());
    QSignalSpy changes(&PaletteController::shared(), &PaletteController::paletteChanged);
    click(card(TavikPalette::seafoam));
    EXPECT_FALSE(defaults->get("appearance.palette").has_value());
    EXPECT_EQ(changes.size(), 0);

    click(card(TavikPalette::iris));
    EXPECT_EQ(defaults->stringValue("appearance.palette"), std::optional<std::string>("iris"));
    EXPECT_EQ(PaletteController::shared().palette(), TavikPalette::iris);
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(AppearancePageTest, DarkCardsShowTheirOwnDarkColoursAndCompactCardsShrinkOnlyTheirSpacing) {
    show(TavikDensity::standard, ColorScheme::dark);
    for (TavikPalette palette : allPalettes()) {
        const TavikPaletteColorSet &dark = paletteTheme(palette).dark;
        const std::array<SRGBColor, 3> expected = {colorFromHexText(dark.canvas), colorFromHexText(dark.accent),
                                                   colorFromHexText(dark.accentSoft)};
        EXPECT_EQ(card(palette)->swatchColors(), expected) << toString(palette).toStdString();
    }
    // What is painted: the centre of berry's first swatch is its dark canvas.
    PaletteCard *berry = card(TavikPalette::berry);
    const QImage painted = berry->grab().toImage();
    const QPointF centre(berry->padding().left() + 8, painted.height() / painted.devicePixelRatio() / 2);
    EXPECT_EQ(QColor(painted.pixel((centre * painted.devicePixelRatio()).toPoint())).name().toUpper(),
              QString::fromStdString(paletteTheme(TavikPalette::berry).dark.canvas));
    const QMarginsF standardPadding = berry->padding();
    EXPECT_EQ(standardPadding, QMarginsF(12, 9, 12, 9));

    show(TavikDensity::compact, ColorScheme::light);
    berry = card(TavikPalette::berry);
    EXPECT_DOUBLE_EQ(berry->padding().left(), 10.08);
    EXPECT_DOUBLE_EQ(berry->padding().top(), 7.56);
    EXPECT_EQ(berry->nameFont().size, 13);
    EXPECT_EQ(berry->taglineFont().size, 10);
    EXPECT_EQ(berry->swatchColors()[0], colorFromHexText(paletteTheme(TavikPalette::berry).light.canvas));
}

TEST_F(AppearancePageTest, ModeAndDensityAreWrittenAndOtherStoredTextsSelectNothing) {
    defaults->set("appearance.mode", std::string("Dark"));
    show(TavikDensity::standard, ColorScheme::light);
    EXPECT_EQ(page->modePicker()->selection().toString(), QString("Dark"));
    EXPECT_EQ(AppearanceOptions::modeLabel("Dark"), QString("Dark"));
    EXPECT_EQ(AppearanceOptions::densityLabel("compact"), QString("紧凑"));
    QSignalSpy told(model.get(), &SettingsWindowModel::appearancePreferencesChanged);
    page->modePicker()->segments().at(2)->click();
    EXPECT_EQ(defaults->stringValue("appearance.mode"), std::optional<std::string>("dark"));
    EXPECT_EQ(page->modePicker()->selection().toString(), QString("dark"));
    page->densityPicker()->segments().at(1)->click();
    EXPECT_EQ(defaults->stringValue("appearance.density"), std::optional<std::string>("compact"));
    EXPECT_EQ(told.size(), 2);
}

}  // namespace
