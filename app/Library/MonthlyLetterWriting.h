#pragma once

// Composing the first version of a month's letter to oneself from the month's
// records, rendering a letter as Markdown, and naming a month. Every sentence
// says what the records hold and what they do not show.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/ActivitySession.h"
#include "app/Models/MonthlyLetter.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac::MonthlyLetterWriting {

// "%04d-%02d" of the date's year and month in the calendar.
std::string monthKey(ZurevEdavePlatform::Date date, const ZurevEdavePlatform::Calendar &calendar);

// One day's share of the month's live time: of the sessions reaching into
// the day (those from before it may be cut to start just before it), their
// time within the day up to `until`, counted under the day they began on.
struct LiveDay {
    std::int64_t started = 0;  // began on the day
    std::int64_t carried = 0;  // began before it: counted only on the month's first day
    double seconds = 0;
    friend bool operator==(const LiveDay &, const LiveDay &) = default;
};
LiveDay liveDay(const std::vector<ActivitySession> &sessions, const ZurevEdavePlatform::DateInterval &day,
                ZurevEdavePlatform::Date until);

// The month's live sessions and their time, added up from its days in day order.
struct LiveTime {
    std::int64_t sessions = 0;
    double seconds = 0;
    void add(const LiveDay &day, bool firstOfMonth);
    friend bool operator==(const LiveTime &, const LiveTime &) = default;
};
// The starts of the days of the month containing `date` that began before `now`, in order.
std::vector<ZurevEdavePlatform::Date> liveDays(ZurevEdavePlatform::Date date, ZurevEdavePlatform::Date now,
                                               const ZurevEdavePlatform::Calendar &calendar);
// The month's live time of these sessions (this computer's, the running one included).
LiveTime liveTime(const std::vector<ActivitySession> &sessions, ZurevEdavePlatform::Date date,
                  ZurevEdavePlatform::Date now, const ZurevEdavePlatform::Calendar &calendar);

// The letter of the month containing `date`; none for a month that has not
// begun, or one without diary days, quick notes and live sessions.
std::optional<MonthlyLetter> make(ZurevEdavePlatform::Date date, const std::vector<ZazarEntry> &entries,
                                  const std::map<std::string, std::vector<QuickCapture>> &captures,
                                  const std::vector<ActivitySession> &sessions, ZurevEdavePlatform::Date now,
                                  const ZurevEdavePlatform::Calendar &calendar,
                                  const std::optional<std::string> &aiWeeklySummary = std::nullopt);
// The same from the month's live time as its days added it up.
std::optional<MonthlyLetter> makeWithLiveTime(ZurevEdavePlatform::Date date, const std::vector<ZazarEntry> &entries,
                                              const std::map<std::string, std::vector<QuickCapture>> &captures,
                                              const LiveTime &live, ZurevEdavePlatform::Date now,
                                              const ZurevEdavePlatform::Calendar &calendar,
                                              const std::optional<std::string> &aiWeeklySummary = std::nullopt);

// "# title", the body, a rule, the evidence line and the month.
std::string markdown(const MonthlyLetter &letter);

}  // namespace ZurevEdaveMac::MonthlyLetterWriting
