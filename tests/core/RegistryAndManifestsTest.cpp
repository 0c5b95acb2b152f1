#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/StateAndArtifacts.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;

namespace {

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

const TavikDeviceID macA("mac_a");
const TavikDeviceID macB("mac_b");
const TavikDeviceID macC("mac_c");

DeviceRegistration registration(const TavikDeviceID &id, DeviceLifecycle lifecycle, HybridLogicalClock clock,
                                std::string displayName = "Mac", std::string platform = "macOS") {
    return DeviceRegistration{id, std::move(displayName), std::move(platform), lifecycle, std::move(clock)};
}

HybridLogicalClock clockOf(std::uint64_t physical, std::uint32_t counter, const TavikDeviceID &device = macA) {
    return HybridLogicalClock(physical, counter, device);
}

ReplicationManifest manifest(const TavikDeviceID &device, StreamFrontier owned = {}, StreamFrontierMap imported = {},
                             std::string digest = "digest", std::uint64_t revision = 1,
                             HybridLogicalClock clock = clockOf(100, 0)) {
    return ReplicationManifest(device, 1, 1, revision, clock, owned, std::move(imported), {}, std::move(digest),
                               Date(0));
}

}  // namespace

// MARK: Lifecycle

TEST(DeviceLifecycleTest, OnlyTheTwoRawTextsAreLifecycles) {
    EXPECT_EQ(toString(DeviceLifecycle::active), "active");
    EXPECT_EQ(toString(DeviceLifecycle::retired), "retired");
    EXPECT_EQ(parseDeviceLifecycle("active"), DeviceLifecycle::active);
    EXPECT_EQ(parseDeviceLifecycle("retired"), DeviceLifecycle::retired);
    for (const char *text : {"Active", "", "retired ", "deleted"}) EXPECT_EQ(parseDeviceLifecycle(text), std::nullopt);
}

TEST(DeviceLifecyclePayloadTest, JsonFormNeedsAllThreeKeys) {
    const DeviceLifecyclePayload payload{"书房的 Mac", "macOS", DeviceLifecycle::retired};
    const std::string text = encodeJson(toJson(payload));
    EXPECT_EQ(text, R"({"displayName":"书房的 Mac","lifecycle":"retired","platform":"macOS"})");
    EXPECT_EQ(DeviceLifecyclePayload::fromJson(parseJson(text)), payload);

    for (const char *bad : {R"({"displayName":"x","platform":"p"})", R"({"displayName":"x","lifecycle":"active"})",
                            R"({"displayName":"x","lifecycle":"gone","platform":"p"})",
                            R"({"displayName":"x","lifecycle":1,"platform":"p"})",
                            R"({"displayName":null,"lifecycle":"active","platform":"p"})"}) {
        EXPECT_THROW(DeviceLifecyclePayload::fromJson(parseJson(bad)), JsonError) << bad;
    }
}

// MARK: Registry merge

TEST(DeviceRegistryTest, MergeKeepsOneRegistrationPerDevice) {
    EXPECT_TRUE(DeviceRegistry::merge({}).empty());

    struct Case {
        const char *name;
        std::vector<DeviceRegistration> input;
        std::size_t expectedIndex;
    };
    const std::vector<Case> cases = {
        {"later clock wins even when active",
         {registration(macA, DeviceLifecycle::retired, clockOf(100, 5)),
          registration(macA, DeviceLifecycle::active, clockOf(101, 0))},
         1},
        {"higher counter wins",
         {registration(macA, DeviceLifecycle::active, clockOf(100, 6)),
          registration(macA, DeviceLifecycle::retired, clockOf(100, 5))},
         0},
        {"higher clock device wins",
         {registration(macA, DeviceLifecycle::retired, clockOf(100, 5, macA)),
          registration(macA, DeviceLifecycle::active, clockOf(100, 5, macB))},
         1},
        {"equal clocks: retired beats active",
         {registration(macA, DeviceLifecycle::active, clockOf(100, 5), "A"),
          registration(macA, DeviceLifecycle::retired, clockOf(100, 5), "Z")},
         1},
        {"equal clocks and lifecycles: smaller name",
         {registration(macA, DeviceLifecycle::active, clockOf(100, 5), "Beta"),
          registration(macA, DeviceLifecycle::active, clockOf(100, 5), "Alpha")},
         1},
        {"all equal but platform: first in input",
         {registration(macA, DeviceLifecycle::active, clockOf(100, 5), "Mac", "zzz"),
          registration(macA, DeviceLifecycle::active, clockOf(100, 5), "Mac", "aaa")},
         0},
    };
    for (const Case &c : cases) {
        const std::vector<DeviceRegistration> merged = DeviceRegistry::merge(c.input);
        ASSERT_EQ(merged.size(), 1u) << c.name;
        EXPECT_EQ(merged[0].platform, c.input[c.expectedIndex].platform) << c.name;
        EXPECT_EQ(merged[0], c.input[c.expectedIndex]) << c.name;
    }
}

