#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/Calendar.h"
#include "platform/DateFormat.h"
#include "support/ScopedEnv.h"

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::CalendarComponent;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::DateComponents;
using ZurevEdavePlatform::DateInterval;
namespace DateFormat = ZurevEdavePlatform::DateFormat;

namespace {

// "yyyy-MM-ddTHH:mm:ssZ" plus an optional fraction of a second.
Date utc(const char *iso, double plusSeconds = 0) {
    auto parsed = ZurevEdavePlatform::parseIso8601(iso);
    if (!parsed) throw std::runtime_error(std::string("bad test instant ") + iso);
    return parsed->addingSeconds(plusSeconds);
}

std::string iso(std::optional<Date> date) { return date ? ZurevEdavePlatform::iso8601(*date) : "<none>"; }

Calendar inZone(const char *zone, int firstWeekday = 1) {
    Calendar calendar = Calendar::withTimeZone(zone);
    calendar.setFirstWeekday(firstWeekday);
    return calendar;
}

}  // namespace

TEST(CalendarTest, DayKeyAndDayIntervalAcrossZonesAndDaylightSaving) {
    struct Case {
        const char *zone;
        const char *instant;
        double plus;
        const char *dayKey;
        const char *start;
        double hours;
    };
    const Case cases[] = {
        // 23- and 25-hour days.
        {"America/New_York", "2024-03-10T12:00:00Z", 0, "2024-03-10", "2024-03-10T05:00:00Z", 23},
        {"America/New_York", "2024-11-03T12:00:00Z", 0, "2024-11-03", "2024-11-03T04:00:00Z", 25},
        {"Europe/Berlin", "2024-03-31T12:00:00Z", 0, "2024-03-31", "2024-03-30T23:00:00Z", 23},
        {"Europe/Berlin", "2024-10-27T12:00:00Z", 0, "2024-10-27", "2024-10-26T22:00:00Z", 25},
        // Late evening local time is still the same day, though UTC has moved on.
        {"America/New_York", "2024-11-04T04:30:00Z", 0, "2024-11-03", "2024-11-03T04:00:00Z", 25},
        // Midnight skipped: the day starts at 01:00.
        {"America/Sao_Paulo", "2018-11-04T12:00:00Z", 0, "2018-11-04", "2018-11-04T03:00:00Z", 23},
        // Midnight repeated: the day starts at the first 00:00.
        {"America/Havana", "2023-11-05T12:00:00Z", 0, "2023-11-05", "2023-11-05T04:00:00Z", 25},
        {"Asia/Shanghai", "2024-04-30T16:00:00Z", 0, "2024-05-01", "2024-04-30T16:00:00Z", 24},
        {"Asia/Shanghai", "2024-04-30T16:00:00Z", -0.5, "2024-04-30", "2024-04-29T16:00:00Z", 24},
        {"Asia/Shanghai", "2024-04-30T16:00:00Z", -1e-6, "2024-04-30", "2024-04-29T16:00:00Z", 24},
        // Before 1970 the fraction must floor, not truncate toward the epoch.
        {"UTC", "1970-01-01T00:00:00Z", -0.5, "1969-12-31", "1969-12-31T00:00:00Z", 24},
        {"America/New_York", "1969-07-21T04:00:00Z", -0.25, "1969-07-20", "1969-07-20T04:00:00Z", 24},
        {"UTC", "1900-03-01T00:00:00Z", -0.5, "1900-02-28", "1900-02-28T00:00:00Z", 24},
        // Proleptic Gregorian: no switch to the Julian calendar before 1582-10-15.
        {"UTC", "1582-10-10T12:00:00Z", 0, "1582-10-10", "1582-10-10T00:00:00Z", 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.instant);
        Calendar calendar = inZone(c.zone);
        Date moment = utc(c.instant, c.plus);
        EXPECT_EQ(calendar.dayKey(moment), c.dayKey);
        EXPECT_EQ(calendar.monthKey(moment), std::string(c.dayKey).substr(0, 7));
        DateInterval day = calendar.dayInterval(moment);
        EXPECT_EQ(iso(day.start), c.start);
        EXPECT_EQ(day.duration(), c.hours * 3600);
        EXPECT_EQ(calendar.startOfDay(moment), day.start);
        EXPECT_TRUE(day.contains(moment));
        EXPECT_EQ(calendar.parseDayKey(c.dayKey), day.start);
        // Last instant before the end still belongs to the day; the end does not.
        EXPECT_EQ(calendar.dayKey(day.end.addingSeconds(-0.001)), c.dayKey);
        EXPECT_NE(calendar.dayKey(day.end), c.dayKey);
    }
}

