#pragma once

// A counting C++ heap for benchmark programs: the bytes held now and the most
// held at once, so a benchmark can report the heap peak of the work it times.
// Replaces the global operator new and delete: include it in exactly one
// source of a program.

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace CountingHeap {

inline std::atomic<std::int64_t> liveBytes{0};
inline std::atomic<std::int64_t> peakBytes{0};

inline void note(std::int64_t delta) {
    const std::int64_t now = liveBytes.fetch_add(delta, std::memory_order_relaxed) + delta;
    std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

inline void *allocate(std::size_t size) {
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    note(static_cast<std::int64_t>(malloc_usable_size(block)));
    return block;
}

inline void release(void *block) noexcept {
    if (block == nullptr) return;
    note(-static_cast<std::int64_t>(malloc_usable_size(block)));
    std::free(block);
}

// Starts a new peak at what is held now; peakAbove gives the most held since,
// above that start.
class Window {
public:
    Window() : start_(liveBytes.load()) { peakBytes.store(start_); }
    std::int64_t start() const { return start_; }
    std::int64_t peakAbove() const { return peakBytes.load() - start_; }
    double peakMegabytes() const { return static_cast<double>(peakAbove()) / (1024.0 * 1024.0); }

private:
    std::int64_t start_;
};

}  // namespace CountingHeap

void *operator new(std::size_t size) {
    return CountingHeap::allocate(size);
}
void *operator new[](std::size_t size) {
    return CountingHeap::allocate(size);
}
void operator delete(void *block) noexcept {
    CountingHeap::release(block);
}
void operator delete[](void *block) noexcept {
    CountingHeap::release(block);
}
void operator delete(void *block, std::size_t) noexcept {
    CountingHeap::release(block);
}
void operator delete[](void *block, std::size_t) noexcept {
    CountingHeap::release(block);
}
