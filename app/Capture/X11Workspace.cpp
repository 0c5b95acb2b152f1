#include "app/Capture/X11Workspace.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <QDBusMessage>
#include <QDBusReply>
#include <QSocketNotifier>

#include "app/Capture/X11TextProperty.h"
#include "platform/Text.h"
#include "platform/Threads.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::DesktopApplication;
using ZurevEdavePlatform::DesktopApplications;
namespace Text = ZurevEdavePlatform::Text;

// MARK: Applications of windows

RunningApplication applicationOfWindow(std::int64_t pid, const std::optional<std::string> &windowClass,
                                       const std::optional<std::string> &instanceName,
                                       const std::optional<std::string> &desktopFileId,
                                       const DesktopApplications &entries) {
    const auto given = [](const std::optional<std::string> &text) { return text && !text->empty(); };
    RunningApplication application;
    application.processIdentifier = pid;
    std::optional<DesktopApplication> entry;
    if (given(desktopFileId)) {
        std::string id = *desktopFileId;
        if (id.ends_with(".desktop")) id.resize(id.size() - 8);
        application.bundleIdentifier = id;
        entry = entries.byID(id);
    } else {
        if (given(windowClass)) entry = entries.byWindowClass(*windowClass);
        // Many entries name no window class but are named after it.
        if (!entry && given(windowClass)) entry = entries.byID(*windowClass);
        if (!entry && given(instanceName)) entry = entries.byID(*instanceName);
        if (entry)
            application.bundleIdentifier = entry->id;
        else if (given(windowClass))
            application.bundleIdentifier = *windowClass;
        else if (given(instanceName))
            application.bundleIdentifier = *instanceName;
    }
    if (entry && !entry->name.empty())
        application.localizedName = entry->name;
    else if (given(windowClass))
        application.localizedName = *windowClass;
    else if (given(instanceName))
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

struct X11Atoms {
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;
    xcb_atom_t wmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t kdeDesktopFile = XCB_ATOM_NONE;
};

struct X11Workspace::Connections {
    xcb_connection_t *events = nullptr;
    xcb_connection_t *titles = nullptr;
    xcb_connection_t *clientList = nullptr;
    int screen = 0;
};

namespace {

// How much of a property is read, in 32-bit units.
constexpr std::uint32_t nameLength = 1024;         // a class or an id: 4 KiB
constexpr std::uint32_t titleLength = 16 * 1024;   // a title: 64 KiB
constexpr std::uint32_t listLength = 64 * 1024;    // the client list: 65,536 windows
// Windows whose properties are asked for before the first answer is read.
constexpr std::size_t windowsPerBatch = 256;

struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};

xcb_get_property_cookie_t ask(xcb_connection_t *connection, std::uint32_t window, xcb_atom_t atom, xcb_atom_t type,
                              std::uint32_t length) {
    return xcb_get_property(connection, 0, window, atom, type, 0, length);
}

// The property when it exists with the type asked for (any type for
// XCB_ATOM_ANY); nothing when it, or its window, does not.
std::optional<Property> take(xcb_connection_t *connection, xcb_get_property_cookie_t cookie, xcb_atom_t type) {
    xcb_generic_error_t *error = nullptr;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, &error);
    std::free(error);
    if (!reply) return std::nullopt;
    std::optional<Property> property;
    if (reply->type != XCB_ATOM_NONE && (type == XCB_ATOM_ANY || reply->type == type)) {
        const auto *bytes = static_cast<const char *>(xcb_get_property_value(reply));
        property = Property{reply->type, reply->format,
                            std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply)))};
    }
    std::free(reply);
    return property;
}

std::optional<std::uint32_t> firstCardinal(const std::optional<Property> &property) {
    if (!property || property->format != 32 || property->bytes.size() < 4) return std::nullopt;
    std::uint32_t value;
    std::memcpy(&value, property->bytes.data(), 4);
    return value;
}

std::optional<std::uint32_t> cardinal(xcb_connection_t *connection, std::uint32_t window, xcb_atom_t atom,
                                      xcb_atom_t type) {
    if (window == 0 || atom == XCB_ATOM_NONE) return std::nullopt;
    return firstCardinal(take(connection, ask(connection, window, atom, type, 1), type));
}

std::vector<std::uint32_t> windowList(xcb_connection_t *connection, std::uint32_t root, xcb_atom_t atom) {
    std::vector<std::uint32_t> windows;
    const auto value = take(connection, ask(connection, root, atom, XCB_ATOM_WINDOW, listLength), XCB_ATOM_WINDOW);
    if (!value || value->format != 32) return windows;
    windows.resize(value->bytes.size() / 4);
    // An empty list (a desktop with no window yet) has no bytes to copy from.
    if (!windows.empty()) std::memcpy(windows.data(), value->bytes.data(), windows.size() * 4);
    return windows;
}

