#include <QApplication>
#include <QTimer>

#include <iostream>

#include "app/Design/TextWarmUp.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Shell/SingleInstance.h"
#include "app/Shell/ZurevEdaveMacApp.h"
#include "app/Shell/MainWindow.h"
#include "app/Shell/ShellView.h"
#include "app/Support/HeapGiveBack.h"
#include "app/Shell/QtTranslations.h"
#include "app/Shell/TerminationSignals.h"
#include "app/Storage/StorageIsolation.h"
#include "app/Support/FirstFrame.h"
#include "Resources/BundledSnapshot.h"

namespace {

// After the window's first frame, the start's remaining work goes first.
constexpr int textWarmUpDelayMilliseconds = 800;
// Rows of each memory list whose texts the warm-up sets: a screen of each.
constexpr std::size_t storedTextsPerList = 12;

}  // namespace

int main(int argc, char *argv[]) {
    // Before anything else, and before any store or folder exists: a QA or
    // test process that could reach the user's real data stops here.
    if (auto status = ZurevEdaveMac::ZurevEdaveMacApp::stopIfNotIsolated(
            std::cerr, ZurevEdaveMac::MacQAStorageIsolation::startupErrorForCurrentProcess()))
        return *status;

    ZurevEdaveMac::ZurevEdaveMacApp::prepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZurevEdaveMac"));
    QApplication::setApplicationDisplayName(QStringLiteral("沃岚日记"));
    ZurevEdaveMac::installToolkitTranslations(app);
    // Closing the last window hides it; only the quit command ends the process.
    QApplication::setQuitOnLastWindowClosed(false);

    // Ending the session quits as Ctrl+Q does: pending drafts are written
    // first. Taken before any store opens, so a session that ends during the
    // start is not killed halfway through a write: the quit waits for the
    // event loop.
    ZurevEdaveMac::ZurevEdaveMacApp *running = nullptr;
    bool quitAsked = false;
    ZurevEdaveMac::TerminationSignals terminationSignals([&running, &quitAsked] {
        if (running)
            running->quit(ZurevEdaveMac::ZurevEdaveMacApp::QuitAsked::bySessionEnd);
        else
            quitAsked = true;
    });

    // One application per data folder: a second launch brings the first one's
    // window back, before it could touch any file.
    if (ZurevEdaveMac::SingleInstance::forwardToRunningInstance()) return 0;
    ZurevEdaveMac::SingleInstance instance;

    // The built-in diary snapshot must exist before the diary store loads.
    ZurevEdaveMac::registerBundledSnapshot();

    ZurevEdaveMac::ZurevEdaveMacApp application({});
    running = &application;
    if (quitAsked)
        QTimer::singleShot(0, &application, [&application] {
            application.quit(ZurevEdaveMac::ZurevEdaveMacApp::QuitAsked::bySessionEnd);
        });
    application.mainWindow().show();
    // Once the window is up and the launch's reads are done, the faces most
    // pages use are set once, so the first page opened does not do it, and
    // then the characters of the user's texts the memory page opens with.
    // What reading the faces left resident goes back after.
    ZurevEdaveMac::FirstFrame::run(&application, [&application] {
        ZurevEdaveMac::TextWarmUp::start(
            &application, textWarmUpDelayMilliseconds,
            [&application](int) {
                if (ZurevEdaveMac::TavikShellView *shell = application.mainWindow().shell())
                    shell->heapGiveBack()->request();
            },
            [&application] {
                ZurevEdaveMac::TavikShellView *shell = application.mainWindow().shell();
                ZurevEdaveMac::MemoryLibraryStore *library = shell != nullptr ? shell->memoryLibrary() : nullptr;
                return library != nullptr ? QString::fromStdString(library->leadingTexts(storedTextsPerList))
                                          : QString();
            });
    });
    const int status = QApplication::exec();
    running = nullptr;
    return status;
}
