#include "app/Domain/RawEventPayload.h"

#include <cmath>

#include "app/Models/RecordSupport.h"
#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::putOptional;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;
using namespace RecordSupport;

void putFinite(Json &json, const char *key, const std::optional<double> &value) {
    if (!value) return;
    if (!std::isfinite(*value)) throw JsonError(std::string("key \"") + key + "\": number is not finite");
    json[key] = *value;
}

}  // namespace

RawEventMetrics RawEventMetrics::fromJson(const Json &json) {
    JsonRead::object(json, "metrics");
    RawEventMetrics metrics;
    metrics.steps = JsonRead::optional<std::int64_t>(json, "steps");
    metrics.distanceKm = JsonRead::optional<double>(json, "distanceKm");
    metrics.activeEnergyKcal = JsonRead::optional<double>(json, "activeEnergyKcal");
    metrics.sleepHours = JsonRead::optional<double>(json, "sleepHours");
    metrics.coreSleepMinutes = JsonRead::optional<std::int64_t>(json, "coreSleepMinutes");
    metrics.deepSleepMinutes = JsonRead::optional<std::int64_t>(json, "deepSleepMinutes");
    metrics.remSleepMinutes = JsonRead::optional<std::int64_t>(json, "remSleepMinutes");
    metrics.awakeMinutes = JsonRead::optional<std::int64_t>(json, "awakeMinutes");
    metrics.screenMinutes = JsonRead::optional<std::int64_t>(json, "screenMinutes");
    return metrics;
}

Json toJson(const RawEventMetrics &metrics) {
    Json json = Json::object();
    putOptional(json, "steps", metrics.steps);
    putFinite(json, "distanceKm", metrics.distanceKm);
    putFinite(json, "activeEnergyKcal", metrics.activeEnergyKcal);
    putFinite(json, "sleepHours", metrics.sleepHours);
    putOptional(json, "coreSleepMinutes", metrics.coreSleepMinutes);
    putOptional(json, "deepSleepMinutes", metrics.deepSleepMinutes);
    putOptional(json, "remSleepMinutes", metrics.remSleepMinutes);
    putOptional(json, "awakeMinutes", metrics.awakeMinutes);
    putOptional(json, "screenMinutes", metrics.screenMinutes);
    return json;
}

RawEventPayload RawEventPayload::fromJson(const Json &json, JsonDateCoding dates) {
    JsonRead::object(json, "payload");
    RawEventPayload payload;
    payload.appName = JsonRead::optional<std::string>(json, "appName");
    payload.bundleID = JsonRead::optional<std::string>(json, "bundleID");
    payload.windowTitle = JsonRead::optional<std::string>(json, "windowTitle");
    payload.url = JsonRead::optional<std::string>(json, "url");
    payload.text = JsonRead::optional<std::string>(json, "text");
    payload.latitude = JsonRead::optional<double>(json, "latitude");
    payload.longitude = JsonRead::optional<double>(json, "longitude");
    payload.horizontalAccuracy = JsonRead::optional<double>(json, "horizontalAccuracy");
    payload.sessionEnd =
        JsonRead::optionalWith(json, "sessionEnd", [dates](const Json &value) { return decodeDate(value, dates); });
    payload.locationName = JsonRead::optional<std::string>(json, "locationName");
    payload.mapAddress = JsonRead::optional<std::string>(json, "mapAddress");
    payload.poiCategory = JsonRead::optional<std::string>(json, "poiCategory");
    payload.mapProvider = JsonRead::optional<std::string>(json, "mapProvider");
    payload.mapResultIdentifier = JsonRead::optional<std::string>(json, "mapResultIdentifier");
    payload.metrics = JsonRead::optionalWith(json, "metrics", &RawEventMetrics::fromJson);
    payload.dayKey = JsonRead::optional<std::string>(json, "dayKey");
    return payload;
}

bool operator==(const RawEventPayload &a, const RawEventPayload &b) {
    return Text::equalOptional(a.appName, b.appName) && Text::equalOptional(a.bundleID, b.bundleID) &&
           Text::equalOptional(a.windowTitle, b.windowTitle) && Text::equalOptional(a.url, b.url) &&
           Text::equalOptional(a.text, b.text) && a.latitude == b.latitude && a.longitude == b.longitude &&
           a.horizontalAccuracy == b.horizontalAccuracy && a.sessionEnd == b.sessionEnd &&
           Text::equalOptional(a.locationName, b.locationName) && Text::equalOptional(a.mapAddress, b.mapAddress) &&
           Text::equalOptional(a.poiCategory, b.poiCategory) && Text::equalOptional(a.mapProvider, b.mapProvider) &&
           Text::equalOptional(a.mapResultIdentifier, b.mapResultIdentifier) && a.metrics == b.metrics &&
           Text::equalOptional(a.dayKey, b.dayKey);
}

Json toJson(const RawEventPayload &payload, JsonDateCoding dates) {
    Json json = Json::object();
    putOptional(json, "appName", payload.appName);
    putOptional(json, "bundleID", payload.bundleID);
    putOptional(json, "windowTitle", payload.windowTitle);
    putOptional(json, "url", payload.url);
    putOptional(json, "text", payload.text);
    putFinite(json, "latitude", payload.latitude);
    putFinite(json, "longitude", payload.longitude);
    putFinite(json, "horizontalAccuracy", payload.horizontalAccuracy);
    if (payload.sessionEnd) {
        if (!std::isfinite(payload.sessionEnd->t2001)) throw JsonError("key \"sessionEnd\": date is not finite");
        json["sessionEnd"] = encodeDate(*payload.sessionEnd, dates);
    }
    putOptional(json, "locationName", payload.locationName);
    putOptional(json, "mapAddress", payload.mapAddress);
    putOptional(json, "poiCategory", payload.poiCategory);
    putOptional(json, "mapProvider", payload.mapProvider);
    putOptional(json, "mapResultIdentifier", payload.mapResultIdentifier);
    if (payload.metrics) json["metrics"] = toJson(*payload.metrics);
    putOptional(json, "dayKey", payload.dayKey);
    return json;
}

std::size_t hashValue(const RawEventMetrics &metrics) {
    std::size_t seed = 0;
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.steps);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.distanceKm);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.activeEnergyKcal);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.sleepHours);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.coreSleepMinutes);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.deepSleepMinutes);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.remSleepMinutes);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.awakeMinutes);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.screenMinutes);
    return seed;
}

std::size_t hashValue(const RawEventPayload &payload) {
    std::size_t seed = 0;
    hashOptionalText(seed, payload.appName);
    hashOptionalText(seed, payload.bundleID);
    hashOptionalText(seed, payload.windowTitle);
    hashOptionalText(seed, payload.url);
    hashOptionalText(seed, payload.text);
    ZurevEdavePlatform::hashCombineOptional(seed, payload.latitude);
    ZurevEdavePlatform::hashCombineOptional(seed, payload.longitude);
    ZurevEdavePlatform::hashCombineOptional(seed, payload.horizontalAccuracy);
    hashOptionalDate(seed, payload.sessionEnd);
    hashOptionalText(seed, payload.locationName);
    hashOptionalText(seed, payload.mapAddress);
    hashOptionalText(seed, payload.poiCategory);
    hashOptionalText(seed, payload.mapProvider);
    hashOptionalText(seed, payload.mapResultIdentifier);
    ZurevEdavePlatform::hashCombine(seed, payload.metrics.has_value());
    if (payload.metrics) ZurevEdavePlatform::hashCombine(seed, hashValue(*payload.metrics));
    hashOptionalText(seed, payload.dayKey);
    return seed;
}

}  // namespace ZurevEdaveMac
