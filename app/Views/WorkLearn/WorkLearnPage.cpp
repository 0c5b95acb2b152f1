#include "app/Views/WorkLearn/WorkLearnPage.h"

#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include "app/Capture/ActivityClassifier.h"
#include "app/Design/FocusRegistry.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageShellHooks.h"
#include "app/Presentation/TavikTimelineView.h"
#include "app/Presentation/DayPageParts.h"
#include "app/Design/PageViews.h"
#include "app/Views/WorkLearn/WorkLearnPageModel.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {

TavikPanel *titledPanel(const QString &title, std::optional<double> padding, QWidget *parent) {
    return new TavikPanel(TavikPanelTitleContent{title, std::nullopt, std::nullopt, AppTheme::accent(), std::nullopt},
                          TavikPanelLevel::inline_, padding, std::nullopt, parent);
}

// A box of one fixed height whose only child fills it.
class FixedHeightBox : public QWidget {
public:
    FixedHeightBox(int height, QWidget *parent) : QWidget(parent), height_(height) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(height);
    }
    QSize sizeHint() const override { return {0, height_}; }
    void setChild(QWidget *child) {
        child_ = child;
        child->setParent(this);
        child->setGeometry(rect());
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        if (child_) child_->setGeometry(rect());
    }

private:
    int height_;
    QWidget *child_ = nullptr;
};

// The classifier's symbol when this build draws it, else a neutral mark.
QString drawnSymbol(const QString &symbol) {
    return IconRegistry::contains(symbol) ? symbol : iconNamed("app.dashed");
}

}  // namespace

WorkLearnCategoryRow::WorkLearnCategoryRow(const UsageItem &item, QWidget *parent)
    : TavikView(parent), symbol_(QString::fromStdString(ActivityClassifier::symbol(item.name))),
      muted_(WorkLearnFigures::isMutedCategory(item.category)) {
    setObjectName(QStringLiteral("category-") + QString::fromStdString(item.name));
    auto *row = new TavikStack(TavikStack::Axis::horizontal, this);
    row->setStackSpacing(metric(10));
    row->setAlign(TavikStack::Align::center);
    row->setPadding(0, metric(9), 0, metric(9));
    auto *icon = new TavikSymbol(drawnSymbol(symbol_), 12, QFont::Medium,
                                 muted_ ? Color::tertiaryInk() : AppTheme::accent(), this);
    icon->setFrameWidth(18);
    row->addWidget(icon);
    auto *category = new TavikText(QString::fromStdString(item.category), {12}, Color::secondaryInk(), this);
    category->setLineLimit(1);
    category->setFixedWidth(54);
    row->addWidget(category);
    auto *name = new TavikText(QString::fromStdString(item.name), {13, QFont::Medium}, Color::ink(), this);
    name->setLineLimit(1);
    name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(name);
    auto *duration = new TavikText(QString::fromStdString(ActivityFormatter::time(item.duration)),
                                   {12, QFont::DemiBold, FontDesign::monospaced}, Color::ink(), this);
    duration->setObjectName(QStringLiteral("duration"));
    row->addWidget(duration);
}

WorkLearnPage::WorkLearnPage(Environment environment, Date selectedDate, QWidget *parent)
    : TavikView(parent), environment_(std::move(environment)), focus_(std::make_unique<FocusRegistry>()) {
    setObjectName(QStringLiteral("page-workLearn"));
    model_ = new WorkLearnPageModel({environment_.store, environment_.activity, environment_.clock}, selectedDate, this);
    page_ = new TavikPage(920, 18, 20, 40, false, this);

    header_ = new PageHeader(QStringLiteral("学习与工作"), model_->figures().headerDate, std::nullopt, false,
                             new StatusBadge(QStringLiteral("事实优先"), StatusTone::neutral), this);
    distribution_ = titledPanel(QStringLiteral("时间分布"), std::nullopt, this);
    distribution_->setObjectName(QStringLiteral("timeDistribution"));
    distributionRows_ = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, distribution_);
    distribution_->addContent(distributionRows_);

    TavikPanel *evidence = titledPanel(QStringLiteral("项目与浏览证据"), std::nullopt, this);
    evidenceRows_ = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, evidence);
    evidenceRows_->setObjectName(QStringLiteral("workEvidence"));
    evidence->addContent(evidenceRows_);

    TavikPanel *timelinePanel = titledPanel(QStringLiteral("时间线证据"), 8, this);
    auto *box = new FixedHeightBox(320, timelinePanel);
    timeline_ = new TavikTimelineView(true, focus_.get());
    box->setChild(timeline_);
    TavikTimelineView::Actions actions;
    actions.onSelect = [this](const ActivityTimelineItem &item, const QString &focusID) {
        if (environment_.setInspectorSourceFocusID) environment_.setInspectorSourceFocusID(focusID.toStdString());
        if (environment_.onSelectTimelineItem) environment_.onSelectTimelineItem(item, focusID.toStdString());
    };
    actions.onWriteNote = [] {};
    actions.onToggleRun = [this](const ActivityTimelineItem &item) { toggleRun(item.id); };
    timeline_->setActions(std::move(actions));
    if (environment_.clock) timeline_->setClock(environment_.clock);
    timelinePanel->addContent(box);

    const std::vector<QWidget *> sections{header_, distribution_, evidence, timelinePanel};
    for (std::size_t i = 0; i < sections.size(); ++i) {
        TavikAppear::apply(sections[i], static_cast<int>(i));
        page_->addContent(sections[i]);
    }

    connect(model_, &WorkLearnPageModel::changed, this, &WorkLearnPage::render);
    render();
}

