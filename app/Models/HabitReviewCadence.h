#pragma once

// How often and at which hour the habit review asks its questions, and the
// review period of a moment: a key naming the period (one batch per key) and
// the moment from which that period's review may run. Pure functions.
//
// Weeks start on Monday on every device, whatever the calendar passed in
// says: the key of a week must be the same everywhere, or two devices would
// make two batches for one week.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

enum class HabitReviewTimePreset { morning, afternoon, evening };
inline constexpr std::array<HabitReviewTimePreset, 3> allHabitReviewTimePresets = {
    HabitReviewTimePreset::morning, HabitReviewTimePreset::afternoon, HabitReviewTimePreset::evening};
std::string_view toString(HabitReviewTimePreset preset);
std::optional<HabitReviewTimePreset> parseHabitReviewTimePreset(std::string_view text);

namespace HabitReviewTimePresets {
// 9, 14, 20.
int hour(HabitReviewTimePreset preset);
// "上午 9:00", "下午 2:00", "晚上 8:00".
std::string_view label(HabitReviewTimePreset preset);
}  // namespace HabitReviewTimePresets

enum class HabitReviewCadence { everyThreeDays, weekly, monthly, smart, manual };
inline constexpr std::array<HabitReviewCadence, 5> allHabitReviewCadences = {
    HabitReviewCadence::everyThreeDays, HabitReviewCadence::weekly, HabitReviewCadence::monthly,
    HabitReviewCadence::smart, HabitReviewCadence::manual};
std::string_view toString(HabitReviewCadence cadence);
std::optional<HabitReviewCadence> parseHabitReviewCadence(std::string_view text);

struct HabitReviewPeriod {
    std::string key;
    ZurevEdavePlatform::Date due;
    friend bool operator==(const HabitReviewPeriod &, const HabitReviewPeriod &) = default;
};

namespace HabitReviewCadences {

// The moment used as "distant past": smart and manual periods are never held
// back by time.
inline constexpr ZurevEdavePlatform::Date distantPast{-63114076800.0};

// The calendar the periods are computed in: the given one with Monday as the
// first weekday.
ZurevEdavePlatform::Calendar periodCalendar(ZurevEdavePlatform::Calendar calendar);

// "3d-<first day>", "w-<the week's Sunday>", "m-<month of now>",
// "smart-<today>", "manual-<today>", with the due moment at the preset's hour.
HabitReviewPeriod currentPeriod(HabitReviewCadence cadence, ZurevEdavePlatform::Date now, HabitReviewTimePreset time,
                                const ZurevEdavePlatform::Calendar &calendar);

// "3月8日 周日 晚上 8:00" (weekly, every three days), "2月28日 晚上 8:00"
// (monthly), a fixed sentence for smart and nothing for manual. The date is
// written in the system's time zone.
std::optional<std::string> nextReviewText(HabitReviewCadence cadence, ZurevEdavePlatform::Date now,
                                          HabitReviewTimePreset time, const ZurevEdavePlatform::Calendar &calendar);

// "yyyy-MM-dd" and "yyyy-MM" of the date in the calendar.
std::string dayStamp(ZurevEdavePlatform::Date date, const ZurevEdavePlatform::Calendar &calendar);
std::string monthStamp(ZurevEdavePlatform::Date date, const ZurevEdavePlatform::Calendar &calendar);

}  // namespace HabitReviewCadences

namespace HabitCandidateEngine {
// "M/d" of the date in the system's time zone ("3/1").
std::string shortDateText(ZurevEdavePlatform::Date date);
}  // namespace HabitCandidateEngine

}  // namespace ZurevEdaveMac
