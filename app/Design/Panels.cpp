#include "app/Design/Panels.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/Design/IconRegistry.h"

namespace ZurevEdaveMac {

namespace {

QPainterPath roundedShape(const QRectF &rect, double radius) {
    QPainterPath path;
    const double r = std::max(0.0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    path.addRoundedRect(rect, r, r);
    return path;
}

// The rounded shape cut short to the rows of exposed: its ends are moved to
// beyond two corners' height (and a pixel of antialiasing) from the exposed
// rows, so the corners keep their radius and those rows get the same pixels
// as from the whole shape, while a very tall panel does not rasterise its
// whole length for a small repaint.
QPainterPath exposedShape(const QRectF &rect, double radius, const QRect &exposed) {
    const double margin = 2 * std::max(0.0, radius) + 2;
    QRectF cut = rect;
    cut.setTop(std::max(rect.top(), std::floor(exposed.top() - margin)));
    cut.setBottom(std::min(rect.bottom(), std::ceil(exposed.bottom() + 1 + margin)));
    return roundedShape(cut.height() >= rect.height() ? rect : cut, radius);
}

// The rows of a rounded rectangle holding its top or bottom pair of corners,
// down (or up) to the row boundary `edge`: the arcs the whole shape is made
// of, joined by its sides. Closed along `edge` for a fill (an edge on a row
// boundary adds nothing to the rows either side of it); open there for an
// outline, whose sides go on past it as whole columns.
QPainterPath cornerBand(const QRectF &rect, double radius, bool top, double edge, bool closed) {
    const double r = std::max(0.0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    const double d = 2 * r;
    QPainterPath path;
    if (top) {
        path.moveTo(rect.left(), edge);
        path.arcTo(QRectF(rect.left(), rect.top(), d, d), 180, -90);
        path.arcTo(QRectF(rect.right() - d, rect.top(), d, d), 90, -90);
        path.lineTo(rect.right(), edge);
    } else {
        path.moveTo(rect.right(), edge);
        path.arcTo(QRectF(rect.right() - d, rect.bottom() - d, d, d), 0, -90);
        path.arcTo(QRectF(rect.left(), rect.bottom() - d, d, d), 270, -90);
        path.lineTo(rect.left(), edge);
    }
    if (closed) path.closeSubpath();
    return path;
}

// A rounded shape on whole pixels is, away from its corners, whole rows of
// one paint: those are drawn as rectangles (`middle`), and only the bands
// holding the corners are rasterised from the shape's arcs, whose
// antialiasing costs per row and per edge pixel. The bands reach a pixel past
// the corners' height. Returns false, drawing nothing, for a shape too low to
// have a middle or drawn at a fractional scale.
bool paintInBands(QPainter &p, const QRect &bounds, double radius, const QRect &exposed,
                  const std::function<void(const QRect &)> &middle,
                  const std::function<QPainterPath(bool top, double edge)> &band) {
    const int reach = static_cast<int>(std::ceil(std::max(0.0, radius))) + 1;
    // Off whole device pixels (a fractional scale) the row boundaries fall
    // inside pixels, which the rectangles and the bands would both cover in part.
    const QTransform t = p.deviceTransform();
    const bool whole = t.type() <= QTransform::TxScale && t.m11() == std::floor(t.m11()) &&
                       t.m22() == std::floor(t.m22()) && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
    if (radius <= 0 || bounds.height() <= 2 * reach || !whole) return false;
    const QRect inner(bounds.left(), bounds.top() + reach, bounds.width(), bounds.height() - 2 * reach);
    if (inner.intersects(exposed)) middle(inner.intersected(exposed));
    if (exposed.top() < inner.top()) p.drawPath(band(true, inner.top()));
    if (exposed.bottom() > inner.bottom()) p.drawPath(band(false, inner.bottom() + 1));
    return true;
}

// Draws the surface's border above the surface's children.
class SurfaceBorder : public QWidget {
public:
    explicit SurfaceBorder(TavikPanelSurface *surface) : QWidget(surface), surface_(surface) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Color::border().qcolor(TavikEnv::isDark(surface_)), 1);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF line = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = surface_->radius() - 0.5;
        // Between the corners the border is the first and last column.
        const auto sides = [&](const QRect &rows) {
            p.fillRect(QRect(0, rows.top(), 1, rows.height()), pen.color());
            p.fillRect(QRect(width() - 1, rows.top(), 1, rows.height()), pen.color());
        };
        const auto band = [&](bool top, double edge) { return cornerBand(line, radius, top, edge, false); };
        // An outline without a radius has no arcs to make its bands from.
        if (width() < 2 || radius <= 0 || !paintInBands(p, rect(), radius + 0.5, event->rect(), sides, band))
            p.drawPath(exposedShape(line, radius, event->rect()));
    }

private:
    TavikPanelSurface *surface_;
};

// The 3 × 13 accent capsule of a panel header without a symbol.
class AccentBar : public TavikView {
public:
    AccentBar(ThemeColor color, QWidget *parent) : TavikView(parent), color_(std::move(color)) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {3, 13}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedShape(QRectF(0, 0, 3, 13), 1.5), color_.qcolor(dark()));
    }

private:
    ThemeColor color_;
};

