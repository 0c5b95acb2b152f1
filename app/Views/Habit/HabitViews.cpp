#include "app/Views/Habit/HabitViews.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>

#include "app/Capture/ActivityClassifier.h"
#include "app/Design/IconRegistry.h"
#include "app/Views/Habit/HabitPageModel.h"
#include "app/Views/Habit/HabitReviewFigures.h"
#include "app/Design/PageViews.h"

namespace ZurevEdaveMac {

namespace {

const FontSpec pillFont{12, QFont::Medium};
const FontSpec chipFont{12};

}  // namespace

// MARK: Rhythm

HabitCadenceMenu::HabitCadenceMenu(HabitPageModel &model, bool showsChevron, QWidget *parent)
    : QAbstractButton(parent), model_(model), showsChevron_(showsChevron) {
    setObjectName(showsChevron ? QStringLiteral("cadencePill") : QStringLiteral("cadenceLink"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        QMenu *menu = buildMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
    connect(&model_, &HabitPageModel::changed, this, [this] { refresh(); });
    refresh();
}

QString HabitCadenceMenu::label() const {
    return showsChevron_ ? QStringLiteral("回顾节奏 · ") +
                               HabitReviewFigures::cadenceLine(model_.figures().cadence, model_.figures().timePreset)
                         : QStringLiteral("更改频率 ↗");
}

void HabitCadenceMenu::refresh() {
    setAccessibleName(QStringLiteral("更改回顾节奏，当前") +
                      HabitReviewFigures::cadenceLine(model_.figures().cadence, model_.figures().timePreset));
    updateGeometry();
    update();
}

QMenu *HabitCadenceMenu::buildMenu() {
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cadenceMenu"));
    menu->addSection(QStringLiteral("回顾节奏"));
    for (HabitReviewCadence cadence : allHabitReviewCadences) {
        QAction *action = menu->addAction(HabitReviewFigures::escapedLabel(HabitReviewFigures::cadenceMenuLabel(cadence)));
        action->setCheckable(true);
        action->setChecked(model_.figures().cadence == cadence);
        HabitPageModel *model = &model_;
        connect(action, &QAction::triggered, menu, [model, cadence] { model->setCadence(cadence); });
    }
    menu->addSection(QStringLiteral("提醒时间"));
    for (HabitReviewTimePreset time : allHabitReviewTimePresets) {
        QAction *action = menu->addAction(HabitReviewFigures::escapedLabel(HabitReviewFigures::timeMenuLabel(time)));
        action->setCheckable(true);
        action->setChecked(model_.figures().timePreset == time);
        HabitPageModel *model = &model_;
        connect(action, &QAction::triggered, menu, [model, time] { model->setTimePreset(time); });
    }
    return menu;
}

QSize HabitCadenceMenu::sizeHint() const {
    const QFontMetricsF metrics(tavikFont(pillFont));
    const double text = metrics.horizontalAdvance(label());
    if (!showsChevron_) return {static_cast<int>(std::ceil(text)) + 2, static_cast<int>(lineHeight(12)) + 4};
    return {static_cast<int>(std::ceil(text + 24 + 8 + 10)), 34};
}

void HabitCadenceMenu::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = TavikEnv::isDark(this);
    p.setFont(tavikFont(pillFont));
    if (!showsChevron_) {
        p.setPen(AppTheme::accent().qcolor(dark));
        p.drawText(QRectF(rect()), Qt::AlignVCenter | Qt::AlignLeft, label());
        return;
    }
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Color::border().qcolor(dark), 1));
    p.setBrush(Color::surface().qcolor(dark));
    p.drawRoundedRect(box, 9, 9);
    p.setPen(Color::ink().qcolor(dark));
    const QRectF textRect = box.adjusted(12, 0, -12 - 8 - 10, 0);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, label());
    IconRegistry::paint(p, iconNamed("chevron.down"),
                        QRectF(box.right() - 12 - 10, box.center().y() - 5, 10, 10), 10,
                        Color::secondaryInk().qcolor(dark));
}

