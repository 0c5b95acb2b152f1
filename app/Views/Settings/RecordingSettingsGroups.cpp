// The recording page's groups after the first: application categories, the
// daily collection, the collection snapshot export and the diary baseline.

#include <QFileDialog>

#include <cmath>

#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/IconRegistry.h"
#include "app/Views/Settings/RecordingSettingsParts.h"
#include "app/Design/SettingsControls.h"

namespace ZurevEdaveMac {

namespace {

constexpr double categoryPickerWidth = 132;
constexpr double sourceGridWidth = 340;

QWidget *buttonRow(std::initializer_list<QWidget *> buttons, bool trailingSpace, QWidget *parent,
                   double spacing = 8) {
    TavikStack *stack = nullptr;
    QWidget *box = SettingsLayout::stack(TavikStack::Axis::horizontal, spacing, parent, &stack);
    for (QWidget *button : buttons) {
        button->setParent(box);
        stack->addWidget(button);
    }
    if (trailingSpace) stack->addFlexibleSpace(0);
    return box;
}

TavikButton *namedButton(const QString &title, bool dark, const char *name) {
    TavikButton *button = SettingsLayout::smallButton(title, dark, nullptr);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

void setShownText(TavikText *text, const std::optional<QString> &value) {
    text->setVisible(value.has_value());
    if (value) text->setText(*value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Application categories

QWidget *RecordingSettingsView::makeCategories(QWidget *parent) {
    categories_ = std::make_unique<Categories>();
    categories_->panel = SettingsLayout::rowPanel(parent);
    categories_->panel->setObjectName(QStringLiteral("appCategories"));
    return categories_->panel;
}

void RecordingSettingsView::renderCategories() {
    Categories &ui = *categories_;
    const std::optional<std::vector<CategoryAppOption>> summed = model_->categoryOptions();
    static const std::vector<CategoryAppOption> none;
    const std::vector<CategoryAppOption> &options = summed ? *summed : none;
    std::vector<QString> values;
    for (const CategoryAppOption &option : options) values.push_back(model_->categoryValue(option.bundleID));
    if (ui.built && summed == ui.shownOptions && values == ui.shownValues) return;
    ui.built = true;
    ui.shownOptions = summed;
    ui.shownValues = values;
    for (QWidget *old : ui.content) {
        ui.panel->contentLayout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    ui.content.clear();
    QWidget *column = ui.panel->contentColumn();
    if (!summed) {
        ui.content.push_back(new TavikText(QStringLiteral("正在读取…"), {12}, Color::secondaryInk(), column));
    } else if (options.empty()) {
        EmptyStateView::Content empty;
        empty.title = QStringLiteral("还没有实时足迹。");
        empty.message = QStringLiteral("开始记录后，用过的应用会按使用时长出现在这里。");
        empty.symbol = iconNamed("app.dashed");
        empty.showsChrome = false;
        ui.content.push_back(new EmptyStateView(empty, column));
    } else {
        for (std::size_t i = 0; i < options.size(); ++i) {
            const CategoryAppOption &option = options[i];
            TavikStack *pickerStack = nullptr;
            QWidget *picker = SettingsLayout::stack(TavikStack::Axis::horizontal, 6, nullptr, &pickerStack);
            picker->setFixedWidth(static_cast<int>(categoryPickerWidth));
            auto *label = new TavikText(QStringLiteral("类别"), {12}, Color::secondaryInk(), picker);
            const double menuWidth = std::floor(categoryPickerWidth - 6 - label->measure(-1).width() - 1);
            auto *menu = new SettingsMenu(QString::fromStdString(option.appName) + QStringLiteral(" 的类别"), menuWidth,
                                          picker);
            menu->setObjectName(QStringLiteral("category:") + QString::fromStdString(option.bundleID));
            std::vector<SettingsMenu::Entry> entries;
            for (const auto &[title, value] : RecordingSettingsModel::categoryChoices())
                entries.push_back({title, value});
            // A stored name outside the eight matches no entry: none is shown.
            menu->setEntries(entries, values[i]);
            // Title and menu fill the fixed width exactly, so they need no
            // centring space (which would make the row stretch the picker).
            pickerStack->addWidget(label);
            pickerStack->addWidget(menu);
            const std::string bundleID = option.bundleID;
            connect(menu, &SettingsMenu::picked, model_,
                    [model = model_, bundleID](const QVariant &value) { model->pickCategory(bundleID, value.toString()); });
            auto *row = new TavikPanelRow(QString::fromStdString(option.appName),
                                          RecordingSettingsModel::categoryDetail(option.duration), std::nullopt,
                                          i + 1 < options.size(), picker, column);
            row->titleText()->setLineLimit(1);
            ui.content.push_back(row);
        }
        auto *footnote = new SettingsFootnote(QStringLiteral("只改解释，不改原始记录：映射随时可改回「自动」。"), column);
        ui.content.push_back(footnote);
    }
    for (QWidget *widget : ui.content) {
        ui.panel->addContent(widget);
        if (isVisible()) widget->show();
    }
}

// ---------------------------------------------------------------------------
// Daily collection

QWidget *RecordingSettingsView::makeDailyCollection(QWidget *parent) {
    daily_ = std::make_unique<DailyCollection>();
    DailyCollection &ui = *daily_;
    TavikPanel *panel = SettingsLayout::rowPanel(parent);
    panel->setObjectName(QStringLiteral("dailyCollection"));

    ui.badge = new StatusBadge(QString(), StatusTone::neutral);
    ui.status = new TavikPanelRow(QStringLiteral("采集状态"), QStringLiteral(" "), std::nullopt, true, ui.badge, panel);
    panel->addContent(ui.status);

    ui.schedule = new TavikSwitch(QStringLiteral("自动采集与 AI 分析"), false);
    ui.schedule->setObjectName(QStringLiteral("collection.schedule"));
    ui.time = new MinuteOfDayPicker(QStringLiteral("采集时间"));
    ui.time->setObjectName(QStringLiteral("collection.time"));
    ui.timing = new TavikPanelRow(QStringLiteral("自动采集与 AI 分析"), QStringLiteral(" "), std::nullopt, true,
                                  buttonRow({ui.schedule, ui.time}, false, nullptr), panel);
    panel->addContent(ui.timing);
    connect(ui.schedule, &TavikSwitch::switched, model_, &RecordingSettingsModel::setScheduleEnabled);
    connect(ui.time, &MinuteOfDayPicker::picked, model_, &RecordingSettingsModel::pickCaptureTime);

    auto *grid = new QWidget;
    grid->setFixedWidth(static_cast<int>(sourceGridWidth));
    auto *gridLayout = new AdaptiveGrid(150, 12, 8, grid);
    for (RecordingSettingsModel::Source source : RecordingSettingsModel::allSources) {
        auto *toggle = new TavikSwitch(RecordingSettingsModel::sourceLabel(source), false, true, 12, grid);
        toggle->setObjectName(QStringLiteral("collection.source.") + RecordingSettingsModel::sourceLabel(source));
        gridLayout->addWidget(toggle);
        ui.sources.push_back(toggle);
        connect(toggle, &TavikSwitch::switched, model_, [model = model_, source](bool on) { model->setCollects(source, on); });
    }
    panel->addContent(new TavikPanelRow(QStringLiteral("采集来源"), QStringLiteral("开关即时保存，并从下一次采集起生效"),
                                        std::nullopt, true, grid, panel));

    ui.retention = new SettingsMenu(QStringLiteral("保留最近"), 150);
    ui.retention->setObjectName(QStringLiteral("collection.retention"));
    std::vector<SettingsMenu::Entry> choices;
    for (const auto &[title, days] : RecordingSettingsModel::retentionChoices()) choices.push_back({title, days});
    ui.retention->setEntries(choices, QVariant());
    panel->addContent(new TavikPanelRow(QStringLiteral("保留期限"),
                                        QStringLiteral("只清理每日混合采集兼容库；V2 原始事实不受此期限控制。"),
                                        std::nullopt, true, ui.retention, panel));
    connect(ui.retention, &SettingsMenu::picked, model_, [model = model_](const QVariant &value) {
        model->pickRetention(value.toInt());
    });

    auto *lines = new LinesColumn(12, 8, panel);
    ui.statusColumn = lines;
    ui.record = new TavikText(QString(), {11}, Color::secondaryInk(), lines);
    ui.ingested = new TavikText(QString(), {11}, Color::tertiaryInk(), lines);
    ui.sourceModified = new TavikText(QString(), {11}, Color::tertiaryInk(), lines);
    ui.statusLine = new TavikText(QString(), {11}, Color::tertiaryInk(), lines);
    ui.errorLine = new TavikText(QString(), {11}, AppTheme::error(), lines);
    ui.errorLine->setObjectName(QStringLiteral("collection.error"));
    for (TavikText *line : {ui.record, ui.ingested, ui.sourceModified, ui.statusLine, ui.errorLine})
        lines->stack()->addWidget(line);
    ui.chooseSource = namedButton(QStringLiteral("选择数据源"), false, "collection.chooseSource");
    ui.captureNow = namedButton(QStringLiteral("立即采集"), true, "collection.captureNow");
    auto *actions = new LinesColumn(4, 0, lines);
    actions->stack()->addWidget(buttonRow({ui.chooseSource, ui.captureNow}, true, actions));
    lines->stack()->addWidget(actions);
    panel->addContent(lines);
    connect(ui.chooseSource, &QAbstractButton::clicked, this, [this] { chooseIngestionSource(); });
    connect(ui.captureNow, &QAbstractButton::clicked, model_, &RecordingSettingsModel::captureNow);
    return panel;
}

void RecordingSettingsView::renderDailyCollection() {
    DailyCollection &ui = *daily_;
    const RecordingSettingsModel &m = *model_;
    ui.status->detailText()->setText(m.sourceDetail());
    const RecordingSettingsModel::Badge badge = m.collectionBadge();
    SettingsLayout::setBadge(ui.badge, badge.text, badge.tone);
    ui.timing->detailText()->setText(m.timingDetail());
    ui.schedule->setOn(m.scheduleEnabled());
    ui.time->setMinutes(m.captureMinutes());
    for (std::size_t i = 0; i < ui.sources.size(); ++i)
        ui.sources[i]->setOn(m.collects(RecordingSettingsModel::allSources[i]));
    // The menu shows the stored period, also while a shorter one waits.
    ui.retention->setValue(m.retentionDays());
    std::optional<QString> record, ingested, modified, status, error;
    for (const RecordingSettingsModel::StatusLine &line : m.collectionStatusLines()) {
        switch (line.kind) {
            case RecordingSettingsModel::StatusLine::Kind::record:
                record = line.text;
                break;
            case RecordingSettingsModel::StatusLine::Kind::ingested:
                ingested = line.text;
                break;
            case RecordingSettingsModel::StatusLine::Kind::sourceModified:
                modified = line.text;
                break;
            case RecordingSettingsModel::StatusLine::Kind::status:
                status = line.text;
                break;
            case RecordingSettingsModel::StatusLine::Kind::error:
                error = line.text;
                break;
        }
    }
    setShownText(ui.record, record);
    setShownText(ui.ingested, ingested);
    setShownText(ui.sourceModified, modified);
    setShownText(ui.statusLine, status);
    setShownText(ui.errorLine, error);
}

// ---------------------------------------------------------------------------
// Collection snapshot export

QWidget *RecordingSettingsView::makeSnapshotExport(QWidget *parent) {
    export_ = std::make_unique<SnapshotExport>();
    SnapshotExport &ui = *export_;
    TavikPanel *panel = SettingsLayout::rowPanel(parent);
    panel->setObjectName(QStringLiteral("snapshotExport"));
    ui.choose = namedButton(QString(), false, "export.choose");
    ui.exportNow = namedButton(QStringLiteral("立即导出"), true, "export.now");
    ui.stop = namedButton(QStringLiteral("停止导出"), false, "export.stop");
    ui.row = new TavikPanelRow(QStringLiteral("导出位置"), QStringLiteral(" "), std::nullopt, false,
                               buttonRow({ui.choose, ui.exportNow, ui.stop}, false, nullptr), panel);
    panel->addContent(ui.row);
    auto *message = new LinesColumn(8, 0, panel);
    ui.messageBox = message;
    ui.message = new TavikText(QString(), {11}, Color::secondaryInk(), message);
    ui.message->setObjectName(QStringLiteral("export.message"));
    message->stack()->addWidget(ui.message);
    panel->addContent(message);
    connect(ui.choose, &QAbstractButton::clicked, this, [this] { chooseExportPath(); });
    connect(ui.exportNow, &QAbstractButton::clicked, model_, &RecordingSettingsModel::exportNow);
    connect(ui.stop, &QAbstractButton::clicked, model_, &RecordingSettingsModel::stopExport);
    return panel;
}

void RecordingSettingsView::renderSnapshotExport() {
    SnapshotExport &ui = *export_;
    const RecordingSettingsModel &m = *model_;
    ui.row->detailText()->setText(m.exportDetail());
    SettingsLayout::setTitle(ui.choose, m.exportFirstButtonTitle());
    ui.exportNow->setEnabled(m.canExportNow());
    ui.stop->setVisible(m.showsStopExport());
    const std::optional<QString> message = m.exportMessage();
    ui.messageBox->setVisible(message.has_value());
    if (message) ui.message->setText(*message);
}

// ---------------------------------------------------------------------------
// Diary baseline snapshot

QWidget *RecordingSettingsView::makeBaseline(QWidget *parent) {
    baseline_ = std::make_unique<Baseline>();
    Baseline &ui = *baseline_;
    TavikPanel *panel = SettingsLayout::rowPanel(parent);
    panel->setObjectName(QStringLiteral("baseline"));
    ui.connect = namedButton(QStringLiteral("连接 data.json"), true, "baseline.connect");
    ui.reload = namedButton(QStringLiteral("重新读取"), false, "baseline.reload");
    ui.disconnect = namedButton(QStringLiteral("断开"), false, "baseline.disconnect");
    ui.row = new TavikPanelRow(QStringLiteral(" "), QStringLiteral(" "), std::nullopt, false,
                               buttonRow({ui.connect, ui.reload, ui.disconnect}, false, nullptr), panel);
    panel->addContent(ui.row);
    auto *error = new LinesColumn(8, 0, panel);
    ui.errorBox = error;
    ui.error = new TavikText(QString(), {11}, AppTheme::error(), error);
    ui.error->setObjectName(QStringLiteral("baseline.error"));
    error->stack()->addWidget(ui.error);
    panel->addContent(error);
    connect(ui.connect, &QAbstractButton::clicked, this, [this] { chooseBaseline(); });
    connect(ui.reload, &QAbstractButton::clicked, model_, &RecordingSettingsModel::reloadBaseline);
    connect(ui.disconnect, &QAbstractButton::clicked, model_, &RecordingSettingsModel::disconnectBaseline);
    return panel;
}

void RecordingSettingsView::renderBaseline() {
    Baseline &ui = *baseline_;
    const RecordingSettingsModel &m = *model_;
    ui.row->titleText()->setText(m.baselineTitle());
    ui.row->detailText()->setText(m.baselineDetail());
    ui.disconnect->setVisible(m.showsDisconnect());
    const std::optional<QString> error = m.baselineError();
    ui.errorBox->setVisible(error.has_value());
    if (error) ui.error->setText(*error);
}

}  // namespace ZurevEdaveMac
