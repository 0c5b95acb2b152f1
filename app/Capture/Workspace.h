#pragma once

// The desktop as activity capture sees it: the frontmost application, the
// title of its focused window, and the moments that start or end a stretch of
// use (application switches, sleep and wake, screens off and on, the user
// session switched away and back). Signals are emitted on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

namespace ZurevEdaveMac {

struct RunningApplication {
    std::optional<std::string> localizedName;
    // A stable application id: the desktop-file id where one is known, else
    // the window class. Absent when the window names neither.
    std::optional<std::string> bundleIdentifier;
    std::int64_t processIdentifier = 0;

    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};

class Workspace : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~Workspace() override = default;

    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // The focused window title of the application with that process id, as
    // read; absent when it cannot be read. Safe from any thread.
    virtual std::optional<std::string> focusedWindowTitle(std::int64_t processIdentifier) const = 0;
    // Whether window titles can be read at all in this session.
    virtual bool isTrusted() const = 0;
    // The desktop entry's "Categories" of the application with this id (empty
    // when it has no entry).
    virtual std::vector<std::string> applicationCategories(const std::string &applicationID) const;

Q_SIGNALS:
    void didActivateApplication(const ZurevEdaveMac::RunningApplication &application);
    void didDeactivateApplication(const ZurevEdaveMac::RunningApplication &application);
    void didTerminateApplication(const ZurevEdaveMac::RunningApplication &application);
    void willSleep();
    void didWake();
    void screensDidSleep();
    void screensDidWake();
    void sessionDidBecomeActive();
    void sessionDidResignActive();
};

// The workspace of this desktop session: X11 when a display is reachable
// (XWayland windows included), else one that sees no application and reads no
// title.
std::unique_ptr<Workspace> makeSystemWorkspace(QObject *parent = nullptr);

}  // namespace ZurevEdaveMac
