#include "platform/DateFormat.h"

#include "platform/Calendar.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>

namespace ZurevEdavePlatform::DateFormat {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

// SimpleDateFormat is costly to build and not safe to share, so each thread
// keeps its own formatters by (pattern, locale, zone). Null when ICU refused
// the pattern or locale.
icu::SimpleDateFormat *formatter(std::string_view pattern, std::string_view localeId, std::string_view timeZoneId) {
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formatters;
    std::string key;
    key.reserve(pattern.size() + localeId.size() + timeZoneId.size() + 2);
    key.append(pattern).push_back('\0');
    key.append(localeId).push_back('\0');
    key.append(timeZoneId);
    auto found = formatters.find(key);
    if (found != formatters.end()) return found->second.get();

    if (formatters.size() >= 64) formatters.clear();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(std::string(localeId).c_str());
    auto made = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), locale, status);
    // The locale's own calendar in the given zone; a repeated wall time reads
    // as its first occurrence, as the Calendar layer does.
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone(unicode(timeZoneId)), locale, status));
    if (U_FAILURE(status)) {
        made.reset();
    } else {
        calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        made->adoptCalendar(calendar.release());
        made->setLenient(false);
    }
    return formatters.emplace(std::move(key), std::move(made)).first->second.get();
}

}  // namespace

std::string format(Date date, std::string_view pattern, std::string_view localeId, std::string_view timeZoneId) {
    icu::SimpleDateFormat *dateFormat = formatter(pattern, localeId, timeZoneId);
    double ms = date.unixSeconds() * 1000.0;
    if (!dateFormat || !std::isfinite(ms)) return {};
    icu::UnicodeString text;
    dateFormat->format(ms, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<Date> parse(std::string_view text, std::string_view pattern, std::string_view localeId,
                          std::string_view timeZoneId) {
    icu::SimpleDateFormat *dateFormat = formatter(pattern, localeId, timeZoneId);
    if (!dateFormat) return std::nullopt;
    icu::UnicodeString input = unicode(text);
    icu::ParsePosition position(0);
    double ms = dateFormat->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return Date::fromUnix(ms / 1000.0);
}

namespace {

// A POSIX locale value ("zh_CN.UTF-8", "de_DE@euro") as an ICU name; empty for
// the portable C locale, which names no language.
std::string icuLocaleName(std::string_view posix) {
    posix = posix.substr(0, posix.find_first_of(".@"));
    if (posix == "C" || posix == "POSIX") return {};
    return std::string(posix);
}

std::string nonEmpty(std::string_view value, std::string (*fallback)()) {
    return value.empty() ? fallback() : std::string(value);
}

std::string processZone() {
    return Calendar::current().timeZoneIdentifier();
}

}  // namespace

std::string userLocaleId() {
    for (const char *name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char *value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string locale = icuLocaleName(value);
        return locale.empty() ? "zh_CN" : locale;
    }
    return "zh_CN";
}

namespace {

std::string findBestPattern(std::string_view skeleton, std::string_view localeId) {
    // Building a generator loads the locale's whole date data: one per locale
    // and thread, kept.
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::DateTimePatternGenerator>> generators;
    std::string localeKey(localeId);
    auto found = generators.find(localeKey);
    if (found == generators.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> made(
            icu::DateTimePatternGenerator::createInstance(icu::Locale(localeKey.c_str()), status));
        if (U_FAILURE(status)) made.reset();
        if (generators.size() >= 16) generators.clear();
        found = generators.emplace(localeKey, std::move(made)).first;
    }
    if (!found->second) return std::string(skeleton);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString pattern = found->second->getBestPattern(unicode(skeleton), status);
    if (U_FAILURE(status)) return std::string(skeleton);
    std::string out;
    pattern.toUTF8String(out);
    return out;
}

}  // namespace

std::string bestPattern(std::string_view skeleton, std::string_view localeId) {
    // A pattern costs a search through the locale's date data: each skeleton's
    // answer is kept per locale and thread.
    thread_local std::unordered_map<std::string, std::string> patterns;
    std::string patternKey(skeleton);
    patternKey.push_back('\0');
    patternKey.append(localeId);
    if (auto known = patterns.find(patternKey); known != patterns.end()) return known->second;
    if (patterns.size() >= 256) patterns.clear();
    std::string pattern = findBestPattern(skeleton, localeId);
    patterns.emplace(std::move(patternKey), pattern);
    return pattern;
}

std::string formatSkeleton(Date date, std::string_view skeleton, std::string_view localeId,
                           std::string_view timeZoneId) {
    return format(date, bestPattern(skeleton, localeId), localeId, timeZoneId);
}

namespace {

std::string formatShape(Date date, std::string_view skeleton, std::string_view localeId, std::string_view timeZoneId) {
    return formatSkeleton(date, skeleton, nonEmpty(localeId, userLocaleId), nonEmpty(timeZoneId, processZone));
}

}  // namespace

// "j" is the locale's preferred hour (00–23 or 1–12 with a day period).
std::string shortTime(Date date, std::string_view localeId, std::string_view timeZoneId) {
    return formatShape(date, "jmm", localeId, timeZoneId);
}

std::string monthDay(Date date, std::string_view localeId, std::string_view timeZoneId) {
    return formatShape(date, "MMMd", localeId, timeZoneId);
}

std::string monthDayWeekday(Date date, std::string_view localeId, std::string_view timeZoneId) {
    return formatShape(date, "MMMEd", localeId, timeZoneId);
}

}  // namespace ZurevEdavePlatform::DateFormat
