#include "core/IdentityAndEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace ZurevEdaveCore {
namespace {

using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;
using Kind = TavikProtocolError::Kind;

constexpr std::uint64_t maxSequence = std::numeric_limits<std::uint64_t>::max();
const char *const macText = "mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b";

Uuid uuid(const char *text) { return *Uuid::parse(text); }

// A distinct, deterministic event id per number.
Uuid idFor(std::uint64_t n) {
    Uuid id;
    for (int i = 0; i < 8; ++i) id.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    id.bytes[0] = 0xE0;
    return id;
}

TavikEvent event(std::uint64_t sequence, const char *device = macText, std::optional<Uuid> id = std::nullopt) {
    return TavikEvent{id.value_or(idFor(sequence)),
                      TavikDeviceID(device),
                      sequence,
                      Date(736214400.25),
                      Date(736214401.5),
                      std::string("Asia/Shanghai"),
                      "systemApp",
                      "appForeground",
                      "hash-" + std::to_string(sequence),
                      bytesOf(R"({"appName":"Xcode"})")};
}

std::vector<TavikEvent> events(std::initializer_list<std::uint64_t> sequences) {
    std::vector<TavikEvent> result;
    for (std::uint64_t sequence : sequences) result.push_back(event(sequence));
    return result;
}

std::vector<std::uint64_t> sequencesOf(const TavikEventBatch &batch) {
    std::vector<std::uint64_t> result;
    for (const TavikEvent &e : batch.events()) result.push_back(e.originSequence);
    return result;
}

// MARK: Device identity

TEST(TavikDeviceIDTest, MadeFromKindAndUuidIsLowerCaseAndCodesAsBareString) {
    const TavikDeviceID id("mac", uuid("5F0C1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B"));
    EXPECT_EQ(id.rawValue, macText);
    EXPECT_EQ(id.description(), macText);
    EXPECT_EQ(encodeJson(toJson(id)), std::string("\"") + macText + "\"");
    EXPECT_EQ(TavikDeviceID::fromJson(parseJson(encodeJson(toJson(id)))), id);
    EXPECT_EQ(TavikDeviceID("", uuid("5F0C1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B")).rawValue,
              "_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b");
}

TEST(TavikDeviceIDTest, AnyTextIsAnIdentityAndOnlyStringsDecode) {
    EXPECT_EQ(TavikDeviceID::fromJson(Json("")), TavikDeviceID(""));
    EXPECT_EQ(TavikDeviceID(""), TavikDeviceID());
    // Upper-case UUID digits are carried unchanged and are a different identity.
    EXPECT_NE(TavikDeviceID("mac_5F0C1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B"), TavikDeviceID(macText));
    for (const char *text : {"42", "null", "{}", "[\"mac_x\"]", "true"}) {
        EXPECT_THROW(TavikDeviceID::fromJson(parseJson(text)), JsonError) << text;
    }
}

TEST(TavikDeviceIDTest, ComposedAndDecomposedTextsAreTheSameIdentity) {
    const TavikDeviceID composed("caf\xC3\xA9");     // é
    const TavikDeviceID decomposed("cafe\xCC\x81");  // e + combining acute
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<TavikDeviceID>{}(composed), std::hash<TavikDeviceID>{}(decomposed));
    std::unordered_set<TavikDeviceID> set{composed};
    EXPECT_TRUE(set.contains(decomposed));
    // Encoding keeps the text as it was given.
    EXPECT_EQ(toJson(decomposed).get<std::string>(), "cafe\xCC\x81");
}

// MARK: Event JSON

TEST(TavikEventTest, EncodesSortedWithTheCoreJsonForms) {
    const TavikEvent e{uuid("0c4a1f62-7d3e-4b8a-9f10-2e5d6c7b8a90"),
                       TavikDeviceID(macText),
                       7,
                       Date(736214400.25),
                       Date(736214401),
                       std::nullopt,
                       "systemApp",
                       "appForeground",
                       "abc",
                       bytesOf("{}")};
    EXPECT_EQ(encodeJson(toJson(e)),
              std::string(R"({"id":"0C4A1F62-7D3E-4B8A-9F10-2E5D6C7B8A90","kind":"appForeground",)") +
                  R"("observedAt":736214400.25,"originDeviceID":")" + macText +
                  R"(","originSequence":7,"payload":"e30=","recordedAt":736214401,"source":"systemApp",)" +
                  R"("sourceHash":"abc"})");

    TavikEvent withZone = e;
    withZone.observedTimeZoneIdentifier = "Europe/Berlin";
    EXPECT_EQ(toJson(withZone).at("observedTimeZoneIdentifier"), "Europe/Berlin");
}

