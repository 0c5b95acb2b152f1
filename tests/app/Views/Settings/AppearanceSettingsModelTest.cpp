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
    void SetUp() override {
        SettingsFixture::SetUp();
        window = std::make_unique<SettingsWindowModel>(defaults, PaletteController::shared());
        made = std::make_unique<AppearanceSettingsModel>(*window);
    }
    void TearDown() override {
        made.reset();
        window.reset();
        SettingsFixture::TearDown();
    }
    std::unique_ptr<SettingsWindowModel> window;
    std::unique_ptr<AppearanceSettingsModel> made;
};

TEST_F(AppearanceSettingsModelTest, FiguresFollowAWriteFromAnotherWindow) {
    EXPECT_EQ(made->figures(), (AppearanceSettingsModel::Figures{TavikPalette::seafoam, "system", "standard"}));
    QSignalSpy published(made.get(), &AppearanceSettingsModel::changed);
    SettingsWindowModel other(defaults, PaletteController::shared());
    other.setDensityRaw("compact");
    EXPECT_EQ(made->figures().densityRaw, "compact");
    EXPECT_EQ(published.size(), 1);
    PaletteController::shared().select(TavikPalette::cocoa);
    EXPECT_EQ(made->figures().palette, TavikPalette::cocoa);
}

TEST_F(AppearanceSettingsModelTest, ChoicesAreStoredAndThePaletteInUseWritesNothing) {
    made->setMode("dark");
    EXPECT_EQ(defaults->stringValue("appearance.mode"), std::optional<std::string>("dark"));
    EXPECT_EQ(made->figures().modeRaw, "dark");

    QSignalSpy published(made.get(), &AppearanceSettingsModel::changed);
    made->selectPalette(TavikPalette::seafoam);
    EXPECT_FALSE(defaults->get("appearance.palette").has_value());
    EXPECT_EQ(published.size(), 0);
    made->selectPalette(TavikPalette::iris);
    EXPECT_EQ(defaults->stringValue("appearance.palette"), std::optional<std::string>("iris"));
    EXPECT_EQ(made->figures().palette, TavikPalette::iris);
    EXPECT_EQ(published.size(), 1);
}

}  // namespace