TEST(CalendarTest, ParseDayKeyIsStrict) {
    Calendar calendar = inZone("Asia/Shanghai");
    EXPECT_EQ(iso(calendar.parseDayKey("2024-02-29")), "2024-02-28T16:00:00Z");
    for (const char *bad : {"2024-02-30", "2023-02-29", "1900-02-29", "2024-13-01", "2024-00-10", "2024-04-31",
                            "2024-01-00", "0000-01-01", "2024-2-01", "2024-02-1", "2024-02-01 ", " 2024-02-01",
                            "2024/02/01", "+024-02-01", "2024-0a-01", "20240201", "", "2024-02-01T00:00"}) {
        EXPECT_FALSE(calendar.parseDayKey(bad)) << bad;
    }
}

TEST(CalendarTest, SettingTheWallTimeAroundDaylightSavingGaps) {
    struct Case {
        const char *zone;
        const char *day;  // any instant of the day
        int hour, minute, second;
        const char *expected;
    };
    const Case cases[] = {
        // 02:30 does not exist: the first instant after the gap, 03:00 EDT.
        {"America/New_York", "2024-03-10T15:00:00Z", 2, 30, 0, "2024-03-10T07:00:00Z"},
        // 01:30 happens twice: the first, still EDT.
        {"America/New_York", "2024-11-03T15:00:00Z", 1, 30, 0, "2024-11-03T05:30:00Z"},
        {"America/New_York", "2024-11-03T15:00:00Z", 23, 59, 59, "2024-11-04T04:59:59Z"},
        {"Europe/Berlin", "2024-03-31T10:00:00Z", 2, 15, 0, "2024-03-31T01:00:00Z"},
        {"Asia/Shanghai", "2024-04-30T16:00:00Z", 20, 0, 0, "2024-05-01T12:00:00Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.day);
        // A fraction on the input must not leak into the result.
        EXPECT_EQ(iso(inZone(c.zone).dateBySettingHour(c.hour, c.minute, c.second, utc(c.day, 0.75))), c.expected);
    }
    auto exact = inZone("UTC").dateBySettingHour(6, 0, 0, utc("2024-05-01T12:00:00Z", 0.75));
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, utc("2024-05-01T06:00:00Z"));
    EXPECT_FALSE(inZone("UTC").dateBySettingHour(24, 0, 0, utc("2024-05-01T12:00:00Z")));
    EXPECT_FALSE(inZone("UTC").dateBySettingHour(0, 60, 0, utc("2024-05-01T12:00:00Z")));
}

TEST(CalendarTest, AddingKeepsWallTimeAndClampsTheDay) {
    struct Case {
        const char *zone;
        const char *from;
        CalendarComponent component;
        int value;
        const char *expected;
    };
    using C = CalendarComponent;
    const Case cases[] = {
        // 10:00 local (EST/EDT) stays 10:00 local.
        {"America/New_York", "2024-01-31T15:00:00Z", C::month, 1, "2024-02-29T15:00:00Z"},
        {"America/New_York", "2023-01-31T15:00:00Z", C::month, 1, "2023-02-28T15:00:00Z"},
        {"America/New_York", "2024-03-31T14:00:00Z", C::month, -1, "2024-02-29T15:00:00Z"},
        {"America/New_York", "2024-01-31T15:00:00Z", C::month, 2, "2024-03-31T14:00:00Z"},
        {"America/New_York", "2024-02-29T15:00:00Z", C::year, 1, "2025-02-28T15:00:00Z"},
        {"America/New_York", "2024-03-09T15:00:00Z", C::day, 1, "2024-03-10T14:00:00Z"},
        {"America/New_York", "2024-03-11T14:00:00Z", C::day, -2, "2024-03-09T15:00:00Z"},
        {"America/New_York", "2024-10-30T13:00:00Z", C::weekOfYear, 1, "2024-11-06T14:00:00Z"},
        // Hours, minutes and seconds are elapsed time.
        {"America/New_York", "2024-03-09T15:00:00Z", C::hour, 24, "2024-03-10T15:00:00Z"},
        {"America/New_York", "2024-11-03T05:30:00Z", C::minute, 60, "2024-11-03T06:30:00Z"},
        {"Asia/Shanghai", "2024-12-31T15:59:59Z", C::second, 1, "2024-12-31T16:00:00Z"},
        {"Asia/Shanghai", "2024-12-31T12:00:00Z", C::day, 1, "2025-01-01T12:00:00Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.from + " + " + std::to_string(c.value));
        EXPECT_EQ(iso(inZone(c.zone).dateByAdding(c.component, c.value, utc(c.from))), c.expected);
    }
    // The fraction of the input survives unchanged.
    Date fractional = utc("2024-01-31T15:00:00Z", 0.123456789);
    auto added = inZone("America/New_York").dateByAdding(C::month, 1, fractional);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->secondsSince2001() - utc("2024-02-29T15:00:00Z").secondsSince2001(),
              fractional.secondsSince2001() - utc("2024-01-31T15:00:00Z").secondsSince2001());
}