TEST(TavikEventTest, DecodesOptionalZoneAndIgnoresUnknownKeys) {
    Json json = toJson(event(3));
    json.erase("observedTimeZoneIdentifier");
    EXPECT_FALSE(TavikEvent::fromJson(json).observedTimeZoneIdentifier.has_value());
    json["observedTimeZoneIdentifier"] = nullptr;
    EXPECT_FALSE(TavikEvent::fromJson(json).observedTimeZoneIdentifier.has_value());

    json["futureField"] = {{"nested", 1}};
    const TavikEvent decoded = TavikEvent::fromJson(json);
    EXPECT_FALSE(toJson(decoded).contains("futureField"));

    // Sequence 0 and the largest sequence are both plain values here.
    json["originSequence"] = 0;
    EXPECT_EQ(TavikEvent::fromJson(json).originSequence, 0u);
    EXPECT_EQ(TavikEvent::fromJson(parseJson(R"({"id":"0c4a1f62-7d3e-4b8a-9f10-2e5d6c7b8a90","kind":"k",)"
                                             R"("observedAt":1,"originDeviceID":"d","originSequence":)"
                                             R"(18446744073709551615,"payload":"","recordedAt":-2.5,)"
                                             R"("source":"s","sourceHash":""})"))
                  .originSequence,
              maxSequence);
}

TEST(TavikEventTest, StrictDecodingFailsTheWholeRecord) {
    const Json good = toJson(event(3));
    ASSERT_NO_THROW(TavikEvent::fromJson(good));

    struct Case {
        const char *key;
        Json value;  // null removes nothing: it stands for "null", a missing required key is tested below
    };
    const std::vector<Case> cases = {
        {"originSequence", -1},
        {"originSequence", 1.5},
        {"originSequence", "3"},
        {"originSequence", 18446744073709551616.0},
        {"originDeviceID", 42},
        {"originDeviceID", Json::object()},
        {"id", "not-a-uuid"},
        {"id", 1},
        {"observedAt", "2024-05-01T00:00:00Z"},
        {"recordedAt", true},
        {"payload", "e30"},      // missing padding
        {"payload", "e3=0"},     // padding in the middle
        {"payload", "@@@@"},
        {"payload", Json::array()},
        {"source", 1},
        {"kind", nullptr},
        {"sourceHash", nullptr},
        {"observedTimeZoneIdentifier", 3},
    };
    for (const Case &c : cases) {
        Json json = good;
        json[c.key] = c.value;
        EXPECT_THROW(TavikEvent::fromJson(json), JsonError) << c.key << " = " << c.value.dump();
    }
    for (const char *key : {"id", "originDeviceID", "originSequence", "observedAt", "recordedAt", "source", "kind",
                            "sourceHash", "payload"}) {
        Json json = good;
        json.erase(key);
        EXPECT_THROW(TavikEvent::fromJson(json), JsonError) << "without " << key;
    }
    EXPECT_THROW(TavikEvent::fromJson(Json::array()), JsonError);
}

TEST(TavikEventTest, PayloadIsComparedAsBytes) {
    TavikEvent a = event(1);
    TavikEvent b = event(1);
    a.payload = bytesOf(R"({"appName":"Xcode","bundleID":"com.apple.dt.Xcode"})");
    b.payload = bytesOf(R"({"bundleID":"com.apple.dt.Xcode","appName":"Xcode"})");
    EXPECT_NE(a, b);
    // A payload that is not payload JSON is still a valid event.
    a.payload = bytesOf("not json");
    EXPECT_EQ(TavikEvent::fromJson(toJson(a)), a);
}

TEST(TavikEventTest, TextFieldsCompareByNormalForm) {
    TavikEvent a = event(1);
    TavikEvent b = event(1);
    a.kind = "caf\xC3\xA9";
    b.kind = "cafe\xCC\x81";
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<TavikEvent>{}(a), std::hash<TavikEvent>{}(b));
    b.kind = "cafe";
    EXPECT_NE(a, b);
}

// MARK: Payload and metrics

