#include "app/Design/TavikScrollIndicator.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac {

std::optional<ScrollThumbGeometry> scrollThumbGeometry(const ScrollState &s) {
    if (!(s.containerHeight > 0 && s.containerHeight + 1 < s.contentHeight)) return std::nullopt;
    ScrollThumbGeometry g;
    g.trackHeight = s.containerHeight;
    g.thumbHeight = std::max(TavikScrollIndicator::minimumThumbHeight,
                             s.containerHeight * std::min(1.0, s.containerHeight / s.contentHeight));
    const double maxOffset = s.contentHeight - s.containerHeight;
    const double clamped = std::min(std::max(s.offset, 0.0), maxOffset);
    g.thumbOffsetY = maxOffset > 0 ? clamped / maxOffset * (s.containerHeight - g.thumbHeight) : 0;
    return g;
}

TavikScrollIndicator *TavikScrollIndicator::attach(QAbstractScrollArea *area) {
    return new TavikScrollIndicator(area);
}

TavikScrollIndicator::TavikScrollIndicator(QAbstractScrollArea *area)
    : QWidget(area), area_(area), viewport_(area->viewport()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    opacity_ = new TavikAnimatedValue(0, [this] { updateThumb(); }, this);
    fadeTask_ = new QTimer(this);
    fadeTask_->setSingleShot(true);
    connect(fadeTask_, &QTimer::timeout, this, [this] { fadeNow(); });

    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar *bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { requestRead(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { requestRead(); });
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    setGeometry(area->viewport()->geometry());
    raise();
    show();
}

// Changes of one event-loop turn (range, size, value) make one report, and
// nothing is reported before the area is on screen.
void TavikScrollIndicator::requestRead() {
    if (readPending_) return;
    readPending_ = true;
    QTimer::singleShot(0, this, [this] { readArea(); });
}

void TavikScrollIndicator::readArea() {
    readPending_ = false;
    if (!area_->isVisible()) return;
    const QScrollBar *bar = area_->verticalScrollBar();
    const double container = viewport_ ? viewport_->height() : 0;
    reportGeometry({bar->maximum() - bar->minimum() + container, container,
                    static_cast<double>(bar->value() - bar->minimum())});
}

bool TavikScrollIndicator::eventFilter(QObject *watched, QEvent *event) {
    if (watched == area_ && event->type() == QEvent::Resize) {
        if (viewport_) setGeometry(viewport_->geometry());
        raise();
    } else if (watched == area_ && event->type() == QEvent::Show) {
        requestRead();
    } else if (viewport_ && watched == viewport_) {
        if (event->type() == QEvent::Resize) {
            setGeometry(viewport_->geometry());
            requestRead();
        } else if (event->type() == QEvent::Wheel) {
            switch (static_cast<QWheelEvent *>(event)->phase()) {
            case Qt::ScrollBegin:
            case Qt::ScrollUpdate: reportPhase(ScrollPhase::interacting); break;
            case Qt::ScrollMomentum: reportPhase(ScrollPhase::decelerating); break;
            case Qt::ScrollEnd: reportPhase(ScrollPhase::idle); break;
            case Qt::NoScrollPhase: break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TavikScrollIndicator::reportGeometry(const ScrollState &state) {
    if (lastState_ == state) return;
    lastState_ = state;
    if (auto g = scrollThumbGeometry(state)) {
        geometry_ = *g;
        if (hasAppeared_) {
            reveal();
            scheduleFade();
        } else {
            // The first report places the thumb without showing it.
            hasAppeared_ = true;
        }
        updateThumb();
    } else {
        fadeNow();
    }
}

void TavikScrollIndicator::reportPhase(ScrollPhase phase) {
    if (phase == ScrollPhase::idle) scheduleFade();
    else reveal();
}

void TavikScrollIndicator::reveal() {
    fadeTask_->stop();
    if (opacity_->target() < 1 || opacity_->value() < 1) {
        if (opacity_->target() != 1) opacity_->animateTo(1, 0.1, easeInCurve());
    }
}

void TavikScrollIndicator::scheduleFade() {
    fadeTask_->stop();
    fadeTask_->start(static_cast<int>(fadeDelaySeconds * 1000));
}

void TavikScrollIndicator::fadeNow() {
    if (opacity_->target() != 0) opacity_->animateTo(0, 0.35, easeOutCurve());
}

double TavikScrollIndicator::opacity() const { return opacity_->value(); }
double TavikScrollIndicator::targetOpacity() const { return opacity_->target(); }
bool TavikScrollIndicator::isFadeScheduled() const { return fadeTask_->isActive(); }

QRectF TavikScrollIndicator::thumbRect() const {
    return QRectF(width() - 3 - 3, geometry_.thumbOffsetY, 3, geometry_.thumbHeight);
}

// The indicator lies over the whole viewport without a background of its
// own: a repaint of all of it repaints the page beneath, at every frame of a
// fade. Only the strip the thumb covered and now covers is repainted.
void TavikScrollIndicator::updateThumb() {
    const QRect now = thumbRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    update(paintedThumb_.united(now));
    paintedThumb_ = now;
}

void TavikScrollIndicator::paintEvent(QPaintEvent *) {
    if (!isThumbShown()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    QPainterPath path;
    path.addRoundedRect(thumbRect(), 1.5, 1.5);
    p.fillPath(path, Color::ink().opacity(0.22).qcolor(TavikEnv::isDark(area_)));
}

}  // namespace ZurevEdaveMac
