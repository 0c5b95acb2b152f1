// Button looks and buttons, the brand mark and the status badge.

#include "app/Design/DesignSystem.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/Design/DesignSystemParts.h"
#include "app/Design/IconRegistry.h"

namespace ZurevEdaveMac {

// ---------------------------------------------------------------------------
// Buttons

ButtonLook primaryCTA() {
    return {ButtonLookKind::primary, false};
}
ButtonLook secondaryCTA() {
    return {ButtonLookKind::secondary, false};
}
ButtonLook smallAction(bool dark) {
    return {ButtonLookKind::smallAction, dark};
}
ButtonLook iconAction(bool prominent) {
    return {ButtonLookKind::iconAction, prominent};
}
ButtonLook linkAction() {
    return {ButtonLookKind::link, false};
}

ButtonLookStyle buttonLookStyle(const ButtonLook &look) {
    ButtonLookStyle s;
    switch (look.kind) {
        case ButtonLookKind::primary:
            s.font = {12, QFont::DemiBold};
            s.foreground = Color::ctaText();
            s.gradient = Color::ctaGradient();
            s.padding = QMarginsF(12, 6, 12, 6);
            s.shadow = true;
            break;
        case ButtonLookKind::secondary:
            s.font = {12, QFont::Normal};
            s.foreground = Color::ink();
            s.fill = Color::surface();
            s.border = Color::border();
            s.padding = QMarginsF(12, 6, 12, 6);
            break;
        case ButtonLookKind::smallAction:
            s.font = {11, look.flag ? QFont::DemiBold : QFont::Normal};
            s.foreground = look.flag ? Color::ctaText() : Color::secondaryInk();
            s.fill = look.flag ? Color::ctaBackground() : Color::chip();
            s.border = look.flag ? ThemeColor::clear() : Color::border();
            s.padding = QMarginsF(10, 5, 10, 5);
            break;
        case ButtonLookKind::iconAction:
            s.font = {12, QFont::Medium};
            s.foreground = look.flag ? Color::ctaText() : Color::secondaryInk();
            s.fill = look.flag ? Color::ctaBackground() : Color::chip();
            s.border = look.flag ? ThemeColor::clear() : Color::border();
            s.fixedSize = QSizeF(26, 26);
            break;
        case ButtonLookKind::link:
            s.font = {13, QFont::Normal};
            s.foreground = AppTheme::accent();
            s.cornerRadius = 0;
            break;
    }
    return s;
}

ShadowSpec primaryButtonShadow(bool dark) {
    return {dark ? 0.32 : 0.14, 8, 0, 3};
}

namespace {

QSizeF labelSize(const FontSpec &font, const QString &text, const QString &symbol) {
    double w = 0;
    if (!symbol.isEmpty()) w += symbolSide(font.size);
    if (!text.isEmpty()) {
        if (!symbol.isEmpty()) w += 5;
        w += QFontMetricsF(tavikFont(font)).horizontalAdvance(text);
    }
    return {w, lineHeight(font.size)};
}

// Draws a text and/or symbol label centred in rect.
void paintLabel(QPainter &p, const QRectF &rect, const FontSpec &font, const QString &text, const QString &symbol,
                const QColor &color) {
    const QSizeF size = labelSize(font, text, symbol);
    double x = rect.left() + (rect.width() - size.width()) / 2;
    const double top = rect.top() + (rect.height() - lineHeight(font.size)) / 2;
    const double baseline = top + baselineOffset(font.size);
    if (!symbol.isEmpty()) {
        const double side = symbolSide(font.size);
        const QRectF box(x, baseline - font.size * 0.36 - side / 2, side, side);
        IconRegistry::paint(p, symbol, box, side, color, font.weight);
        x += side + (text.isEmpty() ? 0 : 5);
    }
    if (!text.isEmpty()) {
        p.setFont(tavikFont(font));
        p.setPen(color);
        p.drawText(QPointF(x, baseline), text);
    }
}

QPainterPath roundedPath(const QRectF &rect, double radius) {
    QPainterPath path;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

}  // namespace

TavikButton::TavikButton(const QString &text, ButtonLook look, QWidget *parent) : QAbstractButton(parent), look_(look) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    pressOpacity_ = new TavikAnimatedValue(
        1.0, [this] { update(); }, this);
    auto pressChanged = [this] {
        const double target = isDown() ? pressedLabelOpacity : 1.0;
        if (TavikEnv::accessibility().reduceMotion)
            pressOpacity_->setImmediately(target);
        else
            pressOpacity_->animateTo(target, 0.14, easeOutCurve());
    };
    connect(this, &QAbstractButton::pressed, this, pressChanged);
    connect(this, &QAbstractButton::released, this, pressChanged);
    updateShadow();
}

TavikButton *TavikButton::symbolButton(const QString &symbol, ButtonLook look, const QString &accessibleName,
                                       QWidget *parent) {
    auto *button = new TavikButton(QString(), look, parent);
    button->setSymbol(symbol);
    if (!accessibleName.isEmpty()) {
        button->setAccessibleName(accessibleName);
        button->setToolTip(accessibleName);
    }
    return button;
}

void TavikButton::setLook(ButtonLook look) {
    look_ = look;
    updateShadow();
    updateGeometry();
    update();
}

void TavikButton::setSymbol(const QString &symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

double TavikButton::labelOpacity() const {
    return pressOpacity_->value();
}

double TavikButton::firstBaseline() const {
    const ButtonLookStyle s = buttonLookStyle(look_);
    const double h =
        s.fixedSize ? s.fixedSize->height() : s.padding.top() + lineHeight(s.font.size) + s.padding.bottom();
    return (h - lineHeight(s.font.size)) / 2 + baselineOffset(s.font.size);
}

QSize TavikButton::sizeHint() const {
    const ButtonLookStyle s = buttonLookStyle(look_);
    if (s.fixedSize) return s.fixedSize->toSize();
    const QSizeF label = labelSize(s.font, text(), symbol_);
    return {static_cast<int>(std::ceil(label.width() + s.padding.left() + s.padding.right())),
            static_cast<int>(std::ceil(label.height() + s.padding.top() + s.padding.bottom()))};
}

bool TavikButton::event(QEvent *event) {
    const auto type = event->type();
    if (type == TavikAppEnvironment::changeEventType()) {
        updateShadow();
        update();
        return true;
    }
    if (type == QEvent::EnabledChange || type == QEvent::Polish) updateShadow();
    return QAbstractButton::event(event);
}

void TavikButton::updateShadow() {
    if (!buttonLookStyle(look_).shadow) {
        delete shadow_;
        shadow_ = nullptr;
        return;
    }
    if (!shadow_) {
        shadow_ = new ShadowUnderlay(this, 9, [this] {
            ShadowSpec s = primaryButtonShadow(TavikEnv::isDark(this));
            // The shadow is cast by the faded button.
            if (!isEnabled()) s.opacity *= disabledButtonOpacity;
            return std::vector<ShadowSpec>{s};
        });
    }
    shadow_->refresh();
}

TavikButton::LayerKey TavikButton::layerKey(const ButtonLookStyle &s, bool dark) const {
    LayerKey key;
    key.look = look_;
    key.size = size();
    key.dpr = devicePixelRatioF();
    key.labelOpacity = labelOpacity();
    key.text = text();
    key.symbol = symbol_;
    key.font = tavikFont(s.font);
    key.foreground = s.foreground.qcolor(dark);
    if (s.fill) key.fill = s.fill->qcolor(dark);
    if (s.border) key.border = s.border->qcolor(dark);
    if (s.gradient) {
        key.gradientStart = s.gradient->start.qcolor(dark);
        key.gradientEnd = s.gradient->end.qcolor(dark);
    }
    return key;
}

void TavikButton::paintEvent(QPaintEvent *) {
    const bool dark = TavikEnv::isDark(this);
    const ButtonLookStyle s = buttonLookStyle(look_);
    LayerKey key = layerKey(s, dark);
    // Drawn as one layer, so the disabled opacity fades fill, border and label
    // together; kept between paints, as most repaints change none of it.
    if (!layerKey_ || !(*layerKey_ == key)) {
        const double dpr = key.dpr;
        layer_ = QImage(QSize(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr))),
                        QImage::Format_ARGB32_Premultiplied);
        layer_.setDevicePixelRatio(dpr);
        layer_.fill(Qt::transparent);
        QPainter p(&layer_);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        const QPainterPath shape = roundedPath(r, s.cornerRadius);
        if (s.gradient)
            p.fillPath(shape, s.gradient->diagonal(r, dark));
        else if (s.fill)
            p.fillPath(shape, key.fill);
        if (s.border) {
            QPen pen(key.border, 1);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), s.cornerRadius - 0.5));
        }
        p.setOpacity(key.labelOpacity);
        QRectF labelRect = r;
        if (!s.fixedSize) labelRect = r.marginsRemoved(s.padding);
        paintLabel(p, labelRect, s.font, key.text, key.symbol, key.foreground);
        layerKey_ = std::move(key);
    }
    QPainter p(this);
    p.setOpacity(isEnabled() ? 1.0 : disabledButtonOpacity);
    p.drawImage(QPointF(0, 0), layer_);
}

