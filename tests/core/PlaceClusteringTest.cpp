#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/PlaceResolver.h"
#include "core/support/NumberedEvents.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using namespace NumberedEvents;
using ZurevEdavePlatform::encodeJson;

namespace {

constexpr double radius = 250.0;
constexpr double homeLat = 31.2304;
constexpr double homeLon = 121.4737;
constexpr double officeLat = 31.2397;  // about 1.9 km from home
constexpr double officeLon = 121.4998;

constexpr const char *arrival = "location.visit.arrival";
constexpr const char *departure = "location.visit.departure";
constexpr const char *fix = "location.fix";

std::string placeIDOf(std::uint8_t n) {
    return "place:" + eventID(n).lowercaseString();
}

TavikEvent rawEvent(std::uint8_t n, const std::string &kind, double offset, const std::string &payload,
                    const TavikDeviceID &device = mac, const std::string &source = "corelocation") {
    TavikEvent e;
    e.id = eventID(n);
    e.originDeviceID = device;
    e.originSequence = n;
    e.observedAt = Date(t0 + offset);
    e.recordedAt = Date(t0 + offset);
    e.source = source;
    e.kind = kind;
    e.sourceHash = "h";
    e.payload = ZurevEdavePlatform::bytesOf(payload);
    return e;
}

TavikEvent located(std::uint8_t n, const std::string &kind, double offset, double lat, double lon,
                   const TavikDeviceID &device = mac, TavikEventPayload payload = {},
                   const std::string &source = "corelocation") {
    payload.latitude = lat;
    payload.longitude = lon;
    return rawEvent(n, kind, offset, encodeJson(toJson(payload)), device, source);
}

StateOperation placeOperation(std::uint8_t n, const std::string &target, const std::string &field,
                              const std::string &payload) {
    StateOperation op;
    op.id.bytes[0] = n;
    op.actorDeviceID = mac;
    op.originSequence = n;
    op.clock = HybridLogicalClock(1'700'000'000'000 + n, 0, mac);
    op.targetID = target;
    op.fieldKey = field;
    op.operationType = "place.identity.set";
    op.payload = ZurevEdavePlatform::bytesOf(payload);
    return op;
}

std::vector<TavikPlace> build(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &ops = {},
                              double clusterRadius = radius) {
    return PlaceClusterEngine::build(events, ops, clusterRadius);
}

}  // namespace

TEST(PlaceClustering, NothingLocatedGivesNoPlaces) {
    EXPECT_TRUE(build({}).empty());
    EXPECT_TRUE(build({}, {placeOperation(1, placeIDOf(1), "userDefinedName", R"("家")")}).empty());
    EXPECT_TRUE(build({rawEvent(1, "app.open", 0, R"({"appName":"Xcode"})")}).empty());
}

TEST(PlaceClustering, UnusablePositionsAreIgnoredCompletely) {
    const std::vector<std::string> unusable = {
        "not json",
        R"({"latitude":31.2})",
        R"({"longitude":121.4})",
        R"({"latitude":90.5,"longitude":121.4})",
        R"({"latitude":31.2,"longitude":-180.5})",
        R"({"latitude":"31.2","longitude":121.4})",
        R"({"latitude":1e999,"longitude":121.4})",
    };
    for (const std::string &payload : unusable) {
        // An unusable arrival must not found a place nor count as a visit.
        const auto places = build({rawEvent(1, arrival, 0, payload), located(2, departure, 60, homeLat, homeLon)});
        ASSERT_EQ(places.size(), 1u) << payload;
        EXPECT_EQ(places[0].id, placeIDOf(2)) << payload;
        EXPECT_EQ(places[0].visitCount, 0) << payload;
        EXPECT_EQ(places[0].totalDurationSeconds, 0.0) << payload;
    }
    const auto edge = build({located(1, fix, 0, 90, -180), located(2, fix, 10, -90, 180)});
    EXPECT_EQ(edge.size(), 2u);
}

