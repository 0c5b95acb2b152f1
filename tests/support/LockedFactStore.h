#pragma once

// A store held locked by another process, taken once no read of this
// process is under way: a worker's read keeps a read lock of the log while it
// runs, and the locks cannot all be taken before it ends.

#include <filesystem>
#include <optional>

#include "support/EventLoop.h"
#include "support/HeldLogReadLocks.h"

namespace ZurevEdaveTest {

// False when the locks could not be taken within the time.
inline bool holdLockedOnceIdle(std::optional<HeldLogReadLocks> &locks, const std::filesystem::path &database,
                               int timeoutMs = 5000) {
    return waitUntil(
        [&] {
            locks.emplace(database);
            return locks->held();
        },
        timeoutMs);
}

}  // namespace ZurevEdaveTest
