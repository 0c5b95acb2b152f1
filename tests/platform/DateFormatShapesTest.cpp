#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/DateFormat.h"
#include "support/ScopedEnv.h"

using ZurevEdavePlatform::Date;
using ZurevEdaveTest::ScopedEnv;
namespace DateFormat = ZurevEdavePlatform::DateFormat;

namespace {

Date utc(const char *iso) {
    return *ZurevEdavePlatform::parseIso8601(iso);
}

}  // namespace

// Each locale writes the shapes in its own order, hour cycle and names.
TEST(DateFormatShapesTest, ShortTimeAndMonthDayFollowTheLocale) {
    const Date morning = utc("2026-12-12T01:05:00Z");    // Saturday 09:05 in Shanghai
    const Date afternoon = utc("2026-03-01T05:30:00Z");  // Sunday 13:30 in Shanghai
    struct Case {
        const char *locale;
        Date date;
        const char *time;
        const char *monthDay;
        const char *monthDayWeekday;
    };
    const Case cases[] = {
        {"zh_CN", morning, "09:05", "12月12日", "12月12日周六"},
        {"zh_CN", afternoon, "13:30", "3月1日", "3月1日周日"},
        // Twelve-hour clock with a narrow no-break space before the day period.
        {"en_US", morning, "9:05\u202FAM", "Dec 12", "Sat, Dec 12"},
        {"en_US", afternoon, "1:30\u202FPM", "Mar 1", "Sun, Mar 1"},
        {"de_DE", afternoon, "13:30", "1. März", "So., 1. März"},
        {"ja_JP", afternoon, "13:30", "3月1日", "3月1日(日)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(DateFormat::shortTime(c.date, c.locale, "Asia/Shanghai"), c.time);
        EXPECT_EQ(DateFormat::monthDay(c.date, c.locale, "Asia/Shanghai"), c.monthDay);
        EXPECT_EQ(DateFormat::monthDayWeekday(c.date, c.locale, "Asia/Shanghai"), c.monthDayWeekday);
    }
    // The zone decides the day and hour: 01:05 UTC is still Friday in New York.
    EXPECT_EQ(DateFormat::monthDayWeekday(morning, "zh_CN", "America/New_York"), "12月11日周五");
    EXPECT_EQ(DateFormat::shortTime(morning, "zh_CN", "America/New_York"), "20:05");
}

TEST(DateFormatShapesTest, BestPatternOfASkeleton) {
    EXPECT_EQ(DateFormat::bestPattern("MMMd", "zh_CN"), "M月d日");
    EXPECT_EQ(DateFormat::bestPattern("jmm", "zh_CN"), "HH:mm");
    EXPECT_EQ(DateFormat::bestPattern("jmm", "en_US"), "h:mm\u202Fa");
    // Fields of the skeleton in another order give the same pattern.
    EXPECT_EQ(DateFormat::bestPattern("dMMM", "en_US"), DateFormat::bestPattern("MMMd", "en_US"));
    EXPECT_EQ(DateFormat::formatSkeleton(utc("2026-12-12T01:05:00Z"), "yMMMd", "zh_CN", "Asia/Shanghai"),
              "2026年12月12日");
}

// The user's locale comes from the environment in POSIX order of precedence
// for time texts; the portable C locale names no language, so the interface's
// own language stands in.
TEST(DateFormatShapesTest, UserLocaleFromTheEnvironment) {
    struct Case {
        std::optional<std::string> lcAll;
        std::optional<std::string> lcTime;
        std::optional<std::string> lang;
        const char *expected;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8", "en_US"},
        {std::nullopt, "de_DE.UTF-8", "ja_JP.UTF-8", "de_DE"},
        {"", "", "ja_JP.UTF-8", "ja_JP"},
        {std::nullopt, std::nullopt, "de_DE@euro", "de_DE"},
        {std::nullopt, std::nullopt, "zh_TW", "zh_TW"},
        {"C", std::nullopt, "en_US.UTF-8", "zh_CN"},
        {std::nullopt, "POSIX", std::nullopt, "zh_CN"},
        {std::nullopt, std::nullopt, "C.UTF-8", "zh_CN"},
        {std::nullopt, std::nullopt, std::nullopt, "zh_CN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedEnv all("LC_ALL", c.lcAll), time("LC_TIME", c.lcTime), lang("LANG", c.lang);
        EXPECT_EQ(DateFormat::userLocaleId(), c.expected);
    }
}

TEST(DateFormatShapesTest, EmptyArgumentsMeanTheUserLocaleAndTheProcessZone) {
    ScopedEnv all("LC_ALL", std::string("en_US.UTF-8")), zone("TZ", std::string("America/New_York"));
    const Date date = utc("2026-12-12T01:05:00Z");
    EXPECT_EQ(DateFormat::shortTime(date), "8:05\u202FPM");
    EXPECT_EQ(DateFormat::monthDayWeekday(date), "Fri, Dec 11");
    EXPECT_EQ(DateFormat::monthDay(date, "zh_CN"), "12月11日");
    EXPECT_EQ(DateFormat::shortTime(date, {}, "Asia/Shanghai"), "9:05\u202FAM");
}
