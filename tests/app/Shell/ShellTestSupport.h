#pragma once

// Shared pieces of the shell's tests: the application object, a scheduler
// whose clock the test advances, screenshots and event-loop spinning.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "app/Presentation/MainThreadScheduler.h"
#include "support/EventLoop.h"
#include "support/WidgetTests.h"

namespace ZurevEdaveTest {

inline QApplication &shellApp() {
    return ZurevEdaveTest::widgetApplication();
}

inline void settle() {
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
}

// A main-thread scheduler whose clock moves only when the test advances it.
class ManualScheduler : public ZurevEdaveMac::MainThreadScheduler {
public:
    struct Task : Handle {
        double due;
        std::function<void()> action;
        bool cancelled = false;
        void cancel() override { cancelled = true; }
        bool isCancelled() const override { return cancelled; }
    };

    std::shared_ptr<Handle> schedule(double seconds, std::function<void()> action) override {
        auto task = std::make_shared<Task>();
        task->due = now + seconds;
        task->action = std::move(action);
        tasks.push_back(task);
        return task;
    }

    // Moves the clock, running every task that falls due, in due order.
    void advance(double seconds) {
        const double target = now + seconds;
        for (;;) {
            std::shared_ptr<Task> next;
            for (const auto &task : tasks)
                if (!task->cancelled && task->due <= target && (!next || task->due < next->due)) next = task;
            if (!next) break;
            now = next->due;
            next->cancelled = true;
            next->action();
        }
        now = target;
    }

    int pending() const {
        int count = 0;
        for (const auto &task : tasks) count += task->cancelled ? 0 : 1;
        return count;
    }

    double now = 0;
    std::vector<std::shared_ptr<Task>> tasks;
};

}  // namespace ZurevEdaveTest
