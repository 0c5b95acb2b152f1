// The stack layout and the equal-width row.

#include "app/Design/DesignSystem.h"

#include <QSpacerItem>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZurevEdaveMac {

// ---------------------------------------------------------------------------
// Stack layout

namespace {
constexpr double unbounded = 1e7;

bool isShown(QLayoutItem *item) { return item->spacerItem() || !item->isEmpty(); }

double itemBaseline(QLayoutItem *item, double width, double height) {
    QWidget *w = item->widget();
    if (w) {
        if (auto *view = qobject_cast<TavikView *>(w)) {
            const double b = view->firstBaseline();
            if (b >= 0) return b;
        }
        if (auto *button = qobject_cast<TavikButton *>(w)) return button->firstBaseline();
        if (auto *stack = qobject_cast<TavikStack *>(w->layout())) {
            const double b = stack->firstBaseline(width);
            if (b >= 0) return b;
        }
    } else if (auto *stack = qobject_cast<TavikStack *>(item->layout())) {
        const double b = stack->firstBaseline(width);
        if (b >= 0) return b;
    }
    return height;
}

// The directions an item can take spare room in. An item of fixed height
// cannot take spare height, whatever its size policy or its children say;
// counting it would pass the spare height up through every enclosing stack
// and leave the item centred in a slot too tall for it.
Qt::Orientations growDirections(QLayoutItem *item) {
    Qt::Orientations o = item->expandingDirections();
    if (item->maximumSize().height() <= item->minimumSize().height()) o &= ~Qt::Vertical;
    return o;
}
}  // namespace

TavikStack::TavikStack(Axis axis, QWidget *parent) : QLayout(parent), axis_(axis) {
    setContentsMargins(0, 0, 0, 0);
    QLayout::setSpacing(0);
}

TavikStack::~TavikStack() {
    for (QLayoutItem *item : items_) delete item;
}

void TavikStack::setStackSpacing(double spacing) {
    if (spacing_ == spacing) return;
    spacing_ = spacing;
    invalidate();
}

void TavikStack::setPadding(double left, double top, double right, double bottom) {
    const QMarginsF m(left, top, right, bottom);
    if (m == padding_) return;
    padding_ = m;
    invalidate();
}

void TavikStack::setAlign(Align align) {
    align_ = align;
    invalidate();
}

void TavikStack::setMinimumCrossLength(double length) {
    if (minimumCross_ == length) return;
    minimumCross_ = length;
    invalidate();
}

void TavikStack::setMaximumContentWidth(double width) {
    if (maxContentWidth_ == width) return;
    maxContentWidth_ = width;
    invalidate();
}

