#include "app/Presentation/FieldCaret.h"

#include <QLineEdit>

#include <algorithm>

namespace ZurevEdaveMac {

FieldCaret FieldCaret::of(const QLineEdit &field) {
    FieldCaret caret;
    caret.cursor = field.cursorPosition();
    if (field.hasSelectedText()) {
        caret.selectionStart = field.selectionStart();
        caret.selectionLength = field.selectionLength();
    }
    return caret;
}

void FieldCaret::restoreIn(QLineEdit &field) const {
    field.setFocus(Qt::OtherFocusReason);
    const int length = static_cast<int>(field.text().size());
    if (selectionStart >= 0 && selectionStart + selectionLength <= length) {
        // The selection is laid from the end the caret is not at.
        if (cursor == selectionStart)
            field.setSelection(selectionStart + selectionLength, -selectionLength);
        else
            field.setSelection(selectionStart, selectionLength);
        return;
    }
    field.setCursorPosition(std::clamp(cursor, 0, length));
}

}  // namespace ZurevEdaveMac
