#include "app/Views/Timeline/TimelinePage.h"
#include "app/Views/Timeline/TimelinePageRoute.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "app/Capture/ActivityStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageRouting.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Design/ChipFlow.h"
#include "app/Design/FocusRegistry.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/RoundedBox.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Design/Theme.h"
#include "app/Presentation/TavikDayRibbon.h"
#include "app/Presentation/TavikTimelineView.h"
#include "app/Presentation/TimelineDisplayList.h"
#include "app/Views/Timeline/TimelineDayOverview.h"
#include "app/Views/Timeline/TimelineAIDigestView.h"
#include "app/Presentation/TimelineRow.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

namespace {

// Sets the card's header unless the one it shows was made from the same
// texts and `accent` (the colour's name: colours do not compare). A new
// header is a widget shown into a page on screen, which asks the display
// server where the pointer is: a wait of the window's thread at every refresh
// (every keystroke in the journal, every stored session).
void setHeaderUnlessSame(TavikPanel *card, const TavikPanelTitleContent &header, QLatin1String accent,
                         std::optional<QStringList> &shown) {
    const QStringList made{header.title.value_or(QString()), header.systemImage.value_or(QString()),
                           header.detail.value_or(QString()), header.trailingText.value_or(QString()), accent};
    if (card->header() != nullptr && shown == made) return;
    shown = made;
    // The replaced title goes at the end of the turn; it must not show until then.
    if (QWidget *previous = card->header()) previous->hide();
    card->setHeader(new TavikPanelTitle(header));
    card->header()->show();
}

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

QWidget *stackWidget(TavikStack::Axis axis, double spacing, QWidget *parent = nullptr) {
    auto *widget = new QWidget(parent);
    auto *stack = new TavikStack(axis, widget);
    stack->setStackSpacing(spacing);
    return widget;
}

TavikStack *stackOf(QWidget *widget) {
    return static_cast<TavikStack *>(widget->layout());
}

// Takes a child out of its slot at once (its deletion follows).
template <typename Widget>
void discard(Widget *&widget) {
    if (!widget) return;
    if (QWidget *parent = widget->parentWidget(); parent && parent->layout()) parent->layout()->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

}  // namespace

TimelinePage::TimelinePage(TimelinePageModel::Environment environment, ZurevEdavePlatform::Date selectedDate,
                           QWidget *parent)
    : TavikView(parent), focus_(std::make_unique<FocusRegistry>()) {
    setObjectName(QStringLiteral("page-timeline"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    model_ = new TimelinePageModel(std::move(environment), selectedDate, this);

    auto *column = new TavikStack(TavikStack::Axis::vertical, this);
    column->setAlign(TavikStack::Align::fill);
    auto *band = new TavikHeaderBand(920, 16, false, this);
    buildHeader(band);
    column->addWidget(band);
    body_ = new TavikPageBody(920, 18, 0, 40, false, false, this);
    column->addWidget(body_);

    overviewSlot_ = stackWidget(TavikStack::Axis::vertical, 0);
    stackOf(overviewSlot_)->setAlign(TavikStack::Align::fill);
    body_->addContent(overviewSlot_);
    buildJournalCard();
    buildTimelineCard();
    retrospectiveSlot_ = stackWidget(TavikStack::Axis::vertical, 0);
    stackOf(retrospectiveSlot_)->setAlign(TavikStack::Align::fill);
    body_->addContent(retrospectiveSlot_);

    model_->setScroller([this](const TimelineScrollTarget &target, bool animated) { scroll(target, animated); });
    model_->setReduceMotion(TavikEnv::accessibility().reduceMotion);
    connect(model_, &TimelinePageModel::timelineChanged, this, &TimelinePage::refreshTimeline);
    connect(model_, &TimelinePageModel::selectionChanged, this, &TimelinePage::refreshDisplayed);
    connect(model_, &TimelinePageModel::displayedChanged, this, &TimelinePage::refreshDisplayed);
    journalRefresh_ = new CoalescedRefresh([this] { refreshJournal(); }, this);
    connect(model_, &TimelinePageModel::journalChanged, journalRefresh_, &CoalescedRefresh::request);
    connect(model_, &TimelinePageModel::digestChanged, this, &TimelinePage::refreshDigest);
    connect(model_, &TimelinePageModel::loadingChanged, this, &TimelinePage::refreshLoading);
    // The day's build is on its way: the page shows it when it arrives.
    refreshTimeline();
    refreshJournal();
}

TimelinePage::~TimelinePage() = default;

void TimelinePage::flush() {
    if (searchPause_->isActive()) {
        searchPause_->stop();
        model_->setQuery(search_->text().toStdString());
    }
    model_->flush();
    refreshTimeline();
    journalRefresh_->request();
    journalRefresh_->flush();
}

void TimelinePage::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    if (!event->spontaneous()) model_->appear();
}

void TimelinePage::hideEvent(QHideEvent *event) {
    TavikView::hideEvent(event);
    if (!event->spontaneous()) model_->disappear();
}

void TimelinePage::environmentChanged() {
    TavikView::environmentChanged();
    const double spacing = metric(18);
    body_->column()->setStackSpacing(spacing);
}

// MARK: Header

void TimelinePage::buildHeader(QWidget *band) {
    auto *capture = new TavikButton(QStringLiteral("写一句"), smallAction(false));
    capture->setSymbol(iconNamed("square.and.pencil"));
    capture->setToolTip(QStringLiteral("写下一句快记 (%1)").arg(shortcutLabel(AppShortcuts::writeNote())));
    connect(capture, &QAbstractButton::clicked, this, [this] {
        if (model_->environment().onShowCapture) model_->environment().onShowCapture();
    });
    header_ = new PageHeader(qs(TimelinePageTexts::title), qs(model_->subheadline(*model_->sharedTimeline())), std::nullopt,
                             false, capture);
    static_cast<TavikHeaderBand *>(band)->addContent(header_);
    ribbon_ = new TavikDayRibbon();
    // Each evaluation's timeline is the model's current one: a scrub reads it.
    ribbon_->setOnScrub([this](ZurevEdavePlatform::Date time) { model_->scrub(time, false); });
    ribbon_->setOnScrubCommit([this](ZurevEdavePlatform::Date time) { model_->scrub(time, true); });
    static_cast<TavikHeaderBand *>(band)->addContent(ribbon_);
}

// MARK: Journal card

void TimelinePage::buildJournalCard() {
    journalCard_ = new TavikPanel(TavikPanelTitleContent{}, TavikPanelLevel::inline_);
    journalCard_->setObjectName(QStringLiteral("journal-card"));
    // The card keeps its natural height: the page's spare height goes to the
    // timeline card below, never to an empty journal.
    journalCard_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *content = stackWidget(TavikStack::Axis::vertical, 12);
    stackOf(content)->setAlign(TavikStack::Align::fill);

    journalCollapsed_ = stackWidget(TavikStack::Axis::vertical, 12);
    journalPreview_ = new TavikText(QString(), FontSpec{14}, Color::ink(), journalCollapsed_);
    journalPreview_->setLineSpacing(5);
    journalPreview_->setLineLimit(4);
    stackOf(journalCollapsed_)->addWidget(journalPreview_);
    journalOpen_ = new TavikButton(QStringLiteral("写日记"), smallAction(false), journalCollapsed_);
    connect(journalOpen_, &QAbstractButton::clicked, this, [this] { model_->setJournalExpanded(true); });
    stackOf(journalCollapsed_)->addWidget(journalOpen_);
    stackOf(content)->addWidget(journalCollapsed_);

    journalExpanded_ = stackWidget(TavikStack::Axis::vertical, 12);
    stackOf(journalExpanded_)->setAlign(TavikStack::Align::fill);
    journalNotice_ = new TavikInlineNotice(
        iconNamed("exclamationmark.triangle"), qs(TimelinePageTexts::journalChangedElsewhere), AppTheme::warning(),
        qs(TimelinePageTexts::takeSavedJournal), [this] { model_->takeSavedJournal(); }, nullptr, journalExpanded_);
    journalNotice_->setObjectName(QStringLiteral("journal-changed-notice"));
    stackOf(journalExpanded_)->addWidget(journalNotice_);
    // The editor sits on the editor colour in a rounded frame with a hairline border.
    auto *editorBox = new RoundedBox(12, Color::editor(), Color::border(), journalExpanded_);
    editorBox->setObjectName(QStringLiteral("journal-editor-box"));
    auto *editorStack = new TavikStack(TavikStack::Axis::vertical, editorBox);
    editorStack->setAlign(TavikStack::Align::fill);
    editorStack->setPadding(4);
    editor_ = new QPlainTextEdit(editorBox);
    editor_->setObjectName(QStringLiteral("journal-editor"));
    editor_->setFont(tavikFont(FontSpec{14}));
    editor_->setPlaceholderText(QStringLiteral("写下一点值得回看的东西…"));
    editor_->setMinimumHeight(110);
    editor_->setMaximumHeight(180);
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    editorStack->addWidget(editor_);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = editor_->toPlainText().toStdString();
        if (text != model_->journalBuffer().text) model_->setJournalText(text);
    });
    stackOf(journalExpanded_)->addWidget(editorBox);

