#include "app/Library/QuestionScope.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/DateFormat.h"
#include "platform/Regex.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::MemorySearchEngine {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::CalendarComponent;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::DateInterval;
using ZurevEdavePlatform::Regex;

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A decimal integer of ASCII digits only; nothing on overflow or anything else.
std::optional<int> asciiInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Date shifted(const Calendar &calendar, Date date, int days) {
    return calendar.dateByAdding(CalendarComponent::day, days, date).value_or(date);
}

// From the start of the first day to the start of the day after the last.
std::optional<DateInterval> days(const Calendar &calendar, Date first, Date last) {
    const std::optional<Date> end = calendar.dateByAdding(CalendarComponent::day, 1, calendar.startOfDay(last));
    if (!end) return std::nullopt;
    return DateInterval{calendar.startOfDay(first), *end};
}

// Built once; a Regex may be shared between threads.
const Regex recentDaysPattern(R"(最近\s*(\d+)\s*天)");
const Regex dateRangePattern(R"((\d{4}-\d{2}-\d{2})\s*(?:到|至|—|~)\s*(\d{4}-\d{2}-\d{2}))");
const Regex dayKeyPattern(R"(\d{4}-\d{2}-\d{2})");
const Regex yearMonthPattern(R"(\d{4}-\d{2})");
const Regex monthOfYearPattern(R"(\d{1,2}月)");

std::optional<std::string> firstMatch(const Regex &pattern, std::string_view text) {
    if (auto match = pattern.firstMatch(text)) return match->whole.text;
    return std::nullopt;
}

}  // namespace

std::int64_t ScoreThreshold::scoreValue(const ZazarEntry &entry) {
    double value = 0;
    if (entry.metrics && entry.metrics->overall)
        value = *entry.metrics->overall;
    else if (entry.score)
        value = *entry.score;
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int64_t>(std::trunc(value));
}

bool ScoreThreshold::keeps(const ZazarEntry &entry) const {
    const std::int64_t value = scoreValue(entry);
    return direction == Direction::below ? value < bound : value > bound;
}

