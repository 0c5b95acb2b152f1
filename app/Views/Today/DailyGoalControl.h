#pragma once

// The main goal of one day: set, reword, mark done, reopen and remove it. The
// goal lives in the diary store only; the control keeps the editing text, the
// open confirmation and the error line, and reads the goal again whenever the
// store changes. Completion is only ever the user's own mark.

#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "app/Design/DesignSystem.h"
#include "platform/Date.h"

class QLineEdit;

namespace ZurevEdaveMac {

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
    ZurevEdavePlatform::Date date() const { return date_; }

    bool isEditing() const { return isEditing_; }
    const QString &draft() const { return draft_; }
    bool showsRemoveConfirmation() const { return showRemoveConfirmation_; }
    const std::optional<QString> &errorMessage() const { return errorMessage_; }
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
    // Reads the store again (the store announced a change).
    void render();

protected:
    void environmentChanged() override;

private:
    bool isToday() const;
    ZurevEdavePlatform::Date now() const;

    ZazarStore &store_;
    ZurevEdavePlatform::Date date_;
    std::function<ZurevEdavePlatform::Date()> clock_;
    bool isEditing_ = false;
    QString draft_;
    bool showRemoveConfirmation_ = false;
    std::optional<QString> errorMessage_;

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
