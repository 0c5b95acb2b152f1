#pragma once

// "Tavik 快记": the tray icon with its menu and a small window that takes a
// quick note for today. Where the desktop has no tray the icon is simply not
// shown; the quick note stays reachable from the main window.

#include <QObject>
#include <QPointer>

#include <functional>

class QSystemTrayIcon;
class QMenu;

namespace ZurevEdaveMac {

struct AppServices;

class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> reopenMain;
        std::function<void()> quit;
        std::function<bool()> isSignedIn;
    };
    MenuBarExtra(AppServices &services, Actions actions, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    bool hasTrayIcon() const { return tray_ != nullptr; }
    QMenu *menu() const { return menu_; }
    // Opens (or brings back) the small quick-note window.
    void showPopup();
    QWidget *popup() const { return popup_; }
    // The popup's content for the current state.
    QWidget *buildContent(QWidget *parent);

private:
    AppServices &services_;
    Actions actions_;
    QSystemTrayIcon *tray_ = nullptr;
    QMenu *menu_;
    QPointer<QWidget> popup_;
};

}  // namespace ZurevEdaveMac
