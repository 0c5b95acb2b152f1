#include "app/Presentation/TavikDayRibbon.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/Presentation/Announcer.h"
#include "app/Presentation/TimelineAccessibility.h"
#include "app/Timeline/WorkerRelease.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {

constexpr double bandHeight = TavikDayRibbonModel::bandHeight;
constexpr double bandRadius = 9;
constexpr double blockRadius = 3;
// Blocks this narrow or narrower (the shortest items, quick notes) are drawn from stamps.
constexpr double stampWidth = 3;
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
    // The same day drawn the same way is not drawn again (a page renders it
    // at every change of its stores, most of which leave the day as it is);
    // a new `now` alone moves the now mark over the blocks already drawn.
    const TavikDayRibbonInputs &current = model_.inputs();
    const bool sameBlocks = calendar == model_.calendar() && inputs.date == current.date &&
                            inputs.composedWorkItemIDs == current.composedWorkItemIDs &&
                            (inputs.items == current.items || rowsOf(inputs.items) == rowsOf(current.items));
    // The day's items a page let go of may be their last holder here: a
    // day's rows take milliseconds to free, so they go on a worker.
    if (sameBlocks && inputs.now == current.now) return releaseOnWorker(std::move(inputs.items));
    // The spoken summary reads every item: only assistive technology needs it.
    const bool spoken = QAccessible::isActive();
    const QString before = spoken ? model_.accessibilitySummary() : QString();
    const bool heightBefore = model_.isClockChangeDay();
    SharedTimelineItems shown = current.items;
    model_ = TavikDayRibbonModel(std::move(inputs), std::move(calendar));
    releaseOnWorker(std::move(shown));
    if (!sameBlocks) ++inputsGeneration_;
    if (heightBefore != model_.isClockChangeDay()) {
        axis_->updateGeometry();
        column_->invalidate();
        updateGeometry();
    }
    const QString after = spoken ? model_.accessibilitySummary() : QString();
    if (spoken && after != before) {
        QAccessibleValueChangeEvent event(band_, after);
        QAccessible::updateAccessibility(&event);
    }
    band_->update();
    if (!sameBlocks) axis_->update();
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

