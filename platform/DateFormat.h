#pragma once

// Date texts in a given pattern, locale and time zone, with ICU's
// SimpleDateFormat (Unicode date-field patterns), e.g. "M月d日 EEEE" in "zh_CN" → "5月1日 星期三". Safe to call
// from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.h"

namespace ZurevEdavePlatform::DateFormat {

// localeId: an ICU/POSIX locale name ("zh_CN", "en_US_POSIX"); timeZoneId: an
// IANA identifier (unknown identifiers behave as GMT). The calendar is the
// locale's own (Gregorian for both of those).
std::string format(Date date, std::string_view pattern, std::string_view localeId, std::string_view timeZoneId);

// Strict reading: non-lenient fields (2024-02-30 fails) and the whole text
// must be consumed. Fields the pattern lacks take ICU's defaults (1970-01-01,
// 00:00:00 local time).
std::optional<Date> parse(std::string_view text, std::string_view pattern, std::string_view localeId,
                          std::string_view timeZoneId);

// The locale that dates and times on screen are written in: LC_ALL, else
// LC_TIME, else LANG, read at each call, as an ICU name ("zh_CN.UTF-8" →
// "zh_CN"; encoding and modifier dropped). Unset, empty, "C" and "POSIX" give
// "zh_CN", the language of the interface.
std::string userLocaleId();

// The locale's own pattern for a skeleton (the fields wanted, in any order,
// without separators: "MMMd", "jmm"), as ICU's pattern generator picks it;
// the skeleton itself when ICU has no generator for the locale.
std::string bestPattern(std::string_view skeleton, std::string_view localeId);
std::string formatSkeleton(Date date, std::string_view skeleton, std::string_view localeId,
                           std::string_view timeZoneId);

// The shapes the views show. An empty locale means userLocaleId(), an empty
// zone the process's time zone (Calendar::current()).
// Hours and minutes in the locale's short time style and hour cycle:
// "09:05" in zh_CN, "9:05 AM" in en_US.
std::string shortTime(Date date, std::string_view localeId = {}, std::string_view timeZoneId = {});
// Abbreviated month and day number: "12月12日", "Dec 12".
std::string monthDay(Date date, std::string_view localeId = {}, std::string_view timeZoneId = {});
// The same with the abbreviated weekday: "12月12日周六", "Sat, Dec 12".
std::string monthDayWeekday(Date date, std::string_view localeId = {}, std::string_view timeZoneId = {});

}  // namespace ZurevEdavePlatform::DateFormat
