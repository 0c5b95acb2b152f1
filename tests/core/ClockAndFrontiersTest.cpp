#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/StateAndArtifacts.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;

namespace {

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();

const TavikDeviceID deviceA("mac_a");
const TavikDeviceID deviceB("mac_b");

HybridLogicalClock clockOf(std::uint64_t physical, std::uint32_t counter, const TavikDeviceID &device = deviceA) {
    return HybridLogicalClock(physical, counter, device);
}

// "é" as one scalar and as "e" + combining acute accent.
const std::string composedE = "\xC3\xA9";
const std::string decomposedE = "e\xCC\x81";

}  // namespace

// MARK: Clock

TEST(HybridLogicalClockTest, TickMovesForwardOnlyWithALaterWallTime) {
    struct Case {
        const char *name;
        std::uint64_t physical;
        std::uint32_t counter;
        std::uint64_t wall;
        std::uint64_t expectedPhysical;
        std::uint32_t expectedCounter;
    };
    const std::vector<Case> cases = {
        {"later wall time resets the counter", 100, 7, 101, 101, 0},
        {"equal wall time counts on", 100, 7, 100, 100, 8},
        {"wall time set back keeps the physical time", 100, 7, 40, 100, 8},
        {"full counter moves the physical time on", 100, max32, 100, 101, 0},
        {"end of both ranges stays put", max64, max32, 5, max64, max32},
    };
    for (const Case &c : cases) {
        HybridLogicalClock clock = clockOf(c.physical, c.counter);
        clock.tick(c.wall);
        EXPECT_EQ(clock, clockOf(c.expectedPhysical, c.expectedCounter)) << c.name;
    }
}

TEST(HybridLogicalClockTest, ObserveFollowsTheWorkedCases) {
    struct Case {
        const char *name;
        std::uint64_t localPhysical;
        std::uint32_t localCounter;
        std::uint64_t remotePhysical;
        std::uint32_t remoteCounter;
        std::uint64_t wall;
        std::uint64_t expectedPhysical;
        std::uint32_t expectedCounter;
    };
    const std::vector<Case> cases = {
        {"remote from the future", 100, 7, 250, 3, 120, 250, 4},
        {"same physical time takes the larger counter", 100, 7, 100, 9, 90, 100, 10},
        {"remote behind, wall equal to local", 100, 7, 90, 50, 100, 100, 8},
        {"wall ahead of both", 100, 7, 90, 50, 130, 130, 0},
        {"remote ahead and equal to the wall", 100, 7, 200, 3, 200, 200, 4},
        {"remote ahead but behind the wall", 100, 7, 150, 3, 200, 200, 0},
        {"full counter on the remote side", 100, 7, 250, max32, 120, 251, 0},
        {"full counters on equal physical times", 100, max32, 100, 2, 90, 101, 0},
        {"end of both ranges stays put", max64, max32, max64, 1, 0, max64, max32},
    };
    for (const Case &c : cases) {
        HybridLogicalClock clock = clockOf(c.localPhysical, c.localCounter, deviceA);
        clock.observe(clockOf(c.remotePhysical, c.remoteCounter, deviceB), c.wall);
        EXPECT_EQ(clock, clockOf(c.expectedPhysical, c.expectedCounter, deviceA)) << c.name;
    }
}

TEST(HybridLogicalClockTest, OrdersByPhysicalTimeThenCounterThenDeviceText) {
    const HybridLogicalClock b50 = clockOf(5, 0, deviceB);
    const HybridLogicalClock a51 = clockOf(5, 1, deviceA);
    const HybridLogicalClock b51 = clockOf(5, 1, deviceB);
    const HybridLogicalClock a60 = clockOf(6, 0, deviceA);

    EXPECT_LT(b50, a51);
    EXPECT_LT(a51, b51);
    EXPECT_LT(b51, a60);
    EXPECT_GT(a60, b50);
    EXPECT_LE(a51, a51);
    EXPECT_GE(a51, a51);
    EXPECT_FALSE(a51 < a51);
    EXPECT_FALSE(b51 <= a51);

    // The counter compares unsigned: the full counter sorts last.
    EXPECT_LT(clockOf(5, 1), clockOf(5, max32));
    // Device ids order by their normalised text, not their bytes: the
    // decomposed "é" starts with "e" yet sorts after "f".
    EXPECT_LT(clockOf(5, 1, TavikDeviceID("f")), clockOf(5, 1, TavikDeviceID(decomposedE)));
}

TEST(HybridLogicalClockTest, DeviceTextsEqualAfterNormalisationMakeEqualClocks) {
    const HybridLogicalClock composed = clockOf(5, 1, TavikDeviceID(composedE));
    const HybridLogicalClock decomposed = clockOf(5, 1, TavikDeviceID(decomposedE));
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(HybridLogicalClock::compare(composed, decomposed), 0);
    EXPECT_EQ(std::hash<HybridLogicalClock>{}(composed), std::hash<HybridLogicalClock>{}(decomposed));
}

