#include "app/Views/Today/DailyGoalControl.h"

#include <QLineEdit>

#include "app/Design/IconRegistry.h"
#include "app/Design/PageViews.h"
#include "app/Views/Today/DailyGoalModel.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {
QString qs(const std::string &text) {
    return QString::fromStdString(text);
}
}  // namespace

DailyGoalControl::DailyGoalControl(ZazarStore &store, Date date, std::function<Date()> clock, QWidget *parent)
    : TavikView(parent), model_(new DailyGoalModel(store, date, std::move(clock), this)) {
    setObjectName(QStringLiteral("dailyGoal"));
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    stack_->setAlign(TavikStack::Align::fill);

    header_ = todayStack(TavikStack::Axis::horizontal, 7, TavikStack::Align::center, this);
    stackOf(header_)->addWidget(new TavikSymbol(iconNamed("target"), 15, QFont::Normal, AppTheme::accent(), header_));
    title_ = new TavikText(QString(), {15, QFont::DemiBold}, Color::ink(), header_);
    stackOf(header_)->addWidget(title_);
    stackOf(header_)->addFlexibleSpace(0);
    status_ = new TavikText(QString(), {11}, Color::secondaryInk(), header_);
    stackOf(header_)->addWidget(status_);
    stack_->addWidget(header_);

    editorBody_ = todayStack(TavikStack::Axis::vertical, 8, TavikStack::Align::fill, this);
    editor_ = new QLineEdit(editorBody_);
    editor_->setObjectName(QStringLiteral("goalDraft"));
    editor_->setPlaceholderText(QStringLiteral("写下今天最重要的一件事"));
    editor_->setFont(tavikFont({13}));
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString &text) { setDraft(text); });
    connect(editor_, &QLineEdit::returnPressed, this, &DailyGoalControl::save);
    stackOf(editorBody_)->addWidget(editor_);
    QWidget *editorActions = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, editorBody_);
    auto *cancel = new TavikButton(QStringLiteral("取消"), smallAction(false), editorActions);
    connect(cancel, &QAbstractButton::clicked, this, &DailyGoalControl::cancelEditing);
    stackOf(editorActions)->addWidget(cancel);
    stackOf(editorActions)->addFlexibleSpace(0);
    saveButton_ = new TavikButton(QStringLiteral("保存目标"), primaryCTA(), editorActions);
    connect(saveButton_, &QAbstractButton::clicked, this, &DailyGoalControl::save);
    stackOf(editorActions)->addWidget(saveButton_);
    stackOf(editorBody_)->addWidget(editorActions);
    stack_->addWidget(editorBody_);

    displayBody_ = todayStack(TavikStack::Axis::vertical, 8, TavikStack::Align::fill, this);
    goalTitle_ = new TavikText(QString(), {13}, Color::ink(), displayBody_);
    stackOf(displayBody_)->addWidget(goalTitle_);
    QWidget *goalActions = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, displayBody_);
    completionButton_ = new TavikButton(QString(), primaryCTA(), goalActions);
    connect(completionButton_, &QAbstractButton::clicked, model_, &DailyGoalModel::toggleCompletion);
    stackOf(goalActions)->addWidget(completionButton_);
    editButton_ = new TavikButton(QStringLiteral("修改"), smallAction(false), goalActions);
    connect(editButton_, &QAbstractButton::clicked, this, &DailyGoalControl::startEditing);
    stackOf(goalActions)->addWidget(editButton_);
    removeButton_ = new TavikPlainButton(QStringLiteral("移除"), {11}, AppTheme::error(), goalActions);
    connect(removeButton_, &QAbstractButton::clicked, this, &DailyGoalControl::askToRemove);
    stackOf(goalActions)->addWidget(removeButton_);
    stackOf(goalActions)->addFlexibleSpace(0);
    stackOf(goalActions)->addWidget(new TavikText(QStringLiteral("由你设定"), {11}, Color::tertiaryInk(), goalActions));
    stackOf(displayBody_)->addWidget(goalActions);
    stack_->addWidget(displayBody_);

    emptyBody_ = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, this);
    auto *emptyText = new TavikText(QStringLiteral("尚未设定；完成状态由你确认，不会由 AI 推断。"), {11},
                                    Color::secondaryInk(), emptyBody_);
    emptyText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(emptyBody_)->addWidget(emptyText);
    stackOf(emptyBody_)->addFlexibleSpace(8);
    setGoalButton_ = new TavikButton(QStringLiteral("设定目标"), smallAction(false), emptyBody_);
    connect(setGoalButton_, &QAbstractButton::clicked, this, &DailyGoalControl::startEditing);
    stackOf(emptyBody_)->addWidget(setGoalButton_);
    stack_->addWidget(emptyBody_);

    error_ = new TavikText(QString(), {11}, AppTheme::error(), this);
    stack_->addWidget(error_);

    confirmation_ = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, this);
    confirmation_->setObjectName(QStringLiteral("removeGoalConfirmation"));
    confirmationTitle_ = new TavikText(QString(), {13, QFont::DemiBold}, Color::ink(), confirmation_);
    stackOf(confirmation_)->addWidget(confirmationTitle_);
    stackOf(confirmation_)->addFlexibleSpace(8);
    confirmRemoveButton_ = new TavikButton(QStringLiteral("移除目标"), smallAction(false), confirmation_);
    connect(confirmRemoveButton_, &QAbstractButton::clicked, this, [this] {
        model_->dismissRemoveConfirmation();
        model_->removeGoal();
    });
    stackOf(confirmation_)->addWidget(confirmRemoveButton_);
    auto *keep = new TavikButton(QStringLiteral("取消"), smallAction(false), confirmation_);
    connect(keep, &QAbstractButton::clicked, this, &DailyGoalControl::dismissRemoveConfirmation);
    stackOf(confirmation_)->addWidget(keep);
    stack_->addWidget(confirmation_);

    connect(model_, &DailyGoalModel::changed, this, &DailyGoalControl::render);
    environmentChanged();
    render();
}

