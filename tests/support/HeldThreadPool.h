#pragma once

// Every thread of the background pool kept busy until released: work handed to
// the pool meanwhile waits in its queue, so a test can look at what the
// window shows before a worker's answer and then let the answers come.

#include <QThreadPool>

#include <future>

#include "app/Support/BackgroundWork.h"

namespace ZurevEdaveTest {

class HeldThreadPool {
public:
    HeldThreadPool() : released_(release_.get_future().share()) {
        QThreadPool *pool = ZurevEdaveMac::backgroundPool();
        for (int thread = 0; thread < pool->maxThreadCount(); ++thread)
            pool->start([released = released_] { released.wait(); });
    }
    ~HeldThreadPool() { release(); }
    HeldThreadPool(const HeldThreadPool &) = delete;
    HeldThreadPool &operator=(const HeldThreadPool &) = delete;

    void release() {
        if (held_) release_.set_value();
        held_ = false;
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released_;
    bool held_ = true;
};

}  // namespace ZurevEdaveTest
