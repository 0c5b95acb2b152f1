#pragma once

// Widget tests: one QApplication per test process (offscreen, set by the
// test main) and screenshots where a person looks at them.

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace ZurevEdaveTest {

inline QApplication &widgetApplication() {
    static int argc = 1;
    static char name[] = "AppTests";
    static char *argv[] = {name, nullptr};
    if (auto *existing = qobject_cast<QApplication *>(QCoreApplication::instance())) return *existing;
    static QApplication *instance = new QApplication(argc, argv);
    return *instance;
}

// Where a person looks at screenshots: ZE_SCREENSHOT_DIR, else
// build/screenshots; made when missing.
inline QString screenshotDir() {
    QString dir = qEnvironmentVariable("ZE_SCREENSHOT_DIR");
    if (dir.isEmpty()) dir = QStringLiteral("build/screenshots");
    QDir().mkpath(dir);
    return dir;
}

inline QString screenshotPath(const QString &name) {
    return screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Saves widget as <screenshot folder>/<name>.png; whether it was written.
inline bool saveScreenshot(QWidget &widget, const QString &name) {
    return widget.grab().save(screenshotPath(name));
}

}  // namespace ZurevEdaveTest
