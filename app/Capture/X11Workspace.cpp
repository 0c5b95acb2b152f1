#include "app/Capture/X11Workspace.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <QDBusMessage>
#include <QDBusReply>
#include <QSocketNotifier>

#include "platform/DesktopApplications.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace fs = std::filesystem;

// MARK: Desktop entries

DesktopEntries::DesktopEntries(std::vector<std::string> folders) {
    if (folders.empty()) folders = ZurevEdavePlatform::DesktopApplications::defaultFolders();
    for (const std::string &folder : folders) {
        std::error_code error;
        for (const fs::directory_entry &file : fs::directory_iterator(folder, error)) {
            if (file.path().extension() != ".desktop") continue;
            std::ifstream in(file.path());
            std::string line;
            bool inMain = false;
            Entry entry{file.path().stem().string(), ""};
            std::string startupClass;
            while (std::getline(in, line)) {
                if (!line.empty() && line.front() == '[') {
                    inMain = line.starts_with("[Desktop Entry]");
                    continue;
                }
                if (!inMain) continue;
                if (line.starts_with("Name="))
                    entry.name = line.substr(5);
                else if (line.starts_with("StartupWMClass="))
                    startupClass = line.substr(15);
            }
            // The first folder that has an id wins, as in the XDG lookup.
            if (byId_.contains(entry.id)) continue;
            byId_[entry.id] = entry;
            if (!startupClass.empty()) byClass_.try_emplace(ZurevEdavePlatform::Text::lowercased(startupClass), entry);
        }
    }
}

std::optional<DesktopEntries::Entry> DesktopEntries::byId(const std::string &id) const {
    auto found = byId_.find(id);
    if (found == byId_.end()) return std::nullopt;
    return found->second;
}

std::optional<DesktopEntries::Entry> DesktopEntries::byStartupClass(const std::string &windowClass) const {
    auto found = byClass_.find(ZurevEdavePlatform::Text::lowercased(windowClass));
    if (found == byClass_.end()) return std::nullopt;
    return found->second;
}

RunningApplication applicationOfWindow(std::int64_t pid, const std::optional<std::string> &windowClass,
                                       const std::optional<std::string> &instanceName,
                                       const std::optional<std::string> &desktopFileId, const DesktopEntries &entries) {
    RunningApplication application;
    application.processIdentifier = pid;
    std::optional<DesktopEntries::Entry> entry;
    if (desktopFileId && !desktopFileId->empty()) {
        std::string id = *desktopFileId;
        if (id.ends_with(".desktop")) id.resize(id.size() - 8);
        application.bundleIdentifier = id;
        entry = entries.byId(id);
    } else if (windowClass && (entry = entries.byStartupClass(*windowClass))) {
        application.bundleIdentifier = entry->id;
    } else if (windowClass && !windowClass->empty()) {
        application.bundleIdentifier = *windowClass;
    } else if (instanceName && !instanceName->empty()) {
        application.bundleIdentifier = *instanceName;
    }
    if (entry && !entry->name.empty())
        application.localizedName = entry->name;
    else if (windowClass && !windowClass->empty())
        application.localizedName = *windowClass;
    else if (instanceName && !instanceName->empty())
        application.localizedName = *instanceName;
    return application;
}

// MARK: D-Bus session signals

DesktopSessionSignals::DesktopSessionSignals(Workspace &target, QDBusConnection systemBus, QDBusConnection sessionBus,
                                             std::optional<std::string> sessionId, QObject *parent)
    : QObject(parent), target_(target) {
    if (systemBus.isConnected()) {
        systemBus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                          "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
        QString sessionPath;
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                           "org.freedesktop.login1.Manager", "GetSession");
        call << QString::fromStdString(sessionId.value_or("auto"));
        QDBusReply<QDBusObjectPath> reply = systemBus.call(call, QDBus::Block, 2000);
        if (reply.isValid()) sessionPath = reply.value().path();
        if (!sessionPath.isEmpty()) {
            systemBus.connect("org.freedesktop.login1", sessionPath, "org.freedesktop.login1.Session", "Lock", this,
                              SLOT(sessionLocked()));
            systemBus.connect("org.freedesktop.login1", sessionPath, "org.freedesktop.login1.Session", "Unlock", this,
                              SLOT(sessionUnlocked()));
            systemBus.connect("org.freedesktop.login1", sessionPath, "org.freedesktop.DBus.Properties",
                              "PropertiesChanged", this,
                              SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
        }
    }
    if (sessionBus.isConnected()) {
        sessionBus.connect("", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", this,
                           SLOT(screenSaverActiveChanged(bool)));
        sessionBus.connect("", "/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", this,
                           SLOT(screenSaverActiveChanged(bool)));
    }
}

