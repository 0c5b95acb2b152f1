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

// A scroll far into the list reaches many blocks at once: they come one a
// turn of the event loop, what shows first, so no turn makes more than a
// block's rows.
TEST_F(LazyRowListTest, AScrollMakesABlockATurnWhatShowsFirst) {
    open(1000, 40, 40);
    bar()->setValue(2000);
    int before = list->builtRowCount();
    int turns = 0;
    // Rows 50 to 59 show; a viewport either way reaches rows 40 to 69.
    while (turns < 20) {
        QCoreApplication::processEvents();
        const int made = list->builtRowCount() - before;
        before = list->builtRowCount();
        EXPECT_LE(made, 5) << "turn " << turns;
        if (made == 0) break;
        if (++turns == 2) {
            EXPECT_TRUE(rows.contains(50) && rows.contains(59)) << "the two blocks that show come first";
            EXPECT_FALSE(rows.contains(40) || rows.contains(65));
        }
    }
    EXPECT_EQ(turns, 6) << "two blocks that show and four a viewport either way";
    EXPECT_EQ(inViewport(50).top(), 0);
    EXPECT_TRUE(rows.contains(40) && rows.contains(69));
    EXPECT_FALSE(rows.contains(39) || rows.contains(70));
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

// Blocks smaller than a viewport do not cut the first frame: the rows that
// fill it are made at once, the later blocks keep their size.
TEST_F(LazyRowListTest, AFirstFrameIsWholeWhateverTheBlockSize) {
    open(1000, 40, 40, 3, true);
    EXPECT_EQ(madeAtOnce, 10);
    bar()->setValue(1);
    settle();
    EXPECT_EQ(list->builtRowCount(), 22) << "then blocks of three, a viewport ahead";
}

// Made before its page is shown, the list cannot tell what will show: its
// first block is whole.
TEST_F(LazyRowListTest, MadeBeforeItsPageIsShownItMakesAWholeFirstBlock) {
    open(1000, 40, 40, 25);
    EXPECT_EQ(madeAtOnce, 25);
}

}  // namespace
