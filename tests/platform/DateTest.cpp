#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/Date.h"

using namespace ZurevEdavePlatform;

namespace {

TEST(Date, EpochConversionsWorkOnTheDouble) {
    EXPECT_EQ(Date::fromUnix(978307200.0), Date(0));
    EXPECT_EQ(Date(1.25).unixSeconds(), 978307201.25);
    EXPECT_EQ(Date(10).addingSeconds(-2.5).secondsSince(Date(5)), 2.5);
}

TEST(Date, NowFollowsTheSystemClock) {
    // The precise clock: time() reads a coarse one that may lag behind it
    // across a second's edge.
    const auto unixNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    const double before = unixNow();
    const Date now = Date::now();
    const double after = unixNow();
    EXPECT_GE(now.unixSeconds(), before - 0.001);
    EXPECT_LE(now.unixSeconds(), after + 0.001);
}

TEST(Iso8601, FormatsUtcWholeSecondsRoundingDown) {
    const std::vector<std::pair<Date, std::string>> cases = {
        {Date(0), "2001-01-01T00:00:00Z"},
        {Date(0.999), "2001-01-01T00:00:00Z"},
        {Date(-0.5), "2000-12-31T23:59:59Z"},
        {Date::fromUnix(0), "1970-01-01T00:00:00Z"},
        {Date::fromUnix(1709626530.75), "2024-03-05T08:15:30Z"},
        {Date::fromUnix(951782400), "2000-02-29T00:00:00Z"},
        {Date::fromUnix(-62135596800.0), "0001-01-01T00:00:00Z"},
        {Date::fromUnix(253402300799.0), "9999-12-31T23:59:59Z"},
    };
    for (const auto &[date, expected] : cases) {
        EXPECT_EQ(iso8601(date), expected);
        if (date.t2001 == std::floor(date.t2001)) {
            EXPECT_EQ(parseIso8601(expected), date) << expected;
        }
    }
}

// The calendar arithmetic against the C library's UTC breakdown, across the
// whole four-digit year range.
TEST(Iso8601, AgreesWithGmtimeAndRoundTrips) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<long long> seconds(-62135596800LL, 253402300799LL);
    for (int i = 0; i < 20000; ++i) {
        const long long unix = seconds(random);
        const std::time_t t = static_cast<std::time_t>(unix);
        std::tm parts{};
        ASSERT_NE(gmtime_r(&t, &parts), nullptr);
        char expected[80];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
        const Date date = Date::fromUnix(static_cast<double>(unix));
        ASSERT_EQ(iso8601(date), expected);
        ASSERT_EQ(parseIso8601(expected), date) << expected;
    }
}

TEST(Iso8601, ParserRejectsOtherForms) {
    const std::vector<std::string> rejected = {
        "",
        "2024-02-30T00:00:00Z",  // no such day
        "2023-02-29T00:00:00Z",  // not a leap year
        "1900-02-29T00:00:00Z",  // century, not a leap year
        "2024-04-31T00:00:00Z",
        "2024-13-01T00:00:00Z",
        "2024-00-01T00:00:00Z",
        "2024-01-00T00:00:00Z",
        "2024-01-01T24:00:00Z",
        "2024-01-01T23:60:00Z",
        "2024-01-01T23:59:60Z",  // no leap seconds
        "0000-01-01T00:00:00Z",
        "2024-01-01t00:00:00Z",
        "2024-01-01T00:00:00z",
        "2024-01-01 00:00:00Z",
        "2024-01-01T00:00:00",
        "2024-01-01T00:00:00.000Z",   // fraction
        "2024-01-01T00:00:00+00:00",  // offset
        "2024-1-01T00:00:00Z",
        "2024-01-01T00:00:00Z ",
        "+024-01-01T00:00:00Z",
        "2024-01-01T0a:00:00Z",
        "20240101T000000Z",
    };
    for (const std::string &text : rejected) {
        EXPECT_EQ(parseIso8601(text), std::nullopt) << text;
    }
    EXPECT_EQ(parseIso8601("2000-02-29T00:00:00Z"), Date::fromUnix(951782400));
}

}  // namespace
