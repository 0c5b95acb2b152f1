#include "app/Views/Timeline/TavikDayRibbon.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/Presentation/Announcer.h"
#include "app/Views/Timeline/TimelineAccessibility.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {

constexpr double bandHeight = TavikDayRibbonModel::bandHeight;
constexpr double bandRadius = 9;
constexpr double blockRadius = 3;
constexpr double hourLabelsHeight = 14;
constexpr double hourLabelWidth = 34;
constexpr double axisRowSpacing = 2;
constexpr double clockChangeRowHeight = 10;

const FontSpec nowLabelFont{10, QFont::DemiBold};
// Digits keep one width so the labels do not jitter as the time changes.
const FontSpec crosshairFont{10, QFont::Medium, FontDesign::monospaced};
const FontSpec hourLabelFont{10, QFont::Normal, FontDesign::monospaced};
const FontSpec clockChangeFont{10};

void drawLabel(QPainter &p, const QRectF &capsule, const QString &text, const FontSpec &font, double horizontal,
               double vertical, const QColor &color) {
    p.setFont(tavikFont(font));
    p.setPen(color);
    p.drawText(QPointF(capsule.left() + horizontal, capsule.top() + vertical + baselineOffset(font.size)), text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Ribbon

TavikDayRibbon::TavikDayRibbon(TavikDayRibbonInputs inputs, QWidget *parent, ZurevEdavePlatform::Calendar calendar)
    : TavikView(parent), model_(std::move(inputs), std::move(calendar)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column_ = new TavikStack(TavikStack::Axis::vertical, this);
    column_->setAlign(TavikStack::Align::fill);
    band_ = new TavikDayRibbonBand(this);
    axis_ = new TavikDayRibbonAxis(this);
    column_->addWidget(band_);
    column_->addWidget(axis_);
    environmentChanged();
}

void TavikDayRibbon::setInputs(TavikDayRibbonInputs inputs) {
    setInputs(std::move(inputs), model_.calendar());
}

void TavikDayRibbon::setInputs(TavikDayRibbonInputs inputs, ZurevEdavePlatform::Calendar calendar) {
    const QString before = model_.accessibilitySummary();
    const bool heightBefore = model_.isClockChangeDay();
    model_ = TavikDayRibbonModel(std::move(inputs), std::move(calendar));
    if (heightBefore != model_.isClockChangeDay()) {
        axis_->updateGeometry();
        column_->invalidate();
        updateGeometry();
    }
    const QString after = model_.accessibilitySummary();
    if (after != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(band_, after);
        QAccessible::updateAccessibility(&event);
    }
    band_->invalidateDay();
    axis_->update();
}

void TavikDayRibbon::setOnScrub(DateCallback callback) {
    onScrub_ = std::move(callback);
}

void TavikDayRibbon::setOnScrubCommit(DateCallback callback) {
    onScrubCommit_ = std::move(callback);
}

double TavikDayRibbon::columnSpacing() const {
    return metric(4);
}

void TavikDayRibbon::environmentChanged() {
    column_->setStackSpacing(columnSpacing());
    TavikView::environmentChanged();
}

void TavikDayRibbon::pointerHover(std::optional<double> x) {
    hoverFraction_.reset();
    if (x) hoverFraction_ = TavikDayRibbonModel::pointerFraction(*x, band_->width());
    band_->update();
}

// The crosshair follows the pointer at once and the owner hears every step
// inside the event, so its list jumps with the drag; only the commit is for
// the owner to animate.
void TavikDayRibbon::pointerPress(double x) {
    const double f = TavikDayRibbonModel::pointerFraction(x, band_->width());
    dragFraction_ = f;
    band_->update();
    if (onScrub_) onScrub_(model_.date(f));
}

void TavikDayRibbon::pointerMove(double x) {
    const double f = TavikDayRibbonModel::pointerFraction(x, band_->width());
    hoverFraction_ = f;
    dragFraction_ = f;
    band_->update();
    if (onScrub_) onScrub_(model_.date(f));
}

void TavikDayRibbon::pointerRelease(double x) {
    const double f = TavikDayRibbonModel::pointerFraction(x, band_->width());
    dragFraction_.reset();
    hoverFraction_ = f;
    band_->update();
    const Date date = model_.date(f);
    if (announcer_) announcer_->announce(model_.crosshairLabel(date, f), 1);
    if (onScrubCommit_) onScrubCommit_(date);
}

// ---------------------------------------------------------------------------
// Band

TavikDayRibbonBand::TavikDayRibbonBand(TavikDayRibbon *ribbon) : TavikView(ribbon), ribbon_(ribbon) {
    installTimelineAccessibility();
    setObjectName(QStringLiteral("dayRibbonBand"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(bandHeight));
}

QSize TavikDayRibbonBand::sizeHint() const {
    return {288, static_cast<int>(bandHeight)};
}

QSize TavikDayRibbonBand::minimumSizeHint() const {
    return {0, static_cast<int>(bandHeight)};
}

QRectF TavikDayRibbonBand::capsule(const QString &text, const FontSpec &font, double horizontal, double vertical,
                                   QPointF topLeft) const {
    const QFontMetricsF fm(tavikFont(font));
    return {topLeft, QSizeF(fm.horizontalAdvance(text) + 2 * horizontal, lineHeight(font.size) + 2 * vertical)};
}

QRectF TavikDayRibbonBand::nowLabelRect() const {
    const TavikDayRibbonModel &model = ribbon_->model();
    if (!model.showsNowMark()) return {};
    const double w = width();
    const double x = w * model.fraction(*model.inputs().now);
    QRectF label = capsule(QStringLiteral("现在"), nowLabelFont, metric(5), metric(1), QPointF(x - 16, 28));
    // In the first and last half hour of the day the label would leave the
    // band and be cut at its edge: it stays whole inside, as the crosshair's.
    label.moveLeft(std::min(std::max(label.left(), 2.0), std::max(w - label.width() - 2, 0.0)));
    return label;
}

QRectF TavikDayRibbonBand::crosshairLabelRect() const {
    const auto f = ribbon_->dragFraction() ? ribbon_->dragFraction() : ribbon_->hoverFraction();
    if (!f) return {};
    const double w = width();
    const double x = w * *f;
    const TavikDayRibbonModel &model = ribbon_->model();
    return capsule(model.crosshairLabel(model.date(*f), *f), crosshairFont, metric(5), metric(2),
                   QPointF(std::min(std::max(x - 22, 2.0), std::max(w - 46, 0.0)), 3));
}

void TavikDayRibbonBand::invalidateDay() {
    dayBlocksChanged_ = true;
    update();
}

void TavikDayRibbonBand::environmentChanged() {
    dayLayerValid_ = false;
    TavikView::environmentChanged();
}

const QPixmap &TavikDayRibbonBand::dayLayer() {
    const bool isDark = dark();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(bandHeight * ratio)));
    const bool whole = !dayLayerValid_ || dayLayerDark_ != isDark || dayLayer_.size() != pixels ||
                       dayLayer_.devicePixelRatio() != ratio;
    if (!whole && !dayBlocksChanged_) return dayLayer_;
    const double w = width();
    std::vector<DrawnBlock> blocks;
    for (const auto &segment : ribbon_->model().segments(w))
        blocks.push_back({QRectF(segment.x, segment.y, segment.width, segment.height), segment.fill.qcolor(isDark)});
    // Only where blocks moved, came or went is drawn again: after a new
    // session, the running block's end and the new one's place.
    QRectF dirty;
    if (whole) {
        dayLayer_ = QPixmap(pixels);
        dayLayer_.setDevicePixelRatio(ratio);
        dirty = QRectF(0, 0, w, bandHeight);
    } else {
        for (std::size_t i = 0; i < std::max(blocks.size(), drawnBlocks_.size()); ++i) {
            const DrawnBlock *now = i < blocks.size() ? &blocks[i] : nullptr;
            const DrawnBlock *before = i < drawnBlocks_.size() ? &drawnBlocks_[i] : nullptr;
            if (now != nullptr && before != nullptr && now->rect == before->rect && now->fill == before->fill) continue;
            if (now != nullptr) dirty |= now->rect;
            if (before != nullptr) dirty |= before->rect;
        }
    }
    if (!dirty.isEmpty() && !dayLayer_.isNull()) {
        // In whole device pixels, each drawn from nothing as a full drawing draws it.
        const QRect device = QRectF(dirty.x() * ratio, dirty.y() * ratio, dirty.width() * ratio, dirty.height() * ratio)
                                 .toAlignedRect()
                                 .adjusted(-1, -1, 1, 1)
                                 .intersected(QRect(QPoint(0, 0), pixels));
        const QRectF region(device.x() / ratio, device.y() / ratio, device.width() / ratio, device.height() / ratio);
        QPainter p(&dayLayer_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(region, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, w, bandHeight), bandRadius, bandRadius);
        p.setClipRect(region);
        p.setClipPath(outline, Qt::IntersectClip);
        p.fillPath(outline, Color::editor().qcolor(isDark));
        const QColor guide = Color::strongSeparator().opacity(0.7).qcolor(isDark);
        for (const auto &mark : ribbon_->model().hourMarks())
            p.fillRect(QRectF(TavikDayRibbonModel::guideX(mark.fraction, w), 0, 1, bandHeight), guide);
        p.setPen(Qt::NoPen);
        for (const DrawnBlock &block : blocks) {
            if (!block.rect.adjusted(-1, -1, 1, 1).intersects(region)) continue;
            p.setBrush(block.fill);
            p.drawRoundedRect(block.rect, blockRadius, blockRadius);
        }
    }
    drawnBlocks_ = std::move(blocks);
    dayLayerDark_ = isDark;
    dayLayerValid_ = true;
    dayBlocksChanged_ = false;
    return dayLayer_;
}

void TavikDayRibbonBand::paintEvent(QPaintEvent *) {
    const TavikDayRibbonModel &model = ribbon_->model();
    const bool isDark = dark();
    const double w = width();
    const QPixmap &day = dayLayer();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.drawPixmap(QPointF(0, 0), day);

    const bool dragging = ribbon_->dragFraction().has_value();
    const auto crosshair = dragging ? ribbon_->dragFraction() : ribbon_->hoverFraction();
    p.save();
    if (model.showsNowMark() || crosshair) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, w, bandHeight), bandRadius, bandRadius);
        p.setClipPath(outline);
    }
    p.setPen(Qt::NoPen);

    if (model.showsNowMark()) {
        const double x = w * model.fraction(*model.inputs().now);
        p.fillRect(QRectF(x, 0, 1.5, bandHeight), AppTheme::accent().qcolor(isDark));
        const QRectF label = nowLabelRect();
        p.setBrush(AppTheme::accent().qcolor(isDark));
        p.drawRoundedRect(label, label.height() / 2, label.height() / 2);
        drawLabel(p, label, QStringLiteral("现在"), nowLabelFont, metric(5), metric(1),
                  Color::ctaText().qcolor(isDark));
    }

    if (const auto f = crosshair) {
        const double x = w * *f;
        const double barWidth = dragging ? 1.5 : 1;
        const QColor bar =
            dragging ? AppTheme::accent().qcolor(isDark) : Color::secondaryInk().opacity(0.45).qcolor(isDark);
        p.fillRect(QRectF(std::min(std::max(x, 0.0), std::max(w - 1.5, 0.0)), 0, barWidth, bandHeight), bar);
        const QRectF label = crosshairLabelRect();
        p.setPen(Qt::NoPen);
        p.setBrush(Color::ink().opacity(0.82).qcolor(isDark));
        p.drawRoundedRect(label, label.height() / 2, label.height() / 2);
        drawLabel(p, label, model.crosshairLabel(model.date(*f), *f), crosshairFont, metric(5), metric(2),
                  Color::ctaText().qcolor(isDark));
    }
    p.restore();

    p.setPen(QPen(Color::border().qcolor(isDark), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, bandHeight - 1), bandRadius - 0.5, bandRadius - 0.5);
}

