#include "app/Design/SharedUI.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "app/Design/IconRegistry.h"
#include "app/Design/TavikScrollIndicator.h"

namespace ZurevEdaveMac {

namespace {

QPainterPath roundedShape(const QRectF &rect, double radius) {
    QPainterPath path;
    const double r = std::max(0.0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    path.addRoundedRect(rect, r, r);
    return path;
}

// Fill, then a 1-point border inside the outline.
void paintBox(QPainter &p, const QRectF &rect, double radius, const QColor &fill, const QColor &border) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedShape(rect, radius), fill);
    QPen pen(border, 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedShape(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
}

QColor mix(const SRGBColor &a, const SRGBColor &b, double t) {
    return SRGBColor{a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t,
                     a.alpha + (b.alpha - a.alpha) * t}
        .toQColor();
}

QWidget *containerWith(TavikStack *stack, QWidget *parent) {
    auto *w = new QWidget(parent);
    w->setLayout(stack);
    return w;
}

}  // namespace

// ---------------------------------------------------------------------------

TavikScrollPage::TavikScrollPage(double maxWidth, QWidget *parent) : TavikView(parent), maxWidth_(maxWidth) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *outer = new TavikStack(TavikStack::Axis::vertical, this);
    outer->setAlign(TavikStack::Align::fill);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    column_ = new TavikStack(TavikStack::Axis::vertical);
    column_->setMaximumContentWidth(maxWidth);
    content_ = containerWith(column_, nullptr);
    content_->setAutoFillBackground(false);
    scroll_->setWidget(content_);
    outer->addWidget(scroll_);
    indicator_ = TavikScrollIndicator::attach(scroll_);
    motion_ = new TavikScrollMotion(scroll_);
}

void TavikScrollPage::addContent(QWidget *widget) {
    widget->setParent(content_);
    column_->addWidget(widget);
}

void TavikScrollPage::scrollTo(QWidget *child) {
    scroll_->ensureWidgetVisible(child, 0, 0);
}

void TavikScrollPage::scrollTo(const QWidget *child, ScrollAnchor anchor, bool animated) {
    motion_->scrollTo(child, anchor, animated);
}

TavikScrollMotion::TavikScrollMotion(QScrollArea *area) : QObject(area), area_(area) {
    position_ = new TavikAnimatedValue(
        0, [this] { area_->verticalScrollBar()->setValue(static_cast<int>(std::lround(position_->value()))); }, this);
}

int TavikScrollMotion::targetFor(const QWidget *child, ScrollAnchor anchor) const {
    QWidget *content = area_->widget();
    QScrollBar *bar = area_->verticalScrollBar();
    if (!content || !child || !content->isAncestorOf(child)) return bar->value();
    const QRect frame(child->mapTo(content, QPoint(0, 0)), child->size());
    const int visible = area_->viewport()->height();
    int target = bar->value();
    switch (anchor) {
        case ScrollAnchor::top:
            target = frame.top();
            break;
        case ScrollAnchor::center:
            target = frame.center().y() - visible / 2;
            break;
        case ScrollAnchor::nearest:
            if (frame.top() < target)
                target = frame.top();
            else if (frame.bottom() > target + visible)
                target = frame.bottom() - visible + 1;
            break;
    }
    return std::clamp(target, bar->minimum(), bar->maximum());
}

void TavikScrollMotion::settleSizes() {
    // Sizes settle before a child is measured (a run opened just now, rows
    // made just now): the layouts nested in the content's widgets take their
    // requests first, then the content's own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QWidget *content = area_->widget(); content && content->layout()) content->layout()->activate();
}

void TavikScrollMotion::holdAt(const QWidget *child, int y) {
    QWidget *content = area_->widget();
    if (!content || !child || !content->isAncestorOf(child)) return;
    settleSizes();
    QScrollBar *bar = area_->verticalScrollBar();
    destination_ = std::clamp(child->mapTo(content, QPoint(0, 0)).y() - y, bar->minimum(), bar->maximum());
    position_->setImmediately(destination_);
}

void TavikScrollMotion::scrollTo(const QWidget *child, ScrollAnchor anchor, bool animated) {
    settleSizes();
    destination_ = targetFor(child, anchor);
    position_->setImmediately(area_->verticalScrollBar()->value());
    if (animated && !TavikEnv::accessibility().reduceMotion)
        position_->animateTo(destination_, 0.28, easeOutCurve());
    else
        position_->setImmediately(destination_);
}

bool TavikScrollMotion::isAnimating() const {
    return position_->isRunning();
}

void TavikScrollPage::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::workspace().qcolor(dark()));
}

SettingsPage::SettingsPage(double maxWidth, QWidget *parent) : TavikScrollPage(maxWidth, parent) {
    environmentChanged();
}

