#pragma once

// Small pieces the Ask and memory pages share: emptying a rebuilt section
// and a selectable plain-text block.

#include <QString>

#include "app/Design/DesignSystem.h"

class QLabel;

namespace ZurevEdaveMac {

// Empties the stack; the old widgets are hidden at once and go once the
// turn is over (a store signal may be running inside one of their handlers).
void clearSection(TavikStack *stack);
// Plain text that can be selected and copied, wrapping to its full height.
QLabel *selectableText(const QString &text, FontSpec font, const ThemeColor &color, QWidget *parent);

}  // namespace ZurevEdaveMac
