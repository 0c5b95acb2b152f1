#include "app/Design/LazyRowList.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/Design/Panels.h"

namespace ZurevEdaveMac {

namespace {

QScrollArea *enclosingScrollArea(QWidget *from) {
    for (QWidget *up = from; up != nullptr; up = up->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(up)) return area;
    return nullptr;
}

}  // namespace

// The list's column of blocks, top to bottom: a built block is a widget laid
// out at the column's width, a block not built yet only its estimated height.
class LazyRowList::Column : public QLayout {
public:
    Column(std::vector<int> estimates, double spacing, QWidget *parent)
        : QLayout(parent), items_(estimates.size(), nullptr), estimates_(std::move(estimates)), spacing_(spacing) {
        setContentsMargins(0, 0, 0, 0);
        QLayout::setSpacing(0);
        // Before the first layout the blocks stand at their estimates.
        double y = 0;
        for (int estimate : estimates_) {
            frames_.emplace_back(0, static_cast<int>(std::lround(y)), 0, estimate);
            y += estimate + spacing_;
        }
    }
    ~Column() override {
        for (QLayoutItem *item : items_) delete item;
    }

    std::size_t blockCount() const { return items_.size(); }
    bool isBuilt(std::size_t block) const { return items_[block] != nullptr; }
    // The block's place in the list at its last layout.
    const QRect &frame(std::size_t block) const { return frames_[block]; }

    // `widget` is a child of the list.
    void setBlock(std::size_t block, QWidget *widget) {
        delete items_[block];
        items_[block] = new QWidgetItem(widget);
        built_.insert(std::upper_bound(built_.begin(), built_.end(), block), block);
        invalidate();
    }

    void addItem(QLayoutItem *item) override {
        // Blocks come only through setBlock.
        delete item;
    }
    int count() const override { return static_cast<int>(built_.size()); }
    QLayoutItem *itemAt(int index) const override {
        if (index < 0 || index >= count()) return nullptr;
        return items_[built_[static_cast<std::size_t>(index)]];
    }
    QLayoutItem *takeAt(int index) override {
        if (index < 0 || index >= count()) return nullptr;
        const std::size_t block = built_[static_cast<std::size_t>(index)];
        QLayoutItem *item = items_[block];
        items_[block] = nullptr;
        built_.erase(built_.begin() + index);
        invalidate();
        return item;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (cachedWidth_ != width) {
            cachedWidth_ = width;
            double height = 0;
            for (std::size_t b = 0; b < items_.size(); ++b) height += blockHeight(b, width);
            if (!items_.empty()) height += spacing_ * static_cast<double>(items_.size() - 1);
            cachedHeight_ = static_cast<int>(std::ceil(height - 1e-9));
        }
        return cachedHeight_;
    }
    QSize sizeHint() const override {
        if (!sizeHint_) {
            int width = 0;
            for (std::size_t b : built_) width = std::max(width, items_[b]->sizeHint().width());
            sizeHint_ = QSize(width, heightForWidth(width));
        }
        return *sizeHint_;
    }
    QSize minimumSize() const override {
        if (!minimumSize_) {
            int width = 0;
            for (std::size_t b : built_) width = std::max(width, items_[b]->minimumSize().width());
            // As a stack answers: the height at its natural width, bounded.
            minimumSize_ = QSize(width, std::min(sizeHint().height(), 100000));
        }
        return *minimumSize_;
    }
    Qt::Orientations expandingDirections() const override {
        Qt::Orientations directions;
        for (std::size_t b : built_) directions |= items_[b]->expandingDirections() & Qt::Horizontal;
        return directions;
    }
    void invalidate() override {
        cachedWidth_ = -1;
        sizeHint_.reset();
        minimumSize_.reset();
        QLayout::invalidate();
    }
    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        double y = rect.top();
        for (std::size_t b = 0; b < items_.size(); ++b) {
            const double height = blockHeight(b, rect.width());
            frames_[b] = roundedRect(QRectF(rect.left(), y, rect.width(), height));
            if (items_[b] != nullptr) items_[b]->setGeometry(frames_[b]);
            y += height + spacing_;
        }
    }

private:
    double blockHeight(std::size_t block, int width) const {
        const QLayoutItem *item = items_[block];
        if (item == nullptr) return estimates_[block];
        if (item->isEmpty()) return 0;
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }

    std::vector<QLayoutItem *> items_;
    std::vector<int> estimates_;
    // The built blocks' indices in order: the layout's items.
    std::vector<std::size_t> built_;
    double spacing_;
    std::vector<QRect> frames_;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
    mutable std::optional<QSize> sizeHint_, minimumSize_;
};

LazyRowList::LazyRowList(int count, std::function<QWidget *(int, QWidget *)> make, double estimatedRowHeight,
                         QScrollArea *area, QWidget *parent)
    : LazyRowList(count, std::move(make), estimatedRowHeight, area, Style{}, parent) {}

