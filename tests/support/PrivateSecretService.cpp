#include "support/PrivateSecretService.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Keychain.h"

namespace ZurevEdaveTest {

namespace {

namespace fs = std::filesystem;

// Runs `argv` with `environment` added to this process's; `input` is written
// to its standard input, which is then closed. 0 when it could not start.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::pair<std::string, std::string>> &environment,
            const std::string &input) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return 0;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return 0;
    }
    if (pid == 0) {
        ::dup2(pipeFds[0], STDIN_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        for (const auto &[name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char *> args;
        for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    if (!input.empty()) (void)!::write(pipeFds[1], input.data(), input.size());
    ::close(pipeFds[1]);
    return pid;
}

bool exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

class Daemons {
public:
    ~Daemons() {
        for (pid_t pid : {keyring, bus})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }

    bool start(bool withKeyring, std::string &whyNot) {
        char pattern[] = "/tmp/ze-secret-service-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return fail(whyNot, "no temporary folder");
        folder = pattern;
        for (const char *sub : {"home", "data", "config", "runtime"}) fs::create_directories(folder / sub);
        fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);

        // Without service folders the bus never starts a daemon of the system's
        // on its own, with another environment.
        const fs::path socket = folder / "bus";
        std::ofstream(folder / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << socket.string()
            << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        bus = spawn({"dbus-daemon", "--nofork", "--config-file=" + (folder / "bus.conf").string()}, {}, {});
        if (bus == 0) return fail(whyNot, "dbus-daemon could not be started");
        if (!waitFor([&] { return fs::exists(socket); }, [&] { return exited(bus); }))
            return fail(whyNot, "dbus-daemon did not open its socket (is dbus-daemon installed?)");
        const std::string address = "unix:path=" + socket.string();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        std::vector<std::string> keyringArgs = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
        if (withKeyring) keyringArgs.push_back("--unlock");
        keyring = spawn(keyringArgs,
                        {{"DBUS_SESSION_BUS_ADDRESS", address},
                         {"HOME", (folder / "home").string()},
                         {"XDG_DATA_HOME", (folder / "data").string()},
                         {"XDG_CONFIG_HOME", (folder / "config").string()},
                         {"XDG_RUNTIME_DIR", (folder / "runtime").string()}},
                        withKeyring ? "zurevedave-test\n" : "");
        if (keyring == 0) return fail(whyNot, "gnome-keyring-daemon could not be started");
        if (!waitFor([] { return ZurevEdavePlatform::SecretServiceKeychain::available(); },
                     [&] { return exited(keyring); }))
            return fail(whyNot, "gnome-keyring-daemon did not answer on the private bus (is gnome-keyring installed?)");
        return true;
    }

    pid_t bus = 0;
    pid_t keyring = 0;
    fs::path folder;

private:
    static bool fail(std::string &whyNot, const std::string &reason) {
        whyNot = reason;
        return false;
    }
    template <typename Ready, typename Gone>
    static bool waitFor(Ready ready, Gone gone) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready()) return true;
            if (gone()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

bool start(bool withKeyring, std::string &whyNot) {
    static Daemons daemons;
    static std::optional<std::string> failure;
    static const bool keyringMode = withKeyring;
    static const bool started = [&] {
        std::string reason;
        if (daemons.start(withKeyring, reason)) return true;
        failure = reason;
        return false;
    }();
    if (keyringMode != withKeyring) {
        whyNot = "this process already runs the other kind of Secret Service";
        return false;
    }
    if (!started) whyNot = failure.value_or("not started");
    return started;
}

}  // namespace

bool startPrivateSecretService(std::string &whyNot) {
    return start(true, whyNot);
}

bool startPrivateSecretServiceWithoutKeyring(std::string &whyNot) {
    return start(false, whyNot);
}

}  // namespace ZurevEdaveTest
