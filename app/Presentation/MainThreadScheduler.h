#pragma once

// Delayed work on the main thread: the toast's dismissal, the delayed focus
// return and the daily rebuild wait through it, so tests can replace the clock
// with one they advance by hand instead of sleeping.

#include <functional>
#include <memory>

namespace ZurevEdaveMac {

class MainThreadScheduler {
public:
    // A scheduled action; cancelling it before it ran means it never runs.
    class Handle {
    public:
        virtual ~Handle() = default;
        virtual void cancel() = 0;
        virtual bool isCancelled() const = 0;
    };

    virtual ~MainThreadScheduler() = default;
    // Runs `action` on the main thread `seconds` from now on a monotonic clock.
    virtual std::shared_ptr<Handle> schedule(double seconds, std::function<void()> action) = 0;

    // The process's scheduler: precise single-shot timers of the event loop.
    static MainThreadScheduler &shared();
};

}  // namespace ZurevEdaveMac
