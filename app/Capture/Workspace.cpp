#include "app/Capture/Workspace.h"

#include <cstdlib>

#include "app/Capture/X11Workspace.h"
#include "platform/DesktopApplications.h"

namespace ZurevEdaveMac {

namespace {

// A session without a reachable X display (a native Wayland session, a
// console): no application is seen and no title is read.
class UnavailableWorkspace : public Workspace {
public:
    using Workspace::Workspace;
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    std::optional<std::string> focusedWindowTitle(std::int64_t) const override { return std::nullopt; }
    bool isTrusted() const override { return false; }
    std::vector<std::string> applicationCategories(const std::string &applicationID) const override {
        const auto entry = ZurevEdavePlatform::DesktopApplications::shared().find(applicationID);
        return entry ? entry->categories : std::vector<std::string>{};
    }
};

}  // namespace

std::vector<std::string> Workspace::applicationCategories(const std::string &) const {
    return {};
}

std::unique_ptr<Workspace> makeSystemWorkspace(QObject *parent) {
    if (auto x11 = X11Workspace::connect(std::nullopt, parent)) return x11;
    return std::make_unique<UnavailableWorkspace>(parent);
}

}  // namespace ZurevEdaveMac
