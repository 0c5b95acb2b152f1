#include "app/Backup/LocalBackupPayload.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
namespace JsonRead = ZurevEdavePlatform::JsonRead;

constexpr JsonDateCoding backupDates = JsonDateCoding::iso8601;

Date readDate(const Json &value) {
    return decodeDate(value, backupDates);
}
Json writeDate(Date date) {
    return encodeDate(date, backupDates);
}

// A JSON object read as a map, each value by `decode`; the error names the key.
template <class T, class Decode>
std::map<std::string, T> mapOf(const Json &json, Decode decode) {
    std::map<std::string, T> result;
    for (const auto &[key, value] : JsonRead::object(json).items()) {
        try {
            result.emplace(key, decode(value));
        } catch (const JsonError &error) {
            throw JsonError("key \"" + key + "\": " + error.what());
        }
    }
    return result;
}

template <class T, class Encode>
Json objectOf(const std::map<std::string, T> &map, Encode encode) {
    Json json = Json::object();
    for (const auto &[key, value] : map) json[key] = encode(value);
    return json;
}

template <class T, class Encode>
Json arrayOf(const std::vector<T> &list, Encode encode) {
    Json json = Json::array();
    for (const T &value : list) json.push_back(encode(value));
    return json;
}

template <class T, class Encode>
void putMap(Json &json, const char *key, const std::optional<std::map<std::string, T>> &map, Encode encode) {
    if (map) json[key] = objectOf(*map, encode);
}

auto dateMap(const Json &value) {
    return mapOf<Date>(value, readDate);
}

auto captureLists(const Json &value) {
    return mapOf<std::vector<QuickCapture>>(value, [](const Json &list) {
        return JsonRead::arrayOf<QuickCapture>(list,
                                               [](const Json &v) { return QuickCapture::fromJson(v, backupDates); });
    });
}

Json captureListJson(const std::vector<QuickCapture> &list) {
    return arrayOf(list, [](const QuickCapture &capture) { return toJson(capture, backupDates); });
}

Bytes base64Blob(const Json &value) {
    return JsonRead::as<Bytes>(value);
}

}  // namespace

LocalBackupPayload LocalBackupPayload::fromJson(const Json &json) {
    JsonRead::object(json, "backup payload");
    LocalBackupPayload payload;
    payload.version = JsonRead::required<std::int64_t>(json, "version");
    payload.exportedAt = JsonRead::requiredWith(json, "exportedAt", readDate);
    payload.sourcePath = JsonRead::optional<std::string>(json, "sourcePath");
    payload.data = JsonRead::optionalWith(json, "data", [](const Json &v) { return ZazarData::fromJson(v); });
    payload.overrides = JsonRead::requiredWith(json, "overrides", [](const Json &value) {
        return mapOf<EntryOverride>(value, [](const Json &v) { return EntryOverride::fromJson(v, backupDates); });
    });
    payload.quickCaptures = JsonRead::requiredWith(json, "quickCaptures", captureLists);
    payload.dismissedDrafts = JsonRead::requiredWith(json, "dismissedDrafts", dateMap);
    payload.careAcknowledgments = JsonRead::requiredWith(json, "careAcknowledgments", dateMap);
    payload.autoDraftPaused = JsonRead::optional<bool>(json, "autoDraftPaused");
    payload.activitySessions = JsonRead::optionalWith(json, "activitySessions", [](const Json &value) {
        return JsonRead::arrayOf<ActivitySession>(
            value, [](const Json &v) { return ActivitySession::fromJson(v, backupDates); });
    });
    payload.monthlyLetters = JsonRead::optionalWith(json, "monthlyLetters", [](const Json &value) {
        return mapOf<MonthlyLetter>(value, [](const Json &v) { return MonthlyLetter::fromJson(v, backupDates); });
    });
    payload.savedQueries = JsonRead::optionalWith(json, "savedQueries", [](const Json &value) {
        return JsonRead::arrayOf<SavedQuery>(value, [](const Json &v) { return SavedQuery::fromJson(v, backupDates); });
    });
    payload.timelineAnnotations = JsonRead::optionalWith(json, "timelineAnnotations", [](const Json &value) {
        const Date readingTime = Date::now();
        return mapOf<TimelineAnnotation>(
            value, [readingTime](const Json &v) { return TimelineAnnotation::fromJson(v, backupDates, readingTime); });
    });
    payload.dailyGoals = JsonRead::optionalWith(json, "dailyGoals", [](const Json &value) {
        return mapOf<DailyGoal>(value, [](const Json &v) { return DailyGoal::fromJson(v, backupDates); });
    });
    payload.journalDrafts = JsonRead::optionalWith(json, "journalDrafts", [](const Json &value) {
        return mapOf<JournalDraftRecord>(value,
                                         [](const Json &v) { return JournalDraftRecord::fromJson(v, backupDates); });
    });
    payload.letterDrafts = JsonRead::optionalWith(json, "letterDrafts", [](const Json &value) {
        return mapOf<std::string>(value, [](const Json &v) { return JsonRead::as<std::string>(v); });
    });
    payload.letterDraftUpdatedAt = JsonRead::optionalWith(json, "letterDraftUpdatedAt", dateMap);
    payload.letterDraftDeletedAt = JsonRead::optionalWith(json, "letterDraftDeletedAt", dateMap);
    payload.legacyDatabaseSnapshot = JsonRead::optionalWith(json, "legacyDatabaseSnapshot", base64Blob);
    payload.v2DatabaseSnapshot = JsonRead::optionalWith(json, "v2DatabaseSnapshot", base64Blob);
    return payload;
}

