#pragma once

// The settings window's own chrome, as it has no title bar: the three round
// controls at the top of the rail (close hides the window for the next
// opening, minimise, zoom between maximised and the user's size), and the
// configuration of the hosting window (background, minimum size, appearance
// and, when the content is new, its size).

#include <QAbstractButton>

#include <array>
#include <optional>

#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac {

class SettingsWindowModel;

class WindowControls : public TavikView {
    Q_OBJECT
public:
    enum class Control { close, minimize, zoom };
    static constexpr std::array<Control, 3> allControls = {Control::close, Control::minimize, Control::zoom};

    explicit WindowControls(QWidget *parent = nullptr);

    static SRGBColor color(Control control);
    static QString glyph(Control control);
    static QString accessibleLabel(Control control);
    // Acts on the settings window of the window controller; nothing without one.
    static void perform(Control control);

    QAbstractButton *button(Control control) const { return buttons_[static_cast<std::size_t>(control)]; }
    const std::optional<Control> &hovered() const { return hovered_; }
    // The pointer entered or left one of the controls.
    void enter(Control control);
    void leave(Control control);
    // 0 (no glyphs) … 1 (all three glyphs), eased over 0.14 s.
    double glyphOpacity() const;
    bool isAnimating() const;

private:
    void setHovered(std::optional<Control> hovered);

    std::array<QAbstractButton *, 3> buttons_{};
    std::optional<Control> hovered_;
    TavikAnimatedValue *glyphs_;
    TavikStack *row_;
};

namespace SettingsWindowSurface {
inline constexpr int contentWidth = 880;
inline constexpr int contentHeight = 620;
inline constexpr int minimumWidth = 760;
inline constexpr int minimumHeight = 540;
// Gives the window holding `content` the workspace background and the
// appearance the model prefers, keeps its minimum size and, with
// `resetSize`, sets it back to 880 × 620 unless it is already that size.
void sync(QWidget *content, const SettingsWindowModel &model, bool resetSize);
}  // namespace SettingsWindowSurface

}  // namespace ZurevEdaveMac