TEST(HybridLogicalClockTest, EncodesAndDecodesItsJsonForm) {
    const HybridLogicalClock clock = clockOf(max64, max32, deviceA);
    const std::string text = encodeJson(toJson(clock));
    EXPECT_EQ(text, R"({"deviceID":"mac_a","logicalCounter":4294967295,"physicalMilliseconds":18446744073709551615})");
    EXPECT_EQ(HybridLogicalClock::fromJson(parseJson(text)), clock);
    // Unknown keys are ignored.
    EXPECT_EQ(HybridLogicalClock::fromJson(
                  parseJson(R"({"deviceID":"mac_a","extra":[1],"logicalCounter":0,"physicalMilliseconds":7})")),
              clockOf(7, 0));
}

TEST(HybridLogicalClockTest, DecodingRefusesValuesOutOfForm) {
    const std::vector<std::string> texts = {
        R"({"deviceID":"mac_a","logicalCounter":4294967296,"physicalMilliseconds":1})",
        R"({"deviceID":"mac_a","logicalCounter":-1,"physicalMilliseconds":1})",
        R"({"deviceID":"mac_a","logicalCounter":1.5,"physicalMilliseconds":1})",
        R"({"deviceID":"mac_a","logicalCounter":1,"physicalMilliseconds":-1})",
        R"({"deviceID":"mac_a","logicalCounter":1,"physicalMilliseconds":0.5})",
        R"({"deviceID":"mac_a","logicalCounter":1,"physicalMilliseconds":18446744073709551616})",
        R"({"deviceID":"mac_a","logicalCounter":1,"physicalMilliseconds":"1"})",
        R"({"deviceID":7,"logicalCounter":1,"physicalMilliseconds":1})",
        R"({"deviceID":null,"logicalCounter":1,"physicalMilliseconds":1})",
        R"({"logicalCounter":1,"physicalMilliseconds":1})",
        R"({"deviceID":"mac_a","physicalMilliseconds":1})",
        R"([1,2,3])",
    };
    for (const std::string &text : texts) {
        EXPECT_THROW(HybridLogicalClock::fromJson(parseJson(text)), JsonError) << text;
    }
}

// MARK: Input frontier

TEST(InputFrontierTest, InitialiserDropsZeroEntries) {
    const InputFrontier frontier({{"A", 0}, {"B", 3}}, {{"A", 0}});
    EXPECT_EQ(frontier.sequences, (DeviceSequenceMap{{"B", 3}}));
    EXPECT_TRUE(frontier.operationSequences.empty());
}

TEST(InputFrontierTest, StableKeyListsEventsThenOperationsByDeviceText) {
    const InputFrontier frontier({{"mac_b", 2}, {"mac_a", 10}}, {{"mac_a", 1}});
    EXPECT_EQ(frontier.stableKey(), "e:mac_a=10;e:mac_b=2;o:mac_a=1");
    EXPECT_EQ(InputFrontier().stableKey(), "");
    EXPECT_EQ(InputFrontier({}, {{"x", max64}}).stableKey(), "o:x=18446744073709551615");

    // Keys sort by their normalised text but are written with their own bytes.
    const InputFrontier accented({{decomposedE, 1}, {"f", 2}}, {});
    EXPECT_EQ(accented.stableKey(), "e:f=2;e:" + decomposedE + "=1");
}

TEST(InputFrontierTest, DominanceNeedsAtLeastEverywhereAndMoreSomewhere) {
    struct Case {
        const char *name;
        InputFrontier a;
        InputFrontier b;
        bool aDominatesB;
        bool bDominatesA;
    };
    const std::vector<Case> cases = {
        {"equal frontiers", InputFrontier({{"A", 2}}, {}), InputFrontier({{"A", 2}}, {}), false, false},
        {"empty frontiers", InputFrontier(), InputFrontier(), false, false},
        {"concurrent", InputFrontier({{"A", 2}}, {}), InputFrontier({{"A", 1}, {"B", 1}}, {}), false, false},
        {"ahead on a new device", InputFrontier({{"A", 2}, {"B", 1}}, {}), InputFrontier({{"A", 2}}, {}), true, false},
        {"ahead on every device", InputFrontier({{"A", 2}, {"B", 1}}, {}), InputFrontier({{"A", 1}}, {}), true, false},
        {"ahead only in operations", InputFrontier({{"A", 1}}, {{"A", 1}}), InputFrontier({{"A", 1}}, {}), true, false},
        {"events ahead, operations behind", InputFrontier({{"A", 2}}, {}), InputFrontier({{"A", 1}}, {{"A", 1}}), false,
         false},
        {"unsigned values", InputFrontier({{"A", max64}}, {}), InputFrontier({{"A", 1}}, {}), true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a.dominates(c.b), c.aDominatesB) << c.name;
        EXPECT_EQ(c.b.dominates(c.a), c.bDominatesA) << c.name;
    }
}