TEST(TavikEventPayloadTest, DecodesAbsentFieldsAndNestedMetrics) {
    EXPECT_EQ(TavikEventPayload::fromJson(parseJson("{}")), TavikEventPayload{});
    EXPECT_EQ(encodeJson(toJson(TavikEventPayload{})), "{}");

    const TavikEventPayload payload =
        TavikEventPayload::fromJson(parseJson(R"({"metrics":{"steps":8421},"latitude":31.2,"sessionEnd":null})"));
    ASSERT_TRUE(payload.metrics.has_value());
    TavikEventMetrics onlySteps;
    onlySteps.steps = 8421;
    EXPECT_EQ(*payload.metrics, onlySteps);
    EXPECT_EQ(payload.latitude, 31.2);
    EXPECT_FALSE(payload.sessionEnd.has_value());
    EXPECT_FALSE(payload.appName.has_value());
    EXPECT_EQ(encodeJson(toJson(payload)), R"({"latitude":31.2,"metrics":{"steps":8421}})");
}

TEST(TavikEventPayloadTest, WrongTypesFailThePayload) {
    for (const char *text : {
             R"({"latitude":"31.2"})",
             R"({"appName":5})",
             R"({"sessionEnd":"2024-05-01T00:00:00Z"})",
             R"({"metrics":{"steps":1.5}})",
             R"({"metrics":{"distanceKm":"3"}})",
             R"({"metrics":[]})",
             R"([])",
         }) {
        EXPECT_THROW(TavikEventPayload::fromJson(parseJson(text)), JsonError) << text;
    }
}

// MARK: Batches

TEST(TavikEventBatchTest, SortsEventsAndNamesTheRun) {
    const TavikEventBatch batch(std::nullopt, TavikDeviceID(macText), 1, 1, events({5, 3, 4}));
    EXPECT_EQ(sequencesOf(batch), (std::vector<std::uint64_t>{3, 4, 5}));
    EXPECT_EQ(batch.firstSequence(), 3u);
    EXPECT_EQ(batch.lastSequence(), 5u);
    EXPECT_EQ(batch.id(), "events_mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b_3-5");

    EXPECT_EQ(TavikEventBatch(std::nullopt, TavikDeviceID(macText), 1, 1, events({7, 8})).id(),
              std::string("events_") + macText + "_7-8");

    const TavikEventBatch named(std::string(), TavikDeviceID(macText), 0, 99, events({1}));
    EXPECT_EQ(named.id(), "");
    EXPECT_EQ(named.protocolVersion(), 0);
    EXPECT_EQ(named.schemaVersion(), 99);

    // The last two numbers of the range follow each other; nothing wraps.
    const TavikEventBatch top(std::nullopt, TavikDeviceID(macText), 1, 1, events({maxSequence, maxSequence - 1}));
    EXPECT_EQ(top.id(), std::string("events_") + macText + "_18446744073709551614-18446744073709551615");
}

TEST(TavikEventBatchTest, FirstFailingCheckDecidesTheError) {
    const TavikDeviceID mac(macText);
    auto eventWithId = [](std::uint64_t sequence, std::uint64_t idNumber) {
        return event(sequence, macText, idFor(idNumber));
    };
    struct Case {
        const char *name;
        std::vector<TavikEvent> events;
        Kind expected;
    };
    const std::vector<Case> cases = {
        {"no events", {}, Kind::emptyBatch},
        {"other device beats zero sequence", {event(0), event(2, "mac_other")}, Kind::mixedDeviceBatch},
        {"upper-case device text is another device", {event(1, "mac_5F0C1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B")},
         Kind::mixedDeviceBatch},
        {"zero sequence beats duplicate id", {eventWithId(0, 9), eventWithId(1, 9)}, Kind::nonContiguousBatch},
        {"zero sequence alone", {event(0)}, Kind::nonContiguousBatch},
        {"duplicate id beats duplicate sequence", {eventWithId(4, 9), eventWithId(4, 9)}, Kind::duplicateEventID},
        {"duplicate id beats hole", {eventWithId(1, 9), eventWithId(5, 9)}, Kind::duplicateEventID},
        {"duplicate sequence", {eventWithId(4, 1), eventWithId(4, 2)}, Kind::duplicateSequence},
        {"duplicate sequence beats hole", {event(1), event(3), eventWithId(3, 30)}, Kind::duplicateSequence},
        {"hole", {event(1), event(2), event(4)}, Kind::nonContiguousBatch},
        {"hole below the top", {event(maxSequence), event(maxSequence - 2)}, Kind::nonContiguousBatch},
    };
    for (const Case &c : cases) {
        try {
            TavikEventBatch(std::nullopt, mac, 1, 1, c.events);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const TavikProtocolError &error) {
            EXPECT_EQ(error.kind(), c.expected) << c.name << ": got " << error.what();
        }
    }
    // An empty list fails first whatever else is passed.
    EXPECT_THROW(TavikEventBatch(std::string("x"), TavikDeviceID(), -1, -1, {}), TavikProtocolError);
}

