#pragma once

#include <QMainWindow>

namespace ZurevEdaveMac {

// The application's main window. Later pages fill it; for now it only carries
// the title and the default and minimum sizes.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 820;
    static constexpr int minimumWidth = 960;
    static constexpr int minimumHeight = 640;
};

}  // namespace ZurevEdaveMac
