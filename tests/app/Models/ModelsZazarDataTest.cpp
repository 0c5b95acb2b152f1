#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "app/Models/DayKeyFormatter.h"
#include "app/Models/ZazarData.h"
#include "platform/Json.h"
#include "support/ScopedEnv.h"
#include "support/FixtureFiles.h"
#include "support/TestHome.h"

using ZurevEdaveTest::fixture;

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;
using ZurevEdaveTest::ScopedEnv;

// What a written document must equal: the read one without JSON nulls and
// without the keys the records do not keep.
Json withoutNullsAndKeys(Json value, const std::vector<std::string> &dropped) {
    if (value.is_object()) {
        Json result = Json::object();
        for (auto &[key, member] : value.items()) {
            if (member.is_null() || std::find(dropped.begin(), dropped.end(), key) != dropped.end()) continue;
            result[key] = withoutNullsAndKeys(member, dropped);
        }
        return result;
    }
    if (value.is_array()) {
        Json result = Json::array();
        for (auto &element : value) result.push_back(withoutNullsAndKeys(element, dropped));
        return result;
    }
    return value;
}

Json document(const Json &entries) {
    return Json{{"generated", "2024-03-18T22:05:11+08:00"},
                {"today", "2024-03-18"},
                {"poem", "春水煎茶"},
                {"entries", entries}};
}

ZazarData readDay(const std::string &dayJson) {
    return ZazarData::fromJson(document(Json::array({parseJson(dayJson)})));
}

TEST(ZazarSnapshot, RealisticFixtureRoundTripsEveryKeptField) {
    Json original = parseJson(fixture("zazar-snapshot.json"));
    ZazarData data = ZazarData::fromJson(original);
    ASSERT_EQ(data.entries.size(), 14u);
    EXPECT_EQ(data.poem, "山中何事？松花酿酒，春水煎茶。");
    EXPECT_EQ(data.generated, "2024-03-18T22:05:11+08:00");

    Json written = toJson(data);
    EXPECT_EQ(written, withoutNullsAndKeys(original, {"weather", "extra_source"}));

    ZazarData again = ZazarData::fromJson(parseJson(ZurevEdavePlatform::encodeJsonPretty(written)));
    ASSERT_EQ(again.entries.size(), data.entries.size());
    for (std::size_t i = 0; i < data.entries.size(); ++i) {
        EXPECT_EQ(again.entries[i], data.entries[i]) << data.entries[i].date;
        EXPECT_EQ(hashValue(again.entries[i]), hashValue(data.entries[i]));
    }
    EXPECT_EQ(again.today, data.today);
}

TEST(ZazarSnapshot, HeaderAndEntriesAreRequired) {
    for (const char *key : {"poem", "generated", "today", "entries"}) {
        Json doc = document(Json::array());
        doc.erase(key);
        EXPECT_THROW(ZazarData::fromJson(doc), JsonError) << key;
        doc[key] = nullptr;
        EXPECT_THROW(ZazarData::fromJson(doc), JsonError) << key;
    }
    ZazarData empty = ZazarData::fromJson(document(Json::array()));
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(toJson(empty)["entries"], Json::array());
}

TEST(ZazarSnapshot, MinimalDayWritesExactlyItsTwoKeys) {
    ZazarData data = readDay(R"({"page_id":"p1","date":"2024-03-07","unknown":{"a":1},"score":null})");
    const ZazarEntry &day = data.entries.at(0);
    EXPECT_EQ(day.id(), "p1");
    EXPECT_FALSE(day.score);
    EXPECT_FALSE(day.health);
    EXPECT_EQ(encodeJson(toJson(day)), R"({"date":"2024-03-07","page_id":"p1"})");
}

