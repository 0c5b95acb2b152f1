#include "app/Views/Habit/HabitReviewCardView.h"

#include <QPainter>

#include "app/Design/ChipFlow.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/ShellComponents.h"
#include "app/Views/Habit/HabitReviewFigures.h"
#include "app/Views/Habit/HabitViews.h"
#include "app/Presentation/DayPageParts.h"
#include "app/Design/PageViews.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

QString trimmed(const QString &text) {
    return qs(ZurevEdavePlatform::Text::trimmed(text.toStdString()));
}

// A rounded fill behind a column of children.
class FilledBox : public QWidget {
public:
    FilledBox(ThemeColor fill, double radius, QWidget *parent)
        : QWidget(parent), fill_(std::move(fill)), radius_(radius) {
        auto *stack = new TavikStack(TavikStack::Axis::vertical, this);
        stack->setAlign(TavikStack::Align::fill);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_.qcolor(TavikEnv::isDark(this)));
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    ThemeColor fill_;
    double radius_;
};

}  // namespace

HabitReviewCardView::HabitReviewCardView(Inputs inputs, Actions actions, QWidget *parent)
    : TavikPanel(TavikPanelLevel::inline_, std::nullopt, std::nullopt, parent), inputs_(std::move(inputs)),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("habitCard"));
    contentLayout()->setStackSpacing(metric(12));
    top_ = todayStack(TavikStack::Axis::vertical, metric(12), TavikStack::Align::fill, this);
    addContent(top_);

    replyGroup_ = todayStack(TavikStack::Axis::vertical, metric(6), TavikStack::Align::fill, this);
    reply_ = new HabitReplyBox(replyGroup_);
    connect(reply_, &HabitReplyBox::submitRequested, this, [this] { sendCustomText(); });
    connect(reply_, &QPlainTextEdit::textChanged, this, [this] { updateSendButton(); });
    stackOf(replyGroup_)->addWidget(reply_);
    QWidget *sendRow = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, replyGroup_);
    auto *note = new TavikText(QStringLiteral("你可以补充、纠正，也可以解释这段时间的例外。"), {11},
                               Color::secondaryInk(), sendRow);
    note->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(sendRow)->addWidget(note);
    send_ = new TavikButton(QStringLiteral("发送"), primaryCTA(), sendRow);
    send_->setObjectName(QStringLiteral("sendReply"));
    connect(send_, &QAbstractButton::clicked, this, [this] { sendCustomText(); });
    stackOf(sendRow)->addWidget(send_);
    stackOf(replyGroup_)->addWidget(sendRow);
    addContent(replyGroup_);

    bottom_ = todayStack(TavikStack::Axis::vertical, metric(10), TavikStack::Align::fill, this);
    addContent(bottom_);
    rebuild();
}

void HabitReviewCardView::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    rebuild();
}

void HabitReviewCardView::sendCustomText() {
    const QString text = trimmed(reply_->toPlainText());
    if (text.isEmpty() || inputs_.isResponding) return;
    if (actions_.onSendMessage) actions_.onSendMessage(text);
    reply_->clear();
}

void HabitReviewCardView::updateSendButton() {
    send_->setText(inputs_.isResponding ? QStringLiteral("正在理解…") : QStringLiteral("发送"));
    send_->setEnabled(!inputs_.isResponding && !trimmed(reply_->toPlainText()).isEmpty());
    send_->updateGeometry();
}

std::vector<HabitReplyChip *> HabitReviewCardView::chips() const {
    std::vector<HabitReplyChip *> result;
    for (HabitReplyChip *chip : bottom_->findChildren<HabitReplyChip *>())
        if (!chip->testAttribute(Qt::WA_WState_ExplicitShowHide) || chip->isVisibleTo(this)) result.push_back(chip);
    return result;
}

QStringList HabitReviewCardView::visibleTexts() const {
    QStringList texts;
    for (TavikText *text : findChildren<TavikText *>())
        if (text->isVisibleTo(this) && !text->text().isEmpty()) texts << text->text();
    return texts;
}

TavikButton *HabitReviewCardView::button(const QString &text) const {
    for (TavikButton *candidate : findChildren<TavikButton *>())
        if (candidate->text() == text && candidate->isVisibleTo(this)) return candidate;
    return nullptr;
}

