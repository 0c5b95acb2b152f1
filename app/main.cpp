#include <QApplication>

#include <cstdio>

#include "MainWindow.h"
#include "StorageIsolation.h"

int main(int argc, char *argv[]) {
    // Before anything else, and before any store exists: a QA or test process
    // that could reach the user's real data stops here.
    if (auto message = ZurevEdaveMac::MacQAStorageIsolation::startupErrorForCurrentProcess()) {
        std::fprintf(stderr, "%s\n", message->c_str());
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZurevEdaveMac"));
    QApplication::setApplicationDisplayName(QStringLiteral("沃岚日记"));

    ZurevEdaveMac::MainWindow window;
    window.show();
    return QApplication::exec();
}
