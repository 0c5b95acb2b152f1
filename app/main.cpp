#include <QApplication>

#include <iostream>

#include "app/Shell/SingleInstance.h"
#include "app/Shell/ZurevEdaveMacApp.h"
#include "app/Shell/MainWindow.h"
#include "app/Shell/QtTranslations.h"
#include "app/Shell/TerminationSignals.h"
#include "app/Storage/StorageIsolation.h"
#include "app/Timeline/TimelineMemory.h"
#include "Resources/BundledSnapshot.h"

int main(int argc, char *argv[]) {
    // Before anything else, and before any store or folder exists: a QA or
    // test process that could reach the user's real data stops here.
    if (auto status = ZurevEdaveMac::ZurevEdaveMacApp::stopIfNotIsolated(
            std::cerr, ZurevEdaveMac::MacQAStorageIsolation::startupErrorForCurrentProcess()))
        return *status;

    ZurevEdaveMac::keepMemoryForDayBuilds();
    ZurevEdaveMac::ZurevEdaveMacApp::prepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZurevEdaveMac"));
    QApplication::setApplicationDisplayName(QStringLiteral("沃岚日记"));
    ZurevEdaveMac::installToolkitTranslations(app);
    // Closing the last window hides it; only the quit command ends the process.
    QApplication::setQuitOnLastWindowClosed(false);

    // One application per data folder: a second launch brings the first one's
    // window back, before it could touch any file.
    if (ZurevEdaveMac::SingleInstance::forwardToRunningInstance()) return 0;
    ZurevEdaveMac::SingleInstance instance;

    // The built-in diary snapshot must exist before the diary store loads.
    ZurevEdaveMac::registerBundledSnapshot();

    ZurevEdaveMac::ZurevEdaveMacApp application({});
    // Ending the session quits as Ctrl+Q does: pending drafts are written first.
    ZurevEdaveMac::TerminationSignals terminationSignals([&application] { application.quit(); });
    application.mainWindow().show();
    return QApplication::exec();
}
