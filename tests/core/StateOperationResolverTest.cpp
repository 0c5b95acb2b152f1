#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/SharedUserState.h"
#include "core/StateOperationResolver.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::stringOf;
namespace Resolver = ZurevEdaveCore::StateOperationResolver;

namespace {

using Kind = TavikSharedStateRecordKind;

const Uuid recordID = *Uuid::parse("0A1B2C3D-4E5F-4061-8273-9485A6B7C8D9");
const TavikDeviceID mac("mac_a");
const TavikDeviceID phone("ios_b");

Uuid uuidNumbered(std::uint16_t n) {
    Uuid uuid;
    uuid.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    uuid.bytes[15] = static_cast<std::uint8_t>(n & 0xFF);
    return uuid;
}

struct Op {
    std::uint16_t id = 1;
    TavikDeviceID device = mac;
    std::uint64_t physical = 1000;
    std::uint32_t counter = 0;
    std::string target = "mood:2024-05-01";
    std::string field = "score";
    std::string type = std::string(StateOperationType::moodScoreSet);
    Bytes payload = bytesOf(R"({"day":"2024-05-01","score":70})");
    InputFrontier frontier;

    // Fluent setters keep the fixtures short.
    Op &by(TavikDeviceID value) {
        device = std::move(value);
        return *this;
    }
    Op &at(std::uint64_t time, std::uint32_t tick = 0) {
        physical = time;
        counter = tick;
        return *this;
    }
    Op &on(std::string targetID, std::string fieldKey) {
        target = std::move(targetID);
        field = std::move(fieldKey);
        return *this;
    }
    Op &typed(std::string_view value) {
        type = std::string(value);
        return *this;
    }
    Op &carrying(std::string_view text) {
        payload = bytesOf(text);
        return *this;
    }
    Op &seeing(InputFrontier value) {
        frontier = std::move(value);
        return *this;
    }

    StateOperation make() const {
        StateOperation op;
        op.id = uuidNumbered(id);
        op.actorDeviceID = device;
        op.originSequence = id;
        op.clock = HybridLogicalClock(physical, counter, device);
        op.causalFrontier = frontier;
        op.targetID = target;
        op.fieldKey = field;
        op.operationType = type;
        op.payload = payload;
        return op;
    }
};

Bytes recordPayload(Kind kind, std::string status, std::string content = "{}") {
    return *encodeSharedStateRecord(TavikSharedStateRecord(recordID, std::move(kind), std::move(status), "k",
                                                           std::move(content), Date(1), Date(2), std::nullopt,
                                                           std::nullopt));
}

// A record upsert on the one record target.
Op op(std::uint16_t id) {
    Op result;
    result.id = id;
    return result;
}

Op upsertOp(std::uint16_t id, std::uint64_t physical, Bytes payload) {
    Op op;
    op.id = id;
    op.physical = physical;
    op.target = "user-record:memory:0a1b2c3d-4e5f-4061-8273-9485a6b7c8d9";
    op.field = "record";
    op.type = std::string(StateOperationType::sharedRecordUpsert);
    op.payload = std::move(payload);
    return op;
}

std::int64_t priorityOf(Bytes payload, std::string field = "record",
                        std::string_view type = StateOperationType::sharedRecordUpsert) {
    Op op = upsertOp(1, 1, std::move(payload));
    op.field = std::move(field);
    op.type = std::string(type);
    return Resolver::authorityPriority(op.make());
}

std::vector<Uuid> idsOf(const std::vector<StateOperation> &operations) {
    std::vector<Uuid> ids;
    for (const StateOperation &op : operations) ids.push_back(op.id);
    return ids;
}

const StateOperation &winnerOf(const StateResolution &resolution, const StateOperation &any) {
    return resolution.currentByField.at(Resolver::fieldKeyText(any));
}

InputFrontier operationsSeen(std::uint64_t macSeen, std::uint64_t phoneSeen) {
    return InputFrontier({}, {{mac.rawValue, macSeen}, {phone.rawValue, phoneSeen}});
}

}  // namespace

TEST(StateOperationResolver, EmptyInputResolvesToNothing) {
    const StateResolution resolution = Resolver::resolve({});
    EXPECT_TRUE(resolution.currentByField.empty());
    EXPECT_TRUE(resolution.conflicts.empty());
    EXPECT_TRUE(Resolver::currentAnalyticalOperations({}).empty());
    EXPECT_TRUE(Resolver::tombstonedObjectIDs({}).empty());
    EXPECT_TRUE(Resolver::invalidatedArtifactIDs({}).empty());
}

