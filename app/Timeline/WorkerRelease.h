#pragma once

// A day's timeline and what is made of it hold thousands of rows: freeing
// them takes milliseconds. A holder on the window's thread hands its
// reference to the pool instead of dropping it there; when that reference is
// the last, the rows are freed on a worker.

#include <type_traits>
#include <utility>

#include "app/Support/BackgroundWork.h"

namespace ZurevEdaveMac {

template <class Held>
void releaseOnWorker(Held held) {
    // An empty pointer holds nothing to free: no task for it.
    if constexpr (std::is_constructible_v<bool, const Held &>)
        if (!held) return;
    startInBackground([held = std::move(held)]() mutable { held = Held{}; });
}

}  // namespace ZurevEdaveMac
