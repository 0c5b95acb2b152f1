#include "app/Views/Health/HealthPage.h"

#include <QKeyEvent>

#include "app/Capture/ActivityStore.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/SourceHealthPanel.h"
#include "app/Support/UserFacingError.h"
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
    : TavikView(parent), stores_(std::move(stores)), selectedDate_(selectedDate),
      onOpenSources_(std::move(onOpenSources)) {
    setObjectName(QStringLiteral("page-health"));
    setFocusPolicy(Qt::StrongFocus);
    refresh_ = new CoalescedRefresh([this] { render(); }, this);
    page_ = new TavikPage(920, 18, 20, 40, false, this);

    const auto openSources = [this] {
        if (onOpenSources_) onOpenSources_();
    };
    openSources_ = new TavikButton(QStringLiteral("查看数据源"), smallAction(false), this);
    openSources_->setObjectName(QStringLiteral("openSources"));
    connect(openSources_, &QAbstractButton::clicked, this, openSources);
    header_ = new PageHeader(QStringLiteral("健康"), QString::fromStdString(stores_.store->entry(selectedDate_).shortDate()),
                             std::nullopt, false, openSources_, this);

    TavikPanel *today = titledPanel(QStringLiteral("今日状态"), iconNamed("heart.text.square"), AppTheme::accent(), this);
    metricRow_ = todayStack(TavikStack::Axis::horizontal, metric(12), TavikStack::Align::leading, today);
    metricRow_->setObjectName(QStringLiteral("healthMetrics"));
    today->addContent(metricRow_);

    TavikPanel *mood = titledPanel(QStringLiteral("心情记录"), iconNamed("heart"), AppTheme::accent(), this);
    editor_ = new MoodScoreEditor(mood);
    mood->addContent(editor_);
    connect(editor_, &MoodScoreEditor::recordRequested, this, [this] {
        draft_.record();
        moodError_.reset();
        showDraft();
    });
    connect(editor_, &MoodScoreEditor::sliderWritten, this, [this](int value) {
        if (!draft_.write(value)) return;
        moodError_.reset();
        showDraft();
    });
    connect(editor_, &MoodScoreEditor::sliderPressed, this, [this] {
        draft_.press();
        showDraft();
    });
    connect(editor_, &MoodScoreEditor::cancelRequested, this, [this] {
        draft_.cancel();
        moodError_.reset();
        showDraft();
    });
    connect(editor_, &MoodScoreEditor::saveRequested, this, [this] { saveMood(); });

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

    const auto request = [this] { refresh_->request(); };
    if (stores_.store) connect(stores_.store, &ZazarStore::dataChanged, refresh_, request);
    if (stores_.activity) connect(stores_.activity, &ActivityStore::changed, refresh_, request);
    if (stores_.ingestion) connect(stores_.ingestion, &DataIngestionStore::changed, refresh_, request);
    if (stores_.location) connect(stores_.location, &LocationSourceStore::changed, refresh_, request);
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
    selectedDate_ = date;
    refresh_->request();
}

void HealthPage::flushRendering() {
    refresh_->flush();
}

ZazarEntry HealthPage::currentEntry() const {
    return stores_.store->entry(selectedDate_);
}

void HealthPage::render() {
    ++renders_;
    const ZazarEntry entry = currentEntry();
    const std::optional<std::int64_t> stored = HealthFigures::storedMood(entry);
    // The editor's reactions: a new day discards the edit and its error; a
    // new stored score is taken unless an edit is open.
    if (shownDay_ != entry.date) {
        draft_ = MoodScoreDraft::synchronised(stored);
        moodError_.reset();
    } else if (shownStoredMood_ != stored && !draft_.isEditing) {
        draft_ = MoodScoreDraft::synchronised(stored);
    }
    shownDay_ = entry.date;
    shownStoredMood_ = stored;
    showDraft();

    header_->contextText()->setText(QString::fromStdString(entry.shortDate()));

    const std::vector<HealthMetric> metrics = HealthFigures::metrics(entry);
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

    const std::vector<HealthEvidenceRow> rows = HealthFigures::evidence(entry);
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

    const HealthSourceInputs inputs = SourceHealthInputs::read(stores_.activity, stores_.ingestion, stores_.location,
                                                               stores_.clock ? stores_.clock() : Date::now());
    sources_->setItems(HealthFigures::sources(entry, inputs));
}

void HealthPage::showDraft() {
    editor_->show(draft_, moodError_);
}

void HealthPage::saveMood() {
    if (!draft_.canSave()) return;
    try {
        stores_.store->saveMood(currentEntry(), *draft_.value);
    } catch (const std::exception &error) {
        moodError_ = QStringLiteral("评分保存失败：") + QString::fromStdString(UserFacingError::message(error));
        showDraft();
        return;
    }
    draft_.saved();
    moodError_.reset();
    showDraft();
}

void HealthPage::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && draft_.isEditing) {
        draft_.cancel();
        moodError_.reset();
        showDraft();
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
