// The phone export file cleaned into phone data, and the records' own JSON.

#include <gtest/gtest.h>

#include <cmath>

#include "IngestionTestSupport.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "support/TestHome.h"

using namespace ZurevEdaveMac;
using IngestionTest::local;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;

namespace {

class PhoneExportTest : public IngestionTest::ZoneTest {
protected:
    // Every case is cleaned twice, from the parsed tree and straight from
    // the text, and both must agree.
    static IngestedUserData clean(const Json &payload) {
        IngestedUserData parsed = DataIngestionStore::cleanIOSPayload(payload, Date(1000));
        bool isObject = false;
        const IngestedUserData streamed =
            DataIngestionStore::cleanIOSExport(ZurevEdavePlatform::encodeJson(payload), Date(1000), isObject);
        EXPECT_EQ(isObject, payload.is_object());
        EXPECT_EQ(ZurevEdavePlatform::encodeJson(toJson(streamed)), ZurevEdavePlatform::encodeJson(toJson(parsed)));
        return parsed;
    }
    static IngestedUserData cleanText(std::string_view text, bool &isObject) {
        return DataIngestionStore::cleanIOSExport(text, Date(1000), isObject);
    }
};

TEST_F(PhoneExportTest, FixtureFileCleansToTheDaysValues) {
    const auto bytes =
        ZurevEdavePlatform::Files::readFile(ZurevEdaveTest::fixtureDir() + "/tavik-diary-user-data.json");
    const IngestedUserData data = clean(ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(bytes)));

    EXPECT_EQ(data.version, 2);
    EXPECT_EQ(data.syncedAt, Date(1000));
    EXPECT_EQ(data.sourceUpdatedAt, "2025-03-08T21:05:00+08:00");
    EXPECT_EQ(data.moodScores, (std::map<std::string, std::int64_t>{{"2025-03-08", 73}, {"2025-03-11", 0}}));
    ASSERT_EQ(data.sleepNights.size(), 1u);
    EXPECT_EQ(data.sleepNights[0], (IngestedSleepNight{"2025-03-08", 7.46, 200, 100, 30}));
    // The all-zero day is dropped; the other keeps its rounded values.
    ASSERT_EQ(data.exerciseDays.size(), 1u);
    EXPECT_EQ(data.exerciseDays[0], (IngestedExerciseDay{"2025-03-08", 1234, 1.23, 123.5}));

    ASSERT_EQ(data.quickNotes.size(), 2u);
    EXPECT_EQ(data.quickNotes[0],
              (IngestedQuickNote{"2025-03-08-3b34fe62e2391002", "2025-03-08", "abc", std::nullopt, "iOS 快记"}));
    // An empty id stays empty; a bare day key is the day's local noon.
    EXPECT_EQ(data.quickNotes[1],
              (IngestedQuickNote{"", "2025-03-08", "午饭", local("2025-03-08 12:00:00"), "iOS 快记"}));
    EXPECT_FALSE(data.tombstonedQuickCaptureIDs.has_value());
    EXPECT_EQ(data.summary(), "评分 2 天 · 睡眠 1 晚 · 运动 1 天 · 快记 2 条");
}

TEST_F(PhoneExportTest, MoodScoresKeepDayKeysAndNumbersFromZeroToHundred) {
    const Json scores = Json::parse(R"({"2025-03-01": 72.5, "2025-03-02": true, "2025-03-03": false,
        "2025-03-04": 99.5, "2025-03-05": 100.4, "2025-03-06": -0.2, "2025-03-07": "90", "2025-03-08": null,
        "2025-3-9": 50, "2025-02-30": 50, "2025-03-10": 100, "2025-03-11 ": 40})");
    const IngestedUserData data = clean(Json{{"moodScores", scores}});
    // JSON true and false read as the numbers 1 and 0.
    EXPECT_EQ(data.moodScores,
              (std::map<std::string, std::int64_t>{
                  {"2025-03-01", 73}, {"2025-03-02", 1}, {"2025-03-03", 0}, {"2025-03-04", 100}, {"2025-03-10", 100}}));
}