TEST(CalendarTest, WholeDaysBetweenCountsCalendarDays) {
    struct Case {
        const char *from;
        const char *to;
        int days;
    };
    // New York local times in the comments.
    const Case cases[] = {
        {"2024-03-10T04:00:00Z", "2024-03-10T05:00:00Z", 1},   // 23:00 → 00:00 next day
        {"2024-03-10T05:00:00Z", "2024-03-11T03:59:59Z", 0},   // within the 23-hour day
        {"2024-03-10T05:00:00Z", "2024-03-11T04:00:00Z", 1},   // start to start, 23 h
        {"2024-11-03T04:00:00Z", "2024-11-04T04:30:00Z", 0},   // 24.5 h, still the 25-hour day
        {"2024-11-03T04:10:00Z", "2024-11-04T05:05:00Z", 1},   // 00:10 → 00:05 next day
        {"2024-03-01T17:00:00Z", "2024-12-01T17:00:00Z", 275},
        {"2024-12-01T17:00:00Z", "2024-03-01T17:00:00Z", -275},
        {"2024-03-11T04:30:00Z", "2024-03-10T05:30:00Z", -1},
    };
    Calendar calendar = inZone("America/New_York");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " → " + c.to);
        EXPECT_EQ(calendar.wholeDaysBetween(utc(c.from), utc(c.to)), c.days);
        EXPECT_EQ(calendar.isSameDay(utc(c.from), utc(c.to)), c.days == 0);
        EXPECT_EQ(calendar.isDateInToday(utc(c.from), utc(c.to)), c.days == 0);
    }
}

TEST(CalendarTest, WeekIntervalFollowsTheFirstWeekday) {
    struct Case {
        const char *zone;
        int firstWeekday;
        const char *instant;
        const char *start;
        double hours;
    };
    const Case cases[] = {
        // Wednesday 2024-05-01 and Sunday 2024-05-05 in Shanghai.
        {"Asia/Shanghai", 1, "2024-05-01T04:00:00Z", "2024-04-27T16:00:00Z", 168},
        {"Asia/Shanghai", 2, "2024-05-01T04:00:00Z", "2024-04-28T16:00:00Z", 168},
        {"Asia/Shanghai", 1, "2024-05-05T04:00:00Z", "2024-05-04T16:00:00Z", 168},
        {"Asia/Shanghai", 2, "2024-05-05T04:00:00Z", "2024-04-28T16:00:00Z", 168},
        // Saturday as first day: the week of a Saturday starts on it.
        {"Asia/Shanghai", 7, "2024-05-04T04:00:00Z", "2024-05-03T16:00:00Z", 168},
        // The New York week holding the spring change is an hour short.
        {"America/New_York", 1, "2024-03-13T12:00:00Z", "2024-03-10T05:00:00Z", 167},
        {"America/New_York", 2, "2024-03-10T12:00:00Z", "2024-03-04T05:00:00Z", 167},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.instant + " first " + std::to_string(c.firstWeekday));
        DateInterval week = inZone(c.zone, c.firstWeekday).weekInterval(utc(c.instant));
        EXPECT_EQ(iso(week.start), c.start);
        EXPECT_EQ(week.duration(), c.hours * 3600);
    }
}

TEST(CalendarTest, MonthAndYearIntervals) {
    Calendar calendar = inZone("America/New_York");
    DateInterval february = calendar.monthInterval(utc("2024-02-15T12:00:00Z"));
    EXPECT_EQ(iso(february.start), "2024-02-01T05:00:00Z");
    EXPECT_EQ(iso(february.end), "2024-03-01T05:00:00Z");
    DateInterval march = calendar.monthInterval(utc("2024-03-31T12:00:00Z"));
    EXPECT_EQ(iso(march.start), "2024-03-01T05:00:00Z");
    EXPECT_EQ(iso(march.end), "2024-04-01T04:00:00Z");
    DateInterval december = calendar.monthInterval(utc("2024-12-31T12:00:00Z"));
    EXPECT_EQ(iso(december.end), "2025-01-01T05:00:00Z");
    DateInterval year = calendar.yearInterval(utc("2024-07-01T12:00:00Z"));
    EXPECT_EQ(iso(year.start), "2024-01-01T05:00:00Z");
    EXPECT_EQ(iso(year.end), "2025-01-01T05:00:00Z");
}

