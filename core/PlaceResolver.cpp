#include "core/PlaceResolver.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <type_traits>

#include "core/StateOperationResolver.h"
#include "platform/Hashing.h"

namespace ZurevEdaveCore {

static_assert(std::is_same_v<PlaceOperationMap, decltype(StateResolution::currentByField)>,
              "place decisions read the resolver's map as it is");

namespace {

using ZurevEdavePlatform::putOptional;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

constexpr std::string_view placeIDPrefix = "place:";
constexpr std::string_view unnamedPlace = "未命名地点";
constexpr std::string_view arrivalKind = "location.visit.arrival";
constexpr std::string_view departureKind = "location.visit.departure";
constexpr std::string_view placeCandidateKind = "location.placeCandidate";
constexpr std::string_view mapKitSource = "mapkit";
constexpr std::string_view mapKitProvider = "MapKit";
constexpr std::string_view geocoderProvider = "Apple Geocoder";

constexpr double pi = 3.141592653589793;
constexpr double earthDiameterMeters = 12'742'000.0;

std::optional<Json> parsedPayload(const Bytes &bytes) {
    try {
        return ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(bytes));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<TavikEventPayload> decodePayload(const Bytes &bytes) {
    try {
        return TavikEventPayload::fromJson(ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(bytes)));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

const StateOperation *winner(const PlaceOperationMap &currentByField, std::string_view targetID,
                             std::string_view field) {
    const auto it = currentByField.find(StateOperationResolver::fieldKeyText(targetID, field));
    return it == currentByField.end() ? nullptr : &it->second;
}

struct Observation {
    const TavikEvent *event = nullptr;
    TavikEventPayload payload;
    double latitude = 0;
    double longitude = 0;
};

// A growing place. The coordinate sums are kept in joining order, so the
// centroid is the same mean as one summed afresh from the member list.
struct Cluster {
    std::string id;
    std::vector<std::size_t> members;  // observation indices, joining order
    double latitudeSum = 0;
    double longitudeSum = 0;
    std::int64_t arrivalCount = 0;

    double centroidLatitude() const { return latitudeSum / static_cast<double>(members.size()); }
    double centroidLongitude() const { return longitudeSum / static_cast<double>(members.size()); }

    void add(std::size_t index, const Observation &observation) {
        members.push_back(index);
        latitudeSum += observation.latitude;
        longitudeSum += observation.longitude;
    }
};

std::optional<Observation> observationOf(const TavikEvent &event) {
    std::optional<TavikEventPayload> payload = decodePayload(event.payload);
    if (!payload || !payload->latitude || !payload->longitude) return std::nullopt;
    const double latitude = *payload->latitude;
    const double longitude = *payload->longitude;
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) return std::nullopt;
    if (std::fabs(latitude) > 90 || std::fabs(longitude) > 180) return std::nullopt;
    return Observation{&event, std::move(*payload), latitude, longitude};
}

bool isMapCandidate(const Observation &observation) {
    return Text::equal(observation.event->kind, placeCandidateKind) ||
           Text::equal(observation.event->source, mapKitSource) || observation.payload.locationName.has_value();
}

TavikPlace placeOf(const Cluster &cluster, const std::vector<Observation> &observations,
                   const PlaceOperationMap &currentByField, double dwellSeconds) {
    TavikPlace place;
    place.id = cluster.id;
    place.latitude = cluster.centroidLatitude();
    place.longitude = cluster.centroidLongitude();

    const Observation *chosen = nullptr;
    for (std::size_t i = 0; i < cluster.members.size(); ++i) {
        const Observation &member = observations[cluster.members[i]];
        const double distance =
            PlaceClusterEngine::haversineDistance(place.latitude, place.longitude, member.latitude, member.longitude);
        place.radiusMeters = std::max(place.radiusMeters, distance);
        const Date seen = member.event->observedAt;
        if (i == 0 || seen < place.firstSeen) place.firstSeen = seen;
        if (i == 0 || seen > place.lastSeen) place.lastSeen = seen;
        // The latest candidate; the first joined among equal times.
        if (isMapCandidate(member) && (!chosen || member.event->observedAt > chosen->event->observedAt)) {
            chosen = &member;
        }
    }

    if (chosen) {
        place.mapName = chosen->payload.locationName;
        place.mapAddress = chosen->payload.mapAddress;
        place.poiCategory = chosen->payload.poiCategory;
        place.mapResultIdentifier = chosen->payload.mapResultIdentifier;
        if (chosen->payload.mapProvider) {
            place.mapProvider = chosen->payload.mapProvider;
        } else if (Text::equal(chosen->event->source, mapKitSource)) {
            place.mapProvider = std::string(mapKitProvider);
        } else {
            place.mapProvider = std::string(geocoderProvider);
        }
    }

    PlaceClusterEngine::PlaceDecisions decided = PlaceClusterEngine::decisions(currentByField, place.id);
    place.userDefinedName = std::move(decided.userDefinedName);
    place.semanticType = std::move(decided.semanticType);
    place.isUserConfirmed = decided.isUserConfirmed;
    place.confidence = PlaceClusterEngine::confidence(place.isUserConfirmed, place.mapName);
    place.visitCount = cluster.arrivalCount;
    place.totalDurationSeconds = dwellSeconds;
    return place;
}

void combineOptionalText(std::size_t &seed, const std::optional<std::string> &value) {
    ZurevEdavePlatform::hashCombine(seed, value.has_value());
    if (value) ZurevEdavePlatform::hashCombine(seed, Text::hash(*value));
}

}  // namespace

// MARK: Decision record

TavikPlaceUserDecision TavikPlaceUserDecision::fromJson(const Json &json) {
    JsonRead::object(json, "place decision");
    return TavikPlaceUserDecision(JsonRead::required<std::string>(json, "name"),
                                  JsonRead::required<std::string>(json, "semanticType"),
                                  JsonRead::required<bool>(json, "isConfirmed"));
}

bool operator==(const TavikPlaceUserDecision &a, const TavikPlaceUserDecision &b) {
    return Text::equal(a.name, b.name) && Text::equal(a.semanticType, b.semanticType) && a.isConfirmed == b.isConfirmed;
}

Json toJson(const TavikPlaceUserDecision &decision) {
    Json json = Json::object();
    json["name"] = decision.name;
    json["semanticType"] = decision.semanticType;
    json["isConfirmed"] = decision.isConfirmed;
    return json;
}

// MARK: Place record

TavikPlace::TavikPlace(std::string id, double latitude, double longitude, double radiusMeters,
                       std::optional<std::string> mapName, std::optional<std::string> mapAddress,
                       std::optional<std::string> poiCategory, std::optional<std::string> mapProvider,
                       std::optional<std::string> mapResultIdentifier, std::optional<std::string> userDefinedName,
                       std::optional<std::string> semanticType, bool isUserConfirmed, double confidence, Date firstSeen,
                       Date lastSeen, std::int64_t visitCount, double totalDurationSeconds)
    : id(std::move(id)),
      latitude(latitude),
      longitude(longitude),
      radiusMeters(radiusMeters),
      mapName(std::move(mapName)),
      mapAddress(std::move(mapAddress)),
      poiCategory(std::move(poiCategory)),
      mapProvider(std::move(mapProvider)),
      mapResultIdentifier(std::move(mapResultIdentifier)),
      userDefinedName(std::move(userDefinedName)),
      semanticType(std::move(semanticType)),
      isUserConfirmed(isUserConfirmed),
      confidence(confidence),
      firstSeen(firstSeen),
      lastSeen(lastSeen),
      visitCount(visitCount),
      totalDurationSeconds(totalDurationSeconds) {}

std::string TavikPlace::displayName() const {
    if (userDefinedName) return *userDefinedName;
    if (mapName) return *mapName;
    return std::string(unnamedPlace);
}

TavikPlace TavikPlace::fromJson(const Json &json) {
    JsonRead::object(json, "place");
    TavikPlace place;
    place.id = JsonRead::required<std::string>(json, "id");
    place.latitude = JsonRead::required<double>(json, "latitude");
    place.longitude = JsonRead::required<double>(json, "longitude");
    place.radiusMeters = JsonRead::required<double>(json, "radiusMeters");
    place.mapName = JsonRead::optional<std::string>(json, "mapName");
    place.mapAddress = JsonRead::optional<std::string>(json, "mapAddress");
    place.poiCategory = JsonRead::optional<std::string>(json, "poiCategory");
    place.mapProvider = JsonRead::optional<std::string>(json, "mapProvider");
    place.mapResultIdentifier = JsonRead::optional<std::string>(json, "mapResultIdentifier");
    place.userDefinedName = JsonRead::optional<std::string>(json, "userDefinedName");
    place.semanticType = JsonRead::optional<std::string>(json, "semanticType");
    place.isUserConfirmed = JsonRead::required<bool>(json, "isUserConfirmed");
    place.confidence = JsonRead::required<double>(json, "confidence");
    place.firstSeen = JsonRead::required<Date>(json, "firstSeen");
    place.lastSeen = JsonRead::required<Date>(json, "lastSeen");
    place.visitCount = JsonRead::required<std::int64_t>(json, "visitCount");
    place.totalDurationSeconds = JsonRead::required<double>(json, "totalDurationSeconds");
    return place;
}

bool operator==(const TavikPlace &a, const TavikPlace &b) {
    return Text::equal(a.id, b.id) && a.latitude == b.latitude && a.longitude == b.longitude &&
           a.radiusMeters == b.radiusMeters && Text::equalOptional(a.mapName, b.mapName) &&
           Text::equalOptional(a.mapAddress, b.mapAddress) && Text::equalOptional(a.poiCategory, b.poiCategory) &&
           Text::equalOptional(a.mapProvider, b.mapProvider) &&
           Text::equalOptional(a.mapResultIdentifier, b.mapResultIdentifier) &&
           Text::equalOptional(a.userDefinedName, b.userDefinedName) &&
           Text::equalOptional(a.semanticType, b.semanticType) && a.isUserConfirmed == b.isUserConfirmed &&
           a.confidence == b.confidence && a.firstSeen == b.firstSeen && a.lastSeen == b.lastSeen &&
           a.visitCount == b.visitCount && a.totalDurationSeconds == b.totalDurationSeconds;
}

Json toJson(const TavikPlace &place) {
    Json json = Json::object();
    json["id"] = place.id;
    json["latitude"] = place.latitude;
    json["longitude"] = place.longitude;
    json["radiusMeters"] = place.radiusMeters;
    putOptional(json, "mapName", place.mapName);
    putOptional(json, "mapAddress", place.mapAddress);
    putOptional(json, "poiCategory", place.poiCategory);
    putOptional(json, "mapProvider", place.mapProvider);
    putOptional(json, "mapResultIdentifier", place.mapResultIdentifier);
    putOptional(json, "userDefinedName", place.userDefinedName);
    putOptional(json, "semanticType", place.semanticType);
    json["isUserConfirmed"] = place.isUserConfirmed;
    json["confidence"] = place.confidence;
    json["firstSeen"] = ZurevEdavePlatform::jsonValue(place.firstSeen);
    json["lastSeen"] = ZurevEdavePlatform::jsonValue(place.lastSeen);
    json["visitCount"] = place.visitCount;
    json["totalDurationSeconds"] = place.totalDurationSeconds;
    return json;
}

// MARK: Clustering

namespace PlaceClusterEngine {

std::optional<std::string> resolvedString(const PlaceOperationMap &currentByField, std::string_view targetID,
                                          std::string_view field) {
    const StateOperation *operation = winner(currentByField, targetID, field);
    if (!operation) return std::nullopt;
    const std::optional<Json> json = parsedPayload(operation->payload);
    if (!json || !json->is_string()) return std::nullopt;
    return json->get<std::string>();
}

std::optional<bool> resolvedBool(const PlaceOperationMap &currentByField, std::string_view targetID,
                                 std::string_view field) {
    const StateOperation *operation = winner(currentByField, targetID, field);
    if (!operation) return std::nullopt;
    const std::optional<Json> json = parsedPayload(operation->payload);
    if (!json || !json->is_boolean()) return std::nullopt;
    return json->get<bool>();
}

PlaceDecisions decisions(const PlaceOperationMap &currentByField, std::string_view placeID) {
    if (const StateOperation *identity = winner(currentByField, placeID, identityField)) {
        if (const std::optional<Json> json = parsedPayload(identity->payload)) {
            try {
                TavikPlaceUserDecision decision = TavikPlaceUserDecision::fromJson(*json);
                return PlaceDecisions{std::move(decision.name), std::move(decision.semanticType), decision.isConfirmed};
            } catch (const std::exception &) {
                // Not a decision: the single-field keys decide instead.
            }
        }
    }
    PlaceDecisions result;
    result.userDefinedName = resolvedString(currentByField, placeID, userDefinedNameField);
    result.semanticType = resolvedString(currentByField, placeID, semanticTypeField);
    result.isUserConfirmed = resolvedBool(currentByField, placeID, confirmationField).value_or(false);
    return result;
}

double confidence(bool isUserConfirmed, const std::optional<std::string> &mapName) {
    if (isUserConfirmed) return 1.0;
    if (mapName) return 0.75;
    return 0.35;
}

double haversineDistance(double latitude1, double longitude1, double latitude2, double longitude2) {
    const double phi1 = latitude1 * pi / 180;
    const double phi2 = latitude2 * pi / 180;
    const double lambda1 = longitude1 * pi / 180;
    const double lambda2 = longitude2 * pi / 180;
    const double sinHalfPhi = std::sin((phi2 - phi1) / 2);
    const double sinHalfLambda = std::sin((lambda2 - lambda1) / 2);
    const double a = sinHalfPhi * sinHalfPhi + std::cos(phi1) * std::cos(phi2) * (sinHalfLambda * sinHalfLambda);
    const double rest = 1 - a;
    const double c = std::atan2(std::sqrt(a), std::sqrt(rest < 0 ? 0 : rest));
    return c * earthDiameterMeters;
}

std::vector<TavikPlace> build(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &userOperations,
                              double clusterRadiusMeters) {
    std::vector<Observation> observations;
    for (const TavikEvent &event : events) {
        if (std::optional<Observation> observation = observationOf(event)) {
            observations.push_back(std::move(*observation));
        }
    }
    std::stable_sort(observations.begin(), observations.end(), [](const Observation &a, const Observation &b) {
        if (a.event->observedAt < b.event->observedAt) return true;
        if (b.event->observedAt < a.event->observedAt) return false;
        const int device = Text::compare(a.event->originDeviceID.rawValue, b.event->originDeviceID.rawValue);
        if (device != 0) return device < 0;
        // Byte order of the ids is the order of their upper-case texts.
        return a.event->id < b.event->id;
    });

    std::vector<Cluster> clusters;
    std::map<Uuid, std::size_t> clusterOfEvent;
    for (std::size_t index = 0; index < observations.size(); ++index) {
        const Observation &observation = observations[index];
        std::optional<std::size_t> nearest;
        double nearestDistance = 0;
        for (std::size_t c = 0; c < clusters.size(); ++c) {
            const double distance = haversineDistance(clusters[c].centroidLatitude(), clusters[c].centroidLongitude(),
                                                      observation.latitude, observation.longitude);
            if (!(distance <= clusterRadiusMeters)) continue;
            if (!nearest || distance < nearestDistance ||
                (distance == nearestDistance && Text::compare(clusters[c].id, clusters[*nearest].id) < 0)) {
                nearest = c;
                nearestDistance = distance;
            }
        }
        if (!nearest) {
            Cluster founded;
            founded.id = std::string(placeIDPrefix) + observation.event->id.lowercaseString();
            clusters.push_back(std::move(founded));
            nearest = clusters.size() - 1;
        }
        Cluster &cluster = clusters[*nearest];
        cluster.add(index, observation);
        clusterOfEvent.insert_or_assign(observation.event->id, *nearest);
        if (Text::equal(observation.event->kind, arrivalKind)) ++cluster.arrivalCount;
    }

    std::vector<StateOperation> placeOperations;
    for (const StateOperation &operation : userOperations) {
        if (operation.targetID.starts_with(placeIDPrefix)) placeOperations.push_back(operation);
    }
    const StateResolution resolution = StateOperationResolver::resolve(placeOperations);

    // Dwell: an arrival stays open per device until a departure at the same place.
    struct OpenArrival {
        std::string placeID;
        Date date;
    };
    std::map<std::string, OpenArrival, Text::Less> openArrivals;
    std::map<std::string, double, Text::Less> dwellByPlace;
    for (const Observation &observation : observations) {
        const TavikEvent &event = *observation.event;
        const std::string &placeID = clusters[clusterOfEvent.at(event.id)].id;
        const std::string &device = event.originDeviceID.rawValue;
        if (Text::equal(event.kind, arrivalKind)) {
            openArrivals.insert_or_assign(device, OpenArrival{placeID, event.observedAt});
        } else if (Text::equal(event.kind, departureKind)) {
            const auto open = openArrivals.find(device);
            if (open == openArrivals.end() || !Text::equal(open->second.placeID, placeID)) continue;
            dwellByPlace[placeID] += std::max(0.0, event.observedAt.secondsSince(open->second.date));
            openArrivals.erase(open);
        }
    }

    std::vector<TavikPlace> places;
    places.reserve(clusters.size());
    for (const Cluster &cluster : clusters) {
        const auto dwell = dwellByPlace.find(cluster.id);
        places.push_back(placeOf(cluster, observations, resolution.currentByField,
                                 dwell == dwellByPlace.end() ? 0.0 : dwell->second));
    }
    std::stable_sort(places.begin(), places.end(), [](const TavikPlace &a, const TavikPlace &b) {
        if (a.firstSeen < b.firstSeen) return true;
        if (b.firstSeen < a.firstSeen) return false;
        return Text::compare(a.id, b.id) < 0;
    });
    return places;
}

}  // namespace PlaceClusterEngine

// MARK: Hashing

std::size_t hashValue(const TavikPlaceUserDecision &decision) {
    std::size_t seed = Text::hash(decision.name);
    ZurevEdavePlatform::hashCombine(seed, Text::hash(decision.semanticType));
    ZurevEdavePlatform::hashCombine(seed, decision.isConfirmed);
    return seed;
}

std::size_t hashValue(const TavikPlace &place) {
    std::size_t seed = Text::hash(place.id);
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(place.latitude));
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(place.longitude));
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(place.radiusMeters));
    combineOptionalText(seed, place.mapName);
    combineOptionalText(seed, place.mapAddress);
    combineOptionalText(seed, place.poiCategory);
    combineOptionalText(seed, place.mapProvider);
    combineOptionalText(seed, place.mapResultIdentifier);
    combineOptionalText(seed, place.userDefinedName);
    combineOptionalText(seed, place.semanticType);
    ZurevEdavePlatform::hashCombine(seed, place.isUserConfirmed);
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(place.confidence));
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(place.firstSeen.t2001));
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(place.lastSeen.t2001));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::int64_t>{}(place.visitCount));
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(place.totalDurationSeconds));
    return seed;
}

}  // namespace ZurevEdaveCore