TEST(PlaceClustering, JoiningIsDecidedAtExactlyTheRadius) {
    const double lat2 = homeLat + 0.002;
    const double distance = PlaceClusterEngine::haversineDistance(homeLat, homeLon, lat2, homeLon);
    ASSERT_GT(distance, 200.0);

    auto places = build({located(1, fix, 0, homeLat, homeLon), located(2, fix, 10, lat2, homeLon)}, {}, distance);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].latitude, (homeLat + lat2) / 2);
    EXPECT_EQ(places[0].longitude, homeLon);

    places = build({located(1, fix, 0, homeLat, homeLon), located(2, fix, 10, lat2, homeLon)}, {}, distance - 1);
    EXPECT_EQ(places.size(), 2u);

    // Radius 0: only the exact centroid joins.
    places = build({located(1, fix, 0, homeLat, homeLon), located(2, fix, 10, homeLat, homeLon),
                    located(3, fix, 20, homeLat, homeLon + 1e-9)},
                   {}, 0);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].id, placeIDOf(1));
    EXPECT_EQ(places[0].radiusMeters, 0.0);
}

TEST(PlaceClustering, NearestClusterWinsAndEqualDistancesGoToTheSmallerID) {
    // Clusters about 222 m apart; an observation on the equator between them.
    auto places = build(
        {located(0x90, fix, 0, 0, 0.001), located(0x10, fix, 10, 0, -0.001), located(0x50, fix, 20, 0, 0)}, {}, 150);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].id, placeIDOf(0x90));
    EXPECT_EQ(places[0].longitude, 0.001);  // untouched
    EXPECT_EQ(places[1].id, placeIDOf(0x10));
    EXPECT_EQ(places[1].longitude, -0.0005);  // joined by the middle one

    // Slightly nearer to the cluster with the larger id: that one wins.
    places =
        build({located(0x90, fix, 0, 0, 0.001), located(0x10, fix, 10, 0, -0.001), located(0x50, fix, 20, 0, 0.0001)},
              {}, 150);
    EXPECT_EQ(places[0].longitude, (0.001 + 0.0001) / 2);
}

TEST(PlaceClustering, ObservationsAreTakenByTimeThenDeviceThenID) {
    // Same instant: the phone ("ios_…") sorts first and founds the place.
    const auto places =
        build({located(0x01, fix, 0, homeLat, homeLon, mac), located(0x02, fix, 0, homeLat, homeLon, phone)});
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].id, placeIDOf(0x02));

    // Same instant and device: the smaller id founds it.
    const auto sameDevice = build({located(0x07, fix, 5, homeLat, homeLon), located(0x03, fix, 5, homeLat, homeLon)});
    EXPECT_EQ(sameDevice[0].id, placeIDOf(0x03));
}

TEST(PlaceClustering, MembersNeverMoveAndTheRadiusCanExceedTheClusterRadius) {
    // Each step lies about 222 m north of the centroid of the time, so the
    // cluster creeps north while keeping its early members.
    std::vector<TavikEvent> events;
    double latitudeSum = 0;
    for (std::uint8_t i = 0; i < 6; ++i) {
        const double latitude = i == 0 ? homeLat : latitudeSum / i + 0.002;
        latitudeSum += latitude;
        events.push_back(located(i + 1, fix, i * 60.0, latitude, homeLon));
    }
    const auto places = build(events);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_GT(places[0].radiusMeters, radius);
    EXPECT_EQ(places[0].firstSeen, Date(t0));
    EXPECT_EQ(places[0].lastSeen, Date(t0 + 300));
}

