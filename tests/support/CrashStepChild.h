#pragma once

// Runs work in a forked child process so a test can stop it dead at a named
// step (as a crash or power cut would) and then look at what it left on disk.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace ZurevEdaveTest {

enum class ChildOutcome { stoppedAtStep, finished, failed };

inline constexpr int stoppedAtStepStatus = 77;

// Called by the child's hook at the chosen step: ends the process at once,
// without unwinding, flushing or running exit handlers.
[[noreturn]] inline void stopChildNow() { ::_exit(stoppedAtStepStatus); }

inline ChildOutcome runInChild(const std::function<void()> &work) {
    pid_t child = ::fork();
    if (child == 0) {
        try {
            work();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    if (child < 0) return ChildOutcome::failed;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return ChildOutcome::failed;
    }
    if (!WIFEXITED(status)) return ChildOutcome::failed;
    if (WEXITSTATUS(status) == stoppedAtStepStatus) return ChildOutcome::stoppedAtStep;
    return WEXITSTATUS(status) == 0 ? ChildOutcome::finished : ChildOutcome::failed;
}

}  // namespace ZurevEdaveTest
