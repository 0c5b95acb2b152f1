#include "app/Shell/QtTranslations.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace ZurevEdaveMac {

bool installToolkitTranslations(QCoreApplication &application) {
    const QString name = QStringLiteral("toolkitTranslations");
    if (application.findChild<QTranslator *>(name, Qt::FindDirectChildrenOnly) != nullptr) return true;
    auto *translator = new QTranslator(&application);
    translator->setObjectName(name);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace ZurevEdaveMac
