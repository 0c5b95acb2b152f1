#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <string>

#include "app/Support/FirstFrame.h"
#include "support/EventLoop.h"

using namespace ZurevEdaveMac;

// Unheld work runs at once; held work runs after the last hold goes, in the
// order it came and not within the release itself, and work whose context is
// gone by then is dropped.
TEST(FirstFrameTest, HeldWorkRunsInOrderAfterTheLastHoldAndWithoutItsContextNotAtAll) {
    ZurevEdaveTest::ensureApplication();
    std::string ran;
    QObject context;
    FirstFrame::run(&context, [&] { ran += "a"; });
    EXPECT_EQ(ran, "a");

    auto outer = std::make_unique<FirstFrame::Hold>();
    auto inner = std::make_unique<FirstFrame::Hold>();
    auto gone = std::make_unique<QObject>();
    FirstFrame::run(&context, [&] { ran += "b"; });
    FirstFrame::run(gone.get(), [&] { ran += "x"; });
    FirstFrame::run(&context, [&] { ran += "c"; });
    inner.reset();
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_EQ(ran, "a") << "another hold is still there";
    gone.reset();
    outer.reset();
    EXPECT_FALSE(FirstFrame::isHeld());
    EXPECT_EQ(ran, "a") << "ran within the release";
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_EQ(ran, "abc");
}
