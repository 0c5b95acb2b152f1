#pragma once

// Small pieces the pages share: emptying and showing a rebuilt section,
// texts from the stores' UTF-8 and plain-text labels.

#include <QString>

#include <string_view>

#include "app/Design/DesignSystem.h"

class QLabel;

namespace ZurevEdaveMac {

// Empties the stack; the old widgets are hidden at once and go once the
// turn is over (a store signal may be running inside one of their handlers).
void clearSection(TavikStack *stack);
// Shows the stack's widgets added since its widget was shown. Each widget
// shown on screen makes the toolkit ask the display server where the pointer
// is, a round trip apiece; shown while their container is hidden, they cost
// one for the container. Only what the stack holds is shown: widgets a clear
// let go stay hidden until they go.
void showStackTogether(TavikStack *stack);
QString qtext(std::string_view text);
// A plain text at most `lines` lines high (0: no limit).
TavikText *textLabel(const QString &text, FontSpec font, const ThemeColor &color, QWidget *parent, int lines = 0);
// Plain text that can be selected and copied, wrapping to its full height.
QLabel *selectableText(const QString &text, FontSpec font, const ThemeColor &color, QWidget *parent);

}  // namespace ZurevEdaveMac
