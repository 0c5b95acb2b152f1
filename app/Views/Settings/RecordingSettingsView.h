#pragma once

// The recording page: live capture (recording, window titles and their
// permission, the pause window, local storage), application categories, the
// daily collection, the collection snapshot export and the diary baseline
// snapshot, in five groups, with the two confirmations attached to the page.
//
// The widgets are made once; every store change updates them in place, at
// most once per turn of the event loop. The category rows are made again
// only when the applications or their categories changed.

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Views/Settings/RecordingSettingsModel.h"

class QFileDialog;
class QMessageBox;

namespace ZurevEdaveMac {

class CoalescedRefresh;
class EmptyStateView;
class SettingsFootnote;
class SettingsMenu;
class SettingsPage;
class StatusBadge;
class TavikPanel;
class TavikPanelRow;
class TavikSwitch;
class TavikText;
class MinuteOfDayPicker;

class RecordingSettingsView : public TavikView {
    Q_OBJECT
public:
    explicit RecordingSettingsView(RecordingSettingsModel::Stores stores, QWidget *parent = nullptr);
    ~RecordingSettingsView() override;

    static void registerPage();

    RecordingSettingsModel &model() const { return *model_; }
    SettingsPage *scrollPage() const { return page_; }
    // Runs a pending update now (tests, screenshots).
    void flushRendering();
    int renderCount() const { return renders_; }
    // The open confirmations, if any.
    QMessageBox *clearActivityConfirmation() const;
    QMessageBox *retentionConfirmation() const;

    // The file choosers, opened by their buttons (non-blocking dialogs).
    QFileDialog *chooseExportPath();
    QFileDialog *chooseIngestionSource();
    QFileDialog *chooseBaseline();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct LiveCapture;
    struct Categories;
    struct DailyCollection;
    struct SnapshotExport;
    struct Baseline;

    QWidget *makeLiveCapture(QWidget *parent);
    QWidget *makeCategories(QWidget *parent);
    QWidget *makeDailyCollection(QWidget *parent);
    QWidget *makeSnapshotExport(QWidget *parent);
    QWidget *makeBaseline(QWidget *parent);
    void render();
    void renderLiveCapture();
    void renderCategories();
    void renderDailyCollection();
    void renderSnapshotExport();
    void renderBaseline();
    void renderConfirmations();

    RecordingSettingsModel *model_;
    CoalescedRefresh *refresh_;
    SettingsPage *page_;
    std::unique_ptr<LiveCapture> live_;
    std::unique_ptr<Categories> categories_;
    std::unique_ptr<DailyCollection> daily_;
    std::unique_ptr<SnapshotExport> export_;
    std::unique_ptr<Baseline> baseline_;
    QPointer<QMessageBox> clearBox_;
    QPointer<QMessageBox> retentionBox_;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac
