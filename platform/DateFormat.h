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

}  // namespace ZurevEdavePlatform::DateFormat