    auto *footer = stackWidget(TavikStack::Axis::horizontal, 8);
    stackOf(footer)->setAlign(TavikStack::Align::firstBaseline);
    auto *counts = stackWidget(TavikStack::Axis::vertical, 2);
    journalCount_ = new TavikText(QString(), FontSpec{11}, Color::secondaryInk(), counts);
    stackOf(counts)->addWidget(journalCount_);
    journalStatus_ = new TavikText(QString(), FontSpec{11}, Color::tertiaryInk(), counts);
    stackOf(counts)->addWidget(journalStatus_);
    stackOf(footer)->addWidget(counts);
    stackOf(footer)->addFlexibleSpace(8);
    discardButton_ = new TavikButton(QStringLiteral("丢弃草稿"), smallAction(false), footer);
    connect(discardButton_, &QAbstractButton::clicked, this, [this] { model_->askToDiscard(); });
    stackOf(footer)->addWidget(discardButton_);
    saveButton_ = new TavikButton(QStringLiteral("保存"), primaryCTA(), footer);
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { model_->saveJournal(); });
    stackOf(footer)->addWidget(saveButton_);
    doneButton_ = new TavikButton(QStringLiteral("完成"), smallAction(false), footer);
    connect(doneButton_, &QAbstractButton::clicked, this, [this] { model_->setJournalExpanded(false); });
    stackOf(footer)->addWidget(doneButton_);
    stackOf(journalExpanded_)->addWidget(footer);
    stackOf(content)->addWidget(journalExpanded_);

    journalError_ = new TavikText(QString(), FontSpec{11}, AppTheme::error(), content);
    stackOf(content)->addWidget(journalError_);
    journalCard_->addContent(content);
    body_->addContent(journalCard_);
}

