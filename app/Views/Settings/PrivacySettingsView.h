#pragma once

// The privacy and backup page: trust and storage, cross-device sync, data
// control (app lock, backup, restore, readable export, clearing), the data
// health check with the network-AI consent, developer mode and, while it is
// on, the developer diagnostics, with the page's confirmations and file
// dialogs attached to it.
//
// The widgets are made once; every store change updates them in place, at
// most once per turn of the event loop. Backup, restore and sync runs hold
// the main thread behind a modal busy dialog that is painted before the work
// starts; no event loop runs inside them.

#include <QWidget>
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Views/Settings/PrivacySettingsModel.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QMessageBox;

namespace ZurevEdaveMac {

class CoalescedRefresh;
class SettingsGroup;
class SettingsPage;
class TavikSwitch;

// A modal busy sheet with one line of text over the whole window, shown and
// painted at once; it takes every click and key while it stands.
class BusyDialog : public QWidget {
    Q_OBJECT
public:
    BusyDialog(const QString &text, QWidget *window);
    QString text() const;
    int paintCount() const { return paints_; }
    // Shows the dialog and paints it now, without serving the event loop.
    void showPainted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *label_;
    int paints_ = 0;
};

class PrivacySettingsView : public TavikView {
    Q_OBJECT
public:
    explicit PrivacySettingsView(PrivacySettingsModel::Stores stores, QWidget *parent = nullptr);
    ~PrivacySettingsView() override;

    static void registerPage();

    PrivacySettingsModel &model() const { return *model_; }
    SettingsPage *scrollPage() const { return page_; }
    // Runs a pending update now (tests, screenshots).
    void flushRendering();
    int renderCount() const { return renders_; }
    // How many reads of the fact store's diagnostics were started.
    int diagnosticsReads() const { return model_->diagnosticsReadsStarted(); }
    SettingsGroup *diagnosticsGroup() const { return diagnosticsGroup_; }
    // The dialogs while open.
    QMessageBox *clearConfirmation() const;
    QMessageBox *restoreConfirmation() const;
    BusyDialog *busyDialog() const { return busy_; }

    // The file dialogs of the control card and the report export.
    QFileDialog *chooseBackupTarget();
    QFileDialog *chooseBackupToRestore();
    QFileDialog *chooseDataTarget();
    // Opens the save dialog ("reportTargetDialog") once the report is read.
    void chooseReportTarget();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Storage;
    struct Sync;
    struct Control;
    struct Status;
    struct Diagnostics;

    QWidget *makeStorage(QWidget *parent);
    QWidget *makeSync(QWidget *parent);
    QWidget *makeControl(QWidget *parent);
    QWidget *makeStatus(QWidget *parent);
    QWidget *makeDeveloperMode(QWidget *parent);
    QWidget *makeDiagnostics(QWidget *parent);
    void render();
    void renderStorage();
    void renderSync();
    void renderDevices();
    void renderPlaces();
    void renderStatus();
    void renderDiagnostics();
    void renderConfirmations();
    void showBusy(const QString &text);
    void hideBusy();

    PrivacySettingsModel *model_;
    CoalescedRefresh *refresh_;
    SettingsPage *page_;
    SettingsGroup *diagnosticsGroup_ = nullptr;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<Sync> sync_;
    std::unique_ptr<Control> control_;
    std::unique_ptr<Status> status_;
    std::unique_ptr<Diagnostics> diagnostics_;
    TavikSwitch *developerSwitch_ = nullptr;
    QPointer<QMessageBox> clearBox_;
    QPointer<QMessageBox> restoreBox_;
    QPointer<BusyDialog> busy_;
    int renders_ = 0;
    bool preparingReport_ = false;
};

}  // namespace ZurevEdaveMac
