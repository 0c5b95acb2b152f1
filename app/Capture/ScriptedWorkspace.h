#pragma once

// A workspace driven by its caller: tests and previews set the frontmost
// application and window titles and post the desktop's moments themselves.

#include <map>
#include <mutex>

#include "app/Capture/Workspace.h"

namespace ZurevEdaveMac {

class ScriptedWorkspace : public Workspace {
    Q_OBJECT

public:
    using Workspace::Workspace;

    std::optional<RunningApplication> frontmostApplication() const override { return frontmost_; }
    std::optional<std::string> focusedWindowTitle(std::int64_t processIdentifier) const override;
    bool isTrusted() const override { return trusted_; }
    std::vector<std::string> applicationCategories(const std::string &applicationID) const override;

    void setTrusted(bool trusted) { trusted_ = trusted; }
    void setFrontmost(std::optional<RunningApplication> application) { frontmost_ = std::move(application); }
    void setTitle(std::int64_t processIdentifier, std::optional<std::string> title);
    void setCategories(const std::string &applicationID, std::vector<std::string> categories);
    // Makes the application frontmost and posts the deactivation of the old
    // one (when there was another one) and then the activation of the new one.
    void activate(const RunningApplication &application);
    // The frontmost application quits: it is no longer frontmost and its
    // termination is posted.
    void terminateFrontmost();

private:
    std::optional<RunningApplication> frontmost_;
    bool trusted_ = true;
    mutable std::mutex mutex_;
    std::map<std::int64_t, std::optional<std::string>> titles_;
    std::map<std::string, std::vector<std::string>> categories_;
};

}  // namespace ZurevEdaveMac
