#include "app/Shell/MainWindow.h"

namespace ZurevEdaveMac {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("沃岚日记"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
}

}  // namespace ZurevEdaveMac
