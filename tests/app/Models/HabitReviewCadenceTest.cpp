// Review periods and the next-review text, in a pinned time zone.

#include <gtest/gtest.h>

#include <string>

#include "app/Models/HabitReviewCadence.h"
#include "platform/Calendar.h"
#include "platform/DateFormat.h"
#include "support/ScopedEnv.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;
using Cadence = HabitReviewCadence;
using Preset = HabitReviewTimePreset;

namespace {

constexpr const char *zone = "Asia/Shanghai";

Date local(const char *text) {
    return *ZurevEdavePlatform::DateFormat::parse(text, "yyyy-MM-dd HH:mm", "en_US_POSIX", zone);
}

std::string localText(Date date) {
    return ZurevEdavePlatform::DateFormat::format(date, "yyyy-MM-dd HH:mm", "en_US_POSIX", zone);
}

class HabitReviewCadenceTest : public ::testing::Test {
protected:
    Calendar calendarStartingOn(int weekday) {
        Calendar calendar = Calendar::current();
        calendar.setFirstWeekday(weekday);
        return calendar;
    }
    ZurevEdaveTest::ScopedEnv tz_{"TZ", std::string(zone)};
};

}  // namespace

TEST_F(HabitReviewCadenceTest, PeriodKeysAndDueMoments) {
    const struct {
        Cadence cadence;
        const char *now;
        Preset preset;
        const char *key;
        const char *due;
    } cases[] = {
        {Cadence::everyThreeDays, "2026-01-01 10:00", Preset::evening, "3d-2026-01-01", "2026-01-01 20:00"},
        {Cadence::everyThreeDays, "2026-01-03 23:59", Preset::evening, "3d-2026-01-01", "2026-01-01 20:00"},
        {Cadence::everyThreeDays, "2026-01-04 00:00", Preset::morning, "3d-2026-01-04", "2026-01-04 09:00"},
        {Cadence::everyThreeDays, "2025-12-31 12:00", Preset::evening, "3d-2025-12-29", "2025-12-29 20:00"},
        {Cadence::everyThreeDays, "2025-12-29 12:00", Preset::evening, "3d-2025-12-29", "2025-12-29 20:00"},
        {Cadence::everyThreeDays, "2025-12-28 12:00", Preset::evening, "3d-2025-12-26", "2025-12-26 20:00"},
        {Cadence::weekly, "2026-02-25 10:00", Preset::evening, "w-2026-03-01", "2026-03-01 20:00"},
        {Cadence::weekly, "2026-02-23 00:00", Preset::afternoon, "w-2026-03-01", "2026-03-01 14:00"},
        {Cadence::weekly, "2026-03-01 23:00", Preset::evening, "w-2026-03-01", "2026-03-01 20:00"},
        {Cadence::weekly, "2026-03-02 08:00", Preset::evening, "w-2026-03-08", "2026-03-08 20:00"},
        {Cadence::monthly, "2026-02-10 10:00", Preset::evening, "m-2026-02", "2026-02-28 20:00"},
        {Cadence::monthly, "2028-02-10 10:00", Preset::morning, "m-2028-02", "2028-02-29 09:00"},
        {Cadence::monthly, "2026-12-31 23:00", Preset::evening, "m-2026-12", "2026-12-31 20:00"},
    };
    const Calendar calendar = calendarStartingOn(2);
    for (const auto &sample : cases) {
        HabitReviewPeriod period =
            HabitReviewCadences::currentPeriod(sample.cadence, local(sample.now), sample.preset, calendar);
        EXPECT_EQ(period.key, sample.key) << sample.now;
        EXPECT_EQ(localText(period.due), sample.due) << sample.now;
    }

    for (Cadence cadence : {Cadence::smart, Cadence::manual}) {
        HabitReviewPeriod period =
            HabitReviewCadences::currentPeriod(cadence, local("2026-02-10 10:00"), Preset::evening, calendar);
        EXPECT_EQ(period.key, std::string(toString(cadence)) + "-2026-02-10");
        EXPECT_LT(period.due, local("1900-01-01 00:00"));
    }
}

