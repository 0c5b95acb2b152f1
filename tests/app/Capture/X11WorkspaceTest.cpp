// The workspace on a real X server (Xvfb, started here on a free display, no
// window manager: the test sets the root and window properties itself) and
// logind and the screen saver on a private D-Bus bus (python3-dbusmock).

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>

#include "CaptureTestSupport.h"
#include "support/X11TestDesktop.h"
#include "app/Capture/X11Workspace.h"
#include "platform/Files.h"

using namespace ZurevEdaveMac;
using namespace CaptureTest;
namespace fs = std::filesystem;
using std::string;
using ZurevEdavePlatform::Uuid;
using ZurevEdaveTest::Desktop;
using ZurevEdaveTest::XServer;

namespace {

class X11WorkspaceTest : public ::testing::Test, public CaptureFixture {
protected:
    void SetUp() override {
        if (server_.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        desktopFolder_ = root / "applications";
        fs::create_directories(desktopFolder_);
    }
    std::unique_ptr<X11Workspace> connectWorkspace() {
        return X11Workspace::connect(server_.display(), nullptr, {desktopFolder_.string()});
    }
    // A recording store with titles on, on this workspace and the test's clock.
    void recordWith(X11Workspace &x11) {
        defaults->set(ActivityStore::enabledKey, true);
        defaults->set(ActivityStore::capturesTitlesKey, true);
        ActivityStore::Environment environment;
        environment.activityDirectory = activityFolder();
        environment.preferences = defaults;
        environment.v2Store = facts.get();
        environment.workspace = &x11;
        environment.clock = [this] { return clock; };
        store = std::make_unique<ActivityStore>(std::move(environment));
    }

    XServer server_;
    fs::path desktopFolder_;
};

TEST_F(X11WorkspaceTest, TheActiveWindowOpensASessionThatReachesTheDayFileTheFactStoreAndASecondDevice) {
    Desktop desktop(server_.display());
    const xcb_window_t editor = desktop.window("zeditor", "ZeEditor", 4242, string("设计稿.fig — 编辑"));
    const xcb_window_t terminal = desktop.window("xterm", "XTerm", 5151, std::nullopt, string("bash"));
    desktop.setClients({editor, terminal});

    std::unique_ptr<X11Workspace> x11 = connectWorkspace();
    ASSERT_TRUE(x11);
    EXPECT_FALSE(x11->frontmostApplication());
    EXPECT_TRUE(x11->isTrusted());
    // Titles come from _NET_WM_NAME, else the legacy name.
    EXPECT_EQ(x11->focusedWindowTitle(4242), "设计稿.fig — 编辑");
    EXPECT_EQ(x11->focusedWindowTitle(5151), "bash");
    EXPECT_FALSE(x11->focusedWindowTitle(9999));

    recordWith(*x11);
    ASSERT_FALSE(store->activeSession());

    desktop.setActive(editor);
    ASSERT_TRUE(spinUntil([&] { return store->activeSession().has_value(); }));
    EXPECT_EQ(store->activeSession()->bundleID, "ZeEditor");
    EXPECT_EQ(store->activeSession()->appName, "ZeEditor");
    EXPECT_EQ(store->activeSession()->windowTitle, "设计稿.fig — 编辑");
    const Uuid editorSession = store->activeSession()->id;

    clock = clock.addingSeconds(300);
    desktop.setActive(terminal);
    ASSERT_TRUE(spinUntil([&] { return store->sessions().size() == 1; }));
    EXPECT_EQ(store->activeSession()->bundleID, "XTerm");
    const ActivitySession stored = store->sessions().front();
    EXPECT_EQ(stored.id, editorSession);
    // The day file is written behind the switch.
    store->flushDayFiles();
    EXPECT_EQ(dayFile(ActivityDayFiles::dayKey(stored.start)), std::vector<ActivitySession>{stored});
    ASSERT_EQ(facts->rawEvents(std::vector<Uuid>{editorSession}).size(), 1u);

    // The terminal's last window goes: its session ends.
    clock = clock.addingSeconds(120);
    desktop.setClients({editor});
    ASSERT_TRUE(spinUntil([&] { return store->sessions().size() == 2; }));
    EXPECT_FALSE(store->activeSession());

    // A second device holds the editor session after a sync, as this
    // device's evidence.
    V2Store second(root / "second.sqlite", kMacB);
    for (const auto &batch : facts->localEventBatches()) ASSERT_TRUE(second.importEventBatch(batch, batch.id(), "h"));
    const auto arrived = second.rawEvents(std::vector<Uuid>{editorSession});
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived.front().originDeviceID, kMacA);
    EXPECT_EQ(arrived.front().persistedKind(), "appForeground");
    EXPECT_EQ(arrived.front().payload.appName, "ZeEditor");
    EXPECT_EQ(arrived.front().payload.windowTitle, "设计稿.fig — 编辑");
    EXPECT_EQ(arrived.front().timestamp, stored.start);
    EXPECT_EQ(arrived.front().payload.sessionEnd, stored.end);
}

TEST_F(X11WorkspaceTest, TheDesktopEntryNamesTheApplication) {
    std::ofstream(desktopFolder_ / "org.example.Zed.desktop")
        << "[Desktop Entry]\nName=Zed Editor\nName[zh_CN]=泽编辑器\nName[zh]=澤編輯器\nStartupWMClass=ZeEditor\n"
           "[Desktop Action new]\nName[zh_CN]=新窗口\n";
    std::ofstream(desktopFolder_ / "org.example.Notes.desktop")
        << "# notes\n[Desktop Entry]\nName[zh_TW]=筆記本\nName[zh] = 笔记\nName=Notes\nCategories=Office;\n";
    std::ofstream(desktopFolder_ / "org.gnome.Calculator.desktop")
        << "[Desktop Entry]\r\nName=Calculator\r\nCategories=GNOME;GTK;Utility;Calculator;\r\n";
    std::ofstream(desktopFolder_ / "viewer.desktop") << "[Desktop Entry]\nName[zh_CN]=\nName=Image\\sViewer\n";
    const ZurevEdavePlatform::DesktopApplications entries({desktopFolder_.string()});
    EXPECT_EQ(entries.byID("org.example.Notes")->categories, (std::vector<string>{"Office"}));
    EXPECT_EQ(entries.byID("org.gnome.Calculator")->categories,
              (std::vector<string>{"GNOME", "GTK", "Utility", "Calculator"}));

    struct Case {
        const char *how;
        std::optional<string> windowClass, instance, desktopFileId;
        RunningApplication expected;
    };
    const std::optional<string> none;
    const Case cases[] = {
        {"the entry's window class; zh_CN before zh and the plain name", string("ZeEditor"), string("zeditor"), none,
         {string("泽编辑器"), string("org.example.Zed"), 7}},
        {"a desktop-file id; zh before the plain name, no other locale", string("notes"), none,
         string("org.example.Notes.desktop"), {string("笔记"), string("org.example.Notes"), 7}},
        {"an entry named after the window class", string("org.gnome.Calculator"), string("gnome-calculator"), none,
         {string("Calculator"), string("org.gnome.Calculator"), 7}},
        {"an entry named after the instance; an empty name counts as none", string("Viewer"), string("viewer"),
         none, {string("Image Viewer"), string("viewer"), 7}},
        {"no entry: the class", string("XTerm"), string("xterm"), none, {string("XTerm"), string("XTerm"), 7}},
        {"no entry and no class: the instance", none, string("tool"), none, {string("tool"), string("tool"), 7}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(applicationOfWindow(7, c.windowClass, c.instance, c.desktopFileId, entries), c.expected) << c.how;

    // Through the display: the window's class finds its entry.
    Desktop desktop(server_.display());
    const xcb_window_t window = desktop.window("zeditor", "ZeEditor", 77, string("草稿"));
    desktop.setClients({window});
    std::unique_ptr<X11Workspace> x11 = connectWorkspace();
    ASSERT_TRUE(x11);
    std::optional<RunningApplication> activated;
    QObject::connect(x11.get(), &Workspace::didActivateApplication,
                     [&](const RunningApplication &application) { activated = application; });
    desktop.setActive(window);
    ASSERT_TRUE(spinUntil([&] { return activated.has_value(); }));
    EXPECT_EQ(activated->bundleIdentifier, "org.example.Zed");
    EXPECT_EQ(activated->localizedName, "泽编辑器");
    EXPECT_EQ(x11->frontmostApplication(), activated);
}

// A window manager lists a window and then makes it active. When the second
// change reaches the workspace while it is still reading the first, that
// switch must be noticed then, not at some later change of the desktop.
// A desktop whose window manager lists no window yet (the first moments of a
// session) is read as an empty list, not as a copy from nowhere.
TEST_F(X11WorkspaceTest, AnEmptyClientListIsNoWindowAtAll) {
    Desktop desktop(server_.display());
    desktop.setClients({});
    std::unique_ptr<X11Workspace> x11 = connectWorkspace();
    ASSERT_TRUE(x11);
    const xcb_window_t editor = desktop.window("zeditor", "ZeEditor", 4242, string("草稿"));
    desktop.setClients({editor});
    desktop.setActive(editor);
    EXPECT_TRUE(spinUntil([&] {
        const auto front = x11->frontmostApplication();
        return front && front->processIdentifier == 4242;
    }));
}

TEST_F(X11WorkspaceTest, AnActivationThatArrivesWhileTheListIsReadIsNoticed) {
    Desktop desktop(server_.display());
    const xcb_window_t editor = desktop.window("zeditor", "ZeEditor", 4242, string("草稿"));
    const xcb_window_t terminal = desktop.window("xterm", "XTerm", 5151, string("bash"));
    desktop.setClients({editor});
    std::unique_ptr<X11Workspace> x11 = connectWorkspace();
    ASSERT_TRUE(x11);

    // The window manager holds the server while it changes both properties,
    // so the workspace's reading of the list waits until the activation has
    // been sent as well.
    std::thread manager([&] {
        xcb_connection_t *wm = xcb_connect(server_.display().c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(wm)).data->root;
        const auto atom = [&](const char *name) {
            auto *reply = xcb_intern_atom_reply(wm, xcb_intern_atom(wm, 0, std::strlen(name), name), nullptr);
            const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
            std::free(reply);
            return value;
        };
        const xcb_atom_t clients = atom("_NET_CLIENT_LIST");
        const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
        const auto sync = [&] { std::free(xcb_get_input_focus_reply(wm, xcb_get_input_focus(wm), nullptr)); };
        xcb_grab_server(wm);
        const xcb_window_t both[] = {editor, terminal};
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, root, clients, XCB_ATOM_WINDOW, 32, 2, both);
        sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, root, active, XCB_ATOM_WINDOW, 32, 1, &terminal);
        sync();
        xcb_ungrab_server(wm);
        sync();
        xcb_disconnect(wm);
    });
    const bool noticed = spinUntil([&] {
        const auto front = x11->frontmostApplication();
        return front && front->processIdentifier == 5151;
    });
    manager.join();
    EXPECT_TRUE(noticed);
}

// WM_NAME as programs set it: Latin-1 STRING, UTF8_STRING, COMPOUND_TEXT (see
// the xterm below); a title in an encoding nobody can read is no title.
TEST_F(X11WorkspaceTest, WindowNamesAreReadInTheirOwnEncoding) {
    Desktop desktop(server_.display());
    std::unique_ptr<X11Workspace> x11 = connectWorkspace();
    ASSERT_TRUE(x11);
    struct Case {
        const char *property;
        const char *type;
        string bytes;
        std::optional<string> title;
    };
    const Case cases[] = {
        {"WM_NAME", "STRING", "Caf\xe9 cr\xe8me", string("Café crème")},
        {"WM_NAME", "UTF8_STRING", "构建日志", string("构建日志")},
        {"WM_NAME", "X-UNHEARD-OF-ENCODING", "\x01\x02", std::nullopt},
        {"_NET_WM_NAME", "UTF8_STRING", "", string("")},
    };
    std::uint32_t pid = 6000;
    for (const Case &c : cases) {
        const xcb_window_t window = desktop.window("tool", "Tool", ++pid, std::nullopt);
        desktop.setText(window, c.property, c.type, c.bytes);
        desktop.setActive(window);
        EXPECT_EQ(x11->focusedWindowTitle(pid), c.title) << c.type;
    }
    // No name at all.
    const xcb_window_t unnamed = desktop.window("tool", "Tool", ++pid, std::nullopt);
    desktop.setActive(unnamed);
    EXPECT_EQ(x11->focusedWindowTitle(pid), std::nullopt);
}

// A real xterm (Debian's package, started with a Chinese title in a UTF-8
// locale, which it sets as COMPOUND_TEXT in WM_NAME only) and a window of
// Chromium's class, named by their real desktop entries: xterm's installed
// one and Chromium's as its package ships it.
TEST_F(X11WorkspaceTest, AnXtermAndChromiumAreRecordedByTheirEntriesNamesCategoriesAndTitles) {
    ASSERT_TRUE(fs::exists("/usr/share/applications/debian-xterm.desktop") && fs::exists("/usr/bin/xterm"))
        << "xterm is not installed (scripts/setup installs it)";
    fs::copy_file(fs::path(ZurevEdaveTest::fixtureDir()) / "desktop-entries" / "chromium.desktop",
                  desktopFolder_ / "chromium.desktop");
    QProcess xterm;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(server_.display()));
    environment.insert("LANG", "C.UTF-8");
    environment.insert("LC_ALL", "C.UTF-8");
    xterm.setProcessEnvironment(environment);
    xterm.start("/usr/bin/xterm", {"-T", "编译 项目 — make", "-e", "sleep", "60"});
    ASSERT_TRUE(xterm.waitForStarted(5000));
    Desktop desktop(server_.display());
    std::optional<xcb_window_t> terminal;
    ASSERT_TRUE(spinUntil([&] { return (terminal = desktop.windowOfProcess(xterm.processId())).has_value(); }, 15000));
    const xcb_window_t browser = desktop.window("chromium", "Chromium", 7070, string("新标签页 - Chromium"));
    desktop.setClients({*terminal, browser});

