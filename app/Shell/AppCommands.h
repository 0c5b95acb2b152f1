#pragma once

// The application's menus: "文件" (note, palette, settings, close, quit),
// "前往" with the twelve pages, "数据" and "窗口大小". Most items post
// "tavik.menuCommand" for the shell; settings, capture, import and window
// size act directly. One action per shortcut.

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <vector>

#include "app/Presentation/Destinations.h"

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

namespace ZurevEdaveMac {

struct AppServices;

namespace AppCommandPayload {
QVariantMap command(const QString &word);
QVariantMap navigation(TavikDestination destination);
}  // namespace AppCommandPayload

// The "前往" menu's order (differs from the destinations' order).
const std::vector<TavikDestination> &goMenuOrder();

class AppCommands : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> presentImport;
        std::function<void()> closeWindow;
        std::function<void()> quit;
        // Content size of the main window, centred on its screen.
        std::function<void(int width, int height)> resizeMainWindow;
    };
    AppCommands(AppServices &services, Actions actions, QObject *parent = nullptr);

    // Replaces the bar's menus with the application's.
    void install(QMenuBar *bar);
    // While locked, nothing that reaches content can be chosen.
    void setContentEnabled(bool enabled);

    QAction *action(const QString &text) const;
    const std::vector<QAction *> &allActions() const { return actions_; }

private:
    QAction *add(QMenu *menu, const QString &text, const QKeySequence &shortcut, std::function<void()> run,
                 bool reachesContent);
    void refreshCaptureEnabled();

    AppServices &services_;
    Actions callbacks_;
    std::vector<QAction *> actions_;
    std::vector<QAction *> contentActions_;
    QAction *captureNow_ = nullptr;
    bool contentEnabled_ = true;
};

}  // namespace ZurevEdaveMac
