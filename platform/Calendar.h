#pragma once

// Gregorian calendar arithmetic in one time zone: local days, weeks and
// months, wall-clock arithmetic across daylight-saving changes. A Calendar is a small value; every
// operation is const and safe to call from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Date.h"

namespace ZurevEdavePlatform {

// A half-open span of time [start, end).
struct DateInterval {
    Date start;
    Date end;

    double duration() const { return end.secondsSince(start); }
    bool contains(Date date) const { return start <= date && date < end; }
    friend bool operator==(const DateInterval &, const DateInterval &) = default;
};

enum class CalendarComponent { year, month, weekOfYear, day, hour, minute, second };

// Local calendar fields of a moment; for composing a date, absent fields take
// the defaults year 1, January, day 1, 00:00:00.
struct DateComponents {
    std::optional<int> year = std::nullopt;
    std::optional<int> month = std::nullopt;  // 1 = January
    std::optional<int> day = std::nullopt;
    std::optional<int> hour = std::nullopt;
    std::optional<int> minute = std::nullopt;
    std::optional<int> second = std::nullopt;
    std::optional<int> nanosecond = std::nullopt;
    std::optional<int> weekday = std::nullopt;     // 1 = Sunday … 7 = Saturday
    std::optional<int> weekOfYear = std::nullopt;  // by the calendar's first weekday and minimum days in the first week

    friend bool operator==(const DateComponents &, const DateComponents &) = default;
};

// Moments ICU cannot place (not finite, or millions of years away) give an
// empty key, empty components, an empty interval at the moment itself and no
// date from the optional-returning operations.
class Calendar {
public:
    // The process's time zone at the moment of the call: TZ is read on every
    // call (so a change made with setenv + tzset is seen at once), else the
    // host's /etc/localtime link or /etc/timezone. A TZ rule ICU cannot name
    // ("CST-8") becomes a fixed zone at its standard offset ("GMT+08:00"). The
    // zone is captured in the returned value.
    static Calendar current();
    // An IANA identifier ("Asia/Shanghai") or a custom "GMT+08:00" form. An
    // identifier ICU does not know behaves as GMT; check with isKnownTimeZone.
    static Calendar withTimeZone(std::string_view timeZoneIdentifier);
    static bool isKnownTimeZone(std::string_view timeZoneIdentifier);

    const std::string &timeZoneIdentifier() const { return timeZone_; }
    int firstWeekday() const { return firstWeekday_; }
    int minimumDaysInFirstWeek() const { return minimumDaysInFirstWeek_; }
    // 1 = Sunday … 7 = Saturday; values outside 1…7 are ignored.
    void setFirstWeekday(int weekday);
    // 1…7; values outside are ignored.
    void setMinimumDaysInFirstWeek(int days);

    // "yyyy-MM-dd" / "yyyy-MM" of the local day containing the moment.
    std::string dayKey(Date date) const;
    std::string monthKey(Date date) const;
    // Start of the local day named by exactly "yyyy-MM-dd"; nothing for any
    // other form or an impossible date (2024-02-30).
    std::optional<Date> parseDayKey(std::string_view key) const;

    // First instant of the local day (the first valid one when midnight is
    // skipped by a daylight-saving change).
    Date startOfDay(Date date) const;
    // From the start of the day to the start of the next (23 or 25 hours on
    // daylight-saving days).
    DateInterval dayInterval(Date date) const;
    // The seven days starting on the last firstWeekday on or before the day.
    DateInterval weekInterval(Date date) const;
    DateInterval monthInterval(Date date) const;
    DateInterval yearInterval(Date date) const;

    // Every field of DateComponents is filled.
    DateComponents components(Date date) const;
    // Lenient: out-of-range fields carry over (month 13, day 0). A repeated
    // wall time takes its first occurrence; a skipped one is read with the
    // offset in force before the change (02:30 → 03:30 on a spring-forward day).
    // weekday/weekOfYear are used only when day is absent. Nothing when the
    // result is out of ICU's range.
    std::optional<Date> date(const DateComponents &components) const;

    // Hours, minutes and seconds are elapsed time; days, weeks, months and
    // years keep the wall-clock time (months and years clamp the day: Jan 31 +
    // 1 month = Feb 29 in 2024). Sub-second fractions are kept.
    std::optional<Date> dateByAdding(CalendarComponent component, int value, Date date) const;
    // Same local day at hour:minute:second (fraction zero). A skipped time
    // gives the first instant after the gap; a repeated one its first
    // occurrence. Nothing for fields out of range.
    std::optional<Date> dateBySettingHour(int hour, int minute, int second, Date date) const;

    // Calendar days from the day of a to the day of b (negative when b's day
    // is earlier), whatever the length of the days between.
    int wholeDaysBetween(Date a, Date b) const;
    bool isSameDay(Date a, Date b) const;
    // The clock is passed in so callers and tests decide what "now" is.
    bool isDateInToday(Date date, Date now) const { return isSameDay(date, now); }

    friend bool operator==(const Calendar &, const Calendar &) = default;

private:
    explicit Calendar(std::string timeZone) : timeZone_(std::move(timeZone)) {}

    std::string timeZone_;
    int firstWeekday_ = 1;
    int minimumDaysInFirstWeek_ = 1;
};

}  // namespace ZurevEdavePlatform
