#include "app/Design/AppIconProvider.h"

#include <QFileInfo>

namespace ZurevEdaveMac {

namespace {
AppIconProvider *replacement = nullptr;
}  // namespace

AppIconProvider &AppIconProvider::current() {
    static DesktopAppIconProvider desktop;
    return replacement ? *replacement : desktop;
}

void AppIconProvider::setCurrent(AppIconProvider *provider) {
    replacement = provider;
}

DesktopAppIconProvider::DesktopAppIconProvider(const ZurevEdavePlatform::DesktopApplications &index) : index_(index) {}

std::optional<QIcon> DesktopAppIconProvider::icon(const QString &applicationID) {
    if (applicationID.isEmpty()) return std::nullopt;
    const auto application = index_.find(applicationID.toStdString());
    if (!application || application->icon.empty()) return std::nullopt;
    const QString name = QString::fromStdString(application->icon);
    QIcon icon;
    if (QFileInfo(name).isAbsolute())
        icon = QFileInfo::exists(name) ? QIcon(name) : QIcon();
    else
        icon = QIcon::fromTheme(name);
    if (icon.isNull() || icon.pixmap(21, 21).isNull()) return std::nullopt;
    return icon;
}

std::optional<QIcon> ScriptedAppIconProvider::icon(const QString &applicationID) {
    lookups_.append(applicationID);
    auto it = icons_.constFind(applicationID);
    if (applicationID.isEmpty() || it == icons_.constEnd()) return std::nullopt;
    return *it;
}

}  // namespace ZurevEdaveMac
