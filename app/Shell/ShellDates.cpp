#include "app/Shell/ShellDates.h"

#include "app/Models/DayKeyFormatter.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac::ShellDates {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

QString yearMonthDay(Date date, const Calendar &calendar) {
    return QString::fromStdString(
        ZurevEdavePlatform::DateFormat::format(date, "y年M月d日", "zh_CN", calendar.timeZoneIdentifier()));
}

QString monthDayWeekday(Date date, const Calendar &calendar) {
    return QString::fromStdString(
        ZurevEdavePlatform::DateFormat::format(date, "M月d日 EEE", "zh_CN", calendar.timeZoneIdentifier()));
}

std::optional<Date> parseDayKey(std::string_view key, const Calendar &calendar) {
    return DayKeyFormatter(calendar.timeZoneIdentifier()).date(key);
}

std::string dayKey(Date date, const Calendar &calendar) {
    return DayKeyFormatter(calendar.timeZoneIdentifier()).string(date);
}

}  // namespace ZurevEdaveMac::ShellDates
