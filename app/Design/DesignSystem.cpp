// The appearance environment, the base view and control, and animation.

#include "app/Design/DesignSystem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsEffect>
#include <QHash>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace ZurevEdaveMac {

QRect roundedRect(const QRectF &rect) {
    const int left = qRound(rect.left());
    const int top = qRound(rect.top());
    const int right = qRound(rect.left() + rect.width());
    const int bottom = qRound(rect.top() + rect.height());
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// ---------------------------------------------------------------------------
// Environment

QEvent::Type TavikAppEnvironment::changeEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

namespace {

// Every widget asks for its environment while it is measured and painted: a
// look-up per ancestor must be cheap (a property read searches the class's
// whole property table first).
QHash<const QWidget *, TavikAppEnvironment *> &environmentsByRoot() {
    static QHash<const QWidget *, TavikAppEnvironment *> roots;
    return roots;
}

}  // namespace

TavikAppEnvironment::TavikAppEnvironment(QWidget *root) : QObject(root), root_(root), registeredRoot_(root) {
    environmentsByRoot().insert(root, this);
}

TavikAppEnvironment::~TavikAppEnvironment() {
    auto &roots = environmentsByRoot();
    if (auto found = roots.find(registeredRoot_); found != roots.end() && found.value() == this) roots.erase(found);
}

TavikAppEnvironment *TavikAppEnvironment::apply(QWidget *root, TavikDensity density, bool prefersHighContrast,
                                                TavikPalette palette, std::optional<ColorScheme> colorScheme) {
    // A desktop appearance change or a palette selection redraws every
    // window at once, whatever the shell does next.
    static const bool followsDesktop = [] {
        auto redrawAll = [] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *env = TavikAppEnvironment::find(top)) env->applyTint();
                broadcast(top);
            }
        };
        QObject::connect(&AppearanceProvider::shared(), &AppearanceProvider::changed, redrawAll);
        QObject::connect(&PaletteController::shared(), &PaletteController::paletteChanged, redrawAll);
        return true;
    }();
    Q_UNUSED(followsDesktop);
    auto *env = root->findChild<TavikAppEnvironment *>(QString(), Qt::FindDirectChildrenOnly);
    if (!env) env = new TavikAppEnvironment(root);
    env->values_ = {density, prefersHighContrast, palette, colorScheme};
    env->applyTint();
    broadcast(root);
    return env;
}

void TavikAppEnvironment::applyTint() {
    if (!root_) return;
    const bool dark = TavikEnv::isDark(root_);
    QPalette pal = root_->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Highlight, Color::tavikBlue().qcolor(dark));
        pal.setColor(group, QPalette::HighlightedText, Color::ctaText().qcolor(dark));
    }
    pal.setColor(QPalette::Window, Color::workspace().qcolor(dark));
    pal.setColor(QPalette::WindowText, Color::ink().qcolor(dark));
    pal.setColor(QPalette::Base, Color::editor().qcolor(dark));
    pal.setColor(QPalette::Text, Color::ink().qcolor(dark));
    pal.setColor(QPalette::PlaceholderText, Color::tertiaryInk().qcolor(dark));
    pal.setColor(QPalette::Button, Color::chip().qcolor(dark));
    pal.setColor(QPalette::ButtonText, Color::ink().qcolor(dark));
    pal.setColor(QPalette::ToolTipBase, Color::strongSurface().qcolor(dark));
    pal.setColor(QPalette::ToolTipText, Color::ink().qcolor(dark));
    root_->setPalette(pal);
}

TavikAppEnvironment *TavikAppEnvironment::find(const QWidget *widget) {
    const auto &roots = environmentsByRoot();
    if (roots.isEmpty()) return nullptr;
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto found = roots.constFind(w); found != roots.constEnd()) return found.value();
    return nullptr;
}

void TavikAppEnvironment::broadcast(QWidget *widget) {
    if (!widget) return;
    QEvent event(changeEventType());
    QCoreApplication::sendEvent(widget, &event);
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        QEvent e(changeEventType());
        QCoreApplication::sendEvent(child, &e);
    }
}

namespace TavikEnv {
TavikEnvironmentValues values(const QWidget *widget) {
    if (auto *env = TavikAppEnvironment::find(widget)) return env->values();
    return {};
}
TavikDensity density(const QWidget *widget) { return values(widget).density; }
bool highContrast(const QWidget *widget) { return values(widget).highContrast; }
TavikPalette palette(const QWidget *widget) { return values(widget).palette; }
bool isDark(const QWidget *widget) {
    if (auto scheme = values(widget).colorScheme) return *scheme == ColorScheme::dark;
    return AppearanceProvider::shared().systemPrefersDark();
}
AccessibilitySettings accessibility() { return AppearanceProvider::shared().accessibility(); }
double metric(const QWidget *widget, double standard) { return densityValue(standard, density(widget)); }
}  // namespace TavikEnv

TavikView::TavikView(QWidget *parent) : QWidget(parent) {}

bool TavikView::event(QEvent *event) {
    const auto type = event->type();
    if (type == TavikAppEnvironment::changeEventType()) {
        environmentChanged();
        return true;
    }
    if (type == QEvent::Polish || (type == QEvent::ParentChange && testAttribute(Qt::WA_WState_Polished)))
        environmentChanged();
    return QWidget::event(event);
}

void TavikView::environmentChanged() {
    if (layout()) layout()->invalidate();
    updateGeometry();
    update();
}

