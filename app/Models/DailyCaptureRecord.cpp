#include "Models/DailyCaptureRecord.h"

#include "platform/Crypto.h"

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

Uuid ChromeVisit::evidenceID() const {
    const std::string hex = Crypto::sha256Hex(url + "|" + doubleDescription(visitedAt.unixSeconds()));
    const std::string text = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                             hex.substr(16, 4) + "-" + hex.substr(20, 12);
    return *Uuid::parse(text);
}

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

std::string DailyCaptureRecord::summary() const {
    std::vector<std::string> parts;
    if (moodScore) parts.push_back("心情 " + std::to_string(*moodScore));
    if (sleepHours) parts.push_back("睡眠 " + formatFixed(*sleepHours, 1) + "h");
    if (exerciseSteps && *exerciseSteps > 0) parts.push_back("步数 " + std::to_string(*exerciseSteps));
    if (chromeTotalVisits > 0) parts.push_back("浏览 " + std::to_string(chromeTotalVisits) + " 页");
    if (!notesModified.empty()) parts.push_back("备忘录 " + std::to_string(notesModified.size()) + " 条");
    if (screenTimeMinutes && *screenTimeMinutes >= 1)
        parts.push_back("屏幕 " + formatFixed(static_cast<double>(*screenTimeMinutes) / 60.0, 1) + "h");
    std::string text;
    for (const std::string &part : parts) text += (text.empty() ? "" : " · ") + part;
    return text;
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
