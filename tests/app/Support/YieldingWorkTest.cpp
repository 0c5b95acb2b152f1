#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

#include "app/Support/YieldingWork.h"
#include "support/EventLoop.h"

using namespace ZurevEdaveMac;

// Yielding work runs after normal work queued before and after it, in the
// order it came; work whose context goes first is dropped, and work that
// deletes its own context is safe.
TEST(YieldingWorkTest, RunsBehindNormalWorkInOrderAndNotAfterItsContext) {
    ZurevEdaveTest::ensureApplication();
    std::string ran;
    QObject context;
    auto gone = std::make_unique<QObject>();
    auto deletedByItsWork = std::make_unique<QObject>();
    QTimer::singleShot(0, &context, [&] { ran += "a"; });
    YieldingWork::post(&context, [&] { ran += "y"; });
    YieldingWork::post(gone.get(), [&] { ran += "x"; });
    YieldingWork::post(deletedByItsWork.get(), [&] {
        ran += "z";
        deletedByItsWork.reset();
    });
    QTimer::singleShot(0, &context, [&] { ran += "b"; });
    gone.reset();
    EXPECT_EQ(ran, "");
    // The last work posted deletes its context: once it is gone, all has run.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return deletedByItsWork == nullptr; }));
    EXPECT_EQ(ran, "abyz");
    EXPECT_EQ(deletedByItsWork, nullptr);
}
