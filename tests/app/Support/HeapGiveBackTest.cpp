#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/Support/HeapGiveBack.h"
#include "support/EventLoop.h"

using namespace ZurevEdaveMac;
using ZurevEdaveTest::waitUntil;

namespace {

// Serves the event loop for a while, whatever happens meanwhile.
void serveFor(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    waitUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

}  // namespace

// A burst of requests gives back once, after the quiet time and off the
// window's thread; a later request gives back again.
TEST(HeapGiveBackTest, ABurstGivesBackOnceOnAWorker) {
    ZurevEdaveTest::ensureApplication();
    std::atomic<int> givenBack{0};
    std::atomic<bool> onWindowThread{false};
    const std::thread::id windowThread = std::this_thread::get_id();
    HeapGiveBack heap(
        [&] {
            if (std::this_thread::get_id() == windowThread) onWindowThread = true;
            ++givenBack;
        },
        30);
    heap.request();
    heap.request();
    heap.request();
    EXPECT_TRUE(heap.isPending());
    EXPECT_EQ(givenBack, 0) << "nothing before the quiet time";
    ASSERT_TRUE(waitUntil([&] { return givenBack == 1; }));
    serveFor(150);
    EXPECT_EQ(givenBack, 1);
    EXPECT_FALSE(heap.isPending());
    EXPECT_FALSE(onWindowThread);

    heap.request();
    ASSERT_TRUE(waitUntil([&] { return givenBack == 2; }));
}

// A give-back still walking the heap when the next one is due holds that one
// back until it ends: never two at once.
TEST(HeapGiveBackTest, OneGiveBackAtATime) {
    ZurevEdaveTest::ensureApplication();
    std::atomic<int> started{0};
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    HeapGiveBack heap(
        [&] {
            ++started;
            released.wait_for(std::chrono::seconds(5));
        },
        20);
    heap.request();
    ASSERT_TRUE(waitUntil([&] { return started == 1; }));
    heap.request();
    serveFor(200);
    EXPECT_EQ(started, 1) << "held back while the first runs";
    EXPECT_TRUE(heap.isPending());
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return started == 2; }));
}
