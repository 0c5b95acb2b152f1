#pragma once

// The process's memory policy. glibc's allocator gives a thread that meets a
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

// Lets go of this process's pages of mapped font files (.ttf, .ttc, .otf,
// .otc): the rasterizer maps each face whole, and loading a large face reads
// megabytes of its tables once. A glyph drawn later reads its pages again
// from the system's file cache. Answers how many mappings were let go.
int releaseMappedFontPages();

}  // namespace ZurevEdavePlatform::Memory
