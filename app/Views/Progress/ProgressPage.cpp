#include "app/Views/Progress/ProgressPage.h"

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/DateContext.h"
#include "app/Views/Progress/ProgressViews.h"
#include "app/Presentation/ReviewViews.h"
#include "app/Design/PageViews.h"

namespace ZurevEdaveMac {

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

TavikPanel *titledPanel(const QString &title, const QString &symbol, const ThemeColor &accent,
                        std::optional<ThemeColor> tint, QWidget *parent) {
    return new TavikPanel(TavikPanelTitleContent{title, symbol, std::nullopt, accent, std::nullopt},
                          TavikPanelLevel::inline_, std::nullopt, std::move(tint), parent);
}

// Empties a panel or slot; the old widgets go once the turn is over.
void clearStack(TavikStack *stack) {
    while (QLayoutItem *item = stack->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

}  // namespace

ProgressPage::ProgressPage(ProgressPageModel::Stores stores, ZurevEdavePlatform::Date selectedDate, QWidget *parent)
    : TavikView(parent) {
    setObjectName(QStringLiteral("page-progress"));
    model_ = new ProgressPageModel(std::move(stores), selectedDate, this);
    refresh_ = new CoalescedRefresh([this] { render(); }, this);
    page_ = new TavikPage(920, 20, 20, 40, false, this);

    picker_ = new TavikSegmentedPicker(
        QStringLiteral("进展对照周期"), model_->dayCount(), {30, 90, 365},
        [](const QVariant &option) { return QStringLiteral("%1 天").arg(option.toInt()); }, nullptr);
    picker_->setObjectName(QStringLiteral("progressRange"));
    connect(picker_, &TavikSegmentedPicker::selectionWritten, this,
            [this](const QVariant &option) { model_->setDayCount(option.toInt()); });
    header_ = new PageHeader(QStringLiteral("进展"), QStringLiteral("与上一个同长度周期对照 · 截止"), std::nullopt, false,
                             picker_, this);
    header_->setObjectName(QStringLiteral("progressHeader"));

    periodPanel_ = titledPanel(QStringLiteral("同长度周期"), iconNamed("calendar.badge.clock"), AppTheme::accent(),
                               AppTheme::accent(), this);
    periodPanel_->setObjectName(QStringLiteral("progressPeriods"));
    chartSlot_ = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, this);
    tablePanel_ = titledPanel(QStringLiteral("所有指标对照"), iconNamed("tablecells"), AppTheme::accent(), std::nullopt,
                              this);
    tablePanel_->setObjectName(QStringLiteral("progressTable"));
    TavikPanel *note = titledPanel(QStringLiteral("如何阅读这组对照"), iconNamed("questionmark.circle"),
                                   AppTheme::neutral(), std::nullopt, this);
    note->addContent(new SettingsFootnote(
        QStringLiteral("若所选日期是今天，当前周期截至昨天，避免拿未完成的一天与完整周期比较。差异只描述已采集的记录，"
                       "不代表效率、因果或个人价值；缺失的评分、步数和活动不会按零补齐。"),
        note));
    const std::vector<QWidget *> sections{header_, periodPanel_, chartSlot_, tablePanel_, note};
    for (std::size_t i = 0; i < sections.size(); ++i) {
        TavikAppear::apply(sections[i], static_cast<int>(i));
        page_->addContent(sections[i]);
    }

    connect(model_, &ProgressPageModel::changed, refresh_, &CoalescedRefresh::request);
    render();
}

QWidget *ProgressPage::build(ShellPageContext &context) {
    AppServices &services = context.services;
    if (services.store == nullptr || services.activity == nullptr) return nullptr;
    ProgressPageModel::Stores stores;
    stores.store = services.store;
    stores.activity = services.activity;
    if (DateContextStore *dates = services.dateContext) {
        stores.clock = [dates] { return dates->now(); };
        stores.calendar = [dates] { return dates->calendar(); };
    }
    auto *page = new ProgressPage(std::move(stores), context.selectedDate);
    if (DateContextStore *dates = services.dateContext) {
        ProgressPageModel *model = &page->model();
        connect(dates, &DateContextStore::selectedDateChanged, model,
                [model, dates] { model->setSelectedDate(dates->selectedDate()); });
        connect(dates, &DateContextStore::todayChanged, model, [model] { model->refreshPeriod(); });
    }
    return page;
}

void ProgressPage::registerWithShell() {
    PageRouting::registerPage(TavikDestination::progress, &ProgressPage::build, PageRefresh::observesOwnInputs);
}

void ProgressPage::flushRendering() {
    refresh_->flush();
}

void ProgressPage::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    page_->setGeometry(rect());
}

void ProgressPage::environmentChanged() {
    // Every rebuilt part takes the new metrics.
    renderedKey_.clear();
    renderedPeriodsKey_.clear();
    refresh_->request();
    TavikView::environmentChanged();
}

