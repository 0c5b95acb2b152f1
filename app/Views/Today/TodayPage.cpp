#include "app/Views/Today/TodayPage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QComboBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityStore.h"
#include "app/Design/ChipFlow.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Diary/ZazarStore.h"
#include "app/Habits/HabitReviewStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Presentation/PageShellHooks.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/DateContext.h"
#include "app/Views/Today/DailyGoalControl.h"
#include "app/Design/PageViews.h"
#include "app/Presentation/TavikDayRibbon.h"
#include "platform/Calendar.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

TavikText *text(const QString &value, FontSpec font, ThemeColor color, QWidget *parent, int lineLimit = 0) {
    auto *view = new TavikText(value, font, std::move(color), parent);
    view->setLineLimit(lineLimit);
    return view;
}

TavikSymbol *symbol(const char *name, double size, QFont::Weight weight, ThemeColor color, QWidget *parent) {
    return new TavikSymbol(iconNamed(name), size, weight, std::move(color), parent);
}

// The sheet's dimmed layer; it swallows the clicks meant for the page.
class SheetScrim : public QWidget {
public:
    explicit SheetScrim(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 60));
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

class SheetFrame : public TavikView {
public:
    explicit SheetFrame(QWidget *parent) : TavikView(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Color::border().qcolor(dark()), 1));
        p.setBrush(Color::strongSurface().qcolor(dark()));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// The values a builder reads, each closed by a separator no text holds: two
// signatures are equal only when the builder would build the same.
class Signature {
public:
    explicit Signature(std::string_view kind) : text_(kind) { text_ += '\x1f'; }
    Signature &operator<<(std::string_view value) {
        text_ += value;
        text_ += '\x1f';
        return *this;
    }
    Signature &operator<<(const std::string &value) { return *this << std::string_view(value); }
    Signature &operator<<(const char *value) { return *this << std::string_view(value); }
    Signature &operator<<(const QString &value) { return *this << std::string_view(value.toUtf8().toStdString()); }
    Signature &operator<<(bool value) { return *this << std::string_view(value ? "1" : "0"); }
    Signature &operator<<(double value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        return *this << std::string_view(bytes, sizeof bytes);
    }
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

}  // namespace

TodayDashboardView::TodayDashboardView(TodayPageModel::Stores stores, Date selectedDate, int habitReviewPendingCount,
                                       Actions actions, QWidget *parent)
    : TavikView(parent),
      stores_(stores),
      actions_(std::move(actions)),
      habitReviewPendingCount_(habitReviewPendingCount) {
    setObjectName(QStringLiteral("page-today"));
    model_ = new TodayPageModel(stores, selectedDate, this);
    data_ = &model_->lastShown();
    refresh_ = new CoalescedRefresh([this] { render(); }, this);
    page_ = new TavikPage(920, 18, 20, 40, false, this);
    sections_ = todayStack(TavikStack::Axis::vertical, 18, TavikStack::Align::fill);
    page_->addContent(sections_);
    goalPanel_ = new TavikPanel(TavikPanelLevel::inline_, 12, std::nullopt, this);
    goal_ = new DailyGoalControl(*stores_.store, selectedDate, stores_.clock, goalPanel_);
    goalPanel_->addContent(goal_);
    briefPanel_ = new TavikPanel(TavikPanelTitleContent{QStringLiteral("AI 的今日判断"), iconNamed("sparkles"),
                                                         std::nullopt, AppTheme::accent(), std::nullopt},
                                 TavikPanelLevel::raised, std::nullopt, std::nullopt, sections_);
    briefPanel_->setObjectName(QStringLiteral("dayBrief"));
    // Shown by the first render, once its entry animation is in place.
    briefPanel_->hide();
    ribbon_ = new TavikDayRibbon({}, this);

    const auto request = [this] { refresh_->request(); };
    connect(model_, &TodayPageModel::changed, this, request);
    connect(stores_.store, &ZazarStore::dataChanged, this, request);
    connect(stores_.store, &ZazarStore::localStateChanged, this, request);
    connect(stores_.activity, &ActivityStore::changed, this, request);
    connect(stores_.ai, &AIAssistantStore::changed, this, request);
    if (stores_.ingestion != nullptr) connect(stores_.ingestion, &DataIngestionStore::changed, this, request);
    refresh_->request();
}

TodayDashboardView::~TodayDashboardView() = default;

QWidget *TodayDashboardView::build(ShellPageContext &context) {
    AppServices &services = context.services;
    if (services.store == nullptr || services.activity == nullptr || services.ai == nullptr) return nullptr;
    TodayPageModel::Stores stores;
    stores.store = services.store;
    stores.activity = services.activity;
    stores.ai = services.ai;
    stores.ingestion = services.ingestion;
    // The day's report goes through the AI store's daily tasks.
    if (DailyAnalysisRunner *runner = services.ai->dailyAnalysisRunner())
        stores.runDaily = [runner](const DailyAnalysisEvidence &evidence, std::function<void(bool)> done) {
            runner->runAnalysisDaily(evidence, std::move(done));
        };
    Actions actions;
    const auto navigate = context.navigate;
    actions.openTimeline = [navigate] {
        if (navigate) navigate(TavikDestination::timeline);
    };
    actions.openTimelineItem = context.openTimelineItem;
    actions.openJournal = context.openJournal;
    actions.selectTimelineItem = context.selectTimelineItem;
    actions.showCapture = context.showCapture;
    actions.openAsk = context.openAsk;
    actions.openFootprints = [navigate] {
        if (navigate) navigate(TavikDestination::footprints);
    };
    actions.openSettings = context.openSettings;
    actions.openHabitReview = [navigate] {
        if (navigate) navigate(TavikDestination::habitReview);
    };
    actions.setInspectorSourceFocusID = context.setInspectorSourceFocusID;
    auto *page =
        new TodayDashboardView(stores, context.selectedDate, context.habitReviewPendingCount, std::move(actions));
    // The habit review entry follows the cards that arrive while the page is shown.
    if (HabitReviewStore *habits = services.habits)
        connect(habits, &HabitReviewStore::changed, page,
                [page, habits] { page->setHabitReviewPendingCount(static_cast<int>(habits->pendingCards().size())); });
    // The inspector opened from an inbox row gives the focus back to it; another
    // day reaches the same page, which keeps what is not the day's.
    PageShellHooks::attach(page, context, services.dateContext);
    return page;
}

void TodayDashboardView::registerWithShell() {
    PageRouting::registerPage(TavikDestination::today, &TodayDashboardView::build, PageRefresh::observesOwnInputs);
}

void TodayDashboardView::setActions(Actions actions) {
    actions_ = std::move(actions);
}

void TodayDashboardView::setSelectedDate(Date date) {
    model_->setSelectedDate(date);
    goal_->setDate(date);
    refresh_->request();
}