HabitRhythmPanel::HabitRhythmPanel(HabitPageModel &model, QWidget *parent)
    : TavikPanel(TavikPanelLevel::inline_, 18, std::nullopt, parent), model_(model) {
    setObjectName(QStringLiteral("rhythmPanel"));
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(8), TavikStack::Align::leading, this);
    QWidget *title = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, column);
    stackOf(title)->addWidget(new TavikIconWell(iconNamed("clock"), AppTheme::accent(), 32, title));
    stackOf(title)->addWidget(new TavikText(QStringLiteral("你的回顾节奏"), {14, QFont::DemiBold}, Color::ink(), title));
    stackOf(column)->addWidget(title);
    summary_ = new TavikText(QString(), {13}, Color::ink(), column);
    summary_->setObjectName(QStringLiteral("rhythmSummary"));
    stackOf(column)->addWidget(summary_);
    hint_ = new TavikText(QString(), {12}, Color::secondaryInk(), column);
    hint_->setObjectName(QStringLiteral("rhythmHint"));
    stackOf(column)->addWidget(hint_);
    next_ = new TavikText(QString(), {11}, Color::tertiaryInk(), column);
    next_->setObjectName(QStringLiteral("rhythmNext"));
    stackOf(column)->addWidget(next_);
    QWidget *menuBox = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::leading, column);
    stackOf(menuBox)->setPadding(0, 2, 0, 0);
    menu_ = new HabitCadenceMenu(model_, false, menuBox);
    stackOf(menuBox)->addWidget(menu_);
    stackOf(column)->addWidget(menuBox);
    addContent(column);
    connect(&model_, &HabitPageModel::changed, this, [this] { refresh(); });
    refresh();
}

void HabitRhythmPanel::refresh() {
    const HabitPageModel::Figures &figures = model_.figures();
    summary_->setText(HabitReviewFigures::cadenceLine(figures.cadence, figures.timePreset) +
                      QStringLiteral(" · 有问题才出现"));
    hint_->setText(HabitReviewFigures::cadenceHint(figures.cadence));
    const std::optional<std::string> &next = figures.nextReviewText;
    next_->setText(next ? QStringLiteral("下一次：") + QString::fromStdString(*next) : QString());
    next_->setVisible(next.has_value());
}

// MARK: Evidence

HabitEvidenceSections::HabitEvidenceSections(const std::vector<HabitEvidenceSection> &sections,
                                             std::function<void()> onOpenTimeline, QWidget *parent)
    : TavikView(parent) {
    setObjectName(QStringLiteral("evidenceSections"));
    auto *column = new TavikStack(TavikStack::Axis::vertical, this);
    column->setAlign(TavikStack::Align::fill);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        QWidget *block = todayStack(TavikStack::Axis::vertical, 3, TavikStack::Align::leading, this);
        stackOf(block)->setPadding(0, metric(8), 0, metric(8));
        stackOf(block)->addWidget(new TavikText(QString::fromStdString(sections[i].title), {11, QFont::DemiBold},
                                                Color::secondaryInk(), block));
        stackOf(block)->addWidget(
            new TavikText(QString::fromStdString(sections[i].headline), {13}, Color::ink(), block));
        stackOf(block)->addWidget(
            new TavikText(QString::fromStdString(sections[i].footnote), {10}, Color::tertiaryInk(), block));
        column->addWidget(block);
        if (i + 1 < sections.size()) {
            column->addWidget(new TavikRule(Color::border().opacity(0.6), this));
            ++rules_;
        }
    }
    auto *link = new TavikButton(QStringLiteral("到时间线查看这些记录 ↗"), linkAction(), this);
    link->setObjectName(QStringLiteral("openTimeline"));
    connect(link, &QAbstractButton::clicked, this, [onOpenTimeline] {
        if (onOpenTimeline) onOpenTimeline();
    });
    QWidget *linkRow = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::center, this);
    stackOf(linkRow)->setPadding(0, metric(6), 0, 0);
    link->setParent(linkRow);
    stackOf(linkRow)->addWidget(link);
    stackOf(linkRow)->addFlexibleSpace();
    column->addWidget(linkRow);
}

HabitEvidencePanel::HabitEvidencePanel(const HabitReviewCard &card, std::function<void()> onOpenTimeline,
                                       QWidget *parent)
    : TavikPanel(TavikPanelLevel::inline_, 18, std::nullopt, parent) {
    setObjectName(QStringLiteral("evidencePanel"));
    QWidget *header = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, this);
    stackOf(header)->addWidget(new TavikIconWell(iconNamed("magnifyingglass"), AppTheme::accent(), 32, header));
    stackOf(header)->addWidget(
        new TavikText(QStringLiteral("这条问题的依据"), {14, QFont::DemiBold}, Color::ink(), header));
    addContent(header);
    addContent(new TavikRule(Color::border().opacity(0.6), this));
    addContent(new HabitEvidenceSections(card.evidence, std::move(onOpenTimeline), this));
}

