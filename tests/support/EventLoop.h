#pragma once

// Tests that drive stores through the Qt event loop: one application object
// per test process, and serving the loop until a condition holds.

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

namespace ZurevEdaveTest {

inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "ZurevEdaveTests";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

// Serves the event loop (when there is one) until `done` holds, or gives up
// after `timeoutMs`. The deadline only stops a hung test; no assertion
// depends on how long anything took. Every test waits through this one.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30'000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

inline bool spinUntil(const std::function<bool()> &done, int timeoutMs = 30'000) {
    return waitUntil(done, timeoutMs);
}

}  // namespace ZurevEdaveTest