void TodayDashboardView::setHabitReviewPendingCount(int count) {
    if (count == habitReviewPendingCount_) return;
    habitReviewPendingCount_ = count;
    refresh_->request();
}

void TodayDashboardView::flushRendering() {
    refresh_->flush();
    // The day's build under way arrives and is drawn.
    if (model_->isLoading()) {
        model_->flush();
        refresh_->flush();
    }
}

bool TodayDashboardView::returnFocus(const std::string &focusID) {
    refresh_->flush();
    const QString name = qs(focusID);
    for (auto *row : sections_->findChildren<TodayRowButton *>(name)) {
        if (!row->isVisibleTo(this)) continue;
        row->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void TodayDashboardView::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    if (!appeared_) {
        appeared_ = true;
        model_->appear();
    }
    refresh_->flush();
}

void TodayDashboardView::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    page_->setGeometry(rect());
    layoutSheet();
}

void TodayDashboardView::environmentChanged() {
    // Spacings and sizes are read when a widget is built: all of them are built again.
    reuse_.forget();
    refresh_->request();
    TavikView::environmentChanged();
}

void TodayDashboardView::render() {
    ++renders_;
    // An inbox row that holds keyboard focus keeps it through the rebuild.
    std::optional<std::string> focusedRow;
    if (QWidget *focused = QApplication::focusWidget();
        focused != nullptr && isAncestorOf(focused) && focused->objectName().startsWith(QLatin1String("today-review:")))
        focusedRow = focused->objectName().toStdString();
    data_ = &model_->shown();
    reuse_.begin();
    TavikStack *column = stackOf(sections_);
    column->setStackSpacing(metric(18));
    generate_ = nullptr;
    // A section shown while the render is half done lays out every layout
    // around it at once: the page's column would place the sections around
    // a new one not yet grown to its size, and then again, moving all below
    // it twice. The column waits for the whole render.
    struct ColumnWaits {
        TavikStack *column;
        explicit ColumnWaits(TavikStack *stack) : column(stack) { column->setEnabled(false); }
        ~ColumnWaits() { column->setEnabled(true); }
    };
    std::optional<ColumnWaits> waits(std::in_place, column);
    struct Section {
        QWidget *widget;
        int index;
    };
    std::vector<Section> shown = {
        {reportHeader(sections_), 0}, {dayBrief(sections_), 1}, {glanceHero(sections_), 2}, {insightRow(sections_), 3}};
    if (habitReviewPendingCount_ >= 1) shown.push_back({habitReviewEntry(sections_), 4});
    shown.push_back({evidenceInbox(sections_), 5});
    std::vector<QWidget *> widgets;
    for (const Section &section : shown) {
        // The sections come in once, when the page first shows its day.
        if (!animated_) TavikAppear::apply(section.widget, section.index);
        widgets.push_back(section.widget);
    }
    // The judgement panel is kept: it stays where it is, shown, with its shadow.
    reuse_.fill(column, widgets);
    // A layout shows a new child only a turn later; the render is whole now.
    for (const Section &section : shown)
        if (isVisible() || section.widget == briefPanel_) section.widget->show();
    reuse_.end({goalPanel_, ribbon_});
    waits.reset();
    // A kept container hears of a changed child one nesting level per turn of
    // the event loop: settled now, innermost first, the page never shows a
    // part gone for a turn.
    const QList<QWidget *> inner = sections_->findChildren<QWidget *>();
    for (auto widget = inner.crbegin(); widget != inner.crend(); ++widget)
        if (QLayout *layout = (*widget)->layout(); layout != nullptr && !(*widget)->isHidden()) layout->activate();
    stackOf(sections_)->activate();
    animated_ = true;
    syncCorrectionSheet();
    if (focusedRow && !returnFocus(*focusedRow)) setFocus(Qt::OtherFocusReason);
}

// MARK: Header

QWidget *TodayDashboardView::reportHeader(QWidget *parent) {
    const QString title = qs(TodayFigures::pageTitle(model_->selectedDate()));
    // Another day's build on its way: the page still shows the day before's, marked.
    const bool loadingDay = model_->isLoadingDay();
    Signature signature("header");
    signature << title << data_->isToday << loadingDay;
    if (data_->isToday) signature << data_->isTracking << data_->isRecordingPaused;
    QWidget *header = reuse_.take(signature.text(), [&] {
        QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(12), TavikStack::Align::leading, parent);
        row->setObjectName(QStringLiteral("todayHeader"));
        QWidget *left = todayStack(TavikStack::Axis::vertical, metric(3), TavikStack::Align::leading, row);
        QWidget *titleLine =
            todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::firstBaseline, left);
        stackOf(titleLine)->addWidget(
            text(title, {26, QFont::DemiBold, FontDesign::rounded}, Color::ink(), titleLine));
        if (data_->isToday) {
            auto *chip =
                new TodayCapsule(text(QStringLiteral("今天"), {10, QFont::DemiBold}, AppTheme::accent(), nullptr),
                                 AppTheme::accentSoft(), std::nullopt, metric(8), metric(3), titleLine);
            chip->setObjectName(QStringLiteral("todayChip"));
            stackOf(titleLine)->addWidget(chip);
            stackOf(titleLine)->addWidget(recordingStatusControl(titleLine));
        }
        stackOf(left)->addWidget(titleLine);
        QWidget *subtitle = text(loadingDay ? qs(std::string(TodayPageModel::loadingDayText)) : QStringLiteral("先读懂这一天，再回到每条记录"),
                                 {13}, Color::secondaryInk(), left, 2);
        subtitle->setObjectName(QStringLiteral("todaySubtitle"));
        stackOf(left)->addWidget(subtitle);
        stackOf(row)->addWidget(left);
        stackOf(row)->addFlexibleSpace(metric(12));
        QWidget *buttons = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, row);
        auto *ask = new TavikButton(QStringLiteral("询问这一天"), primaryCTA(), buttons);
        connect(ask, &QAbstractButton::clicked, this, [this] {
            if (actions_.openAsk) actions_.openAsk(QStringLiteral("这一天做了什么？"));
        });
        auto *journal = new TavikButton(QStringLiteral("写日记"), secondaryCTA(), buttons);
        connect(journal, &QAbstractButton::clicked, this, [this] {
            if (actions_.openJournal) actions_.openJournal();
        });
        auto *capture = new TavikButton(QStringLiteral("写一句"), secondaryCTA(), buttons);
        connect(capture, &QAbstractButton::clicked, this, [this] {
            if (actions_.showCapture) actions_.showCapture();
        });
        for (QWidget *button :
             {static_cast<QWidget *>(ask), static_cast<QWidget *>(journal), static_cast<QWidget *>(capture)})
            stackOf(buttons)->addWidget(button);
        stackOf(row)->addWidget(buttons);
        return row;
    });
    updateRecordingDetail(header);
    return header;
}