    std::unique_ptr<X11Workspace> x11 =
        X11Workspace::connect(server_.display(), nullptr, {desktopFolder_.string(), "/usr/share/applications"});
    ASSERT_TRUE(x11);
    recordWith(*x11);

    desktop.setActive(*terminal);
    ASSERT_TRUE(spinUntil([&] { return store->activeSession().has_value(); }));
    const ActivitySession terminalSession = *store->activeSession();
    EXPECT_EQ(terminalSession.appName, "XTerm");
    EXPECT_EQ(terminalSession.bundleID, "debian-xterm");
    EXPECT_EQ(terminalSession.windowTitle, "编译 项目 — make");
    EXPECT_EQ(terminalSession.category, "工作") << "TerminalEmulator";

    clock = clock.addingSeconds(120);
    desktop.setActive(browser);
    ASSERT_TRUE(spinUntil([&] { return store->sessions().size() == 1; }));
    EXPECT_EQ(store->activeSession()->appName, "Chromium 网页浏览器");
    EXPECT_EQ(store->activeSession()->bundleID, "chromium");
    EXPECT_EQ(store->activeSession()->category, "浏览");
    const auto stored = facts->rawEvents(std::vector<Uuid>{terminalSession.id});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().payload.windowTitle, "编译 项目 — make");
    EXPECT_EQ(stored.front().payload.appName, "XTerm");

    xterm.kill();
    xterm.waitForFinished(5000);
}