TEST(TavikEventBatchTest, DecodingKeepsEventsAsFoundAndChecksOnlyForm) {
    Json json = {{"id", "b"}, {"deviceID", "mac_a"}, {"protocolVersion", 2}, {"schemaVersion", 1}};
    json["events"] = Json::array({toJson(event(9, "mac_b")), toJson(event(2)), toJson(event(0))});
    const TavikEventBatch batch = TavikEventBatch::fromJson(json);
    EXPECT_EQ(sequencesOf(batch), (std::vector<std::uint64_t>{9, 2, 0}));
    EXPECT_EQ(batch.firstSequence(), 9u);
    EXPECT_EQ(batch.lastSequence(), 0u);
    EXPECT_EQ(batch.deviceID(), TavikDeviceID("mac_a"));
    EXPECT_EQ(batch.protocolVersion(), 2);
    EXPECT_EQ(TavikEventBatch::fromJson(toJson(batch)), batch);

    Json empty = json;
    empty["events"] = Json::array();
    EXPECT_EQ(TavikEventBatch::fromJson(empty).firstSequence(), 0u);
    EXPECT_EQ(TavikEventBatch::fromJson(empty).lastSequence(), 0u);

    for (const char *key : {"id", "deviceID", "protocolVersion", "schemaVersion", "events"}) {
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(TavikEventBatch::fromJson(missing), JsonError) << key;
    }
    Json badDevice = json;
    badDevice["deviceID"] = 7;
    EXPECT_THROW(TavikEventBatch::fromJson(badDevice), JsonError);
    Json badVersion = json;
    badVersion["schemaVersion"] = 1.5;
    EXPECT_THROW(TavikEventBatch::fromJson(badVersion), JsonError);
    Json badEvent = json;
    badEvent["events"][1]["originSequence"] = -2;
    EXPECT_THROW(TavikEventBatch::fromJson(badEvent), JsonError);
}

TEST(TavikEventBatchTest, EncodesFiveSortedKeys) {
    const TavikEventBatch batch(std::nullopt, TavikDeviceID(macText), 1, 1, events({1}));
    const std::string text = encodeJson(toJson(batch));
    const std::string prefix = R"({"deviceID":")" + std::string(macText) + R"(","events":[{)";
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    const std::string suffix = R"(}],"id":"events_)" + std::string(macText) + R"(_1-1","protocolVersion":1,"schemaVersion":1})";
    ASSERT_GE(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    EXPECT_EQ(TavikEventBatch::fromJson(parseJson(text)), batch);
}

TEST(TavikProtocolErrorTest, CasesKeepTheirOrderAndNames) {
    const std::vector<std::pair<Kind, const char *>> cases = {
        {Kind::emptyBatch, "emptyBatch"},
        {Kind::mixedDeviceBatch, "mixedDeviceBatch"},
        {Kind::duplicateEventID, "duplicateEventID"},
        {Kind::duplicateSequence, "duplicateSequence"},
        {Kind::nonContiguousBatch, "nonContiguousBatch"},
        {Kind::invalidFrontier, "invalidFrontier"},
        {Kind::invalidArtifactSet, "invalidArtifactSet"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(cases[i].first), i);
        EXPECT_STREQ(TavikProtocolError(cases[i].first).what(), cases[i].second);
    }
    EXPECT_EQ(TavikProtocolError(Kind::emptyBatch), TavikProtocolError(Kind::emptyBatch));
    EXPECT_FALSE(TavikProtocolError(Kind::emptyBatch) == TavikProtocolError(Kind::invalidFrontier));
}

// MARK: Sequence scans

SequenceScan referenceScan(std::vector<std::uint64_t> sequences, std::uint64_t startingAfter) {
    std::set<std::uint64_t> kept;
    for (std::uint64_t s : sequences) {
        if (s > startingAfter) kept.insert(s);
    }
    if (kept.empty()) return SequenceScan(startingAfter, startingAfter, {});
    std::uint64_t through = startingAfter;
    std::vector<SequenceGap> gaps;
    for (std::uint64_t s : kept) {
        if (s == through + 1) {
            through = s;
        } else {
            gaps.push_back({through + 1, s - 1});
            break;
        }
    }
    return SequenceScan(*kept.rbegin(), through, gaps);
}

TEST(SequenceScanTest, ScansTheStoredNumbers) {
    struct Case {
        std::vector<std::uint64_t> sequences;
        std::uint64_t startingAfter;
        SequenceScan expected;
    };
    const std::uint64_t m = maxSequence;
    const std::vector<Case> cases = {
        {{1, 2, 3}, 0, {3, 3, {}}},
        {{2, 3}, 0, {3, 0, {{1, 1}}}},
        {{1, 2, 5, 9}, 0, {9, 2, {{3, 4}}}},
        {{3, 4, 4, 6}, 3, {6, 4, {{5, 5}}}},
        {{1, 2, 3}, 5, {5, 5, {}}},
        {{}, 0, {0, 0, {}}},
        {{9, 1, 3, 2, 2, 1}, 0, {9, 3, {{4, 8}}}},
        {{m}, m, {m, m, {}}},
        {{1, 2}, m, {m, m, {}}},
        {{m, m - 1}, m - 2, {m, m, {}}},
        {{m}, m - 2, {m, m - 2, {{m - 1, m - 1}}}},
        {{m}, 0, {m, 0, {{1, m - 1}}}},
        {{0, 0}, 0, {0, 0, {}}},
    };
    for (const Case &c : cases) {
        const SequenceScan scan(c.sequences, c.startingAfter);
        EXPECT_EQ(scan, c.expected) << "starting after " << c.startingAfter << ", " << c.sequences.size()
                                    << " numbers";
        EXPECT_EQ(scan.isContiguous(), c.expected.gaps.empty());
    }
}

TEST(SequenceScanTest, MatchesTheSortAndWalkDefinitionOnRandomInput) {
    std::mt19937_64 random(20240501);
    for (int round = 0; round < 2000; ++round) {
        const std::uint64_t base = round % 7 == 0 ? maxSequence - 40 : random() % 1000;
        const std::size_t count = random() % 70;
        std::vector<std::uint64_t> sequences;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t offset = random() % 48;
            sequences.push_back(offset > maxSequence - base ? maxSequence : base + offset);
        }
        const std::uint64_t startingAfter = base + random() % 8 - (base >= 4 ? 4 : 0);
        ASSERT_EQ(SequenceScan(sequences, startingAfter), referenceScan(sequences, startingAfter))
            << "round " << round;
    }
}