QWidget *TodayDashboardView::recordingStatusControl(QWidget *parent) {
    if (data_->isTracking && !data_->isRecordingPaused) {
        QWidget *content = todayStack(TavikStack::Axis::horizontal, metric(4), TavikStack::Align::center);
        stackOf(content)->addWidget(new TodayDot(6, AppTheme::recording(), content));
        stackOf(content)->addWidget(text(QStringLiteral("正在记录"), {10, QFont::DemiBold}, Color::ink(), content));
        auto *capsule = new TodayCapsule(content, Color::surface(), Color::border(), metric(8), metric(4), parent);
        capsule->setObjectName(QStringLiteral("recordingCapsule"));
        return capsule;
    }
    QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(4), TavikStack::Align::center, parent);
    row->setObjectName(QStringLiteral("recordingState"));
    stackOf(row)->addWidget(
        new StatusBadge(data_->isRecordingPaused ? QStringLiteral("按计划暂停") : QStringLiteral("已暂停"),
                        StatusTone::neutral, row));
    if (!data_->isTracking) {
        auto *start = new TavikButton(QStringLiteral("开始记录"), smallAction(false), row);
        connect(start, &QAbstractButton::clicked, model_, &TodayPageModel::startTracking);
        stackOf(row)->addWidget(start);
    }
    return row;
}

// The capsule's detail moves with every session: it is written into the
// capsule at each render, whether the header was built again or kept.
void TodayDashboardView::updateRecordingDetail(QWidget *header) {
    auto *capsule = header->findChild<TodayCapsule *>(QStringLiteral("recordingCapsule"));
    if (capsule == nullptr) return;
    // Shown only for today, whose live sessions this render has read.
    const QString detail = qs(data_->recordingDetail);
    capsule->setToolTip(plainTextToolTip(detail));
    capsule->setAccessibleName(QStringLiteral("正在记录。") + detail);
}

// MARK: AI judgement

QWidget *TodayDashboardView::dayBrief(QWidget *) {
    const TodaySnapshot &snapshot = data_->snapshot;
    const LocalDayReport &local = snapshot.localReport;
    const bool hasReport = data_->report.has_value();
    TavikPanel *panel = briefPanel_;
    // Kept across renders: only the parts whose values changed are built again.
    QWidget *brief = reuse_.take("brief", [&] {
        while (QLayoutItem *item = panel->contentLayout()->takeAt(0)) delete item;
        QWidget *column = todayStack(TavikStack::Axis::vertical, metric(12), TavikStack::Align::fill, panel);
        panel->addContent(column);
        // The panel is already shown: its new content shows now, not a turn later.
        column->show();
        return column;
    });
    std::vector<QWidget *> parts;

    parts.push_back(briefJudgement(brief));

    const QString sourceLine = hasReport
                                   ? QStringLiteral("AI 对记录的解释 · ") + qs(TodayReport::dailyReportSource(data_->daily))
                                   : qs(local.sourceLine);
    parts.push_back(reuse_.take((Signature("source") << sourceLine).text(), [&] {
        auto *source = text(sourceLine, {11}, Color::tertiaryInk(), brief);
        source->setObjectName(QStringLiteral("reportSource"));
        return source;
    }));
    parts.push_back(hasReport ? dailyMoments(brief) : reportInsights(brief));
    if (!snapshot.stats.conflicts.empty()) {
        const QString conflict = QStringLiteral("来源差异：") + qs(snapshot.stats.conflicts.front());
        parts.push_back(reuse_.take((Signature("conflict") << conflict).text(),
                                    [&] { return text(conflict, {11}, Color::secondaryInk(), brief); }));
    }
    if (hasReport)
        if (QWidget *links = dailyEvidenceLinks(brief)) parts.push_back(links);

    parts.push_back(briefActions(brief));

    if (model_->correctionSaved()) parts.push_back(briefCorrectionSaved(brief));
    parts.push_back(reuse_.take("footnote", [&] {
        return new SettingsFootnote(
            QStringLiteral("事实来自可核对记录；工作、学习或休闲是 AI 的推断。未记录的时间仍然未知。"), brief);
    }));
    reuse_.fill(stackOf(brief), parts);
    return panel;
}

// The day's judgement: the report's headline and blocks, or the local
// headline with what the model could add.
QWidget *TodayDashboardView::briefJudgement(QWidget *brief) {
    const LocalDayReport &local = data_->snapshot.localReport;
    const bool hasReport = data_->report.has_value();
    std::vector<TodayReport::ReportBlock> blocks;
    if (hasReport) blocks = TodayReport::reportBlocks(TodayReport::briefText(*data_->report, model_->isBriefExpanded()));
    const bool verified = !hasReport && data_->aiVerified;
    QString badge = QStringLiteral("AI 推断");
    if (!hasReport) {
        switch (local.kind) {
            case LocalDayReportKind::observedFacts:
                badge = QStringLiteral("事实摘要");
                break;
            case LocalDayReportKind::zazarArchive:
                badge = QStringLiteral("日记档案");
                break;
            case LocalDayReportKind::sourceSnapshot:
                badge = QStringLiteral("数据源摘要");
                break;
            case LocalDayReportKind::noEvidence:
                badge = QStringLiteral("证据不足");
                break;
        }
    }
    // The headline follows the day's sessions: it changes in place, so an
    // application switch does not build the section again and move the page.
    const QString headline = qs(hasReport ? data_->judgment.value_or(local.headline) : local.headline);
    Signature judgementSignature("judgement");
    judgementSignature << hasReport << badge;
    if (hasReport) {
        for (const TodayReport::ReportBlock &block : blocks) judgementSignature << block.isHeading << block.text;
    } else {
        judgementSignature << verified;
    }
    QWidget *judgementPart = reuse_.take(judgementSignature.text(), [&] {
        QWidget *judgement = todayStack(TavikStack::Axis::horizontal, metric(12), TavikStack::Align::leading, brief);
        QWidget *texts = todayStack(TavikStack::Axis::vertical, metric(8), TavikStack::Align::fill, judgement);
        texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        if (hasReport) {
            auto *line = text(headline, {25}, Color::ink(), texts);
            line->setObjectName(QStringLiteral("judgment"));
            stackOf(texts)->addWidget(line);
            // The report's section labels read as headings; its prose stays as typed.
            QWidget *body = todayStack(TavikStack::Axis::vertical, metric(6), TavikStack::Align::fill, texts);
            body->setObjectName(QStringLiteral("reportBody"));
            for (const TodayReport::ReportBlock &block : blocks) {
                auto *view = block.isHeading ? text(qs(block.text), {14, QFont::DemiBold}, Color::ink(), body)
                                             : text(qs(block.text), {14}, Color::secondaryInk(), body);
                view->setObjectName(block.isHeading ? QStringLiteral("reportHeading") : QStringLiteral("reportText"));
                if (!block.isHeading) view->setLineSpacing(5);
                stackOf(body)->addWidget(view);
            }
            stackOf(texts)->addWidget(body);
        } else {
            auto *line = text(headline, {23}, Color::ink(), texts);
            line->setObjectName(QStringLiteral("judgment"));
            stackOf(texts)->addWidget(line);
            stackOf(texts)->addWidget(text(
                verified ? QStringLiteral("我还没有生成对这一天的整体判断。可以结合已记录的活动、时间和可用地点线索，"
                                          "试着概括今天更像工作、学习还是休闲。")
                         : QStringLiteral(
                               "连接并验证 AI 模型后，我可以结合活动、时间和已有地点线索，尝试概括今天的生活节奏。"),
                {13}, Color::secondaryInk(), texts));
        }
        stackOf(judgement)->addWidget(texts);
        stackOf(judgement)->addFlexibleSpace(8);
        auto *status = new StatusBadge(badge, hasReport ? StatusTone::positive : StatusTone::neutral, judgement);
        status->setObjectName(QStringLiteral("reportBadge"));
        stackOf(judgement)->addWidget(status);
        return judgement;
    });
    if (auto *line = judgementPart->findChild<TavikText *>(QStringLiteral("judgment"))) line->setText(headline);
    return judgementPart;
}

