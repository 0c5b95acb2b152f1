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

// A limited thread's budget of waiting per second (0: none), what it has
// slept since its current second began, and how many Unlimited scopes lift it.
thread_local long long budgetPerSecond = 0;
thread_local long long secondStart = 0;
thread_local long long sleptThisSecond = 0;
thread_local int lifted = 0;
thread_local bool toldThisSecond = false;
thread_local std::function<void()> spentHandler;
constexpr long long oneSecond = 1'000'000;

long long nowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

sqlite3_vfs bounded;
sqlite3_vfs *underlying = nullptr;

int boundedSleep(sqlite3_vfs *, int microseconds) {
    const bool budgeted = budgetPerSecond > 0 && lifted == 0;
    if (deadline == noDeadline && !budgeted) return underlying->xSleep(underlying, microseconds);
    const long long now = nowMicroseconds();
    long long left = deadline == noDeadline ? microseconds : deadline - now;
    if (budgeted) {
        if (now - secondStart >= oneSecond) {
            secondStart = now;
            sleptThisSecond = 0;
            toldThisSecond = false;
        }
        const long long budgetLeft = budgetPerSecond - sleptThisSecond;
        if (budgetLeft <= 0 && !toldThisSecond) {
            toldThisSecond = true;
            if (spentHandler) spentHandler();
        }
        left = std::min(left, budgetLeft);
    }
    if (left <= 0) return 0;
    const int slept = underlying->xSleep(underlying, static_cast<int>(std::min<long long>(microseconds, left)));
    if (budgeted) sleptThisSecond += nowMicroseconds() - now;
    return slept;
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

void limitThisThread(int milliseconds) {
    budgetPerSecond = std::max(0LL, static_cast<long long>(milliseconds)) * 1000;
    secondStart = 0;
    sleptThisSecond = 0;
}

void onBudgetSpent(std::function<void()> handler) {
    spentHandler = std::move(handler);
}

void reportLockMet() {
    if (spentHandler) spentHandler();
}

Unlimited::Unlimited() {
    ++lifted;
}

Unlimited::~Unlimited() {
    --lifted;
}

}  // namespace ZurevEdaveMac::SQLiteWaitLimit
