#pragma once

// Composing the first version of a month's letter to oneself from the month's
// records, rendering a letter as Markdown, and naming a month. Every sentence
// says what the records hold and what they do not show.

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

// The letter of the month containing `date`; none for a month that has not
// begun, or one without diary days, quick notes and live sessions.
std::optional<MonthlyLetter> make(ZurevEdavePlatform::Date date, const std::vector<ZazarEntry> &entries,
                                  const std::map<std::string, std::vector<QuickCapture>> &captures,
                                  const std::vector<ActivitySession> &sessions, ZurevEdavePlatform::Date now,
                                  const ZurevEdavePlatform::Calendar &calendar,
                                  const std::optional<std::string> &aiWeeklySummary = std::nullopt);

// "# title", the body, a rule, the evidence line and the month.
std::string markdown(const MonthlyLetter &letter);

}  // namespace ZurevEdaveMac::MonthlyLetterWriting