// The report's actions: generate, expand, correct, and the last error.
QWidget *TodayDashboardView::briefActions(QWidget *brief) {
    const bool hasReport = data_->report.has_value();
    const bool loading = data_->daily && data_->daily->isLoading;
    const QString buttonTitle =
        qs(TodayReport::reportButtonTitle(data_->daily, data_->aiConfigured, data_->isToday,
                                          TodayFigures::selectedDateLabel(model_->selectedDate())));
    Signature actionsSignature("actions");
    actionsSignature << hasReport << loading << buttonTitle << model_->isBriefExpanded()
                     << model_->reportError().value_or("\x1e");
    QWidget *actions = reuse_.take(actionsSignature.text(), [&] {
        QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, brief);
        auto *generate = new TavikButton(buttonTitle, smallAction(false), row);
        generate->setObjectName(QStringLiteral("generateReport"));
        generate->setSymbol(iconNamed(hasReport ? "arrow.clockwise" : "sparkles"));
        generate->setEnabled(!loading);
        connect(generate, &QAbstractButton::clicked, this, [this] {
            if (!data_->aiConfigured) {
                if (actions_.openSettings) actions_.openSettings();
                return;
            }
            model_->generateDailyReport();
        });
        stackOf(row)->addWidget(generate);
        if (hasReport) {
            auto *expand =
                new TavikButton(model_->isBriefExpanded() ? QStringLiteral("收起") : QStringLiteral("展开完整解释"),
                                linkAction(), row);
            expand->setObjectName(QStringLiteral("expandReport"));
            connect(expand, &QAbstractButton::clicked, this,
                    [this] { model_->setBriefExpanded(!model_->isBriefExpanded()); });
            stackOf(row)->addWidget(expand);
            auto *correct = new TavikButton(QStringLiteral("改一改这个判断"), secondaryCTA(), row);
            correct->setObjectName(QStringLiteral("openCorrection"));
            correct->setSymbol(iconNamed("pencil"));
            connect(correct, &QAbstractButton::clicked, this, [this] { model_->openCorrection(data_->snapshot); });
            stackOf(row)->addWidget(correct);
        }
        if (model_->reportError()) {
            auto *error = text(qs(*model_->reportError()), {11}, AppTheme::warning(), row, 1);
            error->setObjectName(QStringLiteral("reportError"));
            stackOf(row)->addWidget(error);
        }
        return row;
    });
    generate_ = actions->findChild<QAbstractButton *>(QStringLiteral("generateReport"));
    return actions;
}

QWidget *TodayDashboardView::briefCorrectionSaved(QWidget *brief) {
    return reuse_.take("correctionSaved", [&] {
        QWidget *saved = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, brief);
        saved->setObjectName(QStringLiteral("correctionSaved"));
        stackOf(saved)->addWidget(text(QStringLiteral("已更新这条时间片；长期习惯需在习惯回顾中单独确认。"), {11},
                                       Color::secondaryInk(), saved));
        auto *habits = new TavikButton(QStringLiteral("去习惯回顾"), linkAction(), saved);
        connect(habits, &QAbstractButton::clicked, this, [this] {
            if (actions_.openHabitReview) actions_.openHabitReview();
        });
        stackOf(saved)->addWidget(habits);
        return saved;
    });
}

QWidget *TodayDashboardView::dailyMoments(QWidget *parent) {
    QWidget *column = reuse_.take("moments", [&] {
        QWidget *list = todayStack(TavikStack::Axis::vertical, metric(4), TavikStack::Align::fill, parent);
        list->setObjectName(QStringLiteral("dailyMoments"));
        return list;
    });
    std::vector<QWidget *> rows;
    rows.push_back(reuse_.take("moments.title", [&] {
        return text(QStringLiteral("支持这个判断的片段"), {11, QFont::Medium}, Color::secondaryInk(), column);
    }));
    for (const ActivityTimelineItem &item : TodayReport::moments(*data_->snapshot.timeline)) {
        const QString time = qs(TodayFigures::shortTime(item.start));
        const QString title = qs(TodayReport::momentTitle(item));
        const QString duration = qs(ActivityFormatter::time(item.duration()));
        const QString name = QStringLiteral("查看依据：") + qs(item.title()) + QStringLiteral("，") +
                             qs(ActivityFormatter::timeRange(item.start, item.end));
        const std::string id = item.id;
        rows.push_back(
            reuse_.take((Signature("moment") << id << time << title << duration << name).text(), [&] {
                QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center);
                stackOf(row)->addWidget(
                    text(time, {11, QFont::Normal, FontDesign::monospaced}, Color::tertiaryInk(), row));
                stackOf(row)->addWidget(text(title, {13}, Color::ink(), row, 1));
                stackOf(row)->addFlexibleSpace(4);
                stackOf(row)->addWidget(text(duration, {11}, Color::secondaryInk(), row));
                stackOf(row)->addWidget(symbol("arrow.up.right", 10, QFont::Medium, Color::tertiaryInk(), row));
                auto *button = new TodayRowButton(row, 8, false, column);
                button->setAccessibleName(name);
                connect(button, &QAbstractButton::clicked, this, [this, id] {
                    if (actions_.openTimelineItem) actions_.openTimelineItem(id);
                });
                return button;
            }));
    }
    reuse_.fill(stackOf(column), rows);
    return column;
}