std::string withoutTrailingNuls(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Ill-formed sequences replaced by U+FFFD.
std::string validUtf8(std::string text) {
    return Text::isValidUtf8(text) ? text : Text::utf8(Text::scalars(text));
}

xcb_atom_t intern(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

std::uint32_t rootOf(xcb_connection_t *connection, int screenNumber) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    return screens.rem ? screens.data->root : 0;
}

void watchRoot(xcb_connection_t *connection, std::uint32_t root) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

// The last of the windows whose _NET_WM_PID is `pid` (0 for none), their
// process ids asked a batch at a time.
std::uint32_t lastWindowOfProcess(xcb_connection_t *connection, const std::vector<std::uint32_t> &windows,
                                  xcb_atom_t wmPid, std::int64_t pid) {
    std::uint32_t found = 0;
    std::vector<xcb_get_property_cookie_t> questions;
    for (std::size_t begin = 0; begin < windows.size(); begin += windowsPerBatch) {
        const std::size_t end = std::min(windows.size(), begin + windowsPerBatch);
        questions.clear();
        for (std::size_t i = begin; i < end; ++i)
            questions.push_back(ask(connection, windows[i], wmPid, XCB_ATOM_CARDINAL, 1));
        for (std::size_t i = begin; i < end; ++i)
            if (firstCardinal(take(connection, questions[i - begin], XCB_ATOM_CARDINAL)) == pid) found = windows[i];
    }
    return found;
}

// The questions that name a window's application, asked together so that
// their answers cost one round trip.
struct ApplicationQuestions {
    xcb_get_property_cookie_t classes;
    xcb_get_property_cookie_t gtkApplicationId;
    xcb_get_property_cookie_t kdeDesktopFile;
    xcb_get_property_cookie_t pid;
};

ApplicationQuestions askApplication(xcb_connection_t *connection, const X11Atoms &atoms, std::uint32_t window) {
    return {ask(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, nameLength),
            ask(connection, window, atoms.gtkApplicationId, atoms.utf8String, nameLength),
            ask(connection, window, atoms.kdeDesktopFile, XCB_ATOM_ANY, nameLength),
            ask(connection, window, atoms.wmPid, XCB_ATOM_CARDINAL, 1)};
}

std::optional<RunningApplication> takeApplication(xcb_connection_t *connection, const X11Atoms &atoms,
                                                  const ApplicationQuestions &questions,
                                                  const DesktopApplications &entries) {
    const auto classes = take(connection, questions.classes, XCB_ATOM_STRING);
    const auto gtk = take(connection, questions.gtkApplicationId, atoms.utf8String);
    const auto kde = take(connection, questions.kdeDesktopFile, XCB_ATOM_ANY);
    const auto pidValue = take(connection, questions.pid, XCB_ATOM_CARDINAL);
    // WM_CLASS is two STRING texts, each ended by a NUL: instance, then class.
    std::optional<std::string> instance;
    std::optional<std::string> windowClass;
    if (classes) {
        const std::string &both = classes->bytes;
        const std::size_t split = both.find('\0');
        instance = stringPropertyText(std::string_view(both).substr(0, split));
        if (split != std::string::npos) windowClass = stringPropertyText(withoutTrailingNuls(both.substr(split + 1)));
    }
    std::optional<std::string> desktopId;
    if (gtk) desktopId = validUtf8(withoutTrailingNuls(gtk->bytes));
    if (!desktopId && kde && kde->format == 8) desktopId = validUtf8(withoutTrailingNuls(kde->bytes));
    const std::int64_t pid = firstCardinal(pidValue).value_or(0);
    if (!classes && !desktopId && pid == 0) return std::nullopt;
    return applicationOfWindow(pid, windowClass, instance, desktopId, entries);
}

}  // namespace

// The client list, read on a thread of its own.
class X11Workspace::ClientListReader {
public:
    struct ListedWindow {
        std::uint32_t window;
        std::int64_t pid;
    };
    using Left = std::function<void(std::vector<RunningApplication>)>;

