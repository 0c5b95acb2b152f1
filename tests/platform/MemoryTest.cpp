#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Memory.h"
#include "support/TestFolder.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZE_HEAP_IS_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZE_HEAP_IS_SANITIZERS 1
#endif
#endif

namespace {

// The arenas glibc's allocator reports ("<heap nr=" once each).
int heapArenas() {
    char *text = nullptr;
    std::size_t size = 0;
    FILE *report = open_memstream(&text, &size);
    malloc_info(0, report);
    std::fclose(report);
    int arenas = 0;
    for (const char *at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++arenas;
    std::free(text);
    return arenas;
}

// Eight workers that allocate at once, each holding its block until all have
// one, then the arenas they left.
int arenasAfterEightWorkers() {
    constexpr int workers = 8;
    std::latch allocated(workers);
    std::latch counted(1);
    std::vector<void *> blocks(workers);
    std::vector<std::thread> threads;
    for (int index = 0; index < workers; ++index)
        threads.emplace_back([&, index] {
            blocks[index] = std::malloc(4096);
            allocated.count_down();
            counted.wait();
        });
    allocated.wait();
    const int arenas = heapArenas();
    counted.count_down();
    for (std::thread &thread : threads) thread.join();
    for (void *block : blocks) std::free(block);
    return arenas;
}

}  // namespace

// A fresh process (the test runs in a child of its own, before any other
// test made threads): with the limit, workers share the arenas instead of
// taking one each.
TEST(HeapPolicy, WorkersShareTheLimitedArenas) {
#ifdef ZE_HEAP_IS_SANITIZERS
    GTEST_SKIP() << "the sanitizer's allocator stands in for the arenas";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ZurevEdavePlatform::Memory::applyHeapPolicy();
            const int arenas = arenasAfterEightWorkers();
            std::fprintf(stderr, "arenas %d\n", arenas);
            std::_Exit(arenas <= ZurevEdavePlatform::Memory::heapArenaLimit ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
#endif
}

// What the workers freed goes back to the system: the process's resident
// memory falls by most of it.
TEST(HeapPolicy, FreedHeapGoesBackToTheSystem) {
#ifdef ZE_HEAP_IS_SANITIZERS
    GTEST_SKIP() << "the sanitizer's allocator keeps its own free lists";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto residentKiB = [] {
                FILE *status = std::fopen("/proc/self/status", "r");
                char line[256];
                long kib = 0;
                while (std::fgets(line, sizeof line, status) != nullptr)
                    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atol(line + 6);
                std::fclose(status);
                return kib;
            };
            // 40 MB of small blocks, freed but for one in a hundred: the
            // free runs between them never reach the heap's top, so only
            // the give-back returns them.
            std::vector<void *> blocks(40 * 1024);
            for (void *&block : blocks) {
                block = std::malloc(1000);
                std::memset(block, 1, 1000);
            }
            for (std::size_t index = 0; index < blocks.size(); ++index)
                if (index % 100 != 0) std::free(blocks[index]);
            const long before = residentKiB();
            ZurevEdavePlatform::Memory::giveBackFreedHeap();
            const long after = residentKiB();
            std::fprintf(stderr, "resident %ld -> %ld KiB\n", before, after);
            std::_Exit(before - after > 30 * 1024 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
#endif
}

// Megabyte texts made and dropped again and again, as an answer's readers
// make them: with the policy the heap hands the same pages back, without it
// the system takes them at every free and faults them in zeroed again.
TEST(HeapPolicy, MegabyteTextsMadeAgainReuseTheirPages) {
#ifdef ZE_HEAP_IS_SANITIZERS
    GTEST_SKIP() << "the sanitizer's allocator keeps its own free lists";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ZurevEdavePlatform::Memory::applyHeapPolicy();
            const auto pass = [] {
                std::vector<std::string> texts;
                for (int index = 0; index < 4; ++index) texts.emplace_back(1536 * 1024, static_cast<char>('a' + index));
            };
            pass();
            pass();
            rusage before{};
            getrusage(RUSAGE_SELF, &before);
            for (int round = 0; round < 10; ++round) pass();
            rusage after{};
            getrusage(RUSAGE_SELF, &after);
            const long faults = after.ru_minflt - before.ru_minflt;
            std::fprintf(stderr, "page faults over ten passes: %ld\n", faults);
            // Ten passes of 6 MB are 15,000 pages faulted in when nothing is kept.
            std::_Exit(faults < 500 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
#endif
}

namespace {

// The resident KiB of the mapping that starts at `start`, from /proc/self/smaps.
long residentKiBOfMapping(const void *start) {
    std::ostringstream head;
    head << std::hex << reinterpret_cast<std::uintptr_t>(start) << '-';
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        const std::string first = line.substr(0, line.find(' '));
        if (!first.empty() && first.back() != ':') inside = line.rfind(head.str(), 0) == 0;
        else if (inside && first == "Rss:") return std::stol(line.substr(4));
    }
    return -1;
}

// A file of `bytes` mapped whole, read-only and private, as a rasterizer maps
// a face, with every page read once.
struct MappedFile {
    MappedFile(const std::filesystem::path &path, std::size_t bytes) : size(bytes) {
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'g');
        const int descriptor = ::open(path.c_str(), O_RDONLY);
        start = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        ::close(descriptor);
    }
    ~MappedFile() { ::munmap(start, size); }
    // Reads every page; true when each holds the file's bytes.
    bool readsBack() const {
        const auto *bytes = static_cast<const char *>(start);
        for (std::size_t at = 0; at < size; at += 4096)
            if (bytes[at] != 'g') return false;
        return true;
    }
    void *start = nullptr;
    std::size_t size = 0;
};

}  // namespace

// Mapped font files let their pages go and read the same bytes again after;
// another file mapped the same way keeps its pages.
TEST(FontPages, MappedFacesLetTheirPagesGoAndReadTheSameBytesAgain) {
    const std::filesystem::path folder = ZurevEdaveTest::madeTestFolder("font-pages");
    constexpr std::size_t bytes = 4 * 1024 * 1024;
    MappedFile faces[] = {{folder / "face.ttc", bytes}, {folder / "Face.OTF", bytes}};
    MappedFile other(folder / "face.dat", bytes);
    for (const MappedFile *file : {&faces[0], &faces[1], &other}) {
        ASSERT_NE(file->start, MAP_FAILED);
        ASSERT_TRUE(file->readsBack());
        ASSERT_GE(residentKiBOfMapping(file->start), 4000);
    }

    EXPECT_GE(ZurevEdavePlatform::Memory::releaseMappedFontPages(), 2);
    for (const MappedFile &face : faces) EXPECT_LT(residentKiBOfMapping(face.start), 100);
    EXPECT_GE(residentKiBOfMapping(other.start), 4000) << "not a font";
    for (const MappedFile &face : faces) EXPECT_TRUE(face.readsBack());
}
