#include "app/Storage/SQLiteWaitLimit.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace ZurevEdaveMac::SQLiteWaitLimit {

namespace {

using Clock = std::chrono::steady_clock;
constexpr long long noDeadline = 0;

// Microseconds of the steady clock; 0 while the thread has no deadline.
thread_local long long deadline = noDeadline;

long long nowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

sqlite3_vfs bounded;
sqlite3_vfs *underlying = nullptr;

int boundedSleep(sqlite3_vfs *, int microseconds) {
    if (deadline == noDeadline) return underlying->xSleep(underlying, microseconds);
    const long long left = deadline - nowMicroseconds();
    if (left <= 0) return 0;
    return underlying->xSleep(underlying, static_cast<int>(std::min<long long>(microseconds, left)));
}

}  // namespace

const char *vfsName() {
    static std::once_flag once;
    std::call_once(once, [] {
        underlying = sqlite3_vfs_find(nullptr);
        bounded = *underlying;
        bounded.zName = "ze-bounded-wait";
        bounded.pNext = nullptr;
        bounded.xSleep = &boundedSleep;
        sqlite3_vfs_register(&bounded, 0);
    });
    return bounded.zName;
}

Scope::Scope(int milliseconds) : previous_(deadline) {
    const long long mine = nowMicroseconds() + std::max(0LL, static_cast<long long>(milliseconds)) * 1000;
    deadline = previous_ == noDeadline ? mine : std::min(previous_, mine);
}

Scope::~Scope() {
    deadline = previous_;
}

}  // namespace ZurevEdaveMac::SQLiteWaitLimit
