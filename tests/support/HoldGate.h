#pragma once

// A point a thread stops at until the test releases it, as a busy disk or a
// slow writer holds a write: each arrival is counted with the thread that
// arrived, and with a limit a held thread goes on by itself after it and the
// gate says so.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace ZurevEdaveTest {

class HoldGate {
public:
    explicit HoldGate(std::optional<std::chrono::milliseconds> limit = std::nullopt) : limit_(limit) {}
    HoldGate(const HoldGate &) = delete;
    HoldGate &operator=(const HoldGate &) = delete;

    // Called by the thread held.
    void arrive() {
        std::unique_lock lock(mutex_);
        ++arrivals_;
        lastThread_ = std::this_thread::get_id();
        changed_.notify_all();
        const auto released = [this] { return !holding_; };
        if (!limit_)
            changed_.wait(lock, released);
        else if (!changed_.wait_for(lock, *limit_, released))
            timedOut_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // Waits until `count` arrivals were made.
    bool waitForArrivals(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrivals_ >= count; });
    }
    int arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    std::thread::id lastThread() {
        std::lock_guard lock(mutex_);
        return lastThread_;
    }
    bool timedOut() {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }

private:
    const std::optional<std::chrono::milliseconds> limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = true;
    bool timedOut_ = false;
    int arrivals_ = 0;
    std::thread::id lastThread_;
};

}  // namespace ZurevEdaveTest
