#pragma once

// The process's memory policy. The application's heap is jemalloc where the
// build links it (allocator/ProcessHeap.cpp); elsewhere, the tests included,
// it is glibc's, and the arena settings below are for that one: glibc's
// allocator gives a thread that meets a busy arena an arena of its own (up
// to eight a core), and the pages a thread freed in its arena stay resident
// until something trims them: a pool of workers that each read a year once
// leaves tens of MB behind.

namespace ZurevEdavePlatform::Memory {

// The arenas the process keeps at most. Past the limit the allocator hands
// them to new threads in turn, the window's thread's own included: with
// four, a burst of allocations on every core (the launch's read of a year of
// day files) keeps the window's thread, and a quit, waiting far less often
// than with two, while the freed pages still go back at the quiet moments.
inline constexpr int heapArenaLimit = 4;

// What the heap keeps of what was freed until the next give-back: a work
// that makes and drops megabyte texts again and again (an answer read by
// each of its readers) reuses the same pages instead of having the system
// take them back and hand them over zeroed at every pass.
inline constexpr int heapKeptTop = 64 * 1024 * 1024;
// Blocks up to this size come from the heap rather than mappings of their own.
inline constexpr int heapMappedFrom = 32 * 1024 * 1024;

// Applies heapArenaLimit, heapKeptTop and heapMappedFrom; called before any
// thread is started. What the heap keeps goes back at the quiet moments
// giveBackFreedHeap runs in.
void applyHeapPolicy();

// Gives the allocator's free pages back to the system. It walks every
// arena, holding each one's lock meanwhile: run it off the window's thread.
void giveBackFreedHeap();

// Lets go of this process's pages of mapped font files (.ttf, .ttc, .otf,
// .otc): the rasterizer maps each face whole, and loading a large face reads
// megabytes of its tables once. A glyph drawn later reads its pages again
// from the system's file cache. Answers how many mappings were let go.
int releaseMappedFontPages();

}  // namespace ZurevEdavePlatform::Memory