TEST(SequenceScanTest, CodesAsJson) {
    const SequenceScan scan(std::vector<std::uint64_t>{1, 2, 5, 9}, 0);
    const std::string text = encodeJson(toJson(scan));
    EXPECT_EQ(text, R"({"contiguousThrough":2,"gaps":[{"first":3,"last":4}],"highestObserved":9})");
    EXPECT_EQ(SequenceScan::fromJson(parseJson(text)), scan);
    EXPECT_EQ(SequenceScan::fromJson(parseJson(R"({"contiguousThrough":18446744073709551615,"gaps":[],)"
                                               R"("highestObserved":18446744073709551615})")),
              SequenceScan(maxSequence, maxSequence, {}));
    for (const char *bad : {R"({"contiguousThrough":2,"highestObserved":9})",
                            R"({"contiguousThrough":2,"gaps":[{"first":3}],"highestObserved":9})",
                            R"({"contiguousThrough":-1,"gaps":[],"highestObserved":9})"}) {
        EXPECT_THROW(SequenceScan::fromJson(parseJson(bad)), JsonError) << bad;
    }
}

// MARK: Round trips

class RandomEvents {
public:
    explicit RandomEvents(std::uint64_t seed) : random_(seed) {}

    TavikEvent event() {
        TavikEvent e;
        for (auto &byte : e.id.bytes) byte = static_cast<std::uint8_t>(random_());
        e.originDeviceID = TavikDeviceID(text());
        e.originSequence = pick(4) == 0 ? maxSequence - pick(3) : random_() >> pick(64);
        e.observedAt = Date(number());
        e.recordedAt = Date(number());
        if (coin()) e.observedTimeZoneIdentifier = text();
        e.source = text();
        e.kind = text();
        e.sourceHash = text();
        e.payload.resize(pick(40));
        for (auto &byte : e.payload) byte = static_cast<std::uint8_t>(random_());
        return e;
    }