TEST_F(PhoneExportTest, SleepNightRules) {
    struct Case {
        const char *night;
        std::optional<IngestedSleepNight> kept;
    };
    const Case cases[] = {
        {R"({"date":"2025-03-08","totalHours":7.456,"deepMinutes":600,"remMinutes":100,"awakeMinutes":30})",
         std::nullopt},
        {R"({"date":"2025-03-08","totalHours":8,"deepMinutes":500,"remMinutes":20,"awakeMinutes":8})",
         IngestedSleepNight{"2025-03-08", 8, 500, 20, 8}},
        {R"({"date":"2025-03-08","totalHours":8,"deepMinutes":500,"remMinutes":20,"awakeMinutes":9})", std::nullopt},
        {R"({"date":"2025-03-08","totalHours":0})", std::nullopt},
        {R"({"date":"2025-03-08","totalHours":24.01})", std::nullopt},
        {R"({"date":"2025-03-08","totalHours":24})", IngestedSleepNight{"2025-03-08", 24, 0, 0, 0}},
        {R"({"date":"2025-03-08","deepMinutes":60})", std::nullopt},
        {R"({"date":"2025-03-08","totalHours":true,"deepMinutes":-15,"remMinutes":"45"})",
         IngestedSleepNight{"2025-03-08", 1, 0, 0, 0}},
        {R"({"date":"2025-3-8","totalHours":7})", std::nullopt},
        {R"({"totalHours":7})", std::nullopt},
    };
    for (const Case &c : cases) {
        const IngestedUserData data = clean(Json{{"sleepNights", Json::array({Json::parse(c.night)})}});
        if (c.kept) {
            ASSERT_EQ(data.sleepNights.size(), 1u) << c.night;
            EXPECT_EQ(data.sleepNights[0], *c.kept) << c.night;
        } else {
            EXPECT_TRUE(data.sleepNights.empty()) << c.night;
        }
    }
}

TEST_F(PhoneExportTest, ExerciseDayRules) {
    struct Case {
        const char *day;
        std::optional<IngestedExerciseDay> kept;
    };
    const Case cases[] = {
        {R"({"date":"2025-03-08","steps":0,"distanceKilometers":0.0,"activeEnergyKilocalories":0})", std::nullopt},
        {R"({"date":"2025-03-08","steps":0,"distanceKilometers":0.004})", IngestedExerciseDay{"2025-03-08", 0, 0, 0}},
        {R"({"date":"2025-03-08","steps":1234.9})", IngestedExerciseDay{"2025-03-08", 1234, 0, 0}},
        {R"({"date":"2025-03-08","steps":-3,"distanceKilometers":5})", std::nullopt},
        {R"({"date":"2025-03-08","steps":-0.5,"distanceKilometers":1.234})",
         IngestedExerciseDay{"2025-03-08", 0, 1.23, 0}},
        {R"({"date":"2025-03-08","steps":10,"activeEnergyKilocalories":123.45})",
         IngestedExerciseDay{"2025-03-08", 10, 0, 123.5}},
        {R"({"date":"2025-03-08","steps":true})", IngestedExerciseDay{"2025-03-08", 1, 0, 0}},
        {R"({"date":"2025-03-08","steps":1e30})", std::nullopt},
        {R"({"date":"2025-03-08","steps":"500"})", std::nullopt},
    };
    for (const Case &c : cases) {
        const IngestedUserData data = clean(Json{{"exerciseDays", Json::array({Json::parse(c.day)})}});
        if (c.kept) {
            ASSERT_EQ(data.exerciseDays.size(), 1u) << c.day;
            EXPECT_EQ(data.exerciseDays[0], *c.kept) << c.day;
        } else {
            EXPECT_TRUE(data.exerciseDays.empty()) << c.day;
        }
    }
}

