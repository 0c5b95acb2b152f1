#pragma once

// The selected day of the main window: every page reads it, the sidebar's
// navigator steps through days or picks one, and "goDate" jumps to a day.
// The store remembers the selected instant across launches.

#include <QObject>

class QTimer;

#include <functional>
#include <memory>
#include <string>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdavePlatform {
class UserDefaults;
}

namespace ZurevEdaveMac {

struct DateContext {
    ZurevEdavePlatform::Date selectedDate;

    // Steps by whole calendar days of `calendar`, never past the start of the
    // day of `now`; every step that changes the value lands on a start of day.
    void moveDay(int days, ZurevEdavePlatform::Date now, const ZurevEdavePlatform::Calendar &calendar);

    friend bool operator==(const DateContext &, const DateContext &) = default;
};

class DateContextStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char *selectedDateKey = "tavik.dateContext.selectedDate";

    using Clock = std::function<ZurevEdavePlatform::Date()>;
    // The user's calendar at the moment of each call.
    using CalendarSource = std::function<ZurevEdavePlatform::Calendar()>;

    // A stored instant wins over `selectedDate`; construction writes nothing.
    DateContextStore(ZurevEdavePlatform::Date selectedDate, std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults,
                     Clock now = &ZurevEdavePlatform::Date::now,
                     CalendarSource calendar = &ZurevEdavePlatform::Calendar::current, QObject *parent = nullptr);

    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    // The selected day lies before today.
    bool canMoveForward() const;
    // The selected instant lies in today.
    bool isTodaySelected() const;
    // Publishes and persists only when the instant changed.
    void moveDay(int days);
    // The current instant; always publishes and persists.
    void goToday();
    // The instant unchanged; always publishes and persists.
    void setSelectedDate(ZurevEdavePlatform::Date date);
    // Notices that today is another day: a selection in the day that ended
    // follows to now; an earlier day the user picked stays. Runs by itself at
    // each start of day, and at least once a minute for a clock that was set
    // or a computer that slept.
    void checkDayChange();

    ZurevEdavePlatform::Date now() const { return now_(); }
    ZurevEdavePlatform::Calendar calendar() const { return calendar_(); }

Q_SIGNALS:
    // Every assignment, also of an unchanged value.
    void selectedDateChanged();
    // Today is another calendar day than at the last check.
    void todayChanged();

private:
    void assign(ZurevEdavePlatform::Date date);
    void armDayTimer();

    ZurevEdavePlatform::Date selectedDate_;
    std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults_;
    Clock now_;
    CalendarSource calendar_;
    // The start of the day the store last took for today.
    ZurevEdavePlatform::Date today_;
    QTimer *dayTimer_;
};

}  // namespace ZurevEdaveMac
