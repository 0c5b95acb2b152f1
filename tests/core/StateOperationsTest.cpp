#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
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
using Kind = TavikProtocolError::Kind;

const TavikDeviceID mac("mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b");
const TavikDeviceID other("ios_0a1b2c3d-0000-4000-8000-000000000000");

Uuid uuidNumbered(std::uint8_t n) {
    Uuid uuid;
    uuid.bytes[15] = n;
    return uuid;
}

// An operation of `device` whose id follows its sequence unless given.
StateOperation operation(std::uint64_t sequence, const TavikDeviceID &device = mac,
                         std::optional<std::uint8_t> idNumber = std::nullopt) {
    StateOperation op;
    op.id = uuidNumbered(idNumber.value_or(static_cast<std::uint8_t>(sequence % 251)));
    op.actorDeviceID = device;
    op.originSequence = sequence;
    op.clock = HybridLogicalClock(1'700'000'000'000 + sequence, 0, device);
    op.causalFrontier = InputFrontier({{device.rawValue, 4}}, {{device.rawValue, sequence > 0 ? sequence - 1 : 0}});
    op.targetID = "mood:2024-05-01";
    op.fieldKey = "score";
    op.operationType = std::string(StateOperationType::moodScoreSet);
    op.payload = ZurevEdavePlatform::bytesOf(R"({"day":"2024-05-01","score":70})");
    return op;
}

std::vector<std::uint64_t> sequencesOf(const StateOperationBatch &batch) {
    std::vector<std::uint64_t> sequences;
    for (const StateOperation &op : batch.operations()) sequences.push_back(op.originSequence);
    return sequences;
}

std::optional<Kind> validationError(const std::vector<StateOperation> &operations) {
    try {
        StateOperationBatch(std::nullopt, mac, 1, operations);
    } catch (const TavikProtocolError &error) {
        return error.kind();
    }
    return std::nullopt;
}

}  // namespace

// MARK: Batch validation