TEST(StateOperationResolver, FieldKeyTextJoinsTargetAndFieldWithUnitSeparator) {
    EXPECT_EQ(Resolver::fieldKeyText("mood:2024-05-01", "score"), std::string("mood:2024-05-01\x1Fscore"));
    const StateOperation op = Op{}.make();
    const StateResolution resolution = Resolver::resolve({op});
    ASSERT_EQ(resolution.currentByField.size(), 1U);
    EXPECT_EQ(resolution.currentByField.begin()->first, "mood:2024-05-01\x1Fscore");
    EXPECT_EQ(resolution.currentByField.begin()->second, op);
}

TEST(StateOperationResolver, SingleAndDuplicatedOperationsWinWithoutConflict) {
    const StateOperation op = Op{}.make();
    const StateResolution resolution = Resolver::resolve({op, op});
    EXPECT_EQ(winnerOf(resolution, op), op);
    EXPECT_TRUE(resolution.conflicts.empty());
}

TEST(StateOperationResolver, EqualPrioritiesAreDecidedByClockThenDeviceThenSmallerID) {
    struct Case {
        const char *name;
        Op a;
        Op b;
        std::uint16_t winner;
    };
    const Case cases[] = {
        {"later physical time", op(1).at(2000), op(2).at(1000), 1},
        {"higher counter", op(1).at(1000, 1), op(2).at(1000, 3), 2},
        {"higher device text", op(1).by(phone), op(2).by(mac), 2},
        {"smaller id", op(9), op(3), 3},
        {"unsigned physical time", op(1).at(UINT64_MAX), op(2).at(1), 1},
    };
    for (const Case &c : cases) {
        for (const auto &input : {std::vector{c.a.make(), c.b.make()}, std::vector{c.b.make(), c.a.make()}}) {
            const StateResolution resolution = Resolver::resolve(input);
            EXPECT_EQ(winnerOf(resolution, input[0]).id, uuidNumbered(c.winner)) << c.name;
        }
    }
}

