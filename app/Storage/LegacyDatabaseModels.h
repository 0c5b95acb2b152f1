#pragma once

// Row records of the legacy database and its one date form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

// Every time column of the legacy database holds "yyyy-MM-ddTHH:mm:ssZ" in UTC
// (whole seconds, no fraction).
namespace DatabaseTime {
std::string isoString(ZurevEdavePlatform::Date date);
std::optional<ZurevEdavePlatform::Date> date(std::string_view text);
}  // namespace DatabaseTime

// One row of daily_records.
struct DBDailyRecord {
    std::string date;
    std::string capturedAt;  // the stored text, not parsed
    std::optional<std::int64_t> moodScore;
    std::optional<double> sleepHours;
    std::optional<std::int64_t> exerciseSteps;
    std::optional<std::int64_t> screenTimeMinutes;
    std::int64_t chromeVisitCount = 0;
    std::int64_t notesCount = 0;
    std::int64_t sessionCount = 0;
    std::int64_t quickCaptureCount = 0;
    std::string mixedOverview;
    bool iosDataAvailable = false;

    const std::string &id() const { return date; }
    static DBDailyRecord fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const DBDailyRecord &, const DBDailyRecord &) = default;
};
ZurevEdavePlatform::Json toJson(const DBDailyRecord &record);

// One row of ai_results.
struct DBAIResult {
    std::string resultKey;
    std::string startDate;
    std::string endDate;
    std::string task;
    std::string model;
    std::string answer;
    std::string sourceSummary;
    std::string createdAt;  // the stored ISO text
    bool isLocal = false;

    const std::string &id() const { return resultKey; }
    static DBAIResult fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const DBAIResult &, const DBAIResult &) = default;
};
ZurevEdavePlatform::Json toJson(const DBAIResult &result);

}  // namespace ZurevEdaveMac