HabitExampleCell::HabitExampleCell(const HabitExample &example, QWidget *parent) : TavikView(parent) {
    setObjectName(QStringLiteral("exampleCell"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new TavikStack(TavikStack::Axis::horizontal, this);
    row->setStackSpacing(metric(8));
    row->setAlign(TavikStack::Align::center);
    row->setPadding(0, 0, metric(8), 0);
    const QString symbol = QString::fromStdString(ActivityClassifier::symbol(example.appName));
    auto *well = new TavikSymbol(IconRegistry::contains(symbol) ? symbol : iconNamed("app.dashed"), 11, QFont::Medium,
                                 AppTheme::accent(), this);
    well->setFrameWidth(22);
    well->setAutoFillBackground(false);
    row->addWidget(well);
    QWidget *texts = todayStack(TavikStack::Axis::vertical, 2, TavikStack::Align::fill, this);
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    first_ = new TavikText(QString::fromStdString(example.dateText) + QStringLiteral(" · ") +
                               QString::fromStdString(ActivityFormatter::time(example.duration)),
                           {12, QFont::Medium}, Color::ink(), texts);
    first_->setLineLimit(1);
    stackOf(texts)->addWidget(first_);
    second_ = new TavikText(QString::fromStdString(example.placeSummary) + QStringLiteral(" · ") +
                                QString::fromStdString(example.appName),
                            {11}, Color::secondaryInk(), texts);
    second_->setLineLimit(1);
    stackOf(texts)->addWidget(second_);
    row->addWidget(texts);
    setAccessibleName(first_->text() + QStringLiteral("，") + second_->text());
}

QString HabitExampleCell::firstLine() const {
    return first_->text();
}

QString HabitExampleCell::secondLine() const {
    return second_->text();
}

// MARK: Replies

HabitReplyChip::HabitReplyChip(const QString &reply, QWidget *parent) : QAbstractButton(parent), reply_(reply) {
    setObjectName(QStringLiteral("replyChip"));
    setText(HabitReviewFigures::escapedLabel(reply));
    setAccessibleName(reply);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize HabitReplyChip::sizeHint() const {
    const QFontMetricsF metrics(tavikFont(chipFont));
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(reply_))) + 20,
            static_cast<int>(std::ceil(lineHeight(12))) + 10};
}

void HabitReplyChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = TavikEnv::isDark(this);
    p.setOpacity(isDown() ? pressedLabelOpacity : 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Color::chip().qcolor(dark));
    const QRectF box(rect());
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(Color::ink().qcolor(dark));
    p.setFont(tavikFont(chipFont));
    // The reply itself, never the mnemonic-escaped button text.
    p.drawText(box.adjusted(10, 0, -10, 0), Qt::AlignCenter | Qt::TextSingleLine, reply_);
}

HabitReplyBox::HabitReplyBox(QWidget *parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("replyBox"));
    setPlaceholderText(QStringLiteral("用你自己的话告诉我……"));
    setAccessibleName(QStringLiteral("用自己的话补充或纠正 AI 的理解"));
    setTabChangesFocus(true);
    setFont(tavikFont({13}));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        setFixedHeight(sizeHint().height());
        updateGeometry();
    });
    setFixedHeight(sizeHint().height());
}

int HabitReplyBox::heightForLines(int lines) const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return lines * metrics.lineSpacing() + static_cast<int>(2 * document()->documentMargin()) + margins.top() +
           margins.bottom() + 2;
}

QSize HabitReplyBox::sizeHint() const {
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() ? std::max(1, block.layout()->lineCount()) : 1;
    return {300, heightForLines(std::clamp(lines, 2, 4))};
}

QSize HabitReplyBox::minimumSizeHint() const {
    return {80, heightForLines(2)};
}

void HabitReplyBox::keyPressEvent(QKeyEvent *event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A Return while the input method composes is the input method's.
    if (isReturn && composing_) {
        event->accept();
        return;
    }
    if (isReturn && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        Q_EMIT submitRequested();
        return;
    }
    if (isReturn && (event->modifiers() & Qt::ShiftModifier)) {
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void HabitReplyBox::inputMethodEvent(QInputMethodEvent *event) {
    // A commit only inserts text; sending waits for a Return of its own.
    composing_ = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

}  // namespace ZurevEdaveMac
