#include "app/Models/StatePartsJson.h"

namespace ZurevEdaveMac::StatePartsJson {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
namespace JsonRead = ZurevEdavePlatform::JsonRead;

DateMap dateMap(const Json &json, JsonDateCoding dates) {
    return mapOf<Date>(json, [dates](const Json &value) { return decodeDate(value, dates); });
}

Json dateMapJson(const DateMap &map, JsonDateCoding dates) {
    return objectOf(map, [dates](Date date) { return encodeDate(date, dates); });
}

CaptureLists captureLists(const Json &json, JsonDateCoding dates) {
    return mapOf<std::vector<QuickCapture>>(json, [dates](const Json &list) {
        return JsonRead::arrayOf<QuickCapture>(list,
                                               [dates](const Json &v) { return QuickCapture::fromJson(v, dates); });
    });
}

Json captureListsJson(const CaptureLists &lists, JsonDateCoding dates) {
    return objectOf(lists, [dates](const std::vector<QuickCapture> &list) {
        return arrayOf(list, [dates](const QuickCapture &capture) { return toJson(capture, dates); });
    });
}

std::map<std::string, MonthlyLetter> monthlyLetters(const Json &json, JsonDateCoding dates) {
    return mapOf<MonthlyLetter>(json, [dates](const Json &v) { return MonthlyLetter::fromJson(v, dates); });
}

std::vector<SavedQuery> savedQueries(const Json &json, JsonDateCoding dates) {
    return JsonRead::arrayOf<SavedQuery>(json, [dates](const Json &v) { return SavedQuery::fromJson(v, dates); });
}

std::map<std::string, TimelineAnnotation> timelineAnnotations(const Json &json, JsonDateCoding dates) {
    const Date readingTime = Date::now();
    return mapOf<TimelineAnnotation>(
        json, [dates, readingTime](const Json &v) { return TimelineAnnotation::fromJson(v, dates, readingTime); });
}

std::map<std::string, DailyGoal> dailyGoals(const Json &json, JsonDateCoding dates) {
    return mapOf<DailyGoal>(json, [dates](const Json &v) { return DailyGoal::fromJson(v, dates); });
}

std::map<std::string, JournalDraftRecord> journalDrafts(const Json &json, JsonDateCoding dates) {
    return mapOf<JournalDraftRecord>(json, [dates](const Json &v) { return JournalDraftRecord::fromJson(v, dates); });
}

std::map<std::string, std::string> letterDrafts(const Json &json) {
    return mapOf<std::string>(json, [](const Json &v) { return JsonRead::as<std::string>(v); });
}

}  // namespace ZurevEdaveMac::StatePartsJson