TEST_F(PhoneExportTest, AListWithANonObjectElementIsIgnoredWhole) {
    const Json night = {{"date", "2025-03-08"}, {"totalHours", 7}};
    const IngestedUserData data =
        clean(Json{{"sleepNights", Json::array({night, 5})},
                   {"exerciseDays", Json::array({night, "x"})},
                   {"quickNotes", Json::array({Json{{"date", "2025-03-08"}, {"text", "a"}}, nullptr})},
                   {"updatedAt", 42}});
    EXPECT_TRUE(data.sleepNights.empty());
    EXPECT_TRUE(data.exerciseDays.empty());
    EXPECT_TRUE(data.quickNotes.empty());
    EXPECT_FALSE(data.sourceUpdatedAt.has_value());

    const IngestedUserData empty = clean(Json::object());
    EXPECT_EQ(empty.version, 2);
    EXPECT_TRUE(empty.moodScores.empty() && empty.sleepNights.empty() && empty.quickNotes.empty());
    EXPECT_EQ(empty.summary(), "评分 0 天 · 睡眠 0 晚 · 运动 0 天 · 快记 0 条");
}

TEST_F(PhoneExportTest, TheTextIsReadLikeAParsedTree) {
    bool isObject = false;
    // A repeated member starts again and a repeated day keeps its last score,
    // even an unusable one, as a parsed tree keeps the last value of a key.
    const IngestedUserData repeated = cleanText(
        R"({"moodScores":{"2025-03-01":10,"2025-03-02":20,"2025-03-01":"x"},
            "sleepNights":[{"date":"2025-03-01","totalHours":7}],
            "sleepNights":[{"date":"2025-03-02","totalHours":6},{"date":"2025-03-03","totalHours":5}],
            "quickNotes":[{"date":"2025-03-01","text":"a"}],"quickNotes":null,
            "exerciseDays":[{"date":"2025-03-01","steps":5},"x"],"updatedAt":"u1","updatedAt":"u2",
            "extra":{"deep":[[[1]]]},"moodScores2":[1,2]})",
        isObject);
    EXPECT_TRUE(isObject);
    EXPECT_EQ(repeated.moodScores, (std::map<std::string, std::int64_t>{{"2025-03-02", 20}}));
    ASSERT_EQ(repeated.sleepNights.size(), 2u);
    EXPECT_EQ(repeated.sleepNights[0].date, "2025-03-02");
    EXPECT_TRUE(repeated.quickNotes.empty());
    EXPECT_TRUE(repeated.exerciseDays.empty());
    EXPECT_EQ(repeated.sourceUpdatedAt, "u2");

    // Other top levels are JSON but not an export: nothing is read.
    for (const char *text : {"42", "[{\"moodScores\":{\"2025-03-01\":10}}]", "\"x\"", "null"}) {
        const IngestedUserData other = cleanText(text, isObject);
        EXPECT_FALSE(isObject) << text;
        EXPECT_TRUE(other.moodScores.empty()) << text;
        EXPECT_EQ(other.version, 2) << text;
    }
    // Broken text and nesting past the reader's limit fail like the parser.
    for (const std::string &text :
         {std::string(R"({"moodScores":{"2025-03-01":10},)"), std::string(R"({"quickNotes":[{"date":)"),
          "{\"quickNotes\":" + std::string(600, '[') + std::string(600, ']') + "}",
          "{\"other\":" + std::string(600, '[') + std::string(600, ']') + "}"})
        EXPECT_THROW(cleanText(text, isObject), ZurevEdavePlatform::JsonError) << text.substr(0, 40);
}

TEST_F(PhoneExportTest, TheRecordHashIsTheHashOfItsJsonText) {
    const auto bytes =
        ZurevEdavePlatform::Files::readFile(ZurevEdaveTest::fixtureDir() + "/tavik-diary-user-data.json");
    IngestedUserData data = clean(ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(bytes)));
    const auto expected = [](const IngestedUserData &value) {
        return ZurevEdavePlatform::Crypto::sha256Hex(ZurevEdavePlatform::encodeJson(toJson(value)));
    };
    EXPECT_EQ(jsonSha256Hex(data), expected(data));
    data.sourceUpdatedAt.reset();
    data.tombstonedQuickCaptureIDs = std::vector<std::string>{"A", "B"};
    EXPECT_EQ(jsonSha256Hex(data), expected(data));
    const IngestedUserData empty = clean(Json::object());
    EXPECT_EQ(jsonSha256Hex(empty), expected(empty));
}