void TavikDayRibbonBand::mouseMoveEvent(QMouseEvent *event) {
    if (pressed_)
        ribbon_->pointerMove(event->position().x());
    else
        ribbon_->pointerHover(event->position().x());
}

void TavikDayRibbonBand::mousePressEvent(QMouseEvent *event) {
    // Without a scrub callback the band has no drag at all.
    if (event->button() != Qt::LeftButton || !ribbon_->onScrub_) return TavikView::mousePressEvent(event);
    pressed_ = true;
    ribbon_->pointerPress(event->position().x());
}

void TavikDayRibbonBand::mouseReleaseEvent(QMouseEvent *event) {
    if (!pressed_ || event->button() != Qt::LeftButton) return TavikView::mouseReleaseEvent(event);
    pressed_ = false;
    ribbon_->pointerRelease(event->position().x());
}

void TavikDayRibbonBand::leaveEvent(QEvent *event) {
    ribbon_->pointerHover(std::nullopt);
    TavikView::leaveEvent(event);
}

// ---------------------------------------------------------------------------
// Hour scale

TavikDayRibbonAxis::TavikDayRibbonAxis(TavikDayRibbon *ribbon) : TavikView(ribbon), ribbon_(ribbon) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double TavikDayRibbonAxis::scaleHeight() const {
    return ribbon_->model().isClockChangeDay() ? hourLabelsHeight + axisRowSpacing + clockChangeRowHeight
                                               : hourLabelsHeight;
}

