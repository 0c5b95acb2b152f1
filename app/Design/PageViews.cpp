#include "app/Design/PageViews.h"

#include <QEnterEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ZurevEdaveMac {

QWidget *todayStack(TavikStack::Axis axis, double spacing, TavikStack::Align align, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *stack = new TavikStack(axis, box);
    stack->setStackSpacing(spacing);
    stack->setAlign(align);
    return box;
}

TavikStack *stackOf(QWidget *widget) {
    return static_cast<TavikStack *>(widget->layout());
}

TodayDot::TodayDot(double side, ThemeColor color, QWidget *parent) : TavikView(parent), color_(std::move(color)) {
    setFixedSize(static_cast<int>(std::ceil(side)), static_cast<int>(std::ceil(side)));
}

void TodayDot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_.qcolor(dark()));
    p.drawEllipse(QRectF(rect()));
}

TodayHeroStat::TodayHeroStat(const QString &title, const QString &value, const QString &caption, FontSpec valueFont,
                             QWidget *parent)
    : TavikView(parent), title_(title) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(title + QStringLiteral("，") + value + QStringLiteral("，") + caption);
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    stack_->setAlign(TavikStack::Align::fill);
    stack_->addWidget(new TavikText(title, {11}, Color::secondaryInk(), this));
    value_ = new TavikText(value, valueFont, Color::ink(), this);
    value_->setLineLimit(1);
    value_->setMinimumScaleFactor(0.6);
    stack_->addWidget(value_);
    caption_ = new TavikText(caption, {11}, Color::tertiaryInk(), this);
    caption_->setLineLimit(2);
    stack_->addWidget(caption_);
    environmentChanged();
}

void TodayHeroStat::setFigures(const QString &value, const QString &caption) {
    value_->setText(value);
    caption_->setText(caption);
    setAccessibleName(title_ + QStringLiteral("，") + value + QStringLiteral("，") + caption);
}

void TodayHeroStat::environmentChanged() {
    stack_->setStackSpacing(metric(4));
    TavikView::environmentChanged();
}

TodayStatDivider::TodayStatDivider(QWidget *parent) : TavikView(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TodayStatDivider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(QRectF(16, 0, 1, 46), Color::separator().qcolor(dark()));
}

TodayCategoryBar::TodayCategoryBar(const QString &name, const QString &durationText, ThemeColor tint, double fraction,
                                   QWidget *parent)
    : TavikView(parent), name_(name), tint_(std::move(tint)), fraction_(fraction) {
    setAccessibleName(name + QLatin1Char(' ') + durationText);
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    stack_->setAlign(TavikStack::Align::fill);
    QWidget *line = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::firstBaseline, this);
    auto *title = new TavikText(name, {13, QFont::Medium}, Color::ink(), line);
    title->setLineLimit(1);
    stackOf(line)->addWidget(title);
    stackOf(line)->addFlexibleSpace(8);
    duration_ = new TavikText(durationText, {12, QFont::DemiBold, FontDesign::monospaced}, Color::secondaryInk(), line);
    stackOf(line)->addWidget(duration_);
    stack_->addWidget(line);
    track_ = new QWidget(this);
    track_->setFixedHeight(7);
    track_->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack_->addWidget(track_);
    environmentChanged();
}

void TodayCategoryBar::setFigures(const QString &durationText, double fraction) {
    duration_->setText(durationText);
    setAccessibleName(name_ + QLatin1Char(' ') + durationText);
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update(track_->geometry());
}

double TodayCategoryBar::fillWidth(double fraction, double trackWidth) {
    if (!(fraction > 0)) return 0;
    return std::max(4.0, fraction * trackWidth);
}

void TodayCategoryBar::environmentChanged() {
    stack_->setStackSpacing(metric(5));
    TavikView::environmentChanged();
}

void TodayCategoryBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = track_->geometry();
    p.setPen(Qt::NoPen);
    p.setBrush(Color::editor().qcolor(dark()));
    p.drawRoundedRect(track, 3.5, 3.5);
    const double width = fillWidth(fraction_, track.width());
    if (width > 0) {
        p.setBrush(tint_.qcolor(dark()));
        p.drawRoundedRect(QRectF(track.left(), track.top(), width, track.height()), 3.5, 3.5);
    }
}

TodayCapsule::TodayCapsule(QWidget *content, ThemeColor fill, std::optional<ThemeColor> stroke, double horizontal,
                           double vertical, QWidget *parent)
    : TavikView(parent), fill_(std::move(fill)), stroke_(std::move(stroke)) {
    auto *stack = new TavikStack(TavikStack::Axis::horizontal, this);
    stack->setAlign(TavikStack::Align::center);
    stack->setPadding(horizontal, vertical, horizontal, vertical);
    content->setParent(this);
    stack->addWidget(content);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TodayCapsule::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;
    p.setBrush(fill_.qcolor(dark()));
    if (stroke_)
        p.setPen(QPen(stroke_->qcolor(dark()), 1));
    else
        p.setPen(Qt::NoPen);
    p.drawRoundedRect(box, radius, radius);
}

