#include "platform/Calendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace ZurevEdavePlatform {

namespace {

double toUDate(Date date) { return date.unixSeconds() * 1000.0; }
Date fromUDate(double ms) { return Date::fromUnix(ms / 1000.0); }

// ICU clamps a lenient calendar's time to its range instead of failing; such
// moments (and non-finite ones) are refused here.
bool placeable(double ms) { return ms >= -184303902528000000.0 && ms <= 183882168921600000.0; }

std::unique_ptr<icu::TimeZone> makeZone(std::string_view id) {
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), int32_t(id.size())))));
}

std::string zoneId(const icu::TimeZone &zone) {
    icu::UnicodeString id;
    zone.getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

// ICU answers an unknown identifier with its "Etc/Unknown" zone (GMT rules).
// Its zone data stays the same while the process runs, and building a zone
// to ask costs more than the rest of finding the host's zone: each name is
// asked once per thread.
bool knownZone(std::string_view id) {
    if (id.empty()) return false;
    thread_local std::unordered_map<std::string, bool> answers;
    std::string name(id);
    if (auto known = answers.find(name); known != answers.end()) return known->second;
    if (answers.size() >= 64) answers.clear();
    auto zone = makeZone(id);
    const bool known = zone && zoneId(*zone) != UCAL_UNKNOWN_ZONE_ID;
    answers.emplace(std::move(name), known);
    return known;
}

// "/usr/share/zoneinfo/Europe/Berlin" → "Europe/Berlin" (also the posix/ and
// right/ variants of the database).
std::string_view zoneFromPath(std::string_view path) {
    auto at = path.rfind("zoneinfo/");
    if (at == std::string_view::npos) return {};
    path.remove_prefix(at + 9);
    for (std::string_view prefix : {"posix/", "right/"})
        if (path.substr(0, prefix.size()) == prefix) path.remove_prefix(prefix.size());
    return path;
}

// A zone the C library reads from TZ but ICU cannot name (a POSIX rule such
// as "CST-8"): its standard offset as a fixed custom zone. ICU's own host
// detection is not used: it keeps its answer in unguarded static buffers.
std::string fixedHostZone() {
    tzset();
    long minutes = -timezone / 60;  // timezone counts seconds west of UTC
    if (minutes == 0) return "UTC";
    long magnitude = minutes < 0 ? -minutes : minutes;
    char custom[24];
    std::snprintf(custom, sizeof custom, "GMT%c%02ld:%02ld", minutes < 0 ? '-' : '+', magnitude / 60 % 100,
                  magnitude % 60);
    return custom;
}

// The zone the C library uses now: TZ when it names a zone, else the link
// /etc/localtime, else /etc/timezone, else the C library's standard offset.
std::string hostZoneIdentifier() {
    if (const char *tz = std::getenv("TZ")) {
        std::string_view value(tz);
        if (!value.empty() && value.front() == ':') value.remove_prefix(1);
        if (value.empty()) return "UTC";  // the C library's reading of an empty TZ
        if (value.front() == '/') value = zoneFromPath(value);
        if (knownZone(value)) return std::string(value);
        return fixedHostZone();
    }
    char buffer[4096];
    ssize_t length = readlink("/etc/localtime", buffer, sizeof buffer - 1);
    if (length > 0) {
        std::string_view zone = zoneFromPath(std::string_view(buffer, std::size_t(length)));
        if (knownZone(zone)) return std::string(zone);
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (knownZone(line)) return line;
    }
    return fixedHostZone();
}

// ICU calendars are mutable, so each thread keeps its own, one per zone, and
// every use starts from a cleared state with this value's week settings.
icu::Calendar &icuCalendar(const std::string &zoneId, int firstWeekday, int minimumDays) {
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::GregorianCalendar>> calendars;
    auto found = calendars.find(zoneId);
    if (found == calendars.end()) {
        if (calendars.size() >= 32) calendars.clear();
        UErrorCode status = U_ZERO_ERROR;
        auto calendar = std::make_unique<icu::GregorianCalendar>(makeZone(zoneId).release(), icu::Locale::getRoot(), status);
        // Proleptic Gregorian: no Julian calendar before 1582.
        calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
        calendar->setLenient(true);
        if (U_FAILURE(status)) throw std::runtime_error("ICU calendar unavailable");
        found = calendars.emplace(zoneId, std::move(calendar)).first;
    }
    icu::Calendar &calendar = *found->second;
    calendar.clear();
    calendar.setFirstDayOfWeek(UCalendarDaysOfWeek(firstWeekday));
    calendar.setMinimalDaysInFirstWeek(uint8_t(minimumDays));
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    return calendar;
}

struct LocalDay {
    int year;   // of the era, as "yyyy" prints it
    int month;  // 1…12
    int day;
    int weekday;  // 1 = Sunday
    int32_t julianDay;
};

std::optional<LocalDay> localDay(icu::Calendar &calendar, Date date) {
    double ms = toUDate(date);
    if (!placeable(ms)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(ms, status);
    LocalDay local{};
    local.year = calendar.get(UCAL_YEAR, status);
    local.month = calendar.get(UCAL_MONTH, status) + 1;
    local.day = calendar.get(UCAL_DATE, status);
    local.weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
    local.julianDay = calendar.get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status)) return std::nullopt;
    return local;
}

