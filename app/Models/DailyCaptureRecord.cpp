#include "Models/DailyCaptureRecord.h"

namespace ZurevEdaveMac {

using namespace ZurevEdavePlatform;

namespace {

const Json &requiredMember(const Json &json, std::string_view key) {
    const Json *value = JsonRead::member(json, key);
    if (!value) throw JsonError("missing key \"" + std::string(key) + "\"");
    return *value;
}

template <class T>
void putIfPresent(Json &json, const char *key, const std::optional<T> &value) {
    if (value) json[key] = *value;
}

}  // namespace

ChromeVisit ChromeVisit::fromJson(const Json &json, JsonDateCoding dates) {
    ChromeVisit visit;
    visit.url = JsonRead::required<std::string>(json, "url");
    visit.title = JsonRead::required<std::string>(json, "title");
    visit.visitedAt = decodeDate(requiredMember(json, "visitedAt"), dates);
    visit.visitCount = JsonRead::required<std::int64_t>(json, "visitCount");
    visit.domain = JsonRead::required<std::string>(json, "domain");
    return visit;
}

Json toJson(const ChromeVisit &visit, JsonDateCoding dates) {
    return Json{{"url", visit.url},
                {"title", visit.title},
                {"visitedAt", encodeDate(visit.visitedAt, dates)},
                {"visitCount", visit.visitCount},
                {"domain", visit.domain}};
}

DailyNoteEntry DailyNoteEntry::fromJson(const Json &json, JsonDateCoding dates) {
    return {JsonRead::required<std::string>(json, "title"), decodeDate(requiredMember(json, "modifiedAt"), dates)};
}

Json toJson(const DailyNoteEntry &note, JsonDateCoding dates) {
    return Json{{"title", note.title}, {"modifiedAt", encodeDate(note.modifiedAt, dates)}};
}

DailyCaptureRecord DailyCaptureRecord::fromJson(const Json &json, JsonDateCoding dates) {
    DailyCaptureRecord record;
    record.date = JsonRead::required<std::string>(json, "date");
    record.capturedAt = decodeDate(requiredMember(json, "capturedAt"), dates);
    record.iosDataAvailable = JsonRead::required<bool>(json, "iosDataAvailable");
    record.moodScore = JsonRead::optional<std::int64_t>(json, "moodScore");
    record.sleepHours = JsonRead::optional<double>(json, "sleepHours");
    record.sleepDeepMinutes = JsonRead::optional<double>(json, "sleepDeepMinutes");
    record.sleepREMMinutes = JsonRead::optional<double>(json, "sleepREMMinutes");
    record.exerciseSteps = JsonRead::optional<std::int64_t>(json, "exerciseSteps");
    record.exerciseDistanceKM = JsonRead::optional<double>(json, "exerciseDistanceKM");
    record.exerciseEnergyKcal = JsonRead::optional<double>(json, "exerciseEnergyKcal");
    record.quickNotes = JsonRead::arrayOf<IngestedQuickNote>(
        requiredMember(json, "quickNotes"), [&](const Json &item) { return IngestedQuickNote::fromJson(item, dates); });
    record.chromeVisits = JsonRead::arrayOf<ChromeVisit>(
        requiredMember(json, "chromeVisits"), [&](const Json &item) { return ChromeVisit::fromJson(item, dates); });
    record.chromeTotalVisits = JsonRead::required<std::int64_t>(json, "chromeTotalVisits");
    record.chromeTopDomains = JsonRead::arrayOf<std::string>(requiredMember(json, "chromeTopDomains"));
    record.notesModified = JsonRead::arrayOf<DailyNoteEntry>(
        requiredMember(json, "notesModified"), [&](const Json &item) { return DailyNoteEntry::fromJson(item, dates); });
    record.screenTimeMinutes = JsonRead::optional<std::int64_t>(json, "screenTimeMinutes");
    record.screenTopApps = JsonRead::arrayOf<std::string>(requiredMember(json, "screenTopApps"));
    record.mixedOverview = JsonRead::required<std::string>(json, "mixedOverview");
    return record;
}

Json toJson(const DailyCaptureRecord &record, JsonDateCoding dates) {
    Json json = Json::object();
    json["date"] = record.date;
    json["capturedAt"] = encodeDate(record.capturedAt, dates);
    json["iosDataAvailable"] = record.iosDataAvailable;
    putIfPresent(json, "moodScore", record.moodScore);
    putIfPresent(json, "sleepHours", record.sleepHours);
    putIfPresent(json, "sleepDeepMinutes", record.sleepDeepMinutes);
    putIfPresent(json, "sleepREMMinutes", record.sleepREMMinutes);
    putIfPresent(json, "exerciseSteps", record.exerciseSteps);
    putIfPresent(json, "exerciseDistanceKM", record.exerciseDistanceKM);
    putIfPresent(json, "exerciseEnergyKcal", record.exerciseEnergyKcal);
    Json notes = Json::array();
    for (const auto &note : record.quickNotes) notes.push_back(toJson(note, dates));
    json["quickNotes"] = notes;
    Json visits = Json::array();
    for (const auto &visit : record.chromeVisits) visits.push_back(toJson(visit, dates));
    json["chromeVisits"] = visits;
    json["chromeTotalVisits"] = record.chromeTotalVisits;
    json["chromeTopDomains"] = record.chromeTopDomains;
    Json modified = Json::array();
    for (const auto &note : record.notesModified) modified.push_back(toJson(note, dates));
    json["notesModified"] = modified;
    putIfPresent(json, "screenTimeMinutes", record.screenTimeMinutes);
    json["screenTopApps"] = record.screenTopApps;
    json["mixedOverview"] = record.mixedOverview;
    return json;
}

}  // namespace ZurevEdaveMac
