#include "app/Models/JournalDraftRecord.h"

#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Json;
namespace JsonRead = ZurevEdavePlatform::JsonRead;

JournalDraftRecord JournalDraftRecord::fromJson(const Json &json, JsonDateCoding dates) {
    JsonRead::object(json, "journal draft");
    JournalDraftRecord draft;
    draft.text = JsonRead::required<std::string>(json, "text");
    draft.mood = JsonRead::optional<std::int64_t>(json, "mood");
    draft.updatedAt =
        JsonRead::requiredWith(json, "updatedAt", [dates](const Json &value) { return decodeDate(value, dates); });
    return draft;
}

Json toJson(const JournalDraftRecord &draft, JsonDateCoding dates) {
    Json json = Json::object();
    json["text"] = draft.text;
    ZurevEdavePlatform::putOptional(json, "mood", draft.mood);
    json["updatedAt"] = encodeDate(draft.updatedAt, dates);
    return json;
}

bool operator==(const JournalDraftRecord &a, const JournalDraftRecord &b) {
    return ZurevEdavePlatform::Text::equal(a.text, b.text) && a.mood == b.mood && a.updatedAt == b.updatedAt;
}

}  // namespace ZurevEdaveMac
