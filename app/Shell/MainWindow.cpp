#include "app/Shell/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "app/Shell/AppCommands.h"
#include "app/Presentation/AppServices.h"
#include "app/Shell/LaunchNoticeBanner.h"
#include "app/Shell/RestoreRecoveryBootstrap.h"
#include "app/Shell/RestoreRecoveryGate.h"
#include "app/Shell/ShellView.h"

namespace ZurevEdaveMac {

MainWindow::MainWindow(AppServices &services, Builders builders, bool signedIn, QWidget *parent)
    : QMainWindow(parent), services_(services), builders_(std::move(builders)), signedIn_(signedIn) {
    setObjectName(QStringLiteral("tavik-main"));
    setWindowTitle(QStringLiteral("沃岚日记"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
    frame_ = new QWidget(this);
    auto *layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Above whichever gate shows, the restore gate and the sign-in screen too.
    if (services_.notices != nullptr) {
        banner_ = new LaunchNoticeBanner(*services_.notices, frame_);
        layout->addWidget(banner_);
    }
    setCentralWidget(frame_);
    if (services_.restoreRecovery != nullptr)
        connect(services_.restoreRecovery, &RestoreRecoveryBootstrap::errorChanged, this, &MainWindow::refreshGate);
    refreshGate();
}

MainWindow::~MainWindow() = default;

void MainWindow::setSignedIn(bool signedIn) {
    if (signedIn_ == signedIn && content_) return;
    signedIn_ = signedIn;
    refreshGate();
}

void MainWindow::refreshGate() {
    const bool restoreFailed = services_.restoreRecovery != nullptr && services_.restoreRecovery->error().has_value();
    const Gate next = restoreFailed                                ? Gate::restore
                      : (!signedIn_ || !services_.hasDataStores()) ? Gate::signIn
                                                                   : Gate::shell;
    if (restoreFailed) {
        // The gate shows the latest failure text, also an unchanged one.
        auto *view = new RestoreRecoveryGateView(
            QString::fromStdString(*services_.restoreRecovery->error()), [this] { services_.restoreRecovery->retry(); },
            [this] {
                if (builders_.quit) builders_.quit();
            });
        setContent(view);
    } else if (next != gate_ || !content_) {
        QWidget *view = nullptr;
        if (next == Gate::shell && builders_.shell) view = builders_.shell(this);
        if (next == Gate::signIn && builders_.signIn) view = builders_.signIn(this);
        if (view == nullptr) view = new QWidget(this);
        setContent(view);
        view->setFocus(Qt::OtherFocusReason);
    }
    const bool changed = next != gate_;
    gate_ = next;
    installMenus();
    // Only the shell has content to reach; behind its lock it has none either.
    if (commands_ != nullptr) {
        const TavikShellView *view = shell();
        commands_->setContentEnabled(gate_ == Gate::shell && view != nullptr && !view->showsLockGate());
    }
    if (changed) Q_EMIT gateChanged();
}

void MainWindow::setContent(QWidget *view) {
    auto *layout = static_cast<QVBoxLayout *>(frame_->layout());
    if (content_) {
        content_->hide();
        layout->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = view;
    view->setParent(frame_);
    layout->addWidget(view, 1);
    view->show();
}

void MainWindow::installMenus() {
    const bool forRestore = gate_ == Gate::restore;
    if (menusInstalled_ && forRestore == menusForRestore_) return;
    menusInstalled_ = true;
    menusForRestore_ = forRestore;
    delete commands_;
    commands_ = nullptr;
    menuBar()->clear();
    if (forRestore) {
        QMenu *menu = menuBar()->addMenu(QStringLiteral("恢复"));
        QAction *retry = menu->addAction(QStringLiteral("重新尝试恢复"));
        connect(retry, &QAction::triggered, this, [this] { services_.restoreRecovery->retry(); });
        return;
    }
    AppCommands::Actions actions;
    actions.openSettings = builders_.openSettings;
    actions.presentImport = builders_.presentImport;
    actions.closeWindow = [this] { close(); };
    actions.quit = builders_.quit;
    actions.resizeMainWindow = [this](int width, int height) { resizeContent(width, height); };
    commands_ = new AppCommands(services_, actions, this);
    commands_->install(menuBar());
}

TavikShellView *MainWindow::shell() const {
    return qobject_cast<TavikShellView *>(content_.data());
}

RestoreRecoveryGateView *MainWindow::restoreGate() const {
    return qobject_cast<RestoreRecoveryGateView *>(content_.data());
}

QWidget *MainWindow::signInScreen() const {
    return gate_ == Gate::signIn ? content_.data() : nullptr;
}

void MainWindow::reopen() {
    // The window manager places a window shown again anew unless the window
    // names its position: it comes back where it was hidden.
    if (QWindow *window = windowHandle(); window != nullptr && isHidden()) window->setPosition(geometry().topLeft());
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void MainWindow::resizeContent(int width, int height) {
    // The content area below the menu bar takes the size.
    const int menuHeight = menuBar()->isVisible() ? menuBar()->sizeHint().height() : 0;
    resize(width, height + menuHeight);
    if (const QScreen *s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

void MainWindow::closeEvent(QCloseEvent *event) {
    if (quitting_) {
        QMainWindow::closeEvent(event);
        return;
    }
    // Closing hides the window with its page and state; the tray icon, a
    // second launch or the reopen notification bring it back.
    event->ignore();
    hide();
}

}  // namespace ZurevEdaveMac
