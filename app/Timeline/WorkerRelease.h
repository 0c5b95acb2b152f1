#pragma once

// A day's timeline and what is made of it hold thousands of rows: freeing
// them takes milliseconds. A holder on the window's thread hands its
// reference to the pool instead of dropping it there; when that reference is
// the last, the rows are freed on a worker.

#include <QThreadPool>

#include <utility>

namespace ZurevEdaveMac {

template <class Held>
void releaseOnWorker(Held held) {
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held = Held{}; });
}

}  // namespace ZurevEdaveMac