    ClientListReader(xcb_connection_t *connection, std::uint32_t root, const X11Atoms &atoms,
                     const DesktopApplications &entries, Left left)
        : connection_(connection), root_(root), atoms_(atoms), entries_(entries), left_(std::move(left)) {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
        // Watched before the list is first read, so no change falls between.
        watchRoot(connection_, root_);
        std::vector<std::uint32_t> initial = windowList(connection_, root_, atoms_.clientList);
        thread_ = std::thread([this, initial = std::move(initial)] {
            ZurevEdavePlatform::Threads::giveWayToMainThread();
            run(initial);
        });
    }
    ~ClientListReader() {
        stopping_ = true;
        if (wake_[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
        }
        thread_.join();
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
        xcb_disconnect(connection_);
    }
    ClientListReader(const ClientListReader &) = delete;
    ClientListReader &operator=(const ClientListReader &) = delete;

    // The listed windows of the last reading with their process ids, in list
    // order; null until the list has been read once.
    std::shared_ptr<const std::vector<ListedWindow>> windows() const {
        std::lock_guard lock(windowsMutex_);
        return windows_;
    }

private:
    void run(const std::vector<std::uint32_t> &initial) {
        // The state at start: no application has left yet.
        read(initial, true);
        while (!stopping_) {
            // Every change that came in meanwhile is answered by one reading.
            bool changed = false;
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                    const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
                    if (notify->window == root_ && notify->atom == atoms_.clientList) changed = true;
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection_)) return;
            if (changed) {
                read(windowList(connection_, root_, atoms_.clientList), false);
                continue;
            }
            pollfd waits[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(waits, wake_[0] >= 0 ? 2 : 1, wake_[0] >= 0 ? -1 : 200);
        }
    }

    void read(const std::vector<std::uint32_t> &list, bool first) {
        // Windows that left are forgotten; only new ones are asked about.
        const std::unordered_set<std::uint32_t> listed(list.begin(), list.end());
        std::erase_if(known_, [&](const auto &entry) { return !listed.contains(entry.first); });
        std::vector<std::uint32_t> fresh;
        std::unordered_set<std::uint32_t> asked;
        for (std::uint32_t window : list)
            if (!known_.contains(window) && asked.insert(window).second) fresh.push_back(window);
        std::vector<ApplicationQuestions> questions;
        for (std::size_t begin = 0; begin < fresh.size(); begin += windowsPerBatch) {
            if (stopping_) return;
            const std::size_t end = std::min(fresh.size(), begin + windowsPerBatch);
            questions.clear();
            for (std::size_t i = begin; i < end; ++i) questions.push_back(askApplication(connection_, atoms_, fresh[i]));
            for (std::size_t i = begin; i < end; ++i)
                known_[fresh[i]] = takeApplication(connection_, atoms_, questions[i - begin], entries_);
        }

        std::map<std::string, RunningApplication> present;
        auto windows = std::make_shared<std::vector<ListedWindow>>();
        for (std::uint32_t window : list) {
            const auto found = known_.find(window);
            if (found == known_.end() || !found->second) continue;
            const RunningApplication &application = *found->second;
            windows->push_back({window, application.processIdentifier});
            if (application.bundleIdentifier) present.insert_or_assign(*application.bundleIdentifier, application);
        }
        {
            std::lock_guard lock(windowsMutex_);
            windows_ = std::move(windows);
        }
        std::vector<RunningApplication> gone;
        if (!first)
            for (const auto &[id, application] : present_)
                if (!present.contains(id)) gone.push_back(application);
        present_ = std::move(present);
        if (!gone.empty()) left_(std::move(gone));
    }

    xcb_connection_t *connection_;
    const std::uint32_t root_;
    const X11Atoms atoms_;
    const DesktopApplications &entries_;
    const Left left_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    // Read on the thread only.
    std::unordered_map<std::uint32_t, std::optional<RunningApplication>> known_;
    std::map<std::string, RunningApplication> present_;
    mutable std::mutex windowsMutex_;
    std::shared_ptr<const std::vector<ListedWindow>> windows_;
};