std::optional<int> extractRecentDays(std::string_view question) {
    if (const auto match = firstMatch(recentDaysPattern, question)) {
        std::string digits = *match;
        digits = digits.substr(std::string_view("最近").size(), digits.size() - std::string_view("最近天").size());
        if (const std::optional<int> days = asciiInteger(ZurevEdavePlatform::Text::trimmed(digits)); days && *days > 0)
            return std::min(*days, 365);
    }
    const std::pair<std::string_view, int> phrases[] = {
        {"最近7", 7},   {"最近 7", 7},  {"一周", 7},     {"最近30", 30}, {"最近 30", 30},
        {"一个月", 30}, {"最近90", 90}, {"最近 90", 90}, {"三个月", 90}, {"最近", 7},
    };
    for (const auto &[phrase, days] : phrases)
        if (contains(question, phrase)) return days;
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> extractDateRange(std::string_view question) {
    const auto match = dateRangePattern.firstMatch(question);
    if (!match || !match->group(1) || !match->group(2)) return std::nullopt;
    return std::pair{match->group(1)->text, match->group(2)->text};
}

std::optional<std::string> extractDate(std::string_view question) {
    return firstMatch(dayKeyPattern, question);
}

std::optional<std::string> extractMonth(std::string_view question, Date now) {
    if (auto month = firstMatch(yearMonthPattern, question)) return month;
    const auto match = firstMatch(monthOfYearPattern, question);
    if (!match) return std::nullopt;
    const std::optional<int> month = asciiInteger(match->substr(0, match->size() - std::string_view("月").size()));
    if (!month) return std::nullopt;
    const int year = Calendar::current().components(now).year.value_or(0);
    char text[32];
    std::snprintf(text, sizeof text, "%d-%02d", year, *month);
    return std::string(text);
}

std::optional<Date> monthStart(std::string_view month) {
    return ZurevEdavePlatform::DateFormat::parse(std::string(month) + "-01", "yyyy-MM-dd", "en_US_POSIX",
                                                 Calendar::current().timeZoneIdentifier());
}

std::optional<Scope> makeScope(std::string_view question, Date referenceDate, Date now) {
    const Calendar calendar = Calendar::current();
    if (contains(question, "这一天") || contains(question, "当天"))
        return Scope{calendar.dayInterval(referenceDate), "所选日期"};
    if (contains(question, "今天"))
        return Scope{calendar.dayInterval(referenceDate),
                     calendar.isDateInToday(referenceDate, now) ? "今天" : "所选日期"};
    if (contains(question, "昨天")) return Scope{calendar.dayInterval(shifted(calendar, referenceDate, -1)), "昨天"};
    if (contains(question, "前天")) return Scope{calendar.dayInterval(shifted(calendar, referenceDate, -2)), "前天"};
    if (contains(question, "本周") || contains(question, "这周"))
        return Scope{calendar.weekInterval(referenceDate), "本周"};
    if (contains(question, "上周")) return Scope{calendar.weekInterval(shifted(calendar, referenceDate, -7)), "上周"};
    if (contains(question, "本月") || contains(question, "这个月"))
        return Scope{calendar.monthInterval(referenceDate), "本月"};
    if (const std::optional<int> recent = extractRecentDays(question)) {
        const Date first = shifted(calendar, referenceDate, 1 - *recent);
        const Date end = calendar.dateByAdding(CalendarComponent::day, 1, calendar.startOfDay(referenceDate))
                             .value_or(referenceDate);
        return Scope{{calendar.startOfDay(first), end}, "最近 " + std::to_string(*recent) + " 天"};
    }
    if (const auto range = extractDateRange(question)) {
        const std::optional<Date> first = ZazarEntry::dateFormatter().date(range->first);
        const std::optional<Date> second = ZazarEntry::dateFormatter().date(range->second);
        if (first && second) {
            // A range written backwards is read forwards; its label stays as written.
            const auto interval = days(calendar, std::min(*first, *second), std::max(*first, *second));
            if (interval) return Scope{*interval, range->first + " – " + range->second};
        }
    }
    if (const auto day = extractDate(question)) {
        if (const std::optional<Date> date = ZazarEntry::dateFormatter().date(*day))
            return Scope{calendar.dayInterval(*date), *day};
    }
    if (const auto month = extractMonth(question, now)) {
        const std::optional<Date> start = monthStart(*month);
        if (!start) return std::nullopt;
        return Scope{calendar.monthInterval(*start), *month};
    }
    return std::nullopt;
}

std::optional<int> extractNumber(std::string_view question, const std::vector<std::string_view> &words) {
    for (std::string_view word : words) {
        const std::size_t at = question.find(word);
        if (at == std::string_view::npos) continue;
        std::size_t from = at + word.size();
        while (from < question.size() && question[from] == ' ') ++from;
        const std::u32string next = ZurevEdavePlatform::Text::scalars(question.substr(from));
        std::u32string run;
        for (char32_t scalar : next) {
            if (run.size() == 4 ||
                ZurevEdavePlatform::Text::numericType(scalar) == ZurevEdavePlatform::Text::NumericType::none)
                break;
            run.push_back(scalar);
        }
        if (run.empty()) continue;
        // Only ASCII digits read as a decimal integer.
        if (const std::optional<int> number = asciiInteger(ZurevEdavePlatform::Text::utf8(run))) return number;
    }
    return std::nullopt;
}

std::optional<ScoreThreshold> extractThreshold(std::string_view question) {
    if (const auto low = extractNumber(question, {"低于", "小于", "低过"}))
        return ScoreThreshold{ScoreThreshold::Direction::below, *low, "综合低于 " + std::to_string(*low)};
    if (const auto high = extractNumber(question, {"高于", "大于", "超过"}))
        return ScoreThreshold{ScoreThreshold::Direction::above, *high, "综合高于 " + std::to_string(*high)};
    return std::nullopt;
}

}  // namespace ZurevEdaveMac::MemorySearchEngine