TEST(StateOperationBatchTest, ValidationRunsItsChecksInOrder) {
    StateOperation zero = operation(0);
    zero.id = uuidNumbered(200);
    struct Case {
        const char *name;
        std::vector<StateOperation> operations;
        std::optional<Kind> expected;
    };
    const std::vector<Case> cases = {
        {"no operations", {}, Kind::emptyBatch},
        {"another actor", {operation(1), operation(2, other)}, Kind::mixedDeviceBatch},
        {"sequence zero", {operation(1), zero}, Kind::mixedDeviceBatch},
        {"sequence zero beats a duplicate id and a hole",
         {operation(1, mac, 9), operation(5, mac, 9), zero},
         Kind::mixedDeviceBatch},
        {"zero and the largest number never reach the hole check", {operation(max64), zero}, Kind::mixedDeviceBatch},
        {"shared id, different sequences", {operation(1, mac, 7), operation(2, mac, 7)}, Kind::duplicateSequence},
        {"shared sequence, different ids", {operation(1, mac, 1), operation(1, mac, 2)}, Kind::duplicateSequence},
        {"repeated sequence and a hole",
         {operation(1, mac, 1), operation(1, mac, 2), operation(4)},
         Kind::duplicateSequence},
        {"a hole", {operation(1), operation(2), operation(4)}, Kind::nonContiguousBatch},
        {"not starting at one", {operation(7), operation(8)}, std::nullopt},
        {"single operation at the largest number", {operation(max64)}, std::nullopt},
        {"run up to the largest number", {operation(max64), operation(max64 - 1)}, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(validationError(c.operations), c.expected) << c.name;
    }
}

TEST(StateOperationBatchTest, EmptyListFailsWhateverTheOtherArguments) {
    try {
        StateOperationBatch(std::string("named"), other, -1, {});
        FAIL() << "no error";
    } catch (const TavikProtocolError &error) {
        EXPECT_EQ(error.kind(), Kind::emptyBatch);
    }
}

TEST(StateOperationBatchTest, SortsByUnsignedSequenceAndNamesTheRun) {
    const StateOperationBatch batch(std::nullopt, mac, 1, {operation(5), operation(3), operation(4)});
    EXPECT_EQ(sequencesOf(batch), (std::vector<std::uint64_t>{3, 4, 5}));
    EXPECT_EQ(batch.firstSequence(), 3u);
    EXPECT_EQ(batch.lastSequence(), 5u);
    EXPECT_EQ(batch.id(), "operations_mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b_3-5");
    EXPECT_EQ(batch.deviceID(), mac);
    EXPECT_EQ(batch.protocolVersion(), 1);

    const StateOperationBatch high(std::nullopt, mac, 1, {operation(max64), operation(max64 - 1)});
    EXPECT_EQ(high.id(),
              "operations_mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b_18446744073709551614-18446744073709551615");

    const StateOperationBatch seven(std::nullopt, mac, 1, {operation(8), operation(7)});
    EXPECT_EQ(seven.id(), "operations_mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b_7-8");
}

TEST(StateOperationBatchTest, StoresAGivenIdentifierAndVersionUnchanged) {
    for (std::int64_t version : {0, 2, -1}) {
        const StateOperationBatch batch(std::string(), mac, version, {operation(1)});
        EXPECT_EQ(batch.id(), "");
        EXPECT_EQ(batch.protocolVersion(), version);
    }
    EXPECT_EQ(StateOperationBatch(std::string("custom id"), mac, 1, {operation(1)}).id(), "custom id");
}

// MARK: Equality and hashing

TEST(StateOperationTest, EveryFieldTakesPartInEqualityAndHash) {
    const StateOperation base = operation(3);
    std::vector<StateOperation> variants(9, base);
    variants[0].id = uuidNumbered(99);
    variants[1].actorDeviceID = other;
    variants[2].originSequence = 4;
    variants[3].clock.logicalCounter = 1;
    variants[4].causalFrontier = InputFrontier({{mac.rawValue, 4}}, {{mac.rawValue, 3}});
    variants[5].targetID = "mood:2024-05-02";
    variants[6].fieldKey = "other";
    variants[7].operationType = "mood.score.reset";
    variants[8].payload.back() ^= 1;

    const std::size_t baseHash = std::hash<StateOperation>{}(base);
    for (std::size_t index = 0; index < variants.size(); ++index) {
        EXPECT_NE(variants[index], base) << index;
        EXPECT_NE(std::hash<StateOperation>{}(variants[index]), baseHash) << index;
    }
    EXPECT_EQ(operation(3), base);
    EXPECT_EQ(std::hash<StateOperation>{}(operation(3)), baseHash);
}

TEST(StateOperationTest, TextsCompareByNormalisedFormPayloadByBytes) {
    StateOperation composed = operation(1);
    StateOperation decomposed = operation(1);
    composed.targetID = "place:caf\xC3\xA9";
    decomposed.targetID = "place:cafe\xCC\x81";
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<StateOperation>{}(composed), std::hash<StateOperation>{}(decomposed));

    composed.payload = ZurevEdavePlatform::bytesOf("\"caf\xC3\xA9\"");
    decomposed.payload = ZurevEdavePlatform::bytesOf("\"cafe\xCC\x81\"");
    EXPECT_NE(composed, decomposed);
}

// MARK: JSON

TEST(StateOperationTest, JsonFormCarriesThePayloadAsBase64) {
    StateOperation op;
    op.id = *Uuid::parse("5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b");
    op.actorDeviceID = TavikDeviceID("mac_a");
    op.originSequence = 2;
    op.clock = HybridLogicalClock(10, 1, TavikDeviceID("mac_a"));
    op.targetID = "event:X";
    op.fieldKey = "deleted";
    op.operationType = std::string(StateOperationType::objectTombstone);
    op.payload = ZurevEdavePlatform::bytesOf("true");

    const std::string text = encodeJson(toJson(op));
    EXPECT_EQ(text, R"({"actorDeviceID":"mac_a","causalFrontier":{"operationSequences":{},"sequences":{}},)"
                    R"("clock":{"deviceID":"mac_a","logicalCounter":1,"physicalMilliseconds":10},"fieldKey":"deleted",)"
                    R"("id":"5F0C1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B","operationType":"object.tombstone",)"
                    R"("originSequence":2,"payload":"dHJ1ZQ==","targetID":"event:X"})");
    EXPECT_EQ(StateOperation::fromJson(parseJson(text)), op);

    op.payload.clear();
    EXPECT_EQ(toJson(op)["payload"], "");
    EXPECT_EQ(StateOperation::fromJson(toJson(op)), op);
}