TEST(ZazarSnapshot, AnyMistypedMemberMakesTheWholeDocumentUnreadable) {
    for (const char *day : {
             R"({"page_id":null,"date":"2024-03-07"})",
             R"({"date":"2024-03-07"})",
             R"({"page_id":"p","date":20240307})",
             R"({"page_id":"p","date":"d","browse_sites":[{"site":"a","count":12}]})",
             R"({"page_id":"p","date":"d","browse_sites":[{"site":"a","n":"12"}]})",
             R"({"page_id":"p","date":"d","screen_apps":[{"app":"a","min":1.5}]})",
             R"({"page_id":"p","date":"d","screen_apps":[{"time":"1h"}]})",
             R"({"page_id":"p","date":"d","views":"3"})",
             R"({"page_id":"p","date":"d","ios_health":{"steps":"9000"}})",
             R"({"page_id":"p","date":"d","ios_health":{"sleep_minutes":400.5}})",
             R"({"page_id":"p","date":"d","stage":{"label":"x"}})",
             R"({"page_id":"p","date":"d","tags":["a",1]})",
             R"({"page_id":"p","date":"d","did":[{"items":"a"}]})",
             R"({"page_id":"p","date":"d","score":"80"})",
             R"({"page_id":"p","date":"d","metrics":{"mood":"good"}})",
         }) {
        Json entries = Json::array({parseJson(R"({"page_id":"ok","date":"2024-01-01"})"), parseJson(day)});
        EXPECT_THROW(ZazarData::fromJson(document(entries)), JsonError) << day;
    }
}

TEST(ZazarSnapshot, HealthSummaryKeysAndEquality) {
    ZazarEntry day = readDay(R"({"page_id":"p","date":"d","ios_health":{"steps":8000,"distance_km":5.5,)"
                             R"("active_energy_kcal":320,"sleep_hours":7.5,"sleep_minutes":450,)"
                             R"("bed_time":"23:40","wake_time":"07:10","updated_at":"08:00"}})")
                         .entries.at(0);
    ASSERT_TRUE(day.health);
    EXPECT_EQ(day.health->distanceKM, 5.5);
    EXPECT_EQ(day.health->bedAt, "23:40");
    EXPECT_EQ(toJson(*day.health).size(), 8u);

    ZazarEntry other = day;
    EXPECT_EQ(other, day);
    other.health->wakeAt.reset();
    EXPECT_NE(other, day);
    other = day;
    other.date = "2024-03-08";  // same page id, different day
    EXPECT_NE(other, day);

    ZazarEntry nan = day;
    nan.score = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(encodeJson(toJson(nan)), JsonError);
}

TEST(ZazarEntryDerived, ScreenMinutes) {
    struct Case {
        const char *json;
        std::optional<std::int64_t> minutes;
        bool signals;
    };
    for (const Case &c : {
             Case{R"({"screen_h":1.5})", 90, true},
             Case{R"({"screen_h":0.375})", 23, true},
             Case{R"({"screen_h":0.375,"screen_apps":[{"app":"a","min":600}]})", 23, true},
             Case{R"({"screen_h":0,"screen_apps":[{"app":"a","min":30},{"app":"b"},{"app":"c","min":15}]})", 45, true},
             Case{R"({"screen_apps":[]})", 0, true},
             Case{R"({"screen_h":-1})", std::nullopt, false},
             Case{R"({"screen_h":-1,"screen_apps":[{"app":"a","min":-5}]})", -5, true},
             Case{R"({})", std::nullopt, false},
             Case{R"({"ios_health":{}})", std::nullopt, true},
             Case{R"({"screen_h":1e300})", std::numeric_limits<std::int64_t>::max(), true},
             Case{R"({"screen_apps":[{"app":"a","min":9223372036854775807},{"app":"b","min":1}]})",
                  std::numeric_limits<std::int64_t>::max(), true},
         }) {
        Json day = parseJson(c.json);
        day["page_id"] = "p";
        day["date"] = "2024-03-07";
        ZazarEntry entry = ZazarEntry::fromJson(day);
        EXPECT_EQ(entry.screenMinutes(), c.minutes) << c.json;
        EXPECT_EQ(entry.hasProjectSignals(), c.signals) << c.json;
    }
}

