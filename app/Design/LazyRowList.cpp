#include "app/Design/LazyRowList.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

#include "app/Design/Panels.h"

namespace ZurevEdaveMac {

namespace {

QScrollArea *enclosingScrollArea(QWidget *from) {
    for (QWidget *up = from; up != nullptr; up = up->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(up)) return area;
    return nullptr;
}

}  // namespace

LazyRowList::LazyRowList(int count, std::function<QWidget *(int, QWidget *)> make, double estimatedRowHeight,
                         QScrollArea *area, QWidget *parent)
    : LazyRowList(count, std::move(make), estimatedRowHeight, area, Style{}, parent) {}

LazyRowList::LazyRowList(int count, std::function<QWidget *(int, QWidget *)> make, double estimatedRowHeight,
                         QScrollArea *area, Style style, QWidget *parent)
    : TavikView(parent), count_(count), make_(std::move(make)), estimate_(estimatedRowHeight), style_(style) {
    style_.blockSize = std::max(1, style_.blockSize);
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    stack_->setAlign(TavikStack::Align::fill);
    stack_->setStackSpacing(style_.spacing);
    const auto size = static_cast<std::size_t>(style_.blockSize);
    const std::size_t blocks = (static_cast<std::size_t>(count) + size - 1) / size;
    builtBlocks_.assign(blocks, false);
    for (std::size_t b = 0; b < blocks; ++b) {
        auto *block = new QWidget(this);
        auto *column = new TavikStack(TavikStack::Axis::vertical, block);
        column->setAlign(TavikStack::Align::fill);
        column->setStackSpacing(style_.spacing);
        const int rows = std::min<int>(style_.blockSize, count - static_cast<int>(b) * style_.blockSize);
        block->setFixedHeight(static_cast<int>(std::lround(rows * metric(estimate_))));
        stack_->addWidget(block);
        blocks_.push_back(block);
    }
    attach(area != nullptr ? area : enclosingScrollArea(parent));
    // Without a scroll area nothing tells what comes near: the first block is made.
    if (!blocks_.empty() && (style_.firstBlockAtOnce || !area_)) buildBlock(0);
}

void LazyRowList::attach(QScrollArea *area) {
    if (area == nullptr || area_ == area) return;
    area_ = area;
    viewport_ = area->viewport();
    viewport_->installEventFilter(this);
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleBuild(); });
}

void LazyRowList::buildBlock(std::size_t block) {
    if (builtBlocks_[block]) return;
    builtBlocks_[block] = true;
    QWidget *slot = blocks_[block];
    auto *column = static_cast<TavikStack *>(slot->layout());
    const int first = static_cast<int>(block) * style_.blockSize;
    const int last = std::min(count_, first + style_.blockSize);
    for (int i = first; i < last; ++i) {
        column->addWidget(make_(i, slot));
        if (style_.dividers && i + 1 < count_) column->addWidget(new TavikRowDivider(0, 0, slot));
        ++built_;
    }
    slot->setMinimumHeight(0);
    slot->setMaximumHeight(QWIDGETSIZE_MAX);
    if (slot->isVisible())
        for (QWidget *child : slot->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) child->show();
}

void LazyRowList::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    if (!area_) attach(enclosingScrollArea(parentWidget()));
    scheduleBuild();
}

void LazyRowList::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    scheduleBuild();
}

bool LazyRowList::eventFilter(QObject *watched, QEvent *event) {
    if (viewport_ && watched == viewport_ && event->type() == QEvent::Resize) scheduleBuild();
    return TavikView::eventFilter(watched, event);
}

void LazyRowList::scheduleBuild() {
    if (scheduled_ || built_ == count_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled_ = false;
            buildNearVisible();
        },
        Qt::QueuedConnection);
}

void LazyRowList::buildNearVisible() {
    if (!area_ || !isVisible()) return;
    QWidget *viewport = area_->viewport();
    const int reach = viewport->height();
    const QRect near(0, -reach, viewport->width(), 3 * reach);
    bool builtAny = false;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (builtBlocks_[b]) continue;
        const QRect inViewport(blocks_[b]->mapTo(viewport, QPoint(0, 0)), blocks_[b]->size());
        if (!inViewport.intersects(near)) continue;
        buildBlock(b);
        builtAny = true;
    }
    // Built rows may be shorter than estimated and pull more blocks near.
    if (builtAny) scheduleBuild();
}

}  // namespace ZurevEdaveMac
