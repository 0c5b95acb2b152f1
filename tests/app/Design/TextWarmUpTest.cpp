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

// The user's texts add only what the common set lacks: each character once,
// in the order it comes, no space, control or lone mark, and no more than
// the bound however long the texts are.
TEST(TextWarmUpTest, StoredTextsAddOnlyTheCharactersTheCommonSetLacks) {
    const struct {
        QString texts;
        QString characters;
    } cases[] = {
        {QStringLiteral("的一是"), QString()},
        {QStringLiteral("咖啡的咖啡"), QStringLiteral("咖啡")},
        {QStringLiteral("雨 \t\n疲\u0301惫"), QStringLiteral("雨疲惫")},
        {QStringLiteral("a1，。咖"), QStringLiteral("咖")},
    };
    for (const auto &one : cases)
        EXPECT_EQ(TextWarmUp::charactersToWarm(one.texts), one.characters) << one.texts.toStdString();

    QString many;
    for (char16_t unit = 0x4E00; unit < 0x4E00 + 3000; ++unit) many.append(QChar(unit));
    const QString bounded = TextWarmUp::charactersToWarm(many);
    EXPECT_EQ(bounded.size(), TextWarmUp::maximumStoredCharacters);
    EXPECT_FALSE(bounded.contains(QStringLiteral("一"))) << "a common character";
}

// The stored texts are asked once, after the common set, and the run still
// ends; texts that add nothing end it as a run without them does.
TEST(TextWarmUpTest, AsksForTheStoredTextsOnceAfterTheCommonSet) {
    ZurevEdaveTest::widgetApplication();
    for (const QString &texts : {QStringLiteral("咖啡馆里下雨疲惫"), QStringLiteral("的一是")}) {
        QObject context;
        int asked = 0;
        int slicesWhenAsked = -1;
        int slices = 0;
        int slicesSoFar = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++slicesSoFar; });
        tick.start(TextWarmUp::pauseMilliseconds);
        TextWarmUp::start(
            &context, 0, [&](int taken) { slices = taken; },
            [&] {
                ++asked;
                slicesWhenAsked = slicesSoFar;
                return texts;
            });
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return slices > 0; }, 120'000));
        EXPECT_EQ(asked, 1) << texts.toStdString();
        EXPECT_GT(slicesWhenAsked, 0) << "not before the common set's slices";
    }
}