TEST(CalendarTest, ComponentsOfAMoment) {
    Calendar sundayFirst = inZone("Asia/Shanghai", 1);
    Calendar mondayFirst = inZone("Asia/Shanghai", 2);
    // Sunday 2024-05-05 20:34:56.25 in Shanghai.
    Date moment = utc("2024-05-05T12:34:56Z", 0.25);
    DateComponents parts = sundayFirst.components(moment);
    EXPECT_EQ(parts.year, 2024);
    EXPECT_EQ(parts.month, 5);
    EXPECT_EQ(parts.day, 5);
    EXPECT_EQ(parts.hour, 20);
    EXPECT_EQ(parts.minute, 34);
    EXPECT_EQ(parts.second, 56);
    EXPECT_EQ(parts.nanosecond, 250'000'000);
    EXPECT_EQ(parts.weekday, 1);
    EXPECT_EQ(parts.weekOfYear, 19);
    EXPECT_EQ(mondayFirst.components(moment).weekOfYear, 18);
    EXPECT_EQ(mondayFirst.components(moment).weekday, 1);

    // Half a second before 1970 in UTC: 23:59:59 and half a second.
    DateComponents before = inZone("UTC").components(Date::fromUnix(-0.5));
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.day, 31);
    EXPECT_EQ(before.second, 59);
    EXPECT_EQ(before.nanosecond, 500'000'000);
}

