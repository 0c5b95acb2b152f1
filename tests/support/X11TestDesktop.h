#pragma once

// A real X server for tests (Xvfb on a display number it finds free itself, no
// window manager) and the window and root properties a client and a window
// manager would set, written by the test.

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/EventLoop.h"

namespace ZurevEdaveTest {

namespace X11Test {
using std::string;

using ZurevEdaveTest::spinUntil;

// An Xvfb server on a display number it finds free itself (it writes the
// number it took to its standard output).
class XServer {
public:
    // `screen`: width x height x depth of the one screen.
    explicit XServer(const char *screen = "320x240x24") {
        process_.setProgram("Xvfb");
        process_.setArguments({"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", screen});
        process_.start();
        if (!process_.waitForStarted(5000)) return;
        // Waited on directly: a test may make its server before any
        // application object (and so any event loop) exists.
        QElapsedTimer started;
        started.start();
        while (!process_.canReadLine() && process_.state() != QProcess::NotRunning && started.elapsed() < 15000)
            process_.waitForReadyRead(100);
        if (!process_.canReadLine()) return;
        const QByteArray number = process_.readLine().trimmed();
        if (number.isEmpty()) return;
        display_ = ":" + number.toStdString();
        if (!spinUntil([&] { return connectionWorks(); }, 10000)) display_.clear();
    }
    ~XServer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) process_.kill();
        }
    }
    const string &display() const { return display_; }

private:
    bool connectionWorks() const {
        xcb_connection_t *connection = xcb_connect(display_.c_str(), nullptr);
        const bool works = !xcb_connection_has_error(connection);
        xcb_disconnect(connection);
        return works;
    }
    string display_;
    QProcess process_;
};

// What a client and a window manager would set, written by the test.
class Desktop {
public:
    explicit Desktop(const string &display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~Desktop() { xcb_disconnect(connection_); }

    xcb_window_t window(const string &instance, const string &windowClass, std::uint32_t pid,
                        const std::optional<string> &utf8Title,
                        const std::optional<string> &legacyTitle = std::nullopt) {
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const string classes = instance + '\0' + windowClass + '\0';
        set(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, classes.size(), classes.data());
        set(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (utf8Title) set(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, utf8Title->size(), utf8Title->data());
        if (legacyTitle) set(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, legacyTitle->size(), legacyTitle->data());
        return window;
    }
    void setTitle(xcb_window_t window, const string &title) {
        set(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, title.size(), title.data());
    }
    void setClients(const std::vector<xcb_window_t> &windows) {
        set(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, windows.size(), windows.data());
    }
    void setActive(xcb_window_t window) { set(root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window); }
    // A property of 8-bit text of any type ("STRING", "COMPOUND_TEXT" …).
    void setText(xcb_window_t window, const char *property, const char *type, const string &bytes) {
        set(window, atom(property), atom(type), 8, bytes.size(), bytes.data());
    }
    // The top-level window whose _NET_WM_PID is `pid`, once a program has made one.
    std::optional<xcb_window_t> windowOfProcess(std::uint32_t pid) {
        std::optional<xcb_window_t> found;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) return found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, children[i], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            if (reply && xcb_get_property_value_length(reply) == 4 &&
                *static_cast<const std::uint32_t *>(xcb_get_property_value(reply)) == pid)
                found = children[i];
            std::free(reply);
        }
        std::free(tree);
        return found;
    }

private:
    xcb_atom_t atom(const char *name) {
        auto *reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        if (!reply) return XCB_ATOM_NONE;
        const xcb_atom_t value = reply->atom;
        std::free(reply);
        return value;
    }
    void set(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::size_t count,
             const void *data) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, format,
                            static_cast<std::uint32_t>(count), data);
        xcb_aux_sync();
    }
    void xcb_aux_sync() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t *connection_;
    xcb_window_t root_;
};

}  // namespace X11Test

using X11Test::Desktop;
using X11Test::XServer;

}  // namespace ZurevEdaveTest