void SettingsPage::environmentChanged() {
    column()->setStackSpacing(metric(20));
    column()->setPadding(metric(26), metric(24), metric(26), metric(32));
    TavikScrollPage::environmentChanged();
}

SettingsGroup::SettingsGroup(const QString &title, const std::optional<QString> &detail, QWidget *parent)
    : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    heading_ = new TavikSectionHeading(title, detail, std::nullopt, this);
    stack_->addWidget(heading_);
    environmentChanged();
}

void SettingsGroup::addContent(QWidget *widget) {
    widget->setParent(this);
    stack_->addWidget(widget);
}

void SettingsGroup::environmentChanged() {
    stack_->setStackSpacing(metric(10));
    TavikView::environmentChanged();
}

SettingsFootnote::SettingsFootnote(const QString &text, QWidget *parent)
    : TavikText(text, {11}, Color::secondaryInk(), parent) {
    setLineSpacing(3);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// ---------------------------------------------------------------------------

TavikInlineNotice::TavikInlineNotice(const QString &systemImage, const QString &text, ThemeColor tint,
                                     const std::optional<QString> &actionTitle, TavikAction action,
                                     TavikAction onDismiss, QWidget *parent)
    : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stack_ = new TavikStack(TavikStack::Axis::horizontal, this);
    stack_->setAlign(TavikStack::Align::firstBaseline);
    stack_->addWidget(new TavikSymbol(systemImage, 11, QFont::DemiBold, std::move(tint), this));
    text_ = new TavikText(text, {11}, Color::secondaryInk(), this);
    text_->setLineSpacing(3);
    stack_->addWidget(text_);
    spacerIndex_ = stack_->count();
    stack_->addFlexibleSpace(8);
    if (actionTitle && action) {
        actionButton_ = new TavikButton(*actionTitle, smallAction(true), this);
        connect(actionButton_, &QAbstractButton::clicked, this, [action] { action(); });
        stack_->addWidget(actionButton_);
    }
    if (onDismiss) {
        dismissButton_ =
            TavikButton::symbolButton(iconNamed("xmark"), iconAction(false), QStringLiteral("不再提示"), this);
        connect(dismissButton_, &QAbstractButton::clicked, this, [onDismiss] { onDismiss(); });
        stack_->addWidget(dismissButton_);
    }
    environmentChanged();
}

void TavikInlineNotice::environmentChanged() {
    stack_->setStackSpacing(metric(8));
    stack_->setPadding(metric(8), metric(6), metric(8), metric(6));
    stack_->setFlexibleSpaceLength(spacerIndex_, metric(8));
    TavikView::environmentChanged();
}

void TavikInlineNotice::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintBox(p, QRectF(rect()), 9, Color::chip().qcolor(dark()), Color::border().qcolor(dark()));
}

// ---------------------------------------------------------------------------

EmptyStateView::EmptyStateView(Content c, QWidget *parent)
    : TavikPanelSurface(TavikPanelLevel::inline_, 20, std::nullopt, parent), showsChrome_(c.showsChrome) {
    setChromeEnabled(c.showsChrome);
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    stack_->addWidget(new TavikIconWell(c.symbol, AppTheme::accent(), 28, this));
    texts_ = new TavikStack(TavikStack::Axis::vertical);
    auto *textBlock = containerWith(texts_, this);
    textBlock->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    texts_->addWidget(new TavikText(c.title, {15, QFont::DemiBold}, Color::ink(), textBlock));
    auto *message = new TavikText(c.message, {13}, Color::secondaryInk(), textBlock);
    message->setLineSpacing(4);
    texts_->addWidget(message);
    stack_->addWidget(textBlock);
    if (c.actionTitle || c.secondaryTitle) {
        actions_ = new TavikStack(TavikStack::Axis::horizontal);
        actions_->setAlign(TavikStack::Align::center);
        actionRow_ = containerWith(actions_, this);
        if (c.actionTitle && c.action) {
            primary_ = new TavikButton(*c.actionTitle, primaryCTA(), actionRow_);
            connect(primary_, &QAbstractButton::clicked, this, [a = c.action] { a(); });
            actions_->addWidget(primary_);
        }
        if (c.secondaryTitle && c.secondaryAction) {
            secondary_ = new TavikButton(*c.secondaryTitle, secondaryCTA(), actionRow_);
            connect(secondary_, &QAbstractButton::clicked, this, [a = c.secondaryAction] { a(); });
            actions_->addWidget(secondary_);
        }
        stack_->addWidget(actionRow_);
    }
    environmentChanged();
}