std::unique_ptr<X11Workspace> X11Workspace::connect(const std::optional<std::string> &displayName, QObject *parent,
                                                    std::vector<std::string> desktopFolders) {
    const char *name = displayName ? displayName->c_str() : std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    Connections connections;
    connections.events = xcb_connect(name, &connections.screen);
    connections.titles = xcb_connect(name, nullptr);
    connections.clientList = xcb_connect(name, nullptr);
    if (xcb_connection_has_error(connections.events) || xcb_connection_has_error(connections.titles) ||
        xcb_connection_has_error(connections.clientList)) {
        for (xcb_connection_t *connection : {connections.events, connections.titles, connections.clientList})
            xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Workspace>(new X11Workspace(connections, name, std::move(desktopFolders), parent));
}

X11Workspace::X11Workspace(Connections connections, std::string displayName, std::vector<std::string> desktopFolders,
                           QObject *parent)
    : Workspace(parent), events_(connections.events), titles_(connections.titles), atoms_(std::make_unique<X11Atoms>()) {
    if (desktopFolders.empty()) {
        entries_ = &DesktopApplications::shared();
    } else {
        ownedEntries_ = std::make_unique<DesktopApplications>(desktopFolders);
        entries_ = ownedEntries_.get();
    }
    root_ = rootOf(events_, connections.screen);
    atoms_->activeWindow = intern(events_, "_NET_ACTIVE_WINDOW");
    atoms_->clientList = intern(events_, "_NET_CLIENT_LIST");
    atoms_->wmPid = intern(events_, "_NET_WM_PID");
    atoms_->wmName = intern(events_, "_NET_WM_NAME");
    atoms_->utf8String = intern(events_, "UTF8_STRING");
    atoms_->gtkApplicationId = intern(events_, "_GTK_APPLICATION_ID");
    atoms_->kdeDesktopFile = intern(events_, "_KDE_NET_WM_DESKTOP_FILE");
    textConverter_ = std::make_unique<X11TextConverter>(std::move(displayName), atoms_->utf8String);
    watchRoot(events_, root_);

    clientList_ = std::make_unique<ClientListReader>(
        connections.clientList, root_, *atoms_, *entries_, [this](std::vector<RunningApplication> gone) {
            QMetaObject::invokeMethod(
                this, [this, gone = std::move(gone)] { applicationsLeft(gone); }, Qt::QueuedConnection);
        });

    // The state at start: no moments are posted for it.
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
    notifier_ = nullptr;
    clientList_.reset();
    xcb_disconnect(events_);
    std::lock_guard lock(titlesMutex_);
    textConverter_.reset();
    xcb_disconnect(titles_);
}

std::vector<std::string> X11Workspace::applicationCategories(const std::string &applicationID) const {
    const auto entry = entries_->find(applicationID);
    return entry ? entry->categories : std::vector<std::string>{};
}

std::optional<RunningApplication> X11Workspace::applicationOf(std::uint32_t window) const {
    if (window == 0) return std::nullopt;
    return takeApplication(events_, *atoms_, askApplication(events_, *atoms_, window), *entries_);
}

void X11Workspace::processPendingEvents() {
    // Reading the properties waits for replies, and events that come in
    // meanwhile are kept by the connection, not left on the socket: they wake
    // nothing, so they are taken here until none is left. The client list is
    // the reader's: its changes are passed over here.
    while (true) {
        bool activeChanged = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(events_)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (notify->window == root_ && notify->atom == atoms_->activeWindow) activeChanged = true;
            }
            std::free(event);
        }
        if (!activeChanged) return;
        refreshActiveWindow();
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
    if (previous) Q_EMIT didDeactivateApplication(*previous);
    if (application) Q_EMIT didActivateApplication(*application);
}

void X11Workspace::applicationsLeft(const std::vector<RunningApplication> &gone) {
    for (const RunningApplication &application : gone) {
        const bool frontmost = frontmost_ && frontmost_->bundleIdentifier == application.bundleIdentifier;
        if (frontmost) {
            // The list was read on another connection: when the active window
            // is listed again by now, its application came back meanwhile.
            const std::vector<std::uint32_t> listed = windowList(events_, root_, atoms_->clientList);
            // Events that came in during the reply wait in the connection.
            QMetaObject::invokeMethod(this, [this] { processPendingEvents(); }, Qt::QueuedConnection);
            if (std::find(listed.begin(), listed.end(), activeWindow_) != listed.end()) continue;
            frontmost_.reset();
        }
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
        // The last listed window of that process, as the reader last saw the
        // list, or as the list is now while the reader has not read it yet.
        window = 0;
        if (const auto listed = clientList_->windows()) {
            for (const ClientListReader::ListedWindow &entry : *listed)
                if (entry.pid == processIdentifier) window = entry.window;
        } else {
            window = lastWindowOfProcess(titles_, windowList(titles_, root_, atoms_->clientList), atoms_->wmPid,
                                         processIdentifier);
        }
    }
    if (window == 0) return std::nullopt;
    const auto netName = ask(titles_, window, atoms_->wmName, atoms_->utf8String, titleLength);
    const auto legacyName = ask(titles_, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, titleLength);
    const auto utf8 = take(titles_, netName, atoms_->utf8String);
    const auto legacy = take(titles_, legacyName, XCB_ATOM_ANY);
    if (utf8) return withoutTrailingNuls(utf8->bytes);
    if (!legacy) return std::nullopt;
    // STRING, COMPOUND_TEXT or UTF8_STRING; a title that cannot be read is no title.
    return textConverter_->toUtf8(legacy->type, legacy->format, withoutTrailingNuls(legacy->bytes));
}

}  // namespace ZurevEdaveMac