// First instant of the local day with this Julian day number: midnight, or
// the end of a gap that swallows midnight.
std::optional<Date> dayStart(icu::Calendar &calendar, int32_t julianDay) {
    calendar.clear();
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar.set(UCAL_JULIAN_DAY, julianDay);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    double ms = calendar.getTime(status);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(ms);
}

// Start of the first day of a month counted from (year, month); month may run
// past 12, as in the start of the following month.
std::optional<Date> monthStart(icu::Calendar &calendar, int year, int month) {
    calendar.clear();
    calendar.set(UCAL_YEAR, year);
    calendar.set(UCAL_MONTH, month - 1);
    calendar.set(UCAL_DATE, 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t julianDay = calendar.get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status)) return std::nullopt;
    return dayStart(calendar, julianDay);
}

DateInterval intervalOrEmpty(std::optional<Date> start, std::optional<Date> end, Date date) {
    if (!start || !end) return {date, date};
    return {*start, *end};
}

bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int digits(std::string_view text) {
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

Calendar Calendar::current() { return Calendar(hostZoneIdentifier()); }

Calendar Calendar::withTimeZone(std::string_view timeZoneIdentifier) { return Calendar(std::string(timeZoneIdentifier)); }

bool Calendar::isKnownTimeZone(std::string_view timeZoneIdentifier) { return knownZone(timeZoneIdentifier); }

void Calendar::setFirstWeekday(int weekday) {
    if (weekday >= 1 && weekday <= 7) firstWeekday_ = weekday;
}

void Calendar::setMinimumDaysInFirstWeek(int days) {
    if (days >= 1 && days <= 7) minimumDaysInFirstWeek_ = days;
}

std::string Calendar::dayKey(Date date) const {
    auto local = localDay(icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_), date);
    if (!local) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local->year, local->month, local->day);
    return text;
}

std::string Calendar::monthKey(Date date) const {
    auto local = localDay(icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_), date);
    if (!local) return {};
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d", local->year, local->month);
    return text;
}

std::optional<Date> Calendar::parseDayKey(std::string_view key) const {
    if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
    int year = digits(key.substr(0, 4));
    int month = digits(key.substr(5, 2));
    int day = digits(key.substr(8, 2));
    if (year < 1 || month < 1 || month > 12 || day < 1) return std::nullopt;
    static constexpr int monthLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int length = monthLengths[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
    if (day > length) return std::nullopt;

    icu::Calendar &calendar = icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_);
    calendar.set(UCAL_YEAR, year);
    calendar.set(UCAL_MONTH, month - 1);
    calendar.set(UCAL_DATE, day);
    UErrorCode status = U_ZERO_ERROR;
    int32_t julianDay = calendar.get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status)) return std::nullopt;
    return dayStart(calendar, julianDay);
}

Date Calendar::startOfDay(Date date) const {
    icu::Calendar &calendar = icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_);
    auto local = localDay(calendar, date);
    if (!local) return date;
    return dayStart(calendar, local->julianDay).value_or(date);
}

DateInterval Calendar::dayInterval(Date date) const {
    icu::Calendar &calendar = icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_);
    auto local = localDay(calendar, date);
    if (!local) return {date, date};
    auto start = dayStart(calendar, local->julianDay);
    auto end = dayStart(calendar, local->julianDay + 1);
    return intervalOrEmpty(start, end, date);
}

DateInterval Calendar::weekInterval(Date date) const {
    icu::Calendar &calendar = icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_);
    auto local = localDay(calendar, date);
    if (!local) return {date, date};
    int32_t first = local->julianDay - (local->weekday - firstWeekday_ + 7) % 7;
    auto start = dayStart(calendar, first);
    auto end = dayStart(calendar, first + 7);
    return intervalOrEmpty(start, end, date);
}

DateInterval Calendar::monthInterval(Date date) const {
    icu::Calendar &calendar = icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_);
    auto local = localDay(calendar, date);
    if (!local) return {date, date};
    auto start = monthStart(calendar, local->year, local->month);
    auto end = monthStart(calendar, local->year, local->month + 1);
    return intervalOrEmpty(start, end, date);
}

