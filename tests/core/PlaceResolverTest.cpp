#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/PlaceResolver.h"
#include "core/StateOperationResolver.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;

namespace {

const TavikDeviceID mac("mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b");
const std::string placeID = "place:0a000000-0000-4000-8000-000000000000";

TavikPlace samplePlace() {
    return TavikPlace(placeID, 31.2304, 121.4737, 42.5, "静安寺", std::nullopt, "temple", "MapKit", std::nullopt,
                      std::nullopt, std::nullopt, false, 0.75, Date(736214400), Date(736218000.25), 3, 5400.5);
}

StateOperation operation(std::uint8_t n, const std::string &target, const std::string &field,
                         const std::string &payload, std::uint64_t milliseconds,
                         const std::string &type = "place.identity.set") {
    StateOperation op;
    op.id.bytes[0] = n;
    op.actorDeviceID = mac;
    op.originSequence = n;
    op.clock = HybridLogicalClock(milliseconds, 0, mac);
    op.targetID = target;
    op.fieldKey = field;
    op.operationType = type;
    op.payload = ZurevEdavePlatform::bytesOf(payload);
    return op;
}

PlaceOperationMap winners(const std::vector<StateOperation> &operations) {
    return StateOperationResolver::resolve(operations).currentByField;
}

}  // namespace

// MARK: Records

TEST(PlaceRecord, WritesItsJsonFormAndReadsItBack) {
    const TavikPlace place = samplePlace();
    EXPECT_EQ(encodeJson(toJson(place)),
              R"({"confidence":0.75,"firstSeen":736214400,"id":"place:0a000000-0000-4000-8000-000000000000",)"
              R"("isUserConfirmed":false,"lastSeen":736218000.25,"latitude":31.2304,"longitude":121.4737,)"
              R"("mapName":"静安寺","mapProvider":"MapKit","poiCategory":"temple","radiusMeters":42.5,)"
              R"("totalDurationSeconds":5400.5,"visitCount":3})");
    EXPECT_EQ(TavikPlace::fromJson(toJson(place)), place);
    EXPECT_EQ(hashValue(TavikPlace::fromJson(toJson(place))), hashValue(place));

    TavikPlace full = place;
    full.mapAddress = "";
    full.mapResultIdentifier = "poi-1";
    full.userDefinedName = "家";
    full.semanticType = "home";
    full.isUserConfirmed = true;
    EXPECT_EQ(TavikPlace::fromJson(parseJson(encodeJson(toJson(full)))), full);
}

TEST(PlaceRecord, OptionalKeysMayBeMissingOrNullRequiredOnesMayNot) {
    Json json = toJson(samplePlace());
    json.erase("mapName");
    json["mapAddress"] = nullptr;
    json["somethingElse"] = 1;
    const TavikPlace place = TavikPlace::fromJson(json);
    EXPECT_FALSE(place.mapName);
    EXPECT_FALSE(place.mapAddress);

    for (const char *key : {"id", "latitude", "longitude", "radiusMeters", "isUserConfirmed", "confidence", "firstSeen",
                            "lastSeen", "visitCount", "totalDurationSeconds"}) {
        Json missing = toJson(samplePlace());
        missing.erase(key);
        EXPECT_THROW(TavikPlace::fromJson(missing), JsonError) << key;
    }
    const std::vector<std::function<void(Json &)>> wrongTypes = {
        [](Json &j) { j["visitCount"] = 2.5; },
        [](Json &j) { j["isUserConfirmed"] = 1; },
        [](Json &j) { j["latitude"] = "31.2"; },
        [](Json &j) { j["mapName"] = 5; },
        [](Json &j) { j["firstSeen"] = "2024-05-01T00:00:00Z"; },
    };
    for (const auto &edit : wrongTypes) {
        Json json2 = toJson(samplePlace());
        edit(json2);
        EXPECT_THROW(TavikPlace::fromJson(json2), JsonError) << json2.dump();
    }
}

TEST(PlaceRecord, DecisionJsonNeedsAllThreeKeys) {
    const TavikPlaceUserDecision decision("公司", "office", true);
    EXPECT_EQ(encodeJson(toJson(decision)), R"({"isConfirmed":true,"name":"公司","semanticType":"office"})");
    EXPECT_EQ(TavikPlaceUserDecision::fromJson(toJson(decision)), decision);
    for (const char *key : {"name", "semanticType", "isConfirmed"}) {
        Json json = toJson(decision);
        json.erase(key);
        EXPECT_THROW(TavikPlaceUserDecision::fromJson(json), JsonError) << key;
    }
    EXPECT_THROW(TavikPlaceUserDecision::fromJson(parseJson(R"({"name":"a","semanticType":"b","isConfirmed":"true"})")),
                 JsonError);
}

TEST(PlaceRecord, DisplayNamePrefersTheUsersNameEvenWhenEmpty) {
    TavikPlace place = samplePlace();
    place.mapName.reset();
    EXPECT_EQ(place.displayName(), "未命名地点");
    place.mapName = "静安寺";
    EXPECT_EQ(place.displayName(), "静安寺");
    place.mapName = "";
    EXPECT_EQ(place.displayName(), "");
    place.mapName = "静安寺";
    place.userDefinedName = "";
    EXPECT_EQ(place.displayName(), "");
    place.userDefinedName = "常去的寺";
    EXPECT_EQ(place.displayName(), "常去的寺");
}

