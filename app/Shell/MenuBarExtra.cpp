#include "app/Shell/MenuBarExtra.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "app/Design/DesignSystem.h"
#include "app/Design/IconRegistry.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Shell/RestoreRecoveryBootstrap.h"
#include "app/Views/Today/QuickCaptureView.h"

namespace ZurevEdaveMac {

MenuBarExtra::MenuBarExtra(AppServices &services, Actions actions, QObject *parent)
    : QObject(parent), services_(services), actions_(std::move(actions)), menu_(new QMenu()) {
    menu_->setTitle(QStringLiteral("Tavik 快记"));
    connect(menu_->addAction(QStringLiteral("打开沃岚日记")), &QAction::triggered, this, [this] {
        if (actions_.reopenMain) actions_.reopenMain();
    });
    connect(menu_->addAction(QStringLiteral("Tavik 快记")), &QAction::triggered, this, &MenuBarExtra::showPopup);
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("退出")), &QAction::triggered, this, [this] {
        if (actions_.quit) actions_.quit();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setIcon(
            QIcon(QPixmap::fromImage(IconRegistry::image(iconNamed("leaf.fill"), 22, QColor(0x2f, 0x8f, 0x83), 2))));
        tray_->setToolTip(QStringLiteral("Tavik 快记"));
        tray_->setContextMenu(menu_);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) showPopup();
        });
        tray_->show();
    }
}

MenuBarExtra::~MenuBarExtra() {
    delete popup_;
    delete menu_;
}

QWidget *MenuBarExtra::buildContent(QWidget *parent) {
    auto *box = new TavikView(parent);
    auto *stack = new TavikStack(TavikStack::Axis::vertical, box);
    stack->setAlign(TavikStack::Align::center);
    stack->setStackSpacing(12);
    stack->setPadding(16);
    if (services_.restoreRecovery != nullptr && services_.restoreRecovery->error()) {
        stack->addWidget(new TavikText(QStringLiteral("本地恢复尚未完成"), FontSpec{13}, Color::ink(), box));
        auto *retry = new TavikButton(QStringLiteral("重新尝试恢复"), secondaryCTA(), box);
        connect(retry, &QAbstractButton::clicked, this, [this] {
            services_.restoreRecovery->retry();
            if (popup_) popup_->close();
        });
        stack->addWidget(retry);
    } else if (actions_.isSignedIn && actions_.isSignedIn() && services_.store != nullptr) {
        stack->setAlign(TavikStack::Align::fill);
        stack->setPadding(0);
        stack->addWidget(new QuickCaptureView(*services_.store, {}, box));
    } else {
        stack->addWidget(
            new TavikText(QStringLiteral("请先在 Tavik Zazar 主窗口登录账号。"), FontSpec{13}, Color::ink(), box));
    }
    return box;
}

void MenuBarExtra::showPopup() {
    delete popup_;
    auto *window = new QWidget(nullptr, Qt::Tool);
    window->setObjectName(QStringLiteral("quickCaptureWindow"));
    window->setWindowTitle(QStringLiteral("Tavik 快记"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildContent(window));
    popup_ = window;
    window->adjustSize();
    if (const QScreen *screen = QGuiApplication::screenAt(QCursor::pos()); screen != nullptr) {
        const QRect area = screen->availableGeometry();
        window->move(area.right() - window->width() - 16, area.top() + 16);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace ZurevEdaveMac