void TimelinePage::refreshJournal() {
    ++journalRenders_;
    const JournalEditingBuffer buffer = model_->journalBuffer();
    const std::optional<std::string> detail = model_->journalDetail();
    TavikPanelTitleContent header;
    header.title = qs(model_->journalTitle());
    header.systemImage = iconNamed("square.and.pencil");
    if (detail) header.detail = qs(*detail);
    header.accent = buffer.isDirty ? AppTheme::warning() : AppTheme::neutral();
    setHeaderUnlessSame(journalCard_, header, QLatin1String(buffer.isDirty ? "warning" : "neutral"), journalHeader_);

    const bool expanded = model_->showsJournalEditor();
    journalCollapsed_->setVisible(!expanded);
    journalExpanded_->setVisible(expanded);
    if (buffer.text.empty()) {
        journalPreview_->setText(QStringLiteral("这一天还没有手记。写下一点值得回看的内容。"));
        journalPreview_->setFontSpec(FontSpec{13});
        journalPreview_->setColor(Color::secondaryInk());
        journalOpen_->setText(QStringLiteral("写日记"));
    } else {
        journalPreview_->setText(qs(buffer.text));
        journalPreview_->setFontSpec(FontSpec{14});
        journalPreview_->setColor(Color::ink());
        journalOpen_->setText(QStringLiteral("编辑日记"));
    }
    if (editor_->toPlainText().toStdString() != buffer.text) {
        const QSignalBlocker blocker(editor_);
        editor_->setPlainText(qs(buffer.text));
        editor_->moveCursor(QTextCursor::End);
    }
    journalNotice_->setVisible(model_->journalChangedNotice().has_value());
    journalCount_->setText(qs(model_->journalCountText()));
    const std::optional<std::string> status = model_->journalStatus();
    journalStatus_->setVisible(status.has_value());
    if (status) {
        journalStatus_->setText(qs(*status));
        journalStatus_->setAccessibleName(qs(*status));
        journalStatus_->setColor(status->find("失败") != std::string::npos ? AppTheme::error() : Color::tertiaryInk());
    }
    discardButton_->setVisible(buffer.isDirty);
    saveButton_->setVisible(buffer.isDirty);
    doneButton_->setVisible(!buffer.isDirty);
    journalError_->setVisible(model_->journalError().has_value());
    journalError_->setText(qs(model_->journalError().value_or("")));
    if (model_->showsDiscardConfirmation() && !discardShown_) confirmDiscard();
}