TEST(PlaceRecord, Confidence) {
    EXPECT_EQ(PlaceClusterEngine::confidence(true, std::nullopt), 1.0);
    EXPECT_EQ(PlaceClusterEngine::confidence(true, "静安寺"), 1.0);
    EXPECT_EQ(PlaceClusterEngine::confidence(false, "静安寺"), 0.75);
    EXPECT_EQ(PlaceClusterEngine::confidence(false, ""), 0.75);
    EXPECT_EQ(PlaceClusterEngine::confidence(false, std::nullopt), 0.35);
}

// MARK: Decisions

TEST(PlaceDecisions, IdentityDecisionWinsOverEveryNewerSingleField) {
    const PlaceOperationMap map = winners({
        operation(1, placeID, "identity", R"({"name":"","semanticType":"","isConfirmed":false})", 1000),
        operation(2, placeID, "userDefinedName", R"("新名字")", 9000, "place.rename"),
        operation(3, placeID, "confirmation", "true", 9000, "place.confirm"),
    });
    const auto decided = PlaceClusterEngine::decisions(map, placeID);
    EXPECT_EQ(decided.userDefinedName, "");
    EXPECT_EQ(decided.semanticType, "");
    EXPECT_FALSE(decided.isUserConfirmed);
}

TEST(PlaceDecisions, UndecodableIdentityHandsOverToTheSingleFields) {
    const PlaceOperationMap map = winners({
        operation(1, placeID, "identity", R"({"name":"家","semanticType":"home"})", 1000),
        operation(2, placeID, "userDefinedName", R"("Home")", 10),
        operation(3, placeID, "semanticType", R"("residence")", 10),
        operation(4, placeID, "confirmation", "true", 10),
    });
    const auto decided = PlaceClusterEngine::decisions(map, placeID);
    EXPECT_EQ(decided.userDefinedName, "Home");
    EXPECT_EQ(decided.semanticType, "residence");
    EXPECT_TRUE(decided.isUserConfirmed);
}

TEST(PlaceDecisions, SingleFieldPayloadsMustBeBareJsonValuesOfTheirType) {
    struct Case {
        const char *field;
        const char *payload;
    };
    for (const Case c :
         {Case{"userDefinedName", "Home"}, Case{"userDefinedName", "42"}, Case{"userDefinedName", R"({"name":"Home"})"},
          Case{"confirmation", R"("true")"}, Case{"confirmation", "1"}, Case{"confirmation", "yes"}}) {
        const PlaceOperationMap map = winners({operation(1, placeID, c.field, c.payload, 10)});
        const auto decided = PlaceClusterEngine::decisions(map, placeID);
        EXPECT_FALSE(decided.userDefinedName) << c.field << " " << c.payload;
        EXPECT_FALSE(decided.isUserConfirmed) << c.field << " " << c.payload;
    }

    // The latest clock wins among single-field operations; the type is not read.
    const PlaceOperationMap map = winners({operation(1, placeID, "userDefinedName", R"("Old")", 10, "anything"),
                                           operation(2, placeID, "userDefinedName", R"("New")", 20, "anything")});
    EXPECT_EQ(PlaceClusterEngine::resolvedString(map, placeID, "userDefinedName"), "New");
    EXPECT_FALSE(PlaceClusterEngine::resolvedString(map, placeID, "semanticType"));
    EXPECT_FALSE(PlaceClusterEngine::resolvedBool(map, placeID, "userDefinedName"));
    EXPECT_FALSE(PlaceClusterEngine::resolvedString(map, "place:other", "userDefinedName"));
}

TEST(PlaceDecisions, NoOperationsNoDecisions) {
    const auto decided = PlaceClusterEngine::decisions({}, placeID);
    EXPECT_FALSE(decided.userDefinedName);
    EXPECT_FALSE(decided.semanticType);
    EXPECT_FALSE(decided.isUserConfirmed);
}

// MARK: Distance

TEST(PlaceDistance, HaversineOnTheFixedEarthDiameter) {
    // One degree of longitude on the equator: half a degree of arc times the diameter.
    EXPECT_DOUBLE_EQ(PlaceClusterEngine::haversineDistance(0, 0, 0, 1), 12'742'000.0 * 3.141592653589793 / 360);
    EXPECT_EQ(PlaceClusterEngine::haversineDistance(31.2304, 121.4737, 31.2304, 121.4737), 0.0);
    EXPECT_EQ(PlaceClusterEngine::haversineDistance(31.2304, 121.4737, 39.9042, 116.4074),
              PlaceClusterEngine::haversineDistance(39.9042, 116.4074, 31.2304, 121.4737));
    // Shanghai to Beijing, about 1,067 km.
    EXPECT_NEAR(PlaceClusterEngine::haversineDistance(31.2304, 121.4737, 39.9042, 116.4074), 1'067'000, 2'000);
    // Antipodes: the arc is half the circumference, and nothing turns into NaN.
    const double antipodal = PlaceClusterEngine::haversineDistance(0, 0, 0, 180);
    EXPECT_DOUBLE_EQ(antipodal, 12'742'000.0 * 3.141592653589793 / 2);
    EXPECT_TRUE(std::isfinite(PlaceClusterEngine::haversineDistance(90, 0, -90, 0)));
}
