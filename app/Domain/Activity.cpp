#include "app/Domain/Activity.h"

#include "app/Models/RecordJson.h"
#include "app/Models/RecordSupport.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

}  // namespace

std::string_view toString(ActivityCategory category) {
    switch (category) {
        case ActivityCategory::focused:
            return "focused";
        case ActivityCategory::exploring:
            return "exploring";
        case ActivityCategory::communication:
            return "communication";
        case ActivityCategory::admin:
            return "admin";
        case ActivityCategory::leisure:
            return "leisure";
        case ActivityCategory::idle:
            return "idle";
        case ActivityCategory::other:
            return "other";
    }
    return "other";
}

std::optional<ActivityCategory> parseActivityCategory(std::string_view text) {
    return RecordJson::parseCase(allActivityCategories, text);
}

Activity Activity::fromJson(const Json &json) {
    JsonRead::object(json, "activity");
    Activity activity;
    activity.id = JsonRead::required<Uuid>(json, "id");
    activity.startTime = JsonRead::required<Date>(json, "startTime");
    activity.endTime = JsonRead::required<Date>(json, "endTime");
    activity.groupKey = JsonRead::required<std::string>(json, "groupKey");
    activity.primaryApp = JsonRead::optional<std::string>(json, "primaryApp");
    activity.category = RecordJson::requiredCase<ActivityCategory>(json, "category", parseActivityCategory);
    activity.evidenceIDs = JsonRead::requiredWith(json, "evidenceIDs", RecordJson::uuids);
    return activity;
}

Json toJson(const Activity &activity) {
    Json json = Json::object();
    json["id"] = ZurevEdavePlatform::jsonValue(activity.id);
    json["startTime"] = ZurevEdavePlatform::jsonValue(activity.startTime);
    json["endTime"] = ZurevEdavePlatform::jsonValue(activity.endTime);
    json["groupKey"] = activity.groupKey;
    ZurevEdavePlatform::putOptional(json, "primaryApp", activity.primaryApp);
    json["category"] = std::string(toString(activity.category));
    json["evidenceIDs"] = RecordJson::uuidArray(activity.evidenceIDs);
    return json;
}

bool operator==(const Activity &a, const Activity &b) {
    return a.id == b.id && a.startTime == b.startTime && a.endTime == b.endTime &&
           Text::equal(a.groupKey, b.groupKey) && Text::equalOptional(a.primaryApp, b.primaryApp) &&
           a.category == b.category && a.evidenceIDs == b.evidenceIDs;
}

std::size_t hashValue(const Activity &activity) {
    using namespace RecordSupport;
    std::size_t seed = 0;
    hashUuid(seed, activity.id);
    hashDate(seed, activity.startTime);
    hashDate(seed, activity.endTime);
    hashText(seed, activity.groupKey);
    hashOptionalText(seed, activity.primaryApp);
    hashText(seed, toString(activity.category));
    hashUuids(seed, activity.evidenceIDs);
    return seed;
}

}  // namespace ZurevEdaveMac
