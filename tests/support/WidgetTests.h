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

// Saves widget as build/screenshots/<name>.png (or under ZE_SCREENSHOT_DIR).
inline void saveScreenshot(QWidget &widget, const QString &name) {
    const QString dir = qEnvironmentVariable("ZE_SCREENSHOT_DIR", QStringLiteral("build/screenshots"));
    QDir().mkpath(dir);
    widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace ZurevEdaveTest
