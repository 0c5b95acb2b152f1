#pragma once

// Where the caret and the selection of a one-line field stand, so that a
// panel rebuilt under the user's typing can hand both to the field that
// replaces the one being typed in.

class QLineEdit;

namespace ZurevEdaveMac {

struct FieldCaret {
    int cursor = 0;
    int selectionStart = -1;
    int selectionLength = 0;

    static FieldCaret of(const QLineEdit &field);
    // Focuses `field` and puts the caret (and the selection) back, within
    // what its text allows.
    void restoreIn(QLineEdit &field) const;
};

}  // namespace ZurevEdaveMac
