#pragma once

// Small pieces the Ask and memory pages share: emptying a rebuilt section,
// texts from the stores' UTF-8 and plain-text labels.

#include <QString>

#include <string_view>

#include "app/Design/DesignSystem.h"

class QLabel;

namespace ZurevEdaveMac {

// Empties the stack; the old widgets are hidden at once and go once the
// turn is over (a store signal may be running inside one of their handlers).
void clearSection(TavikStack *stack);
QString qtext(std::string_view text);
// A plain text at most `lines` lines high (0: no limit).
TavikText *textLabel(const QString &text, FontSpec font, const ThemeColor &color, QWidget *parent, int lines = 0);
// Plain text that can be selected and copied, wrapping to its full height.
QLabel *selectableText(const QString &text, FontSpec font, const ThemeColor &color, QWidget *parent);

}  // namespace ZurevEdaveMac