TavikControl::TavikControl(QWidget *parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

bool TavikControl::event(QEvent *event) {
    const auto type = event->type();
    if (type == TavikAppEnvironment::changeEventType()) {
        environmentChanged();
        return true;
    }
    if (type == QEvent::Polish || (type == QEvent::ParentChange && testAttribute(Qt::WA_WState_Polished)))
        environmentChanged();
    return QAbstractButton::event(event);
}

void TavikControl::environmentChanged() {
    updateGeometry();
    update();
}

// ---------------------------------------------------------------------------
// Animation

QEasingCurve easeOutCurve() {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return c;
}

QEasingCurve easeInCurve() {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
    return c;
}

TavikAnimatedValue::TavikAnimatedValue(double initial, std::function<void()> onChange, QObject *parent)
    : QObject(parent), value_(initial), target_(initial), onChange_(std::move(onChange)) {}

bool TavikAnimatedValue::isRunning() const {
    return (animation_ && animation_->state() == QAbstractAnimation::Running) || (delay_ && delay_->isActive());
}

void TavikAnimatedValue::setImmediately(double value) {
    if (animation_) animation_->stop();
    if (delay_) delay_->stop();
    target_ = value;
    if (value_ != value) {
        value_ = value;
        if (onChange_) onChange_();
    }
}

void TavikAnimatedValue::animateTo(double target, double seconds, const QEasingCurve &curve, double delaySeconds) {
    if (seconds <= 0) {
        setImmediately(target);
        return;
    }
    if (target == target_ && isRunning()) return;
    target_ = target;
    if (!animation_) {
        animation_ = new QVariantAnimation(this);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            value_ = v.toDouble();
            if (onChange_) onChange_();
        });
    }
    animation_->stop();
    if (delay_) delay_->stop();
    auto start = [this, target, seconds, curve] {
        animation_->setStartValue(value_);
        animation_->setEndValue(target);
        animation_->setDuration(static_cast<int>(std::lround(seconds * 1000)));
        animation_->setEasingCurve(curve);
        animation_->start();
    };
    if (delaySeconds > 0) {
        if (!delay_) {
            delay_ = new QTimer(this);
            delay_->setSingleShot(true);
        }
        delay_->disconnect();
        connect(delay_, &QTimer::timeout, this, start);
        delay_->start(static_cast<int>(std::lround(delaySeconds * 1000)));
    } else {
        start();
    }
}

AppearFrame appearFrame(double seconds, int index, bool reduceMotion) {
    if (seconds < 0) return {0, 10};
    if (reduceMotion) return {1, 0};
    const double delay = static_cast<double>(index) * 0.05;
    const double progress = std::clamp((seconds - delay) / 0.28, 0.0, 1.0);
    if (progress >= 1) return {1, 0};
    const double eased = easeOutCurve().valueForProgress(progress);
    return {eased, 10 * (1 - eased)};
}

namespace {

class AppearEffect : public QGraphicsEffect {
public:
    explicit AppearEffect(QObject *parent) : QGraphicsEffect(parent) {}
    void setFrame(AppearFrame frame) {
        frame_ = frame;
        update();
    }

protected:
    QRectF boundingRectFor(const QRectF &rect) const override { return rect.adjusted(0, 0, 0, 10); }
    void sourceChanged(ChangeFlags flags) override {
        if (flags & (SourceBoundingRectChanged | SourceDetached)) image_ = QPixmap();
    }
    void draw(QPainter *painter) override {
        if (frame_.opacity <= 0) return;
        // A section's image is its whole drawing, as costly as a page's
        // section: it is taken once, when the fade first shows it, and again
        // only for a new size or pixel ratio. What changes inside during the
        // fade shows when the fade ends, a quarter of a second later.
        const double dpr = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
        const QSizeF size = sourceBoundingRect(Qt::LogicalCoordinates).size();
        if (image_.isNull() || image_.devicePixelRatio() != dpr || imageFor_ != size) {
            image_ = sourcePixmap(Qt::LogicalCoordinates, &imageOffset_, QGraphicsEffect::NoPad);
            imageFor_ = size;
        }
        painter->save();
        painter->setOpacity(painter->opacity() * frame_.opacity);
        painter->drawPixmap(QPointF(imageOffset_) + QPointF(0, frame_.offsetY), image_);
        painter->restore();
    }

private:
    AppearFrame frame_{0, 10};
    QPixmap image_;
    QSizeF imageFor_;
    QPoint imageOffset_;
};

class AppearController : public QObject {
public:
    AppearController(QWidget *section, int index) : QObject(section), section_(section), index_(index) {
        if (!TavikEnv::accessibility().reduceMotion) {
            effect_ = new AppearEffect(section);
            section->setGraphicsEffect(effect_);
        }
        section->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == section_ && event->type() == QEvent::Show && !appeared_) {
            appeared_ = true;
            if (!effect_ || TavikEnv::accessibility().reduceMotion) {
                finish();
            } else {
                clock_.start();
                timer_ = new QTimer(this);
                connect(timer_, &QTimer::timeout, this, [this] { tick(); });
                timer_->start(16);
                tick();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void tick() {
        const double t = static_cast<double>(clock_.elapsed()) / 1000.0;
        effect_->setFrame(appearFrame(t, index_, false));
        if (t >= static_cast<double>(index_) * 0.05 + 0.28) finish();
    }
    void finish() {
        if (timer_) timer_->stop();
        if (effect_) {
            section_->setGraphicsEffect(nullptr);  // deletes it
            effect_ = nullptr;
        }
    }

    QWidget *section_;
    int index_;
    bool appeared_ = false;
    AppearEffect *effect_ = nullptr;
    QTimer *timer_ = nullptr;
    QElapsedTimer clock_;
};

}  // namespace

void TavikAppear::apply(QWidget *section, int index) { new AppearController(section, index); }

}  // namespace ZurevEdaveMac
