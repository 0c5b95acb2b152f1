#pragma once

// Runs the current test again in a fresh process of the same program, for
// tests that need process-wide state of their own (a session bus, the
// process's keychain choice) that other tests of the program already fixed.
//
//     if (!ZurevEdaveTest::inOwnProcess()) return;  // the parent checked the child
//     ...the test body...

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace ZurevEdaveTest {

inline constexpr const char *ownProcessVariable = "ZE_OWN_PROCESS_TEST";

// True in the process that runs the body. In the parent: runs the child, fails
// the test when the child does, and answers false.
inline bool inOwnProcess() {
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    if (const char *running = std::getenv(ownProcessVariable); running && name == running) return true;

    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).starts_with(std::string(ownProcessVariable) + "=")) continue;
        environment.emplace_back(*entry);
    }
    environment.push_back(std::string(ownProcessVariable) + "=" + name);
    std::vector<char *> envp;
    for (std::string &entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + name;
    char *argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        ADD_FAILURE() << "the test's own process could not be started";
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " failed in its own process (see above)";
    return false;
}

}  // namespace ZurevEdaveTest