TodayRowButton::TodayRowButton(QWidget *content, double cornerRadius, bool tintsOnHover, QWidget *parent)
    : QAbstractButton(parent), content_(content), radius_(cornerRadius), tintsOnHover_(tintsOnHover) {
    content_->setParent(this);
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *child : content_->findChildren<QWidget *>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize TodayRowButton::sizeHint() const {
    return content_->sizeHint();
}

QSize TodayRowButton::minimumSizeHint() const {
    return {0, content_->minimumSizeHint().height()};
}

int TodayRowButton::heightForWidth(int width) const {
    return content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
}

void TodayRowButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    content_->setGeometry(rect());
}

void TodayRowButton::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
    Q_EMIT hoverChanged(true);
}

void TodayRowButton::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
    Q_EMIT hoverChanged(false);
}

void TodayRowButton::focusInEvent(QFocusEvent *event) {
    QAbstractButton::focusInEvent(event);
    Q_EMIT focusChanged(true);
}

void TodayRowButton::focusOutEvent(QFocusEvent *event) {
    QAbstractButton::focusOutEvent(event);
    Q_EMIT focusChanged(false);
}

void TodayRowButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = TavikEnv::isDark(this);
    if (tintsOnHover_ && (hovered_ || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(Color::chip().qcolor(dark));
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }
}


void TodayWidgetReuse::begin() {
    built_ = 0;
    taken_.clear();
    reused_.clear();
    previous_ = std::move(current_);
    current_.clear();
    if (forget_) {
        forget_ = false;
        for (auto &[signature, widget] : previous_) dropped_.push_back(widget);
        previous_.clear();
    }
}

QWidget *TodayWidgetReuse::take(const std::string &signature, const std::function<QWidget *()> &build) {
    for (auto [it, last] = previous_.equal_range(signature); it != last; ++it) {
        if (!it->second) continue;
        QWidget *widget = it->second;
        previous_.erase(it);
        current_.emplace(signature, widget);
        taken_.insert(widget);
        reused_.emplace_back(widget);
        return widget;
    }
    QWidget *widget = build();
    ++built_;
    current_.emplace(signature, widget);
    taken_.insert(widget);
    return widget;
}

void TodayWidgetReuse::fill(TavikStack *stack, const std::vector<QWidget *> &widgets) {
    // A stack that holds them already, in order, stays untouched: taking its
    // items out and back would lay out the page again and draw it again.
    if (stack->count() == static_cast<int>(widgets.size())) {
        const bool shown = stack->parentWidget() != nullptr && stack->parentWidget()->isVisible();
        bool same = true;
        for (int index = 0; same && index < stack->count(); ++index) {
            QWidget *held = stack->itemAt(index)->widget();
            same = held == widgets[static_cast<std::size_t>(index)] && !(shown && held->isHidden());
        }
        if (same) return;
    }
    const std::unordered_set<QWidget *> wanted(widgets.begin(), widgets.end());
    while (QLayoutItem *item = stack->takeAt(0)) {
        if (QWidget *widget = item->widget(); widget != nullptr && !wanted.contains(widget))
            dropped_.emplace_back(widget);
        delete item;
    }
    for (QWidget *widget : widgets) {
        // Out of the layout of the container it was kept in, before it moves.
        if (QWidget *owner = widget->parentWidget();
            owner != nullptr && owner != stack->parentWidget() && owner->layout() != nullptr)
            owner->layout()->removeWidget(widget);
        stack->addWidget(widget);
        // A layout shows a new child only a turn later; the render is whole now.
        if (stack->parentWidget() != nullptr && stack->parentWidget()->isVisible()) widget->show();
    }
}

void TodayWidgetReuse::end(std::initializer_list<QWidget *> keep) {
    std::unordered_set<QWidget *> dropped;
    for (const QPointer<QWidget> &widget : dropped_)
        if (widget && !taken_.contains(widget)) dropped.insert(widget);
    dropped_.clear();
    std::unordered_map<QWidget *, std::string> left;
    for (auto &[signature, widget] : previous_)
        if (widget) left.emplace(widget, signature);
    // A widget left over lives on inside the nearest kept widget around it;
    // one with none around it (a section not shown again) goes.
    std::unordered_map<QWidget *, bool> lives;
    std::function<bool(QWidget *)> alive = [&](QWidget *widget) -> bool {
        if (taken_.contains(widget)) return true;
        if (dropped.contains(widget)) return false;
        if (auto known = lives.find(widget); known != lives.end()) return known->second;
        QWidget *around = widget->parentWidget();
        while (around != nullptr && around != root_ && !taken_.contains(around) && !left.contains(around) &&
               !dropped.contains(around))
            around = around->parentWidget();
        const bool result = around != nullptr && around != root_ && alive(around);
        lives[widget] = result;
        return result;
    };
    std::vector<QWidget *> going(dropped.begin(), dropped.end());
    for (auto &[widget, signature] : left) {
        if (alive(widget))
            current_.emplace(signature, widget);
        else
            going.push_back(widget);
    }
    previous_.clear();
    for (QWidget *kept : keep)
        for (QWidget *widget : going)
            if (widget->isAncestorOf(kept)) {
                kept->setParent(root_);
                break;
            }
    for (QWidget *widget : going) {
        widget->hide();
        widget->deleteLater();
    }
    // Moved into a new container, a widget is hidden until shown again.
    for (const QPointer<QWidget> &widget : reused_)
        if (widget && widget->isHidden()) widget->show();
    reused_.clear();
}

}  // namespace ZurevEdaveMac