TEST(PlaceClustering, VisitsAndDwell) {
    auto places = build({located(1, arrival, 0, homeLat, homeLon), located(2, departure, 1800, homeLat, homeLon)});
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].visitCount, 1);
    EXPECT_EQ(places[0].totalDurationSeconds, 1800.0);

    // A departure recorded elsewhere leaves the arrival open; a later
    // departure at the place closes it, counted from the first arrival.
    places = build({located(1, arrival, 0, homeLat, homeLon), located(2, departure, 600, officeLat, officeLon),
                    located(3, departure, 900, homeLat, homeLon)});
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].totalDurationSeconds, 900.0);
    EXPECT_EQ(places[1].totalDurationSeconds, 0.0);

    // A second arrival replaces the first: only the stay at the office counts.
    places = build({located(1, arrival, 0, homeLat, homeLon), located(2, arrival, 600, officeLat, officeLon),
                    located(3, departure, 1000, officeLat, officeLon)});
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].visitCount, 1);
    EXPECT_EQ(places[0].totalDurationSeconds, 0.0);
    EXPECT_EQ(places[1].visitCount, 1);
    EXPECT_EQ(places[1].totalDurationSeconds, 400.0);

    // Devices interleave without affecting each other; an unclosed arrival adds nothing.
    places = build({located(1, arrival, 0, homeLat, homeLon, mac), located(2, arrival, 100, homeLat, homeLon, phone),
                    located(3, departure, 200, homeLat, homeLon, mac), located(4, arrival, 300, homeLat, homeLon, mac),
                    located(5, departure, 700, homeLat, homeLon, phone)});
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].visitCount, 3);
    EXPECT_EQ(places[0].totalDurationSeconds, 200.0 + 600.0);

    // Arrival and departure without a position take no part.
    places = build({located(1, arrival, 0, homeLat, homeLon), rawEvent(2, departure, 50, "{}"),
                    rawEvent(3, arrival, 60, "{}"), located(4, departure, 100, homeLat, homeLon)});
    EXPECT_EQ(places[0].visitCount, 1);
    EXPECT_EQ(places[0].totalDurationSeconds, 100.0);
}

TEST(PlaceClustering, ArrivalAndDepartureAtTheSameInstantPairOnlyInIDOrder) {
    auto places = build({located(0x01, arrival, 0, homeLat, homeLon), located(0x02, departure, 0, homeLat, homeLon),
                         located(0x03, departure, 500, homeLat, homeLon)});
    EXPECT_EQ(places[0].totalDurationSeconds, 0.0);

    // Departure id first: it finds no arrival; the arrival stays open until 500.
    places = build({located(0x02, arrival, 0, homeLat, homeLon), located(0x01, departure, 0, homeLat, homeLon),
                    located(0x03, departure, 500, homeLat, homeLon)});
    EXPECT_EQ(places[0].totalDurationSeconds, 500.0);
}

TEST(PlaceClustering, MapDataComesFromTheLatestCandidate) {
    TavikEventPayload candidate;
    candidate.locationName = "旧名";
    candidate.mapAddress = "旧地址";
    candidate.mapProvider = "Amap";
    TavikEventPayload named;
    named.locationName = "新名";
    named.poiCategory = "cafe";
    named.mapResultIdentifier = "poi-9";
    auto places = build({located(1, "location.placeCandidate", 0, homeLat, homeLon, mac, candidate),
                         located(2, fix, 100, homeLat, homeLon, mac, named), located(3, fix, 200, homeLat, homeLon)});
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].mapName, "新名");
    EXPECT_FALSE(places[0].mapAddress);
    EXPECT_EQ(places[0].poiCategory, "cafe");
    EXPECT_EQ(places[0].mapResultIdentifier, "poi-9");
    EXPECT_EQ(places[0].mapProvider, "Apple Geocoder");
    EXPECT_EQ(places[0].confidence, 0.75);

    // A "mapkit" source makes any event a candidate; equal times keep the
    // first joined.
    places = build({located(1, fix, 0, homeLat, homeLon, mac, {}, "mapkit"),
                    located(2, fix, 0, homeLat, homeLon, mac, named, "mapkit")});
    EXPECT_FALSE(places[0].mapName);
    EXPECT_EQ(places[0].mapProvider, "MapKit");
    EXPECT_EQ(places[0].confidence, 0.35);

    places = build({located(1, "location.placeCandidate", 0, homeLat, homeLon, mac, candidate)});
    EXPECT_EQ(places[0].mapProvider, "Amap");
    EXPECT_EQ(places[0].mapAddress, "旧地址");

    // An empty name is still a name.
    TavikEventPayload emptyName;
    emptyName.locationName = "";
    places = build({located(1, fix, 0, homeLat, homeLon, mac, emptyName)});
    EXPECT_EQ(places[0].mapName, "");
    EXPECT_EQ(places[0].confidence, 0.75);

    places = build({located(1, fix, 0, homeLat, homeLon)});
    EXPECT_FALSE(places[0].mapName || places[0].mapAddress || places[0].poiCategory || places[0].mapProvider ||
                 places[0].mapResultIdentifier);
    EXPECT_EQ(places[0].confidence, 0.35);
    EXPECT_EQ(places[0].displayName(), "未命名地点");
}

