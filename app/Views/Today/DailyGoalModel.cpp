#include "app/Views/Today/DailyGoalModel.h"

#include "app/Diary/ZazarStore.h"
#include "app/Support/UserFacingError.h"
#include "app/Views/Today/TodayFigures.h"
#include "platform/Calendar.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

DailyGoalModel::DailyGoalModel(ZazarStore &store, Date date, std::function<Date()> clock, QObject *parent)
    : QObject(parent), store_(store), date_(date), clock_(std::move(clock)) {
    connect(&store_, &ZazarStore::localStateChanged, this, &DailyGoalModel::changed);
    connect(&store_, &ZazarStore::dataChanged, this, &DailyGoalModel::changed);
}

std::optional<DailyGoal> DailyGoalModel::goal() const {
    return store_.dailyGoal(date_);
}

Date DailyGoalModel::now() const {
    return clock_ ? clock_() : Date::now();
}

bool DailyGoalModel::isToday() const {
    return ZurevEdavePlatform::Calendar::current().isDateInToday(date_, now());
}

std::string DailyGoalModel::dateName() const {
    return isToday() ? std::string("今日") : TodayFigures::selectedDateLabel(date_);
}

bool DailyGoalModel::canSave() const {
    return !ZurevEdavePlatform::Text::trimmed(draft_).empty();
}

void DailyGoalModel::setDate(Date date) {
    const bool otherDay = TodayFigures::dayKey(date) != TodayFigures::dayKey(date_);
    date_ = date;
    if (otherDay) {
        draft_.clear();
        errorMessage_.reset();
        isEditing_ = false;
    }
    Q_EMIT changed();
}

void DailyGoalModel::startEditing() {
    const auto stored = goal();
    draft_ = stored ? stored->title : std::string();
    errorMessage_.reset();
    isEditing_ = true;
    Q_EMIT changed();
}

void DailyGoalModel::cancelEditing() {
    draft_.clear();
    errorMessage_.reset();
    isEditing_ = false;
    Q_EMIT changed();
}

void DailyGoalModel::setDraft(std::string draft) {
    draft_ = std::move(draft);
    Q_EMIT changed();
}

bool DailyGoalModel::write(const std::optional<DailyGoal> &goal, const char *failurePrefix) {
    try {
        store_.saveDailyGoal(goal, date_);
        errorMessage_.reset();
        return true;
    } catch (const std::exception &error) {
        errorMessage_ = failurePrefix + UserFacingError::message(error);
        return false;
    }
}

void DailyGoalModel::save() {
    const std::string title = ZurevEdavePlatform::Text::trimmed(draft_);
    if (title.empty()) return;
    const auto stored = goal();
    DailyGoal updated;
    updated.title = title;
    updated.isCompleted = stored && stored->isCompleted;
    updated.updatedAt = now();
    if (write(updated, "保存失败：")) isEditing_ = false;
    Q_EMIT changed();
}

void DailyGoalModel::updateCompletion(bool completed) {
    const auto stored = goal();
    if (!stored) return;
    DailyGoal updated;
    updated.title = stored->title;
    updated.isCompleted = completed;
    updated.updatedAt = now();
    write(updated, "保存失败：");
    Q_EMIT changed();
}

void DailyGoalModel::toggleCompletion() {
    if (const auto stored = goal()) updateCompletion(!stored->isCompleted);
}

void DailyGoalModel::askToRemove() {
    showRemoveConfirmation_ = true;
    Q_EMIT changed();
}

void DailyGoalModel::dismissRemoveConfirmation() {
    showRemoveConfirmation_ = false;
    Q_EMIT changed();
}

void DailyGoalModel::removeGoal() {
    write(std::nullopt, "移除失败：");
    Q_EMIT changed();
}

}  // namespace ZurevEdaveMac