QWidget *TodayDashboardView::reportInsights(QWidget *parent) {
    QWidget *column = reuse_.take("insights", [&] {
        QWidget *list = todayStack(TavikStack::Axis::vertical, metric(4), TavikStack::Align::fill, parent);
        list->setObjectName(QStringLiteral("reportInsights"));
        return list;
    });
    std::vector<QWidget *> rows;
    for (const DayInsight &insight : data_->snapshot.localReport.insights) {
        const QString kind = qs(TodayReport::insightKindLabel(insight.kind));
        const std::string id = TodayReport::insightItemID(insight.id);
        Signature signature("insight");
        signature << id << insight.kind << insight.timeRange << insight.title << insight.detail;
        rows.push_back(reuse_.take(signature.text(), [&] {
            QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::leading);
            QWidget *dotBox = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::leading, row);
            stackOf(dotBox)->setPadding(0, 6, 0, 0);
            stackOf(dotBox)->addWidget(
                new TodayDot(5, insight.kind == "needsReview" ? AppTheme::warning() : AppTheme::accent(), dotBox));
            stackOf(row)->addWidget(dotBox);
            QWidget *texts = todayStack(TavikStack::Axis::vertical, metric(4), TavikStack::Align::fill, row);
            texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            QWidget *line =
                todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::firstBaseline, texts);
            stackOf(line)->addWidget(text(qs(insight.timeRange), {11, QFont::Normal, FontDesign::monospaced},
                                          Color::tertiaryInk(), line));
            auto *title = text(qs(insight.title), {13, QFont::Medium}, Color::ink(), line, 2);
            title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            stackOf(line)->addWidget(title);
            stackOf(line)->addWidget(text(kind, {10}, Color::secondaryInk(), line));
            stackOf(texts)->addWidget(line);
            if (!insight.detail.empty())
                stackOf(texts)->addWidget(text(qs(insight.detail), {11}, Color::secondaryInk(), texts, 2));
            stackOf(row)->addWidget(texts);
            stackOf(row)->addFlexibleSpace(0);
            stackOf(row)->addWidget(symbol("arrow.up.right", 10, QFont::Medium, Color::tertiaryInk(), row));
            auto *button = new TodayRowButton(row, 8, false, column);
            button->setAccessibleName(kind + QStringLiteral("，") + qs(insight.timeRange) + QStringLiteral("，") +
                                      qs(insight.title) + QStringLiteral("，查看依据"));
            button->setToolTip(QStringLiteral("打开时间线中的依据"));
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                if (actions_.openTimelineItem) actions_.openTimelineItem(id);
            });
            return button;
        }));
    }
    reuse_.fill(stackOf(column), rows);
    return column;
}

QWidget *TodayDashboardView::dailyEvidenceLinks(QWidget *parent) {
    if (data_->evidence.empty()) return nullptr;
    Signature signature("evidence");
    for (const DailyEvidenceTarget &target : data_->evidence)
        signature << target.id << target.title << target.itemID.value_or("\x1e") << target.opensFootprints;
    return reuse_.take(signature.text(), [&] {
        QWidget *column = todayStack(TavikStack::Axis::vertical, metric(4), TavikStack::Align::fill, parent);
        column->setObjectName(QStringLiteral("evidenceLinks"));
        stackOf(column)->addWidget(text(QStringLiteral("AI 引用 %1 条可核对记录").arg(data_->evidence.size()), {11},
                                        Color::secondaryInk(), column));
        auto *chips = new QWidget(column);
        auto *flow = new ChipFlow(4, chips);
        for (const DailyEvidenceTarget &target : data_->evidence) {
            auto *chip = new FilterChip(qs(target.title), false, chips);
            chip->setObjectName(qs("evidence:" + target.id));
            connect(chip, &QAbstractButton::clicked, this, [this, target] {
                if (target.itemID) {
                    if (actions_.openTimelineItem) actions_.openTimelineItem(*target.itemID);
                } else if (target.opensFootprints) {
                    if (actions_.openFootprints) actions_.openFootprints();
                } else if (actions_.openJournal) {
                    actions_.openJournal();
                }
            });
            flow->addWidget(chip);
        }
        stackOf(column)->addWidget(chips);
        return column;
    });
}

// MARK: Hero numbers and breakdown

QWidget *TodayDashboardView::glanceHero(QWidget *parent) {
    const TodaySnapshot &snapshot = data_->snapshot;
    const double total = snapshot.timeline->totalDuration();
    const bool counted = total > 0;
    QWidget *panel = reuse_.take("hero", [&] {
        auto *hero = new TavikPanel(TavikPanelLevel::inline_, 18, AppTheme::accent(), parent);
        hero->setObjectName(QStringLiteral("glanceHero"));
        QWidget *column = todayStack(TavikStack::Axis::vertical, metric(16), TavikStack::Align::fill, hero);
        column->setObjectName(QStringLiteral("glanceHeroColumn"));
        hero->addContent(column);
        return hero;
    });
    auto *column = panel->findChild<QWidget *>(QStringLiteral("glanceHeroColumn"));
    const QString focusValue = counted ? qs(ActivityFormatter::time(snapshot.stats.focusTotal)) : QStringLiteral("—");
    const QString focusCaption = counted ? qs(TodayFigures::focusShareText(snapshot.stats.focusTotal, total))
                                         : QStringLiteral("暂时没有可计的片段");
    const QString recordedValue = counted ? qs(ActivityFormatter::time(total)) : QStringLiteral("—");
    const QString recordedCaption =
        QStringLiteral("%1 段活动 · %2 条快记").arg(snapshot.timeline->sessions.size()).arg(snapshot.captures.size());
    QStringList places;
    for (const std::string &place : data_->places) places << qs(place);
    const QString placesValue = places.isEmpty() ? QStringLiteral("未知") : QStringLiteral("%1 个").arg(places.size());
    const QString placesCaption =
        places.isEmpty() ? QStringLiteral("还没有已标注地点") : places.join(QStringLiteral(" · "));
    // The figures change at nearly every session: the row keeps its widgets
    // and only the texts that differ are set (and drawn) again.
    QWidget *stats = reuse_.take("hero.stats", [&] {
        QWidget *row = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::leading, column);
        const FontSpec large{30, QFont::DemiBold, FontDesign::rounded};
        const FontSpec small{18, QFont::DemiBold, FontDesign::rounded};
        auto *focus = new TodayHeroStat(QStringLiteral("专注投入"), focusValue, focusCaption, large, row);
        focus->setObjectName(QStringLiteral("heroFocus"));
        auto *recorded = new TodayHeroStat(QStringLiteral("已记录"), recordedValue, recordedCaption, small, row);
        recorded->setObjectName(QStringLiteral("heroRecorded"));
        auto *placeStat = new TodayHeroStat(QStringLiteral("地点线索"), placesValue, placesCaption, small, row);
        placeStat->setObjectName(QStringLiteral("heroPlaces"));
        stackOf(row)->addWidget(focus);
        stackOf(row)->addWidget(new TodayStatDivider(row));
        stackOf(row)->addWidget(recorded);
        stackOf(row)->addWidget(new TodayStatDivider(row));
        stackOf(row)->addWidget(placeStat);
        return row;
    });
    const auto figures = [stats](const char *name, const QString &value, const QString &caption) {
        if (auto *stat = stats->findChild<TodayHeroStat *>(QLatin1String(name))) stat->setFigures(value, caption);
    };
    figures("heroFocus", focusValue, focusCaption);
    figures("heroRecorded", recordedValue, recordedCaption);
    figures("heroPlaces", placesValue, placesCaption);
    // On this page the ribbon only shows the day: no scrubbing, no composed work.
    TavikDayRibbonInputs inputs;
    inputs.date = model_->selectedDate();
    // The rows are the snapshot's own, shared, not copied.
    inputs.items = SharedTimelineItems(snapshot.timeline, &snapshot.timeline->items);
    if (data_->isToday) inputs.now = stores_.clock ? stores_.clock() : Date::now();
    ribbon_->setInputs(std::move(inputs));
    reuse_.fill(stackOf(column), {stats, ribbon_});
    ribbon_->show();
    return panel;
}

