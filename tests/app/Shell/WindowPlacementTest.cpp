// The main window hidden by its close button and shown again comes back where
// the user left it, under a real window manager (Openbox on Xvfb), which
// places a window shown again anew unless the window says where it goes.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/Presentation/AppServices.h"
#include "app/Shell/MainWindow.h"
#include "support/EventLoop.h"
#include "support/WidgetTests.h"
#include "support/X11TestDesktop.h"

using namespace ZurevEdaveMac;
namespace fs = std::filesystem;

namespace {

constexpr const char *childVariable = "ZE_WINDOW_PLACEMENT_CHILD";

xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A window manager runs when the root names its check window.
bool managerRuns(const std::string &display) {
    xcb_connection_t *connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t check = atomNamed(connection, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = reply && xcb_get_property_value_length(reply) > 0;
    std::free(reply);
    xcb_disconnect(connection);
    return runs;
}

// What a drag of the title bar does: the window manager moves the window.
void moveAsTheUserWould(QWidget &window, QPoint to) {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window.winId());
    event.type = atomNamed(connection, "_NET_MOVERESIZE_WINDOW");
    // x and y given, asked for by the user (source 2).
    event.data.data32[0] = (1u << 8) | (1u << 9) | (2u << 12);
    event.data.data32[1] = static_cast<std::uint32_t>(to.x());
    event.data.data32[2] = static_cast<std::uint32_t>(to.y());
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
}

// The window's position once the manager has stopped moving it: the same
// after ten round trips to the X server in a row, each of which delivers
// what the manager sent before it.
QPoint restingPosition(QWidget &window) {
    QPoint last = window.pos();
    int unchanged = 0;
    ZurevEdaveTest::waitUntil([&] {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
        QCoreApplication::processEvents();
        unchanged = window.pos() == last ? unchanged + 1 : 0;
        last = window.pos();
        return unchanged >= 10;
    }, 5000);
    return last;
}

}  // namespace

// The child: the main window on the X display of the test below.
TEST(WindowPlacementChildProcess, Run) {
    if (!std::getenv(childVariable)) GTEST_SKIP() << "runs only as the child of the window placement test";
    static int argc = 1;
    static char name[] = "AppShellTests";
    static char *argv[] = {name, nullptr};
    QApplication application(argc, argv);
    AppServices services;
    MainWindow window(services, {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint placed = restingPosition(window);

    moveAsTheUserWould(window, placed + QPoint(180, 120));
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return window.pos() != placed; }, 5000)) << "the manager did not move it";
    const QPoint moved = restingPosition(window);

    window.close();
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !window.isVisible(); }, 2000));
    window.reopen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Where the window comes back, once the manager has placed it; a window
    // put anywhere else never gets there.
    const bool back = ZurevEdaveTest::waitUntil([&] { return window.pos() == moved; }, 5000);
    std::printf("placed %d,%d moved %d,%d reopened %d,%d\n", placed.x(), placed.y(), moved.x(), moved.y(),
                window.pos().x(), window.pos().y());
    EXPECT_TRUE(back);
    EXPECT_EQ(restingPosition(window), moved);
}

TEST(WindowPlacement, AHiddenMainWindowReopensWhereTheUserLeftIt) {
    if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "no window manager installed";
    ZurevEdaveTest::widgetApplication();  // serves the processes' output
    ZurevEdaveTest::X11Test::XServer server("1600x1000x24");
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(server.display()));

    QProcess manager;
    manager.setProcessEnvironment(environment);
    manager.setProcessChannelMode(QProcess::MergedChannels);
    manager.start("openbox", {"--sm-disable"});
    ASSERT_TRUE(manager.waitForStarted(10'000));
    ASSERT_TRUE(ZurevEdaveTest::X11Test::spinUntil([&] { return managerRuns(server.display()); }, 10'000))
        << manager.readAll().toStdString();

    QProcess child;
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(childVariable, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                {"--gtest_filter=WindowPlacementChildProcess.Run"});
    ASSERT_TRUE(child.waitForStarted(10'000));
    const bool finished = child.waitForFinished(60'000);
    const std::string output = child.readAll().toStdString();
    manager.terminate();
    manager.waitForFinished(5000);
    ASSERT_TRUE(finished) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("reopened"), std::string::npos) << output;
}
