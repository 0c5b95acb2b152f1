#pragma once

// The interface is Chinese throughout, so the toolkit's own texts (file
// dialogs, the standard buttons, a text field's context menu) are too,
// whatever the system's language.

#include <QCoreApplication>

namespace ZurevEdaveMac {

// Installs the toolkit's Simplified Chinese texts on `application` once and
// makes Chinese the toolkit's default locale; false when the translation
// files are not installed.
bool installToolkitTranslations(QCoreApplication &application);

}  // namespace ZurevEdaveMac
