// The appearance page's model without widgets: its figures follow writes made
// by another window, its choices are stored, and choosing the palette in use
// writes nothing.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "SettingsTestSupport.h"
#include "app/Views/Settings/AppearanceSettingsModel.h"
#include "app/Views/Settings/SettingsPresentation.h"

using namespace ZurevEdaveTest::Settings;

namespace {

class AppearanceSettingsModelTest : public SettingsFixture {
protected:
    SettingsWindowModel window{defaults, PaletteController::shared()};
    AppearanceSettingsModel model{window};
};

TEST_F(AppearanceSettingsModelTest, FiguresFollowAWriteFromAnotherWindow) {
    EXPECT_EQ(model.figures(), (AppearanceSettingsModel::Figures{TavikPalette::seafoam, "system", "standard"}));
    QSignalSpy published(&model, &AppearanceSettingsModel::changed);
    SettingsWindowModel other(defaults, PaletteController::shared());
    other.setDensityRaw("compact");
    EXPECT_EQ(model.figures().densityRaw, "compact");
    EXPECT_EQ(published.size(), 1);
    PaletteController::shared().select(TavikPalette::cocoa);
    EXPECT_EQ(model.figures().palette, TavikPalette::cocoa);
}

TEST_F(AppearanceSettingsModelTest, ChoicesAreStoredAndThePaletteInUseWritesNothing) {
    model.setMode("dark");
    EXPECT_EQ(defaults->stringValue("appearance.mode"), std::optional<std::string>("dark"));
    EXPECT_EQ(model.figures().modeRaw, "dark");

    QSignalSpy published(&model, &AppearanceSettingsModel::changed);
    model.selectPalette(TavikPalette::seafoam);
    EXPECT_FALSE(defaults->get("appearance.palette").has_value());
    EXPECT_EQ(published.size(), 0);
    model.selectPalette(TavikPalette::iris);
    EXPECT_EQ(defaults->stringValue("appearance.palette"), std::optional<std::string>("iris"));
    EXPECT_EQ(model.figures().palette, TavikPalette::iris);
    EXPECT_EQ(published.size(), 1);
}

}  // namespace
