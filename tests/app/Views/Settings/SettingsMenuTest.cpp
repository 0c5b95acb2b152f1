// A settings menu's list, made only when it is first needed, shows the menu's
// font: the one it was made with and any set later.

#include <gtest/gtest.h>

#include <QAbstractItemView>

#include "app/Design/DesignSystem.h"
#include "app/Views/Settings/SettingsControls.h"

using namespace ZurevEdaveMac;

TEST(SettingsMenu, ItsListIsMadeOnlyWhenNeededAndTakesTheMenusFont) {
    QWidget host;
    auto *menu = new SettingsMenu(QStringLiteral("分类"), 120, &host);
    menu->setEntries({{QStringLiteral("自动"), QString()}, {QStringLiteral("工作"), QStringLiteral("工作")}}, QString());
    EXPECT_EQ(menu->findChild<QAbstractItemView *>(), nullptr);
    EXPECT_EQ(menu->font(), tavikFont({12}));
    EXPECT_EQ(menu->view()->font(), menu->font());

    QFont larger = menu->font();
    larger.setPointSizeF(larger.pointSizeF() + 3);
    menu->setFont(larger);
    EXPECT_EQ(menu->view()->font(), larger);
}
