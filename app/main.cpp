#include <QApplication>

#include "MainWindow.h"

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZurevEdaveMac"));
    QApplication::setApplicationDisplayName(QStringLiteral("沃岚日记"));

    ZurevEdaveMac::MainWindow window;
    window.show();
    return QApplication::exec();
}