TEST(DeviceRegistryTest, MergeOrdersByDeviceTextAndGroupsByNormalisedText) {
    const TavikDeviceID composed("caf\xC3\xA9");
    const TavikDeviceID decomposed("cafe\xCC\x81");
    const std::vector<DeviceRegistration> merged = DeviceRegistry::merge({
        registration(macC, DeviceLifecycle::active, clockOf(1, 0)),
        registration(composed, DeviceLifecycle::active, clockOf(1, 0)),
        registration(macA, DeviceLifecycle::active, clockOf(1, 0)),
        registration(decomposed, DeviceLifecycle::retired, clockOf(1, 0)),
        registration(macB, DeviceLifecycle::active, clockOf(1, 0)),
    });
    ASSERT_EQ(merged.size(), 4u);
    // "café" sorts before "mac_…" ("c" < "m") whichever form it is written in.
    EXPECT_EQ(merged[0].id, composed);
    EXPECT_EQ(merged[0].lifecycle, DeviceLifecycle::retired);
    EXPECT_EQ(merged[1].id, macA);
    EXPECT_EQ(merged[2].id, macB);
    EXPECT_EQ(merged[3].id, macC);
}

// MARK: Latest manifest

TEST(ManifestResolverTest, LatestByDeviceFollowsItsKeyOrder) {
    EXPECT_TRUE(ManifestResolver::latestByDevice({}).empty());

    struct Case {
        const char *name;
        std::vector<ReplicationManifest> input;
        std::size_t expectedIndex;
    };
    const std::vector<Case> cases = {
        {"later clock beats a higher revision",
         {manifest(macA, {}, {}, "d", 9, clockOf(100, 0)), manifest(macA, {}, {}, "d", 1, clockOf(100, 1))},
         1},
        {"higher clock device",
         {manifest(macA, {}, {}, "d", 9, clockOf(100, 0, macA)), manifest(macA, {}, {}, "d", 1, clockOf(100, 0, macB))},
         1},
        {"equal clocks: higher revision",
         {manifest(macA, {}, {}, "d", 2), manifest(macA, {}, {}, "d", max64), manifest(macA, {}, {}, "d", 3)},
         1},
        {"then more owned events", {manifest(macA, {4, 9}), manifest(macA, {5, 0})}, 1},
        {"then more owned operations", {manifest(macA, {5, 1}), manifest(macA, {5, 2})}, 1},
        {"then the smaller digest", {manifest(macA, {5, 2}, {}, "b"), manifest(macA, {5, 2}, {}, "a")}, 1},
        {"then the first in input",
         {manifest(macA, {5, 2}, {{"x", {1, 1}}}, "a"), manifest(macA, {5, 2}, {{"y", {2, 2}}}, "a")},
         0},
    };
    for (const Case &c : cases) {
        const LatestManifestMap latest = ManifestResolver::latestByDevice(c.input);
        ASSERT_EQ(latest.size(), 1u) << c.name;
        EXPECT_EQ(latest.at(macA), c.input[c.expectedIndex]) << c.name;
    }
}

