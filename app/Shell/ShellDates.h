#pragma once

// The day texts the shell shows, in the user's time zone and the interface's
// Chinese forms: "2024年5月1日" (year, month, day) and "5月1日 周三" (month,
// day, weekday); and the day key "yyyy-MM-dd" used by commands.

#include <QString>

#include <optional>
#include <string_view>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac::ShellDates {

QString yearMonthDay(ZurevEdavePlatform::Date date,
                     const ZurevEdavePlatform::Calendar &calendar = ZurevEdavePlatform::Calendar::current());
QString monthDayWeekday(ZurevEdavePlatform::Date date,
                        const ZurevEdavePlatform::Calendar &calendar = ZurevEdavePlatform::Calendar::current());
// The start of the local day named by exactly "yyyy-MM-dd".
std::optional<ZurevEdavePlatform::Date> parseDayKey(
    std::string_view key, const ZurevEdavePlatform::Calendar &calendar = ZurevEdavePlatform::Calendar::current());
std::string dayKey(ZurevEdavePlatform::Date date,
                   const ZurevEdavePlatform::Calendar &calendar = ZurevEdavePlatform::Calendar::current());

}  // namespace ZurevEdaveMac::ShellDates
