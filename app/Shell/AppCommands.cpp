#include "app/Shell/AppCommands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/Ingestion/DataIngestionStore.h"
#include "app/Presentation/AppServices.h"
#include "platform/Notifier.h"

namespace ZurevEdaveMac {

QVariantMap AppCommandPayload::command(const QString &word) {
    return {{QStringLiteral("value"), word}};
}

QVariantMap AppCommandPayload::navigation(TavikDestination destination) {
    const std::string_view raw = toString(destination);
    return {{QStringLiteral("value"), QStringLiteral("navigate")},
            {QStringLiteral("destination"), QString::fromLatin1(raw.data(), static_cast<int>(raw.size()))}};
}

const std::vector<TavikDestination> &goMenuOrder() {
    using D = TavikDestination;
    static const std::vector<TavikDestination> order = {D::today,       D::memory,      D::ask,      D::timeline,
                                                        D::dailyReview, D::habitReview, D::health,   D::footprints,
                                                        D::workLearn,   D::progress,    D::database, D::sources};
    return order;
}

AppCommands::AppCommands(AppServices &services, Actions actions, QObject *parent)
    : QObject(parent), services_(services), callbacks_(std::move(actions)) {}

QAction *AppCommands::add(QMenu *menu, const QString &text, const QKeySequence &shortcut, std::function<void()> run,
                          bool reachesContent) {
    QAction *action = menu->addAction(text);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [run] {
        if (run) run();
    });
    actions_.push_back(action);
    if (reachesContent) contentActions_.push_back(action);
    return action;
}

void AppCommands::install(QMenuBar *bar) {
    bar->clear();
    actions_.clear();
    contentActions_.clear();
    auto &notifier = ZurevEdavePlatform::Notifier::instance();
    const auto post = [&notifier](const QString &word) {
        return [&notifier, word] { notifier.postMenuCommand(AppCommandPayload::command(word)); };
    };

    QMenu *file = bar->addMenu(QStringLiteral("文件"));
    add(file, QStringLiteral("写一句…"), AppShortcuts::writeNote(), post(QStringLiteral("writeNote")), true);
    add(file, QStringLiteral("命令面板…"), AppShortcuts::commandPalette(), post(QStringLiteral("openCommandPalette")),
        true);
    file->addSeparator();
    add(file, QStringLiteral("设置…"), AppShortcuts::settings(), callbacks_.openSettings, true);
    file->addSeparator();
    add(file, QStringLiteral("关闭窗口"), AppShortcuts::closeWindow(), callbacks_.closeWindow, false);
    add(file, QStringLiteral("退出"), AppShortcuts::quit(), callbacks_.quit, false);

    QMenu *go = bar->addMenu(QStringLiteral("前往"));
    for (TavikDestination d : goMenuOrder()) {
        if (d == TavikDestination::timeline || d == TavikDestination::database) go->addSeparator();
        add(
            go, title(d), navigationShortcut(d).sequence(),
            [&notifier, d] { notifier.postMenuCommand(AppCommandPayload::navigation(d)); }, true);
    }

    QMenu *data = bar->addMenu(QStringLiteral("数据"));
    captureNow_ = add(
        data, QStringLiteral("立即采集一次"), {},
        [this] {
            if (services_.ingestion != nullptr) services_.ingestion->captureNow(false);
        },
        true);
    add(
        data, QStringLiteral("打开数据源页"), {},
        [&notifier] { notifier.postMenuCommand(AppCommandPayload::navigation(TavikDestination::sources)); }, true);
    data->addSeparator();
    add(data, QStringLiteral("导入 iOS 数据…"), {}, callbacks_.presentImport, true);
    if (services_.ingestion != nullptr)
        connect(services_.ingestion, &DataIngestionStore::changed, this, &AppCommands::refreshCaptureEnabled);

    QMenu *size = bar->addMenu(QStringLiteral("窗口大小"));
    struct Size {
        const char *title;
        int width;
        int height;
    };
    for (const Size &s : {Size{"紧凑 · 960 × 640", 960, 640}, Size{"标准 · 1280 × 800", 1280, 800},
                          Size{"宽屏 · 1440 × 900", 1440, 900}})
        add(
            size, QString::fromUtf8(s.title), {},
            [this, s] {
                if (callbacks_.resizeMainWindow) callbacks_.resizeMainWindow(s.width, s.height);
            },
            false);
    refreshCaptureEnabled();
}

void AppCommands::refreshCaptureEnabled() {
    for (QAction *action : contentActions_) action->setEnabled(contentEnabled_);
    if (captureNow_ != nullptr)
        captureNow_->setEnabled(contentEnabled_ && services_.ingestion != nullptr && services_.ingestion->enabled());
}

void AppCommands::setContentEnabled(bool enabled) {
    contentEnabled_ = enabled;
    refreshCaptureEnabled();
}

QAction *AppCommands::action(const QString &text) const {
    for (QAction *a : actions_)
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace ZurevEdaveMac
