// A hostile desktop on a real X server: 5,000 windows whose client list is
// rewritten ten times a second by another client, while the user switches
// between two applications. A probe timer measures the main loop's longest
// gap.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "CaptureTestSupport.h"
#include "app/Capture/X11Workspace.h"
#include "support/X11TestDesktop.h"

using namespace ZurevEdaveMac;
using namespace CaptureTest;
using std::string;
using ZurevEdaveTest::XServer;

namespace {

// The other client: maps thousands of windows, keeps rewriting the list with
// a few of them left out in turn, and plays the window manager for the two
// windows the user switches between.
class CrowdingClient {
public:
    CrowdingClient(const string &display, std::size_t windows) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        clientList_ = atom("_NET_CLIENT_LIST");
        activeWindow_ = atom("_NET_ACTIVE_WINDOW");
        const xcb_atom_t pid = atom("_NET_WM_PID");
        for (std::size_t i = 0; i < windows; ++i) {
            const xcb_window_t window = xcb_generate_id(connection_);
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 10, 10, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            const string name = "crowd" + std::to_string(i);
            const string classes = name + '\0' + "Crowd" + std::to_string(i) + '\0';
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                classes.size(), classes.data());
            const std::uint32_t process = 100000 + static_cast<std::uint32_t>(i);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, pid, XCB_ATOM_CARDINAL, 32, 1, &process);
            xcb_map_window(connection_, window);
            crowd_.push_back(window);
        }
        sync();
    }
    ~CrowdingClient() {
        stop();
        xcb_disconnect(connection_);
    }

    // The user's windows are always listed, first.
    void setUserWindows(std::vector<xcb_window_t> windows) { user_ = std::move(windows); }
    void writeList(std::size_t round) {
        std::vector<xcb_window_t> list = user_;
        for (std::size_t i = 0; i < crowd_.size(); ++i)
            if ((i + round) % 97 != 0) list.push_back(crowd_[i]);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, clientList_, XCB_ATOM_WINDOW, 32, list.size(),
                            list.data());
        sync();
    }
    // Ten rewrites a second for the given number of rounds (it ends by
    // itself, so a stalled main loop is measured, not waited for forever);
    // the given window becomes active at the given time.
    void start(std::size_t rounds, std::vector<std::pair<int, xcb_window_t>> activations) {
        thread_ = std::thread([this, rounds, activations] {
            const auto begin = std::chrono::steady_clock::now();
            std::size_t next = 0;
            for (std::size_t round = 1; round <= rounds && !stopping_; ++round) {
                writeList(round);
                ++rewrites_;
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - begin)
                                         .count();
                if (next < activations.size() && elapsed >= activations[next].first) {
                    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, activeWindow_, XCB_ATOM_WINDOW, 32,
                                        1, &activations[next].second);
                    sync();
                    ++next;
                }
                std::this_thread::sleep_until(begin + std::chrono::milliseconds(100 * round));
            }
        });
    }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int rewrites() const { return rewrites_; }

private:
    xcb_atom_t atom(const char *name) {
        auto *reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t *connection_;
    xcb_window_t root_;
    xcb_atom_t clientList_;
    xcb_atom_t activeWindow_;
    std::vector<xcb_window_t> crowd_;
    std::vector<xcb_window_t> user_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> rewrites_{0};
};

// A folder of its own on the memory file system (else under `fallback`),
// removed at the end.
struct MemoryFolder {
    explicit MemoryFolder(const std::filesystem::path &fallback) {
        const std::filesystem::path shm = "/dev/shm";
        std::error_code error;
        const bool usable = std::filesystem::is_directory(shm, error) && ::access(shm.c_str(), W_OK) == 0;
        path = (usable ? shm : fallback) / ("ze-capture-" + ZurevEdavePlatform::Uuid::random().uuidString());
        std::filesystem::create_directories(path);
    }
    ~MemoryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

class X11CrowdedDesktopTest : public ::testing::Test, public CaptureFixture {
protected:
    void SetUp() override {
        if (server_.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    }
    XServer server_;
};

TEST_F(X11CrowdedDesktopTest, FiveThousandWindowsRewrittenTenTimesASecondLeaveTheMainLoopFreeAndSessionsRecorded) {
    ZurevEdaveTest::Desktop desktop(server_.display());
    const xcb_window_t editor = desktop.window("zeditor", "ZeEditor", 4242, string("草稿"));
    const xcb_window_t terminal = desktop.window("xterm", "XTerm", 5151, string("bash"));
    CrowdingClient crowd(server_.display(), 5000);
    crowd.setUserWindows({editor, terminal});
    crowd.writeList(0);

    // The sessions are stored in a memory-backed folder where there is one:
    // the probe is to see the main loop, not a shared disk's flush latency
    // (closing a session flushes its day file and the fact store).
    const MemoryFolder memory(root);
    V2Store memoryFacts(memory.path / "facts.sqlite", kMacA);
    std::unique_ptr<X11Workspace> x11 = X11Workspace::connect(server_.display(), nullptr, {root.string()});
    ASSERT_TRUE(x11);
    defaults->set(ActivityStore::enabledKey, true);
    ActivityStore::Environment environment;
    environment.activityDirectory = memory.path / "Activity";
    environment.preferences = defaults;
    environment.v2Store = &memoryFacts;
    environment.workspace = x11.get();
    // The real clock: the sessions last as long as the test lets them.
    const auto recorder = std::make_unique<ActivityStore>(std::move(environment));

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    const auto runFor = [](int milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // What a loaded machine alone costs the probe, measured in the same run
    // before the crowd moves: the stall allowed is over and above it.
    sinceTick.start();
    probe.start();
    runFor(1000);
    const qint64 machineGap = longestGap;
    longestGap = 0;
    sinceTick.restart();
    // The user works in the editor, then the terminal, then the editor again.
    crowd.start(45, {{500, editor}, {2000, terminal}, {3500, editor}});
    runFor(4500);
    probe.stop();
    crowd.stop();

    EXPECT_GE(crowd.rewrites(), 40);
    EXPECT_LT(longestGap, 100 + 2 * machineGap) << "the main loop stalled (the machine alone: " << machineGap << " ms)";
    ASSERT_EQ(recorder->sessions().size(), 2u);
    EXPECT_EQ(recorder->sessions()[0].bundleID, "ZeEditor");
    EXPECT_EQ(recorder->sessions()[1].bundleID, "XTerm");
    for (const ActivitySession &session : recorder->sessions()) {
        EXPECT_GE(session.end.secondsSince(session.start), 1) << session.bundleID;
        EXPECT_LE(session.end.secondsSince(session.start), 3) << session.bundleID;
        EXPECT_EQ(memoryFacts.rawEvents(std::vector<ZurevEdavePlatform::Uuid>{session.id}).size(), 1u);
    }
    ASSERT_TRUE(recorder->activeSession());
    EXPECT_EQ(recorder->activeSession()->bundleID, "ZeEditor");
}

}  // namespace
