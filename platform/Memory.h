#pragma once

// The process's heap policy. glibc's allocator gives a thread that meets a
// busy arena an arena of its own (up to eight a core), and the pages a thread
// freed in its arena stay resident until something trims them: a pool of
// workers that each read a year once leaves tens of MB behind.

namespace ZurevEdavePlatform::Memory {

// The arenas the process keeps at most: the window's thread and one shared
// by every worker.
inline constexpr int heapArenaLimit = 2;

// Applies heapArenaLimit; called before any thread is started.
void limitHeapArenas();

// Gives the allocator's free pages back to the system. It walks every
// arena, holding each one's lock meanwhile: run it off the window's thread.
void giveBackFreedHeap();

}  // namespace ZurevEdavePlatform::Memory