LocalBackupPayload LocalBackupPayload::decode(std::string_view text) {
    return fromJson(ZurevEdavePlatform::parseJson(text));
}

Json toJson(const LocalBackupPayload &payload) {
    Json json = Json::object();
    json["version"] = payload.version;
    json["exportedAt"] = writeDate(payload.exportedAt);
    ZurevEdavePlatform::putOptional(json, "sourcePath", payload.sourcePath);
    if (payload.data) json["data"] = toJson(*payload.data);
    json["overrides"] = objectOf(payload.overrides, [](const EntryOverride &e) { return toJson(e, backupDates); });
    json["quickCaptures"] = objectOf(payload.quickCaptures, captureListJson);
    json["dismissedDrafts"] = objectOf(payload.dismissedDrafts, writeDate);
    json["careAcknowledgments"] = objectOf(payload.careAcknowledgments, writeDate);
    ZurevEdavePlatform::putOptional(json, "autoDraftPaused", payload.autoDraftPaused);
    if (payload.activitySessions)
        json["activitySessions"] =
            arrayOf(*payload.activitySessions, [](const ActivitySession &s) { return toJson(s, backupDates); });
    putMap(json, "monthlyLetters", payload.monthlyLetters,
           [](const MonthlyLetter &letter) { return toJson(letter, backupDates); });
    if (payload.savedQueries)
        json["savedQueries"] =
            arrayOf(*payload.savedQueries, [](const SavedQuery &query) { return toJson(query, backupDates); });
    putMap(json, "timelineAnnotations", payload.timelineAnnotations,
           [](const TimelineAnnotation &annotation) { return toJson(annotation, backupDates); });
    putMap(json, "dailyGoals", payload.dailyGoals, [](const DailyGoal &goal) { return toJson(goal, backupDates); });
    putMap(json, "journalDrafts", payload.journalDrafts,
           [](const JournalDraftRecord &draft) { return toJson(draft, backupDates); });
    putMap(json, "letterDrafts", payload.letterDrafts, [](const std::string &text) { return Json(text); });
    putMap(json, "letterDraftUpdatedAt", payload.letterDraftUpdatedAt, writeDate);
    putMap(json, "letterDraftDeletedAt", payload.letterDraftDeletedAt, writeDate);
    if (payload.legacyDatabaseSnapshot)
        json["legacyDatabaseSnapshot"] = ZurevEdavePlatform::jsonBytes(*payload.legacyDatabaseSnapshot);
    if (payload.v2DatabaseSnapshot)
        json["v2DatabaseSnapshot"] = ZurevEdavePlatform::jsonBytes(*payload.v2DatabaseSnapshot);
    return json;
}

std::string encode(const LocalBackupPayload &payload) {
    return ZurevEdavePlatform::encodeJson(toJson(payload));
}

bool operator==(const LocalBackupPayload &a, const LocalBackupPayload &b) {
    const bool sameData = a.data.has_value() == b.data.has_value() && (!a.data || toJson(*a.data) == toJson(*b.data));
    return sameData && a.version == b.version && a.exportedAt == b.exportedAt && a.sourcePath == b.sourcePath &&
           a.overrides == b.overrides && a.quickCaptures == b.quickCaptures && a.dismissedDrafts == b.dismissedDrafts &&
           a.careAcknowledgments == b.careAcknowledgments && a.autoDraftPaused == b.autoDraftPaused &&
           a.activitySessions == b.activitySessions && a.monthlyLetters == b.monthlyLetters &&
           a.savedQueries == b.savedQueries && a.timelineAnnotations == b.timelineAnnotations &&
           a.dailyGoals == b.dailyGoals && a.journalDrafts == b.journalDrafts && a.letterDrafts == b.letterDrafts &&
           a.letterDraftUpdatedAt == b.letterDraftUpdatedAt && a.letterDraftDeletedAt == b.letterDraftDeletedAt &&
           a.legacyDatabaseSnapshot == b.legacyDatabaseSnapshot && a.v2DatabaseSnapshot == b.v2DatabaseSnapshot;
}

}  // namespace ZurevEdaveMac
