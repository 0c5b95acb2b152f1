#pragma once

// JSON reading and writing of the user-state parts that both the user-state
// document and the backup carry under the same keys and in the same form;
// only the date coding is the caller's. Included by those two documents'
// sources alone.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/DateCoding.h"
#include "app/Models/JournalDraftRecord.h"
#include "app/Models/MonthlyLetter.h"
#include "app/Models/TimelineAnnotation.h"
#include "app/Models/UserState.h"
#include "platform/Date.h"
#include "platform/Json.h"

namespace ZurevEdaveMac::StatePartsJson {

using DateMap = std::map<std::string, ZurevEdavePlatform::Date>;
using CaptureLists = std::map<std::string, std::vector<QuickCapture>>;

// A JSON object read as a map, each value by `decode`; the error names the key.
template <class T, class Decode>
std::map<std::string, T> mapOf(const ZurevEdavePlatform::Json &json, Decode decode) {
    std::map<std::string, T> result;
    for (const auto &[key, value] : ZurevEdavePlatform::JsonRead::object(json).items()) {
        try {
            result.emplace(key, decode(value));
        } catch (const ZurevEdavePlatform::JsonError &error) {
            throw ZurevEdavePlatform::JsonError("key \"" + key + "\": " + error.what());
        }
    }
    return result;
}

template <class T, class Encode>
ZurevEdavePlatform::Json objectOf(const std::map<std::string, T> &map, Encode encode) {
    ZurevEdavePlatform::Json json = ZurevEdavePlatform::Json::object();
    for (const auto &[key, value] : map) json[key] = encode(value);
    return json;
}

template <class T, class Encode>
ZurevEdavePlatform::Json arrayOf(const std::vector<T> &list, Encode encode) {
    ZurevEdavePlatform::Json json = ZurevEdavePlatform::Json::array();
    for (const T &value : list) json.push_back(encode(value));
    return json;
}

// Writes `map` under `key` only when it is present.
template <class T, class Encode>
void putMap(ZurevEdavePlatform::Json &json, const char *key, const std::optional<std::map<std::string, T>> &map,
            Encode encode) {
    if (map) json[key] = objectOf(*map, encode);
}

DateMap dateMap(const ZurevEdavePlatform::Json &json, JsonDateCoding dates);
ZurevEdavePlatform::Json dateMapJson(const DateMap &map, JsonDateCoding dates);

CaptureLists captureLists(const ZurevEdavePlatform::Json &json, JsonDateCoding dates);
ZurevEdavePlatform::Json captureListsJson(const CaptureLists &lists, JsonDateCoding dates);

std::map<std::string, MonthlyLetter> monthlyLetters(const ZurevEdavePlatform::Json &json, JsonDateCoding dates);
std::vector<SavedQuery> savedQueries(const ZurevEdavePlatform::Json &json, JsonDateCoding dates);
// Annotations are judged against one reading time for the whole map.
std::map<std::string, TimelineAnnotation> timelineAnnotations(const ZurevEdavePlatform::Json &json,
                                                              JsonDateCoding dates);
std::map<std::string, DailyGoal> dailyGoals(const ZurevEdavePlatform::Json &json, JsonDateCoding dates);
std::map<std::string, JournalDraftRecord> journalDrafts(const ZurevEdavePlatform::Json &json, JsonDateCoding dates);
std::map<std::string, std::string> letterDrafts(const ZurevEdavePlatform::Json &json);

// Writes the optional parts both documents share, each only when present.
// `Document` has the members by these names and types.
template <class Document>
void writeSharedParts(ZurevEdavePlatform::Json &json, const Document &document, JsonDateCoding dates) {
    putMap(json, "monthlyLetters", document.monthlyLetters,
           [dates](const MonthlyLetter &letter) { return toJson(letter, dates); });
    if (document.savedQueries)
        json["savedQueries"] =
            arrayOf(*document.savedQueries, [dates](const SavedQuery &query) { return toJson(query, dates); });
    putMap(json, "timelineAnnotations", document.timelineAnnotations,
           [dates](const TimelineAnnotation &annotation) { return toJson(annotation, dates); });
    putMap(json, "dailyGoals", document.dailyGoals, [dates](const DailyGoal &goal) { return toJson(goal, dates); });
    putMap(json, "journalDrafts", document.journalDrafts,
           [dates](const JournalDraftRecord &draft) { return toJson(draft, dates); });
    putMap(json, "letterDrafts", document.letterDrafts,
           [](const std::string &text) { return ZurevEdavePlatform::Json(text); });
    if (document.letterDraftUpdatedAt)
        json["letterDraftUpdatedAt"] = dateMapJson(*document.letterDraftUpdatedAt, dates);
    if (document.letterDraftDeletedAt)
        json["letterDraftDeletedAt"] = dateMapJson(*document.letterDraftDeletedAt, dates);
}

// Reads the same parts; an absent key leaves the part absent, a malformed one
// throws JsonError naming the key.
template <class Document>
void readSharedParts(const ZurevEdavePlatform::Json &json, Document &document, JsonDateCoding dates) {
    namespace JsonRead = ZurevEdavePlatform::JsonRead;
    using ZurevEdavePlatform::Json;
    document.monthlyLetters =
        JsonRead::optionalWith(json, "monthlyLetters", [dates](const Json &v) { return monthlyLetters(v, dates); });
    document.savedQueries =
        JsonRead::optionalWith(json, "savedQueries", [dates](const Json &v) { return savedQueries(v, dates); });
    document.timelineAnnotations = JsonRead::optionalWith(
        json, "timelineAnnotations", [dates](const Json &v) { return timelineAnnotations(v, dates); });
    document.dailyGoals =
        JsonRead::optionalWith(json, "dailyGoals", [dates](const Json &v) { return dailyGoals(v, dates); });
    document.journalDrafts =
        JsonRead::optionalWith(json, "journalDrafts", [dates](const Json &v) { return journalDrafts(v, dates); });
    document.letterDrafts = JsonRead::optionalWith(json, "letterDrafts", letterDrafts);
    document.letterDraftUpdatedAt =
        JsonRead::optionalWith(json, "letterDraftUpdatedAt", [dates](const Json &v) { return dateMap(v, dates); });
    document.letterDraftDeletedAt =
        JsonRead::optionalWith(json, "letterDraftDeletedAt", [dates](const Json &v) { return dateMap(v, dates); });
}

}  // namespace ZurevEdaveMac::StatePartsJson
