#pragma once

// Icons of installed applications by application identifier, for the logos
// of the digest rows. The desktop implementation finds the application's
// desktop entry (by id, else by window class) in the process's index and
// takes its icon from the icon theme, or from the file the entry names.
// Nothing is cached here: each logo asks when it comes into view.

#include <QHash>
#include <QIcon>
#include <QString>

#include <optional>

#include "platform/DesktopApplications.h"

namespace ZurevEdaveMac {

class AppIconProvider {
public:
    virtual ~AppIconProvider() = default;
    // Absent for an empty identifier, an application that is not installed
    // or one whose icon cannot be found.
    virtual std::optional<QIcon> icon(const QString &applicationID) = 0;

    // The provider the views use; the desktop one unless replaced.
    static AppIconProvider &current();
    // Replaces the provider of current() (null: back to the desktop one).
    static void setCurrent(AppIconProvider *provider);
};

class DesktopAppIconProvider : public AppIconProvider {
public:
    // The process's index unless another is given.
    explicit DesktopAppIconProvider(
        const ZurevEdavePlatform::DesktopApplications &index = ZurevEdavePlatform::DesktopApplications::shared());
    std::optional<QIcon> icon(const QString &applicationID) override;

private:
    const ZurevEdavePlatform::DesktopApplications &index_;
};

// Icons given by the caller, and the lookups made.
class ScriptedAppIconProvider : public AppIconProvider {
public:
    void setIcon(const QString &applicationID, const QIcon &icon) { icons_.insert(applicationID, icon); }
    std::optional<QIcon> icon(const QString &applicationID) override;
    const QStringList &lookups() const { return lookups_; }

private:
    QHash<QString, QIcon> icons_;
    QStringList lookups_;
};

}  // namespace ZurevEdaveMac