QWidget *TodayDashboardView::insightRow(QWidget *parent) {
    QWidget *row = reuse_.take("insightRow", [&] {
        QWidget *line = todayStack(TavikStack::Axis::horizontal, metric(18), TavikStack::Align::leading, parent);
        QWidget *side = todayStack(TavikStack::Axis::vertical, metric(18), TavikStack::Align::fill, line);
        side->setObjectName(QStringLiteral("insightSide"));
        // Exactly 320 wide: it takes no share of the row's spare width.
        side->setFixedWidth(320);
        side->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        return line;
    });
    auto *side = row->findChild<QWidget *>(QStringLiteral("insightSide"), Qt::FindDirectChildrenOnly);
    QWidget *breakdown = timeBreakdown(row);
    breakdown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    reuse_.fill(stackOf(side), {goalPanel_, factsPanel(side)});
    goalPanel_->show();
    reuse_.fill(stackOf(row), {breakdown, side});
    return row;
}

QWidget *TodayDashboardView::timeBreakdown(QWidget *parent) {
    const TodaySnapshot &snapshot = data_->snapshot;
    const QString focusDetail =
        QStringLiteral("专注 ") + qs(ActivityFormatter::time(TodayFigures::workDuration(snapshot.stats)));
    const std::vector<TodayCategorySlice> slices = TodayFigures::categorySlices(snapshot.stats);
    const QString pipeline =
        QStringLiteral("管道汇总 ") + (snapshot.stats.pipelineTotal > 0
                                           ? qs(ActivityFormatter::time(snapshot.stats.pipelineTotal))
                                           : QStringLiteral("未知"));
    // Kept while the categories stay the same, in the same order: their
    // times and shares change in place at nearly every session.
    Signature signature("breakdown");
    signature << data_->isToday;
    for (const TodayCategorySlice &slice : slices) signature << slice.name << slice.usesTertiaryTint;
    QWidget *breakdown = reuse_.take(signature.text(), [&]() -> QWidget * {
        auto *panel = new TavikPanel(TavikPanelTitleContent{QStringLiteral("时间分布"), iconNamed("chart.bar"),
                                                            focusDetail, AppTheme::accent(), std::nullopt},
                                     TavikPanelLevel::inline_, std::nullopt, std::nullopt, parent);
        panel->setObjectName(QStringLiteral("timeBreakdown"));
        if (slices.empty()) {
            QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, panel);
            stackOf(row)->addWidget(symbol("hourglass", 13, QFont::Normal, Color::tertiaryInk(), row));
            stackOf(row)->addWidget(text((data_->isToday ? QStringLiteral("今天") : QStringLiteral("这一天")) +
                                             QStringLiteral("还没有可分类的时间记录。"),
                                         {13}, Color::secondaryInk(), row));
            panel->addContent(row);
            return panel;
        }
        QWidget *column = todayStack(TavikStack::Axis::vertical, metric(12), TavikStack::Align::fill, panel);
        for (const TodayCategorySlice &slice : slices)
            stackOf(column)->addWidget(
                new TodayCategoryBar(qs(slice.name), qs(slice.durationText),
                                     slice.usesTertiaryTint ? Color::tertiaryInk() : AppTheme::accent(),
                                     slice.fraction, column));
        QWidget *footer = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::firstBaseline, column);
        stackOf(footer)->setPadding(0, metric(2), 0, 0);
        auto *open = new TavikButton(QStringLiteral("打开时间线查看每个节点"), linkAction(), footer);
        connect(open, &QAbstractButton::clicked, this, [this] {
            if (actions_.openTimeline) actions_.openTimeline();
        });
        stackOf(footer)->addWidget(open);
        stackOf(footer)->addFlexibleSpace(metric(8));
        TavikText *pipelineText = text(pipeline, {11}, Color::tertiaryInk(), footer);
        pipelineText->setObjectName(QStringLiteral("breakdownPipeline"));
        stackOf(footer)->addWidget(pipelineText);
        stackOf(column)->addWidget(footer);
        panel->addContent(column);
        return panel;
    });
    if (auto *detail = breakdown->findChild<TavikText *>(QStringLiteral("panelTitleDetail"))) detail->setText(focusDetail);
    if (auto *line = breakdown->findChild<TavikText *>(QStringLiteral("breakdownPipeline"))) line->setText(pipeline);
    const QList<TodayCategoryBar *> bars = breakdown->findChildren<TodayCategoryBar *>();
    for (qsizetype index = 0; index < bars.size() && index < static_cast<qsizetype>(slices.size()); ++index) {
        const TodayCategorySlice &slice = slices[static_cast<std::size_t>(index)];
        bars[index]->setFigures(qs(slice.durationText), slice.fraction);
    }
    return breakdown;
}

