#pragma once

// Tests that drive stores through the Qt event loop: one application object
// per test process, and serving the loop until a condition holds.

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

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

// Serves the loop until what was handed to it so far for its next turn
// (posted calls, zero-delay single shots) has run: a zero-delay mark handed
// over after them runs after them.
inline bool serveHandedOver(int timeoutMs = 30'000) {
    auto served = std::make_shared<bool>(false);
    QTimer::singleShot(0, QCoreApplication::instance(), [served] { *served = true; });
    return waitUntil([served] { return *served; }, timeoutMs);
}

}  // namespace ZurevEdaveTest