TEST(ManifestResolverTest, LatestByDeviceKeepsOneEntryPerDevice) {
    const std::vector<ReplicationManifest> input = {manifest(macB, {}, {}, "d", 1), manifest(macA, {}, {}, "d", 1),
                                                    manifest(macB, {}, {}, "d", 2)};
    const LatestManifestMap latest = ManifestResolver::latestByDevice(input);
    ASSERT_EQ(latest.size(), 2u);
    EXPECT_EQ(latest.at(macA).revision, 1u);
    EXPECT_EQ(latest.at(macB).revision, 2u);
}

// MARK: Sync verification

TEST(SyncVerificationTest, IsVerifiedOnlyWhenEveryActiveDeviceConverged) {
    const TavikDeviceIDSet two = {macA, macB};
    const ReplicationManifest a = manifest(macA, {3, 2}, {{"mac_b", {4, 1}}});
    const ReplicationManifest b = manifest(macB, {4, 1}, {{"mac_a", {3, 2}}});

    ReplicationManifest bBehindInOperations = b;
    bBehindInOperations.importedFrontiers["mac_a"] = {3, 1};
    ReplicationManifest bBehindInEvents = b;
    bBehindInEvents.importedFrontiers["mac_a"] = {2, 9};
    ReplicationManifest bAhead = b;
    bAhead.importedFrontiers["mac_a"] = {30, 20};
    ReplicationManifest bWithoutEntry = b;
    bWithoutEntry.importedFrontiers.clear();
    ReplicationManifest bOtherDigest = b;
    bOtherDigest.canonicalStateDigest = "other";
    ReplicationManifest aEmptyDigest = a;
    aEmptyDigest.canonicalStateDigest.clear();
    ReplicationManifest bEmptyDigest = b;
    bEmptyDigest.canonicalStateDigest.clear();
    ReplicationManifest aOwnsNothing = a;
    aOwnsNothing.ownedFrontier = {};

    struct Case {
        const char *name;
        std::vector<ReplicationManifest> manifests;
        TavikDeviceIDSet active;
        TavikDeviceIDSet gaps;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"single device with its own manifest", {manifest(macA)}, {macA}, {}, true},
        {"two converged devices", {a, b}, two, {}, true},
        {"imported more than owned", {a, bAhead}, two, {}, true},
        {"no manifests", {}, {macA}, {}, false},
        {"no active devices", {a, b}, {}, {}, false},
        {"a device with gaps", {a, b}, two, {macC}, false},
        {"active device without manifest", {a}, two, {}, false},
        {"manifest of an inactive device", {a, b, manifest(macC)}, two, {}, false},
        {"digest differs", {a, bOtherDigest}, two, {}, false},
        {"first digest empty", {aEmptyDigest, bEmptyDigest}, two, {}, false},
        {"later digest empty", {a, bEmptyDigest}, two, {}, false},
        {"imported operations behind", {a, bBehindInOperations}, two, {}, false},
        {"imported events behind", {a, bBehindInEvents}, two, {}, false},
        {"missing entry counts as nothing imported", {a, bWithoutEntry}, two, {}, false},
        {"missing entry passes when nothing is owned", {aOwnsNothing, bWithoutEntry}, two, {}, true},
        {"two manifests of one device", {a, b, b}, two, {}, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SyncVerification::isVerified(c.manifests, c.active, c.gaps), c.expected) << c.name;
    }
}

// MARK: Manifest values and JSON

TEST(ReplicationManifestTest, MissingClockIsStampedFromUpdatedAt) {
    struct Case {
        const char *name;
        Date updatedAt;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"fraction dropped", Date::fromUnix(1.9999), 1999}, {"reference date", Date(0), 978307200000},
        {"before 1970 as 0", Date::fromUnix(-5), 0},        {"not a number as 0", Date(std::nan("")), 0},
        {"beyond the range saturates", Date(1e300), max64},
    };
    for (const Case &c : cases) {
        const ReplicationManifest m(macB, 1, 1, 7, std::nullopt, {}, {}, {}, "d", c.updatedAt);
        EXPECT_EQ(m.clock, HybridLogicalClock(c.expected, 0, macB)) << c.name;
    }
    const ReplicationManifest given(macB, 1, 1, 7, clockOf(5, 6, macC), {}, {}, {}, "d", Date(0));
    EXPECT_EQ(given.clock, clockOf(5, 6, macC));
}

