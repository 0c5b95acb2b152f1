#pragma once

// A bound on how long a connection waits for a lock held elsewhere. The busy
// timeout alone is no bound: a read that finds the write-ahead log's read
// locks taken by another process retries by itself, sleeping some ten seconds
// in all before it gives up, and each busy retry starts that again.
// Connections opened on vfsName() sleep only while the calling thread has
// waiting left; then every retry ends at once and the statement fails with a
// busy or locking error the caller reports.

#include <functional>

namespace ZurevEdaveMac::SQLiteWaitLimit {

// How long a worker using a store's own connection (which the window's
// thread shares, and waits for meanwhile) waits for a lock another process
// holds, per step: past it the step fails and its work is left for later.
inline constexpr int sharedConnectionWorkerMilliseconds = 100;

// The default file system of SQLite with bounded sleeps (registered on first use).
const char *vfsName();

// While it lives, the calling thread's waits for locks together stay within
// `milliseconds` (or what an enclosing scope has left, if less); past that
// every retry ends at once. Only the waits count, not the work between them:
// a worker slowed by a busy machine still rides out the brief locks another
// connection takes, and a lock held for good still ends its read in time.
class Scope {
public:
    explicit Scope(int milliseconds);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    long long previous_;
    long long granted_;
};

// Bounds the calling thread's waits for locks for good: taken together they
// stay within `milliseconds` in any second, and past that every retry ends at
// once. For the window's thread: a store another process holds locked then
// costs the window a short stall and a failed read or write, never seconds.
// Only connections opened on vfsName() are bounded.
void limitThisThread(int milliseconds);

// Called on the limited thread, from inside the store's call and at most once
// a second, when its budget is spent and a wait ends early: it may only take
// note or post work for later, never touch a store.
void onBudgetSpent(std::function<void()> handler);
// On the limited thread: a read it handed to a worker met a lock held
// elsewhere. Told as its own spent budget would be.
void reportLockMet();

// Lifts the calling thread's limit while it lives, for the few waits worth
// the stall (opening the store at launch); a Scope still holds.
class Unlimited {
public:
    Unlimited();
    ~Unlimited();
    Unlimited(const Unlimited &) = delete;
    Unlimited &operator=(const Unlimited &) = delete;
};

}  // namespace ZurevEdaveMac::SQLiteWaitLimit
