#include "app/Views/Settings/SettingsWindow.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Presentation/Destinations.h"
#include "app/Design/DesignSystem.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/AppServices.h"
#include "app/Design/AccountViews.h"
#include "platform/Notifier.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

namespace {

SettingsWindowController::ContentBuilder &contentBuilder() {
    static SettingsWindowController::ContentBuilder builder;
    return builder;
}

// The frame saved under the autosave key: "x y width height".
std::optional<QRect> savedFrame() {
    const auto text = ZurevEdavePlatform::UserDefaults::standard()->stringValue(SettingsWindowController::frameKey);
    if (!text) return std::nullopt;
    const QStringList parts = QString::fromStdString(*text).split(QLatin1Char(' '));
    if (parts.size() != 4) return std::nullopt;
    QRect rect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    if (rect.width() < SettingsWindowController::minimumWidth ||
        rect.height() < SettingsWindowController::minimumHeight)
        return std::nullopt;
    return rect;
}

}  // namespace

SettingsPanel::SettingsPanel(std::function<void()> quit, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("设置"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(SettingsWindowController::minimumWidth, SettingsWindowController::minimumHeight);
    setFocusPolicy(Qt::StrongFocus);
    // The main window's menu shortcuts end at its own edge: this window
    // carries the two window commands itself, as actions, so they fire
    // whichever of its children has the focus.
    auto *close = new QAction(QStringLiteral("关闭窗口"), this);
    close->setObjectName(QStringLiteral("closeSettings"));
    close->setShortcut(AppShortcuts::closeWindow());
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
    auto *quitAction = new QAction(QStringLiteral("退出"), this);
    quitAction->setObjectName(QStringLiteral("quitFromSettings"));
    quitAction->setShortcut(AppShortcuts::quit());
    connect(quitAction, &QAction::triggered, this, [quit = std::move(quit)] {
        if (quit) quit();
    });
    addAction(quitAction);
    // Escape lives here too, not on the content: a palette change or a
    // category switch rebuilds the content and deletes the focused field,
    // leaving the focus on this window or nowhere inside the content.
    auto *escape = new QAction(QStringLiteral("关闭设置"), this);
    escape->setObjectName(QStringLiteral("escapeSettings"));
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(escape, &QAction::triggered, this, &QWidget::close);
    addAction(escape);
}

// Moved by dragging its background, as it has no title bar.
void SettingsPanel::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void SettingsPanel::mouseMoveEvent(QMouseEvent *event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

void SettingsPanel::closeEvent(QCloseEvent *event) {
    // Closing only hides: the next opening shows this window again.
    dragging_ = false;
    saveFrame();
    QWidget::closeEvent(event);
}

void SettingsPanel::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    if (isVisible()) saveFrame();
}

void SettingsPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (isVisible()) saveFrame();
}

void SettingsPanel::saveFrame() {
    const QRect frame = geometry();
    ZurevEdavePlatform::UserDefaults::standard()->set(SettingsWindowController::frameKey, QStringLiteral("%1 %2 %3 %4")
                                                                                              .arg(frame.x())
                                                                                              .arg(frame.y())
                                                                                              .arg(frame.width())
                                                                                              .arg(frame.height())
                                                                                              .toStdString());
}

void SettingsWindowController::setContentBuilder(ContentBuilder builder) {
    contentBuilder() = std::move(builder);
}

SettingsWindowController &SettingsWindowController::shared() {
    static SettingsWindowController *controller = new SettingsWindowController();
    return *controller;
}

void SettingsWindowController::show(AppServices &services, const SettingsAppearance &appearance,
                                    std::function<void()> quit) {
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    auto *window = new SettingsPanel(std::move(quit));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *content = contentBuilder() ? contentBuilder()(services) : nullptr;
    // Until the settings pages exist the window holds the account page.
    if (content == nullptr && services.account != nullptr) content = new MacAccountSettingsView(*services.account);
    if (content == nullptr) {
        auto *page = new TavikPage(880, 18, 24, 32, true);
        page->addContent(new PageHeader(QStringLiteral("设置"), std::nullopt, std::nullopt, false));
        content = page;
    }
    content->setParent(window);
    layout->addWidget(content);
    TavikAppEnvironment::apply(window, appearance.density, appearance.prefersHighContrast, appearance.palette,
                               appearance.colorScheme);
    const std::optional<QRect> saved = savedFrame();
    window->resize(saved ? saved->size() : QSize(initialWidth, initialHeight));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window_ = window;
    window->show();
    window->raise();
    window->activateWindow();
    ZurevEdavePlatform::Notifier::instance().postSettingsWindowDidOpen();
    QPointer<SettingsPanel> weak(window);
    for (int delay : {200, 600, 1200, 2000})
        QTimer::singleShot(delay, window, [weak] {
            if (weak && weak->isVisible()) suppressNativeScrollers(weak);
        });
}

void SettingsWindowController::hide() {
    if (window_) window_->hide();
}

void SettingsWindowController::discard() {
    delete window_.data();
}

void SettingsWindowController::suppressNativeScrollers(QWidget *view) {
    if (view == nullptr) return;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(view)) {
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    for (QObject *child : view->children())
        if (child->isWidgetType()) suppressNativeScrollers(static_cast<QWidget *>(child));
}

}  // namespace ZurevEdaveMac
