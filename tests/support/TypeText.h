#pragma once

// Types text as an input method hands it over: one key press per character
// carrying the character and no key code, which every test platform accepts
// (QTest's key clicks know only the characters of a keyboard).

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace ZurevEdaveTest {

inline void typeText(QWidget *widget, const QString &text) {
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(widget, &release);
    }
}

}  // namespace ZurevEdaveTest
