#include "app/Models/TimelineAnnotation.h"

#include <cmath>
#include <cstdint>

#include "app/Models/ActivitySession.h"
#include "app/Models/RecordSupport.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

}  // namespace

TimelineAnnotation TimelineAnnotation::normalized() const {
    TimelineAnnotation copy = *this;
    copy.title = Text::trimmed(title);
    copy.note = Text::trimmed(note);
    copy.placeName = Text::trimmed(placeName);
    copy.activityLabel = Text::trimmed(activityLabel);
    return copy;
}

bool TimelineAnnotation::isEmpty() const {
    return Text::trimmed(title).empty() && Text::trimmed(note).empty() && Text::trimmed(placeName).empty() &&
           Text::trimmed(activityLabel).empty() && !isFavorite && !isReviewed;
}

std::optional<std::string> TimelineAnnotation::key(const ActivitySession &session) {
    double seconds = std::trunc(session.start.unixSeconds());
    // [-2^63, 2^63) is exactly the range that converts without overflow.
    if (!std::isfinite(seconds) || seconds < -9223372036854775808.0 || seconds >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return std::to_string(static_cast<std::int64_t>(seconds)) + "|" + session.bundleID + "|" + session.appName;
}

std::map<std::string, TimelineAnnotation> TimelineAnnotation::updating(
    const std::map<std::string, TimelineAnnotation> &map, const std::string &key,
    const TimelineAnnotation &annotation) {
    std::map<std::string, TimelineAnnotation> result = map;
    if (annotation.isEmpty()) {
        result.erase(key);
    } else {
        result.insert_or_assign(key, annotation.normalized());
    }
    return result;
}

TimelineAnnotation TimelineAnnotation::fromJson(const Json &json, JsonDateCoding dates, Date readingTime) {
    JsonRead::object(json, "annotation");
    auto date = [dates](const Json &value) { return decodeDate(value, dates); };
    TimelineAnnotation annotation;
    annotation.title = JsonRead::optional<std::string>(json, "title").value_or("");
    annotation.note = JsonRead::optional<std::string>(json, "note").value_or("");
    annotation.placeName = JsonRead::optional<std::string>(json, "placeName").value_or("");
    annotation.activityLabel = JsonRead::optional<std::string>(json, "activityLabel").value_or("");
    annotation.isFavorite = JsonRead::optional<bool>(json, "isFavorite").value_or(false);
    annotation.isReviewed = JsonRead::optional<bool>(json, "isReviewed").value_or(false);
    annotation.reviewedAt = JsonRead::optionalWith(json, "reviewedAt", date);
    annotation.updatedAt = JsonRead::optionalWith(json, "updatedAt", date).value_or(readingTime);
    return annotation;
}

Json toJson(const TimelineAnnotation &annotation, JsonDateCoding dates) {
    Json json = Json::object();
    json["title"] = annotation.title;
    json["note"] = annotation.note;
    json["placeName"] = annotation.placeName;
    json["activityLabel"] = annotation.activityLabel;
    json["isFavorite"] = annotation.isFavorite;
    json["isReviewed"] = annotation.isReviewed;
    if (annotation.reviewedAt) json["reviewedAt"] = encodeDate(*annotation.reviewedAt, dates);
    json["updatedAt"] = encodeDate(annotation.updatedAt, dates);
    return json;
}

bool operator==(const TimelineAnnotation &a, const TimelineAnnotation &b) {
    return Text::equal(a.title, b.title) && Text::equal(a.note, b.note) && Text::equal(a.placeName, b.placeName) &&
           Text::equal(a.activityLabel, b.activityLabel) && a.isFavorite == b.isFavorite &&
           a.isReviewed == b.isReviewed && a.reviewedAt == b.reviewedAt && a.updatedAt == b.updatedAt;
}

std::size_t hashValue(const TimelineAnnotation &annotation) {
    using namespace RecordSupport;
    std::size_t seed = 0;
    hashText(seed, annotation.title);
    hashText(seed, annotation.note);
    hashText(seed, annotation.placeName);
    hashText(seed, annotation.activityLabel);
    ZurevEdavePlatform::hashCombine(seed, annotation.isFavorite);
    ZurevEdavePlatform::hashCombine(seed, annotation.isReviewed);
    hashOptionalDate(seed, annotation.reviewedAt);
    hashDate(seed, annotation.updatedAt);
    return seed;
}

}  // namespace ZurevEdaveMac
