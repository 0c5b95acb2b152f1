#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/Threads.h"

namespace {

using namespace ZurevEdavePlatform::Threads;

struct After {
    int niceness = 0;
    bool batch = false;
};

After aThreadAfter(int startAt) {
    After after;
    std::thread([&] {
        if (startAt > currentNiceness()) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), startAt);
        giveWayToMainThread();
        giveWayToMainThread();
        after = {currentNiceness(), runsAsBatch()};
    }).join();
    return after;
}

TEST(ThreadsTest, AWorkerGivesWayAndTheMainThreadKeepsItsPriority) {
    const int main = currentNiceness();
    // A thread at the main thread's priority goes down to the background's;
    // one already lower stays where it is.
    // A worker runs as a batch thread too, which never takes the window's
    // core when it wakes; the policy keeps the niceness.
    const After same = aThreadAfter(main);
    EXPECT_EQ(same.niceness, std::max(main, backgroundNiceness));
    EXPECT_TRUE(same.batch);
    const After lower = aThreadAfter(backgroundNiceness + 3);
    EXPECT_EQ(lower.niceness, backgroundNiceness + 3);
    EXPECT_TRUE(lower.batch);
    // The window's thread asking keeps its own: it could never be raised again.
    giveWayToMainThread();
    EXPECT_EQ(currentNiceness(), main);
    EXPECT_FALSE(runsAsBatch());
}

}  // namespace