TEST(PlaceClustering, UserDecisionsAreReadPerPlace) {
    const std::vector<TavikEvent> events = {located(1, fix, 0, homeLat, homeLon),
                                            located(2, fix, 10, officeLat, officeLon)};
    const auto places = build(
        events,
        {
            placeOperation(1, placeIDOf(1), "identity", R"({"name":"家","semanticType":"home","isConfirmed":true})"),
            placeOperation(2, placeIDOf(2), "identity", R"({"name":"","semanticType":"","isConfirmed":false})"),
        });
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].userDefinedName, "家");
    EXPECT_EQ(places[0].semanticType, "home");
    EXPECT_TRUE(places[0].isUserConfirmed);
    EXPECT_EQ(places[0].confidence, 1.0);
    EXPECT_EQ(places[1].userDefinedName, "");
    EXPECT_EQ(places[1].semanticType, "");
    EXPECT_EQ(places[1].displayName(), "");
    EXPECT_FALSE(places[1].isUserConfirmed);
    EXPECT_EQ(places[1].confidence, 0.35);
}

TEST(PlaceClustering, ResultIsOrderedAndIndependentOfInputOrder) {
    TavikEventPayload named;
    named.locationName = "公司";
    std::vector<TavikEvent> events = {
        located(1, arrival, 0, homeLat, homeLon, mac),
        located(2, departure, 3000, homeLat, homeLon, mac),
        located(3, arrival, 3600, officeLat, officeLon, mac, named),
        located(4, arrival, 3600, officeLat + 0.0005, officeLon, phone),
        located(5, departure, 9000, officeLat, officeLon + 0.0005, phone),
        located(6, fix, 9500, homeLat + 0.001, homeLon, phone),
        located(7, departure, 10000, officeLat, officeLon, mac),
        rawEvent(8, "app.open", 50, R"({"appName":"Xcode"})"),
    };
    std::vector<StateOperation> ops = {placeOperation(1, placeIDOf(1), "userDefinedName", R"("家")"),
                                       placeOperation(2, placeIDOf(1), "userDefinedName", R"("Home")"),
                                       placeOperation(3, placeIDOf(4), "confirmation", "true")};
    const auto expected = build(events, ops);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(expected[0].id, placeIDOf(1));
    EXPECT_EQ(expected[0].userDefinedName, "Home");
    EXPECT_EQ(expected[0].visitCount, 1);
    EXPECT_EQ(expected[0].totalDurationSeconds, 3000.0);
    EXPECT_EQ(expected[0].lastSeen, Date(t0 + 9500));
    EXPECT_EQ(expected[1].id, placeIDOf(4));  // the phone sorts first at 3600
    EXPECT_EQ(expected[1].visitCount, 2);
    EXPECT_EQ(expected[1].totalDurationSeconds, (9000.0 - 3600) + (10000.0 - 3600));
    EXPECT_EQ(expected[1].mapName, "公司");
    EXPECT_TRUE(expected[1].isUserConfirmed);

    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(events.begin(), events.end(), random);
        std::shuffle(ops.begin(), ops.end(), random);
        EXPECT_EQ(build(events, ops), expected);
    }
}