    TavikEventPayload payload() {
        TavikEventPayload p;
        for (auto *field : {&p.appName, &p.bundleID, &p.windowTitle, &p.url, &p.text, &p.locationName,
                            &p.mapAddress, &p.poiCategory, &p.mapProvider, &p.mapResultIdentifier}) {
            if (coin()) *field = text();
        }
        for (auto *field : {&p.latitude, &p.longitude, &p.horizontalAccuracy}) {
            if (coin()) *field = number();
        }
        if (coin()) p.sessionEnd = Date(number());
        if (coin()) {
            TavikEventMetrics m;
            for (auto *field : {&m.steps, &m.coreSleepMinutes, &m.deepSleepMinutes, &m.remSleepMinutes,
                                &m.awakeMinutes, &m.screenMinutes}) {
                if (coin()) *field = static_cast<std::int64_t>(random_() >> pick(64));
            }
            if (coin()) m.steps = std::numeric_limits<std::int64_t>::min();
            for (auto *field : {&m.distanceKm, &m.activeEnergyKcal, &m.sleepHours}) {
                if (coin()) *field = number();
            }
            p.metrics = m;
        }
        return p;
    }

private:
    std::uint64_t pick(std::uint64_t bound) { return random_() % bound; }
    bool coin() { return pick(2) == 0; }

    double number() {
        switch (pick(6)) {
        case 0: return static_cast<double>(static_cast<std::int64_t>(random_() % 2000000000) - 1000000000);
        case 1: return std::uniform_real_distribution<double>(-1e9, 1e9)(random_);
        case 2: return std::uniform_real_distribution<double>(0, 1)(random_) * 1e-6;
        case 3: return std::uniform_real_distribution<double>(1e15, 1e20)(random_);
        case 4: return 736214400.0 + static_cast<double>(pick(1000)) / 1000.0;
        default: return -0.1 * static_cast<double>(pick(100));
        }
    }

    std::string text() {
        static const std::vector<std::string> pieces = {
            "a", "Z", "9", " ", "_", "-", "\"", "\\", "/", "\n", "\t", std::string(1, '\x01'), "日记", "é",
            "e\xCC\x81", "😀", "\xE2\x80\xA8", "mac_", "Asia/Shanghai", "\xEF\xBB\xBF"};
        std::string result;
        for (std::uint64_t i = pick(8); i > 0; --i) result += pieces[pick(pieces.size())];
        return result;
    }

    std::mt19937_64 random_;
};

TEST(EventRoundTripTest, RandomValuesSurviveEncodeAndDecode) {
    RandomEvents random(7);
    for (int i = 0; i < 500; ++i) {
        const TavikEvent e = random.event();
        const std::string text = encodeJson(toJson(e));
        const TavikEvent decoded = TavikEvent::fromJson(parseJson(text));
        ASSERT_EQ(decoded, e) << text;
        // Doubles and texts come back bit for bit, not just equal.
        ASSERT_EQ(decoded.originDeviceID.rawValue, e.originDeviceID.rawValue);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(decoded.observedAt.t2001), std::bit_cast<std::uint64_t>(e.observedAt.t2001));
        ASSERT_EQ(encodeJson(toJson(decoded)), text);

        const TavikEventPayload payload = random.payload();
        const std::string payloadText = encodeJson(toJson(payload));
        const TavikEventPayload decodedPayload = TavikEventPayload::fromJson(parseJson(payloadText));
        ASSERT_EQ(decodedPayload, payload) << payloadText;
        ASSERT_EQ(encodeJson(toJson(decodedPayload)), payloadText);
    }
}

TEST(EventRoundTripTest, RandomBatchesSurviveEncodeAndDecode) {
    RandomEvents random(11);
    for (int round = 0; round < 20; ++round) {
        const TavikDeviceID device("mac_" + std::to_string(round) + "日");
        std::vector<TavikEvent> batchEvents;
        const std::uint64_t first = 1 + static_cast<std::uint64_t>(round) * 1000;
        for (std::uint64_t i = 0; i < 1 + static_cast<std::uint64_t>(round) * 6; ++i) {
            TavikEvent e = random.event();
            e.originDeviceID = device;
            e.originSequence = first + i;
            batchEvents.push_back(e);
        }
        std::reverse(batchEvents.begin(), batchEvents.end());
        const TavikEventBatch batch(std::nullopt, device, 1, 1, batchEvents);
        const std::string text = encodeJson(toJson(batch));
        const TavikEventBatch decoded = TavikEventBatch::fromJson(parseJson(text));
        ASSERT_EQ(decoded, batch);
        ASSERT_EQ(std::hash<TavikEventBatch>{}(decoded), std::hash<TavikEventBatch>{}(batch));
        ASSERT_EQ(encodeJson(toJson(decoded)), text);
    }
}

}  // namespace
}  // namespace ZurevEdaveCore
