#include "app/Models/DayKeyFormatter.h"

namespace ZurevEdaveMac {

DayKeyFormatter::DayKeyFormatter(std::string_view timeZoneIdentifier)
    : calendar_(ZurevEdavePlatform::Calendar::withTimeZone(timeZoneIdentifier)) {}

std::string DayKeyFormatter::string(ZurevEdavePlatform::Date date) const {
    return calendar_.dayKey(date);
}

std::optional<ZurevEdavePlatform::Date> DayKeyFormatter::date(std::string_view dayKey) const {
    return calendar_.parseDayKey(dayKey);
}

}  // namespace ZurevEdaveMac
