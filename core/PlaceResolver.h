#pragma once

// Places: clusters of located events from all of the user's devices, with the
// map data of their latest candidate and the user's decisions read back from
// replicated state operations. Every device holding the same events and
// operations derives the same places; nothing here is stored.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/IdentityAndEvents.h"
#include "core/StateAndArtifacts.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

// The user's decision about one place: the payload of "place.identity.set".
// Empty texts and false when the user rejected or dismissed the place.
struct TavikPlaceUserDecision {
    std::string name;
    std::string semanticType;
    bool isConfirmed = false;

    TavikPlaceUserDecision() = default;
    TavikPlaceUserDecision(std::string name, std::string semanticType, bool isConfirmed)
        : name(std::move(name)), semanticType(std::move(semanticType)), isConfirmed(isConfirmed) {}

    // All three keys are required.
    static TavikPlaceUserDecision fromJson(const Json &json);
    friend bool operator==(const TavikPlaceUserDecision &a, const TavikPlaceUserDecision &b);
};
Json toJson(const TavikPlaceUserDecision &decision);

// One place of the user's location history.
struct TavikPlace {
    std::string id;  // "place:" + the lower-case UUID of the founding event
    double latitude = 0;
    double longitude = 0;
    double radiusMeters = 0;
    std::optional<std::string> mapName;
    std::optional<std::string> mapAddress;
    std::optional<std::string> poiCategory;
    std::optional<std::string> mapProvider;
    std::optional<std::string> mapResultIdentifier;
    std::optional<std::string> userDefinedName;
    std::optional<std::string> semanticType;
    bool isUserConfirmed = false;
    double confidence = 0;
    Date firstSeen;
    Date lastSeen;
    std::int64_t visitCount = 0;
    double totalDurationSeconds = 0;

    TavikPlace() = default;
    TavikPlace(std::string id, double latitude, double longitude, double radiusMeters,
               std::optional<std::string> mapName, std::optional<std::string> mapAddress,
               std::optional<std::string> poiCategory, std::optional<std::string> mapProvider,
               std::optional<std::string> mapResultIdentifier, std::optional<std::string> userDefinedName,
               std::optional<std::string> semanticType, bool isUserConfirmed, double confidence, Date firstSeen,
               Date lastSeen, std::int64_t visitCount, double totalDurationSeconds);

    // The user's name when present (even empty), else the map name, else
    // "未命名地点".
    std::string displayName() const;

    // Dates as seconds since 2001; absent optionals may be missing or null.
    static TavikPlace fromJson(const Json &json);
    friend bool operator==(const TavikPlace &a, const TavikPlace &b);
};
Json toJson(const TavikPlace &place);

// Winning operation per field key text (target id, U+001F, field key).
using PlaceOperationMap = std::map<std::string, StateOperation, ZurevEdavePlatform::Text::Less>;

namespace PlaceClusterEngine {

// Field keys on a place target that carry the user's decisions.
inline constexpr std::string_view identityField = "identity";
inline constexpr std::string_view userDefinedNameField = "userDefinedName";
inline constexpr std::string_view semanticTypeField = "semanticType";
inline constexpr std::string_view confirmationField = "confirmation";

// The winner's payload as a bare JSON string / boolean; absent when there is
// no winner or its payload is something else.
std::optional<std::string> resolvedString(const PlaceOperationMap &currentByField, std::string_view targetID,
                                          std::string_view field);
std::optional<bool> resolvedBool(const PlaceOperationMap &currentByField, std::string_view targetID,
                                 std::string_view field);

// What the user decided about one place: a decodable identity decision wins
// outright; otherwise the three single-field keys, an unreadable confirmation
// counting as false.
struct PlaceDecisions {
    std::optional<std::string> userDefinedName;
    std::optional<std::string> semanticType;
    bool isUserConfirmed = false;
};
PlaceDecisions decisions(const PlaceOperationMap &currentByField, std::string_view placeID);

// 1.0 confirmed, else 0.75 with a map name (even empty), else 0.35.
double confidence(bool isUserConfirmed, const std::optional<std::string> &mapName);

// Great-circle distance in metres between two positions in degrees.
double haversineDistance(double latitude1, double longitude1, double latitude2, double longitude2);

// Places of all located events, ordered by first visit, then id. Events
// without a usable position are skipped; the result does not depend on the
// order of either list.
std::vector<TavikPlace> build(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &userOperations,
                              double clusterRadiusMeters);

}  // namespace PlaceClusterEngine

// Hash values consistent with the equalities above (texts by NFC form).
std::size_t hashValue(const TavikPlaceUserDecision &decision);
std::size_t hashValue(const TavikPlace &place);

}  // namespace ZurevEdaveCore

template <>
struct std::hash<ZurevEdaveCore::TavikPlaceUserDecision> {
    std::size_t operator()(const ZurevEdaveCore::TavikPlaceUserDecision &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikPlace> {
    std::size_t operator()(const ZurevEdaveCore::TavikPlace &value) const { return ZurevEdaveCore::hashValue(value); }
};