// A private bus with logind mocked on it.
class MockedLogind {
public:
    MockedLogind() {
        bus_.setProgram("dbus-daemon");
        bus_.setArguments({"--session", "--nofork", "--print-address=1"});
        bus_.start();
        if (!bus_.waitForStarted(5000)) return;
        if (!spinUntil([&] { return bus_.canReadLine(); }, 10000)) return;
        address_ = bus_.readLine().trimmed();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address_);
        mock_.setProcessEnvironment(environment);
        mock_.setProgram("/usr/bin/python3");
        mock_.setArguments({"-m", "dbusmock", "--template", "logind"});
        mock_.start();
        if (!mock_.waitForStarted(5000)) return;
        connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "ze-capture-test"));
        ready_ = spinUntil(
                     [&] {
                         return connection_->interface()->isServiceRegistered("org.freedesktop.login1").value() ||
                                mock_.state() == QProcess::NotRunning;
                     },
                     20000) &&
                 mock_.state() != QProcess::NotRunning;
    }
    ~MockedLogind() {
        connection_.reset();
        QDBusConnection::disconnectFromBus("ze-capture-test");
        for (QProcess *process : {&mock_, &bus_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) process->kill();
        }
    }
    bool ready() const { return ready_; }
    QDBusConnection &bus() { return *connection_; }

    QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QVariantList &args) {
        QDBusMessage message = QDBusMessage::createMethodCall("org.freedesktop.login1", path, interface, method);
        message.setArguments(args);
        return connection_->call(message, QDBus::Block, 5000);
    }

