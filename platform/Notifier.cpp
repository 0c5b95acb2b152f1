#include "platform/Notifier.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace ZurevEdavePlatform {

Notifier &Notifier::instance() {
    static std::once_flag once;
    static Notifier *notifier = nullptr;
    std::call_once(once, [] {
        notifier = new Notifier;
        // Created off the main thread: hand it to the main thread so queued
        // posts run there.
        if (QCoreApplication *application = QCoreApplication::instance())
            if (notifier->thread() != application->thread()) notifier->moveToThread(application->thread());
    });
    return *notifier;
}

void Notifier::post(const QString &name, const QVariant &object, const QVariantMap &userInfo) {
    if (QThread::currentThread() == thread()) {
        deliver(name, object, userInfo);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, name, object, userInfo] { deliver(name, object, userInfo); }, Qt::QueuedConnection);
}

void Notifier::deliver(const QString &name, const QVariant &object, const QVariantMap &userInfo) {
    if (name == QLatin1String(menuCommandName)) Q_EMIT menuCommand(object, userInfo);
    else if (name == QLatin1String(reopenMainName)) Q_EMIT reopenMain(object, userInfo);
    else if (name == QLatin1String(analysisRunDidChangeName)) Q_EMIT analysisRunDidChange(object, userInfo);
    else if (name == QLatin1String(canonicalSyncDidChangeName)) Q_EMIT canonicalSyncDidChange(object, userInfo);
    else if (name == QLatin1String(localCanonicalStateDidChangeName))
        Q_EMIT localCanonicalStateDidChange(object, userInfo);
    else if (name == QLatin1String(settingsWindowDidOpenName)) Q_EMIT settingsWindowDidOpen(object, userInfo);
    Q_EMIT notified(name, object, userInfo);
}

}  // namespace ZurevEdavePlatform