// Every device derives the same week key and due moment, whatever weekday
// its calendar starts the week on.
TEST_F(HabitReviewCadenceTest, WeeksStartOnMondayWhateverTheCalendarSays) {
    for (int firstWeekday : {1, 2, 7}) {
        HabitReviewPeriod period = HabitReviewCadences::currentPeriod(
            Cadence::weekly, local("2026-02-25 10:00"), Preset::evening, calendarStartingOn(firstWeekday));
        EXPECT_EQ(period.key, "w-2026-03-01") << firstWeekday;
        EXPECT_EQ(localText(period.due), "2026-03-01 20:00") << firstWeekday;
        // A Sunday belongs to the week it ends.
        period = HabitReviewCadences::currentPeriod(Cadence::weekly, local("2026-03-01 08:00"), Preset::evening,
                                                    calendarStartingOn(firstWeekday));
        EXPECT_EQ(period.key, "w-2026-03-01") << firstWeekday;
    }
}

TEST_F(HabitReviewCadenceTest, NextReviewText) {
    const Calendar calendar = calendarStartingOn(1);
    const struct {
        Cadence cadence;
        const char *now;
        Preset preset;
        std::optional<std::string> text;
    } cases[] = {
        {Cadence::weekly, "2026-03-01 21:00", Preset::evening, "3月8日 周日 晚上 8:00"},
        {Cadence::weekly, "2026-03-01 19:00", Preset::evening, "3月1日 周日 晚上 8:00"},
        {Cadence::monthly, "2026-03-31 21:00", Preset::evening, "4月28日 晚上 8:00"},
        {Cadence::monthly, "2026-02-10 09:00", Preset::morning, "2月28日 上午 9:00"},
        {Cadence::everyThreeDays, "2026-01-01 21:00", Preset::evening, "1月4日 周日 晚上 8:00"},
        {Cadence::everyThreeDays, "2026-01-02 08:00", Preset::afternoon, "1月4日 周日 下午 2:00"},
        {Cadence::smart, "2026-01-02 08:00", Preset::evening, "攒够 3 个值得判断的问题时出现，最长一个月检查一次"},
        {Cadence::manual, "2026-01-02 08:00", Preset::evening, std::nullopt},
    };
    for (const auto &sample : cases) {
        EXPECT_EQ(HabitReviewCadences::nextReviewText(sample.cadence, local(sample.now), sample.preset, calendar),
                  sample.text)
            << toString(sample.cadence) << " " << sample.now;
    }
}

TEST_F(HabitReviewCadenceTest, RawValuesStampsAndShortDates) {
    EXPECT_EQ(parseHabitReviewCadence("everyThreeDays"), Cadence::everyThreeDays);
    EXPECT_EQ(parseHabitReviewCadence("Weekly"), std::nullopt);
    EXPECT_EQ(parseHabitReviewCadence("daily"), std::nullopt);
    EXPECT_EQ(parseHabitReviewTimePreset("evening"), Preset::evening);
    EXPECT_EQ(parseHabitReviewTimePreset("night"), std::nullopt);
    EXPECT_EQ(HabitReviewTimePresets::label(Preset::afternoon), "下午 2:00");
    EXPECT_EQ(HabitReviewTimePresets::hour(Preset::afternoon), 14);

    const Calendar calendar = Calendar::current();
    EXPECT_EQ(HabitReviewCadences::dayStamp(local("2026-03-01 00:30"), calendar), "2026-03-01");
    EXPECT_EQ(HabitReviewCadences::monthStamp(local("2026-03-01 00:30"), calendar), "2026-03");
    EXPECT_EQ(HabitCandidateEngine::shortDateText(local("2026-03-01 00:30")), "3/1");
    EXPECT_EQ(HabitCandidateEngine::shortDateText(local("2026-12-25 23:30")), "12/25");
}
