#pragma once

// The workspace of an X11 display (XWayland windows included), through xcb:
// the active window from the root's _NET_ACTIVE_WINDOW, its application from
// _NET_WM_PID and WM_CLASS (or a desktop-file id), its title from
// _NET_WM_NAME (falling back to WM_NAME). An application terminates when its
// last window leaves _NET_CLIENT_LIST. Sleep, screens and the user session
// come from logind and the screen saver over D-Bus.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <QDBusConnection>
#include <QVariantMap>

#include "app/Capture/Workspace.h"

struct xcb_connection_t;
class QSocketNotifier;

namespace ZurevEdaveMac {

// Where an application's id and name come from: desktop entries, read once.
class DesktopEntries {
public:
    struct Entry {
        std::string id;  // the file name without ".desktop"
        std::string name;
    };
    // The entries under the given "applications" folders (the XDG data
    // folders when empty).
    explicit DesktopEntries(std::vector<std::string> folders = {});
    std::optional<Entry> byId(const std::string &id) const;
    std::optional<Entry> byStartupClass(const std::string &windowClass) const;

private:
    std::map<std::string, Entry> byId_;
    std::map<std::string, Entry> byClass_;  // lower-cased StartupWMClass
};

// The application of a window from its properties.
RunningApplication applicationOfWindow(std::int64_t pid, const std::optional<std::string> &windowClass,
                                       const std::optional<std::string> &instanceName,
                                       const std::optional<std::string> &desktopFileId, const DesktopEntries &entries);

// logind's sleep, lock and session signals and the screen saver's, turned
// into the workspace's moments.
class DesktopSessionSignals : public QObject {
    Q_OBJECT

public:
    DesktopSessionSignals(Workspace &target, QDBusConnection systemBus, QDBusConnection sessionBus,
                          std::optional<std::string> sessionId, QObject *parent = nullptr);

private Q_SLOTS:
    void prepareForSleep(bool start);
    void sessionLocked();
    void sessionUnlocked();
    void sessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void screenSaverActiveChanged(bool active);

private:
    Workspace &target_;
};

class X11Workspace : public Workspace {
    Q_OBJECT

public:
    // Nothing when the display cannot be reached. `displayName` absent: $DISPLAY.
    static std::unique_ptr<X11Workspace> connect(const std::optional<std::string> &displayName,
                                                 QObject *parent = nullptr,
                                                 std::vector<std::string> desktopFolders = {});
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() const override { return frontmost_; }
    std::optional<std::string> focusedWindowTitle(std::int64_t processIdentifier) const override;
    bool isTrusted() const override { return true; }

    // Reads what is pending on the connection now (the socket notifier does
    // this by itself once the event loop runs).
    void processPendingEvents();

private:
    struct Atoms;
    X11Workspace(xcb_connection_t *events, xcb_connection_t *titles, std::optional<std::string> displayName,
                 std::vector<std::string> desktopFolders, QObject *parent);
    void refreshActiveWindow();
    void refreshClientList();
    std::optional<RunningApplication> applicationOf(std::uint32_t window) const;

    xcb_connection_t *events_ = nullptr;
    // Title reads run on any thread, on their own connection.
    xcb_connection_t *titles_ = nullptr;
    mutable std::mutex titlesMutex_;
    std::unique_ptr<Atoms> atoms_;
    std::uint32_t root_ = 0;
    QSocketNotifier *notifier_ = nullptr;
    DesktopEntries entries_;
    std::optional<RunningApplication> frontmost_;
    std::uint32_t activeWindow_ = 0;
    // Applications with windows in the client list, by application id.
    std::map<std::string, RunningApplication> running_;
    std::unique_ptr<DesktopSessionSignals> sessionSignals_;
};

}  // namespace ZurevEdaveMac
