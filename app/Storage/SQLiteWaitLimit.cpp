#include "app/Storage/SQLiteWaitLimit.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace ZurevEdaveMac::SQLiteWaitLimit {

namespace {

using Clock = std::chrono::steady_clock;
constexpr long long noScope = -1;

// Microseconds the thread may still wait for locks under its scopes;
// noScope while it has none.
thread_local long long waitLeft = noScope;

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
    if (waitLeft == noScope && !budgeted) return underlying->xSleep(underlying, microseconds);
    const long long now = nowMicroseconds();
    long long left = waitLeft == noScope ? microseconds : waitLeft;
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
    const long long waited = nowMicroseconds() - now;
    if (waitLeft != noScope) waitLeft = std::max(0LL, waitLeft - waited);
    if (budgeted) sleptThisSecond += waited;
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

Scope::Scope(int milliseconds) : previous_(waitLeft) {
    const long long mine = std::max(0LL, static_cast<long long>(milliseconds)) * 1000;
    granted_ = previous_ == noScope ? mine : std::min(previous_, mine);
    waitLeft = granted_;
}

// What this scope waited is spent from the enclosing one's as well.
Scope::~Scope() {
    waitLeft = previous_ == noScope ? noScope : std::max(0LL, previous_ - (granted_ - waitLeft));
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