QWidget *containerWith(TavikStack *stack, QWidget *parent) {
    auto *w = new QWidget(parent);
    w->setLayout(stack);
    return w;
}

}  // namespace

bool isShownText(const std::optional<QString> &text) {
    return text && !text->isEmpty();
}

std::vector<ShadowSpec> panelShadows(TavikPanelLevel level, bool dark) {
    switch (level) {
        case TavikPanelLevel::inline_:
            return {};
        case TavikPanelLevel::raised:
            return {{dark ? 0.24 : 0.04, 3, 0, 1}, {dark ? 0.28 : 0.08, 24, 0, 9}};
        case TavikPanelLevel::floating:
            return {{dark ? 0.32 : 0.07, 6, 0, 3}, {dark ? 0.45 : 0.18, 38, 0, 14}};
    }
    return {};
}

PanelTintStops panelTintStops(const ThemeColor &tint, bool dark) {
    const TavikPaletteTheme theme = PaletteStore::currentTheme();
    return {tint.resolve(dark).withOpacity(dark ? 0.2 : 0.11),
            colorFromHexText(dark ? theme.dark.surface : theme.light.surface)};
}

// ---------------------------------------------------------------------------

TavikPanelSurface::TavikPanelSurface(TavikPanelLevel level, double radius, std::optional<ThemeColor> tint,
                                     QWidget *parent)
    : TavikView(parent), level_(level), radius_(radius), tint_(std::move(tint)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    border_ = new SurfaceBorder(this);
    shadow_ = new ShadowUnderlay(this, radius,
                                 [this] { return chrome_ ? panelShadows(level_, dark()) : std::vector<ShadowSpec>{}; });
}

void TavikPanelSurface::setChromeEnabled(bool enabled) {
    chrome_ = enabled;
    border_->setVisible(enabled);
    shadow_->refresh();
    update();
}

void TavikPanelSurface::setLevel(TavikPanelLevel level) {
    level_ = level;
    shadow_->refresh();
    update();
}

void TavikPanelSurface::setTint(std::optional<ThemeColor> tint) {
    tint_ = std::move(tint);
    update();
}

namespace {

// The tint's gradient over `rect`, or the level's plain surface colour.
QBrush panelFill(const std::optional<ThemeColor> &tint, TavikPanelLevel level, bool dark, const QRectF &rect) {
    if (!tint) return (level == TavikPanelLevel::inline_ ? Color::surface() : Color::strongSurface()).qcolor(dark);
    const PanelTintStops stops = panelTintStops(*tint, dark);
    QLinearGradient g(rect.topLeft(), QPointF(rect.center().x(), rect.bottom()));
    g.setColorAt(0, stops.start.toQColor());
    g.setColorAt(1, stops.end.toQColor());
    return g;
}

}  // namespace