const QImage &TavikDayRibbonBand::blockLayer(const QPainterPath &outline) {
    const TavikDayRibbonModel &model = ribbon_->model();
    const bool isDark = dark();
    const QColor background = Color::editor().qcolor(isDark);
    const QColor guide = Color::strongSeparator().opacity(0.7).qcolor(isDark);
    // The fills of the block table, resolved now: a palette change paints anew.
    LayerKey key{ribbon_->inputsGeneration_, width(), devicePixelRatioF(),
                 {background.rgba(), guide.rgba(), Color::ink().opacity(0.72).qcolor(isDark).rgba(),
                  AppTheme::accent().qcolor(isDark).rgba(), AppTheme::accent().opacity(0.5).qcolor(isDark).rgba(),
                  AppTheme::accent().opacity(0.34).qcolor(isDark).rgba()}};
    const bool catchingUp = std::exchange(catchingUpWidth_, false);
    if (key == layerKey_ && !layer_.isNull()) return layer_;
    if (key == previousKey_ && !previousLayer_.isNull()) {
        std::swap(layerKey_, previousKey_);
        std::swap(layer_, previousLayer_);
        return layer_;
    }
    // Only the width changed (an inspector opened beside the page, the
    // window was resized): this frame stretches the blocks drawn for the
    // width before, and the next turn draws them anew, so the frame that
    // shows the new layout does not also wait for a busy day's blocks.
    if (!layer_.isNull() && !catchingUp && sameButWidth(key, layerKey_)) {
        if (!widthCatchUpQueued_) {
            widthCatchUpQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                widthCatchUpQueued_ = false;
                catchingUpWidth_ = true;
                update();
            });
        }
        return layer_;
    }
    previousKey_ = std::exchange(layerKey_, std::move(key));
    previousLayer_ = std::exchange(layer_, QImage());
    ++blockLayerPaints_;
    const double w = width();
    const double scale = devicePixelRatioF();
    layer_ = QImage(QSize(static_cast<int>(std::ceil(w * scale)), static_cast<int>(std::ceil(bandHeight * scale))),
                    QImage::Format_ARGB32_Premultiplied);
    layer_.setDevicePixelRatio(scale);
    layer_.fill(Qt::transparent);
    QPainter p(&layer_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(outline);
    p.fillPath(outline, background);
    for (const auto &mark : model.hourMarks())
        p.fillRect(QRectF(TavikDayRibbonModel::guideX(mark.fraction, w), 0, 1, bandHeight), guide);
    p.setPen(Qt::NoPen);
    if (stampScale_ != scale) {
        stamps_.clear();
        stampScale_ = scale;
    }
    // Only the stamps this layer draws are kept: a page walking through days
    // would otherwise gather every day's few hundred (thousands of images).
    std::map<StampKey, QImage> drawn;
    for (const auto &segment : model.segments(w)) {
        const QColor fill = segment.fill.qcolor(isDark);
        if (segment.width > stampWidth) {
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(segment.x, segment.y, segment.width, segment.height), blockRadius, blockRadius);
            continue;
        }
        // A narrow block is the same small image at one of 64 offsets within
        // a pixel (the rasteriser's own precision): painted once, then copied.
        const double deviceX = segment.x * scale;
        const double deviceY = segment.y * scale;
        const double wholeX = std::floor(deviceX);
        const double wholeY = std::floor(deviceY);
        const int subX = std::min(static_cast<int>(std::lround((deviceX - wholeX) * 64)), 63);
        const int subY = std::min(static_cast<int>(std::lround((deviceY - wholeY) * 64)), 63);
        const StampKey stampKey{subX, subY, static_cast<int>(std::lround(segment.width * 64)),
                                static_cast<int>(std::lround(segment.height * 64)), quint64(fill.rgba64())};
        auto found = drawn.find(stampKey);
        if (found == drawn.end()) {
            if (const auto kept = stamps_.find(stampKey); kept != stamps_.end())
                found = drawn.emplace(stampKey, kept->second).first;
        }
        if (found == drawn.end()) {
            const double offsetX = subX / 64.0;
            const double offsetY = subY / 64.0;
            QImage stamp(QSize(static_cast<int>(std::ceil(offsetX + segment.width * scale)) + 1,
                               static_cast<int>(std::ceil(offsetY + segment.height * scale)) + 1),
                         QImage::Format_ARGB32_Premultiplied);
            stamp.setDevicePixelRatio(scale);
            stamp.fill(Qt::transparent);
            QPainter stampPainter(&stamp);
            stampPainter.setRenderHint(QPainter::Antialiasing);
            stampPainter.setPen(Qt::NoPen);
            stampPainter.setBrush(fill);
            stampPainter.drawRoundedRect(
                QRectF(offsetX / scale, offsetY / scale, segment.width, segment.height), blockRadius, blockRadius);
            stampPainter.end();
            found = drawn.emplace(stampKey, std::move(stamp)).first;
        }
        p.drawImage(QPointF(wholeX / scale, wholeY / scale), found->second);
    }
    stamps_ = std::move(drawn);
    return layer_;
}

void TavikDayRibbonBand::paintEvent(QPaintEvent *) {
    const TavikDayRibbonModel &model = ribbon_->model();
    const bool isDark = dark();
    const double w = width();
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, w, bandHeight), bandRadius, bandRadius);
    const QImage &layer = blockLayer(outline);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (layerKey_.width == width()) {
        p.drawImage(QPointF(0, 0), layer);
    } else {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipPath(outline);
        p.drawImage(QRectF(0, 0, w, bandHeight), layer);
        p.restore();
    }

    p.save();
    p.setClipPath(outline);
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

    const bool dragging = ribbon_->dragFraction().has_value();
    if (const auto f = dragging ? ribbon_->dragFraction() : ribbon_->hoverFraction()) {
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