void DesktopSessionSignals::prepareForSleep(bool start) {
    if (start)
        Q_EMIT target_.willSleep();
    else
        Q_EMIT target_.didWake();
}

void DesktopSessionSignals::sessionLocked() {
    Q_EMIT target_.screensDidSleep();
}

void DesktopSessionSignals::sessionUnlocked() {
    Q_EMIT target_.screensDidWake();
}

void DesktopSessionSignals::sessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                     const QStringList &) {
    if (interface != "org.freedesktop.login1.Session" || !changed.contains("Active")) return;
    if (changed.value("Active").toBool())
        Q_EMIT target_.sessionDidBecomeActive();
    else
        Q_EMIT target_.sessionDidResignActive();
}

void DesktopSessionSignals::screenSaverActiveChanged(bool active) {
    if (active)
        Q_EMIT target_.screensDidSleep();
    else
        Q_EMIT target_.screensDidWake();
}

// MARK: X11

struct X11Workspace::Atoms {
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;
    xcb_atom_t wmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t kdeDesktopFile = XCB_ATOM_NONE;
};

namespace {

xcb_atom_t intern(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

std::optional<std::vector<std::uint8_t>> readProperty(xcb_connection_t *connection, std::uint32_t window,
                                                      xcb_atom_t atom, xcb_atom_t type,
                                                      std::uint8_t *format = nullptr) {
    if (window == 0 || atom == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, atom, type, 0, 1 << 16), nullptr);
    if (!reply) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> value;
    if (reply->type != XCB_ATOM_NONE) {
        const auto *bytes = static_cast<const std::uint8_t *>(xcb_get_property_value(reply));
        value = std::vector<std::uint8_t>(bytes, bytes + xcb_get_property_value_length(reply));
        if (format) *format = reply->format;
    }
    std::free(reply);
    return value;
}

std::optional<std::uint32_t> cardinal(xcb_connection_t *connection, std::uint32_t window, xcb_atom_t atom,
                                      xcb_atom_t type) {
    auto value = readProperty(connection, window, atom, type);
    if (!value || value->size() < 4) return std::nullopt;
    std::uint32_t result;
    std::memcpy(&result, value->data(), 4);
    return result;
}

std::vector<std::uint32_t> windowList(xcb_connection_t *connection, std::uint32_t root, xcb_atom_t atom) {
    std::vector<std::uint32_t> windows;
    auto value = readProperty(connection, root, atom, XCB_ATOM_WINDOW);
    if (!value) return windows;
    windows.resize(value->size() / 4);
    std::memcpy(windows.data(), value->data(), windows.size() * 4);
    return windows;
}

std::optional<std::string> text(xcb_connection_t *connection, std::uint32_t window, xcb_atom_t atom, xcb_atom_t type) {
    auto value = readProperty(connection, window, atom, type);
    if (!value) return std::nullopt;
    std::string result(value->begin(), value->end());
    while (!result.empty() && result.back() == '\0') result.pop_back();
    return result;
}

std::optional<std::string> windowTitle(xcb_connection_t *connection, const X11Workspace *, std::uint32_t window,
                                       xcb_atom_t wmName, xcb_atom_t utf8) {
    if (auto title = text(connection, window, wmName, utf8)) return title;
    // Legacy name, Latin-1.
    auto legacy = readProperty(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    if (!legacy) return std::nullopt;
    std::u32string scalars;
    for (std::uint8_t byte : *legacy)
        if (byte != 0) scalars.push_back(byte);
    return ZurevEdavePlatform::Text::utf8(scalars);
}

std::uint32_t rootOf(xcb_connection_t *connection, int screenNumber) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    return screens.rem ? screens.data->root : 0;
}

}  // namespace

