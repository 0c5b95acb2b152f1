#pragma once

// What every benchmark program measures with and runs in: the calling
// thread's processor time, and one widget application drawing offscreen
// unless the environment names a platform.

#include <QApplication>

#include <cstdlib>
#include <ctime>
#include <string>

namespace BenchProcess {

inline double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Makes the process's application at the first call; `program` names it.
inline void ensureOffscreenApplication(const char *program) {
    if (QCoreApplication::instance() != nullptr) return;
    static std::string name = program;
    static int argc = 1;
    static char *argv[] = {name.data(), nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);
}

}  // namespace BenchProcess