void TavikPanelSurface::paintFill(QPainter &p, const QRectF &rect) const {
    p.fillPath(roundedShape(rect, radius_), panelFill(tint_, level_, dark(), rect));
}

void TavikPanelSurface::paintEvent(QPaintEvent *event) {
    if (!chrome_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(rect());
    const QBrush brush = panelFill(tint_, level_, dark(), whole);
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    const auto middle = [&](const QRect &rows) { p.fillRect(rows, brush); };
    const auto band = [&](bool top, double edge) { return cornerBand(whole, radius_, top, edge, true); };
    if (!paintInBands(p, rect(), radius_, event->rect(), middle, band)) paintFill(p, whole);
}

void TavikPanelSurface::environmentChanged() {
    if (shadow_) shadow_->refresh();
    if (border_) border_->update();
    TavikView::environmentChanged();
}

bool TavikPanelSurface::event(QEvent *event) {
    if (!border_ || !shadow_) return TavikView::event(event);
    switch (event->type()) {
        case QEvent::Resize:
            border_->setGeometry(rect());
            break;
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
            // Keep the border above content added later.
            QTimer::singleShot(0, border_, [b = border_] { b->raise(); });
            break;
        default:
            break;
    }
    return TavikView::event(event);
}

// ---------------------------------------------------------------------------

TavikIconWell::TavikIconWell(const QString &systemImage, ThemeColor tint, double size, QWidget *parent)
    : TavikView(parent), systemImage_(systemImage), tint_(std::move(tint)), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize TavikIconWell::sizeHint() const {
    const int s = static_cast<int>(std::ceil(size_));
    return {s, s};
}

void TavikIconWell::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool isDark = dark();
    const QRectF r(0, 0, size_, size_);
    p.setPen(Qt::NoPen);
    p.setBrush(tint_.opacity(0.12).qcolor(isDark));
    p.drawEllipse(r);
    IconRegistry::paint(p, systemImage_, r, symbolPointSize(size_) * 1.15, tint_.qcolor(isDark), QFont::Medium);
}

TavikRule::TavikRule(ThemeColor color, QWidget *parent) : TavikView(parent), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

void TavikRule::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width(), 1), color_.qcolor(dark()));
}

// ---------------------------------------------------------------------------

TavikPanelTitle::TavikPanelTitle(const TavikPanelTitleContent &content, QWidget *parent) : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row_ = new TavikStack(TavikStack::Axis::horizontal, this);
    row_->setAlign(TavikStack::Align::center);
    row_->setMinimumCrossLength(44);
    if (content.systemImage) {
        mark_ = new TavikIconWell(*content.systemImage, content.accent.value_or(AppTheme::neutral()), 26, this);
        row_->addWidget(mark_);
    } else if (content.accent) {
        mark_ = new AccentBar(*content.accent, this);
        row_->addWidget(mark_);
    }
    if (content.title) {
        title_ = new TavikText(*content.title, {15, QFont::DemiBold}, Color::ink(), this);
        title_->setLineLimit(1);
        row_->addWidget(title_);
    }
    row_->addFlexibleSpace(8);
    if (content.detail) {
        detail_ = new TavikText(*content.detail, {11}, Color::secondaryInk(), this);
        detail_->setObjectName(QStringLiteral("panelTitleDetail"));
        detail_->setLineLimit(1);
        row_->addWidget(detail_);
    }
    if (content.trailingText) {
        trailing_ = new TavikText(*content.trailingText, {12, QFont::DemiBold}, Color::secondaryInk(), this);
        trailing_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row_->addWidget(trailing_);
    }
    environmentChanged();
}

void TavikPanelTitle::environmentChanged() {
    row_->setStackSpacing(metric(10));
    row_->setPadding(metric(18), metric(11), metric(18), metric(11));
    for (int i = 0; i < row_->count(); ++i)
        if (row_->itemAt(i)->spacerItem()) row_->setFlexibleSpaceLength(i, metric(8));
    TavikView::environmentChanged();
}

// ---------------------------------------------------------------------------

