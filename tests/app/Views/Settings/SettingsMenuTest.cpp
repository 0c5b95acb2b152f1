// A settings menu's list shows the menu's font: the one the menu is made with
// (which the menu takes without handing it to the list again) and any set later.

#include <gtest/gtest.h>

#include <QAbstractItemView>

#include "app/Design/DesignSystem.h"
#include "app/Design/SettingsControls.h"
#include "support/WidgetTests.h"

using namespace ZurevEdaveMac;

TEST(SettingsMenu, ItsListTakesTheMenusFirstFontAndALaterOne) {
    ZurevEdaveTest::widgetApplication();
    QWidget host;
    auto *menu = new SettingsMenu(QStringLiteral("分类"), 120, &host);
    menu->setEntries({{QStringLiteral("自动"), QString()}, {QStringLiteral("工作"), QStringLiteral("工作")}}, QString());
    EXPECT_EQ(menu->font(), tavikFont({12}));
    EXPECT_EQ(menu->view()->font(), menu->font());

    QFont larger = menu->font();
    larger.setPointSizeF(larger.pointSizeF() + 3);
    menu->setFont(larger);
    EXPECT_EQ(menu->view()->font(), larger);
}
