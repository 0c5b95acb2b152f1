// The lazy list in a scroll page offscreen: what it makes when it opens
// (before its page shows and into a page on screen), as it scrolls and after
// a jump, where its rows stand among the blocks it has not made, and rows
// shorter than estimated.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <map>
#include <memory>

#include "app/Design/Appearance.h"
#include "app/Design/LazyRowList.h"
#include "app/Design/SharedUI.h"
#include "support/WidgetTests.h"

using namespace ZurevEdaveMac;

namespace {

class LazyRowListTest : public ::testing::Test {
protected:
    void SetUp() override { ZurevEdaveTest::widgetApplication(); }

    // `count` rows of `rowHeight` in blocks of `blockSize` under a viewport
    // 400 tall; made before the page is shown, or into the page on screen as
    // a section rendered again is.
    void open(int count, int rowHeight, double estimate, int blockSize = 5, bool intoShownPage = false) {
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), TavikDensity::standard, false, TavikPalette::seafoam,
                                   ColorScheme::light);
        host->resize(400, 400);
        scrollPage = new TavikScrollPage(920, host.get());
        scrollPage->setGeometry(0, 0, 400, 400);
        scrollPage->column()->setAlign(TavikStack::Align::fill);
        if (intoShownPage) {
            host->show();
            settle();
        }
        LazyRowList::Style style;
        style.dividers = false;
        style.blockSize = blockSize;
        list = new LazyRowList(
            count,
            [this, rowHeight](int index, QWidget *parent) {
                auto *row = new QWidget(parent);
                row->setFixedHeight(rowHeight);
                rows[index] = row;
                return row;
            },
            estimate, scrollPage->scrollArea(), style, scrollPage->contentWidget());
        madeAtOnce = list->builtRowCount();
        scrollPage->addContent(list);
        if (intoShownPage) list->show();
        host->show();
        settle();
    }

    static void settle() {
        for (int turn = 0; turn < 8; ++turn) QCoreApplication::processEvents();
    }

    QScrollBar *bar() const { return scrollPage->scrollArea()->verticalScrollBar(); }

    // The row's frame in the viewport's coordinates.
    QRect inViewport(int index) const {
        QWidget *row = rows.at(index);
        return {row->mapTo(scrollPage->scrollArea()->viewport(), QPoint(0, 0)), row->size()};
    }

    std::unique_ptr<TavikView> host;
    TavikScrollPage *scrollPage = nullptr;
    LazyRowList *list = nullptr;
    std::map<int, QWidget *> rows;
    // Rows made with the list, before any event.
    int madeAtOnce = 0;
};

TEST_F(LazyRowListTest, OpensWithWhatShowsAndMakesAViewportAheadOnceScrolled) {
    open(1000, 40, 40);
    EXPECT_EQ(list->builtRowCount(), 10) << "the ten rows in view, none below them before a scroll";
    EXPECT_EQ(list->height(), 1000 * 40);

    bar()->setValue(1);
    settle();
    EXPECT_GE(list->builtRowCount(), 20) << "the next viewport height is made ahead";
    EXPECT_LE(list->builtRowCount(), 25);
}

TEST_F(LazyRowListTest, AJumpMakesOnlyWhatItReachesAtItsPlace) {
    open(1000, 40, 40);
    bar()->setValue(bar()->maximum());
    settle();
    EXPECT_LT(list->builtRowCount(), 50);
    ASSERT_TRUE(rows.contains(999));
    EXPECT_EQ(inViewport(999), QRect(0, 360, inViewport(999).width(), 40)) << "the last row at the bottom";
    EXPECT_EQ(inViewport(990).top(), 0);
    EXPECT_FALSE(rows.contains(500));
    // The blocks not made are no widgets: one per block made.
    const auto made = list->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(static_cast<int>(made.size()) * 5, list->builtRowCount());
}

TEST_F(LazyRowListTest, RowsShorterThanEstimatedPullMoreRowsIntoView) {
    open(1000, 20, 40);
    // Twenty rows of 20 fill the viewport that forty were thought to fill.
    EXPECT_GE(list->builtRowCount(), 20);
    EXPECT_LE(list->builtRowCount(), 25);
    EXPECT_EQ(inViewport(19), QRect(0, 380, inViewport(19).width(), 20));
    EXPECT_EQ(list->height(), 20 * list->builtRowCount() + 40 * (1000 - list->builtRowCount()));
}

// A section rendered again into a page on screen: the list knows the height
// it opens into and makes only the rows that fill it, not a whole block, and
// the rows below come as the page scrolls.
TEST_F(LazyRowListTest, MadeIntoAPageOnScreenItMakesOnlyTheRowsThatFillTheViewport) {
    open(1000, 40, 40, 25, true);
    EXPECT_EQ(madeAtOnce, 10) << "400 of viewport over rows estimated at 40";
    EXPECT_EQ(list->builtRowCount(), 10) << "the rows in view fill it: nothing more is made for the first frame";
    EXPECT_EQ(inViewport(9), QRect(0, 360, inViewport(9).width(), 40));
    EXPECT_EQ(list->height(), 1000 * 40);

    bar()->setValue(1);
    settle();
    EXPECT_EQ(list->builtRowCount(), 35) << "then whole blocks, a viewport ahead";
    EXPECT_EQ(inViewport(10).top(), 399);
}

// Made before its page is shown, the list cannot tell what will show: its
// first block is whole.
TEST_F(LazyRowListTest, MadeBeforeItsPageIsShownItMakesAWholeFirstBlock) {
    open(1000, 40, 40, 25);
    EXPECT_EQ(madeAtOnce, 25);
}

}  // namespace
