#pragma once

// What a free question names before the local search looks for topics: a time
// range (a day, a week, a month, the last N days, a range of days, a single
// day or a month of the year) and a score threshold, each with the label the
// answer lists among its recognised conditions. Fixed rules, no model; pure
// and safe on any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Models/ZazarData.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac::MemorySearchEngine {

struct Scope {
    ZurevEdavePlatform::DateInterval interval;  // start included, end excluded
    std::string label;

    friend bool operator==(const Scope &, const Scope &) = default;
};

// The score bound of a question: days below `low`, or days above `high`.
struct ScoreThreshold {
    enum class Direction { below, above };
    Direction direction = Direction::below;
    std::int64_t bound = 0;
    std::string label;  // "综合低于 60" / "综合高于 80"

    // The day's overall metric, else its score, else 0, cut toward zero.
    static std::int64_t scoreValue(const ZazarEntry &entry);
    bool keeps(const ZazarEntry &entry) const;
};

// The time range the question names, read against the selected day
// (`referenceDate`) and the clock (`now`, for "today" and a bare "5月").
std::optional<Scope> makeScope(std::string_view question, ZurevEdavePlatform::Date referenceDate,
                               ZurevEdavePlatform::Date now = ZurevEdavePlatform::Date::now());
// N of "最近 N 天" (at most 365), or 7/30/90 for the phrases; a number that
// does not read (overflow, non-ASCII digits, 0) falls through to the phrases.
std::optional<int> extractRecentDays(std::string_view question);
// The two day keys of "A 到 B" (also 至, —, ~), as written.
std::optional<std::pair<std::string, std::string>> extractDateRange(std::string_view question);
std::optional<std::string> extractDate(std::string_view question);
// "yyyy-MM", or "M月" in the clock's current year.
std::optional<std::string> extractMonth(std::string_view question,
                                        ZurevEdavePlatform::Date now = ZurevEdavePlatform::Date::now());
std::optional<ZurevEdavePlatform::Date> monthStart(std::string_view month);
// The number right after the first word of the list that has one (spaces
// skipped, at most 4 digits).
std::optional<int> extractNumber(std::string_view question, const std::vector<std::string_view> &words);
// A lower bound ("低于", "小于", "低过") first, else an upper one.
std::optional<ScoreThreshold> extractThreshold(std::string_view question);

}  // namespace ZurevEdaveMac::MemorySearchEngine