TavikPanel::TavikPanel(TavikPanelLevel level, std::optional<double> padding, std::optional<ThemeColor> tint,
                       QWidget *parent)
    : TavikPanelSurface(level, 20, std::move(tint), parent), padding_(padding) {
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    stack_->setAlign(TavikStack::Align::fill);
    content_ = new TavikStack(TavikStack::Axis::vertical);
    column_ = containerWith(content_, this);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stack_->addWidget(column_);
    environmentChanged();
}

TavikPanel::TavikPanel(const TavikPanelTitleContent &title, TavikPanelLevel level, std::optional<double> padding,
                       std::optional<ThemeColor> tint, QWidget *parent)
    : TavikPanel(level, padding, std::move(tint), parent) {
    setHeader(new TavikPanelTitle(title, this));
}

void TavikPanel::setHeader(QWidget *header) {
    if (header_) {
        stack_->removeWidget(header_);
        header_->deleteLater();
    }
    header_ = header;
    if (!header) return;
    header->setParent(this);
    // The header goes above the content column.
    QLayoutItem *columnItem = stack_->takeAt(stack_->indexOf(column_));
    stack_->addWidget(header);
    stack_->addItem(columnItem);
}

void TavikPanel::addContent(QWidget *widget) {
    widget->setParent(column_);
    content_->addWidget(widget);
}

double TavikPanel::contentPadding() const {
    return metric(padding_.value_or(18));
}

void TavikPanel::environmentChanged() {
    content_->setPadding(contentPadding());
    TavikPanelSurface::environmentChanged();
}

// ---------------------------------------------------------------------------

TavikRowDivider::TavikRowDivider(double inset, double leadingExtra, QWidget *parent)
    : TavikView(parent), inset_(inset), leadingExtra_(leadingExtra) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

double TavikRowDivider::leadingInset() const {
    return leadingExtra_ + inset_ * densityFactor(density());
}

void TavikRowDivider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const double x = leadingInset();
    p.fillRect(QRectF(x, 0, std::max(0.0, width() - x), 1), Color::separator().qcolor(dark()));
}

TavikPanelRow::TavikPanelRow(const QString &title, const std::optional<QString> &detail,
                             const std::optional<QString> &systemImage, bool showsDivider, QWidget *content,
                             QWidget *parent)
    : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *outer = new TavikStack(TavikStack::Axis::vertical, this);
    outer->setAlign(TavikStack::Align::fill);
    lineStack_ = new TavikStack(TavikStack::Axis::horizontal);
    lineStack_->setAlign(TavikStack::Align::center);
    line_ = containerWith(lineStack_, this);
    if (systemImage) {
        auto *symbol = new TavikSymbol(*systemImage, 12, QFont::Medium, Color::secondaryInk(), line_);
        symbol->setFrameWidth(16);
        lineStack_->addWidget(symbol);
    }
    texts_ = new TavikStack(TavikStack::Axis::vertical);
    texts_->setStackSpacing(2);
    auto *textColumn = containerWith(texts_, line_);
    title_ = new TavikText(title, {13, QFont::Medium}, Color::ink(), textColumn);
    texts_->addWidget(title_);
    if (isShownText(detail)) {
        detail_ = new TavikText(*detail, {11}, Color::secondaryInk(), textColumn);
        texts_->addWidget(detail_);
    }
    lineStack_->addWidget(textColumn);
    spacerIndex_ = lineStack_->count();
    lineStack_->addFlexibleSpace(8);
    if (content) {
        content->setParent(line_);
        lineStack_->addWidget(content);
    }
    outer->addWidget(line_);
    if (showsDivider) {
        divider_ = new TavikRowDivider(18, systemImage ? 26 : 0, this);
        outer->addWidget(divider_);
    }
    environmentChanged();
}

void TavikPanelRow::environmentChanged() {
    lineStack_->setStackSpacing(metric(10));
    lineStack_->setPadding(0, metric(7), 0, metric(7));
    lineStack_->setMinimumCrossLength(metric(30));
    lineStack_->setFlexibleSpaceLength(spacerIndex_, metric(8));
    TavikView::environmentChanged();
}