Date DailyGoalControl::date() const {
    return model_->date();
}

bool DailyGoalControl::isEditing() const {
    return model_->isEditing();
}

QString DailyGoalControl::draft() const {
    return qs(model_->draft());
}

bool DailyGoalControl::showsRemoveConfirmation() const {
    return model_->showsRemoveConfirmation();
}

std::optional<QString> DailyGoalControl::errorMessage() const {
    if (const auto &message = model_->errorMessage()) return qs(*message);
    return std::nullopt;
}

QString DailyGoalControl::dateName() const {
    return qs(model_->dateName());
}

void DailyGoalControl::setDate(Date date) {
    model_->setDate(date);
}

void DailyGoalControl::startEditing() {
    model_->startEditing();
    editor_->setFocus(Qt::OtherFocusReason);
}

void DailyGoalControl::cancelEditing() {
    model_->cancelEditing();
}

void DailyGoalControl::setDraft(const QString &draft) {
    model_->setDraft(draft.toStdString());
}

void DailyGoalControl::save() {
    model_->save();
}

void DailyGoalControl::updateCompletion(bool completed) {
    model_->updateCompletion(completed);
}

void DailyGoalControl::askToRemove() {
    model_->askToRemove();
}

void DailyGoalControl::dismissRemoveConfirmation() {
    model_->dismissRemoveConfirmation();
}

void DailyGoalControl::removeGoal() {
    model_->removeGoal();
}

void DailyGoalControl::environmentChanged() {
    const double spacing = metric(7);
    stack_->setStackSpacing(spacing);
    stackOf(header_)->setStackSpacing(spacing);
    TavikView::environmentChanged();
}

void DailyGoalControl::render() {
    const std::optional<DailyGoal> goal = model_->goal();
    const QString draft = qs(model_->draft());
    const std::optional<QString> errorMessage = this->errorMessage();
    const bool isEditing = model_->isEditing();
    title_->setText(dateName() + QStringLiteral("目标"));
    status_->setVisible(goal.has_value());
    if (goal) {
        status_->setText(goal->isCompleted ? QStringLiteral("手动确认完成") : QStringLiteral("进行中"));
        status_->setColor(goal->isCompleted ? AppTheme::ok() : Color::secondaryInk());
    }
    editorBody_->setVisible(isEditing);
    displayBody_->setVisible(!isEditing && goal.has_value());
    emptyBody_->setVisible(!isEditing && !goal.has_value());
    if (editor_->text() != draft) editor_->setText(draft);
    saveButton_->setEnabled(model_->canSave());
    if (goal) {
        goalTitle_->setText(qs(goal->title));
        completionButton_->setText(goal->isCompleted ? QStringLiteral("恢复进行中") : QStringLiteral("我已完成"));
    }
    error_->setVisible(errorMessage.has_value());
    error_->setText(errorMessage.value_or(QString()));
    confirmation_->setVisible(model_->showsRemoveConfirmation());
    confirmationTitle_->setText(QStringLiteral("移除") + dateName() + QStringLiteral("目标？"));
}

}  // namespace ZurevEdaveMac
