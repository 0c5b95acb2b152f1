#include "app/Domain/Episode.h"

#include <cmath>

#include "app/Models/RecordJson.h"
#include "app/Models/RecordSupport.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::Uuid;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

}  // namespace

std::string_view toString(EpisodeCategory category) {
    switch (category) {
        case EpisodeCategory::work:
            return "work";
        case EpisodeCategory::study:
            return "study";
        case EpisodeCategory::communication:
            return "communication";
        case EpisodeCategory::admin:
            return "admin";
        case EpisodeCategory::leisure:
            return "leisure";
        case EpisodeCategory::personal:
            return "personal";
        case EpisodeCategory::other:
            return "other";
    }
    return "other";
}

std::optional<EpisodeCategory> parseEpisodeCategory(std::string_view text) {
    return RecordJson::parseCase(allEpisodeCategories, text);
}

ConfidenceFactor ConfidenceFactor::fromJson(const Json &json) {
    JsonRead::object(json, "confidence factor");
    ConfidenceFactor factor;
    factor.name = JsonRead::required<std::string>(json, "name");
    factor.value = JsonRead::required<double>(json, "value");
    return factor;
}

Json toJson(const ConfidenceFactor &factor) {
    if (!std::isfinite(factor.value)) throw JsonError("confidence factor \"" + factor.name + "\": value is not finite");
    Json json = Json::object();
    json["name"] = factor.name;
    json["value"] = factor.value;
    return json;
}

bool operator==(const ConfidenceFactor &a, const ConfidenceFactor &b) {
    return Text::equal(a.name, b.name) && a.value == b.value;
}

std::vector<ConfidenceFactor> confidenceFactorsFromJson(const Json &json) {
    return JsonRead::arrayOf<ConfidenceFactor>(json, &ConfidenceFactor::fromJson);
}

Json toJson(const std::vector<ConfidenceFactor> &factors) {
    Json array = Json::array();
    for (const ConfidenceFactor &factor : factors) array.push_back(toJson(factor));
    return array;
}

Episode Episode::fromJson(const Json &json) {
    JsonRead::object(json, "episode");
    Episode episode;
    episode.id = JsonRead::required<Uuid>(json, "id");
    episode.startTime = JsonRead::required<Date>(json, "startTime");
    episode.endTime = JsonRead::required<Date>(json, "endTime");
    episode.title = JsonRead::required<std::string>(json, "title");
    episode.summary = JsonRead::required<std::string>(json, "summary");
    episode.category = RecordJson::requiredCase<EpisodeCategory>(json, "category", parseEpisodeCategory);
    episode.confidence = JsonRead::required<std::int64_t>(json, "confidence");
    episode.confidenceFactors = JsonRead::requiredWith(json, "confidenceFactors", confidenceFactorsFromJson);
    episode.activityIDs = JsonRead::requiredWith(json, "activityIDs", RecordJson::uuids);
    episode.evidenceIDs = JsonRead::requiredWith(json, "evidenceIDs", RecordJson::uuids);
    return episode;
}

Json toJson(const Episode &episode) {
    Json json = Json::object();
    json["id"] = ZurevEdavePlatform::jsonValue(episode.id);
    json["startTime"] = ZurevEdavePlatform::jsonValue(episode.startTime);
    json["endTime"] = ZurevEdavePlatform::jsonValue(episode.endTime);
    json["title"] = episode.title;
    json["summary"] = episode.summary;
    json["category"] = std::string(toString(episode.category));
    json["confidence"] = episode.confidence;
    json["confidenceFactors"] = toJson(episode.confidenceFactors);
    json["activityIDs"] = RecordJson::uuidArray(episode.activityIDs);
    json["evidenceIDs"] = RecordJson::uuidArray(episode.evidenceIDs);
    return json;
}

bool operator==(const Episode &a, const Episode &b) {
    return a.id == b.id && a.startTime == b.startTime && a.endTime == b.endTime && Text::equal(a.title, b.title) &&
           Text::equal(a.summary, b.summary) && a.category == b.category && a.confidence == b.confidence &&
           a.confidenceFactors == b.confidenceFactors && a.activityIDs == b.activityIDs &&
           a.evidenceIDs == b.evidenceIDs;
}

std::size_t hashValue(const ConfidenceFactor &factor) {
    std::size_t seed = 0;
    RecordSupport::hashText(seed, factor.name);
    RecordSupport::hashDouble(seed, factor.value);
    return seed;
}

std::size_t hashValue(const Episode &episode) {
    using namespace RecordSupport;
    std::size_t seed = 0;
    hashUuid(seed, episode.id);
    hashDate(seed, episode.startTime);
    hashDate(seed, episode.endTime);
    hashText(seed, episode.title);
    hashText(seed, episode.summary);
    hashText(seed, toString(episode.category));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::int64_t>{}(episode.confidence));
    ZurevEdavePlatform::hashCombine(seed, episode.confidenceFactors.size());
    for (const ConfidenceFactor &factor : episode.confidenceFactors) {
        ZurevEdavePlatform::hashCombine(seed, hashValue(factor));
    }
    hashUuids(seed, episode.activityIDs);
    hashUuids(seed, episode.evidenceIDs);
    return seed;
}

}  // namespace ZurevEdaveMac