TEST(StateOperationResolver, AuthorityPriorityTable) {
    const std::string reopened = R"({"title":"t","question":"q","detail":"d","userReopenedAt":5})";
    const std::string plain = R"({"title":"t","question":"q","detail":"d"})";
    const std::string legacy = R"({"dayKey":"d","body":"b","tags":[],"source":"legacy-data.json","updatedAt":1})";
    struct Case {
        Bytes payload;
        std::int64_t priority;
    };
    const Case cases[] = {
        {recordPayload(Kind::habitRule, "active"), 4},
        {recordPayload(Kind::habitRule, "challenged"), 4},
        {recordPayload(Kind::habitRule, "candidate"), 1},
        {recordPayload(Kind::habitCard, "expired", R"({"userReopenedAt":"2024-05-01T08:00:00Z"})"), 5},
        {recordPayload(Kind::habitCard, "shown"), 1},
        {recordPayload(Kind::habitCard, "bundled"), 1},
        {recordPayload(Kind::habitCard, "expired"), 3},
        {recordPayload(Kind::habitCard, "skipped"), 4},
        {recordPayload(Kind::habitCard, "lost"), 0},
        {recordPayload(Kind::habitBatch, "shown"), 0},
        {recordPayload(Kind::memory, "deleted"), 5},
        {recordPayload(Kind::memory, "confirmed"), 4},
        {recordPayload(Kind::memory, "candidate"), 1},
        // A reopening time ranks highest whatever the status, answered again or not.
        {recordPayload(Kind::pendingConfirmation, "dismissed", reopened), 5},
        {recordPayload(Kind::pendingConfirmation, "odd", reopened), 5},
        {recordPayload(Kind::pendingConfirmation, "pending", plain), 1},
        {recordPayload(Kind::pendingConfirmation, "rejected", plain), 4},
        {recordPayload(Kind::pendingConfirmation, "confirmed", "{broken"), 4},
        {recordPayload(Kind::pendingConfirmation, "odd", plain), 0},
        {recordPayload(Kind::journalEntry, "current", legacy), 1},
        {recordPayload(Kind::journalEntry, "deleted", legacy), 4},
        {recordPayload(Kind::journalEntry, "current", "{broken"), 4},
        {recordPayload(Kind::monthlyLetter, "current"), 0},
        {recordPayload(Kind::monthlyLetterDraft, "current"), 0},
        {recordPayload(Kind::quickCaptureMetadata, "current"), 0},
        {recordPayload(Kind::fromRawValue("Memory"), "deleted"), 0},
        {bytesOf("not a record"), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(priorityOf(c.payload), c.priority) << stringOf(c.payload);
    }
    EXPECT_EQ(priorityOf(recordPayload(Kind::memory, "deleted"), "value"), 0);
    EXPECT_EQ(priorityOf(recordPayload(Kind::memory, "deleted"), "record", "shared.record.Upsert"), 0);
}

TEST(StateOperationResolver, DeletedMemoryBeatsALaterConfirmationWithoutConflict) {
    const StateOperation deleted = upsertOp(1, 1000, recordPayload(Kind::memory, "deleted")).make();
    const StateOperation confirmed = upsertOp(2, 9000, recordPayload(Kind::memory, "confirmed")).make();
    const StateResolution resolution = Resolver::resolve({confirmed, deleted});
    EXPECT_EQ(winnerOf(resolution, deleted), deleted);
    EXPECT_TRUE(resolution.conflicts.empty());
}

TEST(StateOperationResolver, LegacyJournalEntryLosesWhateverTheClocks) {
    const std::string legacy = R"({"dayKey":"d","body":"old","tags":[],"source":"legacy-data.json","updatedAt":1})";
    const std::string edited = R"({"dayKey":"d","body":"new","tags":[],"updatedAt":1})";
    for (std::uint64_t legacyTime : std::initializer_list<std::uint64_t>{1, 5000, UINT64_MAX}) {
        const StateOperation old = upsertOp(1, legacyTime, recordPayload(Kind::journalEntry, "current", legacy)).make();
        const StateOperation current = upsertOp(2, 4000, recordPayload(Kind::journalEntry, "current", edited)).make();
        EXPECT_EQ(winnerOf(Resolver::resolve({old, current}), old), current);
        EXPECT_EQ(winnerOf(Resolver::resolve({current, old}), old), current);
    }
}

TEST(StateOperationResolver, UndecodableRecordLosesToAnyRankedRecord) {
    const StateOperation broken = upsertOp(1, 9000, bytesOf("{}")).make();
    const StateOperation candidate = upsertOp(2, 1000, recordPayload(Kind::habitRule, "candidate")).make();
    EXPECT_EQ(winnerOf(Resolver::resolve({broken, candidate}), broken), candidate);
}

TEST(StateOperationResolver, CopiesOfOneIDTakeThePriorityOfTheFirstCopy) {
    // The second copy would rank 5 on its own; it takes the first copy's 1.
    const StateOperation first = upsertOp(1, 9000, recordPayload(Kind::memory, "candidate")).make();
    const StateOperation copy = upsertOp(1, 9000, recordPayload(Kind::memory, "deleted")).make();
    const StateOperation confirmed = upsertOp(2, 1000, recordPayload(Kind::memory, "confirmed")).make();
    EXPECT_EQ(winnerOf(Resolver::resolve({first, copy, confirmed}), first), confirmed);
    EXPECT_EQ(winnerOf(Resolver::resolve({copy, first, confirmed}), first), copy);
}

TEST(StateOperationResolver, ConcurrentEqualPriorityRivalsWithOtherBytesConflict) {
    Op a = op(1).by(mac).at(2000).seeing(operationsSeen(3, 0));
    Op b = op(2).by(phone).at(1000).seeing(operationsSeen(0, 5));
    b.payload = bytesOf(R"({"day":"2024-05-01","score":40})");

    StateResolution resolution = Resolver::resolve({b.make(), a.make()});
    ASSERT_EQ(resolution.conflicts.size(), 1U);
    EXPECT_EQ(resolution.conflicts[0], (std::vector<StateOperation>{a.make(), b.make()}));

    // Identical frontiers count as concurrent.
    b.frontier = a.frontier;
    resolution = Resolver::resolve({a.make(), b.make()});
    ASSERT_EQ(resolution.conflicts.size(), 1U);
    EXPECT_EQ(idsOf(resolution.conflicts[0]), (std::vector<Uuid>{uuidNumbered(1), uuidNumbered(2)}));

    // Same bytes: no conflict. Key order alone makes other bytes.
    b.payload = a.payload;
    EXPECT_TRUE(Resolver::resolve({a.make(), b.make()}).conflicts.empty());
    b.payload = bytesOf(R"({"score":70,"day":"2024-05-01"})");
    EXPECT_EQ(Resolver::resolve({a.make(), b.make()}).conflicts.size(), 1U);
}

TEST(StateOperationResolver, CausallyOrderedOrLowerPriorityRivalsNeverConflict) {
    Op a = op(1).at(2000).seeing(operationsSeen(3, 5));
    Op b = op(2).by(phone).at(1000).seeing(operationsSeen(0, 5));
    b.payload = bytesOf(R"({"day":"2024-05-01","score":40})");
    EXPECT_TRUE(Resolver::resolve({a.make(), b.make()}).conflicts.empty()) << "winner saw the rival";

    // The rival saw the winner (it dominates) yet loses on the clock.
    b.frontier = operationsSeen(4, 6);
    EXPECT_TRUE(Resolver::resolve({a.make(), b.make()}).conflicts.empty());

    const StateOperation deleted = upsertOp(1, 1000, recordPayload(Kind::memory, "deleted")).make();
    const StateOperation candidate = upsertOp(2, 1000, recordPayload(Kind::memory, "candidate")).make();
    EXPECT_TRUE(Resolver::resolve({deleted, candidate}).conflicts.empty());
}

TEST(StateOperationResolver, ConflictsComeOutSortedByFieldKeyAndListEveryRival) {
    std::vector<StateOperation> input;
    std::uint16_t id = 1;
    for (const char *target : {"mood:c", "mood:a", "mood:b"}) {
        for (int score : {10, 20, 30}) {
            input.push_back(op(id++).on(target, "score").carrying(R"({"score":)" + std::to_string(score) + "}").make());
        }
    }
    // A field without rivals in between.
    input.push_back(op(100).on("mood:aa", "score").make());

    const StateResolution resolution = Resolver::resolve(input);
    EXPECT_EQ(resolution.currentByField.size(), 4U);
    ASSERT_EQ(resolution.conflicts.size(), 3U);
    std::vector<std::string> targets;
    for (const auto &conflict : resolution.conflicts) {
        EXPECT_EQ(conflict.size(), 3U);
        targets.push_back(conflict.front().targetID);
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"mood:a", "mood:b", "mood:c"}));
    // Equal clocks: the smallest id wins, the rest follow in id order.
    EXPECT_EQ(idsOf(resolution.conflicts[0]), (std::vector<Uuid>{uuidNumbered(4), uuidNumbered(5), uuidNumbered(6)}));
}

