#pragma once

// The day key "yyyy-MM-dd" of a moment, and the start of the day a key names,
// in one fixed time zone. A pure function of (date, time zone): no locale or
// calendar setting of the user enters, and a value may be used on any thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class DayKeyFormatter {
public:
    // An IANA identifier ("Asia/Shanghai") or "GMT+08:00"; unknown ones behave as GMT.
    explicit DayKeyFormatter(std::string_view timeZoneIdentifier);

    const std::string &timeZoneIdentifier() const { return calendar_.timeZoneIdentifier(); }

    // The key of the calendar day containing the moment (Gregorian, en_US_POSIX
    // digits); empty for a moment the calendar cannot place.
    std::string string(ZurevEdavePlatform::Date date) const;
    // The first instant of the day named by exactly "yyyy-MM-dd"; nothing for
    // any other text or an impossible date.
    std::optional<ZurevEdavePlatform::Date> date(std::string_view dayKey) const;

private:
    ZurevEdavePlatform::Calendar calendar_;
};

}  // namespace ZurevEdaveMac