QSize TavikDayRibbonAxis::sizeHint() const {
    return {288, static_cast<int>(scaleHeight())};
}

// The note of a clock-change day keeps its natural width.
QSize TavikDayRibbonAxis::minimumSizeHint() const {
    const auto note = ribbon_->model().clockChangeNote();
    const double noteWidth = note ? QFontMetricsF(tavikFont(clockChangeFont)).horizontalAdvance(*note) : 0;
    return {static_cast<int>(std::ceil(noteWidth)), static_cast<int>(scaleHeight())};
}

std::vector<std::pair<QString, double>> TavikDayRibbonAxis::labelPositions() const {
    std::vector<std::pair<QString, double>> out;
    for (const auto &mark : ribbon_->model().hourMarks())
        out.emplace_back(mark.label, TavikDayRibbonModel::hourLabelX(mark.fraction, width()));
    return out;
}

void TavikDayRibbonAxis::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool isDark = dark();
    p.setFont(tavikFont(hourLabelFont));
    p.setPen(Color::tertiaryInk().qcolor(isDark));
    for (const auto &[label, x] : labelPositions())
        p.drawText(QRectF(x, 0, hourLabelWidth, hourLabelsHeight), Qt::AlignCenter, label);
    if (const auto note = ribbon_->model().clockChangeNote()) {
        p.setFont(tavikFont(clockChangeFont));
        p.setPen(Color::secondaryInk().qcolor(isDark));
        // Never cut: the note is drawn at its natural width.
        p.drawText(QPointF(0, hourLabelsHeight + axisRowSpacing + clockChangeRowHeight * 0.85), *note);
    }
}

// ---------------------------------------------------------------------------
// Accessibility

TavikDayRibbonAccessible::TavikDayRibbonAccessible(TavikDayRibbonBand *band)
    : TimelineLeafAccessible(band, QAccessible::Chart) {}

TavikDayRibbonBand *TavikDayRibbonAccessible::band() const {
    return static_cast<TavikDayRibbonBand *>(widget());
}

QString TavikDayRibbonAccessible::text(QAccessible::Text t) const {
    switch (t) {
        case QAccessible::Name:
            return QStringLiteral("一天的时间带");
        case QAccessible::Value:
            return band()->ribbon()->model().accessibilitySummary();
        default:
            return TimelineLeafAccessible::text(t);
    }
}

}  // namespace ZurevEdaveMac
