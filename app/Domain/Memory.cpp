#include "app/Domain/Memory.h"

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

std::string_view toString(MemoryKind kind) {
    switch (kind) {
        case MemoryKind::longTermFact:
            return "longTermFact";
        case MemoryKind::habit:
            return "habit";
        case MemoryKind::projectTrajectory:
            return "projectTrajectory";
        case MemoryKind::interpersonal:
            return "interpersonal";
        case MemoryKind::journey:
            return "journey";
        case MemoryKind::other:
            return "other";
    }
    return "other";
}

std::optional<MemoryKind> parseMemoryKind(std::string_view text) {
    return RecordJson::parseCase(allMemoryKinds, text);
}

Memory Memory::fromJson(const Json &json) {
    JsonRead::object(json, "memory");
    Memory memory;
    memory.id = JsonRead::required<Uuid>(json, "id");
    memory.title = JsonRead::required<std::string>(json, "title");
    memory.body = JsonRead::required<std::string>(json, "body");
    memory.kind = RecordJson::requiredCase<MemoryKind>(json, "kind", parseMemoryKind);
    memory.confidence = JsonRead::required<std::int64_t>(json, "confidence");
    memory.sourceEpisodeIDs = JsonRead::requiredWith(json, "sourceEpisodeIDs", RecordJson::uuids);
    memory.evidenceRefs = JsonRead::optionalWith(json, "evidenceRefs", RecordJson::texts);
    memory.createdAt = JsonRead::required<Date>(json, "createdAt");
    memory.lastConfirmedAt = JsonRead::optional<Date>(json, "lastConfirmedAt");
    memory.isUserConfirmed = JsonRead::required<bool>(json, "isUserConfirmed");
    return memory;
}

Json toJson(const Memory &memory) {
    Json json = Json::object();
    json["id"] = ZurevEdavePlatform::jsonValue(memory.id);
    json["title"] = memory.title;
    json["body"] = memory.body;
    json["kind"] = std::string(toString(memory.kind));
    json["confidence"] = memory.confidence;
    json["sourceEpisodeIDs"] = RecordJson::uuidArray(memory.sourceEpisodeIDs);
    if (memory.evidenceRefs) json["evidenceRefs"] = *memory.evidenceRefs;
    json["createdAt"] = ZurevEdavePlatform::jsonValue(memory.createdAt);
    ZurevEdavePlatform::putOptional(json, "lastConfirmedAt", memory.lastConfirmedAt);
    json["isUserConfirmed"] = memory.isUserConfirmed;
    return json;
}

bool operator==(const Memory &a, const Memory &b) {
    return a.id == b.id && Text::equal(a.title, b.title) && Text::equal(a.body, b.body) && a.kind == b.kind &&
           a.confidence == b.confidence && a.sourceEpisodeIDs == b.sourceEpisodeIDs &&
           RecordSupport::equalOptionalTexts(a.evidenceRefs, b.evidenceRefs) && a.createdAt == b.createdAt &&
           a.lastConfirmedAt == b.lastConfirmedAt && a.isUserConfirmed == b.isUserConfirmed;
}

std::size_t hashValue(const Memory &memory) {
    using namespace RecordSupport;
    std::size_t seed = 0;
    hashUuid(seed, memory.id);
    hashText(seed, memory.title);
    hashText(seed, memory.body);
    hashText(seed, toString(memory.kind));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::int64_t>{}(memory.confidence));
    hashUuids(seed, memory.sourceEpisodeIDs);
    hashOptionalTexts(seed, memory.evidenceRefs);
    hashDate(seed, memory.createdAt);
    hashOptionalDate(seed, memory.lastConfirmedAt);
    ZurevEdavePlatform::hashCombine(seed, memory.isUserConfirmed);
    return seed;
}

}  // namespace ZurevEdaveMac