TEST(StateOperationTest, DecodingFailsTheWholeRecordOnAnyBadValue) {
    const ZurevEdavePlatform::Json good = toJson(operation(3));
    ASSERT_NO_THROW(StateOperation::fromJson(good));

    struct Case {
        const char *key;
        ZurevEdavePlatform::Json value;
    };
    const std::vector<Case> cases = {
        {"id", "not-a-uuid"},
        {"id", 5},
        {"actorDeviceID", 5},
        {"originSequence", -1},
        {"originSequence", 1.5},
        {"originSequence", "3"},
        {"clock", parseJson(R"({"deviceID":"d","logicalCounter":4294967296,"physicalMilliseconds":1})")},
        {"causalFrontier", parseJson(R"({"sequences":{}})")},
        {"causalFrontier", parseJson(R"({"operationSequences":{},"sequences":{"d":-2}})")},
        {"targetID", 1},
        {"fieldKey", false},
        {"operationType", ZurevEdavePlatform::Json::array()},
        {"payload", "not base64!"},
        {"payload", "dHJ1ZQ"},
        {"payload", nullptr},
    };
    for (const Case &c : cases) {
        ZurevEdavePlatform::Json bad = good;
        bad[c.key] = c.value;
        EXPECT_THROW(StateOperation::fromJson(bad), JsonError) << c.key << " = " << c.value.dump();
    }
    for (const char *key : {"id", "actorDeviceID", "originSequence", "clock", "causalFrontier", "targetID", "fieldKey",
                            "operationType", "payload"}) {
        ZurevEdavePlatform::Json missing = good;
        missing.erase(key);
        EXPECT_THROW(StateOperation::fromJson(missing), JsonError) << key;
    }
}

TEST(StateOperationBatchTest, DecodingKeepsWhatItReadsWithoutValidating) {
    // Out of order, a foreign actor, a repeat and a hole: all kept as found.
    ZurevEdavePlatform::Json operations = ZurevEdavePlatform::Json::array();
    for (const StateOperation &op : {operation(5), operation(2, other), operation(2), operation(9)}) {
        operations.push_back(toJson(op));
    }
    ZurevEdavePlatform::Json json = {
        {"id", "anything"}, {"deviceID", mac.rawValue}, {"protocolVersion", 2}, {"operations", operations}};

    const StateOperationBatch batch = StateOperationBatch::fromJson(json);
    EXPECT_EQ(batch.id(), "anything");
    EXPECT_EQ(batch.protocolVersion(), 2);
    EXPECT_EQ(sequencesOf(batch), (std::vector<std::uint64_t>{5, 2, 2, 9}));
    EXPECT_EQ(batch.operations()[1].actorDeviceID, other);
    EXPECT_EQ(batch.firstSequence(), 5u);
    EXPECT_EQ(batch.lastSequence(), 9u);

    json["operations"] = ZurevEdavePlatform::Json::array();
    const StateOperationBatch empty = StateOperationBatch::fromJson(json);
    EXPECT_TRUE(empty.operations().empty());
    EXPECT_EQ(empty.firstSequence(), 0u);
    EXPECT_EQ(empty.lastSequence(), 0u);

    ZurevEdavePlatform::Json broken = json;
    broken["operations"] = ZurevEdavePlatform::Json::array({toJson(operation(1)), {{"id", "x"}}});
    EXPECT_THROW(StateOperationBatch::fromJson(broken), JsonError);
    for (const char *key : {"id", "deviceID", "protocolVersion", "operations"}) {
        ZurevEdavePlatform::Json missing = json;
        missing.erase(key);
        EXPECT_THROW(StateOperationBatch::fromJson(missing), JsonError) << key;
    }
    broken = json;
    broken["protocolVersion"] = 1.5;
    EXPECT_THROW(StateOperationBatch::fromJson(broken), JsonError);
}

