// The cut-text walker of the page tests: text below a scroll area's fold is
// whole (scrolling reaches it), text cut by a parent's edge or squeezed
// below its advance width is not.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>

#include "support/TextFit.h"
#include "support/WidgetTests.h"

namespace {

struct Placement {
    const char *name;
    QRect label;   // in the scrolled content, 400 × 2000
    bool cut;
};

TEST(TextFitTest, ScrolledTextIsJudgedWhereScrollingBringsIt) {
    ZurevEdaveTest::widgetApplication();
    const Placement cases[] = {
        {"inside the viewport", {10, 10, 200, 20}, false},
        {"straddling the fold", {10, 290, 200, 20}, false},
        {"far below the fold", {10, 1500, 200, 20}, false},
        {"below the fold, cut by the right edge", {300, 1500, 200, 20}, true},
        {"squeezed below its advance", {10, 1500, 8, 20}, true},
    };
    for (const Placement &placement : cases) {
        SCOPED_TRACE(placement.name);
        QWidget root;
        root.resize(400, 300);
        auto *area = new QScrollArea(&root);
        area->setGeometry(0, 0, 400, 300);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        content->resize(400, 2000);
        auto *label = new QLabel(QStringLiteral("2026-04 依据 12 条"), content);
        label->setObjectName(QStringLiteral("value"));
        label->setGeometry(placement.label);
        area->setWidget(content);
        area->setWidgetResizable(false);
        root.show();
        const std::vector<ZurevEdaveTest::CutText> cuts = ZurevEdaveTest::cutTexts(&root);
        EXPECT_EQ(!cuts.empty(), placement.cut) << (cuts.empty() ? "" : cuts.front().how.toStdString());
    }
}

// A parent that is not a scroll area cuts what leaves it, downwards too.
TEST(TextFitTest, AParentsBottomEdgeCutsItsText) {
    ZurevEdaveTest::widgetApplication();
    QWidget root;
    root.resize(400, 300);
    auto *box = new QWidget(&root);
    box->setGeometry(0, 0, 400, 30);
    auto *label = new QLabel(QStringLiteral("置信度 70"), box);
    label->setGeometry(10, 24, 200, 20);
    root.show();
    const std::vector<ZurevEdaveTest::CutText> cuts = ZurevEdaveTest::cutTexts(&root);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts.front().how, "clipped");
}

// Every look is read, and a cut value fails in the look that cuts it.
TEST(TextFitTest, EveryLookIsReadAndACutOneIsNamed) {
    ZurevEdaveTest::widgetApplication();
    QWidget root;
    auto *label = new QLabel(QStringLiteral("置信度 70"), &root);
    root.show();
    QStringList read;
    const auto squeezedIn = [](const ZurevEdaveTest::FitLook &look) {
        return look.name() == "compact-dark-724";
    };
    EXPECT_NONFATAL_FAILURE(ZurevEdaveTest::expectWholeInEveryLook(
                                [&](const ZurevEdaveTest::FitLook &look) -> QWidget * {
                                    root.resize(look.width, 100);
                                    label->setGeometry(0, 0, squeezedIn(look) ? 12 : 200, 20);
                                    return &root;
                                },
                                [&](const ZurevEdaveTest::FitLook &look) { read << look.name(); }),
                            "compact-dark-724");
    EXPECT_EQ(read.size(), 8);
}

}  // namespace