QWidget *ProgressPage::periodLabel(const QString &title, const QString &range, const char *name, QWidget *parent) {
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(4), TavikStack::Align::leading, parent);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(column)->addWidget(new TavikGroupLabel(title, column));
    auto *text = new TavikText(range, {12, QFont::DemiBold, FontDesign::monospaced}, Color::ink(), column);
    text->setObjectName(QString::fromLatin1(name));
    stackOf(column)->addWidget(text);
    return column;
}

void ProgressPage::renderPeriods(bool visible) {
    clearStack(periodPanel_->contentLayout());
    QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(16), TavikStack::Align::leading, periodPanel_);
    stackOf(row)->addWidget(
        periodLabel(QStringLiteral("当前周期"), qs(model_->rangeLabel(true)), "currentRange", row));
    auto *arrow = new TavikSymbol(iconNamed("arrow.left.arrow.right"), 12, QFont::Medium, Color::tertiaryInk(), row);
    auto *arrowBox = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::center, row);
    stackOf(arrowBox)->setPadding(0, metric(18), 0, 0);
    arrow->setParent(arrowBox);
    stackOf(arrowBox)->addWidget(arrow);
    stackOf(row)->addWidget(arrowBox);
    stackOf(row)->addWidget(
        periodLabel(QStringLiteral("上一周期"), qs(model_->rangeLabel(false)), "previousRange", row));
    periodPanel_->addContent(row);
    if (visible) row->show();
}

void ProgressPage::render() {
    const ProgressPageModel::Figures &figures = model_->figures();
    picker_->setSelection(model_->dayCount());
    header_->contextText()->setText(QStringLiteral("与上一个同长度周期对照 · 截止 ") + qs(model_->dateLabel()));
    // The periods follow the picker at once; the chart and the table follow
    // their figures, which may come a few turns later.
    const std::string metrics = std::to_string(metric(100));
    const std::string periodsKey = model_->rangeLabel(true) + "|" + model_->rangeLabel(false) + "|" + metrics;
    const std::string figuresKey = std::to_string(model_->figuresBuildCount()) + "|" + metrics;
    if (periodsKey == renderedPeriodsKey_ && figuresKey == renderedKey_) return;
    ++renders_;
    const bool visible = isVisible();
    const int dayCount = static_cast<int>(figures.periods.current.dayCount);
    if (periodsKey != renderedPeriodsKey_) {
        renderedPeriodsKey_ = periodsKey;
        renderPeriods(visible);
    }
    // Until the first figures are made the chart and the table stay empty.
    if (figuresKey == renderedKey_ || !model_->hasFigures()) return;
    renderedKey_ = figuresKey;

    clearStack(stackOf(chartSlot_));
    chart_ = new ProgressTrendChart(figures.currentPoints, figures.previousPoints, dayCount, figures.current.recordedDays,
                                    figures.previous.recordedDays, chartSlot_);
    stackOf(chartSlot_)->addWidget(chart_);
    if (visible) chart_->show();

    clearStack(tablePanel_->contentLayout());
    table_ = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, tablePanel_);
    table_->setObjectName(QStringLiteral("progressRows"));
    QWidget *columns = todayStack(TavikStack::Axis::horizontal, metric(12), TavikStack::Align::center, table_);
    stackOf(columns)->setPadding(0, 0, 0, metric(8));
    const FontSpec columnFont{10, QFont::DemiBold, FontDesign::monospaced};
    const auto columnTitle = [&](const char *title, double width) {
        auto *text = new TavikText(QString::fromUtf8(title), columnFont, Color::tertiaryInk(), columns);
        text->setLineLimit(1);
        if (width > 0) {
            text->setFixedWidth(static_cast<int>(width));
        } else {
            text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        }
        stackOf(columns)->addWidget(text);
    };
    columnTitle("指标", ProgressComparisonRow::titleWidth);
    columnTitle("本周期", ProgressComparisonRow::valueWidth);
    columnTitle("上一周期", ProgressComparisonRow::valueWidth);
    columnTitle("变化", 0);
    stackOf(table_)->addWidget(columns);
    QWidget *rule = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, table_);
    stackOf(rule)->setPadding(0, 0, 0, metric(2));
    stackOf(rule)->addWidget(new TavikRowDivider(-18, 0, rule));
    stackOf(table_)->addWidget(rule);
    for (std::size_t i = 0; i < figures.rows.size(); ++i) {
        stackOf(table_)->addWidget(new ProgressComparisonRow(figures.rows[i], table_));
        if (i + 1 < figures.rows.size()) stackOf(table_)->addWidget(new TavikRowDivider(0, 0, table_));
    }
    tablePanel_->addContent(table_);
    if (visible) table_->show();
}

}  // namespace ZurevEdaveMac
