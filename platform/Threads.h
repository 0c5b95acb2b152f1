#pragma once

// Scheduling of the process's own threads. Every thread starts at the
// priority of the thread that made it; a worker the window's thread woke is
// placed on the window's core and shares it evenly, so a background read
// started by a page took milliseconds out of that page's first frame.

namespace ZurevEdavePlatform::Threads {

// The niceness background threads run at: the window's thread gets about
// three quarters of a core they share, and a worker still advances on a
// machine that is busy elsewhere.
inline constexpr int backgroundNiceness = 5;

// Lowers the calling thread to backgroundNiceness and the batch policy (it
// never preempts a thread when it wakes), once per thread; the
// process's main thread (the window's) is left as it is. A thread cannot
// raise itself back, so call it only from threads that do background work,
// and not from one whose work the window's thread waits for (a write
// flushed before a backup reads the file): on a busy machine the wait would
// last longer.
void giveWayToMainThread();

// The calling thread's niceness.
int currentNiceness();
// Whether the calling thread runs under the batch policy.
bool runsAsBatch();

}  // namespace ZurevEdavePlatform::Threads
