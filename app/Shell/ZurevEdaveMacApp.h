#pragma once

// The application object: made once by the process entry after the storage
// isolation check. It runs the rollback of an interrupted restore before any
// store opens, then makes the stores in their fixed order and connects them,
// and declares the main window and the tray's quick note. Stores are made
// nowhere else.

#include <QObject>

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Account/AccountSessionStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Shell/RestoreRecoveryBootstrap.h"
#include "app/Support/FirstFrame.h"

namespace ZurevEdaveMac {

class MainWindow;
class MenuBarExtra;
class SingleInstance;
class TavikShellView;
class Announcer;
class OwnerAuthenticator;

class ZurevEdaveMacApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Absent: the standard locations and preferences.
        std::optional<std::filesystem::path> supportDirectory;
        std::optional<std::filesystem::path> v2DatabaseURL;
        std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults;
        RestoreRecoveryBootstrap::Recovery recovery;
        bool trayIcon = true;
        Announcer *announcer = nullptr;
        OwnerAuthenticator *authenticator = nullptr;
        std::optional<std::filesystem::path> activityDirectory;
        // The desktop's window information; the system's when null.
        class Workspace *workspace = nullptr;
        // The time activity capture stamps sessions with; the system clock when empty.
        std::function<ZurevEdavePlatform::Date()> activityClock;
        // Absent: the process's keychain, defaults and configured service.
        std::optional<TavikAccountSessionStoreDependencies> account;
    };

    // The isolation check's message goes to `err` and the result is the
    // process's failure status; nothing when the process may go on.
    static std::optional<int> stopIfNotIsolated(std::ostream &err, const std::optional<std::string> &message);
    // What the process settles before the toolkit starts: without a session
    // bus it uses none, so that no D-Bus client starts a bus of its own that
    // would outlive the application.
    static void prepareProcess();

    explicit ZurevEdaveMacApp(Options options, QObject *parent = nullptr);
    ~ZurevEdaveMacApp() override;

    AppServices &services() { return services_; }
    MainWindow &mainWindow() { return *mainWindow_; }
    MenuBarExtra *menuBarExtra() const { return extra_.get(); }

    // Work started once a user is signed in (and at every later sign-in);
    // each area adds its own. Signing out stops none of it.
    void addSignedInService(std::function<void()> service);
    int signedInServiceRuns() const { return signedInRuns_; }
    // How often the stores followed a sync run (the pipeline is theirs).
    int afterSyncRuns() const;
    // The desktop session ending cannot wait for an answer; a quit the user
    // asked for can.
    enum class QuitAsked { byUser, bySessionEnd };
    // Writes what waits to be written first. A diary edit that cannot be
    // written makes a quit asked by the user ask before it is lost.
    void quit(QuitAsked asked = QuitAsked::byUser);
    bool isQuitting() const { return quitting_; }

private:
    void openStores();
    void startSignedInServices();
    void recoverAnalyses();
    void endFirstFrameWait();
    bool eventFilter(QObject *watched, QEvent *event) override;
    TavikShellView *makeShell(QWidget *parent);
    QWidget *makeSignIn(QWidget *parent);
    void openSettings();
    void presentImport();
    bool isSignedIn() const;
    void askBeforeLosingEdits(const QString &why);
    void endProcess();

    Options options_;
    AppServices services_;
    std::unique_ptr<RestoreRecoveryBootstrap> restoreRecovery_;
    std::unique_ptr<class FeedbackCenter> feedback_;
    std::unique_ptr<class LaunchNotices> notices_;
    std::unique_ptr<class DateContextStore> dateContext_;
    std::unique_ptr<class AppStores> stores_;
    // Made after the stores, so it ends before them.
    std::unique_ptr<class FactsLockWatch> factsWatch_;
    std::unique_ptr<TavikAccountSessionStore> account_;
    bool wasSignedIn_ = false;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<MenuBarExtra> extra_;
    std::vector<std::function<void()>> signedInServices_;
    int signedInRuns_ = 0;
    // Held from the start until the window's first frame is out; a window
    // not shown by then does not hold back what waits for it.
    static constexpr int firstFrameWaitMilliseconds = 1000;
    static constexpr int windowThreadLockWaitMilliseconds = 100;
    std::unique_ptr<FirstFrame::Hold> firstFrameWait_;
    bool quitting_ = false;
    // The legacy database opened (its key derived) beside the other stores.
    std::thread legacyOpening_;
};

}  // namespace ZurevEdaveMac