TEST(StateOperationResolver, OperationsOfOtherTypesShareAFieldWithTheirKey) {
    const Op set = op(1).at(1000);
    const Op reset = op(2).at(2000).typed(StateOperationType::moodScoreReset).carrying(R"({"day":"2024-05-01"})");
    const StateResolution resolution = Resolver::resolve({set.make(), reset.make()});
    EXPECT_EQ(resolution.currentByField.size(), 1U);
    EXPECT_EQ(winnerOf(resolution, set.make()).operationType, StateOperationType::moodScoreReset);
}

TEST(StateOperationResolver, TombstonesFollowTheWinningDeletedField) {
    auto tombstone = [](std::uint16_t id, std::uint64_t physical, const char *payload) {
        return op(id)
            .at(physical)
            .on("event:6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8", "deleted")
            .typed(StateOperationType::objectTombstone)
            .carrying(payload)
            .make();
    };
    EXPECT_EQ(Resolver::tombstonedObjectIDs({tombstone(1, 1000, "true")}),
              (TavikTextSet{"event:6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8"}));
    EXPECT_TRUE(Resolver::tombstonedObjectIDs({tombstone(1, 1000, "true"), tombstone(2, 2000, "false")}).empty());
    EXPECT_EQ(Resolver::tombstonedObjectIDs({tombstone(1, 3000, "true"), tombstone(2, 2000, "false")}).size(), 1U);
    for (const char *payload : {"false", "1", "\"true\"", "TRUE", "[true]", ""}) {
        EXPECT_TRUE(Resolver::tombstonedObjectIDs({tombstone(1, 1000, payload)}).empty()) << payload;
    }
    // The type is not consulted; the field key is.
    Op other = op(3).on("x", "deleted").typed("anything").carrying("true");
    EXPECT_EQ(Resolver::tombstonedObjectIDs({other.make()}), (TavikTextSet{"x"}));
    other.field = "Deleted";
    EXPECT_TRUE(Resolver::tombstonedObjectIDs({other.make()}).empty());
}