TEST(CalendarTest, DateFromComponents) {
    Calendar calendar = inZone("America/New_York");
    struct Case {
        DateComponents parts;
        const char *expected;
    };
    const Case cases[] = {
        {{.year = 2024, .month = 5, .day = 1, .hour = 9, .minute = 30, .second = 15}, "2024-05-01T13:30:15Z"},
        {{.year = 2024, .month = 5}, "2024-05-01T04:00:00Z"},
        // Out-of-range fields carry over.
        {{.year = 2024, .month = 13, .day = 1}, "2025-01-01T05:00:00Z"},
        {{.year = 2024, .month = 3, .day = 0}, "2024-02-29T05:00:00Z"},
        {{.year = 2024, .month = 1, .day = 1, .hour = 25}, "2024-01-02T06:00:00Z"},
        // Skipped 02:30 reads with the old offset (03:30 EDT); repeated 01:30 is the first one.
        {{.year = 2024, .month = 3, .day = 10, .hour = 2, .minute = 30}, "2024-03-10T07:30:00Z"},
        {{.year = 2024, .month = 11, .day = 3, .hour = 1, .minute = 30}, "2024-11-03T05:30:00Z"},
        // Week 19, Monday, weeks starting on Sunday → 2024-05-06.
        {{.year = 2024, .weekday = 2, .weekOfYear = 19}, "2024-05-06T04:00:00Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(iso(calendar.date(c.parts)), c.expected);
    }
    auto withNanoseconds = calendar.date({.year = 2024, .month = 5, .day = 1, .nanosecond = 500'000'000});
    ASSERT_TRUE(withNanoseconds);
    EXPECT_EQ(*withNanoseconds, utc("2024-05-01T04:00:00Z", 0.5));
    // components → date gives back the moment.
    Date moment = utc("2024-11-03T05:45:00Z");
    EXPECT_EQ(calendar.date(calendar.components(moment)), moment);
}

TEST(CalendarTest, TimeZoneIdentifiers) {
    EXPECT_TRUE(Calendar::isKnownTimeZone("Asia/Shanghai"));
    EXPECT_TRUE(Calendar::isKnownTimeZone("UTC"));
    EXPECT_FALSE(Calendar::isKnownTimeZone("Mars/Olympus_Mons"));
    EXPECT_FALSE(Calendar::isKnownTimeZone(""));
    // An unknown zone counts as GMT rather than failing.
    EXPECT_EQ(Calendar::withTimeZone("Mars/Olympus_Mons").dayKey(utc("2024-04-30T23:59:59Z")), "2024-04-30");
    EXPECT_EQ(Calendar::withTimeZone("Asia/Shanghai").timeZoneIdentifier(), "Asia/Shanghai");
}

TEST(CalendarTest, MomentsOutsideTheCalendarGiveEmptyAnswers) {
    Calendar calendar = inZone("Asia/Shanghai");
    for (Date odd : {Date(std::numeric_limits<double>::quiet_NaN()), Date(std::numeric_limits<double>::infinity()),
                     Date(-1e20)}) {
        EXPECT_EQ(calendar.dayKey(odd), "");
        EXPECT_EQ(calendar.components(odd), DateComponents{});
        DateInterval day = calendar.dayInterval(odd);
        auto same = [](Date a, Date b) { return a == b || (std::isnan(a.t2001) && std::isnan(b.t2001)); };
        EXPECT_TRUE(same(day.start, odd) && same(day.end, odd));
        EXPECT_FALSE(calendar.dateByAdding(CalendarComponent::day, 1, odd));
        EXPECT_FALSE(calendar.dateBySettingHour(1, 0, 0, odd));
        EXPECT_FALSE(calendar.isSameDay(odd, odd));
    }
}

TEST(CalendarTest, CurrentFollowsTheTzVariable) {
    using ZurevEdaveTest::ScopedEnv;
    Date moment = utc("2024-04-30T16:30:00Z");
    {
        ScopedEnv tz("TZ", std::string("Asia/Shanghai"));
        Calendar calendar = Calendar::current();
        EXPECT_EQ(calendar.timeZoneIdentifier(), "Asia/Shanghai");
        EXPECT_EQ(calendar.firstWeekday(), 1);
        EXPECT_EQ(calendar.dayKey(moment), "2024-05-01");
        {
            ScopedEnv inner("TZ", std::string("America/New_York"));
            EXPECT_EQ(Calendar::current().dayKey(moment), "2024-04-30");
        }
        EXPECT_EQ(Calendar::current().dayKey(moment), "2024-05-01");
    }
    const std::pair<const char *, const char *> forms[] = {
        {":Europe/Berlin", "Europe/Berlin"},
        {"/usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin"},
        {"", "UTC"},
        // A POSIX rule ICU cannot name keeps its standard offset.
        {"CST-8", "GMT+08:00"},
    };
    for (const auto &[value, zone] : forms) {
        ScopedEnv tz("TZ", std::string(value));
        EXPECT_EQ(Calendar::current().timeZoneIdentifier(), zone) << value;
    }
}

TEST(CalendarTest, ConcurrentUseGivesConsistentAnswers) {
    const char *zones[] = {"Asia/Shanghai", "America/New_York", "Europe/Berlin", "UTC"};
    const char *expected[] = {"2024-05-01", "2024-04-30", "2024-04-30", "2024-04-30"};
    Date moment = utc("2024-04-30T16:30:00Z");
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                int z = (t + i) % 4;
                if (Calendar::withTimeZone(zones[z]).dayKey(moment) != expected[z]) ++mismatches;
                if (DateFormat::format(moment, "yyyy-MM-dd", "en_US_POSIX", zones[z]) != expected[z]) ++mismatches;
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(DateFormatTest, FormatsWithPatternLocaleAndZone) {
    Date mayDay = utc("2024-04-30T16:30:00Z");
    EXPECT_EQ(DateFormat::format(mayDay, "M月d日 EEEE", "zh_CN", "Asia/Shanghai"), "5月1日 星期三");
    EXPECT_EQ(DateFormat::format(mayDay, "yyyy-MM-dd'T'HH:mm:ss", "en_US_POSIX", "America/New_York"),
              "2024-04-30T12:30:00");
    EXPECT_EQ(DateFormat::format(mayDay, "yyyy-MM-dd", "en_US_POSIX", "Asia/Shanghai"), "2024-05-01");
    EXPECT_EQ(DateFormat::format(Date::fromUnix(-0.5), "yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "UTC"),
              "1969-12-31 23:59:59");
}

TEST(DateFormatTest, ParsesStrictly) {
    EXPECT_EQ(iso(DateFormat::parse("2024-05-01", "yyyy-MM-dd", "en_US_POSIX", "Asia/Shanghai")),
              "2024-04-30T16:00:00Z");
    EXPECT_EQ(iso(DateFormat::parse("2024-11-03T01:30:00", "yyyy-MM-dd'T'HH:mm:ss", "en_US_POSIX",
                                    "America/New_York")),
              "2024-11-03T05:30:00Z");
    EXPECT_EQ(iso(DateFormat::parse("5月1日 星期三 2024", "M月d日 EEEE yyyy", "zh_CN", "Asia/Shanghai")),
              "2024-04-30T16:00:00Z");
    for (const char *bad : {"2024-02-30", "2024-13-01", "2024-05-01x", "2024-05", "", "May 1"}) {
        EXPECT_FALSE(DateFormat::parse(bad, "yyyy-MM-dd", "en_US_POSIX", "UTC")) << bad;
    }
}