void TavikStack::addFlexibleSpace(double minLength) {
    const int len = static_cast<int>(std::ceil(minLength));
    if (axis_ == Axis::horizontal)
        addItem(new QSpacerItem(len, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    else
        addItem(new QSpacerItem(0, len, QSizePolicy::Minimum, QSizePolicy::Expanding));
    spacerLengths_[items_.back()] = minLength;
}

void TavikStack::setFlexibleSpaceLength(int index, double minLength) {
    if (index < 0 || index >= count()) return;
    QLayoutItem *item = items_[static_cast<std::size_t>(index)];
    if (!item->spacerItem()) return;
    spacerLengths_[item] = minLength;
    invalidate();
}

double TavikStack::spacerLength(QLayoutItem *item) const {
    auto it = spacerLengths_.find(item);
    if (it != spacerLengths_.end()) return it->second;
    const QSize s = item->sizeHint();
    return axis_ == Axis::horizontal ? s.width() : s.height();
}

void TavikStack::addItem(QLayoutItem *item) {
    items_.push_back(item);
    invalidate();
}

QLayoutItem *TavikStack::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

QLayoutItem *TavikStack::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem *item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    spacerLengths_.erase(item);
    invalidate();
    return item;
}

void TavikStack::invalidate() {
    cachedWidth_ = -1;
    naturalWidth_.reset();
    sizeHint_.reset();
    minimumSize_.reset();
    expanding_.reset();
    measured_.clear();
    QLayout::invalidate();
}

const TavikStack::Solved &TavikStack::measure(double width) const {
    for (const auto &[at, solved] : measured_)
        if (at == width) return solved;
    // A stack is measured at a few widths between changes (its natural width,
    // the width it is offered); the oldest goes first when it is asked more.
    if (measured_.size() >= 4) measured_.erase(measured_.begin());
    measured_.emplace_back(width, solve(QRectF(0, 0, width, 0), true));
    return measured_.back().second;
}

TavikStack::Solved TavikStack::solve(const QRectF &rect, bool heightOpen) const {
    Solved out;
    out.frames.assign(items_.size(), QRectF());
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (isShown(items_[i])) shown.push_back(i);
    const double left = rect.left() + padding_.left();
    const double top = rect.top() + padding_.top();
    const double innerWidth = std::max(0.0, rect.width() - padding_.left() - padding_.right());
    const double gaps = shown.empty() ? 0 : spacing_ * static_cast<double>(shown.size() - 1);

    if (axis_ == Axis::horizontal) {
        const double avail = innerWidth - gaps;
        std::vector<double> w(items_.size(), 0), lo(items_.size(), 0);
        std::vector<bool> expands(items_.size(), false);
        double sum = 0;
        for (std::size_t i : shown) {
            QLayoutItem *item = items_[i];
            if (item->spacerItem()) {
                w[i] = lo[i] = spacerLength(item);
                expands[i] = true;
            } else {
                const double mn = item->minimumSize().width();
                const double mx = item->maximumSize().width();
                w[i] = std::clamp<double>(item->sizeHint().width(), mn, std::max(mn, mx));
                lo[i] = mn;
                expands[i] = item->expandingDirections() & Qt::Horizontal;
            }
            sum += w[i];
        }
        if (sum <= avail) {
            std::size_t expanders = 0;
            for (std::size_t i : shown) expanders += expands[i];
            if (expanders) {
                const double share = (avail - sum) / static_cast<double>(expanders);
                for (std::size_t i : shown)
                    if (expands[i]) w[i] += share;
            }
        } else {
            double slack = 0;
            for (std::size_t i : shown) slack += w[i] - lo[i];
            if (slack > 0) {
                const double ratio = std::min(1.0, (sum - avail) / slack);
                for (std::size_t i : shown) w[i] -= (w[i] - lo[i]) * ratio;
            }
        }
        std::vector<double> h(items_.size(), 0), b(items_.size(), 0);
        double contentHeight = 0, above = 0, below = 0;
        for (std::size_t i : shown) {
            QLayoutItem *item = items_[i];
            if (item->spacerItem()) continue;
            const int iw = static_cast<int>(std::lround(w[i]));
            double hi = item->hasHeightForWidth() ? item->heightForWidth(iw) : item->sizeHint().height();
            hi = std::clamp<double>(hi, item->minimumSize().height(),
                                    std::max(item->minimumSize().height(), item->maximumSize().height()));
            h[i] = hi;
            contentHeight = std::max(contentHeight, hi);
            if (align_ == Align::firstBaseline) {
                b[i] = itemBaseline(item, w[i], hi);
                above = std::max(above, b[i]);
                below = std::max(below, hi - b[i]);
            }
        }
        if (align_ == Align::firstBaseline) contentHeight = above + below;
        const double total = std::max(padding_.top() + contentHeight + padding_.bottom(), minimumCross_);
        const double boxHeight = heightOpen ? total : rect.height();
        const double innerHeight = std::max(0.0, boxHeight - padding_.top() - padding_.bottom());
        const double blockTop = top + (innerHeight - contentHeight) / 2;
        double x = left;
        for (std::size_t i : shown) {
            double y = blockTop, hi = h[i];
            switch (align_) {
            case Align::leading: break;
            case Align::center: y = blockTop + (contentHeight - hi) / 2; break;
            case Align::trailing: y = blockTop + contentHeight - hi; break;
            case Align::firstBaseline: y = blockTop + above - b[i]; break;
            case Align::fill:
                y = top;
                hi = innerHeight;
                break;
            }
            out.frames[i] = QRectF(x, y, std::max(0.0, w[i]), items_[i]->spacerItem() ? 0 : hi);
            x += w[i] + spacing_;
        }
        out.height = total;
        if (align_ == Align::firstBaseline && !shown.empty()) out.baseline = blockTop - rect.top() + above;
        else {
            for (std::size_t i : shown)
                if (!items_[i]->spacerItem()) {
                    out.baseline = out.frames[i].top() - rect.top() + itemBaseline(items_[i], w[i], h[i]);
                    break;
                }
        }
        return out;
    }

    // Vertical.
    const double columnWidth = maxContentWidth_ >= 0 ? std::min(innerWidth, maxContentWidth_) : innerWidth;
    std::vector<double> w(items_.size(), 0), h(items_.size(), 0), xs(items_.size(), left);
    std::vector<bool> expands(items_.size(), false);
    double sum = 0;
    for (std::size_t i : shown) {
        QLayoutItem *item = items_[i];
        if (item->spacerItem()) {
            h[i] = spacerLength(item);
            expands[i] = true;
            sum += h[i];
            continue;
        }
        const QSize mn = item->minimumSize(), mx = item->maximumSize();
        const bool fill = align_ == Align::fill || (item->expandingDirections() & Qt::Horizontal);
        const double pref = std::clamp<double>(item->sizeHint().width(), mn.width(), std::max(mn.width(), mx.width()));
        double wi = fill ? std::min<double>(columnWidth, mx.width()) : std::min(pref, columnWidth);
        wi = std::max(wi, std::min<double>(mn.width(), columnWidth));
        w[i] = wi;
        if (align_ == Align::center) xs[i] = left + (columnWidth - wi) / 2;
        else if (align_ == Align::trailing) xs[i] = left + columnWidth - wi;
        const int iw = static_cast<int>(std::lround(wi));
        double hi = item->hasHeightForWidth() ? item->heightForWidth(iw) : item->sizeHint().height();
        hi = std::clamp<double>(hi, mn.height(), std::max(mn.height(), mx.height()));
        h[i] = hi;
        expands[i] = growDirections(item) & Qt::Vertical;
        sum += hi;
    }
    const double contentHeight = sum + gaps;
    const double total = std::max(padding_.top() + contentHeight + padding_.bottom(), minimumCross_);
    if (!heightOpen) {
        const double extra = rect.height() - total;
        std::size_t expanders = 0;
        for (std::size_t i : shown) expanders += expands[i];
        if (extra > 0 && expanders) {
            const double share = extra / static_cast<double>(expanders);
            for (std::size_t i : shown)
                if (expands[i]) h[i] += share;
        }
    }
    double y = top;
    for (std::size_t i : shown) {
        out.frames[i] = QRectF(xs[i], y, w[i], h[i]);
        if (out.baseline < 0 && !items_[i]->spacerItem())
            out.baseline = y - rect.top() + itemBaseline(items_[i], w[i], h[i]);
        y += h[i] + spacing_;
    }
    out.height = total;
    return out;
}

std::vector<QRectF> TavikStack::frames(const QRectF &rect) const { return solve(rect, false).frames; }

double TavikStack::measuredHeight(double width) const { return measure(width).height; }

double TavikStack::firstBaseline(double width) const { return measure(width).baseline; }

double TavikStack::naturalWidth() const {
    if (naturalWidth_) return *naturalWidth_;
    double w = 0;
    std::size_t n = 0;
    for (QLayoutItem *item : items_) {
        if (!isShown(item)) continue;
        ++n;
        const double iw = item->spacerItem() ? (axis_ == Axis::horizontal ? spacerLength(item) : 0)
                                             : item->sizeHint().width();
        w = axis_ == Axis::horizontal ? w + iw : std::max(w, iw);
    }
    if (axis_ == Axis::horizontal && n > 1) w += spacing_ * static_cast<double>(n - 1);
    if (axis_ == Axis::vertical && maxContentWidth_ >= 0) w = std::min(w, maxContentWidth_);
    naturalWidth_ = w + padding_.left() + padding_.right();
    return *naturalWidth_;
}

QSize TavikStack::sizeHint() const {
    if (sizeHint_) return *sizeHint_;
    const double w = naturalWidth();
    sizeHint_ = QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(measuredHeight(std::ceil(w)))));
    return *sizeHint_;
}

