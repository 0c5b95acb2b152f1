#include "app/Presentation/DateContext.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::CalendarComponent;
using ZurevEdavePlatform::Date;

void DateContext::moveDay(int days, Date now, const Calendar &calendar) {
    if (days == 0) return;
    const Date todayStart = calendar.startOfDay(now);
    const Date selectedStart = calendar.startOfDay(selectedDate);
    if (days > 0 && !(selectedStart < todayStart)) return;
    const std::optional<Date> candidate = calendar.dateByAdding(CalendarComponent::day, days, selectedStart);
    if (!candidate) return;
    if (days < 0)
        selectedDate = *candidate;
    else
        selectedDate = *candidate > todayStart ? todayStart : *candidate;
}

DateContextStore::DateContextStore(Date selectedDate, std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults,
                                   Clock now, CalendarSource calendar, QObject *parent)
    : QObject(parent),
      selectedDate_(selectedDate),
      defaults_(std::move(defaults)),
      now_(std::move(now)),
      calendar_(std::move(calendar)),
      today_(calendar_().startOfDay(now_())),
      dayTimer_(new QTimer(this)) {
    if (defaults_)
        if (const std::optional<double> stored = defaults_->doubleValue(selectedDateKey)) selectedDate_ = Date(*stored);
    dayTimer_->setSingleShot(true);
    connect(dayTimer_, &QTimer::timeout, this, [this] { checkDayChange(); });
    armDayTimer();
}

void DateContextStore::armDayTimer() {
    const Calendar calendar = calendar_();
    const Date now = now_();
    const Date next =
        calendar.dateByAdding(CalendarComponent::day, 1, calendar.startOfDay(now)).value_or(now.addingSeconds(60));
    // A little past the start of the day, so the clock reads the new one.
    const double seconds = std::clamp(next.secondsSince(now), 0.0, 60.0) + 0.05;
    dayTimer_->start(static_cast<int>(std::ceil(seconds * 1000)));
}

void DateContextStore::checkDayChange() {
    const Calendar calendar = calendar_();
    const Date now = now_();
    const Date todayStart = calendar.startOfDay(now);
    if (todayStart != today_) {
        const bool followsToday = calendar.isSameDay(selectedDate_, today_);
        today_ = todayStart;
        if (followsToday) assign(now);
        Q_EMIT todayChanged();
    }
    armDayTimer();
}

bool DateContextStore::canMoveForward() const {
    const Calendar calendar = calendar_();
    return calendar.startOfDay(selectedDate_) < calendar.startOfDay(now_());
}

bool DateContextStore::isTodaySelected() const {
    return calendar_().isSameDay(selectedDate_, now_());
}

void DateContextStore::moveDay(int days) {
    DateContext context{selectedDate_};
    context.moveDay(days, now_(), calendar_());
    if (context.selectedDate == selectedDate_) return;
    assign(context.selectedDate);
}

void DateContextStore::goToday() {
    assign(now_());
}

void DateContextStore::setSelectedDate(Date date) {
    assign(date);
}

void DateContextStore::assign(Date date) {
    selectedDate_ = date;
    Q_EMIT selectedDateChanged();
    if (defaults_) defaults_->set(selectedDateKey, selectedDate_.secondsSince2001());
}

}  // namespace ZurevEdaveMac