// MARK: Round trips

namespace {

std::string randomText(std::mt19937_64 &random) {
    static const std::vector<std::string> pieces = {"a",
                                                    "Z",
                                                    "0",
                                                    "_",
                                                    "-",
                                                    ":",
                                                    "/",
                                                    "\"",
                                                    "\\",
                                                    "\n",
                                                    "\x01",
                                                    "\xC3\xA9",
                                                    "e\xCC\x81",
                                                    "\xE6\x97\xA5",
                                                    "\xF0\x9F\x98\x80",
                                                    " "};
    std::string text;
    const std::size_t length = random() % 8;
    for (std::size_t index = 0; index < length; ++index) text += pieces[random() % pieces.size()];
    return text;
}

std::uint64_t randomNumber(std::mt19937_64 &random) {
    switch (random() % 4) {
        case 0:
            return 0;
        case 1:
            return max64 - random() % 3;
        default:
            return random() % 1000;
    }
}

DeviceSequenceMap randomSequenceMap(std::mt19937_64 &random) {
    DeviceSequenceMap map;
    const std::size_t count = random() % 4;
    for (std::size_t index = 0; index < count; ++index) map[randomText(random)] = randomNumber(random);
    return map;
}

StateOperation randomOperation(std::mt19937_64 &random, const TavikDeviceID &device) {
    StateOperation op;
    for (std::uint8_t &byte : op.id.bytes) byte = static_cast<std::uint8_t>(random());
    op.actorDeviceID = device;
    op.originSequence = randomNumber(random);
    op.clock = HybridLogicalClock(randomNumber(random), static_cast<std::uint32_t>(random()),
                                  TavikDeviceID(randomText(random)));
    // Decoded frontiers keep zeros, so fill the maps directly.
    op.causalFrontier.sequences = randomSequenceMap(random);
    op.causalFrontier.operationSequences = randomSequenceMap(random);
    op.targetID = randomText(random);
    op.fieldKey = randomText(random);
    op.operationType = randomText(random);
    op.payload.resize(random() % 12);
    for (std::uint8_t &byte : op.payload) byte = static_cast<std::uint8_t>(random());
    return op;
}

}  // namespace

TEST(StateOperationRoundTripTest, RandomOperationsAndBatchesSurviveEncodingByteForByte) {
    std::mt19937_64 random(20240501);
    for (int round = 0; round < 300; ++round) {
        const TavikDeviceID device(randomText(random));
        const StateOperation op = randomOperation(random, device);
        const std::string text = encodeJson(toJson(op));
        const StateOperation decoded = StateOperation::fromJson(parseJson(text));
        ASSERT_EQ(decoded, op) << text;
        ASSERT_EQ(encodeJson(toJson(decoded)), text);

        const InputFrontier &frontier = op.causalFrontier;
        const std::string frontierText = encodeJson(toJson(frontier));
        ASSERT_EQ(InputFrontier::fromJson(parseJson(frontierText)), frontier) << frontierText;
        ASSERT_EQ(encodeJson(toJson(InputFrontier::fromJson(parseJson(frontierText)))), frontierText);

        // A valid batch of a random contiguous run, given shuffled.
        const std::uint64_t first = 1 + random() % 100;
        std::vector<StateOperation> run;
        for (std::uint64_t sequence = first; sequence < first + 1 + random() % 5; ++sequence) {
            StateOperation member = randomOperation(random, device);
            member.originSequence = sequence;
            run.push_back(member);
        }
        std::shuffle(run.begin(), run.end(), random);
        const StateOperationBatch batch(std::nullopt, device, static_cast<std::int64_t>(random()), run);
        const std::string batchText = encodeJson(toJson(batch));
        const StateOperationBatch decodedBatch = StateOperationBatch::fromJson(parseJson(batchText));
        ASSERT_EQ(decodedBatch, batch);
        ASSERT_EQ(encodeJson(toJson(decodedBatch)), batchText);
    }
}