TEST(ZazarEntryDerived, ShortDate) {
    for (const auto &[date, expected] : std::vector<std::pair<std::string, std::string>>{
             {"2024-12-25", "12月25日"},
             {"2024-03-07", "3月7日"},
             {"2024--03-07", "3月7日"},
             {"2024-3", "2024-3"},
             {"2024-03-07-x", "2024-03-07-x"},
             {"2024-xx-07", "1月7日"},
             {"2024-03-07T10", "3月1日"},
             {"2024-13-45", "13月45日"},
             {"-2024-+3-07", "3月7日"},
             {"2024-03-99999999999999999999", "3月1日"},
             {"", ""},
         }) {
        ZazarEntry entry{.pageID = "p", .date = date};
        EXPECT_EQ(entry.shortDate(), expected) << date;
    }
}

TEST(ZazarEntryDerived, SiteVisits) {
    auto site = [](std::optional<std::string> count, std::optional<std::int64_t> views) {
        return BrowseSiteUsage{"github.com", std::move(count), views};
    };
    EXPECT_EQ(site("9", 5).visits(), 5);
    EXPECT_EQ(site("12", std::nullopt).visits(), 12);
    EXPECT_EQ(site("+7", std::nullopt).visits(), 7);
    EXPECT_EQ(site("-3", std::nullopt).visits(), -3);
    EXPECT_EQ(site("-9223372036854775808", std::nullopt).visits(), std::numeric_limits<std::int64_t>::min());
    for (const char *count : {" 12", "1,234", "12.0", "", "+", "9223372036854775808", "１２"}) {
        EXPECT_FALSE(site(count, std::nullopt).visits()) << count;
    }
    EXPECT_FALSE(site(std::nullopt, std::nullopt).visits());
}

TEST(DayKeyFormatterTest, OneLocalDayGivesOneKeyAndParsesToItsStart) {
    for (const char *zone : {"Asia/Shanghai", "America/New_York", "Pacific/Kiritimati"}) {
        DayKeyFormatter formatter(zone);
        std::optional<Date> start = formatter.date("2024-03-10");
        ASSERT_TRUE(start) << zone;
        EXPECT_EQ(formatter.string(*start), "2024-03-10") << zone;
        EXPECT_EQ(formatter.string(start->addingSeconds(-1)), "2024-03-09") << zone;
        // 23:59 of the same local day (New York loses an hour that day).
        std::optional<Date> next = formatter.date("2024-03-11");
        ASSERT_TRUE(next);
        EXPECT_EQ(formatter.string(next->addingSeconds(-60)), "2024-03-10") << zone;
    }
    DayKeyFormatter shanghai("Asia/Shanghai");
    EXPECT_EQ(shanghai.date("2024-03-07"), Date::fromUnix(1709740800));
    for (const char *bad : {"2024-3-7", "2024-02-30", "2024-03-07T00", ""}) EXPECT_FALSE(shanghai.date(bad)) << bad;
}

TEST(DayKeyFormatterTest, SharedFormatterFreezesTheZoneOfItsFirstUse) {
    ScopedEnv locale("LC_ALL", "th_TH.UTF-8");
    {
        ScopedEnv zone("TZ", "Asia/Shanghai");
        ZazarEntry::resetDateFormatterForTesting();
        EXPECT_EQ(ZazarEntry::dateFormatter().timeZoneIdentifier(), "Asia/Shanghai");
        EXPECT_EQ(ZazarEntry::dateFormatter().string(Date::fromUnix(1709740800 + 86399)), "2024-03-07");
    }
    {
        ScopedEnv zone("TZ", "America/Los_Angeles");
        EXPECT_EQ(ZazarEntry::dateFormatter().timeZoneIdentifier(), "Asia/Shanghai");
        ZazarEntry::resetDateFormatterForTesting();
        EXPECT_EQ(ZazarEntry::dateFormatter().timeZoneIdentifier(), "America/Los_Angeles");
    }
    ZazarEntry::resetDateFormatterForTesting();
}

}  // namespace
