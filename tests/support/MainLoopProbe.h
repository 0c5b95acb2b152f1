#pragma once

// Measures how long the main loop went without serving a timer while a test
// drives it: a window that never waits shows no gap much longer than the
// probe's own tick.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace ZurevEdaveTest {

class MainLoopProbe {
public:
    MainLoopProbe() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { longestGap_ = std::max(longestGap_, sinceTick_.restart()); });
        sinceTick_.start();
        timer_.start();
    }
    // The longest time between two ticks so far, in milliseconds.
    qint64 longestGap() const { return longestGap_; }

private:
    QTimer timer_;
    QElapsedTimer sinceTick_;
    qint64 longestGap_ = 0;
};

}  // namespace ZurevEdaveTest
