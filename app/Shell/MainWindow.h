#pragma once

// The main window and its gate: the restore gate while the rollback of an
// interrupted restore has failed, else the sign-in screen while nobody is
// signed in, else the shell. Closing the window hides it; only the quit
// command ends the process.

#include <QMainWindow>
#include <QPointer>

#include <functional>

namespace ZurevEdaveMac {

struct AppServices;
class AppCommands;
class TavikShellView;
class RestoreRecoveryGateView;
class LaunchNoticeBanner;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 820;
    static constexpr int minimumWidth = 960;
    static constexpr int minimumHeight = 640;

    enum class Gate { restore, signIn, shell };

    struct Builders {
        // The shell, once the data stores exist and a user is signed in.
        std::function<TavikShellView *(QWidget *parent)> shell;
        // The sign-in screen; a fresh one each time the gate shows it.
        std::function<QWidget *(QWidget *parent)> signIn;
        std::function<void()> openSettings;
        std::function<void()> presentImport;
        std::function<void()> quit;
    };

    MainWindow(AppServices &services, Builders builders, bool signedIn = false, QWidget *parent = nullptr);
    ~MainWindow() override;

    Gate gate() const { return gate_; }
    void setSignedIn(bool signedIn);
    bool isSignedIn() const { return signedIn_; }
    // Re-evaluates the gate (after the restore outcome or the sign-in changed).
    void refreshGate();
    TavikShellView *shell() const;
    RestoreRecoveryGateView *restoreGate() const;
    QWidget *signInScreen() const;
    AppCommands *commands() const { return commands_; }
    // The launch notices above the gate's content; null without notices.
    LaunchNoticeBanner *noticeBanner() const { return banner_; }

    // Shows the hidden window again, as it was.
    void reopen();
    // Lets the next close end the window (the quit command).
    void allowClose() { quitting_ = true; }
    void resizeContent(int width, int height);

Q_SIGNALS:
    void gateChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void installMenus();
    void setContent(QWidget *view);
    AppServices &services_;
    Builders builders_;
    Gate gate_ = Gate::signIn;
    bool signedIn_ = false;
    bool quitting_ = false;
    bool menusForRestore_ = false;
    bool menusInstalled_ = false;
    QPointer<QWidget> content_;
    // The central widget: the launch notices above the gate's content.
    QWidget *frame_ = nullptr;
    LaunchNoticeBanner *banner_ = nullptr;
    AppCommands *commands_ = nullptr;
};

}  // namespace ZurevEdaveMac
