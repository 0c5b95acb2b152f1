#include "app/Shell/QtTranslations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ZurevEdaveMac {

bool installToolkitTranslations(QCoreApplication &application) {
    const QString name = QStringLiteral("toolkitTranslations");
    if (application.findChild<QTranslator *>(name, Qt::FindDirectChildrenOnly) != nullptr) return true;
    // The toolkit's dates and numbers (a file dialog's modification dates)
    // follow the texts, not an English system locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto *translator = new QTranslator(&application);
    translator->setObjectName(name);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace ZurevEdaveMac
