#pragma once

// What every benchmark program measures with and runs in: the calling
// thread's processor time, and one widget application drawing offscreen
// unless the environment names a platform.

#include <QApplication>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Memory.h"

namespace BenchProcess {

inline double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The heap as the application sets it up at launch, before any thread: a
// benchmark of work that makes and drops large lists then pays what the
// application pays, not the allocator's defaults. Give its result to a
// namespace-scope constant so that it runs before main.
inline bool applyApplicationHeap() {
    ZurevEdavePlatform::Memory::applyHeapPolicy();
    return true;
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
