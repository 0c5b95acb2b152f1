// Linked into every benchmark program: the heap as the application sets it
// up at launch, before any thread, so that work making and dropping large
// lists pays what it pays in the application, not the allocator's defaults.

#include "platform/Memory.h"

namespace {

const bool heapPolicyApplied = [] {
    ZurevEdavePlatform::Memory::applyHeapPolicy();
    return true;
}();

}  // namespace