TavikPlainButton::TavikPlainButton(const QString &text, FontSpec font, ThemeColor color, QWidget *parent)
    : QAbstractButton(parent), font_(font), color_(std::move(color)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

TavikPlainButton *TavikPlainButton::symbolButton(const QString &symbol, double pointSize, QFont::Weight weight,
                                                 ThemeColor color, QWidget *parent) {
    auto *button = new TavikPlainButton(QString(), {pointSize, weight}, std::move(color), parent);
    button->symbol_ = symbol;
    return button;
}

QSize TavikPlainButton::sizeHint() const {
    const QSizeF s = labelSize(font_, text(), symbol_);
    return {static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height()))};
}

void TavikPlainButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        p.setOpacity(0.6);
    else if (!isEnabled())
        p.setOpacity(0.45);
    paintLabel(p, QRectF(rect()), font_, text(), symbol_, color_.qcolor(TavikEnv::isDark(this)));
}

BrandMark::BrandMark(double size, QWidget *parent) : TavikView(parent), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize BrandMark::sizeHint() const {
    const int s = static_cast<int>(std::ceil(size_));
    return {s, s};
}

void BrandMark::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size_, size_);
    p.fillPath(roundedPath(r, cornerRadius(size_)), Color::ctaGradient().diagonal(r, dark()));
    const double side = symbolSide(symbolSize(size_));
    IconRegistry::paint(p, iconNamed("leaf.fill"), r, side, Qt::white, QFont::DemiBold);
}

