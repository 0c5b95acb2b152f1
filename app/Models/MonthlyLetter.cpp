#include "app/Models/MonthlyLetter.h"

#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Json;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

MonthlyLetter MonthlyLetter::fromJson(const Json &json, JsonDateCoding dates) {
    JsonRead::object(json, "monthly letter");
    auto date = [dates](const Json &value) { return decodeDate(value, dates); };
    MonthlyLetter letter;
    letter.month = JsonRead::required<std::string>(json, "month");
    letter.title = JsonRead::required<std::string>(json, "title");
    letter.body = JsonRead::required<std::string>(json, "body");
    letter.evidence = JsonRead::required<std::string>(json, "evidence");
    letter.createdAt = JsonRead::requiredWith(json, "createdAt", date);
    letter.updatedAt = JsonRead::requiredWith(json, "updatedAt", date);
    letter.isFavorite = JsonRead::required<bool>(json, "isFavorite");
    return letter;
}

Json toJson(const MonthlyLetter &letter, JsonDateCoding dates) {
    Json json = Json::object();
    json["month"] = letter.month;
    json["title"] = letter.title;
    json["body"] = letter.body;
    json["evidence"] = letter.evidence;
    json["createdAt"] = encodeDate(letter.createdAt, dates);
    json["updatedAt"] = encodeDate(letter.updatedAt, dates);
    json["isFavorite"] = letter.isFavorite;
    return json;
}

bool operator==(const MonthlyLetter &a, const MonthlyLetter &b) {
    return Text::equal(a.month, b.month) && Text::equal(a.title, b.title) && Text::equal(a.body, b.body) &&
           Text::equal(a.evidence, b.evidence) && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
           a.isFavorite == b.isFavorite;
}

}  // namespace ZurevEdaveMac
