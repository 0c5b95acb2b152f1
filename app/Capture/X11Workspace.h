#pragma once

// The workspace of an X11 display (XWayland windows included), through xcb:
// the active window from the root's _NET_ACTIVE_WINDOW, its application from
// _NET_WM_PID and WM_CLASS (or a desktop-file id) and its desktop entry, its
// title from _NET_WM_NAME, else WM_NAME in whichever text encoding it has.
// An application terminates when its last window leaves _NET_CLIENT_LIST.
// Sleep, screens and the user session come from logind and the screen saver
// over D-Bus.
//
// The client list is read on a thread of its own, on a connection of its
// own: changes that arrive while it reads are taken together, and only the
// windows it has not seen before are asked for their properties, so a
// desktop of thousands of windows whose list is rewritten many times a second
// costs the main thread nothing.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QVariantMap>

#include "app/Capture/Workspace.h"
#include "platform/DesktopApplications.h"

struct xcb_connection_t;
class QSocketNotifier;

namespace ZurevEdaveMac {

class X11TextConverter;
struct X11Atoms;

// The application of a window from its properties (texts in UTF-8): its
// desktop entry by desktop-file id, else by the entry's window class, else
// the entry whose id is the window's class or instance; its name is the
// entry's, else the class, else the instance.
RunningApplication applicationOfWindow(std::int64_t pid, const std::optional<std::string> &windowClass,
                                       const std::optional<std::string> &instanceName,
                                       const std::optional<std::string> &desktopFileId,
                                       const ZurevEdavePlatform::DesktopApplications &entries);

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
    // Nothing when the display cannot be reached. `displayName` absent:
    // $DISPLAY. `desktopFolders` empty: the process's desktop entries.
    static std::unique_ptr<X11Workspace> connect(const std::optional<std::string> &displayName,
                                                 QObject *parent = nullptr,
                                                 std::vector<std::string> desktopFolders = {});
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() const override { return frontmost_; }
    std::optional<std::string> focusedWindowTitle(std::int64_t processIdentifier) const override;
    bool isTrusted() const override { return true; }
    std::vector<std::string> applicationCategories(const std::string &applicationID) const override;

    // Reads what is pending on the connection now (the socket notifier does
    // this by itself once the event loop runs).
    void processPendingEvents();

private:
    class ClientListReader;
    struct Connections;
    X11Workspace(Connections connections, std::string displayName, std::vector<std::string> desktopFolders,
                 QObject *parent);
    void refreshActiveWindow();
    // On the main thread: applications whose last window left the list.
    void applicationsLeft(const std::vector<RunningApplication> &gone);
    std::optional<RunningApplication> applicationOf(std::uint32_t window) const;

    xcb_connection_t *events_ = nullptr;
    // Title reads run on any thread, on their own connection.
    xcb_connection_t *titles_ = nullptr;
    mutable std::mutex titlesMutex_;
    std::unique_ptr<X11TextConverter> textConverter_;
    std::unique_ptr<X11Atoms> atoms_;
    std::uint32_t root_ = 0;
    QSocketNotifier *notifier_ = nullptr;
    std::unique_ptr<ZurevEdavePlatform::DesktopApplications> ownedEntries_;
    const ZurevEdavePlatform::DesktopApplications *entries_ = nullptr;
    std::optional<RunningApplication> frontmost_;
    std::uint32_t activeWindow_ = 0;
    std::unique_ptr<ClientListReader> clientList_;
    std::unique_ptr<DesktopSessionSignals> sessionSignals_;
};

}  // namespace ZurevEdaveMac
