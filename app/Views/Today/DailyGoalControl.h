#pragma once

// The main goal of one day: set, reword, mark done, reopen and remove it. The
// control draws its model (`DailyGoalModel`), which reads the goal from the
// diary store, keeps what the user is doing with it and writes through the
// store; it draws again whenever the model changes.

#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "app/Design/DesignSystem.h"
#include "platform/Date.h"

class QLineEdit;

namespace ZurevEdaveMac {

class DailyGoalModel;
class TavikText;
class ZazarStore;

class DailyGoalControl : public TavikView {
    Q_OBJECT
public:
    DailyGoalControl(ZazarStore &store, ZurevEdavePlatform::Date date,
                     std::function<ZurevEdavePlatform::Date()> clock = {}, QWidget *parent = nullptr);

    // Another day closes the editor, empties the draft and clears the error
    // line; the removal confirmation stays as it is.
    void setDate(ZurevEdavePlatform::Date date);
    ZurevEdavePlatform::Date date() const;

    DailyGoalModel &model() const { return *model_; }
    bool isEditing() const;
    QString draft() const;
    bool showsRemoveConfirmation() const;
    std::optional<QString> errorMessage() const;
    // "今日" or the month and day.
    QString dateName() const;

    void startEditing();
    void cancelEditing();
    void setDraft(const QString &draft);
    void save();
    void updateCompletion(bool completed);
    void askToRemove();
    void dismissRemoveConfirmation();
    void removeGoal();

    QLineEdit *editor() const { return editor_; }
    QAbstractButton *saveButton() const { return saveButton_; }
    QAbstractButton *completionButton() const { return completionButton_; }
    QAbstractButton *editButton() const { return editButton_; }
    QAbstractButton *removeButton() const { return removeButton_; }
    QAbstractButton *setGoalButton() const { return setGoalButton_; }
    QAbstractButton *confirmRemoveButton() const { return confirmRemoveButton_; }
    // Draws the model again (it announced a change).
    void render();

protected:
    void environmentChanged() override;

private:
    DailyGoalModel *model_;

    TavikStack *stack_;
    QWidget *header_;
    TavikText *title_;
    TavikText *status_;
    QWidget *editorBody_;
    QLineEdit *editor_;
    QAbstractButton *saveButton_;
    QWidget *displayBody_;
    TavikText *goalTitle_;
    QAbstractButton *completionButton_;
    QAbstractButton *editButton_;
    QAbstractButton *removeButton_;
    QWidget *emptyBody_;
    QAbstractButton *setGoalButton_;
    TavikText *error_;
    QWidget *confirmation_;
    TavikText *confirmationTitle_;
    QAbstractButton *confirmRemoveButton_;
};

}  // namespace ZurevEdaveMac