TEST(StateOperationResolver, StaleMarksCountWinningOrNot) {
    auto stale = [](std::uint16_t id, std::uint64_t physical, const char *target) {
        return op(id)
            .at(physical)
            .on(target, "freshness")
            .typed(StateOperationType::artifactStale)
            .carrying("operation:abc")
            .make();
    };
    const Op overrider = op(9).at(9000).on("artifact-1", "freshness").typed("something.else");
    const Op wrongField = op(10).on("artifact-3", "record").typed(StateOperationType::artifactStale);

    const TavikTextSet invalidated =
        Resolver::invalidatedArtifactIDs({stale(1, 1000, "artifact-1"), overrider.make(), stale(2, 2000, "artifact-2"),
                                          stale(3, 3000, "artifact-1"), wrongField.make()});
    EXPECT_EQ(invalidated, (TavikTextSet{"artifact-1", "artifact-2"}));
}

TEST(StateOperationResolver, CurrentAnalyticalOperationsKeepInputOrderAndEveryCopyOfAWinner) {
    const Op mood = op(1).at(5000);
    const Op oldMood = op(2).at(1000);
    const Op stale = op(3).on("artifact-1", "freshness").typed(StateOperationType::artifactStale);
    const StateOperation candidate = upsertOp(4, 1000, recordPayload(Kind::memory, "candidate")).make();
    const Op pref =
        op(5).on("habit:preference:habit.review.cadence", "value").typed(StateOperationType::habitPreferenceSet);

    const std::vector<StateOperation> input = {pref.make(),  mood.make(), oldMood.make(),
                                               stale.make(), candidate,   mood.make()};
    EXPECT_EQ(idsOf(Resolver::currentAnalyticalOperations(input)),
              (std::vector<Uuid>{uuidNumbered(5), uuidNumbered(1), uuidNumbered(1)}));
}

// The winner of a field, and the conflicts, depend on the set of operations,
// not on the order they arrive in.
TEST(StateOperationResolver, ResolutionDoesNotDependOnInputOrder) {
    std::mt19937 random(20240501);
    const std::vector<Bytes> payloads = {
        recordPayload(Kind::memory, "deleted"),
        recordPayload(Kind::memory, "confirmed"),
        recordPayload(Kind::memory, "candidate"),
        recordPayload(Kind::habitCard, "expired"),
        bytesOf(R"({"score":1})"),
        bytesOf(R"({"score":2})"),
        bytesOf("not json"),
    };
    const std::vector<TavikDeviceID> devices = {mac, phone, TavikDeviceID("mac_b")};

    std::vector<StateOperation> operations;
    for (std::uint16_t id = 1; id <= 60; ++id) {
        Op op;
        op.id = id;
        op.device = devices[random() % devices.size()];
        // Few distinct clocks, so that device and id break many ties.
        op.physical = 1000 + random() % 2;
        op.counter = static_cast<std::uint32_t>(random() % 4 == 0);
        op.target = "target-" + std::to_string(random() % 4);
        op.field = random() % 4 == 0 ? "other" : "record";
        op.type = std::string(StateOperationType::sharedRecordUpsert);
        op.payload = payloads[random() % payloads.size()];
        op.frontier = operationsSeen(random() % 3, random() % 3);
        operations.push_back(op.make());
    }
    const StateResolution expected = Resolver::resolve(operations);
    ASSERT_FALSE(expected.conflicts.empty()) << "the fixture should contest some fields";

    for (int round = 0; round < 1000; ++round) {
        std::shuffle(operations.begin(), operations.end(), random);
        const StateResolution resolution = Resolver::resolve(operations);
        ASSERT_EQ(resolution.currentByField.size(), expected.currentByField.size());
        for (const auto &[key, winner] : expected.currentByField) {
            ASSERT_EQ(resolution.currentByField.at(key), winner) << "round " << round;
        }
        ASSERT_EQ(resolution.conflicts, expected.conflicts) << "round " << round;
    }
}