void EmptyStateView::environmentChanged() {
    stack_->setStackSpacing(metric(10));
    stack_->setPadding(showsChrome_ ? metric(18) : 0);
    texts_->setStackSpacing(metric(3));
    if (actions_) {
        actions_->setStackSpacing(metric(8));
        actions_->setPadding(0, metric(2), 0, 0);
    }
    TavikPanelSurface::environmentChanged();
}

TavikInsetPanel::TavikInsetPanel(const QString &symbol, const QString &title, const QString &message, QWidget *parent)
    : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row_ = new TavikStack(TavikStack::Axis::horizontal, this);
    row_->setAlign(TavikStack::Align::leading);
    row_->addWidget(new TavikIconWell(symbol, AppTheme::accent(), 26, this));
    texts_ = new TavikStack(TavikStack::Axis::vertical);
    auto *textBlock = containerWith(texts_, this);
    texts_->addWidget(new TavikText(title, {13, QFont::Medium}, Color::ink(), textBlock));
    auto *messageText = new TavikText(message, {13}, Color::secondaryInk(), textBlock);
    messageText->setLineSpacing(3);
    texts_->addWidget(messageText);
    row_->addWidget(textBlock);
    row_->addFlexibleSpace(0);
    environmentChanged();
}

void TavikInsetPanel::environmentChanged() {
    row_->setStackSpacing(metric(10));
    row_->setPadding(metric(14));
    texts_->setStackSpacing(metric(3));
    TavikView::environmentChanged();
}

void TavikInsetPanel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const bool isDark = dark();
    paintBox(p, QRectF(rect()), 12, AppTheme::accent().opacity(0.05).qcolor(isDark),
             AppTheme::accent().opacity(0.14).qcolor(isDark));
}

// ---------------------------------------------------------------------------

namespace {

class Segment : public TavikControl {
public:
    Segment(const QString &label, QWidget *parent) : TavikControl(parent) {
        setText(label);
        setCheckable(true);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const double w = QFontMetricsF(tavikFont({12, QFont::DemiBold})).horizontalAdvance(text());
        const double h = std::max(metric(26), lineHeight(12));
        return {static_cast<int>(std::ceil(w + 2 * metric(12))), static_cast<int>(std::ceil(h))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void nextCheckState() override {}  // the picker decides the selection
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const bool isDark = dark();
        const bool selected = isChecked();
        const QRectF r(rect());
        if (selected) paintBox(p, r, 9, Color::surface().qcolor(isDark), Color::border().qcolor(isDark));
        const FontSpec font{12, selected ? QFont::DemiBold : QFont::Medium};
        p.setFont(tavikFont(font));
        p.setPen((selected ? Color::ink() : Color::secondaryInk()).qcolor(isDark));
        const double w = QFontMetricsF(tavikFont(font)).horizontalAdvance(text());
        const double top = (r.height() - lineHeight(12)) / 2;
        p.drawText(QPointF((r.width() - w) / 2, top + baselineOffset(12)), text());
    }
};

}  // namespace

TavikSegmentedPicker::TavikSegmentedPicker(const QString &title, const QVariant &selection, const QVariantList &options,
                                           Label label, QWidget *parent)
    : TavikView(parent), selection_(selection), options_(options) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
    track_ = new TavikStack(TavikStack::Axis::horizontal, this);
    track_->setAlign(TavikStack::Align::center);
    for (const QVariant &option : options) {
        auto *segment = new Segment(label(option), this);
        segment->setChecked(option == selection_);
        connect(segment, &QAbstractButton::clicked, this, [this, option] {
            setSelection(option);
            Q_EMIT selectionWritten(option);
        });
        track_->addWidget(segment);
        segments_.append(segment);
    }
    environmentChanged();
}

void TavikSegmentedPicker::setSelection(const QVariant &selection) {
    selection_ = selection;
    for (qsizetype i = 0; i < segments_.size(); ++i) segments_[i]->setChecked(options_[i] == selection_);
}

void TavikSegmentedPicker::environmentChanged() {
    track_->setStackSpacing(metric(2));
    track_->setPadding(metric(2));
    TavikView::environmentChanged();
}

void TavikSegmentedPicker::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedShape(QRectF(rect()), 9), Color::chip().qcolor(dark()));
}

// ---------------------------------------------------------------------------

