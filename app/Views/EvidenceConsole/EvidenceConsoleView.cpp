#include "app/Views/EvidenceConsole/EvidenceConsoleView.h"

#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Design/PageViews.h"
#include "app/Presentation/FieldCaret.h"

namespace ZurevEdaveMac {

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

}  // namespace

EvidenceConsoleView::EvidenceConsoleView(EvidenceConsoleModel::Stores stores, ZurevEdavePlatform::Date selectedDate,
                                         SelectItem onSelectTimelineItem, QWidget *parent)
    : TavikView(parent), onSelect_(std::move(onSelectTimelineItem)) {
    setObjectName(QStringLiteral("evidenceConsole"));
    ZazarStore *store = stores.store;
    ActivityStore *activity = stores.activity;
    AIAssistantStore *ai = stores.ai;
    model_ = new EvidenceConsoleModel(std::move(stores), selectedDate, this);
    refresh_ = new CoalescedRefresh([this] { render(); }, this);
    page_ = new TavikScrollPage(300, this);
    tick_ = new QTimer(this);
    tick_->setInterval(liveTickMilliseconds);
    // What may change the day's timeline asks for its build again; the
    // model's own changes (the editor, a build arriving) only draw.
    const auto dayMayHaveChanged = [this] {
        model_->dayMayHaveChanged();
        refresh_->request();
    };
    connect(tick_, &QTimer::timeout, this, dayMayHaveChanged);

    connect(model_, &EvidenceConsoleModel::changed, refresh_, &CoalescedRefresh::request);
    if (store != nullptr) {
        connect(store, &ZazarStore::dataChanged, this, dayMayHaveChanged);
        connect(store, &ZazarStore::localStateChanged, this, dayMayHaveChanged);
    }
    if (activity != nullptr) connect(activity, &ActivityStore::changed, this, dayMayHaveChanged);
    if (ai != nullptr)
        connect(ai, &AIAssistantStore::changed, this, [this] {
            model_->digestInputsMayHaveChanged();
            refresh_->request();
        });
    render();
}

EvidenceConsoleView::~EvidenceConsoleView() = default;

void EvidenceConsoleView::setSelectedDate(ZurevEdavePlatform::Date date) {
    model_->setSelectedDate(date);
}

void EvidenceConsoleView::flushRendering() {
    refresh_->flush();
    // The day's build under way arrives and is drawn, then the fingerprint
    // that drawing asked for.
    for (int round = 0; round < 3 && model_->waitForDay(); ++round) refresh_->flush();
}

void EvidenceConsoleView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::workspace().qcolor(dark()));
    p.fillRect(QRectF(0, 0, 1, height()), Color::separator().qcolor(dark()));
}

void EvidenceConsoleView::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    page_->setGeometry(rect());
}

void EvidenceConsoleView::environmentChanged() {
    restyle_ = true;
    refresh_->request();
    TavikView::environmentChanged();
}

void EvidenceConsoleView::updateTick() {
    // Only today's running session moves with the clock.
    if (data_.isToday) {
        if (!tick_->isActive()) tick_->start();
    } else {
        tick_->stop();
    }
}

void EvidenceConsoleView::render() {
    // New inputs of the day on screen are drawn once their build arrives;
    // until then the rows stay as they are.
    if (model_->refreshDay()) return;
    ++renders_;
    const bool editorHadFocus = editor_ != nullptr && editor_->hasFocus();
    const FieldCaret caret = editorHadFocus ? FieldCaret::of(*editor_) : FieldCaret{};
    EvidenceConsoleRender next = model_->render();
    // Every new session and every tick reads the queue again; with nothing to
    // confirm before and after, the card says what it said and stays as it is.
    const bool same = frame_ != nullptr && !restyle_ && data_.rows.empty() && next.rows.empty() &&
                      data_.headerDetail == next.headerDetail && data_.emptyText == next.emptyText;
    data_ = std::move(next);
    updateTick();
    if (same) return;
    restyle_ = false;
    editor_ = nullptr;
    if (frame_ != nullptr) {
        frame_->hide();
        frame_->deleteLater();
    }
    TavikPanelTitleContent title{QStringLiteral("需要你确认"), iconNamed("questionmark.circle"),
                                 qs(data_.headerDetail), AppTheme::warning(), std::nullopt};
    frame_ = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, nullptr);
    stackOf(frame_)->setPadding(metric(12));
    card_ = new TavikPanel(title, TavikPanelLevel::inline_, 14, std::nullopt, frame_);
    card_->setObjectName(QStringLiteral("reviewQueue"));
    // The column is 300 points wide: the title keeps its width and the count
    // beside it wraps to a second line rather than lose its end.
    if (auto *header = card_->findChild<TavikPanelTitle *>()) {
        if (header->titleText() != nullptr) header->titleText()->setNeverElided(true);
        if (header->detailText() != nullptr) header->detailText()->setLineLimit(0);
    }
    card_->contentLayout()->setAlign(TavikStack::Align::fill);
    card_->contentLayout()->setStackSpacing(metric(10));
    stackOf(frame_)->addWidget(card_);
    if (data_.rows.empty()) {
        QWidget *line = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::firstBaseline, card_);
        stackOf(line)->addWidget(new TavikSymbol(iconNamed("checkmark.circle"), 13, QFont::Medium, AppTheme::ok(), line));
        auto *empty = new TavikText(qs(data_.emptyText), {12}, Color::secondaryInk(), line);
        empty->setObjectName(QStringLiteral("consoleEmpty"));
        empty->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        stackOf(line)->addWidget(empty);
        card_->addContent(line);
    } else {
        for (std::size_t i = 0; i < data_.rows.size(); ++i) {
            card_->addContent(buildRow(data_.rows[i], card_));
            if (i + 1 < data_.rows.size()) card_->addContent(new TavikRowDivider(0, 0, card_));
        }
        auto *note = new TavikText(QStringLiteral("AI 的观察只针对这段记录；你可以用自己的话补充，或点行查看来源。"), {11},
                                   Color::tertiaryInk(), card_);
        card_->addContent(note);
    }
    page_->addContent(frame_);
    frame_->show();
    if (editor_ != nullptr && editorHadFocus) {
        caret.restoreIn(*editor_);
    } else if (editor_ != nullptr && focusEditor_) {
        editor_->setFocus(Qt::OtherFocusReason);
        editor_->end(false);
    }
    focusEditor_ = false;
}

