#include "app/Views/Settings/PrivacySettingsView.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Design/ChipFlow.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Sync/SyncSettingsStore.h"
#include "app/Design/SettingsControls.h"
#include "app/Views/Settings/SettingsPages.h"
#include "platform/Notifier.h"

namespace ZurevEdaveMac {

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

TavikButton *namedButton(const QString &title, bool dark, const QString &name) {
    TavikButton *button = SettingsLayout::smallButton(title, dark, nullptr);
    button->setObjectName(name);
    return button;
}

// The registered icon that stands for a symbol name of the cards.
QString iconFor(const QString &symbol) {
    if (symbol == QLatin1String("lock.shield.fill")) return iconNamed("lock.shield");
    if (symbol == QLatin1String("lock.open")) return iconNamed("lock.open.fill");
    if (symbol == QLatin1String("lock.icloud")) return iconNamed("lock.fill");
    if (symbol == QLatin1String("arrow.triangle.2.circlepath.icloud")) return iconNamed("arrow.clockwise");
    if (symbol == QLatin1String("network")) return iconNamed("antenna.radiowaves.left.and.right");
    return iconNamed("xmark.circle.fill");
}

// Replaces the widgets of a column with new ones, hiding the old at once.
void replaceContent(TavikStack *layout, std::vector<QWidget *> &content, std::vector<QWidget *> made, bool visible) {
    for (QWidget *old : content) {
        layout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    content = std::move(made);
    for (QWidget *widget : content) {
        layout->addWidget(widget);
        if (visible) widget->show();
    }
}

// The third-party notices, copied out of the resources to a temporary file
// that the default application can open; empty when there are none.
QString noticesFile() {
    static QTemporaryDir folder;
    QFile resource(QStringLiteral(":/ThirdPartyNotices.md"));
    if (!folder.isValid() || !resource.exists()) return {};
    const QString target = folder.filePath(QStringLiteral("ThirdPartyNotices.md"));
    QFile::remove(target);
    return resource.copy(target) ? target : QString();
}

}  // namespace

// ---------------------------------------------------------------------------
// Busy dialog

BusyDialog::BusyDialog(const QString &text, QWidget *window) : QWidget(window) {
    setObjectName(QStringLiteral("busyDialog"));
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    label_ = new QLabel(text, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(tavikFont({13, QFont::Medium}));
    label_->setAlignment(Qt::AlignCenter);
    label_->setMinimumSize(240, 72);
    QPalette ink = label_->palette();
    ink.setColor(QPalette::WindowText, Color::ink().qcolor(TavikEnv::isDark(window)));
    label_->setPalette(ink);
    layout->addWidget(label_);
}

QString BusyDialog::text() const {
    return label_->text();
}

void BusyDialog::showPainted() {
    setGeometry(parentWidget()->rect());
    show();
    raise();
    setFocus();
    // A synchronous paint: the work that follows holds the thread.
    repaint();
}

void BusyDialog::paintEvent(QPaintEvent *) {
    ++paints_;
    QPainter painter(this);
    const bool dark = TavikEnv::isDark(this);
    painter.fillRect(rect(), QColor(0, 0, 0, dark ? 110 : 60));
    // The sheet under the text: a card that stands out from the dimmed page.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Color::border().qcolor(dark), 1));
    painter.setBrush(Color::strongSurface().qcolor(dark));
    painter.drawRoundedRect(QRectF(label_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// ---------------------------------------------------------------------------
// Cards

struct PrivacySettingsView::Storage {
    TavikPanelRow *encryption = nullptr;
    StatusBadge *badge = nullptr;
    std::vector<TavikValueRow *> rows;
    TavikSwitch *autoDraft = nullptr;
};

struct PrivacySettingsView::Sync {
    TavikPanelRow *status = nullptr;
    StatusBadge *badge = nullptr;
    TavikButton *folder = nullptr;
    TavikButton *synchronize = nullptr;
    TavikButton *key = nullptr;
    TavikButton *copy = nullptr;
    TavikText *code = nullptr;
    QWidget *devices = nullptr;
    TavikStack *devicesLayout = nullptr;
    std::vector<QWidget *> deviceRows;
    std::vector<ZurevEdaveCore::DeviceRegistration> shownDevices;
    std::vector<bool> shownRetire;
    TavikText *conflicts = nullptr;
    QWidget *places = nullptr;
    TavikStack *placesLayout = nullptr;
    std::vector<QWidget *> placeRows;
    std::vector<std::string> shownPlaceIDs;
    struct PlaceRow {
        TavikText *name;
        TavikText *state;
        TavikText *address;
        QLineEdit *nameField;
        QLineEdit *typeField;
        TavikButton *save;
    };
    std::map<std::string, PlaceRow> placeWidgets;
    TavikPanelRow *lan = nullptr;
    TavikSwitch *lanSwitch = nullptr;
    QLineEdit *keyField = nullptr;
    TavikButton *import = nullptr;
    TavikText *error = nullptr;
};

struct PrivacySettingsView::Control {
    TavikSwitch *appLock = nullptr;
};

struct PrivacySettingsView::Status {
    TavikPanelRow *health = nullptr;
    StatusBadge *badge = nullptr;
    TavikPanelRow *consent = nullptr;
    TavikSwitch *consentSwitch = nullptr;
    QWidget *list = nullptr;
    TavikStack *listLayout = nullptr;
    std::vector<QWidget *> lines;
    std::vector<QString> shown;
};

struct PrivacySettingsView::Diagnostics {
    std::vector<TavikValueRow *> rows;
    TavikText *message = nullptr;
    QWidget *failures = nullptr;
    TavikStack *failuresLayout = nullptr;
    std::vector<QWidget *> failureLines;
    std::vector<QString> shownFailures;
};

PrivacySettingsView::PrivacySettingsView(PrivacySettingsModel::Stores stores, QWidget *parent) : TavikView(parent) {
    setObjectName(QStringLiteral("privacySettings"));
    model_ = new PrivacySettingsModel(std::move(stores), this);
    refresh_ = new CoalescedRefresh([this] { render(); }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new SettingsPage(652, this);
    layout->addWidget(page_);
    auto group = [this](const QString &title, const QString &detail, QWidget *content) {
        auto *made = new SettingsGroup(title, detail, page_);
        made->addContent(content);
        page_->addContent(made);
        return made;
    };
    group(QStringLiteral("信任与存储"), QStringLiteral("本机加密、采集时间与数据范围。"), makeStorage(page_));
    group(QStringLiteral("跨设备加密同步"),
          QStringLiteral("通过 iCloud Drive 复制不可变对象；SQLite 数据库留在各设备本机。"), makeSync(page_));
    group(QStringLiteral("数据控制"), QStringLiteral("备份、恢复与清除都只在本机完成。"), makeControl(page_));
    group(QStringLiteral("状态与权限"), QStringLiteral("本机数据的体检结果。"), makeStatus(page_));
    group(QStringLiteral("开发者模式"),
          QStringLiteral("仅用于诊断和验收；开启后会显示 Developer Diagnostics 操作。"), makeDeveloperMode(page_));
    diagnosticsGroup_ = group(
        QStringLiteral("Developer Diagnostics"),
        QStringLiteral("开发者模式开启时显示。报告只包含计数、状态和摘要，不包含 Event 正文、坐标或密钥。"),
        makeDiagnostics(page_));

    const PrivacySettingsModel::Stores &s = model_->stores();
    const auto request = [this] { refresh_->request(); };
    connect(model_, &PrivacySettingsModel::changed, this, request);
    connect(model_, &PrivacySettingsModel::busyStarted, this, &PrivacySettingsView::showBusy);
    connect(model_, &PrivacySettingsModel::busyEnded, this, &PrivacySettingsView::hideBusy);
    connect(s.activity, &ActivityStore::changed, this, request);
    connect(s.ingestion, &DataIngestionStore::changed, this, request);
    if (s.ai != nullptr) connect(s.ai, &AIAssistantStore::changed, this, request);
    for (auto signal : {&ZazarStore::dataChanged, &ZazarStore::localStateChanged, &ZazarStore::isEncryptedChanged,
                        &ZazarStore::hasLocalChangesChanged, &ZazarStore::externalSourceChanged})
        connect(s.store, signal, this, request);
    if (model_->sync() != nullptr) connect(model_->sync(), &SyncSettingsStore::changed, this, request);
    // The developer card counts what the fact store holds: a stored event or
    // operation, or a sync run's imports, update it (its read starts after
    // the turn, once for a burst).
    const auto factsMoved = [this] {
        if (model_->developerModeEnabled()) refresh_->request();
    };
    ZurevEdavePlatform::Notifier &notices = ZurevEdavePlatform::Notifier::instance();
    connect(&notices, &ZurevEdavePlatform::Notifier::localCanonicalStateDidChange, this, factsMoved);
    connect(&notices, &ZurevEdavePlatform::Notifier::canonicalSyncDidChange, this, factsMoved);
    render();
}

PrivacySettingsView::~PrivacySettingsView() = default;

QMessageBox *PrivacySettingsView::clearConfirmation() const { return clearBox_; }
QMessageBox *PrivacySettingsView::restoreConfirmation() const { return restoreBox_; }

void PrivacySettingsView::registerPage() {
    SettingsPages::registerPage(SettingsCategory::privacy, [](SettingsPageContext &context) -> QWidget * {
        AppServices &services = context.services;
        if (services.store == nullptr || services.activity == nullptr || services.ingestion == nullptr)
            return nullptr;
        PrivacySettingsModel::Stores stores;
        stores.store = services.store;
        stores.activity = services.activity;
        stores.ai = services.ai;
        stores.ingestion = services.ingestion;
        stores.feedback = services.feedback;
        return new PrivacySettingsView(std::move(stores));
    });
}

void PrivacySettingsView::flushRendering() {
    refresh_->flush();
}

void PrivacySettingsView::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    refresh_->flush();
}

void PrivacySettingsView::showBusy(const QString &text) {
    if (busy_) busy_->deleteLater();
    busy_ = new BusyDialog(text, window());
    busy_->showPainted();
}

void PrivacySettingsView::hideBusy() {
    if (!busy_) return;
    busy_->hide();
    busy_->deleteLater();
    busy_ = nullptr;
}

void PrivacySettingsView::render() {
    ++renders_;
    renderStorage();
    renderSync();
    developerSwitch_->setOn(model_->developerModeEnabled());
    renderStatus();
    renderDiagnostics();
    control_->appLock->setOn(model_->appLockEnabled());
    renderConfirmations();
}

// ---------------------------------------------------------------------------
// Storage card

QWidget *PrivacySettingsView::makeStorage(QWidget *parent) {
    storage_ = std::make_unique<Storage>();
    Storage &ui = *storage_;
    TavikPanel *panel = SettingsLayout::rowPanel(parent);
    panel->setObjectName(QStringLiteral("storageCard"));
    ui.badge = new StatusBadge(QString(), StatusTone::neutral);
    ui.encryption = new TavikPanelRow(QStringLiteral(" "), QStringLiteral(" "), iconNamed("lock.open.fill"), true,
                                      ui.badge, panel);
    panel->addContent(ui.encryption);
    for (const PrivacySettingsModel::ValueRow &row : model_->storageRows()) {
        auto *made = new TavikValueRow(row.title, row.value, std::nullopt, Color::ink(), true, panel);
        ui.rows.push_back(made);
        panel->addContent(made);
    }
    ui.autoDraft = new TavikSwitch(QStringLiteral("自动整理"), true);
    ui.autoDraft->setObjectName(QStringLiteral("privacy.autoDraft"));
    panel->addContent(new TavikPanelRow(QStringLiteral("自动整理"), QStringLiteral("停止输入后自动保存并加密"),
                                        std::nullopt, false, ui.autoDraft, panel));
    connect(ui.autoDraft, &TavikSwitch::switched, model_, &PrivacySettingsModel::setAutoDraftOn);

    auto *footer = new LinesColumn(12, 12, panel);
    footer->stack()->addWidget(new SettingsFootnote(
        QStringLiteral("数据库密钥由本机状态密钥派生，启动不需要输入密码。密钥只保存在这台 Mac 的当前用户目录；若密钥文件丢"
                       "失，数据库无法解密，同一账户下运行的其他进程仍可读取它。"),
        footer));
    TavikButton *reveal = namedButton(QStringLiteral("在文件管理器中显示"), false, QStringLiteral("privacy.reveal"));
    reveal->setSymbol(iconNamed("folder"));
    TavikButton *notices = namedButton(QStringLiteral("查看第三方许可"), false, QStringLiteral("privacy.notices"));
    footer->stack()->addWidget(SettingsLayout::row({reveal, notices}, footer, true));
    panel->addContent(footer);
    connect(reveal, &QAbstractButton::clicked, this, [] {
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QString::fromStdString(PrivacySettingsModel::stateFolder().string())));
    });
    connect(notices, &QAbstractButton::clicked, this, [] {
        const QString file = noticesFile();
        if (!file.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    });
    return panel;
}

void PrivacySettingsView::renderStorage() {
    Storage &ui = *storage_;
    const PrivacySettingsModel &m = *model_;
    ui.encryption->titleText()->setText(m.encryptionTitle());
    ui.encryption->detailText()->setText(m.encryptionDetail());
    const PrivacySettingsModel::Badge badge = m.encryptionBadge();
    SettingsLayout::setBadge(ui.badge, badge.text, badge.tone);
    if (auto *symbol = ui.encryption->findChild<TavikSymbol *>()) symbol->setSymbol(iconFor(m.encryptionSymbol()));
    const std::vector<PrivacySettingsModel::ValueRow> rows = m.storageRows();
    for (std::size_t i = 0; i < rows.size() && i < ui.rows.size(); ++i) ui.rows[i]->valueText()->setText(rows[i].value);
    ui.autoDraft->setOn(m.autoDraftOn());
}

// ---------------------------------------------------------------------------
// Sync card

QWidget *PrivacySettingsView::makeSync(QWidget *parent) {
    sync_ = std::make_unique<Sync>();
    Sync &ui = *sync_;
    auto *panel = new TavikPanel(TavikPanelLevel::raised, std::nullopt, std::nullopt, parent);
    panel->setObjectName(QStringLiteral("syncCard"));
    panel->contentLayout()->setAlign(TavikStack::Align::fill);
    panel->contentLayout()->setStackSpacing(12);

    ui.badge = new StatusBadge(QString(), StatusTone::neutral);
    ui.status = new TavikPanelRow(QStringLiteral(" "), QStringLiteral(" "), iconNamed("lock.fill"), true, ui.badge,
                                  panel);
    panel->addContent(ui.status);

    ui.folder = namedButton(QStringLiteral("选择 iCloud Drive 文件夹"), false, QStringLiteral("sync.folder"));
    ui.synchronize = namedButton(QStringLiteral("立即同步并核对"), false, QStringLiteral("sync.run"));
    panel->addContent(SettingsLayout::row({ui.folder, ui.synchronize}, panel, true));
    connect(ui.folder, &QAbstractButton::clicked, this, [this] {
        if (SyncSettingsStore *sync = model_->sync()) sync->chooseFolder(window());
    });
    connect(ui.synchronize, &QAbstractButton::clicked, model_, &PrivacySettingsModel::synchronize);

    ui.key = namedButton(QStringLiteral("显示或创建同步密钥"), false, QStringLiteral("sync.key"));
    ui.copy = namedButton(QStringLiteral("复制密钥"), false, QStringLiteral("sync.copy"));
    panel->addContent(SettingsLayout::row({ui.key, ui.copy}, panel, true));
    connect(ui.key, &QAbstractButton::clicked, model_, &PrivacySettingsModel::toggleKey);
    connect(ui.copy, &QAbstractButton::clicked, this, [this] {
        if (model_->codeVisible()) QGuiApplication::clipboard()->setText(model_->transferCode());
    });
    ui.code = new TavikText(QString(), {11, QFont::Normal, FontDesign::monospaced}, Color::ink(), panel);
    ui.code->setObjectName(QStringLiteral("sync.code"));
    panel->addContent(ui.code);

    TavikStack *devices = nullptr;
    ui.devices = SettingsLayout::stack(TavikStack::Axis::vertical, 4, panel, &devices, TavikStack::Align::fill);
    ui.devicesLayout = devices;
    devices->addWidget(new TavikText(QStringLiteral("已登记设备"), {12}, Color::ink(), ui.devices));
    panel->addContent(ui.devices);

    ui.conflicts = new TavikText(QString(), {10}, AppTheme::warning(), panel);
    panel->addContent(ui.conflicts);

    TavikStack *places = nullptr;
    ui.places = SettingsLayout::stack(TavikStack::Axis::vertical, 4, panel, &places, TavikStack::Align::fill);
    ui.placesLayout = places;
    places->addWidget(new TavikText(QStringLiteral("地点候选与已确认地点"), {12}, Color::ink(), ui.places));
    panel->addContent(ui.places);

    ui.lanSwitch = new TavikSwitch(QStringLiteral("启用局域网复制"), false);
    ui.lanSwitch->setObjectName(QStringLiteral("sync.lan"));
    ui.lan = new TavikPanelRow(QStringLiteral("附近设备快速复制"), QStringLiteral(" "), std::nullopt, true,
                               ui.lanSwitch, panel);
    panel->addContent(ui.lan);
    connect(ui.lanSwitch, &TavikSwitch::switched, model_, &PrivacySettingsModel::setLANOn);

    ui.keyField = SettingsLayout::field(QStringLiteral("从 iPhone 粘贴同步密钥"), QStringLiteral("同步密钥"), nullptr);
    ui.keyField->setObjectName(QStringLiteral("sync.keyField"));
    ui.keyField->setEchoMode(QLineEdit::Password);
    ui.import = namedButton(QStringLiteral("导入"), false, QStringLiteral("sync.import"));
    QWidget *importRow = SettingsLayout::row({ui.keyField, ui.import}, panel, false);
    ui.keyField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    panel->addContent(importRow);
    connect(ui.keyField, &QLineEdit::textEdited, model_, &PrivacySettingsModel::setSyncKeyInput);
    connect(ui.import, &QAbstractButton::clicked, model_, &PrivacySettingsModel::importKey);

    ui.error = SettingsLayout::resultLine(AppTheme::error(), panel);
    ui.error->setObjectName(QStringLiteral("sync.error"));
    panel->addContent(ui.error);
    panel->addContent(new SettingsFootnote(
        QStringLiteral("在 iPhone 和 Mac 上选择同一个文件夹，并导入同一密钥。密钥只保存在各自的钥匙串中；同步文件以 "
                       "AES-GCM 加密并带 SHA-256 完整性校验。"),
        panel));
    return panel;
}

void PrivacySettingsView::renderSync() {
    Sync &ui = *sync_;
    const PrivacySettingsModel &m = *model_;
    ui.status->titleText()->setText(m.syncStatus());
    ui.status->detailText()->setText(m.folderLine());
    if (auto *symbol = ui.status->findChild<TavikSymbol *>()) symbol->setSymbol(iconFor(m.syncSymbol()));
    const PrivacySettingsModel::Badge badge = m.syncBadge();
    SettingsLayout::setBadge(ui.badge, badge.text, badge.tone);
    SettingsLayout::setTitle(ui.synchronize, m.syncButtonTitle());
    ui.synchronize->setEnabled(m.canSynchronize());
    ui.folder->setEnabled(m.sync() != nullptr);
    ui.key->setEnabled(m.sync() != nullptr);
    SettingsLayout::setTitle(ui.key, m.keyButtonTitle());
    ui.copy->setVisible(m.codeVisible());
    ui.code->setVisible(m.codeVisible());
    ui.code->setText(m.transferCode());
    renderDevices();
    const std::optional<QString> conflicts = m.conflictNote();
    ui.conflicts->setVisible(conflicts.has_value());
    if (conflicts) ui.conflicts->setText(*conflicts);
    renderPlaces();
    ui.lan->detailText()->setText(m.lanStatus());
    ui.lanSwitch->setOn(m.lanOn());
    ui.lanSwitch->setEnabled(m.sync() != nullptr);
    SettingsLayout::setFieldText(ui.keyField, m.syncKeyInput());
    ui.import->setEnabled(m.canImportKey());
    const std::optional<QString> error = m.syncError();
    ui.error->setVisible(error.has_value());
    if (error) ui.error->setText(*error);
}

void PrivacySettingsView::renderDevices() {
    Sync &ui = *sync_;
    std::vector<ZurevEdaveCore::DeviceRegistration> devices = model_->devices();
    std::vector<bool> retire;
    for (const auto &device : devices) retire.push_back(model_->showsRetire(device));
    ui.devices->setVisible(!devices.empty());
    if (devices == ui.shownDevices && retire == ui.shownRetire && !ui.deviceRows.empty() == !devices.empty()) return;
    ui.shownDevices = devices;
    ui.shownRetire = retire;
    std::vector<QWidget *> rows;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto &device = devices[i];
        const bool active = device.lifecycle == ZurevEdaveCore::DeviceLifecycle::active;
        TavikStack *line = nullptr;
        QWidget *row = SettingsLayout::stack(TavikStack::Axis::horizontal, 8, nullptr, &line);
        row->setObjectName(QStringLiteral("device:") + qs(device.id.rawValue));
        line->addWidget(new TavikSymbol(active ? iconNamed("command") : iconNamed("exclamationmark.triangle"), 13,
                                        QFont::Normal, active ? AppTheme::accent() : Color::secondaryInk(), row));
        TavikStack *texts = nullptr;
        QWidget *column = SettingsLayout::stack(TavikStack::Axis::vertical, 2, row, &texts, TavikStack::Align::leading);
        texts->addWidget(new TavikText(qs(device.displayName), {13}, Color::ink(), column));
        texts->addWidget(new TavikText(qs(device.platform) + QStringLiteral(" · ") +
                                           (active ? QStringLiteral("参与核对") : QStringLiteral("已退役")),
                                       {10}, Color::secondaryInk(), column));
        line->addWidget(column);
        line->addFlexibleSpace(0);
        if (retire[i]) {
            TavikButton *button = namedButton(QStringLiteral("退役"), false, QStringLiteral("sync.retire"));
            button->setParent(row);
            line->addWidget(button);
            const ZurevEdaveCore::TavikDeviceID id = device.id;
            connect(button, &QAbstractButton::clicked, model_, [model = model_, id] { model->retire(id); });
        }
        rows.push_back(row);
    }
    // The heading stays first.
    for (QWidget *old : ui.deviceRows) {
        ui.devicesLayout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    ui.deviceRows = rows;
    for (QWidget *row : rows) {
        row->setParent(ui.devices);
        ui.devicesLayout->addWidget(row);
        if (isVisible()) row->show();
    }
}

void PrivacySettingsView::renderPlaces() {
    Sync &ui = *sync_;
    const std::vector<ZurevEdaveCore::TavikPlace> places = model_->places();
    ui.places->setVisible(!places.empty());
    std::vector<std::string> ids;
    for (const auto &place : places) ids.push_back(place.id);
    if (ids != ui.shownPlaceIDs) {
        // Rows are keyed by place: a row that stays keeps what was typed.
        std::map<std::string, QWidget *> kept;
        for (QWidget *row : ui.placeRows) {
            ui.placesLayout->removeWidget(row);
            const std::string id = row->objectName().mid(6).toStdString();
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
                kept[id] = row;
            } else {
                ui.placeWidgets.erase(id);
                row->hide();
                row->deleteLater();
            }
        }
        ui.placeRows.clear();
        for (const auto &place : places) {
            QWidget *row = nullptr;
            if (auto found = kept.find(place.id); found != kept.end()) {
                row = found->second;
            } else {
                TavikStack *column = nullptr;
                row = SettingsLayout::stack(TavikStack::Axis::vertical, 4, ui.places, &column, TavikStack::Align::fill);
                row->setObjectName(QStringLiteral("place:") + qs(place.id));
                column->setPadding(0, 4, 0, 4);
                Sync::PlaceRow widgets{};
                widgets.name = new TavikText(QString(), {13}, Color::ink());
                widgets.state = new TavikText(QString(), {10}, Color::secondaryInk());
                TavikStack *heading = nullptr;
                QWidget *headingBox = SettingsLayout::stack(TavikStack::Axis::horizontal, 8, row, &heading);
                widgets.name->setParent(headingBox);
                widgets.state->setParent(headingBox);
                heading->addWidget(widgets.name);
                heading->addFlexibleSpace(0);
                heading->addWidget(widgets.state);
                column->addWidget(headingBox);
                widgets.address = new TavikText(QString(), {10}, Color::secondaryInk(), row);
                column->addWidget(widgets.address);
                widgets.nameField = SettingsLayout::field(QStringLiteral("地点名称"), QStringLiteral("地点名称"), nullptr);
                widgets.typeField =
                    SettingsLayout::field(QStringLiteral("类型，如 residence"), QStringLiteral("地点类型"), nullptr);
                widgets.save = namedButton(QStringLiteral("保存决定"), false, QStringLiteral("place.save"));
                column->addWidget(SettingsLayout::row({widgets.nameField, widgets.typeField, widgets.save}, row, false));
                widgets.nameField->setText(qs(place.userDefinedName.value_or(place.mapName.value_or(""))));
                widgets.typeField->setText(qs(place.semanticType.value_or("")));
                const auto updateSave = [save = widgets.save, nameField = widgets.nameField,
                                         typeField = widgets.typeField] {
                    save->setEnabled(!nameField->text().trimmed().isEmpty() && !typeField->text().trimmed().isEmpty());
                };
                updateSave();
                connect(widgets.nameField, &QLineEdit::textChanged, row, updateSave);
                connect(widgets.typeField, &QLineEdit::textChanged, row, updateSave);
                const std::string id = place.id;
                connect(widgets.save, &QAbstractButton::clicked, model_,
                        [model = model_, id, nameField = widgets.nameField, typeField = widgets.typeField] {
                            for (const auto &current : model->places())
                                if (current.id == id) model->savePlace(current, nameField->text(), typeField->text());
                        });
                ui.placeWidgets[place.id] = widgets;
            }
            ui.placeRows.push_back(row);
            ui.placesLayout->addWidget(row);
            if (isVisible()) row->show();
        }
        ui.shownPlaceIDs = ids;
    }
    for (const auto &place : places) {
        const Sync::PlaceRow &widgets = ui.placeWidgets.at(place.id);
        widgets.name->setText(qs(place.displayName()));
        widgets.state->setText(place.isUserConfirmed ? QStringLiteral("已确认") : QStringLiteral("候选"));
        widgets.state->setColor(place.isUserConfirmed ? AppTheme::accent() : Color::secondaryInk());
        const std::string address = place.mapAddress.value_or("");
        widgets.address->setVisible(!address.empty());
        widgets.address->setText(qs(address));
    }
}

// ---------------------------------------------------------------------------
// Control card and dialogs

QWidget *PrivacySettingsView::makeControl(QWidget *parent) {
    control_ = std::make_unique<Control>();
    TavikPanel *panel = SettingsLayout::rowPanel(parent);
    panel->setObjectName(QStringLiteral("controlCard"));
    control_->appLock = new TavikSwitch(QStringLiteral("启动和应用切换时上锁"), false);
    control_->appLock->setObjectName(QStringLiteral("privacy.appLock"));
    panel->addContent(new TavikPanelRow(QStringLiteral("启动和应用切换时上锁"),
                                        QStringLiteral("使用这台电脑的登录密码"), std::nullopt, true,
                                        control_->appLock, panel));
    connect(control_->appLock, &TavikSwitch::switched, model_, &PrivacySettingsModel::setAppLockEnabled);

    TavikButton *exportButton = namedButton(QStringLiteral("导出"), true, QStringLiteral("privacy.exportBackup"));
    panel->addContent(new TavikPanelRow(QStringLiteral("导出加密备份"),
                                        QStringLiteral("包含日记、修改、快记与两个事实库的加密快照"), std::nullopt, true,
                                        SettingsLayout::row({exportButton}, nullptr, false), panel));
    connect(exportButton, &QAbstractButton::clicked, this, [this] { chooseBackupTarget(); });

    TavikButton *restore = namedButton(QStringLiteral("恢复"), false, QStringLiteral("privacy.restore"));
    TavikButton *json = namedButton(QStringLiteral("可读 JSON"), false, QStringLiteral("privacy.exportData"));
    panel->addContent(new TavikPanelRow(QStringLiteral("恢复备份"),
                                        QStringLiteral("备份不含密钥；从仍有密钥的设备复制转移码，在此设备导入后恢复"),
                                        std::nullopt, true, SettingsLayout::row({restore, json}, nullptr, false), panel));
    connect(restore, &QAbstractButton::clicked, this, [this] { chooseBackupToRestore(); });
    connect(json, &QAbstractButton::clicked, this, [this] { chooseDataTarget(); });

    TavikButton *clear = namedButton(QStringLiteral("清除"), false, QStringLiteral("privacy.clear"));
    panel->addContent(new TavikPanelRow(QStringLiteral("清除本地修改"),
                                        QStringLiteral("只清除 macOS 端改写和新增日期，不会删除原始数据。"), std::nullopt,
                                        false, SettingsLayout::row({clear}, nullptr, false), panel));
    connect(clear, &QAbstractButton::clicked, model_, &PrivacySettingsModel::askToClear);
    return panel;
}

QFileDialog *PrivacySettingsView::chooseBackupTarget() {
    return SettingsDialogs::saveFile(this, QStringLiteral("backupTargetDialog"), QString(),
                                     model_->proposedBackupName(), QStringLiteral("tavikbackup"),
                                     {QStringLiteral("加密备份 (*.tavikbackup)"), QStringLiteral("所有文件 (*)")},
                                     [model = QPointer<PrivacySettingsModel>(model_)](const QString &file) {
                                         if (model) model->exportBackup(file.toStdString());
                                     });
}

QFileDialog *PrivacySettingsView::chooseBackupToRestore() {
    return SettingsDialogs::openFile(this, QStringLiteral("restoreSourceDialog"),
                                     QStringLiteral("选择 Tavik Zazar 生成的加密备份"),
                                     {QStringLiteral("加密备份 (*.tavikbackup)"), QStringLiteral("所有文件 (*)")},
                                     [model = QPointer<PrivacySettingsModel>(model_)](const QString &file) {
                                         if (model) model->chooseBackupToRestore(file.toStdString());
                                     });
}

QFileDialog *PrivacySettingsView::chooseDataTarget() {
    return SettingsDialogs::saveJSON(this, QStringLiteral("dataTargetDialog"), QString(), model_->proposedDataName(),
                                     [model = QPointer<PrivacySettingsModel>(model_)](const QString &file) {
                                         if (model) model->exportData(file.toStdString());
                                     });
}

void PrivacySettingsView::chooseReportTarget() {
    // The dialog opens once the report is read; a second press meanwhile opens none.
    if (preparingReport_) return;
    preparingReport_ = true;
    model_->prepareDiagnosticsReport([this, view = QPointer<PrivacySettingsView>(this)](bool built) {
        if (!view) return;
        preparingReport_ = false;
        if (!built) return;
        SettingsDialogs::saveJSON(this, QStringLiteral("reportTargetDialog"), QString(),
                                  QStringLiteral("ZurevEdave-Mac-Diagnostics.json"),
                                  [model = QPointer<PrivacySettingsModel>(model_)](const QString &file) {
                                      if (model) model->saveDiagnosticsReport(file.toStdString());
                                  });
    });
}

void PrivacySettingsView::renderConfirmations() {
    if (model_->showsClearConfirmation() && !clearBox_) {
        clearBox_ = SettingsDialogs::confirm(
            this, QStringLiteral("clearConfirmation"), QStringLiteral("要清除所有本地日记修改吗？"),
            QStringLiteral("只清除你在 Mac 上写过的内容和先搁下的状态；随手记和原始日子不会受影响。"),
            QStringLiteral("清除修改"), [model = QPointer<PrivacySettingsModel>(model_)](bool confirmed) {
                if (model) model->closeClearConfirmation(confirmed);
            });
    } else if (!model_->showsClearConfirmation() && clearBox_) {
        clearBox_->close();
    }
    if (model_->showsRestoreConfirmation() && !restoreBox_) {
        restoreBox_ = SettingsDialogs::confirm(
            this, QStringLiteral("restoreConfirmation"), QStringLiteral("要用这个备份替换当前数据吗？"),
            QStringLiteral("恢复前会校验快照并加密保存当前数据的恢复点。运行中失败会回滚；若应用意外退出，下次启动会先尝试"
                           "恢复旧数据，成功前不会打开数据页面。"),
            QStringLiteral("恢复备份"), [model = QPointer<PrivacySettingsModel>(model_)](bool confirmed) {
                if (model) model->closeRestoreConfirmation(confirmed);
            });
    } else if (!model_->showsRestoreConfirmation() && restoreBox_) {
        restoreBox_->close();
    }
}

// ---------------------------------------------------------------------------
// Status card

QWidget *PrivacySettingsView::makeStatus(QWidget *parent) {
    status_ = std::make_unique<Status>();
    Status &ui = *status_;
    TavikPanel *panel = SettingsLayout::rowPanel(parent);
    panel->setObjectName(QStringLiteral("statusCard"));
    ui.badge = new StatusBadge(QString(), StatusTone::neutral);
    ui.health = new TavikPanelRow(QStringLiteral("数据连接体检"), QStringLiteral(" "), std::nullopt, true, ui.badge, panel);
    panel->addContent(ui.health);
    ui.consentSwitch = new TavikSwitch(QStringLiteral("允许发送"), false);
    ui.consentSwitch->setObjectName(QStringLiteral("privacy.remoteAnalysis"));
    ui.consent = new TavikPanelRow(QStringLiteral("网络 AI 数据授权"), QStringLiteral(" "), iconNamed("xmark.circle.fill"),
                                   false, ui.consentSwitch, panel);
    panel->addContent(ui.consent);
    connect(ui.consentSwitch, &TavikSwitch::switched, model_, &PrivacySettingsModel::setAllowsRemoteAnalysis);

    TavikStack *list = nullptr;
    ui.list = SettingsLayout::stack(TavikStack::Axis::vertical, 8, panel, &list, TavikStack::Align::fill);
    list->setPadding(0, 8, 0, 8);
    ui.listLayout = list;
    panel->addContent(ui.list);

    auto *rules = new QWidget(panel);
    auto *rulesLayout = new EqualWidthRow(16, rules);
    const std::pair<const char *, const char *> texts[] = {
        {"本地优先", "评分、筛选和图表本机完成；网络模型仅在你明确开启上方授权后接收个人数据。"},
        {"密钥保护", "API Key 保存在本机加密文件，并限制为当前用户可读。"},
        {"发送范围", "授权开启后，分析仍遵守 AI 设置中的标题、浏览与地点开关；位置坐标不会发送。关闭授权后，网络分析会停"
                     "在本机并说明原因。"},
    };
    for (const auto &[title, detail] : texts) {
        TavikStack *column = nullptr;
        QWidget *rule = SettingsLayout::stack(TavikStack::Axis::vertical, 8, rules, &column, TavikStack::Align::leading);
        auto *heading = SettingsLayout::row(
            {new TavikSymbol(iconNamed("checkmark.circle"), 12, QFont::Medium, Color::ink()),
             new TavikText(QString::fromUtf8(title), {13, QFont::Medium}, Color::ink())},
            rule, false, 4);
        column->addWidget(heading);
        auto *body = new TavikText(QString::fromUtf8(detail), {11}, Color::secondaryInk(), rule);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        body->setSizePolicy(policy);
        column->addWidget(body);
        rulesLayout->addWidget(rule);
    }
    auto *rulesBox = new LinesColumn(12, 0, panel);
    rules->setParent(rulesBox);
    rulesBox->stack()->addWidget(rules);
    panel->addContent(rulesBox);
    return panel;
}

void PrivacySettingsView::renderStatus() {
    Status &ui = *status_;
    const PrivacySettingsModel &m = *model_;
    // One reading of the stores serves the detail, the badge and the list.
    const std::vector<QString> diagnoses = m.diagnoses();
    ui.health->detailText()->setText(diagnoses.empty() ? QStringLiteral("数据正常，字段和本地状态都可用。")
                                                       : QStringLiteral("有 ") + QString::number(diagnoses.size()) +
                                                             QStringLiteral(" 项需要留意"));
    SettingsLayout::setBadge(ui.badge, m.healthSummary(), m.healthTone());
    const bool allowed = m.allowsRemoteAnalysis();
    ui.consentSwitch->setOn(allowed);
    ui.consent->detailText()->setText(
        allowed ? QStringLiteral("已同意把所选的日记与活动资料发送给当前网络模型。")
                : QStringLiteral("默认关闭；开启后才会把个人数据发送给网络模型。Ollama / LM Studio 本机服务不受此项限制。"));
    if (auto *symbol = ui.consent->findChild<TavikSymbol *>())
        symbol->setSymbol(iconFor(allowed ? QStringLiteral("network") : QStringLiteral("network.slash")));
    ui.list->setVisible(!diagnoses.empty());
    if (diagnoses == ui.shown && !ui.lines.empty() == !diagnoses.empty()) return;
    ui.shown = diagnoses;
    std::vector<QWidget *> lines;
    for (const QString &message : diagnoses) {
        auto *text = new TavikText(message, {13}, Color::secondaryInk());
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        text->setSizePolicy(policy);
        TavikStack *line = nullptr;
        QWidget *row = SettingsLayout::stack(TavikStack::Axis::horizontal, 8, ui.list, &line, TavikStack::Align::leading);
        auto *mark = new TavikSymbol(iconNamed("exclamationmark.triangle"), 11, QFont::Medium, AppTheme::warning(), row);
        line->addWidget(mark);
        text->setParent(row);
        line->addWidget(text);
        lines.push_back(row);
    }
    replaceContent(ui.listLayout, ui.lines, std::move(lines), isVisible());
}

// ---------------------------------------------------------------------------
// Developer mode and diagnostics

QWidget *PrivacySettingsView::makeDeveloperMode(QWidget *parent) {
    TavikPanel *panel = SettingsLayout::rowPanel(parent);
    panel->setObjectName(QStringLiteral("developerCard"));
    developerSwitch_ = new TavikSwitch(QStringLiteral("Developer Diagnostics"), false);
    developerSwitch_->setObjectName(QStringLiteral("privacy.developerMode"));
    panel->addContent(new TavikPanelRow(QStringLiteral("显示 Developer Diagnostics"),
                                        QStringLiteral("包括本机计数、同步状态和诊断动作。"), std::nullopt, true,
                                        developerSwitch_, panel));
    connect(developerSwitch_, &TavikSwitch::switched, model_, &PrivacySettingsModel::setDeveloperModeEnabled);
    return panel;
}

QWidget *PrivacySettingsView::makeDiagnostics(QWidget *parent) {
    diagnostics_ = std::make_unique<Diagnostics>();
    Diagnostics &ui = *diagnostics_;
    TavikPanel *panel = SettingsLayout::rowPanel(parent);
    panel->setObjectName(QStringLiteral("diagnosticsCard"));
    static const char *titles[] = {"Device ID",
                                   "Database version",
                                   "Event / Session / Place",
                                   "State Operations",
                                   "Artifact / Canonical / Stale",
                                   "Pending confirmations",
                                   "Imported objects",
                                   "最近导出 / 导入",
                                   "Event / Operation frontier",
                                   "Selected iCloud directory",
                                   "Bookmark",
                                   "LAN transport",
                                   "Last export / import",
                                   "Last reconciliation / verified",
                                   "Canonical digest",
                                   "Missing sequences",
                                   "Integrity failures",
                                   "Location authorization",
                                   "Last location event",
                                   "Last geocode",
                                   "Map candidate records",
                                   "Last App Activity Intent",
                                   "AI job"};
    for (const char *title : titles) {
        auto *row = new TavikValueRow(QString::fromUtf8(title), QString(), std::nullopt, Color::ink(), true, panel);
        ui.rows.push_back(row);
        panel->addContent(row);
    }
    const auto button = [this](const char *title, bool dark, std::function<void()> action) {
        TavikButton *made = namedButton(QString::fromUtf8(title), dark, QString::fromUtf8(title));
        connect(made, &QAbstractButton::clicked, model_, std::move(action));
        return made;
    };
    PrivacySettingsModel *m = model_;
    // The actions, the message, the failures and the footnote stand apart
    // from the rows and from each other.
    auto *below = new LinesColumn(12, 8, panel);
    // Each group of four wraps where the card is too narrow for it.
    const auto flow = [below](std::initializer_list<TavikButton *> buttons) {
        auto *box = new QWidget(below);
        auto *layout = new ChipFlow(8, box);
        for (TavikButton *made : buttons) {
            made->setParent(box);
            layout->addWidget(made);
        }
        below->stack()->addWidget(box);
    };
    flow({button("Generate Test Event", false, [m] { m->generateTestEvent(); }),
          button("Flush Event Batch", false, [m] { m->runDiagnosticSyncAction(QStringLiteral("Flush Event Batch")); }),
          button("Flush State Operations", false,
                 [m] { m->runDiagnosticSyncAction(QStringLiteral("Flush State Operations")); }),
          button("Scan / Import / Reconcile / Verify", false,
                 [m] { m->runDiagnosticSyncAction(QStringLiteral("Directory Scan and Reconciliation")); })});
    flow({button("Rebuild Sessions / Places / Timeline", false, [m] { m->rebuildProjections(); }),
          button("Invalidate AI Artifacts", false, [m] { m->invalidateArtifacts(); }),
          button("Recompute Canonical State", false,
                 [m] { m->runDiagnosticSyncAction(QStringLiteral("Recompute Canonical State")); }),
          button("Export Diagnostics Report", true, [this] { chooseReportTarget(); })});
    ui.message = new SettingsFootnote(QString(), below);
    ui.message->setObjectName(QStringLiteral("diagnostics.message"));
    below->stack()->addWidget(ui.message);
    TavikStack *failures = nullptr;
    ui.failures = SettingsLayout::stack(TavikStack::Axis::vertical, 2, below, &failures, TavikStack::Align::fill);
    ui.failuresLayout = failures;
    below->stack()->addWidget(ui.failures);
    below->stack()->addWidget(new SettingsFootnote(
        QStringLiteral("同步诊断按钮都会运行完整管线：发布本机 Event、Operation 和 Artifact，扫描并导入远端对象，重建派生状态后"
                       "检查前沿、摘要和文件完整性。"),
        below));
    panel->addContent(below);
    return panel;
}

void PrivacySettingsView::renderDiagnostics() {
    const bool shown = model_->developerModeEnabled();
    diagnosticsGroup_->setVisible(shown);
    // The snapshot reads whole tables: only while the card is shown, on a
    // worker, when the store moved; the rows show the last one meanwhile.
    if (!shown) return;
    Diagnostics &ui = *diagnostics_;
    model_->readDiagnostics();
    const std::vector<PrivacySettingsModel::ValueRow> rows = model_->diagnosticsRows();
    for (std::size_t i = 0; i < rows.size() && i < ui.rows.size(); ++i) ui.rows[i]->valueText()->setText(rows[i].value);
    const std::optional<QString> message = model_->diagnosticMessage();
    ui.message->setVisible(message.has_value());
    if (message) ui.message->setText(*message);
    const std::vector<QString> failures = model_->integrityFailures();
    ui.failures->setVisible(!failures.empty());
    if (failures == ui.shownFailures) return;
    ui.shownFailures = failures;
    std::vector<QWidget *> lines;
    for (const QString &failure : failures) {
        auto *line = new TavikText(failure, {10}, AppTheme::error());
        lines.push_back(line);
    }
    replaceContent(ui.failuresLayout, ui.failureLines, std::move(lines), isVisible());
}

}  // namespace ZurevEdaveMac
