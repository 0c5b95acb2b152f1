#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <future>

#include "app/Support/BackgroundWork.h"
#include "app/Support/WorkerArrival.h"
#include "platform/Threads.h"
#include "support/EventLoop.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Threads::backgroundNiceness;
using ZurevEdavePlatform::Threads::currentNiceness;

// Work handed to the pool, directly or with a result for the window, runs
// below the window's thread's priority; the window's thread keeps its own.
TEST(BackgroundWorkTest, PoolWorkRunsBelowTheWindowsThread) {
    ZurevEdaveTest::ensureApplication();
    const int window = currentNiceness();
    const int expected = std::max(window, backgroundNiceness);
    // A worker keeps the priority it was given: the first work runs on a
    // worker the pool makes for it.
    QObject owner;
    std::atomic<int> arriving{-100};
    bool arrived = false;
    runThenArrive(
        &owner, [&] { arriving = currentNiceness(); }, [&](QObject &) { arrived = true; });
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return arrived; }));
    std::atomic<int> direct{-100};
    startInBackground([&] { direct = currentNiceness(); });
    backgroundPool()->waitForDone();
    EXPECT_EQ(direct.load(), expected);
    EXPECT_EQ(arriving.load(), expected);
    EXPECT_EQ(currentNiceness(), window);
}

// The painter splits a large fill across Qt's shared pool and waits for the
// parts on the window's thread: the application's work never occupies it.
TEST(BackgroundWorkTest, QtsSharedPoolStaysFreeWhileTheApplicationsWorkRuns) {
    ZurevEdaveTest::ensureApplication();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const int workers = backgroundPool()->maxThreadCount();
    std::atomic<int> running{0};
    for (int index = 0; index < workers; ++index)
        startInBackground([&running, released] {
            ++running;
            released.wait();
        });
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return running.load() == workers; }));
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    release.set_value();
    backgroundPool()->waitForDone();
}