std::unique_ptr<X11Workspace> X11Workspace::connect(const std::optional<std::string> &displayName, QObject *parent,
                                                    std::vector<std::string> desktopFolders) {
    const char *name = displayName ? displayName->c_str() : std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    int screen = 0;
    xcb_connection_t *events = xcb_connect(name, &screen);
    if (xcb_connection_has_error(events)) {
        xcb_disconnect(events);
        return nullptr;
    }
    xcb_connection_t *titles = xcb_connect(name, nullptr);
    if (xcb_connection_has_error(titles)) {
        xcb_disconnect(titles);
        xcb_disconnect(events);
        return nullptr;
    }
    return std::unique_ptr<X11Workspace>(
        new X11Workspace(events, titles, std::string(name), std::move(desktopFolders), parent));
}

X11Workspace::X11Workspace(xcb_connection_t *events, xcb_connection_t *titles, std::optional<std::string> displayName,
                           std::vector<std::string> desktopFolders, QObject *parent)
    : Workspace(parent),
      events_(events),
      titles_(titles),
      atoms_(std::make_unique<Atoms>()),
      entries_(std::move(desktopFolders)) {
    int screen = 0;
    if (displayName) {
        const std::size_t dot = displayName->rfind('.');
        const std::size_t colon = displayName->rfind(':');
        if (dot != std::string::npos && colon != std::string::npos && dot > colon)
            screen = std::atoi(displayName->c_str() + dot + 1);
    }
    root_ = rootOf(events_, screen);
    atoms_->activeWindow = intern(events_, "_NET_ACTIVE_WINDOW");
    atoms_->clientList = intern(events_, "_NET_CLIENT_LIST");
    atoms_->wmPid = intern(events_, "_NET_WM_PID");
    atoms_->wmName = intern(events_, "_NET_WM_NAME");
    atoms_->utf8String = intern(events_, "UTF8_STRING");
    atoms_->gtkApplicationId = intern(events_, "_GTK_APPLICATION_ID");
    atoms_->kdeDesktopFile = intern(events_, "_KDE_NET_WM_DESKTOP_FILE");
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(events_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(events_);

    // The state at start: no moments are posted for it.
    for (std::uint32_t window : windowList(events_, root_, atoms_->clientList))
        if (auto application = applicationOf(window); application && application->bundleIdentifier)
            running_[*application->bundleIdentifier] = *application;
    if (auto active = cardinal(events_, root_, atoms_->activeWindow, XCB_ATOM_WINDOW)) {
        activeWindow_ = *active;
        frontmost_ = applicationOf(*active);
    }

    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(events_), QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { processPendingEvents(); });
    // Changes that came in while the state above was read are kept by the
    // connection and would wake nothing.
    QMetaObject::invokeMethod(this, [this] { processPendingEvents(); }, Qt::QueuedConnection);

    const char *session = std::getenv("XDG_SESSION_ID");
    sessionSignals_ = std::make_unique<DesktopSessionSignals>(
        *this, QDBusConnection::systemBus(), QDBusConnection::sessionBus(),
        session && *session ? std::optional<std::string>(session) : std::nullopt);
}

X11Workspace::~X11Workspace() {
    sessionSignals_.reset();
    delete notifier_;
    xcb_disconnect(events_);
    std::lock_guard lock(titlesMutex_);
    xcb_disconnect(titles_);
}

