#include "app/Design/ChipFlow.h"

#include <algorithm>
#include <cmath>

#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac {

QSizeF chipFlowSize(const std::vector<QSizeF> &sizes, double spacing, std::optional<double> width) {
    double lineWidth = 0, lineHeight = 0, totalHeight = 0, widest = 0;
    for (const QSizeF &size : sizes) {
        const double w = size.width(), h = size.height();
        const bool wraps = width && lineWidth > 0 && lineWidth + spacing + w > *width;
        if (wraps) {
            totalHeight += lineHeight + spacing;
            lineWidth = w;
            lineHeight = std::max(0.0, h);
            widest = std::max(widest, w);
        } else {
            lineWidth = (lineWidth > 0 ? lineWidth + spacing : 0) + w;
            widest = std::max(widest, lineWidth);
            lineHeight = std::max(lineHeight, h);
        }
    }
    const double resultWidth = !width || widest < *width ? widest : *width;
    return {resultWidth, lineHeight > 0 ? totalHeight + lineHeight : totalHeight};
}

std::vector<QRectF> chipFlowFrames(const std::vector<QSizeF> &sizes, double spacing, const QRectF &bounds) {
    std::vector<QRectF> frames;
    frames.reserve(sizes.size());
    double x = bounds.left(), y = bounds.top(), lineHeight = 0;
    for (const QSizeF &size : sizes) {
        if (bounds.width() > 0 && x > bounds.left() && bounds.right() < x + size.width()) {
            x = bounds.left();
            y += lineHeight + spacing;
            lineHeight = 0;
        }
        frames.emplace_back(QPointF(x, y), size);
        lineHeight = std::max(lineHeight, size.height());
        x += size.width() + spacing;
    }
    return frames;
}

ChipFlow::ChipFlow(double spacing, QWidget *parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

ChipFlow::~ChipFlow() {
    for (QLayoutItem *item : items_) delete item;
}

void ChipFlow::setFlowSpacing(double spacing) {
    spacing_ = spacing;
    invalidate();
}

void ChipFlow::addItem(QLayoutItem *item) {
    items_.push_back(item);
    invalidate();
}

QLayoutItem *ChipFlow::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

QLayoutItem *ChipFlow::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem *item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

std::vector<QLayoutItem *> ChipFlow::shownItems() const {
    // Hidden children take no space and no spacing.
    std::vector<QLayoutItem *> shown;
    for (QLayoutItem *item : items_)
        if (!item->isEmpty()) shown.push_back(item);
    return shown;
}

std::vector<QSizeF> ChipFlow::idealSizes(const std::vector<QLayoutItem *> &items) {
    std::vector<QSizeF> sizes;
    sizes.reserve(items.size());
    for (QLayoutItem *item : items) sizes.emplace_back(item->sizeHint());
    return sizes;
}

QSize ChipFlow::sizeHint() const {
    const QSizeF size = chipFlowSize(idealSizes(shownItems()), spacing_, std::nullopt);
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

QSize ChipFlow::minimumSize() const {
    return {0, 0};
}

int ChipFlow::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(chipFlowSize(idealSizes(shownItems()), spacing_, double(width)).height()));
}

void ChipFlow::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    const auto shown = shownItems();
    const auto frames = chipFlowFrames(idealSizes(shown), spacing_, QRectF(rect));
    for (std::size_t i = 0; i < shown.size(); ++i) shown[i]->setGeometry(roundedRect(frames[i]));
}

}  // namespace ZurevEdaveMac