TavikSearchField::TavikSearchField(const QString &placeholder, const QString &text, const QString &symbol,
                                   bool showsClearButton, QWidget *parent)
    : TavikView(parent), showsClear_(showsClearButton) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row_ = new TavikStack(TavikStack::Axis::horizontal, this);
    row_->setAlign(TavikStack::Align::center);
    row_->addWidget(new TavikSymbol(symbol, 12, QFont::Medium, Color::tertiaryInk(), this));
    edit_ = new QLineEdit(text, this);
    edit_->setFrame(false);
    edit_->setPlaceholderText(placeholder);
    edit_->setFont(tavikFont({13}));
    edit_->setFixedHeight(static_cast<int>(std::ceil(lineHeight(13))) + 2);
    edit_->setTextMargins(0, 0, 0, 0);
    edit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edit_->setMinimumWidth(20);
    edit_->installEventFilter(this);
    row_->addWidget(edit_);
    clear_ =
        TavikPlainButton::symbolButton(iconNamed("xmark.circle.fill"), 12, QFont::Normal, Color::tertiaryInk(), this);
    clear_->setToolTip(QStringLiteral("清除"));
    clear_->setAccessibleName(QStringLiteral("清除搜索词"));
    row_->addWidget(clear_);
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString &t) {
        updateClearButton();
        Q_EMIT textWritten(t);
    });
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (onSubmit_) onSubmit_();
    });
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        edit_->clear();
        updateClearButton();
        Q_EMIT textWritten(QString());
    });
    updateClearButton();
    environmentChanged();
}

QString TavikSearchField::text() const {
    return edit_->text();
}

void TavikSearchField::setText(const QString &text) {
    if (edit_->text() != text) edit_->setText(text);
    updateClearButton();
}

void TavikSearchField::setOnSubmit(TavikAction onSubmit) {
    onSubmit_ = std::move(onSubmit);
}

void TavikSearchField::setFocusBinding(std::function<void(bool)> write) {
    focusWrite_ = std::move(write);
}

void TavikSearchField::setFocused(bool focused) {
    if (focused)
        edit_->setFocus(Qt::OtherFocusReason);
    else if (edit_->hasFocus())
        edit_->clearFocus();
}

void TavikSearchField::updateClearButton() {
    clear_->setVisible(showsClear_ && !edit_->text().isEmpty());
    row_->invalidate();
}

bool TavikSearchField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == edit_ && focusWrite_) {
        if (event->type() == QEvent::FocusIn)
            focusWrite_(true);
        else if (event->type() == QEvent::FocusOut)
            focusWrite_(false);
    }
    return TavikView::eventFilter(watched, event);
}

void TavikSearchField::environmentChanged() {
    row_->setStackSpacing(metric(8));
    row_->setPadding(metric(11), metric(7), metric(11), metric(7));
    const bool isDark = dark();
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Color::ink().qcolor(isDark));
    pal.setColor(QPalette::PlaceholderText, Color::tertiaryInk().qcolor(isDark));
    pal.setColor(QPalette::Highlight, Color::tavikBlue().qcolor(isDark));
    edit_->setPalette(pal);
    TavikView::environmentChanged();
}

void TavikSearchField::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintBox(p, QRectF(rect()), 9, Color::editor().qcolor(dark()), Color::border().qcolor(dark()));
}

// ---------------------------------------------------------------------------

FilterChip::FilterChip(const QString &title, bool isSelected, QWidget *parent)
    : TavikControl(parent), selected_(isSelected) {
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setChecked(isSelected);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    progress_ = new TavikAnimatedValue(
        isSelected ? 1 : 0, [this] { update(); }, this);
}

void FilterChip::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setChecked(selected);
    if (TavikEnv::accessibility().reduceMotion)
        progress_->setImmediately(selected ? 1 : 0);
    else
        progress_->animateTo(selected ? 1 : 0, 0.14, easeOutCurve());
    updateGeometry();
}

double FilterChip::selectionProgress() const {
    return progress_->value();
}

QSize FilterChip::sizeHint() const {
    const FontSpec font{12, selected_ ? QFont::DemiBold : QFont::Normal};
    const double w = QFontMetricsF(tavikFont(font)).horizontalAdvance(text()) + 2 * metric(10);
    const double h = lineHeight(12) + 2 * metric(5);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void FilterChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const bool isDark = dark();
    const double t = selectionProgress();
    const QRectF r(rect());
    paintBox(p, r, r.height() / 2, mix(Color::chip().resolve(isDark), AppTheme::accentSoft().resolve(isDark), t),
             mix(Color::border().resolve(isDark), AppTheme::accent().opacity(0.32).resolve(isDark), t));
    const FontSpec font{12, selected_ ? QFont::DemiBold : QFont::Normal};
    p.setFont(tavikFont(font));
    p.setPen(mix(Color::secondaryInk().resolve(isDark), Color::ink().resolve(isDark), t));
    const double w = QFontMetricsF(tavikFont(font)).horizontalAdvance(text());
    p.drawText(QPointF((r.width() - w) / 2, (r.height() - lineHeight(12)) / 2 + baselineOffset(12)), text());
}

}  // namespace ZurevEdaveMac
