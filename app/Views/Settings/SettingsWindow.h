#pragma once

// The settings window: created at the first request, kept for the rest of the
// process and brought back on every later request with the content it was
// built with. It has no title bar of its own, takes the keyboard focus and
// answers the window commands itself: Ctrl+W and Escape close (hide) it and
// Ctrl+Q quits the application, wherever the focus is inside it.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/Design/Appearance.h"
#include "app/Design/Palettes.h"

namespace ZurevEdaveMac {

struct AppServices;

struct SettingsAppearance {
    TavikDensity density = TavikDensity::standard;
    bool prefersHighContrast = false;
    TavikPalette palette = TavikPalette::seafoam;
    std::optional<ColorScheme> colorScheme;
};

class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPanel(std::function<void()> quit = {}, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void saveFrame();
    QPoint dragOffset_;
    bool dragging_ = false;
};

class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int initialWidth = 880;
    static constexpr int initialHeight = 620;
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 540;
    static constexpr const char *frameKey = "ZurevEdaveSettingsWindow";

    // The settings root: built once, at the first opening.
    using ContentBuilder = std::function<QWidget *(AppServices &)>;
    static void setContentBuilder(ContentBuilder builder);

    static SettingsWindowController &shared();

    // `quit` ends the application (Ctrl+Q inside the window); the window
    // keeps the one of its first opening.
    void show(AppServices &services, const SettingsAppearance &appearance, std::function<void()> quit = {});
    // Hides the window (the app lock closes it too).
    void hide();
    // Ends the window with the stores it was built on.
    void discard();
    SettingsPanel *window() const { return window_; }
    // Turns off the native scroll bars of every scroll area below `view`.
    static void suppressNativeScrollers(QWidget *view);

private:
    QPointer<SettingsPanel> window_;
};

}  // namespace ZurevEdaveMac
