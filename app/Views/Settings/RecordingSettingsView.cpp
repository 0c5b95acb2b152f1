#include "app/Views/Settings/RecordingSettingsView.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/Capture/ActivityStore.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Views/Settings/RecordingSettingsParts.h"
#include "app/Design/SettingsControls.h"
#include "app/Views/Settings/SettingsPages.h"

namespace ZurevEdaveMac {

RecordingSettingsView::RecordingSettingsView(RecordingSettingsModel::Stores stores, QWidget *parent)
    : TavikView(parent) {
    setObjectName(QStringLiteral("recordingSettings"));
    model_ = new RecordingSettingsModel(stores, this);
    refresh_ = new CoalescedRefresh([this] { render(); }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new SettingsPage(652, this);
    layout->addWidget(page_);
    auto group = [this](const QString &title, const QString &detail, QWidget *content) {
        auto *made = new SettingsGroup(title, detail, page_);
        made->addContent(content);
        page_->addContent(made);
    };
    group(QStringLiteral("自动记录"), QStringLiteral("只在应用切换、睡眠、锁屏或退出时保存片段，不做固定轮询。"),
          makeLiveCapture(page_));
    group(QStringLiteral("应用类别"),
          QStringLiteral("关键词认不出的应用由你指认一次；统计与时间线会立即按新类别重算全部历史。"),
          makeCategories(page_));
    group(QStringLiteral("每日混合采集"), QStringLiteral("到这个时间采集当天数据并整理时间线；记录变化后会合并更新。"),
          makeDailyCollection(page_));
    group(QStringLiteral("采集快照导出"), QStringLiteral("把清洗后的采集结果写成 JSON，便于本机查看或交接。"),
          makeSnapshotExport(page_));
    group(QStringLiteral("日记基础快照"), QStringLiteral("连接 data.json 后，主页和足迹会读取自动记录结果。"),
          makeBaseline(page_));

    const auto request = [this] { refresh_->request(); };
    connect(model_, &RecordingSettingsModel::changed, this, request);
    connect(stores.activity, &ActivityStore::changed, this, request);
    connect(stores.activity, &ActivityStore::storageChanged, this, request);
    connect(stores.activity, &ActivityStore::categoryAppOptionsChanged, this, request);
    connect(stores.ingestion, &DataIngestionStore::changed, this, request);
    connect(stores.store, &ZazarStore::externalSourceChanged, this, request);
    render();
}

RecordingSettingsView::~RecordingSettingsView() = default;

QMessageBox *RecordingSettingsView::clearActivityConfirmation() const { return clearBox_; }
QMessageBox *RecordingSettingsView::retentionConfirmation() const { return retentionBox_; }

void RecordingSettingsView::registerPage() {
    SettingsPages::registerPage(SettingsCategory::recording, [](SettingsPageContext &context) -> QWidget * {
        AppServices &services = context.services;
        if (services.store == nullptr || services.activity == nullptr || services.ingestion == nullptr)
            return nullptr;
        return new RecordingSettingsView({services.store, services.activity, services.ai, services.ingestion});
    });
}

void RecordingSettingsView::flushRendering() {
    refresh_->flush();
}

void RecordingSettingsView::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    refresh_->flush();
}

void RecordingSettingsView::render() {
    ++renders_;
    renderLiveCapture();
    renderCategories();
    renderDailyCollection();
    renderSnapshotExport();
    renderBaseline();
    renderConfirmations();
}

void RecordingSettingsView::renderConfirmations() {
    if (model_->showsClearActivityConfirmation() && !clearBox_) {
        clearBox_ = SettingsDialogs::confirm(
            this, QStringLiteral("clearActivityConfirmation"), QStringLiteral("要清除全部实时足迹吗？"),
            QStringLiteral("这会删除本机保存的 macOS 实时片段，项目数据的每日汇总不会受影响。"),
            QStringLiteral("清除实时足迹"), [model = QPointer<RecordingSettingsModel>(model_)](bool confirmed) {
                if (model) model->closeClearActivityConfirmation(confirmed);
            });
    } else if (!model_->showsClearActivityConfirmation() && clearBox_) {
        clearBox_->close();
    }
    const std::optional<int> pending = model_->pendingRetentionDays();
    if (pending && !retentionBox_) {
        retentionBox_ = SettingsDialogs::confirm(
            this, QStringLiteral("retentionConfirmation"), RecordingSettingsModel::retentionConfirmationTitle(),
            RecordingSettingsModel::retentionConfirmationMessage(*pending),
            RecordingSettingsModel::retentionConfirmationButton(*pending),
            [model = QPointer<RecordingSettingsModel>(model_)](bool confirmed) {
                if (model) model->closeRetentionConfirmation(confirmed);
            });
    } else if (!pending && retentionBox_) {
        retentionBox_->close();
    }
}

QFileDialog *RecordingSettingsView::chooseExportPath() {
    return SettingsDialogs::saveJSON(this, QStringLiteral("exportPathDialog"),
                                     QStringLiteral("选择清洗后的采集快照保存位置"),
                                     QStringLiteral("ios-user-data.json"),
                                     [model = QPointer<RecordingSettingsModel>(model_)](const QString &file) {
                                         if (model) model->setExportPath(file.toStdString());
                                     });
}

QFileDialog *RecordingSettingsView::chooseIngestionSource() {
    return SettingsDialogs::openJSON(this, QStringLiteral("ingestionSourceDialog"),
                                     QStringLiteral("选择 iOS 导出的 tavik-diary-user-data.json"),
                                     [model = QPointer<RecordingSettingsModel>(model_)](const QString &file) {
                                         if (model) model->chooseSource(file.toStdString());
                                     });
}

QFileDialog *RecordingSettingsView::chooseBaseline() {
    return SettingsDialogs::openJSON(this, QStringLiteral("baselineDialog"),
                                     QStringLiteral("选择项目数据里的 data.json"),
                                     [model = QPointer<RecordingSettingsModel>(model_)](const QString &file) {
                                         if (model) model->connectBaseline(file.toStdString());
                                     });
}

// ---------------------------------------------------------------------------
// Live capture


QWidget *RecordingSettingsView::makeLiveCapture(QWidget *parent) {
    live_ = std::make_unique<LiveCapture>();
    LiveCapture &ui = *live_;
    TavikPanel *panel = SettingsLayout::rowPanel(parent);
    panel->setObjectName(QStringLiteral("liveCapture"));

    ui.badge = new StatusBadge(QString(), StatusTone::neutral, panel);
    ui.status = new TavikPanelRow(QStringLiteral("记录状态"), QStringLiteral(" "), iconNamed("waveform.path.ecg"), true,
                                  ui.badge, panel);
    panel->addContent(ui.status);

    ui.titles = new TavikSwitch(QStringLiteral("记录窗口标题"), false);
    ui.titles->setObjectName(QStringLiteral("recording.titles"));
    panel->addContent(
        new TavikPanelRow(QStringLiteral("记录窗口标题"), QStringLiteral("关闭后只记录应用名"), std::nullopt, true, ui.titles, panel));
    connect(ui.titles, &TavikSwitch::switched, model_, &RecordingSettingsModel::setCapturesTitles);

    ui.permission = SettingsLayout::smallButton(QString(), false, nullptr);
    ui.permission->setObjectName(QStringLiteral("recording.permission"));
    ui.permissionRow =
        new TavikPanelRow(QStringLiteral("辅助功能权限"), QStringLiteral(" "), std::nullopt, true, ui.permission, panel);
    panel->addContent(ui.permissionRow);
    connect(ui.permission, &QAbstractButton::clicked, model_, &RecordingSettingsModel::checkPermission);

    ui.pause = new TavikSwitch(QStringLiteral("按时段暂停记录"), false);
    ui.pause->setObjectName(QStringLiteral("recording.pause"));
    ui.pauseRow =
        new TavikPanelRow(QStringLiteral("按时段暂停记录"), QStringLiteral(" "), std::nullopt, true, ui.pause, panel);
    panel->addContent(ui.pauseRow);
    connect(ui.pause, &TavikSwitch::switched, model_, &RecordingSettingsModel::setPauseEnabled);

    TavikStack *pickerLine = nullptr;
    ui.pickers = SettingsLayout::stack(TavikStack::Axis::horizontal, 12, panel, &pickerLine);
    pickerLine->setPadding(0, 8, 0, 8);
    ui.pauseStart = new MinuteOfDayPicker(QStringLiteral("开始"), ui.pickers);
    ui.pauseStart->setObjectName(QStringLiteral("recording.pauseStart"));
    ui.pauseEnd = new MinuteOfDayPicker(QStringLiteral("结束"), ui.pickers);
    ui.pauseEnd->setObjectName(QStringLiteral("recording.pauseEnd"));
    pickerLine->addWidget(ui.pauseStart);
    pickerLine->addWidget(ui.pauseEnd);
    pickerLine->addFlexibleSpace(0);
    panel->addContent(ui.pickers);
    connect(ui.pauseStart, &MinuteOfDayPicker::picked, model_, &RecordingSettingsModel::pickPauseStart);
    connect(ui.pauseEnd, &MinuteOfDayPicker::picked, model_, &RecordingSettingsModel::pickPauseEnd);

    TavikStack *buttons = nullptr;
    QWidget *buttonBox = SettingsLayout::stack(TavikStack::Axis::horizontal, 8, nullptr, &buttons);
    ui.startStop = SettingsLayout::smallButton(QString(), true, buttonBox);
    ui.startStop->setObjectName(QStringLiteral("recording.startStop"));
    ui.clear = SettingsLayout::smallButton(QStringLiteral("清除实时足迹"), false, buttonBox);
    ui.clear->setObjectName(QStringLiteral("recording.clearActivity"));
    buttons->addWidget(ui.startStop);
    buttons->addWidget(ui.clear);
    ui.storage = new TavikPanelRow(QStringLiteral("本机占用"), QStringLiteral(" "), std::nullopt, false, buttonBox, panel);
    panel->addContent(ui.storage);
    connect(ui.startStop, &QAbstractButton::clicked, model_, &RecordingSettingsModel::toggleTracking);
    connect(ui.clear, &QAbstractButton::clicked, model_, &RecordingSettingsModel::askToClearActivity);
    return panel;
}

void RecordingSettingsView::renderLiveCapture() {
    LiveCapture &ui = *live_;
    const RecordingSettingsModel &m = *model_;
    const RecordingSettingsModel::Badge badge = m.recordingBadge();
    SettingsLayout::setBadge(ui.badge, badge.text, badge.tone);
    ui.status->detailText()->setText(m.trackingDetail());
    ui.titles->setOn(m.capturesTitles());
    ui.permissionRow->setVisible(m.showsPermissionRow());
    ui.permissionRow->detailText()->setText(m.permissionDetail());
    SettingsLayout::setTitle(ui.permission, m.permissionButtonTitle());
    ui.pause->setOn(m.pauseEnabled());
    ui.pauseRow->detailText()->setText(m.pauseDetail());
    ui.pickers->setVisible(m.pauseEnabled());
    ui.pauseStart->setMinutes(m.pauseStartMinutes());
    ui.pauseEnd->setMinutes(m.pauseEndMinutes());
    ui.storage->detailText()->setText(m.storageSummary());
    SettingsLayout::setTitle(ui.startStop, m.startStopTitle());
}

}  // namespace ZurevEdaveMac
