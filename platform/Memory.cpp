#include "platform/Memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// jemalloc's control, present when the process's heap is jemalloc.
extern "C" int mallctl(const char *name, void *oldValue, std::size_t *oldLength, void *newValue, std::size_t newLength)
    __attribute__((weak));

namespace ZurevEdavePlatform::Memory {

namespace {

bool isFontFile(const std::string &path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = path.substr(dot + 1);
    for (char &c : extension) c = static_cast<char>(c | 0x20);
    return extension == "ttf" || extension == "ttc" || extension == "otf" || extension == "otc";
}

}  // namespace

void applyHeapPolicy() {
    mallopt(M_ARENA_MAX, heapArenaLimit);
    // Either setting fixes both: the allocator no longer raises them as it
    // goes, so both are given.
    mallopt(M_MMAP_THRESHOLD, heapMappedFrom);
    mallopt(M_TRIM_THRESHOLD, heapKeptTop);
}

void giveBackFreedHeap() {
    // Arena "4096" is every arena at once.
    if (mallctl != nullptr)
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
    else
        malloc_trim(0);
}

int releaseMappedFontPages() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int released = 0;
    while (std::getline(maps, line)) {
        // "start-end perms offset device inode path"
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        // Only read-only private mappings: their pages are the file's, never changed here.
        if (permissions.size() < 4 || permissions[0] != 'r' || permissions[1] != '-' || permissions[3] != 'p' ||
            !isFontFile(path))
            continue;
        const auto dash = range.find('-');
        if (dash == std::string::npos) continue;
        const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (end > start && madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED) == 0) ++released;
    }
    return released;
}

}  // namespace ZurevEdavePlatform::Memory
