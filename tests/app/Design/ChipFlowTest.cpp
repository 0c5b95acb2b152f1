// The wrapping chip layout: the measuring and placing rules as pure functions
// over ideal sizes, then real chips wrapping in a widget.
#include <gtest/gtest.h>

#include "app/Design/ChipFlow.h"
#include "app/Design/SharedUI.h"
#include "support/WidgetTests.h"

using namespace ZurevEdaveMac;

namespace {

struct FlowCase {
    const char *name;
    std::vector<QSizeF> sizes;
    std::optional<double> width;
    QSizeF measured;
    std::vector<QPointF> placed;  // top-left corners in bounds of `width` (0 when open)
};

}  // namespace

TEST(ChipFlow, MeasuresAndPlacesByTheWrappingRule) {
    const double spacing = 8;
    const std::vector<FlowCase> cases = {
        {"no children", {}, 100, {0, 0}, {}},
        {"open width keeps one line",
         {{50, 20}, {45, 24}, {30, 10}},
         std::nullopt,
         {50 + 8 + 45 + 8 + 30, 24},
         {{0, 0}, {58, 0}, {111, 0}}},
        {"103 passes 100: second line", {{50, 20}, {45, 24}}, 100, {50, 20 + 8 + 24}, {{0, 0}, {0, 28}}},
        {"exactly 100 shares the line", {{50, 20}, {42, 24}}, 100, {100, 24}, {{0, 0}, {58, 0}}},
        {"a chip wider than the width stands alone, width clamped",
         {{30, 20}, {140, 20}, {30, 20}},
         100,
         {100, 20 + 8 + 20 + 8 + 20},
         {{0, 0}, {0, 28}, {0, 56}}},
        {"different heights share the line's top",
         {{20, 10}, {20, 30}, {90, 12}},
         100,
         {90, 30 + 8 + 12},
         {{0, 0}, {28, 0}, {0, 38}}},
        {"negative height counts as none on a new line", {{50, 20}, {60, -5}}, 100, {60, 20 + 8}, {{0, 0}, {0, 28}}},
    };
    for (const FlowCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chipFlowSize(c.sizes, spacing, c.width), c.measured);
        const auto frames = chipFlowFrames(c.sizes, spacing, QRectF(0, 0, c.width.value_or(0), 500));
        ASSERT_EQ(frames.size(), c.placed.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].topLeft(), c.placed[i]) << i;
            EXPECT_EQ(frames[i].size(), c.sizes[i]) << "never shrunk or stretched";
        }
    }
}

TEST(ChipFlow, ZeroWidthMeasuresEveryChipOnItsOwnLineButPlacesWithoutWrapping) {
    const std::vector<QSizeF> sizes{{30, 10}, {40, 12}, {20, 14}};
    EXPECT_EQ(chipFlowSize(sizes, 6, 0.0), QSizeF(0, 10 + 6 + 12 + 6 + 14));
    const auto frames = chipFlowFrames(sizes, 6, QRectF(5, 7, 0, 0));
    EXPECT_EQ(frames[0].topLeft(), QPointF(5, 7));
    EXPECT_EQ(frames[1].topLeft(), QPointF(41, 7));
    EXPECT_EQ(frames[2].topLeft(), QPointF(87, 7));
}

TEST(ChipFlow, PlacesFromTheBoundsOrigin) {
    const auto frames = chipFlowFrames({{50, 20}, {45, 20}}, 8, QRectF(10, 30, 100, 100));
    EXPECT_EQ(frames[0].topLeft(), QPointF(10, 30));
    EXPECT_EQ(frames[1].topLeft(), QPointF(10, 58));
}

TEST(ChipFlow, WrapsRealChipsAndSkipsHiddenOnes) {
    ZurevEdaveTest::widgetApplication();
    QWidget root;
    auto *flow = new ChipFlow(8, &root);
    std::vector<FilterChip *> chips;
    for (const char *title : {"全部", "工作与学习", "娱乐", "系统", "快记", "仅收藏", "待确认"}) {
        chips.push_back(new FilterChip(QString::fromUtf8(title), chips.empty(), &root));
        flow->addWidget(chips.back());
    }
    chips[2]->hide();
    const int oneLine = flow->sizeHint().height();
    EXPECT_EQ(oneLine, chips[0]->sizeHint().height());
    root.resize(220, flow->heightForWidth(220));
    root.show();
    QCoreApplication::processEvents();
    flow->activate();
    EXPECT_GT(flow->heightForWidth(220), oneLine);
    int lines = 0, lastTop = -1;
    for (FilterChip *chip : chips) {
        if (chip->isHidden()) continue;
        EXPECT_EQ(chip->size(), chip->sizeHint());
        EXPECT_LE(chip->geometry().right(), 220) << chip->text().toStdString();
        if (chip->y() != lastTop) {
            ++lines;
            lastTop = chip->y();
            EXPECT_EQ(chip->x(), 0) << "a line starts at the leading edge";
        }
    }
    EXPECT_GE(lines, 2);
    EXPECT_EQ(chips[3]->x(), chips[1]->geometry().right() + 1 + 8 > 220 ? 0 : chips[1]->geometry().right() + 1 + 8)
        << "the hidden chip leaves no gap";
    ZurevEdaveTest::saveScreenshot(root, QStringLiteral("design-chip-flow"));
}