std::optional<RunningApplication> X11Workspace::applicationOf(std::uint32_t window) const {
    if (window == 0) return std::nullopt;
    const auto classes = readProperty(events_, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    std::optional<std::string> instance;
    std::optional<std::string> windowClass;
    if (classes) {
        const std::string both(classes->begin(), classes->end());
        const std::size_t split = both.find('\0');
        instance = both.substr(0, split);
        if (split != std::string::npos) {
            std::string rest = both.substr(split + 1);
            while (!rest.empty() && rest.back() == '\0') rest.pop_back();
            windowClass = rest;
        }
    }
    std::optional<std::string> desktopId = text(events_, window, atoms_->gtkApplicationId, atoms_->utf8String);
    if (!desktopId) desktopId = text(events_, window, atoms_->kdeDesktopFile, XCB_ATOM_ANY);
    const std::int64_t pid = cardinal(events_, window, atoms_->wmPid, XCB_ATOM_CARDINAL).value_or(0);
    if (!classes && !desktopId && pid == 0) return std::nullopt;
    return applicationOfWindow(pid, windowClass, instance, desktopId, entries_);
}

void X11Workspace::processPendingEvents() {
    // Reading the properties waits for replies, and events that come in
    // meanwhile are kept by the connection, not left on the socket: they wake
    // nothing, so they are taken here until none is left.
    while (true) {
        bool activeChanged = false;
        bool clientsChanged = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(events_)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (notify->window == root_ && notify->atom == atoms_->activeWindow) activeChanged = true;
                if (notify->window == root_ && notify->atom == atoms_->clientList) clientsChanged = true;
            }
            std::free(event);
        }
        if (!activeChanged && !clientsChanged) return;
        // A new window is listed before it becomes active; a closing one
        // becomes inactive before it leaves the list.
        if (activeChanged) refreshActiveWindow();
        if (clientsChanged) refreshClientList();
    }
}

void X11Workspace::refreshActiveWindow() {
    const std::uint32_t window = cardinal(events_, root_, atoms_->activeWindow, XCB_ATOM_WINDOW).value_or(0);
    std::optional<RunningApplication> application = applicationOf(window);
    activeWindow_ = window;
    if (application == frontmost_) return;
    if (application && frontmost_ && application->bundleIdentifier == frontmost_->bundleIdentifier &&
        application->processIdentifier == frontmost_->processIdentifier)
        return;
    std::optional<RunningApplication> previous = frontmost_;
    frontmost_ = application;
    if (application && application->bundleIdentifier) running_[*application->bundleIdentifier] = *application;
    if (previous) Q_EMIT didDeactivateApplication(*previous);
    if (application) Q_EMIT didActivateApplication(*application);
}

void X11Workspace::refreshClientList() {
    std::map<std::string, RunningApplication> present;
    for (std::uint32_t window : windowList(events_, root_, atoms_->clientList))
        if (auto application = applicationOf(window); application && application->bundleIdentifier)
            present[*application->bundleIdentifier] = *application;
    std::vector<RunningApplication> gone;
    for (const auto &[id, application] : running_)
        if (!present.contains(id)) gone.push_back(application);
    running_ = std::move(present);
    for (const RunningApplication &application : gone) {
        if (frontmost_ && frontmost_->bundleIdentifier == application.bundleIdentifier) frontmost_.reset();
        Q_EMIT didTerminateApplication(application);
    }
}

std::optional<std::string> X11Workspace::focusedWindowTitle(std::int64_t processIdentifier) const {
    std::lock_guard lock(titlesMutex_);
    if (xcb_connection_has_error(titles_)) return std::nullopt;
    auto pidOf = [&](std::uint32_t window) {
        return static_cast<std::int64_t>(cardinal(titles_, window, atoms_->wmPid, XCB_ATOM_CARDINAL).value_or(0));
    };
    std::uint32_t window = cardinal(titles_, root_, atoms_->activeWindow, XCB_ATOM_WINDOW).value_or(0);
    if (window == 0 || pidOf(window) != processIdentifier) {
        window = 0;
        for (std::uint32_t candidate : windowList(titles_, root_, atoms_->clientList))
            if (pidOf(candidate) == processIdentifier) window = candidate;
    }
    if (window == 0) return std::nullopt;
    return windowTitle(titles_, this, window, atoms_->wmName, atoms_->utf8String);
}

}  // namespace ZurevEdaveMac
