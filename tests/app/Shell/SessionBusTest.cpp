// Without a session bus the application starts none. A D-Bus client of the
// process (the toolkit's own, the appearance portal's, the Secret Service's)
// would otherwise start a bus on the X display that outlives the application.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/Shell/ZurevEdaveMacApp.h"
#include "platform/Keychain.h"
#include "platform/Uuid.h"
#include "support/WidgetTests.h"
#include "support/X11TestDesktop.h"

using namespace ZurevEdaveMac;
namespace fs = std::filesystem;

namespace {

constexpr const char *childMarkVariable = "ZE_SESSION_BUS_CHILD";

// The processes whose environment holds the marker: whatever a child started
// inherits it.
std::vector<pid_t> markedProcesses(const std::string &marker) {
    const std::string wanted = std::string(childMarkVariable) + "=" + marker;
    std::vector<pid_t> found;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "environ", std::ios::binary);
        const std::string environ((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::size_t start = 0;
        while (start < environ.size()) {
            std::size_t end = environ.find('\0', start);
            if (end == std::string::npos) end = environ.size();
            if (environ.compare(start, end - start, wanted) == 0) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
            start = end + 1;
        }
    }
    return found;
}

}  // namespace

// The child: the application's start up to its first D-Bus client, on the
// X display and without a session bus.
TEST(SessionBusChildProcess, Run) {
    if (!std::getenv(childMarkVariable)) GTEST_SKIP() << "runs only as the child of the session bus test";
    ZurevEdaveMacApp::prepareProcess();
    static int argc = 1;
    static char name[] = "AppShellTests";
    static char *argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const bool connected = QDBusConnection::sessionBus().isConnected();
    std::printf("session bus: %s\n", connected ? "connected" : "none");
    EXPECT_FALSE(ZurevEdavePlatform::Keychain::sessionBusExists());
}

TEST(SessionBus, WithoutOneTheApplicationLeavesNoBusBehind) {
    ZurevEdaveTest::widgetApplication();  // serves the processes' output
    ZurevEdaveTest::X11Test::XServer server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    const std::string marker = ZurevEdavePlatform::Uuid::random().uuidString();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("DISPLAY", QString::fromStdString(server.display()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(childMarkVariable, QString::fromStdString(marker));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                {"--gtest_filter=SessionBusChildProcess.Run"});
    ASSERT_TRUE(child.waitForStarted(10'000));
    ASSERT_TRUE(child.waitForFinished(60'000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("session bus: none"), std::string::npos) << output;

    // Whatever the child started is gone with it; a bus started on its behalf
    // would live on with the display.
    const std::vector<pid_t> left = markedProcesses(marker);
    for (pid_t process : left) ::kill(process, SIGTERM);
    EXPECT_TRUE(left.empty()) << left.size() << " process(es) outlived the application";
}