QSize TavikStack::minimumSize() const {
    if (minimumSize_) return *minimumSize_;
    double w = 0;
    std::size_t n = 0;
    for (QLayoutItem *item : items_) {
        if (!isShown(item)) continue;
        ++n;
        const double iw = item->spacerItem() ? (axis_ == Axis::horizontal ? spacerLength(item) : 0)
                                             : item->minimumSize().width();
        w = axis_ == Axis::horizontal ? w + iw : std::max(w, iw);
    }
    if (axis_ == Axis::horizontal && n > 1) w += spacing_ * static_cast<double>(n - 1);
    w += padding_.left() + padding_.right();
    const int width = static_cast<int>(std::ceil(w));
    const double h = axis_ == Axis::horizontal ? sizeHint().height() : std::min(measuredHeight(naturalWidth()), 1e5);
    minimumSize_ = QSize(width, static_cast<int>(std::ceil(std::max<double>(h, minimumCross_))));
    return *minimumSize_;
}

Qt::Orientations TavikStack::expandingDirections() const {
    // A child widget's answer asks its own layout, which asks its children:
    // without keeping it, every level would walk the whole subtree again.
    if (expanding_) return *expanding_;
    Qt::Orientations o;
    for (QLayoutItem *item : items_) {
        if (!isShown(item)) continue;
        if (item->spacerItem()) o |= (axis_ == Axis::horizontal ? Qt::Horizontal : Qt::Vertical);
        else o |= growDirections(item);
    }
    expanding_ = o;
    return o;
}