TEST(InputFrontierTest, MapRelationsReadMissingKeysAsZero) {
    EXPECT_TRUE(InputFrontier::compare({}, {}));
    EXPECT_TRUE(InputFrontier::compare({{"A", 0}}, {}));
    EXPECT_TRUE(InputFrontier::compare({}, {{"A", 0}}));
    EXPECT_FALSE(InputFrontier::compare({}, {{"A", 1}}));
    EXPECT_TRUE(InputFrontier::compare({{"A", 1}, {"C", 4}}, {{"B", 0}, {"C", 4}}));
    EXPECT_FALSE(InputFrontier::isStrictlyGreater({}, {}));
    EXPECT_FALSE(InputFrontier::isStrictlyGreater({{"A", 0}}, {}));
    EXPECT_TRUE(InputFrontier::isStrictlyGreater({{"B", 1}}, {{"A", 5}}));
    // Keys match by their normalised text.
    EXPECT_FALSE(InputFrontier::isStrictlyGreater({{composedE, 3}}, {{decomposedE, 3}}));
    EXPECT_TRUE(InputFrontier::compare({{composedE, 3}}, {{decomposedE, 3}}));
}

TEST(InputFrontierTest, DecodedZeroEntryComparesAlikeButIsNotEqual) {
    const InputFrontier decoded =
        InputFrontier::fromJson(parseJson(R"({"operationSequences":{},"sequences":{"A":0,"B":2}})"));
    const InputFrontier built({{"B", 2}}, {});

    EXPECT_EQ(decoded.sequences, (DeviceSequenceMap{{"A", 0}, {"B", 2}}));
    EXPECT_NE(decoded, built);
    EXPECT_EQ(decoded.stableKey(), "e:A=0;e:B=2");
    EXPECT_EQ(built.stableKey(), "e:B=2");
    EXPECT_FALSE(decoded.dominates(built));
    EXPECT_FALSE(built.dominates(decoded));
    EXPECT_TRUE(InputFrontier::compare(decoded.sequences, built.sequences));
    EXPECT_TRUE(InputFrontier::compare(built.sequences, decoded.sequences));
}

TEST(InputFrontierTest, EqualityAndHashFollowNormalisedKeys) {
    const InputFrontier composed({{composedE, 1}}, {});
    const InputFrontier decomposed({{decomposedE, 1}}, {});
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<InputFrontier>{}(composed), std::hash<InputFrontier>{}(decomposed));
    EXPECT_NE(composed, InputFrontier({{composedE, 2}}, {}));
    EXPECT_NE(composed, InputFrontier({}, {{composedE, 1}}));
}

TEST(InputFrontierTest, EventCountScoreSaturates) {
    EXPECT_EQ(InputFrontier().eventCountScore(), 0u);
    EXPECT_EQ(InputFrontier({{"A", 2}, {"B", 3}}, {{"A", 4}}).eventCountScore(), 9u);
    EXPECT_EQ(InputFrontier({{"A", max64}, {"B", 5}}, {}).eventCountScore(), max64);
    EXPECT_EQ(InputFrontier({{"A", max64 - 1}}, {{"A", 1}}).eventCountScore(), max64);
    EXPECT_EQ(InputFrontier({{"A", max64 - 1}}, {{"A", 2}, {"B", 7}}).eventCountScore(), max64);
}

TEST(InputFrontierTest, JsonFormWritesBothMapsAndDecodesStrictly) {
    EXPECT_EQ(encodeJson(toJson(InputFrontier())), R"({"operationSequences":{},"sequences":{}})");
    const InputFrontier frontier({{"mac_b", 2}, {"mac_a", 10}}, {{"mac_a", 1}});
    const std::string text = encodeJson(toJson(frontier));
    EXPECT_EQ(text, R"({"operationSequences":{"mac_a":1},"sequences":{"mac_a":10,"mac_b":2}})");
    EXPECT_EQ(InputFrontier::fromJson(parseJson(text)), frontier);

    const std::vector<std::string> bad = {
        R"({"sequences":{}})",
        R"({"operationSequences":{}})",
        R"({"operationSequences":{},"sequences":null})",
        R"({"operationSequences":{},"sequences":[]})",
        R"({"operationSequences":{},"sequences":{"A":-1}})",
        R"({"operationSequences":{},"sequences":{"A":1.5}})",
        R"({"operationSequences":{},"sequences":{"A":"1"}})",
        R"({"operationSequences":{"A":null},"sequences":{}})",
    };
    for (const std::string &text : bad) EXPECT_THROW(InputFrontier::fromJson(parseJson(text)), JsonError) << text;
}

// MARK: Stream frontier

TEST(StreamFrontierTest, JsonFormIsStrict) {
    const StreamFrontier frontier{max64, 3};
    const std::string text = encodeJson(toJson(frontier));
    EXPECT_EQ(text, R"({"events":18446744073709551615,"operations":3})");
    EXPECT_EQ(StreamFrontier::fromJson(parseJson(text)), frontier);
    EXPECT_THROW(StreamFrontier::fromJson(parseJson(R"({"events":1})")), JsonError);
    EXPECT_THROW(StreamFrontier::fromJson(parseJson(R"({"events":-1,"operations":0})")), JsonError);
    EXPECT_THROW(StreamFrontier::fromJson(parseJson(R"({"events":1,"operations":2.5})")), JsonError);
}
