#include "app/Models/HabitReviewCadence.h"

#include <cmath>
#include <cstdio>

#include "app/Models/RecordJson.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::CalendarComponent;
using ZurevEdavePlatform::Date;

constexpr int monday = 2;

struct PresetRow {
    std::string_view name;
    int hour;
    std::string_view label;
};

constexpr std::array<PresetRow, 3> presetTable = {{
    {"morning", 9, "上午 9:00"},
    {"afternoon", 14, "下午 2:00"},
    {"evening", 20, "晚上 8:00"},
}};

constexpr std::array<std::string_view, 5> cadenceNames = {"everyThreeDays", "weekly", "monthly", "smart", "manual"};

// The day at the review hour; the day itself when the hour cannot be set.
Date atReviewHour(const Calendar &calendar, Date day, HabitReviewTimePreset time) {
    return calendar.dateBySettingHour(HabitReviewTimePresets::hour(time), 0, 0, day).value_or(day);
}

Date addingDays(const Calendar &calendar, int days, Date date, Date fallback) {
    return calendar.dateByAdding(CalendarComponent::day, days, date).value_or(fallback);
}

// Largest multiple of 3 not above n.
int floorToThree(int n) {
    return static_cast<int>(std::floor(n / 3.0)) * 3;
}

}  // namespace

std::string_view toString(HabitReviewTimePreset preset) {
    return presetTable[static_cast<std::size_t>(preset)].name;
}
std::optional<HabitReviewTimePreset> parseHabitReviewTimePreset(std::string_view text) {
    return RecordJson::parseCase(allHabitReviewTimePresets, text);
}

namespace HabitReviewTimePresets {
int hour(HabitReviewTimePreset preset) {
    return presetTable[static_cast<std::size_t>(preset)].hour;
}
std::string_view label(HabitReviewTimePreset preset) {
    return presetTable[static_cast<std::size_t>(preset)].label;
}
}  // namespace HabitReviewTimePresets

std::string_view toString(HabitReviewCadence cadence) {
    return cadenceNames[static_cast<std::size_t>(cadence)];
}
std::optional<HabitReviewCadence> parseHabitReviewCadence(std::string_view text) {
    return RecordJson::parseCase(allHabitReviewCadences, text);
}

namespace HabitReviewCadences {

Calendar periodCalendar(Calendar calendar) {
    calendar.setFirstWeekday(monday);
    return calendar;
}

std::string dayStamp(Date date, const Calendar &calendar) {
    ZurevEdavePlatform::DateComponents parts = calendar.components(date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.year.value_or(0), parts.month.value_or(0),
                  parts.day.value_or(0));
    return text;
}

std::string monthStamp(Date date, const Calendar &calendar) {
    ZurevEdavePlatform::DateComponents parts = calendar.components(date);
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d", parts.year.value_or(0), parts.month.value_or(0));
    return text;
}

HabitReviewPeriod currentPeriod(HabitReviewCadence cadence, Date now, HabitReviewTimePreset time,
                                const Calendar &given) {
    const Calendar calendar = periodCalendar(given);
    const Date today = calendar.startOfDay(now);
    switch (cadence) {
        case HabitReviewCadence::smart:
            return {"smart-" + dayStamp(today, calendar), distantPast};
        case HabitReviewCadence::manual:
            return {"manual-" + dayStamp(today, calendar), distantPast};
        case HabitReviewCadence::weekly: {
            ZurevEdavePlatform::DateInterval week = calendar.weekInterval(today);
            const bool hasWeek = week.end.t2001 > week.start.t2001;
            const Date weekStart = hasWeek ? week.start : today;
            const int offset = (8 - calendar.firstWeekday()) % 7;
            const Date sunday = addingDays(calendar, offset, weekStart, today);
            const Date due = atReviewHour(calendar, sunday, time);
            return {"w-" + dayStamp(due, calendar), due};
        }
        case HabitReviewCadence::monthly: {
            ZurevEdavePlatform::DateInterval month = calendar.monthInterval(today);
            const Date end = month.end.t2001 > month.start.t2001 ? month.end : today;
            const Date lastDay = addingDays(calendar, -1, end, today);
            const Date due = atReviewHour(calendar, calendar.startOfDay(lastDay), time);
            return {"m-" + monthStamp(now, calendar), due};
        }
        case HabitReviewCadence::everyThreeDays: {
            std::optional<Date> epoch = calendar.date({.year = 2026, .month = 1, .day = 1});
            if (!epoch) return {"3d-" + dayStamp(today, calendar), today};
            const int n = calendar.wholeDaysBetween(calendar.startOfDay(*epoch), today);
            const Date first = addingDays(calendar, floorToThree(n), calendar.startOfDay(*epoch), today);
            const Date due = atReviewHour(calendar, first, time);
            return {"3d-" + dayStamp(first, calendar), due};
        }
    }
    return {"manual-" + dayStamp(today, calendar), distantPast};
}

std::optional<std::string> nextReviewText(HabitReviewCadence cadence, Date now, HabitReviewTimePreset time,
                                          const Calendar &calendar) {
    int step = 0;
    std::string_view pattern;
    switch (cadence) {
        case HabitReviewCadence::smart:
            return std::string("攒够 3 个值得判断的问题时出现，最长一个月检查一次");
        case HabitReviewCadence::manual:
            return std::nullopt;
        case HabitReviewCadence::everyThreeDays:
            step = 3;
            pattern = "M月d日 EEE";
            break;
        case HabitReviewCadence::weekly:
            step = 7;
            pattern = "M月d日 EEE";
            break;
        case HabitReviewCadence::monthly:
            step = 28;
            pattern = "M月d日";
            break;
    }
    Date due = currentPeriod(cadence, now, time, calendar).due;
    if (now >= due) due = addingDays(periodCalendar(calendar), step, due, due);
    const std::string systemZone = Calendar::current().timeZoneIdentifier();
    return ZurevEdavePlatform::DateFormat::format(due, pattern, "zh_CN", systemZone) + " " +
           std::string(HabitReviewTimePresets::label(time));
}

}  // namespace HabitReviewCadences

namespace HabitCandidateEngine {
std::string shortDateText(Date date) {
    return ZurevEdavePlatform::DateFormat::format(date, "M/d", "en_US_POSIX", Calendar::current().timeZoneIdentifier());
}
}  // namespace HabitCandidateEngine

}  // namespace ZurevEdaveMac