QWidget *HabitReviewCardView::exampleWell(QWidget *parent) {
    auto *well = new FilledBox(Color::chip(), 12, parent);
    well->setObjectName(QStringLiteral("exampleWell"));
    stackOf(well)->setPadding(metric(12));
    stackOf(well)->setStackSpacing(metric(8));
    const HabitReviewCard &card = inputs_.card;
    const std::vector<HabitContextExample> contexts = card.contextExamples.value_or(std::vector<HabitContextExample>{});
    if (!contexts.empty()) {
        stackOf(well)->addWidget(
            new TavikText(QStringLiteral("我参考了这些日子"), {11, QFont::DemiBold}, Color::secondaryInk(), well));
        for (const HabitContextExample &example : contexts) {
            QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::leading, well);
            auto *date = new TavikText(qs(example.dateText), {12, QFont::DemiBold, FontDesign::monospaced},
                                       Color::ink(), row);
            date->setFixedWidth(42);
            stackOf(row)->addWidget(date);
            QWidget *texts = todayStack(TavikStack::Axis::vertical, 2, TavikStack::Align::fill, row);
            texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            QStringList parts;
            if (!example.timeText.empty()) parts << qs(example.timeText);
            if (!example.title.empty()) parts << qs(example.title);
            stackOf(texts)->addWidget(
                new TavikText(parts.join(QStringLiteral(" · ")), {12, QFont::Medium}, Color::ink(), texts));
            stackOf(texts)->addWidget(new TavikText(qs(example.summary), {11}, Color::secondaryInk(), texts));
            stackOf(row)->addWidget(texts);
            stackOf(well)->addWidget(row);
        }
        return well;
    }
    stackOf(well)->addWidget(
        new TavikText(QStringLiteral("AI 整理的例子"), {11, QFont::DemiBold}, Color::secondaryInk(), well));
    QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, well);
    row->setObjectName(QStringLiteral("exampleRow"));
    for (std::size_t i = 0; i < card.examples.size(); ++i) {
        stackOf(row)->addWidget(new HabitExampleCell(card.examples[i], row));
        if (i + 1 < card.examples.size()) {
            auto *divider = new QWidget(row);
            divider->setObjectName(QStringLiteral("exampleDivider"));
            divider->setFixedSize(1, 34);
            divider->setAutoFillBackground(true);
            QPalette palette = divider->palette();
            palette.setColor(QPalette::Window, Color::separator().qcolor(TavikEnv::isDark(this)));
            divider->setPalette(palette);
            stackOf(row)->addWidget(divider);
        }
    }
    stackOf(well)->addWidget(row);
    return well;
}

QWidget *HabitReviewCardView::transcript(QWidget *parent) {
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(6), TavikStack::Align::fill, parent);
    column->setObjectName(QStringLiteral("transcript"));
    for (const HabitReviewTurn &turn : inputs_.card.conversation.value_or(std::vector<HabitReviewTurn>{})) {
        const bool assistant = turn.role == HabitReviewTurn::Role::assistant;
        QWidget *row = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::leading, column);
        auto *bubble = new FilledBox(assistant ? Color::chip() : AppTheme::accentSoft(), 9, row);
        bubble->setObjectName(assistant ? QStringLiteral("assistantTurn") : QStringLiteral("userTurn"));
        stackOf(bubble)->setPadding(metric(10), metric(7), metric(10), metric(7));
        stackOf(bubble)->addWidget(new TavikText(qs(turn.text), {13}, Color::ink(), bubble));
        bubble->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        if (assistant) stackOf(row)->addFlexibleSpace(30);
        stackOf(row)->addWidget(bubble);
        if (!assistant) stackOf(row)->addFlexibleSpace(30);
        stackOf(column)->addWidget(row);
    }
    return column;
}

QWidget *HabitReviewCardView::answeredBlock(QWidget *parent) {
    auto *block = new FilledBox(AppTheme::accentSoft().opacity(0.55), 9, parent);
    block->setObjectName(QStringLiteral("answeredBlock"));
    auto *stack = stackOf(block);
    QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(10), TavikStack::Align::center, block);
    stackOf(row)->setPadding(metric(12), metric(10), metric(12), metric(10));
    const std::optional<HabitAnswerKind> kind = inputs_.card.answerKind;
    const bool skipped = kind == HabitAnswerKind::skip;
    stackOf(row)->addWidget(new TavikSymbol(skipped ? iconNamed("clock") : iconNamed("checkmark.circle.fill"), 14,
                                            QFont::Medium, skipped ? AppTheme::neutral() : AppTheme::ok(), row));
    QWidget *texts = todayStack(TavikStack::Axis::vertical, 2, TavikStack::Align::leading, row);
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QString title = QStringLiteral("这段交流已整理");
    if (skipped) title = QStringLiteral("已记下，暂时不打扰");
    if (kind == HabitAnswerKind::longTermRule) title = QStringLiteral("我会记住这条习惯");
    stackOf(texts)->addWidget(new TavikText(title, {13, QFont::DemiBold}, Color::ink(), texts));
    if (inputs_.card.answerScopeText)
        stackOf(texts)->addWidget(
            new TavikText(qs(*inputs_.card.answerScopeText), {11}, Color::secondaryInk(), texts));
    stackOf(row)->addWidget(texts);
    auto *undo = new TavikButton(QStringLiteral("撤销"), linkAction(), row);
    undo->setAccessibleName(QStringLiteral("撤销这条回答"));
    connect(undo, &QAbstractButton::clicked, this, [this] {
        if (actions_.onUndo) actions_.onUndo();
    });
    stackOf(row)->addWidget(undo);
    stack->addWidget(row);
    return block;
}