DateInterval Calendar::yearInterval(Date date) const {
    icu::Calendar &calendar = icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_);
    auto local = localDay(calendar, date);
    if (!local) return {date, date};
    auto start = monthStart(calendar, local->year, 1);
    auto end = monthStart(calendar, local->year + 1, 1);
    return intervalOrEmpty(start, end, date);
}

DateComponents Calendar::components(Date date) const {
    icu::Calendar &calendar = icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_);
    DateComponents parts;
    double ms = toUDate(date);
    if (!placeable(ms)) return parts;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(ms, status);
    parts.year = calendar.get(UCAL_YEAR, status);
    parts.month = calendar.get(UCAL_MONTH, status) + 1;
    parts.day = calendar.get(UCAL_DATE, status);
    parts.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    parts.minute = calendar.get(UCAL_MINUTE, status);
    parts.second = calendar.get(UCAL_SECOND, status);
    parts.weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
    parts.weekOfYear = calendar.get(UCAL_WEEK_OF_YEAR, status);
    if (U_FAILURE(status)) return {};
    // The fraction below the second, floored as ICU floors the second itself.
    double intoSecond = ms - std::floor(ms / 1000.0) * 1000.0;
    parts.nanosecond = std::min(999'999'999, int(std::floor(intoSecond * 1e6)));
    return parts;
}

std::optional<Date> Calendar::date(const DateComponents &parts) const {
    icu::Calendar &calendar = icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_);
    calendar.set(UCAL_YEAR, parts.year.value_or(1));
    bool byWeek = !parts.day && (parts.weekday || parts.weekOfYear);
    if (parts.month || !byWeek) calendar.set(UCAL_MONTH, parts.month.value_or(1) - 1);
    if (byWeek) {
        if (parts.weekOfYear) calendar.set(UCAL_WEEK_OF_YEAR, *parts.weekOfYear);
        if (parts.weekday) calendar.set(UCAL_DAY_OF_WEEK, *parts.weekday);
    } else {
        calendar.set(UCAL_DATE, parts.day.value_or(1));
    }
    calendar.set(UCAL_HOUR_OF_DAY, parts.hour.value_or(0));
    calendar.set(UCAL_MINUTE, parts.minute.value_or(0));
    calendar.set(UCAL_SECOND, parts.second.value_or(0));
    calendar.set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    double ms = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    Date result = fromUDate(ms);
    if (parts.nanosecond) result = result.addingSeconds(*parts.nanosecond / 1e9);
    return result;
}

std::optional<Date> Calendar::dateByAdding(CalendarComponent component, int value, Date date) const {
    UCalendarDateFields field;
    switch (component) {
        case CalendarComponent::second: return date.addingSeconds(double(value));
        case CalendarComponent::minute: return date.addingSeconds(double(value) * 60.0);
        case CalendarComponent::hour: return date.addingSeconds(double(value) * 3600.0);
        case CalendarComponent::day: field = UCAL_DATE; break;
        case CalendarComponent::weekOfYear: field = UCAL_WEEK_OF_YEAR; break;
        case CalendarComponent::month: field = UCAL_MONTH; break;
        case CalendarComponent::year: field = UCAL_YEAR; break;
        default: return std::nullopt;
    }
    double ms = toUDate(date);
    if (!placeable(ms)) return std::nullopt;
    // Work on whole milliseconds and move the original value by the
    // difference, so the fraction of the input survives unchanged.
    double whole = std::floor(ms);
    icu::Calendar &calendar = icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_);
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(whole, status);
    calendar.add(field, value, status);
    double moved = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return date.addingSeconds((moved - whole) / 1000.0);
}

std::optional<Date> Calendar::dateBySettingHour(int hour, int minute, int second, Date date) const {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    icu::Calendar &calendar = icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_);
    auto local = localDay(calendar, date);
    if (!local) return std::nullopt;
    calendar.clear();
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar.set(UCAL_JULIAN_DAY, local->julianDay);
    calendar.set(UCAL_HOUR_OF_DAY, hour);
    calendar.set(UCAL_MINUTE, minute);
    calendar.set(UCAL_SECOND, second);
    calendar.set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    double ms = calendar.getTime(status);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(ms);
}

int Calendar::wholeDaysBetween(Date a, Date b) const {
    icu::Calendar &calendar = icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_);
    auto from = localDay(calendar, a);
    auto to = localDay(calendar, b);
    if (!from || !to) return 0;
    return to->julianDay - from->julianDay;
}

bool Calendar::isSameDay(Date a, Date b) const {
    icu::Calendar &calendar = icuCalendar(timeZone_, firstWeekday_, minimumDaysInFirstWeek_);
    auto first = localDay(calendar, a);
    auto second = localDay(calendar, b);
    return first && second && first->julianDay == second->julianDay;
}

}  // namespace ZurevEdavePlatform