LazyRowList::LazyRowList(int count, std::function<QWidget *(int, QWidget *)> make, double estimatedRowHeight,
                         QScrollArea *area, Style style, QWidget *parent)
    : TavikView(parent), count_(std::max(0, count)), make_(std::move(make)), style_(style) {
    style_.blockSize = std::max(1, style_.blockSize);
    const double row = metric(estimatedRowHeight);
    attach(area != nullptr ? area : enclosingScrollArea(parent));
    // A list made into a page already on screen (a section rendered as the
    // page opens, or again) knows the height it opens into: its first frame
    // needs no row below it, and no row of it waits for a later turn.
    firstBlockRows_ = std::min(style_.blockSize, count_);
    if (style_.firstBlockAtOnce && viewport_ && viewport_->isVisible() && viewport_->height() > 0 && row > 0) {
        const int filling = static_cast<int>(std::ceil(viewport_->height() / (row + style_.spacing)));
        firstBlockRows_ = std::clamp(filling, std::min(1, count_), count_);
    }
    const int rest = count_ - firstBlockRows_;
    const std::size_t blocks =
        count_ == 0 ? 0 : 1 + static_cast<std::size_t>((rest + style_.blockSize - 1) / style_.blockSize);
    std::vector<int> estimates;
    estimates.reserve(blocks);
    for (std::size_t b = 0; b < blocks; ++b)
        estimates.push_back(static_cast<int>(std::lround((blockEnd(b) - blockStart(b)) * row)));
    column_ = new Column(std::move(estimates), style_.spacing, this);
    // Without a scroll area nothing tells what comes near: the first block is made.
    if (blocks > 0 && (style_.firstBlockAtOnce || !area_)) buildBlock(0);
}

void LazyRowList::attach(QScrollArea *area) {
    if (area == nullptr || area_ == area) return;
    area_ = area;
    viewport_ = area->viewport();
    viewport_->installEventFilter(this);
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        scrolled_ = true;
        scheduleBuild();
    });
}

int LazyRowList::blockStart(std::size_t block) const {
    return block == 0 ? 0 : firstBlockRows_ + static_cast<int>(block - 1) * style_.blockSize;
}

int LazyRowList::blockEnd(std::size_t block) const {
    return block == 0 ? firstBlockRows_ : std::min(count_, blockStart(block) + style_.blockSize);
}

std::size_t LazyRowList::blockOf(int index) const {
    return index < firstBlockRows_ ? 0 : 1 + static_cast<std::size_t>((index - firstBlockRows_) / style_.blockSize);
}

QWidget *LazyRowList::revealRow(int index, int rowsAbove) {
    if (index < 0 || index >= count_) return nullptr;
    for (std::size_t block = blockOf(std::max(0, index - rowsAbove)); block <= blockOf(index); ++block)
        buildBlock(block);
    return rows_[static_cast<std::size_t>(index)];
}

void LazyRowList::buildBlock(std::size_t block) {
    if (column_->isBuilt(block)) return;
    auto *slot = new QWidget(this);
    auto *rows = new TavikStack(TavikStack::Axis::vertical, slot);
    rows->setAlign(TavikStack::Align::fill);
    rows->setStackSpacing(style_.spacing);
    const int first = blockStart(block);
    const int last = blockEnd(block);
    if (rows_.empty()) rows_.resize(static_cast<std::size_t>(count_), nullptr);
    for (int i = first; i < last; ++i) {
        QWidget *row = make_(i, slot);
        rows_[static_cast<std::size_t>(i)] = row;
        rows->addWidget(row);
        if (style_.dividers && i + 1 < count_) rows->addWidget(new TavikRowDivider(0, 0, slot));
        ++built_;
    }
    column_->setBlock(block, slot);
    // A block made after the list was shown shows itself and its rows.
    if (isVisible()) slot->show();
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
    // The list's coordinates of the visible part.
    const QPoint origin = mapTo(viewport, QPoint(0, 0));
    const int visibleTop = -origin.y();
    const int visibleBottom = viewport->height() - origin.y();
    // What shows first is made for the first frame, all of it at once. Once
    // the area scrolls, what lies within one more viewport height either way
    // is made ahead, a block a turn so that a scroll never waits for many
    // rows at once: first what shows, then the nearest of the rest.
    const int reach = scrolled_ ? viewport->height() : 0;
    bool builtAny = false;
    std::optional<std::size_t> nearest;
    int nearestDistance = 0;
    for (std::size_t b = 0; b < column_->blockCount(); ++b) {
        const QRect &frame = column_->frame(b);
        if (frame.top() >= visibleBottom + reach) break;
        if (column_->isBuilt(b) || frame.bottom() < visibleTop - reach) continue;
        if (!scrolled_) {
            buildBlock(b);
            builtAny = true;
            continue;
        }
        const int distance = frame.bottom() < visibleTop    ? visibleTop - frame.bottom()
                             : frame.top() >= visibleBottom ? frame.top() - visibleBottom + 1
                                                            : 0;
        if (!nearest || distance < nearestDistance) {
            nearest = b;
            nearestDistance = distance;
        }
    }
    if (nearest) {
        buildBlock(*nearest);
        builtAny = true;
    }
    // Built rows may be shorter than estimated and pull more blocks near.
    if (builtAny) scheduleBuild();
}

}  // namespace ZurevEdaveMac
