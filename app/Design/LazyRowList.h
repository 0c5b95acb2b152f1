#pragma once

// A long list that builds its rows in blocks: those that show when it opens,
// and once its scroll area scrolls, each block as it comes within one
// viewport height of the visible part, one block a turn of the event loop
// (what shows first), so a scroll never waits for many; a block not built
// yet is no widget, only a place of an estimated height in the list's
// column, so a list of thousands of rows costs only the rows it made. The
// first block is built at once, so a short list never waits.

#include <QPointer>

#include <functional>
#include <vector>

#include "app/Design/DesignSystem.h"

class QScrollArea;

namespace ZurevEdaveMac {

class LazyRowList : public TavikView {
    Q_OBJECT
public:
    // Small enough that the first block is about a screen: a page opens with
    // what shows. Rich rows take smaller blocks: a block is one turn's work.
    static constexpr int blockSize = 10;
    struct Style {
        // A divider between rows (none after the last).
        bool dividers = true;
        double spacing = 0;
        int blockSize = LazyRowList::blockSize;
        // The first block is made at once (a short list never waits); off,
        // a list inside a scroll area makes only what comes near once shown.
        // Made into an area already on screen, the first block holds only
        // the rows that fill its viewport by their estimate.
        bool firstBlockAtOnce = true;
    };
    // make(index, parent) builds row `index`. Without an area the list looks
    // for the scroll area it sits in once it is shown.
    LazyRowList(int count, std::function<QWidget *(int index, QWidget *parent)> make, double estimatedRowHeight,
                QScrollArea *area, QWidget *parent = nullptr);
    LazyRowList(int count, std::function<QWidget *(int index, QWidget *parent)> make, double estimatedRowHeight,
                QScrollArea *area, Style style, QWidget *parent = nullptr);
    int count() const { return count_; }
    int builtRowCount() const { return built_; }
    // Row `index`, made now with the `rowsAbove` rows before it, so that what
    // stands just above it has its own height and a scroll to it lands where
    // it stays while the rows near it are made.
    QWidget *revealRow(int index, int rowsAbove);

    class Column;

protected:
    void showEvent(QShowEvent *event) override;
    // Built rows change the list's height once laid out: look again then.
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach(QScrollArea *area);
    void buildBlock(std::size_t block);
    // The rows of a block: [first, end).
    int blockStart(std::size_t block) const;
    int blockEnd(std::size_t block) const;
    std::size_t blockOf(int index) const;
    void scheduleBuild();
    void buildNearVisible();

    int count_;
    std::function<QWidget *(int, QWidget *)> make_;
    Style style_;
    QPointer<QScrollArea> area_;
    // Kept apart: its events still come while the area itself is being destroyed.
    QPointer<QWidget> viewport_;
    Column *column_;
    // Rows in the first block; the others hold style_.blockSize.
    int firstBlockRows_;
    int built_ = 0;
    // The rows made, by index (a null for each row not made yet).
    std::vector<QWidget *> rows_;
    bool scheduled_ = false;
    bool scrolled_ = false;
};

}  // namespace ZurevEdaveMac
