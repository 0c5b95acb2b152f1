#include "platform/Memory.h"

#include <malloc.h>

namespace ZurevEdavePlatform::Memory {

void limitHeapArenas() {
    mallopt(M_ARENA_MAX, heapArenaLimit);
}

void giveBackFreedHeap() {
    malloc_trim(0);
}

}  // namespace ZurevEdavePlatform::Memory
