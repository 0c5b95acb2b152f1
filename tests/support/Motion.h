#pragma once

// Waiting for what moves on screen to come to rest before a test looks at
// it: the sections' entry fade, hover and selection easing. A wait on the
// motion itself, so a slow machine only takes longer, never sees less.

#include <QAbstractAnimation>
#include <QGraphicsEffect>
#include <QWidget>

#include "app/Design/DesignSystem.h"
#include "support/EventLoop.h"

namespace ZurevEdaveTest {

// Whether anything under `root` still moves: a shown section still fading in
// (its effect goes when the fade ends), an eased value or an animation still
// running.
inline bool isInMotion(const QWidget &root) {
    QList<QWidget *> widgets = root.findChildren<QWidget *>();
    widgets.append(const_cast<QWidget *>(&root));
    for (const QWidget *widget : widgets)
        if (widget->graphicsEffect() != nullptr && widget->isVisible()) return true;
    for (const ZurevEdaveMac::TavikAnimatedValue *value : root.findChildren<ZurevEdaveMac::TavikAnimatedValue *>())
        if (value->isRunning()) return true;
    for (const QAbstractAnimation *animation : root.findChildren<QAbstractAnimation *>())
        if (animation->state() == QAbstractAnimation::Running) return true;
    return false;
}

// Serves the loop until nothing under `root` moves, then once more so that
// the last frame is painted.
inline bool settleMotion(const QWidget &root, int timeoutMs = 30'000) {
    const bool rested = waitUntil([&] { return !isInMotion(root); }, timeoutMs);
    QCoreApplication::processEvents();
    return rested;
}

}  // namespace ZurevEdaveTest
