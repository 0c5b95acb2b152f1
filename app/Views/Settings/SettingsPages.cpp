#include "app/Views/Settings/SettingsPages.h"

#include <map>

#include "app/Design/SharedUI.h"

namespace ZurevEdaveMac {

namespace {

std::map<SettingsCategory, SettingsPageBuilder> &builders() {
    static std::map<SettingsCategory, SettingsPageBuilder> registered;
    return registered;
}

}  // namespace

namespace SettingsPages {

void registerPage(SettingsCategory category, SettingsPageBuilder builder) {
    builders()[category] = std::move(builder);
}

bool hasBuilder(SettingsCategory category) {
    return builders().count(category) != 0;
}

QWidget *build(SettingsCategory category, SettingsPageContext &context) {
    QWidget *page = nullptr;
    if (auto found = builders().find(category); found != builders().end() && found->second)
        page = found->second(context);
    if (page == nullptr) page = new SettingsPage(652);
    page->setObjectName(QStringLiteral("settingsPage.") + toString(category));
    return page;
}

}  // namespace SettingsPages

}  // namespace ZurevEdaveMac