StatusToneStyle statusToneStyle(StatusTone tone) {
    switch (tone) {
        case StatusTone::positive:
            return {AppTheme::ok(), AppTheme::okSoft(), iconNamed("checkmark.circle")};
        case StatusTone::neutral:
            return {AppTheme::neutral(), AppTheme::neutralSoft(), iconNamed("minus.circle")};
        case StatusTone::attention:
            return {AppTheme::warning(), AppTheme::warningSoft(), iconNamed("exclamationmark.triangle")};
        case StatusTone::critical:
            return {AppTheme::error(), AppTheme::errorSoft(), iconNamed("xmark.octagon")};
    }
    return {AppTheme::neutral(), AppTheme::neutralSoft(), iconNamed("minus.circle")};
}

StatusBadge::StatusBadge(const QString &text, StatusTone tone, QWidget *parent)
    : TavikView(parent), text_(text), tone_(tone) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void StatusBadge::setText(const QString &text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void StatusBadge::setTone(StatusTone tone) {
    tone_ = tone;
    update();
}

ThemeColor StatusBadge::statusColor() const {
    return highContrast() ? Color::ink() : statusToneStyle(tone_).color;
}

QSize StatusBadge::sizeHint() const {
    const bool symbol = TavikEnv::accessibility().differentiateWithoutColor;
    const double mark = symbol ? symbolSide(10) : 5;
    const double textWidth = QFontMetricsF(tavikFont({10, QFont::Medium})).horizontalAdvance(text_);
    return {static_cast<int>(std::ceil(9 + mark + 5 + textWidth + 9)),
            static_cast<int>(std::ceil(4 + lineHeight(10) + 4))};
}

void StatusBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool isDark = dark();
    const StatusToneStyle style = statusToneStyle(tone_);
    const QColor color = statusColor().qcolor(isDark);
    const QRectF r(rect());
    const double radius = r.height() / 2;
    p.fillPath(roundedPath(r, radius), style.fill.qcolor(isDark));
    if (highContrast()) {
        p.setPen(QPen(Color::ink().opacity(0.55).qcolor(isDark), 1));
        p.drawPath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    }
    const double rowTop = 4;
    const double midY = rowTop + lineHeight(10) / 2;
    double x = 9;
    if (TavikEnv::accessibility().differentiateWithoutColor) {
        const double side = symbolSide(10);
        IconRegistry::paint(p, style.symbol, QRectF(x, midY - side / 2, side, side), side, color, QFont::DemiBold);
        x += side;
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(x, midY - 2.5, 5, 5));
        x += 5;
    }
    x += 5;
    p.setFont(tavikFont({10, QFont::Medium}));
    p.setPen(color);
    p.drawText(QPointF(x, rowTop + baselineOffset(10)), text_);
}

}  // namespace ZurevEdaveMac