TavikValueRow::TavikValueRow(const QString &title, const QString &value, const std::optional<QString> &detail,
                             ThemeColor valueTint, bool showsDivider, QWidget *parent)
    : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *outer = new TavikStack(TavikStack::Axis::vertical, this);
    outer->setAlign(TavikStack::Align::fill);
    lineStack_ = new TavikStack(TavikStack::Axis::horizontal);
    lineStack_->setAlign(TavikStack::Align::firstBaseline);
    line_ = containerWith(lineStack_, this);
    title_ = new TavikText(title, {13, QFont::Medium}, Color::ink(), line_);
    title_->setMinimumTextWidth(72);
    lineStack_->addWidget(title_);
    if (isShownText(detail)) {
        detail_ = new TavikText(*detail, {11}, Color::secondaryInk(), line_);
        detail_->setLineLimit(2);
        lineStack_->addWidget(detail_);
    }
    spacerIndex_ = lineStack_->count();
    lineStack_->addFlexibleSpace(8);
    value_ = new TavikText(value, {12, QFont::DemiBold}, std::move(valueTint), line_);
    value_->setLineLimit(1);
    lineStack_->addWidget(value_);
    outer->addWidget(line_);
    if (showsDivider) {
        divider_ = new TavikRowDivider(18, 0, this);
        outer->addWidget(divider_);
    }
    environmentChanged();
}

void TavikValueRow::environmentChanged() {
    lineStack_->setStackSpacing(metric(10));
    lineStack_->setPadding(0, metric(7), 0, metric(7));
    lineStack_->setMinimumCrossLength(metric(30));
    lineStack_->setFlexibleSpaceLength(spacerIndex_, metric(8));
    TavikView::environmentChanged();
}

TavikGroupLabel::TavikGroupLabel(const QString &text, QWidget *parent)
    : TavikText(text, {10, QFont::DemiBold, FontDesign::monospaced, 0.9}, Color::secondaryInk(), parent) {
    setUppercase(true);
}

TavikSectionHeading::TavikSectionHeading(const QString &title, const std::optional<QString> &detail,
                                         const std::optional<QString> &kicker, QWidget *parent)
    : TavikView(parent) {
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    if (isShownText(kicker)) stack_->addWidget(new TavikGroupLabel(*kicker, this));
    title_ = new TavikText(title, {15, QFont::DemiBold}, Color::ink(), this);
    stack_->addWidget(title_);
    if (isShownText(detail)) stack_->addWidget(new TavikText(*detail, {11}, Color::secondaryInk(), this));
    environmentChanged();
}

void TavikSectionHeading::environmentChanged() {
    stack_->setStackSpacing(metric(2));
    TavikView::environmentChanged();
}

TavikStat::TavikStat(const QString &title, const QString &value, const std::optional<QString> &detail,
                     FontSpec valueFont, QWidget *parent)
    : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    stack_->addWidget(new TavikText(title, {11}, Color::secondaryInk(), this));
    value_ = new TavikText(value, valueFont, Color::ink(), this);
    value_->setLineLimit(1);
    value_->setMinimumScaleFactor(0.7);
    value_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stack_->addWidget(value_);
    if (isShownText(detail)) {
        detail_ = new TavikText(*detail, {11}, Color::tertiaryInk(), this);
        detail_->setLineLimit(2);
        stack_->addWidget(detail_);
    }
    environmentChanged();
}

void TavikStat::environmentChanged() {
    stack_->setStackSpacing(metric(3));
    TavikView::environmentChanged();
}

TavikStatDivider::TavikStatDivider(QWidget *parent) : TavikView(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TavikStatDivider::paintEvent(QPaintEvent *) {
    // The rule keeps its height of 1 in the 34-high frame: a 1 × 1 mark.
    QPainter p(this);
    p.fillRect(QRectF(12, 16.5, 1, 1), Color::separator().qcolor(dark()));
}

}  // namespace ZurevEdaveMac