WorkLearnPage::~WorkLearnPage() = default;

QWidget *WorkLearnPage::build(ShellPageContext &context) {
    AppServices &services = context.services;
    if (services.store == nullptr || services.activity == nullptr) return nullptr;
    Environment environment;
    environment.store = services.store;
    environment.activity = services.activity;
    if (DateContextStore *dates = services.dateContext) environment.clock = [dates] { return dates->now(); };
    environment.setInspectorSourceFocusID = context.setInspectorSourceFocusID;
    environment.onSelectTimelineItem = context.selectTimelineItem;
    auto *page = new WorkLearnPage(std::move(environment), context.selectedDate);
    PageShellHooks::attach(page, context, services.dateContext);
    return page;
}

void WorkLearnPage::registerWithShell() {
    PageRouting::registerPage(TavikDestination::workLearn, &WorkLearnPage::build, PageRefresh::observesOwnInputs);
}

void WorkLearnPage::setSelectedDate(Date date) {
    model_->setSelectedDate(date);
}

void WorkLearnPage::flushRendering() {
    model_->flush();
}

bool WorkLearnPage::returnFocus(const std::string &focusID) {
    return focus_->restoreFocus(QString::fromStdString(focusID));
}

const std::set<std::string> &WorkLearnPage::expandedRunIDs() const {
    return model_->expandedRunIDs();
}

void WorkLearnPage::toggleRun(const std::string &runID) {
    model_->toggleRun(runID);
}

void WorkLearnPage::render() {
    ++renders_;
    const WorkLearnPageModel::Figures &shown = model_->figures();
    header_->contextText()->setText(shown.headerDate);
    const WorkLearnFigures &figures = shown.day;

    DayPages::clearStack(distributionRows_);
    if (figures.categoryRows.empty()) {
        EmptyStateView::Content empty;
        empty.title = QStringLiteral("这一天还没有足够的分类证据。");
        empty.message = QStringLiteral("使用应用或浏览网页积累证据后，这里会给出时间分布。");
        empty.symbol = iconNamed("chart.bar");
        empty.showsChrome = false;
        stackOf(distributionRows_)->addWidget(new EmptyStateView(empty, distributionRows_));
    } else {
        for (std::size_t i = 0; i < figures.categoryRows.size(); ++i) {
            stackOf(distributionRows_)->addWidget(new WorkLearnCategoryRow(figures.categoryRows[i], distributionRows_));
            if (i + 1 < figures.categoryRows.size())
                stackOf(distributionRows_)->addWidget(new TavikRowDivider(0, 0, distributionRows_));
        }
        if (!figures.conflictsLine.isEmpty()) {
            auto *conflicts = new TavikText(figures.conflictsLine, {11}, AppTheme::warning(), distributionRows_);
            conflicts->setObjectName(QStringLiteral("conflicts"));
            stackOf(distributionRows_)->addWidget(conflicts);
        }
    }
    DayPages::showNewChildren(distributionRows_);

    DayPages::clearStack(evidenceRows_);
    stackOf(evidenceRows_)
        ->addWidget(new TavikValueRow(QStringLiteral("项目足迹"), figures.pipelineValue, QStringLiteral("项目数据管道"),
                                      Color::ink(), true, evidenceRows_));
    stackOf(evidenceRows_)
        ->addWidget(new TavikValueRow(QStringLiteral("实时足迹"), figures.liveValue, QStringLiteral("macOS 实时片段"),
                                      Color::ink(), true, evidenceRows_));
    stackOf(evidenceRows_)
        ->addWidget(new TavikValueRow(QStringLiteral("浏览来源"), figures.browseValue, QStringLiteral("浏览历史"),
                                      Color::ink(), false, evidenceRows_));
    DayPages::showNewChildren(evidenceRows_);

    TavikTimelineView::Inputs inputs;
    inputs.items = shown.items;
    inputs.nowSession = shown.nowSession;
    inputs.focusScope = QStringLiteral("timeline");
    inputs.materializeAllRows = false;
    inputs.expandedRunIDs = model_->expandedRunIDs();
    timeline_->setInputs(std::move(inputs));
}

void WorkLearnPage::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    page_->setGeometry(rect());
}

}  // namespace ZurevEdaveMac
