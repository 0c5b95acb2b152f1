#pragma once

// The application-wide notification centre: one signal per notification name,
// keeping the names the system posts ("tavik.menuCommand" …). A post from the
// main thread is delivered at once, before post() returns; a post from any
// other thread is queued to the main thread.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace ZurevEdavePlatform {

class Notifier : public QObject {
    Q_OBJECT

public:
    static constexpr const char *menuCommandName = "tavik.menuCommand";
    static constexpr const char *reopenMainName = "tavik.reopenMain";
    static constexpr const char *analysisRunDidChangeName = "tavik.analysisRunDidChange";
    static constexpr const char *canonicalSyncDidChangeName = "tavik.canonicalSyncDidChange";
    static constexpr const char *localCanonicalStateDidChangeName = "tavik.localCanonicalStateDidChange";
    static constexpr const char *settingsWindowDidOpenName = "tavik.settingsWindowDidOpen";

    // Lives in the thread of the QCoreApplication (or the first caller's thread
    // when none exists yet).
    static Notifier &instance();

    // Emits the signal of `name` (when it is one of the names above) and then
    // notified(). Safe from any thread.
    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});

    // User-info keys "value", "destination", "date".
    void postMenuCommand(const QVariantMap &userInfo) { post(menuCommandName, {}, userInfo); }
    void postReopenMain() { post(reopenMainName); }
    void postAnalysisRunDidChange() { post(analysisRunDidChangeName); }
    // Object: the sync run's report, or none after a projection rebuild.
    void postCanonicalSyncDidChange(const QVariant &report = {}) { post(canonicalSyncDidChangeName, report); }
    // Object: the device id text, or none.
    void postLocalCanonicalStateDidChange(const QVariant &deviceId = {}) {
        post(localCanonicalStateDidChangeName, deviceId);
    }
    void postSettingsWindowDidOpen() { post(settingsWindowDidOpenName); }

Q_SIGNALS:
    void menuCommand(const QVariant &object, const QVariantMap &userInfo);
    void reopenMain(const QVariant &object, const QVariantMap &userInfo);
    void analysisRunDidChange(const QVariant &object, const QVariantMap &userInfo);
    void canonicalSyncDidChange(const QVariant &object, const QVariantMap &userInfo);
    void localCanonicalStateDidChange(const QVariant &object, const QVariantMap &userInfo);
    void settingsWindowDidOpen(const QVariant &object, const QVariantMap &userInfo);
    // Every post, whatever its name.
    void notified(const QString &name, const QVariant &object, const QVariantMap &userInfo);

private:
    Notifier() = default;
    void deliver(const QString &name, const QVariant &object, const QVariantMap &userInfo);
};

}  // namespace ZurevEdavePlatform