TEST_F(PhoneExportTest, QuickNoteIdsTextsAndTimes) {
    const Json notes = Json::parse(R"([
        {"date":"2025-03-08","text":" \n "},
        {"date":"2025-03-08","text":"abc","id":42},
        {"date":"2025-03-08","text":"abc "},
        {"date":"2025-03-08","text":5},
        {"date":"2025-03-08","text":"t1","createdAt":"2025-03-08T21:05:00Z"},
        {"date":"2025-03-08","text":"t2","createdAt":"2025-03-08T21:05:00.250Z"},
        {"date":"2025-03-08","text":"t3","createdAt":"2025-03-08 21:05:00"},
        {"date":"2025-03-08","text":"t4","createdAt":"08.03.2025"},
        {"date":"2025-03-08","text":"t5","createdAt":1741000000},
        {"date":"2025-03-08","text":"t6","createdAt":"2025-03-08T21:05:00+08:00"}
    ])");
    const IngestedUserData data = clean(Json{{"quickNotes", notes}});
    ASSERT_EQ(data.quickNotes.size(), 8u);
    // A non-string id gets the stable id; equal trimmed texts of a day share it.
    EXPECT_EQ(data.quickNotes[0].id, "2025-03-08-3b34fe62e2391002");
    EXPECT_EQ(data.quickNotes[1].id, "2025-03-08-3b34fe62e2391002");
    const Date utc = Date::fromUnix(1741467900);  // 2025-03-08T21:05:00Z
    EXPECT_EQ(data.quickNotes[2].createdAt, utc);
    EXPECT_EQ(data.quickNotes[3].createdAt, utc.addingSeconds(0.25));
    EXPECT_EQ(data.quickNotes[4].createdAt, local("2025-03-08 21:05:00"));
    EXPECT_FALSE(data.quickNotes[5].createdAt.has_value());
    EXPECT_FALSE(data.quickNotes[6].createdAt.has_value());
    EXPECT_EQ(data.quickNotes[7].createdAt, local("2025-03-08 21:05:00"));
}

TEST_F(PhoneExportTest, IsoDatesAndLocalDayKeys) {
    EXPECT_EQ(DataIngestionStore::parseISODate("2025-03-08T23:00:00Z"), Date::fromUnix(1741474800));
    EXPECT_EQ(DataIngestionStore::parseISODate("2025-03-09T07:00:00+08:00"), Date::fromUnix(1741474800));
    EXPECT_FALSE(DataIngestionStore::parseISODate("2025-03-08T23:00:00.5Z"));
    EXPECT_FALSE(DataIngestionStore::parseISODate("2025-02-30T23:00:00Z"));
    EXPECT_FALSE(DataIngestionStore::parseISODate("2025-03-08 23:00:00"));

    const Date moment = Date::fromUnix(1741455000);  // 2025-03-08T17:30:00Z
    EXPECT_EQ(DataIngestionStore::localDayKey(moment, "Asia/Shanghai"), "2025-03-09");
    EXPECT_EQ(DataIngestionStore::localDayKey(moment, "America/New_York"), "2025-03-08");
    EXPECT_EQ(DataIngestionStore::localDayKey(moment, "Mars/Olympus"), "2025-03-09");  // the current zone
    EXPECT_EQ(DataIngestionStore::localDayKey(moment, std::nullopt), "2025-03-09");
}

TEST_F(PhoneExportTest, RecordJsonRequiresItsKeys) {
    IngestedUserData data = clean(Json::object());
    data.quickNotes.push_back({"id", "2025-03-08", "t", std::nullopt, "iOS 快记"});
    Json json = toJson(data);
    EXPECT_FALSE(json["quickNotes"][0].contains("createdAt"));
    EXPECT_FALSE(json.contains("sourceUpdatedAt"));
    EXPECT_NO_THROW(IngestedUserData::fromJson(json));
    json["quickNotes"][0].erase("source");
    EXPECT_THROW(IngestedUserData::fromJson(json), ZurevEdavePlatform::JsonError);
}

}  // namespace
