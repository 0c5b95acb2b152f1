#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/Threads.h"

namespace {

using namespace ZurevEdavePlatform::Threads;

int nicenessOnAThreadAfter(int startAt) {
    int after = 0;
    std::thread([&] {
        if (startAt > currentNiceness()) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), startAt);
        giveWayToMainThread();
        giveWayToMainThread();
        after = currentNiceness();
    }).join();
    return after;
}

TEST(ThreadsTest, AWorkerGivesWayAndTheMainThreadKeepsItsPriority) {
    const int main = currentNiceness();
    // A thread at the main thread's priority goes down to the background's;
    // one already lower stays where it is.
    EXPECT_EQ(nicenessOnAThreadAfter(main), std::max(main, backgroundNiceness));
    EXPECT_EQ(nicenessOnAThreadAfter(backgroundNiceness + 3), backgroundNiceness + 3);
    // The window's thread asking keeps its own: it could never be raised again.
    giveWayToMainThread();
    EXPECT_EQ(currentNiceness(), main);
}

}  // namespace
