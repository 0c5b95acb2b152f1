#include "app/Views/Settings/SettingsWindowChrome.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/Design/IconRegistry.h"
#include "app/Views/Settings/SettingsWindow.h"
#include "app/Views/Settings/SettingsPresentation.h"

namespace ZurevEdaveMac {

namespace {

constexpr double dotSize = 12;
constexpr double hoverSeconds = 0.14;

// One round control: its colour always, its glyph while the pointer is over
// any of the three.
class WindowControlDot : public QAbstractButton {
public:
    WindowControlDot(WindowControls *controls, WindowControls::Control control)
        : QAbstractButton(controls), controls_(controls), control_(control) {
        setFixedSize(static_cast<int>(dotSize), static_cast<int>(dotSize));
        setAccessibleName(WindowControls::accessibleLabel(control));
        setToolTip(WindowControls::accessibleLabel(control));
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("windowControl.") + WindowControls::accessibleLabel(control));
    }

protected:
    bool hitButton(const QPoint &pos) const override {
        const QPointF centre = QRectF(rect()).center();
        const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - centre;
        return d.x() * d.x() + d.y() * d.y() <= (dotSize / 2) * (dotSize / 2);
    }
    void enterEvent(QEnterEvent *event) override {
        controls_->enter(control_);
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override {
        controls_->leave(control_);
        QAbstractButton::leaveEvent(event);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WindowControls::color(control_).toQColor());
        p.drawEllipse(QRectF(0, 0, dotSize, dotSize));
        const double opacity = controls_->glyphOpacity();
        if (opacity <= 0) return;
        p.setOpacity(opacity);
        IconRegistry::paint(p, WindowControls::glyph(control_), QRectF(0, 0, dotSize, dotSize), 7,
                            QColor::fromRgbF(0, 0, 0, 0.55f), QFont::Bold);
    }

private:
    WindowControls *controls_;
    WindowControls::Control control_;
};

}  // namespace

WindowControls::WindowControls(QWidget *parent) : TavikView(parent) {
    setObjectName(QStringLiteral("windowControls"));
    row_ = new TavikStack(TavikStack::Axis::horizontal, this);
    row_->setAlign(TavikStack::Align::center);
    row_->setStackSpacing(6);
    glyphs_ = new TavikAnimatedValue(0, [this] {
        for (QAbstractButton *button : buttons_) button->update();
    }, this);
    for (Control control : allControls) {
        auto *dot = new WindowControlDot(this, control);
        buttons_[static_cast<std::size_t>(control)] = dot;
        row_->addWidget(dot);
        connect(dot, &QAbstractButton::clicked, this, [control] { perform(control); });
    }
    row_->addFlexibleSpace(0);
}

SRGBColor WindowControls::color(Control control) {
    switch (control) {
        case Control::close:
            return {1.0, 0.37, 0.34, 1};
        case Control::minimize:
            return {1.0, 0.74, 0.25, 1};
        case Control::zoom:
            return {0.27, 0.79, 0.33, 1};
    }
    return {};
}

QString WindowControls::glyph(Control control) {
    switch (control) {
        case Control::close:
            return iconNamed("xmark");
        case Control::minimize:
            return iconNamed("minus");
        case Control::zoom:
            return iconNamed("arrow.up.left.and.arrow.down.right");
    }
    return {};
}

QString WindowControls::accessibleLabel(Control control) {
    switch (control) {
        case Control::close:
            return QStringLiteral("关闭窗口");
        case Control::minimize:
            return QStringLiteral("最小化");
        case Control::zoom:
            return QStringLiteral("缩放");
    }
    return {};
}

void WindowControls::perform(Control control) {
    QWidget *window = SettingsWindowController::shared().window();
    if (window == nullptr) return;
    switch (control) {
        case Control::close:
            // The controller keeps the window; closing only hides it.
            window->close();
            break;
        case Control::minimize:
            window->showMinimized();
            break;
        case Control::zoom:
            if (window->isMaximized())
                window->showNormal();
            else
                window->showMaximized();
            break;
    }
}

void WindowControls::enter(Control control) {
    setHovered(control);
}

void WindowControls::leave(Control control) {
    // Leaving one control after entering the next keeps the glyphs.
    if (hovered_ == control) setHovered(std::nullopt);
}

double WindowControls::glyphOpacity() const {
    return glyphs_->value();
}

bool WindowControls::isAnimating() const {
    return glyphs_->isRunning();
}

void WindowControls::setHovered(std::optional<Control> hovered) {
    const bool shown = hovered.has_value();
    const bool wasShown = hovered_.has_value();
    hovered_ = hovered;
    if (shown == wasShown) return;
    const double seconds = TavikEnv::accessibility().reduceMotion ? 0 : hoverSeconds;
    glyphs_->animateTo(shown ? 1 : 0, seconds, easeOutCurve());
}

namespace SettingsWindowSurface {

void sync(QWidget *content, const SettingsWindowModel &model, bool resetSize) {
    if (content == nullptr) return;
    QWidget *window = content->window();
    // The appearance the content prefers, and the workspace colour of the
    // palette in use as the window's opaque background. Applying tells every
    // widget below the window to restyle: not again for the values it holds.
    const TavikEnvironmentValues wanted{model.density(), TavikEnv::highContrast(window), model.palette(),
                                        model.preferredColorScheme()};
    const TavikAppEnvironment *held = TavikAppEnvironment::find(window);
    if (held == nullptr || held->root() != window || !(held->values() == wanted))
        TavikAppEnvironment::apply(window, wanted.density, wanted.highContrast, wanted.palette, wanted.colorScheme);
    window->setAutoFillBackground(true);
    window->setAttribute(Qt::WA_NoSystemBackground, false);
    window->setMinimumSize(minimumWidth, minimumHeight);
    if (resetSize && !window->isMaximized() && window->size() != QSize(contentWidth, contentHeight))
        window->resize(contentWidth, contentHeight);
}

}  // namespace SettingsWindowSurface

}  // namespace ZurevEdaveMac