QWidget *EvidenceConsoleView::buildRow(const EvidenceConsoleRow &row, QWidget *parent) {
    QWidget *block = todayStack(TavikStack::Axis::vertical, metric(6), TavikStack::Align::fill, parent);
    block->setObjectName(QStringLiteral("consoleRow"));
    block->setAccessibleDescription(QStringLiteral("点行查看详情；写一句补全说明，或不用管"));
    const ActivityTimelineItem item = row.item;
    const std::string title = item.title();

    QWidget *top = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::leading, nullptr);
    QWidget *texts = todayStack(TavikStack::Axis::vertical, 2, TavikStack::Align::fill, top);
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *titleText = new TavikText(qs(title), {13, QFont::Medium}, Color::ink(), texts);
    titleText->setObjectName(QStringLiteral("consoleRowTitle"));
    titleText->setLineLimit(1);
    stackOf(texts)->addWidget(titleText);
    auto *reason = new TavikText(qs(row.reason + " · " + row.timeRange), {11}, Color::secondaryInk(), texts);
    reason->setObjectName(QStringLiteral("consoleRowReason"));
    reason->setLineLimit(1);
    reason->setMinimumScaleFactor(0.85);
    stackOf(texts)->addWidget(reason);
    stackOf(top)->addWidget(texts);
    auto *length = new TavikText(qs(row.lengthText), {11, QFont::Normal, FontDesign::monospaced}, Color::secondaryInk(),
                                 top);
    length->setObjectName(QStringLiteral("consoleRowLength"));
    stackOf(top)->addWidget(length);
    auto *open = new TodayRowButton(top, 8, true, block);
    open->setObjectName(QStringLiteral("consoleRowOpen"));
    open->setAccessibleName(qs(title));
    connect(open, &QAbstractButton::clicked, this, [this, item] {
        const std::string focusID = model_->openDetail(item);
        // The shell replaces this column by the inspector: that happens
        // after the click has been handled, not inside it.
        QTimer::singleShot(0, this, [select = onSelect_, item, focusID] {
            if (select) select(item, focusID);
        });
    });
    stackOf(block)->addWidget(open);

    QWidget *bottom = todayStack(TavikStack::Axis::horizontal, metric(10), TavikStack::Align::center, block);
    if (model_->annotatingItemID() == item.id) {
        editor_ = new QLineEdit(bottom);
        editor_->setObjectName(QStringLiteral("consoleDraft"));
        editor_->setPlaceholderText(QStringLiteral("用自己的话补充或纠正这段活动"));
        editor_->setFont(tavikFont({12}));
        editor_->setText(qs(model_->draft()));
        editor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(editor_, &QLineEdit::textChanged, this,
                [this](const QString &text) { model_->setDraft(text.toStdString()); });
        connect(editor_, &QLineEdit::returnPressed, this, [this, item] { model_->saveQuickAnnotation(item); });
        stackOf(bottom)->addWidget(editor_);
        auto *save = new TavikButton(QStringLiteral("保存"), primaryCTA(), bottom);
        save->setObjectName(QStringLiteral("consoleSave"));
        connect(save, &QAbstractButton::clicked, this, [this, item] { model_->saveQuickAnnotation(item); });
        stackOf(bottom)->addWidget(save);
        auto *cancel = new TavikButton(QStringLiteral("取消"), linkAction(), bottom);
        cancel->setObjectName(QStringLiteral("consoleCancel"));
        connect(cancel, &QAbstractButton::clicked, this, [this] { model_->cancelAnnotating(); });
        stackOf(bottom)->addWidget(cancel);
    } else {
        auto *write = new TavikButton(QStringLiteral("写一句"), linkAction(), bottom);
        write->setObjectName(QStringLiteral("consoleWrite"));
        write->setSymbol(iconNamed("square.and.pencil"));
        write->setAccessibleName(QStringLiteral("为 ") + qs(title) + QStringLiteral(" 补充一句说明"));
        // An item without an annotation key has nowhere to keep a sentence.
        write->setEnabled(row.canAnnotate());
        connect(write, &QAbstractButton::clicked, this, [this, item] {
            focusEditor_ = true;
            model_->startAnnotating(item);
        });
        stackOf(bottom)->addWidget(write);
        auto *dismiss = new TavikButton(QStringLiteral("不用管"), linkAction(), bottom);
        dismiss->setObjectName(QStringLiteral("consoleDismiss"));
        dismiss->setAccessibleName(QStringLiteral("不用管：") + qs(title) + QStringLiteral(" 标记为已确认"));
        dismiss->setEnabled(row.canAnnotate());
        connect(dismiss, &QAbstractButton::clicked, this, [this, item] { model_->dismiss(item); });
        stackOf(bottom)->addWidget(dismiss);
        stackOf(bottom)->addFlexibleSpace(0);
    }
    stackOf(block)->addWidget(bottom);
    return block;
}

}  // namespace ZurevEdaveMac