void HabitReviewCardView::rebuild() {
    const HabitReviewCard &card = inputs_.card;
    const bool pending = card.isPending();
    const bool visible = isVisible();
    DayPages::clearStack(top_);
    DayPages::clearStack(bottom_);

    QWidget *header = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, top_);
    stackOf(header)->addWidget(new TavikCapsuleBadge(
        card.kind == HabitCardKind::fact ? QStringLiteral("事实补充") : QStringLiteral("个人观察"), header));
    stackOf(header)->addFlexibleSpace();
    if (inputs_.positionText) {
        auto *position = new TavikText(*inputs_.positionText, {11, QFont::Medium}, Color::tertiaryInk(), header);
        position->setObjectName(QStringLiteral("positionText"));
        stackOf(header)->addWidget(position);
    }
    stackOf(top_)->addWidget(header);
    QWidget *question = todayStack(TavikStack::Axis::vertical, metric(4), TavikStack::Align::fill, top_);
    auto *questionText = new TavikText(qs(card.question), {17, QFont::DemiBold}, Color::ink(), question);
    questionText->setObjectName(QStringLiteral("question"));
    stackOf(question)->addWidget(questionText);
    stackOf(question)->addWidget(new TavikText(qs(card.lead), {13}, Color::secondaryInk(), question));
    stackOf(top_)->addWidget(question);
    stackOf(top_)->addWidget(exampleWell(top_));
    if (card.conversation && !card.conversation->empty()) stackOf(top_)->addWidget(transcript(top_));

    replyGroup_->setVisible(pending);
    updateSendButton();

    if (pending) {
        if (inputs_.errorText) {
            auto *error = new TavikText(qs(*inputs_.errorText), {12}, AppTheme::warning(), bottom_);
            error->setObjectName(QStringLiteral("cardError"));
            stackOf(bottom_)->addWidget(error);
        }
        const std::vector<std::string> replies = card.suggestedReplies.value_or(std::vector<std::string>{});
        if (!replies.empty()) {
            stackOf(bottom_)->addWidget(new TavikText(QStringLiteral("也可以从这些说法开始"), {11, QFont::DemiBold},
                                                      Color::secondaryInk(), bottom_));
            auto *chips = new QWidget(bottom_);
            chips->setObjectName(QStringLiteral("replyChips"));
            auto *flow = new ChipFlow(4, chips);
            for (const std::string &reply : replies) {
                auto *chip = new HabitReplyChip(qs(reply), chips);
                connect(chip, &QAbstractButton::clicked, this, [this, text = qs(reply)] {
                    if (actions_.onSendMessage) actions_.onSendMessage(text);
                });
                flow->addWidget(chip);
            }
            stackOf(bottom_)->addWidget(chips);
        }
        if (card.ruleSuggestion && !card.ruleSuggestion->empty()) {
            auto *suggestion = new TavikPanel(TavikPanelLevel::inline_, 18, std::nullopt, bottom_);
            suggestion->setObjectName(QStringLiteral("ruleSuggestion"));
            suggestion->addContent(new TavikText(QStringLiteral("我可以这样记住"), {11, QFont::DemiBold},
                                                 Color::secondaryInk(), suggestion));
            suggestion->addContent(new TavikText(qs(*card.ruleSuggestion), {13}, Color::ink(), suggestion));
            QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(10), TavikStack::Align::center, suggestion);
            auto *accept = new TavikButton(QStringLiteral("记住这点"), primaryCTA(), row);
            connect(accept, &QAbstractButton::clicked, this, [this] {
                if (actions_.onAcceptRuleSuggestion) actions_.onAcceptRuleSuggestion();
            });
            stackOf(row)->addWidget(accept);
            auto *note = new TavikText(QStringLiteral("只在你确认后，才会用于以后类似情境。"), {11},
                                       Color::secondaryInk(), row);
            note->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            stackOf(row)->addWidget(note);
            suggestion->addContent(row);
            stackOf(bottom_)->addWidget(suggestion);
        }
        QWidget *footer = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, bottom_);
        auto *toggle = new TavikButton(inputs_.showsInlineEvidence ? QStringLiteral("收起依据")
                                                                   : QStringLiteral("查看全部依据 ↗"),
                                       linkAction(), footer);
        toggle->setObjectName(QStringLiteral("toggleEvidence"));
        connect(toggle, &QAbstractButton::clicked, this, [this] {
            if (actions_.onToggleEvidence) actions_.onToggleEvidence();
        });
        stackOf(footer)->addWidget(toggle);
        stackOf(footer)->addFlexibleSpace();
        stackOf(footer)->addWidget(
            new TavikText(QStringLiteral("回答会用于改进后续理解 · 可撤销"), {11}, Color::tertiaryInk(), footer));
        stackOf(bottom_)->addWidget(footer);
        if (inputs_.showsInlineEvidence) {
            auto *sections = new HabitEvidenceSections(card.evidence, actions_.onOpenTimeline, bottom_);
            stackOf(bottom_)->addWidget(sections);
            TavikAppear::apply(sections, 0);
        }
    } else {
        stackOf(bottom_)->addWidget(answeredBlock(bottom_));
    }
    if (visible) {
        DayPages::showNewChildren(top_);
        DayPages::showNewChildren(bottom_);
    }
    updateGeometry();
}

}  // namespace ZurevEdaveMac
