// The day's capture record: its summary line, its overview sentence, how it
// is built from the phone data and the day's sources, and its JSON.

#include <gtest/gtest.h>

#include "IngestionTestSupport.h"
#include "app/Ingestion/DataIngestionStore.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;

namespace {

ChromeVisit visit(const std::string &url, const std::string &domain) {
    return {url, "", Date(762000000), 1, domain};
}

TEST(CaptureRecordTest, SummaryAndOverviewNameWhatWasCollected) {
    struct Case {
        const char *name;
        std::optional<std::int64_t> mood;
        std::optional<double> sleep;
        std::optional<std::int64_t> steps;
        std::vector<ChromeVisit> visits;
        std::vector<DailyNoteEntry> notes;
        std::optional<ScreenTimeSnapshot> screen;
        const char *summary;
        const char *overview;
    };
    const std::vector<DailyNoteEntry> fiveNotes = {
        {"一", Date(5)}, {"二", Date(4)}, {"三", Date(3)}, {"四", Date(2)}, {"五", Date(1)}};
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}, {}, {}, "", "今天没有记录到有效数据。"},
        // Zero mood and zero sleep still show; zero steps and screen minutes do not.
        {"zeros",
         0,
         0.0,
         0,
         {},
         {},
         ScreenTimeSnapshot{0, {"Xcode"}},
         "心情 0 · 睡眠 0.0h",
         "心情评分 0 · 睡眠 0.0 小时"},
        {"one screen minute",
         {},
         {},
         {},
         {},
         {},
         ScreenTimeSnapshot{1, {"终端", "浏览器", "邮件", "日历"}},
         "屏幕 0.0h",
         "屏幕使用 0.0 小时（终端、浏览器、邮件）"},
        {"five notes", {}, {}, {}, {}, fiveNotes, {}, "备忘录 5 条", "备忘录更新 5 条（一、二、三）"},
        {"hostless visits",
         {},
         {},
         {},
         {visit("mailto:a@b.c", ""), visit("about:blank", "")},
         {},
         {},
         "浏览 2 页",
         "浏览 2 个页面（）"},
        {"everything",
         73,
         7.46,
         1234,
         {visit("https://a.com/1", "a.com"), visit("https://b.com/1", "b.com"), visit("https://b.com/2", "b.com")},
         {{"清单", Date(1)}},
         ScreenTimeSnapshot{95, {"终端"}},
         "心情 73 · 睡眠 7.5h · 步数 1234 · 浏览 3 页 · 备忘录 1 条 · 屏幕 1.6h",
         "心情评分 73 · 睡眠 7.5 小时 · 步数 1234 · 浏览 3 个页面（b.com、a.com） · 备忘录更新 1 条（清单） · "
         "屏幕使用 1.6 小时（终端）"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IngestedUserData phone;
        if (c.mood) phone.moodScores["2025-03-08"] = *c.mood;
        if (c.sleep) phone.sleepNights.push_back({"2025-03-08", *c.sleep, 0, 0, 0});
        if (c.steps) phone.exerciseDays.push_back({"2025-03-08", *c.steps, 0, 0});
        const DailyCaptureRecord record =
            DataIngestionStore::buildDailyRecord("2025-03-08", phone, c.visits, c.notes, c.screen, Date(1));
        EXPECT_EQ(record.summary(), c.summary);
        EXPECT_EQ(record.mixedOverview, c.overview);
        EXPECT_EQ(DataIngestionStore::generateMixedOverview(c.mood, c.sleep, c.steps, c.visits, c.notes, c.screen),
                  c.overview);
    }
}

TEST(CaptureRecordTest, BuildingTakesTheFirstEntryOfTheDayAndItsNotes) {
    IngestedUserData phone;
    phone.moodScores = {{"2025-03-07", 10}, {"2025-03-08", 80}};
    phone.sleepNights = {{"2025-03-07", 9, 1, 1, 1}, {"2025-03-08", 6.5, 50, 70, 20}, {"2025-03-08", 8, 0, 0, 0}};
    phone.exerciseDays = {{"2025-03-08", 4000, 2.5, 120}, {"2025-03-08", 1, 0, 0}};
    phone.quickNotes = {{"a", "2025-03-08", "早", std::nullopt, "iOS 快记"},
                        {"b", "2025-03-07", "昨天", std::nullopt, "iOS 快记"},
                        {"c", "2025-03-08", "晚", std::nullopt, "iOS 快记"}};
    const std::vector<ChromeVisit> visits = {visit("https://a.com", "a.com"), visit("https://b.com", "b.com")};
    const DailyCaptureRecord record = DataIngestionStore::buildDailyRecord(
        "2025-03-08", phone, visits, {}, ScreenTimeSnapshot{30, {"终端"}}, Date(762000000));
    EXPECT_EQ(record.date, "2025-03-08");
    EXPECT_EQ(record.capturedAt, Date(762000000));
    EXPECT_TRUE(record.iosDataAvailable);
    EXPECT_EQ(record.moodScore, 80);
    EXPECT_EQ(record.sleepHours, 6.5);
    EXPECT_EQ(record.sleepDeepMinutes, 50);
    EXPECT_EQ(record.sleepREMMinutes, 70);
    EXPECT_EQ(record.exerciseSteps, 4000);
    EXPECT_EQ(record.exerciseDistanceKM, 2.5);
    EXPECT_EQ(record.exerciseEnergyKcal, 120);
    ASSERT_EQ(record.quickNotes.size(), 2u);
    EXPECT_EQ(record.quickNotes[1].id, "c");
    EXPECT_EQ(record.chromeVisits, visits);
    EXPECT_EQ(record.chromeTotalVisits, 2);
    EXPECT_EQ(record.chromeTopDomains.size(), 2u);
    EXPECT_EQ(record.screenTimeMinutes, 30);
    EXPECT_EQ(record.screenTopApps, std::vector<std::string>{"终端"});
}

TEST(CaptureRecordTest, JsonLeavesOutAbsentValuesAndNeedsEveryRequiredKey) {
    DailyCaptureRecord record = DataIngestionStore::buildDailyRecord("2025-03-08", {}, {}, {}, std::nullopt, Date(0));
    const Json json = toJson(record, JsonDateCoding::iso8601);
    EXPECT_EQ(json.at("capturedAt"), "2001-01-01T00:00:00Z");
    for (const char *absent : {"moodScore", "sleepHours", "exerciseSteps", "screenTimeMinutes"})
        EXPECT_FALSE(json.contains(absent)) << absent;

    Json withNull = json;
    withNull["moodScore"] = nullptr;
    EXPECT_FALSE(DailyCaptureRecord::fromJson(withNull, JsonDateCoding::iso8601).moodScore);
    for (const char *required :
         {"date", "capturedAt", "iosDataAvailable", "quickNotes", "chromeVisits", "chromeTotalVisits",
          "chromeTopDomains", "notesModified", "screenTopApps", "mixedOverview"}) {
        Json missing = json;
        missing.erase(required);
        EXPECT_ANY_THROW(DailyCaptureRecord::fromJson(missing, JsonDateCoding::iso8601)) << required;
    }
}

}  // namespace
