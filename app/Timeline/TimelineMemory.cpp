#include "app/Timeline/TimelineMemory.h"

#include <malloc.h>

namespace ZurevEdaveMac {

void keepMemoryForDayBuilds() {
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

}  // namespace ZurevEdaveMac