QWidget *TodayDashboardView::factsPanel(QWidget *parent) {
    const TodaySnapshot &snapshot = data_->snapshot;
    const double entertainment = TodayFigures::entertainmentDuration(snapshot.stats);
    const QString healthValue = snapshot.entry.health ? QStringLiteral("部分") : QStringLiteral("未知");
    const QString healthDetail = qs(TodayFigures::healthSummary(snapshot.entry.health));
    const QString entertainmentDetail =
        entertainment > 0 ? QStringLiteral("视频/娱乐 ") + qs(ActivityFormatter::time(entertainment))
                          : (data_->isToday ? QStringLiteral("今天") : QStringLiteral("这一天")) +
                                QStringLiteral("没有可识别的娱乐片段");
    return reuse_.take((Signature("facts") << healthValue << healthDetail << entertainmentDetail).text(), [&] {
        auto *panel = new TavikPanel(TavikPanelTitleContent{QStringLiteral("更多事实"), iconNamed("list.bullet"),
                                                            std::nullopt, AppTheme::neutral(), std::nullopt},
                                     TavikPanelLevel::inline_, std::nullopt, std::nullopt, parent);
        panel->setObjectName(QStringLiteral("factsPanel"));
        QWidget *column = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, panel);
        stackOf(column)->addWidget(
            new TavikValueRow(QStringLiteral("健康"), healthValue, healthDetail, Color::ink(), true, column));
        stackOf(column)->addWidget(new TavikValueRow(QStringLiteral("娱乐与中断"), QStringLiteral("事实"),
                                                     entertainmentDetail, Color::ink(), true, column));
        stackOf(column)->addWidget(new TavikValueRow(QStringLiteral("足迹"), QStringLiteral("未知"),
                                                     QStringLiteral("连接位置来源后显示去过哪里、停留多久。"),
                                                     Color::ink(), false, column));
        // The short values are read whole; a long detail wraps beside them instead.
        for (TavikValueRow *row : column->findChildren<TavikValueRow *>()) {
            TavikText *value = row->valueText();
            value->setMinimumTextWidth(value->measure(-1).width());
        }
        panel->addContent(column);
        return panel;
    });
}

// MARK: Habit review and inbox

QWidget *TodayDashboardView::habitReviewEntry(QWidget *parent) {
    return reuse_.take((Signature("habits") << QString::number(habitReviewPendingCount_)).text(), [&] {
        auto *card = new TavikPanelSurface(TavikPanelLevel::inline_, 20);
        auto *row = new TavikStack(TavikStack::Axis::horizontal, card);
        row->setAlign(TavikStack::Align::center);
        row->setStackSpacing(metric(12));
        row->setPadding(metric(18), 0, metric(18), 0);
        row->setMinimumCrossLength(metric(56));
        row->addWidget(new TavikIconWell(iconNamed("sparkles"), AppTheme::accent(), 32, card));
        QWidget *texts = todayStack(TavikStack::Axis::vertical, metric(2), TavikStack::Align::leading, card);
        stackOf(texts)->addWidget(text(QStringLiteral("习惯回顾 · 有 %1 个观察想和你聊聊").arg(habitReviewPendingCount_),
                                       {13, QFont::DemiBold}, Color::ink(), texts));
        stackOf(texts)->addWidget(
            text(QStringLiteral("我从最近的记录里留意到一些和你有关的事"), {11}, Color::secondaryInk(), texts));
        row->addWidget(texts);
        row->addFlexibleSpace(metric(8));
        row->addWidget(symbol("chevron.right", 12, QFont::Medium, Color::tertiaryInk(), card));
        auto *button = new TodayRowButton(card, 20, false, parent);
        button->setObjectName(QStringLiteral("habitReviewEntry"));
        button->setAccessibleName(
            QStringLiteral("打开习惯回顾，有 %1 个观察想和你聊聊").arg(habitReviewPendingCount_));
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (actions_.openHabitReview) actions_.openHabitReview();
        });
        return button;
    });
}

QWidget *TodayDashboardView::evidenceInbox(QWidget *parent) {
    const QString header = qs(TodayInbox::headerDetail(data_->inbox.size()));
    const bool empty = data_->inbox.empty();
    Signature signature("inbox");
    signature << header << empty;
    if (empty) signature << TodayInbox::emptyText(data_->isToday);
    QWidget *panel = reuse_.take(signature.text(), [&] {
        auto *inbox = new TavikPanel(TavikPanelTitleContent{QStringLiteral("需要你确认"),
                                                            iconNamed("questionmark.circle"), header,
                                                            AppTheme::warning(), std::nullopt},
                                     TavikPanelLevel::inline_, std::nullopt, std::nullopt, parent);
        inbox->setObjectName(QStringLiteral("evidenceInbox"));
        if (empty) {
            QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, inbox);
            stackOf(row)->addWidget(symbol("checkmark.circle", 13, QFont::Normal, AppTheme::ok(), row));
            stackOf(row)->addWidget(text(qs(TodayInbox::emptyText(data_->isToday)), {13}, Color::secondaryInk(), row));
            inbox->addContent(row);
            return inbox;
        }
        QWidget *column = todayStack(TavikStack::Axis::vertical, metric(4), TavikStack::Align::fill, inbox);
        column->setObjectName(QStringLiteral("evidenceInboxRows"));
        inbox->addContent(column);
        return inbox;
    });
    if (empty) return panel;
    auto *column = panel->findChild<QWidget *>(QStringLiteral("evidenceInboxRows"));
    std::vector<QWidget *> rows;
    for (const TodayReviewRowModel &review : data_->inbox) rows.push_back(reviewRow(review, column));
    reuse_.fill(stackOf(column), rows);
    return panel;
}

// One inbox row, kept while its item shows the same: its click reads the
// item of the render at hand.
QWidget *TodayDashboardView::reviewRow(const TodayReviewRowModel &review, QWidget *parent) {
    const bool gap = review.item.kind == ActivityTimelineItem::Kind::gap;
    const QString title = qs(review.item.title());
    const QString detail = qs(review.detail);
    const std::string focusID = review.focusID;
    return reuse_.take((Signature("review") << focusID << gap << title << detail).text(), [&] {
        QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(12), TavikStack::Align::center);
        stackOf(row)->setPadding(metric(8), metric(9), metric(8), metric(9));
        stackOf(row)->addWidget(new TavikIconWell(iconNamed(gap ? "questionmark.circle" : "ellipsis.circle"),
                                                  AppTheme::warning(), 28, row));
        QWidget *texts = todayStack(TavikStack::Axis::vertical, 2, TavikStack::Align::fill, row);
        texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        stackOf(texts)->addWidget(text(title, {13, QFont::Medium}, Color::ink(), texts, 1));
        stackOf(texts)->addWidget(text(detail, {11}, Color::secondaryInk(), texts));
        stackOf(row)->addWidget(texts);
        stackOf(row)->addFlexibleSpace(metric(8));
        TavikSymbol *chevron = symbol("chevron.right", 10, QFont::DemiBold, Color::tertiaryInk(), row);
        stackOf(row)->addWidget(chevron);
        auto *button = new TodayRowButton(row, 12, true, parent);
        button->setObjectName(qs(focusID));
        button->setAccessibleName(title + QStringLiteral("，") + detail);
        connect(button, &TodayRowButton::hoverChanged, chevron,
                [chevron](bool hovered) { chevron->setColor(hovered ? AppTheme::accent() : Color::tertiaryInk()); });
        // A row taking focus names itself; focus leaving says nothing, as it
        // also leaves while the window is being taken down.
        connect(button, &TodayRowButton::focusChanged, this, [this, focusID](bool focused) {
            if (focused && actions_.setInspectorSourceFocusID) actions_.setInspectorSourceFocusID(focusID);
        });
        connect(button, &QAbstractButton::clicked, this, [this, button, focusID] {
            // The row holds the focus the inspector gives back.
            button->setFocus(Qt::OtherFocusReason);
            const auto shown = std::find_if(data_->inbox.begin(), data_->inbox.end(),
                                            [&](const TodayReviewRowModel &row) { return row.focusID == focusID; });
            if (shown != data_->inbox.end() && actions_.selectTimelineItem)
                actions_.selectTimelineItem(shown->item, focusID);
        });
        return button;
    });
}