int TavikStack::heightForWidth(int width) const {
    if (cachedWidth_ != width) {
        cachedWidth_ = width;
        cachedHeight_ = static_cast<int>(std::ceil(measuredHeight(width) - 1e-9));
    }
    return cachedHeight_;
}

void TavikStack::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    const Solved solved = solve(QRectF(rect), false);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (isShown(items_[i])) items_[i]->setGeometry(roundedRect(solved.frames[i]));
}

// ---------------------------------------------------------------------------
// Equal-width row

EqualWidthColumns equalWidthColumns(double width, double spacing, int count) {
    const int gaps = count >= 2 ? count - 1 : 0;
    const int columns = count >= 2 ? count : 1;
    EqualWidthColumns out;
    out.width = std::max(width - spacing * gaps, 0.0) / columns;
    for (int i = 0; i < count; ++i) out.x.push_back(i * (out.width + spacing));
    return out;
}

double equalWidthRowWidth(std::optional<double> proposedWidth) { return proposedWidth.value_or(920.0); }

EqualWidthRow::EqualWidthRow(double spacing, QWidget *parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

EqualWidthRow::~EqualWidthRow() {
    for (QLayoutItem *item : items_) delete item;
}

void EqualWidthRow::addItem(QLayoutItem *item) {
    items_.push_back(item);
    invalidate();
}

QLayoutItem *EqualWidthRow::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

QLayoutItem *EqualWidthRow::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem *item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

double EqualWidthRow::rowHeight(double columnWidth) const {
    double h = 0;
    for (QLayoutItem *item : items_) {
        const int w = static_cast<int>(std::lround(columnWidth));
        h = std::max<double>(h, item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
    }
    return h;
}

QSize EqualWidthRow::sizeHint() const {
    const double width = equalWidthRowWidth(std::nullopt);
    const auto columns = equalWidthColumns(width, spacing_, count());
    return {static_cast<int>(width), static_cast<int>(std::ceil(rowHeight(columns.width)))};
}

QSize EqualWidthRow::minimumSize() const { return {0, 0}; }

int EqualWidthRow::heightForWidth(int width) const {
    const auto columns = equalWidthColumns(width, spacing_, count());
    return static_cast<int>(std::ceil(rowHeight(columns.width)));
}

std::vector<QRectF> EqualWidthRow::frames(const QRectF &rect) const {
    const auto columns = equalWidthColumns(rect.width(), spacing_, count());
    const double h = rect.height();
    std::vector<QRectF> out;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const QSize max = items_[i]->maximumSize();
        out.emplace_back(rect.left() + columns.x[i], rect.top(), std::min<double>(columns.width, max.width()),
                         std::min<double>(h, max.height()));
    }
    return out;
}

void EqualWidthRow::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    const auto f = frames(QRectF(rect));
    for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->setGeometry(roundedRect(f[i]));
}

}  // namespace ZurevEdaveMac
