#pragma once

// The main goal of one day, without widgets: the goal is read from the diary
// store on every ask (nothing of it is kept here), and the model holds only
// what the user is doing with it: the editing text, the open confirmation and
// the error line. Completion is only ever the user's own mark.

#include <QObject>

#include <functional>
#include <optional>
#include <string>

#include "app/Models/UserState.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class ZazarStore;

class DailyGoalModel : public QObject {
    Q_OBJECT
public:
    DailyGoalModel(ZazarStore &store, ZurevEdavePlatform::Date date,
                   std::function<ZurevEdavePlatform::Date()> clock = {}, QObject *parent = nullptr);

    // The stored goal of the day, read now.
    std::optional<DailyGoal> goal() const;
    ZurevEdavePlatform::Date date() const { return date_; }
    bool isToday() const;
    // "今日" or the month and day.
    std::string dateName() const;
    bool isEditing() const { return isEditing_; }
    const std::string &draft() const { return draft_; }
    bool canSave() const;
    bool showsRemoveConfirmation() const { return showRemoveConfirmation_; }
    const std::optional<std::string> &errorMessage() const { return errorMessage_; }

    // Another day closes the editor, empties the draft and clears the error
    // line; the removal confirmation stays as it is.
    void setDate(ZurevEdavePlatform::Date date);
    void startEditing();
    void cancelEditing();
    void setDraft(std::string draft);
    void save();
    void updateCompletion(bool completed);
    void toggleCompletion();
    void askToRemove();
    void dismissRemoveConfirmation();
    void removeGoal();

Q_SIGNALS:
    // The goal or the editing state changed; read everything again.
    void changed();

private:
    ZurevEdavePlatform::Date now() const;
    // Writes the goal (or removes it) and keeps the store's refusal in the error line.
    bool write(const std::optional<DailyGoal> &goal, const char *failurePrefix);

    ZazarStore &store_;
    ZurevEdavePlatform::Date date_;
    std::function<ZurevEdavePlatform::Date()> clock_;
    bool isEditing_ = false;
    std::string draft_;
    bool showRemoveConfirmation_ = false;
    std::optional<std::string> errorMessage_;
};

}  // namespace ZurevEdaveMac