TEST(ReplicationManifestTest, JsonFormHasTenRequiredKeys) {
    const ReplicationManifest m(macA, 1, 1, 12, clockOf(1700000000123, 2), {5, 7}, {{"mac_b", {3, 4}}},
                                {registration(macB, DeviceLifecycle::retired, clockOf(9, 1, macB), "iPhone", "iOS")},
                                "abc", Date(737000000.5));
    const std::string text = encodeJson(toJson(m));
    EXPECT_EQ(text, R"({"canonicalStateDigest":"abc","clock":{"deviceID":"mac_a","logicalCounter":2,)"
                    R"("physicalMilliseconds":1700000000123},"deviceID":"mac_a","importedFrontiers":{"mac_b":)"
                    R"({"events":3,"operations":4}},"knownDevices":[{"clock":{"deviceID":"mac_b","logicalCounter":1,)"
                    R"("physicalMilliseconds":9},"displayName":"iPhone","id":"mac_b","lifecycle":"retired",)"
                    R"("platform":"iOS"}],"ownedFrontier":{"events":5,"operations":7},"protocolVersion":1,)"
                    R"("revision":12,"schemaVersion":1,"updatedAt":737000000.5})");
    EXPECT_EQ(ReplicationManifest::fromJson(parseJson(text)), m);

    const Json good = parseJson(text);
    for (const char *key : {"deviceID", "protocolVersion", "schemaVersion", "revision", "clock", "ownedFrontier",
                            "importedFrontiers", "knownDevices", "canonicalStateDigest", "updatedAt"}) {
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(ReplicationManifest::fromJson(missing), JsonError) << key;
        Json nulled = good;
        nulled[key] = nullptr;
        EXPECT_THROW(ReplicationManifest::fromJson(nulled), JsonError) << key;
    }

    struct Bad {
        const char *key;
        Json value;
    };
    const std::vector<Bad> bad = {
        {"deviceID", 1},
        {"revision", -1},
        {"protocolVersion", 1.5},
        {"updatedAt", "2024-01-01T00:00:00Z"},
        {"importedFrontiers", parseJson(R"({"mac_b":{"events":1}})")},
        {"importedFrontiers", Json::array()},
        {"knownDevices", parseJson(R"([{"id":"x","displayName":"d","platform":"p","lifecycle":"lost",)"
                                   R"("clock":{"deviceID":"x","logicalCounter":0,"physicalMilliseconds":0}}])")},
        {"knownDevices", Json::object()},
    };
    for (const Bad &b : bad) {
        Json changed = good;
        changed[b.key] = b.value;
        EXPECT_THROW(ReplicationManifest::fromJson(changed), JsonError) << b.key << " = " << b.value.dump();
    }
}

TEST(DeviceRegistrationTest, DecodingNeedsEveryKey) {
    const DeviceRegistration r = registration(macB, DeviceLifecycle::active, clockOf(9, 1, macB), "iPhone", "iOS");
    const Json good = toJson(r);
    EXPECT_EQ(DeviceRegistration::fromJson(good), r);
    for (const char *key : {"id", "displayName", "platform", "lifecycle", "clock"}) {
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(DeviceRegistration::fromJson(missing), JsonError) << key;
    }
}

TEST(ReplicationManifestTest, EqualityAndHashCoverEveryField) {
    const ReplicationManifest base = manifest(macA, {1, 2}, {{"mac_b", {3, 4}}});
    std::vector<ReplicationManifest> variants(10, base);
    variants[0].deviceID = macB;
    variants[1].protocolVersion = 2;
    variants[2].schemaVersion = 2;
    variants[3].revision = 2;
    variants[4].clock.logicalCounter = 1;
    variants[5].ownedFrontier.operations = 3;
    variants[6].importedFrontiers["mac_c"] = {};
    variants[7].knownDevices.push_back(registration(macA, DeviceLifecycle::active, clockOf(1, 1)));
    variants[8].canonicalStateDigest = "x";
    variants[9].updatedAt = Date(0.5);
    for (std::size_t index = 0; index < variants.size(); ++index) {
        EXPECT_NE(variants[index], base) << index;
        EXPECT_NE(std::hash<ReplicationManifest>{}(variants[index]), std::hash<ReplicationManifest>{}(base)) << index;
    }
    ReplicationManifest negativeZero = base;
    negativeZero.updatedAt = Date(-0.0);
    EXPECT_EQ(negativeZero, base);
    EXPECT_EQ(std::hash<ReplicationManifest>{}(negativeZero), std::hash<ReplicationManifest>{}(base));
}

