#pragma once

// A bound on how long a connection waits for a lock held elsewhere. The busy
// timeout alone is no bound: a read that finds the write-ahead log's read
// locks taken by another process retries by itself, sleeping some ten seconds
// in all before it gives up, and each busy retry starts that again.
// Connections opened on vfsName() sleep only until the calling thread's
// deadline; past it every retry ends at once and the statement fails with a
// busy or locking error the caller reports.

namespace ZurevEdaveMac::SQLiteWaitLimit {

// The default file system of SQLite with bounded sleeps (registered on first use).
const char *vfsName();

// The calling thread's deadline while it lives: now plus `milliseconds`, or
// an earlier one already set by an enclosing scope.
class Scope {
public:
    explicit Scope(int milliseconds);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    long long previous_;
};

}  // namespace ZurevEdaveMac::SQLiteWaitLimit