void TimelinePage::confirmDiscard() {
    discardShown_ = true;
    auto *box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("丢弃未保存的日记？"),
                        QStringLiteral("尚未保存的文字会被丢弃；已保存的日记不会改变。"), QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *discard = box->addButton(QStringLiteral("丢弃草稿"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("继续编辑"), QMessageBox::RejectRole);
    connect(box, &QMessageBox::finished, this, [this, box, discard] {
        discardShown_ = false;
        if (box->clickedButton() == discard)
            model_->confirmDiscard();
        else
            model_->cancelDiscard();
    });
    box->open();
}

// MARK: Timeline card

void TimelinePage::buildTimelineCard() {
    timelineCard_ = new TavikPanel(TavikPanelTitleContent{}, TavikPanelLevel::inline_, 8.0);
    timelineCard_->setObjectName(QStringLiteral("timeline-card"));
    timelineCard_->setMinimumHeight(380);
    auto *content = stackWidget(TavikStack::Axis::vertical, 0);
    stackOf(content)->setAlign(TavikStack::Align::fill);

    auto *picker = stackWidget(TavikStack::Axis::horizontal, 4);
    stackOf(picker)->setAlign(TavikStack::Align::center);
    stackOf(picker)->setPadding(8, 8, 8, 8);
    digestChip_ = new FilterChip(QStringLiteral("AI 整理"), true, picker);
    connect(digestChip_, &QAbstractButton::clicked, this, [this] { model_->showDigest(); });
    stackOf(picker)->addWidget(digestChip_);
    rawChip_ = new FilterChip(QStringLiteral("原始记录"), false, picker);
    connect(rawChip_, &QAbstractButton::clicked, this, [this] { model_->showRawTimeline(); });
    stackOf(picker)->addWidget(rawChip_);
    stackOf(picker)->addFlexibleSpace();
    pendingText_ = new TavikText(qs(TimelinePageTexts::pendingOrganise), FontSpec{10}, Color::tertiaryInk(), picker);
    stackOf(picker)->addWidget(pendingText_);
    stackOf(content)->addWidget(picker);
    stackOf(content)->addWidget(new TavikRule(Color::separator()));

    noticeSlot_ = stackWidget(TavikStack::Axis::vertical, 0);
    stackOf(noticeSlot_)->setAlign(TavikStack::Align::fill);
    stackOf(noticeSlot_)->setPadding(0, 8, 0, 0);
    stackOf(content)->addWidget(noticeSlot_);

    // List mode: toolbar, then the list or the empty state, then the note.
    toolbar_ = stackWidget(TavikStack::Axis::vertical, 8);
    stackOf(toolbar_)->setAlign(TavikStack::Align::fill);
    stackOf(toolbar_)->setPadding(8, 4, 8, 8);
    auto *searchRow = stackWidget(TavikStack::Axis::horizontal, 8);
    stackOf(searchRow)->setAlign(TavikStack::Align::center);
    search_ = new TavikSearchField(QStringLiteral("搜索节点、应用或窗口…"), QString(), iconNamed("magnifyingglass"),
                                   true, searchRow);
    search_->setMaximumWidth(280);
    // A keystroke only restarts the pause; the filter runs once typing rests.
    searchPause_ = new QTimer(this);
    searchPause_->setObjectName(QStringLiteral("timelineSearchPause"));
    searchPause_->setSingleShot(true);
    searchPause_->setInterval(searchPauseMilliseconds);
    connect(searchPause_, &QTimer::timeout, this, [this] { model_->setQuery(search_->text().toStdString()); });
    connect(search_, &TavikSearchField::textWritten, this, [this] { searchPause_->start(); });
    stackOf(searchRow)->addWidget(search_);
    stackOf(searchRow)->addFlexibleSpace();
    clearFilters_ = new TavikButton(QStringLiteral("清除筛选"), smallAction(false), searchRow);
    connect(clearFilters_, &QAbstractButton::clicked, this, [this] {
        searchPause_->stop();
        model_->clearFilters();
    });
    stackOf(searchRow)->addWidget(clearFilters_);
    stackOf(toolbar_)->addWidget(searchRow);
    chipRow_ = new QWidget(toolbar_);
    new ChipFlow(4, chipRow_);
    stackOf(toolbar_)->addWidget(chipRow_);
    stackOf(content)->addWidget(toolbar_);

    noMatchesSlot_ = stackWidget(TavikStack::Axis::vertical, 0);
    stackOf(noMatchesSlot_)->setAlign(TavikStack::Align::fill);
    stackOf(noMatchesSlot_)->setPadding(0, 16, 0, 16);
    stackOf(content)->addWidget(noMatchesSlot_);
    list_ = new TavikTimelineView(false, focus_.get(), content);
    TavikTimelineView::Actions listActions;
    listActions.onSelect = [this](const ActivityTimelineItem &item, const QString &focusID) {
        if (model_->environment().setInspectorSourceFocusID)
            model_->environment().setInspectorSourceFocusID(focusID.toStdString());
        model_->selectFromList(item, focusID.toStdString());
    };
    listActions.onWriteNote = [this] {
        if (model_->environment().onShowCapture) model_->environment().onShowCapture();
    };
    listActions.onToggleRun = [this](const ActivityTimelineItem &item) { model_->toggleRun(item); };
    list_->setActions(std::move(listActions));
    if (model_->environment().clock) list_->setClock(model_->environment().clock);
    stackOf(content)->addWidget(list_);
    foldingNote_ = new SettingsFootnote(QString(), content);
    stackOf(content)->addWidget(foldingNote_);

    digest_ = new TimelineAIDigestView(content);
    TimelineAIDigestView::Actions digestActions;
    digestActions.onSelectItem = [this](const ActivityTimelineItem &item) { model_->selectFromDigest(item); };
    digestActions.onOpenSettings = [this] {
        if (model_->environment().onOpenSettings) model_->environment().onOpenSettings();
    };
    digestActions.onOpenJournal = [this] { model_->openJournalFromDigest(); };
    digest_->setActions(std::move(digestActions));
    stackOf(content)->addWidget(digest_);

    timelineCard_->addContent(content);
    body_->addContent(timelineCard_);
}

void TimelinePage::refreshTimeline() {
    const std::shared_ptr<const ActivityTimeline> shared = model_->sharedTimeline();
    const ActivityTimeline &timeline = *shared;
    // A store change that leaves the day as it was (a session closing today
    // while another day is shown) gives the same build: what rests on the
    // day alone is not made again.
    const bool sameBuild = shared == shownTimeline_;
    shownTimeline_ = shared;
    refreshLoading();
    TavikDayRibbonInputs ribbon;
    ribbon.date = model_->selectedDate();
    ribbon.items = model_->sharedItems();
    if (model_->isToday()) ribbon.now = model_->now();
    if (!sameBuild) {
        // Read from the day's rows on the worker with the build.
        composedIDs_ = model_->shownComposedWorkItemIDs();
        if (!composedIDs_)
            composedIDs_ = std::make_shared<const std::set<std::string>>(model_->composedWorkItemIDs(timeline));
    }
    ribbon.composedWorkItemIDs = *composedIDs_;
    ribbon_->setInputs(std::move(ribbon));
    const bool today = model_->isToday();
    const bool written = !model_->writtenText().empty();
    if (!sameBuild || !overview_ || overviewToday_ != today || overviewWritten_ != written) {
        discard(overview_);
        if (const auto texts = model_->shownOverviewTexts(model_->selectedDate(), today, written); texts)
            overview_ = new TimelineDayOverview(*texts);
        else
            overview_ = new TimelineDayOverview(model_->selectedDate(), today, timeline, written);
        overviewToday_ = today;
        overviewWritten_ = written;
        stackOf(overviewSlot_)->addWidget(overview_);
        overview_->show();
    }

    const bool raw = model_->showsRawTimeline();
    TavikPanelTitleContent header;
    header.title = QStringLiteral("这一天");
    header.systemImage = iconNamed("list.bullet.indent");
    header.accent = AppTheme::accent();
    if (const std::optional<std::string> trailing = model_->cardTrailingText(timeline))
        header.trailingText = qs(*trailing);
    setHeaderUnlessSame(timelineCard_, header, QLatin1String("accent"), timelineHeader_);
    digestChip_->setSelected(!raw);
    rawChip_->setSelected(raw);

    // The notice shows in both modes.
    const std::optional<std::string> notice = model_->titleCaptureNotice();
    if (notice && !notice_) {
        notice_ = new TavikInlineNotice(
            iconNamed("text.magnifyingglass"), qs(*notice), AppTheme::warning(), QStringLiteral("打开权限"),
            [this] { model_->requestTitlePermission(); }, [this] { model_->dismissTitleCaptureNotice(); });
        stackOf(noticeSlot_)->addWidget(notice_);
        notice_->show();
    } else if (!notice && notice_) {
        discard(notice_);
    }
    noticeSlot_->setVisible(notice_ != nullptr);

    refreshDisplayed();
    refreshDigest();
    if (!sameBuild) refreshRetrospective(timeline);
}

void TimelinePage::refreshLoading() {
    // Another day's build on its way: the page still shows the day before's, marked.
    if (model_->isLoadingDay())
        header_->contextText()->setText(qs(TimelinePageTexts::monthDay(model_->selectedDate()) + " · " +
                                           TimelinePageTexts::loading));
    else
        header_->contextText()->setText(qs(model_->subheadline(*model_->sharedTimeline())));
}

void TimelinePage::refreshDisplayed() {
    const std::shared_ptr<const ActivityTimeline> shared = model_->sharedTimeline();
    const ActivityTimeline &timeline = *shared;
    const std::vector<ActivityTimelineItem> &displayed = model_->shownDisplayed();
    const bool raw = model_->showsRawTimeline();
    toolbar_->setVisible(raw);
    if (raw) refreshToolbar(timeline);
    const bool empty = displayed.empty();
    noMatchesSlot_->setVisible(raw && empty);
    discard(noMatches_);
    if (raw && empty) {
        const auto [title, message] = model_->noMatches(timeline);
        EmptyStateView::Content content;
        content.title = qs(title);
        content.message = qs(message);
        content.symbol = timeline.items.empty() ? iconNamed("clock") : iconNamed("line.3.horizontal.decrease.circle");
        content.showsChrome = false;
        noMatches_ = new EmptyStateView(content);
        stackOf(noMatchesSlot_)->addWidget(noMatches_);
        noMatches_->show();
    }
    list_->setVisible(raw && !empty);
    if (raw && !empty) {
        TavikTimelineView::Inputs inputs;
        // The day's own rows, not a copy: a busy day holds thousands.
        inputs.sharedItems = model_->sharedDisplayed();
        inputs.nowSession = model_->nowSession();
        inputs.selectedItemID = model_->selectedItemID();
        inputs.materializeAllRows = model_->materializeTimelineForFocus();
        inputs.expandedRunIDs = model_->expandedRunIDs();
        list_->setInputs(std::move(inputs));
    }
    const std::optional<std::string> note = model_->foldingNote(timeline);
    foldingNote_->setVisible(raw && !empty && note.has_value());
    foldingNote_->setText(qs(note.value_or("")));
}

void TimelinePage::refreshToolbar(const ActivityTimeline &timeline) {
    // Text still waiting for its pause is the user's, not a stale copy.
    if (!searchPause_->isActive() && search_->text().toStdString() != model_->query())
        search_->setText(qs(model_->query()));
    clearFilters_->setVisible(model_->hasActiveFilter());
    struct Chip {
        QString title;
        bool selected;
        std::function<void()> action;
    };
    std::vector<Chip> wanted;
    wanted.push_back({QStringLiteral("全部"), !model_->hasActiveFilter(), [this] { model_->clearFilters(); }});
    for (const std::string &category : timeline.categories())
        wanted.push_back({qs(category), model_->timelineCategory() == category,
                          [this, category] { model_->applyCategory(category); }});
    if (TimelinePageModel::hasFavorite(timeline))
        wanted.push_back(
            {QStringLiteral("收藏"), model_->timelineFavoritesOnly(), [this] { model_->toggleFavoritesOnly(); }});
    if (TimelinePageModel::hasNeedsReview(timeline))
        wanted.push_back(
            {QStringLiteral("待确认"), model_->timelineNeedsReviewOnly(), [this] { model_->toggleNeedsReviewOnly(); }});

    // Typing in the search field keeps the same chips: only their selection is set.
    const bool sameChips = std::equal(wanted.begin(), wanted.end(), chips_.begin(), chips_.end(),
                                      [](const Chip &chip, const FilterChip *shown) { return chip.title == shown->text(); });
    if (sameChips) {
        for (std::size_t index = 0; index < wanted.size(); ++index) chips_[index]->setSelected(wanted[index].selected);
        return;
    }
    QLayout *flow = chipRow_->layout();
    clearLayout(flow);
    chips_.clear();
    for (Chip &wantedChip : wanted) {
        auto *chip = new FilterChip(wantedChip.title, wantedChip.selected, chipRow_);
        connect(chip, &QAbstractButton::clicked, this, std::move(wantedChip.action));
        flow->addWidget(chip);
        chip->show();
        chips_.push_back(chip);
    }
}

void TimelinePage::refreshDigest() {
    const bool raw = model_->showsRawTimeline();
    pendingText_->setVisible(model_->showsPendingOrganise());
    digest_->setVisible(!raw);
    if (raw) return;
    // The day's rows are on their way: the digest follows with them.
    if (model_->isLoading()) return;
    TimelineAIDigestView::Inputs inputs;
    inputs.digest = model_->digest();
    inputs.isStale = model_->isDigestStale();
    inputs.isGenerating = model_->isGenerating();
    inputs.automaticAnalysisEnabled = model_->automaticAnalysisEnabled();
    inputs.hasVerifiedConnection = model_->hasVerifiedConnection();
    inputs.lastUpdated = model_->digestUpdatedAt();
    inputs.errorMessage = model_->digestError();
    // The AI store's changes come often and mostly leave the day's items as
    // they were: those are handed on and compared only after a new evaluation.
    if (digestEvaluation_ == model_->evaluationCount() && inputs.withoutRows() == digest_->inputs().withoutRows())
        return;
    inputs.foldedItems = model_->sharedFoldedItems();
    // A digest that came after the day's build: what is shown stays until its rows are made.
    inputs.layout = model_->digestLayoutFor(inputs.digest);
    if (!inputs.layout) return;
    digestEvaluation_ = model_->evaluationCount();
    // A row a scroll went to keeps its place on screen when the digest is
    // made again (its state or its rows changed); out of view, it is let go.
    QWidget *viewport = body_->scrollArea()->viewport();
    std::optional<int> standing;
    if (QWidget *row = digest_->revealedRow()) {
        const int y = row->mapTo(viewport, QPoint(0, 0)).y();
        if (y + row->height() > 0 && y < viewport->height())
            standing = y;
        else
            digest_->forgetRevealedItem();
    }
    digest_->setInputs(std::move(inputs));
    if (QWidget *row = standing ? digest_->revealedRow() : nullptr) body_->motion()->holdAt(row, *standing);
}

void TimelinePage::refreshRetrospective(const ActivityTimeline &timeline) {
    discard(retrospectiveCard_);
    retrospectiveSlot_->setVisible(!timeline.retrospectiveCaptures.empty());
    if (timeline.retrospectiveCaptures.empty()) return;
    TavikPanelTitleContent header;
    header.title = QStringLiteral("为这一天补记");
    header.systemImage = iconNamed("text.badge.plus");
    header.accent = AppTheme::neutral();
    retrospectiveCard_ = new TavikPanel(header, TavikPanelLevel::inline_);
    auto *content = stackWidget(TavikStack::Axis::vertical, 8);
    stackOf(content)->setAlign(TavikStack::Align::fill);
    stackOf(content)->addWidget(new TavikText(QStringLiteral("以下内容写于其他日期，未指定当天的发生时间。"),
                                              FontSpec{11}, Color::secondaryInk()));
    for (const QuickCapture &note : timeline.retrospectiveCaptures) {
        auto *entry = stackWidget(TavikStack::Axis::vertical, 4);
        stackOf(entry)->setPadding(0, 4, 0, 4);
        entry->setObjectName(qs(note.id.uuidString()));
        stackOf(entry)->addWidget(new TavikText(qs(note.text), FontSpec{13}, Color::ink()));
        const std::string written = ZurevEdavePlatform::DateFormat::monthDay(note.createdAt) + " " +
                                    ZurevEdavePlatform::DateFormat::shortTime(note.createdAt);
        stackOf(entry)->addWidget(new TavikText(qs("补记于 " + written), FontSpec{11}, Color::tertiaryInk()));
        stackOf(content)->addWidget(entry);
    }
    retrospectiveCard_->addContent(content);
    stackOf(retrospectiveSlot_)->addWidget(retrospectiveCard_);
    retrospectiveCard_->show();
}

// MARK: Scrolling

void TimelinePage::scroll(const TimelineScrollTarget &target, bool animated) {
    switch (target.kind) {
        case TimelineScrollTarget::Kind::journal:
            body_->scrollTo(journalCard_, ScrollAnchor::center, animated);
            return;
        case TimelineScrollTarget::Kind::timelinePanel:
            body_->scrollTo(timelineCard_, ScrollAnchor::top, false);
            return;
        case TimelineScrollTarget::Kind::row: {
            // The digest's rows stand for items: the one showing the line's,
            // with the rows above it that a scroll there shows or makes next
            // (half a screen above the row, and the screen above that), so
            // that it stands still as the rows near it are made. Farther up
            // the rows are estimates, which a scroll through would move: the
            // page goes there at once.
            if (digest_->isVisible()) {
                const double rowHeight = metric(TimelineAIDigestView::estimatedRowHeight);
                const int rowsAbove =
                    static_cast<int>(std::ceil(1.5 * body_->scrollArea()->viewport()->height() / rowHeight)) + 1;
                if (QWidget *row = digest_->revealItem(TimelineDisplayList::itemIDOfRow(target.rowID), rowsAbove))
                    body_->scrollTo(row, ScrollAnchor::center, false);
                return;
            }
            QWidget *row = list_->rowWidget(target.rowID);
            if (!row && list_->isVisible()) {
                // A line far down is built only when it comes into view:
                // build them all so that the scroll can reach it.
                TavikTimelineView::Inputs inputs = list_->inputs();
                inputs.materializeAllRows = true;
                list_->setInputs(std::move(inputs));
                row = list_->rowWidget(target.rowID);
            }
            if (row) body_->scrollTo(row, ScrollAnchor::center, animated);
            return;
        }
    }
}

QStringList TimelinePage::visibleTexts() const {
    QStringList texts;
    const QList<TavikText *> all = findChildren<TavikText *>();
    for (TavikText *text : all)
        if (text->isVisibleTo(this) && !text->text().isEmpty()) texts << text->text();
    return texts;
}

void registerTimelinePage() {
    PageRouting::registerPage(
        TavikDestination::timeline,
        [](ShellPageContext &context) -> QWidget * {
            AppServices &services = context.services;
            TimelinePageModel::Environment environment;
            environment.store = services.store;
            environment.activity = services.activity;
            environment.ingestion = services.ingestion;
            environment.ai = services.ai;
            environment.editor = context.journal;
            environment.feedback = services.feedback;
            if (services.hasDataStores()) environment.legacy = &AppDatabase::shared();
            environment.defaults = services.defaults;
            environment.setRequestedFocusItemID =
                [consume = context.consumeTimelineItemRequest](std::optional<std::string> id) {
                    if (!id && consume) consume();
                };
            environment.setShouldExpandJournalEditor = [consume = context.consumeJournalRequest](bool value) {
                if (!value && consume) consume();
            };
            environment.setInspectorSourceFocusID = context.setInspectorSourceFocusID;
            environment.onSelectTimelineItem = context.selectTimelineItem;
            environment.onShowCapture = context.showCapture;
            environment.onOpenSettings = context.openSettings;
            auto *page = new TimelinePage(std::move(environment), context.selectedDate);
            if (DateContextStore *dates = services.dateContext)
                QObject::connect(dates, &DateContextStore::selectedDateChanged, page,
                                 [page, dates] { page->model().setSelectedDate(dates->selectedDate()); });
            page->model().setRequestedFocusItemID(context.requestedTimelineItemID);
            page->model().setShouldExpandJournalEditor(context.shouldExpandJournalEditor);
            return page;
        },
        PageRefresh::observesOwnInputs);
}

}  // namespace ZurevEdaveMac
