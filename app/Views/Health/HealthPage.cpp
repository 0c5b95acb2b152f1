#include "app/Views/Health/HealthPage.h"

#include <QKeyEvent>

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/SourceHealthPanel.h"
#include "app/Views/Health/HealthViews.h"
#include "app/Presentation/DayPageParts.h"
#include "app/Design/PageViews.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {

TavikPanel *titledPanel(const QString &title, const QString &symbol, const ThemeColor &accent, QWidget *parent) {
    return new TavikPanel(TavikPanelTitleContent{title, symbol, std::nullopt, accent, std::nullopt},
                          TavikPanelLevel::inline_, std::nullopt, std::nullopt, parent);
}

}  // namespace

HealthPage::HealthPage(Stores stores, Date selectedDate, std::function<void()> onOpenSources, QWidget *parent)
    : TavikView(parent), onOpenSources_(std::move(onOpenSources)) {
    setObjectName(QStringLiteral("page-health"));
    setFocusPolicy(Qt::StrongFocus);
    model_ = new HealthPageModel(std::move(stores), selectedDate, this);
    page_ = new TavikPage(920, 18, 20, 40, false, this);

    const auto openSources = [this] {
        if (onOpenSources_) onOpenSources_();
    };
    openSources_ = new TavikButton(QStringLiteral("查看数据源"), smallAction(false), this);
    openSources_->setObjectName(QStringLiteral("openSources"));
    connect(openSources_, &QAbstractButton::clicked, this, openSources);
    header_ = new PageHeader(QStringLiteral("健康"), model_->figures().dateText, std::nullopt, false, openSources_,
                             this);

    TavikPanel *today = titledPanel(QStringLiteral("今日状态"), iconNamed("heart.text.square"), AppTheme::accent(), this);
    metricRow_ = todayStack(TavikStack::Axis::horizontal, metric(12), TavikStack::Align::leading, today);
    metricRow_->setObjectName(QStringLiteral("healthMetrics"));
    today->addContent(metricRow_);

    TavikPanel *mood = titledPanel(QStringLiteral("心情记录"), iconNamed("heart"), AppTheme::accent(), this);
    editor_ = new MoodScoreEditor(mood);
    mood->addContent(editor_);
    connect(editor_, &MoodScoreEditor::recordRequested, model_, &HealthPageModel::recordMood);
    connect(editor_, &MoodScoreEditor::sliderWritten, model_, [this](int value) { model_->writeMood(value); });
    connect(editor_, &MoodScoreEditor::sliderPressed, model_, &HealthPageModel::pressMood);
    connect(editor_, &MoodScoreEditor::cancelRequested, model_, &HealthPageModel::cancelMood);
    connect(editor_, &MoodScoreEditor::saveRequested, model_, &HealthPageModel::saveMood);

    sources_ = new SourceHealthPanel({}, openSources, this);

    TavikPanel *evidence =
        titledPanel(QStringLiteral("证据明细"), iconNamed("list.bullet"), AppTheme::accent(), this);
    evidenceRows_ = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, evidence);
    evidenceRows_->setObjectName(QStringLiteral("healthEvidence"));
    evidence->addContent(evidenceRows_);

    TavikPanel *boundary = titledPanel(QStringLiteral("边界"), iconNamed("info.circle"), AppTheme::warning(), this);
    boundary->addContent(new SettingsFootnote(
        QStringLiteral("健康数据只描述已采集的测量和用户主动记录，不生成医学判断。AI 解释不可用时，原始测量仍然保留。"),
        boundary));

    const std::vector<QWidget *> sections{header_, today, mood, sources_, evidence, boundary};
    for (std::size_t i = 0; i < sections.size(); ++i) {
        TavikAppear::apply(sections[i], static_cast<int>(i));
        page_->addContent(sections[i]);
    }

    connect(model_, &HealthPageModel::changed, this, &HealthPage::render);
    connect(model_, &HealthPageModel::draftChanged, this, &HealthPage::showDraft);
    render();
}

QWidget *HealthPage::build(ShellPageContext &context) {
    AppServices &services = context.services;
    if (services.store == nullptr || services.activity == nullptr) return nullptr;
    Stores stores;
    stores.store = services.store;
    stores.activity = services.activity;
    stores.ingestion = services.ingestion;
    stores.location = services.location;
    if (DateContextStore *dates = services.dateContext) stores.clock = [dates] { return dates->now(); };
    auto *page = new HealthPage(std::move(stores), context.selectedDate, [navigate = context.navigate] {
        if (navigate) navigate(TavikDestination::sources);
    });
    if (DateContextStore *dates = services.dateContext)
        connect(dates, &DateContextStore::selectedDateChanged, page,
                [page, dates] { page->setSelectedDate(dates->selectedDate()); });
    return page;
}

void HealthPage::registerWithShell() {
    PageRouting::registerPage(TavikDestination::health, &HealthPage::build, PageRefresh::observesOwnInputs);
}

void HealthPage::setSelectedDate(Date date) {
    model_->setSelectedDate(date);
}

void HealthPage::flushRendering() {
    model_->flush();
}

void HealthPage::render() {
    ++renders_;
    const HealthPageModel::Figures &figures = model_->figures();
    showDraft();

    header_->contextText()->setText(figures.dateText);

    const std::vector<HealthMetric> &metrics = figures.metrics;
    if (metrics != shownMetrics_) {
        shownMetrics_ = metrics;
        DayPages::clearStack(metricRow_);
        for (std::size_t i = 0; i < metrics.size(); ++i) {
            auto *stat = new TavikStat(metrics[i].title, metrics[i].value, metrics[i].detail,
                                       {22, QFont::DemiBold, FontDesign::monospaced}, metricRow_);
            stat->setObjectName(QStringLiteral("metric-") + metrics[i].title);
            stat->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            stackOf(metricRow_)->addWidget(stat);
            if (i + 1 < metrics.size()) stackOf(metricRow_)->addWidget(new TavikStatDivider(metricRow_));
        }
        DayPages::showNewChildren(metricRow_);
    }

    const std::vector<HealthEvidenceRow> &rows = figures.evidence;
    if (rows != shownEvidence_) {
        shownEvidence_ = rows;
        DayPages::clearStack(evidenceRows_);
        for (const HealthEvidenceRow &row : rows)
            stackOf(evidenceRows_)
                ->addWidget(new TavikValueRow(row.title, row.value, row.source,
                                              row.muted ? Color::secondaryInk() : AppTheme::accent(), row.showsDivider,
                                              evidenceRows_));
        DayPages::showNewChildren(evidenceRows_);
    }

    sources_->setItems(figures.sources);
}

void HealthPage::showDraft() {
    editor_->show(model_->moodDraft(), model_->moodError());
}

void HealthPage::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && model_->moodDraft().isEditing) {
        model_->cancelMood();
        event->accept();
        return;
    }
    TavikView::keyPressEvent(event);
}

void HealthPage::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    page_->setGeometry(rect());
}

}  // namespace ZurevEdaveMac