// MARK: Round trips

namespace {

std::string randomText(std::mt19937_64 &random) {
    static const std::vector<std::string> pieces = {"m",
                                                    "Q",
                                                    "7",
                                                    "_",
                                                    ".",
                                                    "/",
                                                    "\"",
                                                    "\\",
                                                    "\t",
                                                    "\x1F",
                                                    "\xC3\xA9",
                                                    "e\xCC\x81",
                                                    "\xE4\xB9\xA6",
                                                    "\xF0\x9F\x93\xB1"};
    std::string text;
    const std::size_t length = random() % 7;
    for (std::size_t index = 0; index < length; ++index) text += pieces[random() % pieces.size()];
    return text;
}

std::uint64_t randomNumber(std::mt19937_64 &random) {
    const std::uint64_t kind = random() % 3;
    return kind == 0 ? random() : (kind == 1 ? max64 : random() % 100);
}

HybridLogicalClock randomClock(std::mt19937_64 &random) {
    return HybridLogicalClock(randomNumber(random), static_cast<std::uint32_t>(random()),
                              TavikDeviceID(randomText(random)));
}

double randomSeconds(std::mt19937_64 &random) {
    switch (random() % 4) {
        case 0:
            return 0.0;
        case 1:
            return static_cast<double>(static_cast<std::int64_t>(random() % 2000000000) - 1000000000);
        case 2:
            return std::uniform_real_distribution<double>(-1e9, 1e9)(random);
        default:
            return std::ldexp(static_cast<double>(random() % 1000), -static_cast<int>(random() % 60));
    }
}

ReplicationManifest randomManifest(std::mt19937_64 &random) {
    ReplicationManifest m;
    m.deviceID = TavikDeviceID(randomText(random));
    m.protocolVersion = static_cast<std::int64_t>(random());
    m.schemaVersion = static_cast<std::int64_t>(random() % 3) - 1;
    m.revision = randomNumber(random);
    m.clock = randomClock(random);
    m.ownedFrontier = {randomNumber(random), randomNumber(random)};
    for (std::uint64_t index = random() % 4; index > 0; --index) {
        m.importedFrontiers[randomText(random)] = {randomNumber(random), randomNumber(random)};
    }
    for (std::uint64_t index = random() % 3; index > 0; --index) {
        m.knownDevices.push_back(
            DeviceRegistration{TavikDeviceID(randomText(random)), randomText(random), randomText(random),
                               random() % 2 ? DeviceLifecycle::active : DeviceLifecycle::retired, randomClock(random)});
    }
    m.canonicalStateDigest = randomText(random);
    m.updatedAt = Date(randomSeconds(random));
    return m;
}

}  // namespace

TEST(ReplicationManifestRoundTripTest, RandomManifestsSurviveEncodingByteForByte) {
    std::mt19937_64 random(737000000);
    for (int round = 0; round < 300; ++round) {
        const ReplicationManifest m = randomManifest(random);
        const std::string text = encodeJson(toJson(m));
        const ReplicationManifest decoded = ReplicationManifest::fromJson(parseJson(text));
        ASSERT_EQ(decoded, m) << text;
        ASSERT_EQ(encodeJson(toJson(decoded)), text);
        ASSERT_EQ(std::hash<ReplicationManifest>{}(decoded), std::hash<ReplicationManifest>{}(m));

        const DeviceLifecyclePayload payload{randomText(random), randomText(random),
                                             random() % 2 ? DeviceLifecycle::active : DeviceLifecycle::retired};
        const std::string payloadText = encodeJson(toJson(payload));
        ASSERT_EQ(DeviceLifecyclePayload::fromJson(parseJson(payloadText)), payload);
        ASSERT_EQ(encodeJson(toJson(DeviceLifecyclePayload::fromJson(parseJson(payloadText)))), payloadText);
    }
}
