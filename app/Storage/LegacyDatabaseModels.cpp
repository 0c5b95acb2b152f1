#include "app/Storage/LegacyDatabaseModels.h"

namespace ZurevEdaveMac {

using namespace ZurevEdavePlatform;

namespace DatabaseTime {
std::string isoString(Date date) { return iso8601(date); }
std::optional<Date> date(std::string_view text) { return parseIso8601(text); }
}  // namespace DatabaseTime

DBDailyRecord DBDailyRecord::fromJson(const Json &json) {
    DBDailyRecord record;
    record.date = JsonRead::required<std::string>(json, "date");
    record.capturedAt = JsonRead::required<std::string>(json, "capturedAt");
    record.moodScore = JsonRead::optional<std::int64_t>(json, "moodScore");
    record.sleepHours = JsonRead::optional<double>(json, "sleepHours");
    record.exerciseSteps = JsonRead::optional<std::int64_t>(json, "exerciseSteps");
    record.screenTimeMinutes = JsonRead::optional<std::int64_t>(json, "screenTimeMinutes");
    record.chromeVisitCount = JsonRead::required<std::int64_t>(json, "chromeVisitCount");
    record.notesCount = JsonRead::required<std::int64_t>(json, "notesCount");
    record.sessionCount = JsonRead::required<std::int64_t>(json, "sessionCount");
    record.quickCaptureCount = JsonRead::required<std::int64_t>(json, "quickCaptureCount");
    record.mixedOverview = JsonRead::required<std::string>(json, "mixedOverview");
    record.iosDataAvailable = JsonRead::required<bool>(json, "iosDataAvailable");
    return record;
}

Json toJson(const DBDailyRecord &record) {
    Json json = Json::object();
    json["date"] = record.date;
    json["capturedAt"] = record.capturedAt;
    if (record.moodScore) json["moodScore"] = *record.moodScore;
    if (record.sleepHours) json["sleepHours"] = *record.sleepHours;
    if (record.exerciseSteps) json["exerciseSteps"] = *record.exerciseSteps;
    if (record.screenTimeMinutes) json["screenTimeMinutes"] = *record.screenTimeMinutes;
    json["chromeVisitCount"] = record.chromeVisitCount;
    json["notesCount"] = record.notesCount;
    json["sessionCount"] = record.sessionCount;
    json["quickCaptureCount"] = record.quickCaptureCount;
    json["mixedOverview"] = record.mixedOverview;
    json["iosDataAvailable"] = record.iosDataAvailable;
    return json;
}

DBAIResult DBAIResult::fromJson(const Json &json) {
    DBAIResult result;
    result.resultKey = JsonRead::required<std::string>(json, "resultKey");
    result.startDate = JsonRead::required<std::string>(json, "startDate");
    result.endDate = JsonRead::required<std::string>(json, "endDate");
    result.task = JsonRead::required<std::string>(json, "task");
    result.model = JsonRead::required<std::string>(json, "model");
    result.answer = JsonRead::required<std::string>(json, "answer");
    result.sourceSummary = JsonRead::required<std::string>(json, "sourceSummary");
    result.createdAt = JsonRead::required<std::string>(json, "createdAt");
    result.isLocal = JsonRead::required<bool>(json, "isLocal");
    return result;
}

Json toJson(const DBAIResult &result) {
    return Json{{"resultKey", result.resultKey}, {"startDate", result.startDate}, {"endDate", result.endDate},
                {"task", result.task},           {"model", result.model},         {"answer", result.answer},
                {"sourceSummary", result.sourceSummary}, {"createdAt", result.createdAt},
                {"isLocal", result.isLocal}};
}

}  // namespace ZurevEdaveMac