// MARK: Correction sheet

void TodayDashboardView::syncCorrectionSheet() {
    const bool shows = model_->showsCorrectionSheet();
    if (!shows) {
        if (sheet_) {
            sheet_->deleteLater();
            sheet_ = nullptr;
            picker_ = nullptr;
            correctionField_ = nullptr;
            correctionSave_ = nullptr;
        }
        if (scrim_ != nullptr) scrim_->hide();
        sheetSnapshot_.reset();
        return;
    }
    if (sheet_) {
        // The sheet keeps the snapshot it was opened with; only the save
        // button follows the draft.
        const bool hasCandidates = picker_ != nullptr;
        correctionSave_->setEnabled(hasCandidates &&
                                    !ZurevEdavePlatform::Text::trimmed(model_->correctionDraft()).empty());
        return;
    }
    sheetSnapshot_ = data_->snapshot;
    if (scrim_ == nullptr) scrim_ = new SheetScrim(this);
    scrim_->show();
    scrim_->raise();
    auto *sheet = new SheetFrame(this);
    sheet->setObjectName(QStringLiteral("correctionSheet"));
    auto *column = new TavikStack(TavikStack::Axis::vertical, sheet);
    column->setAlign(TavikStack::Align::fill);
    column->setStackSpacing(metric(12));
    column->setPadding(18);
    column->addWidget(text(QStringLiteral("纠正今天的理解"), {17, QFont::DemiBold}, Color::ink(), sheet));
    column->addWidget(
        text(QStringLiteral("选择最相关的时间片，补充这段实际在做什么。保存后会更新这条时间片并重新理解当天；"
                            "若要形成长期习惯，还需到习惯回顾中确认。"),
             {13}, Color::secondaryInk(), sheet));
    std::vector<const ActivityTimelineItem *> candidates = TodayPageModel::correctionCandidates(*sheetSnapshot_);
    std::stable_sort(candidates.begin(), candidates.end(), [](auto a, auto b) { return a->start < b->start; });
    picker_ = nullptr;
    correctionField_ = nullptr;
    if (!candidates.empty()) {
        QWidget *pickerRow = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, sheet);
        stackOf(pickerRow)->addWidget(text(QStringLiteral("关联片段"), {13}, Color::ink(), pickerRow));
        picker_ = new QComboBox(pickerRow);
        picker_->setObjectName(QStringLiteral("correctionPicker"));
        picker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        for (const ActivityTimelineItem *item : candidates)
            picker_->addItem(qs(TodayFigures::shortTime(item->start) + " · " + item->title()), qs(item->id));
        picker_->setCurrentIndex(std::max(0, picker_->findData(qs(model_->correctionItemID()))));
        connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (picker_ != nullptr && index >= 0)
                model_->setCorrectionItemID(picker_->itemData(index).toString().toStdString());
        });
        stackOf(pickerRow)->addWidget(picker_);
        column->addWidget(pickerRow);
        correctionField_ = new QPlainTextEdit(sheet);
        correctionField_->setObjectName(QStringLiteral("correctionDraft"));
        correctionField_->setPlaceholderText(QStringLiteral("例如：这是个人项目，不是工作"));
        correctionField_->setFont(tavikFont({13}));
        correctionField_->setPlainText(qs(model_->correctionDraft()));
        const QFontMetricsF metrics(correctionField_->font());
        correctionField_->setMinimumHeight(static_cast<int>(2 * metrics.lineSpacing() + 14));
        correctionField_->setMaximumHeight(static_cast<int>(4 * metrics.lineSpacing() + 14));
        connect(correctionField_, &QPlainTextEdit::textChanged, this, [this] {
            if (correctionField_ != nullptr) model_->setCorrectionDraft(correctionField_->toPlainText().toStdString());
        });
        column->addWidget(correctionField_);
    } else {
        column->addWidget(text(QStringLiteral("今天还没有可标注的活动片段。"), {13}, Color::tertiaryInk(), sheet));
    }
    QWidget *buttons = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, sheet);
    stackOf(buttons)->addFlexibleSpace(0);
    auto *cancel = new TavikPlainButton(QStringLiteral("取消"), {13}, Color::secondaryInk(), buttons);
    cancel->setObjectName(QStringLiteral("cancelCorrection"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { model_->setShowsCorrectionSheet(false); });
    stackOf(buttons)->addWidget(cancel);
    auto *save = new TavikButton(QStringLiteral("保存并重新理解"), primaryCTA(), buttons);
    save->setObjectName(QStringLiteral("saveCorrection"));
    connect(save, &QAbstractButton::clicked, this, [this] {
        if (sheetSnapshot_) model_->saveCorrection(*sheetSnapshot_);
    });
    stackOf(buttons)->addWidget(save);
    column->addWidget(buttons);
    correctionSave_ = save;
    correctionSave_->setEnabled(picker_ != nullptr &&
                                !ZurevEdavePlatform::Text::trimmed(model_->correctionDraft()).empty());
    sheet_ = sheet;
    sheet->show();
    layoutSheet();
    sheet->raise();
    // The keys go to the sheet: the text to write, Escape to leave.
    sheet->setFocusPolicy(Qt::StrongFocus);
    if (correctionField_ != nullptr)
        correctionField_->setFocus(Qt::OtherFocusReason);
    else
        sheet->setFocus(Qt::OtherFocusReason);
}

void TodayDashboardView::keyPressEvent(QKeyEvent *event) {
    // Escape leaves the correction sheet as "取消" does; what was typed stays
    // in the draft.
    if (event->key() == Qt::Key_Escape && model_->showsCorrectionSheet()) {
        model_->setShowsCorrectionSheet(false);
        return;
    }
    TavikView::keyPressEvent(event);
}

void TodayDashboardView::layoutSheet() {
    if (scrim_ != nullptr) scrim_->setGeometry(rect());
    if (!sheet_) return;
    const int width = std::min(480, std::max(0, this->width() - 40));
    const int height = sheet_->layout()->heightForWidth(width);
    sheet_->setGeometry((this->width() - width) / 2, std::max(20, this->height() / 8), width, height);
}

}  // namespace ZurevEdaveMac
