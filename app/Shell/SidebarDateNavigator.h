#pragma once

// The sidebar's day control: previous day, the selected date with a calendar
// popover, next day (only towards today) and a "今天" chip while another day
// is shown.

#include "app/Design/DesignSystem.h"

class QCalendarWidget;
class QKeySequence;

namespace ZurevEdaveMac {

class DateContextStore;
class FilterChip;

class SidebarDateNavigator : public TavikView {
    Q_OBJECT
public:
    explicit SidebarDateNavigator(DateContextStore &context, QWidget *parent = nullptr);

    QAbstractButton *previousButton() const { return previous_; }
    QAbstractButton *dateButton() const { return date_; }
    QAbstractButton *nextButton() const { return next_; }
    FilterChip *todayChip() const { return today_; }
    bool showsCalendar() const { return popup_ != nullptr && popup_->isVisible(); }
    QCalendarWidget *calendar() const { return calendar_; }
    void setShowsCalendar(bool shows);
    QString dateText() const;

protected:
    void environmentChanged() override;

private:
    void refresh();
    void addDayKey(const QKeySequence &keys, QAbstractButton *button);
    DateContextStore &context_;
    TavikStack *row_;
    QAbstractButton *previous_;
    QAbstractButton *date_;
    QAbstractButton *next_;
    FilterChip *today_;
    QWidget *popup_ = nullptr;
    QCalendarWidget *calendar_ = nullptr;
};

}  // namespace ZurevEdaveMac
