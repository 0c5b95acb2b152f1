// The sync controller's folder picker: a dialog, so it builds with the widgets.

#include <QFileDialog>
#include <QPointer>

#include "Sync/SyncSettingsStore.h"
#include "platform/Paths.h"

namespace ZurevEdaveMac {

void SyncSettingsStore::chooseFolder(QWidget *parent) {
    auto *dialog = new QFileDialog(parent, QString::fromUtf8("选择 Tavik Zazar 的 iCloud Drive 文件夹"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("syncFolderDialog"));
    // Starts in the user's home folder, never in the folder the process was started from.
    dialog->setDirectory(QString::fromStdString(ZurevEdavePlatform::Paths::home().string()));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, QString::fromUtf8("选择文件夹"));
    dialog->setToolTip(
        QString::fromUtf8("在 iCloud Drive 中选择或新建 Tavik Zazar 文件夹，并在 iPhone 上选择同一个文件夹。"));
    QPointer<SyncSettingsStore> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &folder) {
        if (self && !folder.isEmpty()) self->saveFolderBookmark(folder.toStdString());
    });
    dialog->open();
}

}  // namespace ZurevEdaveMac
