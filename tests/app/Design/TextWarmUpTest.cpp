#include <gtest/gtest.h>

#include <QTimer>

#include <memory>

#include "app/Design/TextWarmUp.h"
#include "support/EventLoop.h"
#include "support/WidgetTests.h"

using namespace ZurevEdaveMac;

// The faces are set in slices, each in its own turn: the window's other
// work (here a timer due at every turn) runs between two, and the work ends.
TEST(TextWarmUpTest, RunsInSlicesWithTheWindowsWorkBetweenAndEnds) {
    ZurevEdaveTest::widgetApplication();
    QObject context;
    int slices = 0;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(1);
    TextWarmUp::start(&context, 0, [&](int taken) { slices = taken; });
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return slices > 0; }, 120'000));
    EXPECT_GT(slices, 1);
    EXPECT_GE(ticks, slices - 1);
}

// Work whose context went stops: two runs start together and go at the
// same pace; once the one whose context lives has ended, the other, whose
// context went after its first slice, has not.
TEST(TextWarmUpTest, StopsWithItsContext) {
    ZurevEdaveTest::widgetApplication();
    QObject kept;
    auto context = std::make_unique<QObject>();
    bool keptFinished = false;
    bool finished = false;
    TextWarmUp::start(&kept, 0, [&](int) { keptFinished = true; });
    TextWarmUp::start(context.get(), 0, [&](int) { finished = true; });
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    context.reset();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return keptFinished; }, 120'000));
    ZurevEdaveTest::waitUntil([] { return false; }, 10 * TextWarmUp::pauseMilliseconds);
    EXPECT_FALSE(finished);
}