private:
    QProcess bus_;
    QProcess mock_;
    QString address_;
    std::unique_ptr<QDBusConnection> connection_;
    bool ready_ = false;
};

TEST(DesktopSessionSignalsTest, LogindAndTheScreenSaverBecomeWorkspaceMoments) {
    application();
    MockedLogind logind;
    if (!logind.ready()) GTEST_SKIP() << "no private bus with the logind mock";
    const QDBusMessage added = logind.call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession",
                                           {QString("c7"), QString("seat0"), 1000u, QString("ze"), true});
    ASSERT_NE(added.type(), QDBusMessage::ErrorMessage) << added.errorMessage().toStdString();

    ScriptedWorkspace workspace;
    std::vector<string> moments;
    QObject::connect(&workspace, &Workspace::willSleep, [&] { moments.push_back("willSleep"); });
    QObject::connect(&workspace, &Workspace::didWake, [&] { moments.push_back("didWake"); });
    QObject::connect(&workspace, &Workspace::screensDidSleep, [&] { moments.push_back("screensDidSleep"); });
    QObject::connect(&workspace, &Workspace::screensDidWake, [&] { moments.push_back("screensDidWake"); });
    QObject::connect(&workspace, &Workspace::sessionDidResignActive, [&] { moments.push_back("resignActive"); });
    QObject::connect(&workspace, &Workspace::sessionDidBecomeActive, [&] { moments.push_back("becomeActive"); });
    DesktopSessionSignals signals(workspace, logind.bus(), logind.bus(), string("c7"));

    auto emitSleep = [&](bool start) {
        logind.call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "EmitSignal",
                    {QString("org.freedesktop.login1.Manager"), QString("PrepareForSleep"), QString("b"),
                     QVariant::fromValue(QVariantList{start})});
    };
    auto waitFor = [&](std::size_t count) { return spinUntil([&] { return moments.size() >= count; }); };
    emitSleep(true);
    ASSERT_TRUE(waitFor(1));
    emitSleep(false);
    ASSERT_TRUE(waitFor(2));
    logind.call("/org/freedesktop/login1/session/c7", "org.freedesktop.login1.Session", "Lock", {});
    ASSERT_TRUE(waitFor(3));
    logind.call("/org/freedesktop/login1/session/c7", "org.freedesktop.login1.Session", "Unlock", {});
    ASSERT_TRUE(waitFor(4));
    logind.call("/org/freedesktop/login1/session/c7", "org.freedesktop.DBus.Mock", "UpdateProperties",
                {QString("org.freedesktop.login1.Session"), QVariantMap{{"Active", false}}});
    ASSERT_TRUE(waitFor(5));
    QDBusMessage saver =
        QDBusMessage::createSignal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged");
    saver << true;
    logind.bus().send(saver);
    ASSERT_TRUE(waitFor(6));
    EXPECT_EQ(moments, (std::vector<string>{"willSleep", "didWake", "screensDidSleep", "screensDidWake", "resignActive",
                                            "screensDidSleep"}));
}

}  // namespace
