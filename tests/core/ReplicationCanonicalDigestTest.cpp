#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/CanonicalDigest.h"
#include "platform/Crypto.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

Uuid uuidNumber(int n) {
    Uuid uuid;
    uuid.bytes[15] = static_cast<std::uint8_t>(n);
    uuid.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    return uuid;
}

TavikEvent sampleEvent(int n = 10) {
    TavikEvent event;
    event.id = uuidNumber(n);
    event.originDeviceID = TavikDeviceID("mac_a");
    event.originSequence = 7;
    event.observedAt = Date::fromUnix(1.0);
    event.recordedAt = Date::fromUnix(0.0);
    event.source = "mac";
    event.kind = "app.session";
    event.sourceHash = "h";
    event.payload = bytesOf("{}");
    return event;
}

StateOperation sampleOperation(int n = 11) {
    StateOperation operation;
    operation.id = uuidNumber(n);
    operation.actorDeviceID = TavikDeviceID("mac_a");
    operation.originSequence = 2;
    operation.clock = HybridLogicalClock(1700, 3, TavikDeviceID("mac_b"));
    operation.causalFrontier = InputFrontier({{"mac_a", 5}}, {{"mac_b", 1}});
    operation.targetID = "t";
    operation.fieldKey = "f";
    operation.operationType = "shared.record.upsert";
    operation.payload = bytesOf("x");
    return operation;
}

// Splits an entry into its length-prefixed fields, each kept as "<n>:<text>".
std::vector<std::string> fields(const std::string &entry) {
    std::vector<std::string> result;
    std::size_t at = 0;
    while (at < entry.size()) {
        const std::size_t colon = entry.find(':', at);
        const std::size_t length = std::stoul(entry.substr(at, colon - at));
        result.push_back(entry.substr(at, colon + 1 + length - at));
        at = colon + 1 + length;
    }
    return result;
}

}  // namespace

TEST(CanonicalStateDigestTest, EmptyStateIsTheHashOfTheHeader) {
    EXPECT_EQ(CanonicalStateDigest::make({}, {}, {}, {}),
              "32c8002d9e22611f2211225526b9bd5453dc8daccc06dcdd3d93572fa50c900a");
    EXPECT_EQ(CanonicalStateDigest::makeFromIdentifiers({}, {}, {}, {}),
              "32c8002d9e22611f2211225526b9bd5453dc8daccc06dcdd3d93572fa50c900a");
}

TEST(CanonicalStateDigestTest, DigestTextLayout) {
    const std::string expected =
        "tavik-canonical-state-v1\n"
        "event|36:00000000-0000-0000-0000-00000000000a5:mac_a1:716:3ff00000000000001:05:<nil>3:mac11:app.session1:h"
        "64:44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a\n"
        "operation|36:00000000-0000-0000-0000-00000000000b5:mac_a1:24:17001:35:mac_b1:t1:f20:shared.record.upsert"
        "19:e:mac_a=5;o:mac_b=1"
        "64:2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881\n"
        "artifact|A\n"
        "artifact|B\n"
        "frontier|mac_a:events|3\n"
        "frontier|mac_a:operations|0";
    const CanonicalStateDigest::FrontierMap frontiers{{"mac_a:operations", 0}, {"mac_a:events", 3}};
    EXPECT_EQ(CanonicalStateDigest::digestText({sampleEvent()}, {sampleOperation()}, {"B", "A"}, frontiers), expected);
    EXPECT_EQ(CanonicalStateDigest::make({sampleEvent()}, {sampleOperation()}, {"B", "A"}, frontiers),
              ZurevEdavePlatform::Crypto::sha256Hex(expected));
}

TEST(CanonicalStateDigestTest, InstantsAreDoubleBitPatternsSince1970) {
    auto observedField = [](Date date) {
        TavikEvent event = sampleEvent();
        event.observedAt = date;
        return fields(CanonicalStateDigest::eventEntry(event)).at(3);
    };
    EXPECT_EQ(observedField(Date::fromUnix(0.0)), "1:0");
    EXPECT_EQ(observedField(Date::fromUnix(1.0)), "16:3ff0000000000000");
    EXPECT_EQ(observedField(Date::fromUnix(-1.0)), "16:bff0000000000000");
    EXPECT_GE(observedField(Date::fromUnix(-86400.5)).at(3), '8');
    // The 2001 reference date is 978307200 s after 1970.
    EXPECT_EQ(observedField(Date(0.0)), "16:41cd27e440000000");
}

TEST(CanonicalStateDigestTest, MissingTimeZoneReadsAsNilText) {
    TavikEvent withoutZone = sampleEvent();
    TavikEvent nilText = sampleEvent();
    nilText.observedTimeZoneIdentifier = "<nil>";
    EXPECT_EQ(CanonicalStateDigest::eventEntry(withoutZone), CanonicalStateDigest::eventEntry(nilText));
    TavikEvent zoned = sampleEvent();
    zoned.observedTimeZoneIdentifier = "Asia/Shanghai";
    EXPECT_NE(CanonicalStateDigest::eventEntry(zoned).find("13:Asia/Shanghai"), std::string::npos);
}

TEST(CanonicalStateDigestTest, InputOrderDoesNotMatter) {
    std::vector<TavikEvent> events;
    std::vector<StateOperation> operations;
    for (int i = 0; i < 40; ++i) {
        TavikEvent event = sampleEvent(100 + i);
        event.originSequence = static_cast<std::uint64_t>(i + 1);
        event.kind = i % 3 == 0 ? "地点.访问" : "app.session";
        events.push_back(event);
        StateOperation operation = sampleOperation(300 + i);
        operation.originSequence = static_cast<std::uint64_t>(i + 1);
        operations.push_back(operation);
    }
    std::vector<std::string> artifacts = {"r3", "r1", "r2", "修订"};
    const CanonicalStateDigest::FrontierMap frontiers{{"mac_b:events", 4}, {"mac_a:events", 40}};
    const std::string digest = CanonicalStateDigest::make(events, operations, artifacts, frontiers);

    std::mt19937 random(42);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(events.begin(), events.end(), random);
        std::shuffle(operations.begin(), operations.end(), random);
        std::shuffle(artifacts.begin(), artifacts.end(), random);
        EXPECT_EQ(CanonicalStateDigest::make(events, operations, artifacts, frontiers), digest);
    }
}

TEST(CanonicalStateDigestTest, CanonicallyEqualTextsSortTheSameWhateverTheOrder) {
    // "é" precomposed and decomposed are one text; the line order must not
    // depend on which of the two arrived first.
    const std::vector<std::string> forward = {"caf\xC3\xA9", "cafe\xCC\x81", "cafz"};
    const std::vector<std::string> backward = {"cafz", "cafe\xCC\x81", "caf\xC3\xA9"};
    EXPECT_EQ(CanonicalStateDigest::make({}, {}, forward, {}), CanonicalStateDigest::make({}, {}, backward, {}));
}

TEST(CanonicalStateDigestTest, EveryFieldEntersTheDigest) {
    const CanonicalStateDigest::FrontierMap frontiers{{"mac_a:events", 3}};
    const std::string base = CanonicalStateDigest::make({sampleEvent()}, {sampleOperation()}, {"A"}, frontiers);

    const std::vector<std::function<void(TavikEvent &)>> eventChanges = {
        [](TavikEvent &e) { e.id = uuidNumber(99); },
        [](TavikEvent &e) { e.originDeviceID = TavikDeviceID("mac_b"); },
        [](TavikEvent &e) { e.originSequence = 8; },
        [](TavikEvent &e) { e.observedAt = Date(e.observedAt.t2001 + 1e-6); },
        [](TavikEvent &e) { e.recordedAt = Date::fromUnix(2.0); },
        [](TavikEvent &e) { e.observedTimeZoneIdentifier = "UTC"; },
        [](TavikEvent &e) { e.source = "ios"; },
        [](TavikEvent &e) { e.kind = "app.sessio"; },
        [](TavikEvent &e) { e.sourceHash = "g"; },
        [](TavikEvent &e) { e.payload = bytesOf("{ }"); },
    };
    for (std::size_t i = 0; i < eventChanges.size(); ++i) {
        TavikEvent event = sampleEvent();
        eventChanges[i](event);
        EXPECT_NE(CanonicalStateDigest::make({event}, {sampleOperation()}, {"A"}, frontiers), base) << "event " << i;
    }

    const std::vector<std::function<void(StateOperation &)>> operationChanges = {
        [](StateOperation &o) { o.id = uuidNumber(98); },
        [](StateOperation &o) { o.actorDeviceID = TavikDeviceID("mac_c"); },
        [](StateOperation &o) { o.originSequence = 3; },
        [](StateOperation &o) { o.clock.physicalMilliseconds = 1701; },
        [](StateOperation &o) { o.clock.logicalCounter = 4; },
        [](StateOperation &o) { o.clock.deviceID = TavikDeviceID("mac_a"); },
        [](StateOperation &o) {
            o.causalFrontier = InputFrontier({{"mac_a", 6}}, {{"mac_b", 1}});
        },
        [](StateOperation &o) { o.targetID = "u"; },
        [](StateOperation &o) { o.fieldKey = "g"; },
        [](StateOperation &o) { o.operationType = "object.tombstone"; },
        [](StateOperation &o) { o.payload = bytesOf("y"); },
    };
    for (std::size_t i = 0; i < operationChanges.size(); ++i) {
        StateOperation operation = sampleOperation();
        operationChanges[i](operation);
        EXPECT_NE(CanonicalStateDigest::make({sampleEvent()}, {operation}, {"A"}, frontiers), base)
            << "operation " << i;
    }

    EXPECT_NE(CanonicalStateDigest::make({sampleEvent()}, {sampleOperation()}, {"B"}, frontiers), base);
    EXPECT_NE(CanonicalStateDigest::make({sampleEvent()}, {sampleOperation()}, {"A"}, {{"mac_a:events", 4}}), base);
    EXPECT_NE(CanonicalStateDigest::make({sampleEvent()}, {sampleOperation()}, {"A"}, {{"mac_b:events", 3}}), base);
}

TEST(CanonicalStateDigestTest, DuplicatesStayDuplicates) {
    const std::string once = CanonicalStateDigest::make({sampleEvent()}, {}, {}, {});
    const std::string twice = CanonicalStateDigest::make({sampleEvent(), sampleEvent()}, {}, {}, {});
    EXPECT_NE(once, twice);
    const std::string text = CanonicalStateDigest::digestText({sampleEvent(), sampleEvent()}, {}, {}, {});
    const std::string line = "event|" + CanonicalStateDigest::eventEntry(sampleEvent());
    EXPECT_EQ(text, "tavik-canonical-state-v1\n" + line + "\n" + line);
}

TEST(CanonicalStateDigestTest, IdentifierDigestHasTheSameShape) {
    const std::string expected =
        "tavik-canonical-state-v1\nevent|e1\nevent|e2\noperation|o1\nartifact|a1\n"
        "frontier|mac_a:events|0";
    EXPECT_EQ(CanonicalStateDigest::makeFromIdentifiers({"e2", "e1"}, {"o1"}, {"a1"}, {{"mac_a:events", 0}}),
              ZurevEdavePlatform::Crypto::sha256Hex(expected));
}

namespace {

// Ids that differ in every position, with bytes on both sides of 0x80, so an
// order by any part of the id other than all its bytes in turn shows.
std::vector<Uuid> mixedIDs(std::mt19937_64 &random, std::size_t count) {
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < count; ++i) {
        Uuid id;
        for (auto &byte : id.bytes) byte = static_cast<std::uint8_t>(random());
        ids.push_back(id);
    }
    // Pairs equal up to one byte, at the start, at both sides of the middle
    // and at the end.
    for (const std::size_t position : {0u, 7u, 8u, 15u}) {
        Uuid low = ids[position];
        Uuid high = low;
        low.bytes[position] = 0x7f;
        high.bytes[position] = 0x80;
        ids.push_back(low);
        ids.push_back(high);
    }
    return ids;
}

// The digest text as its definition reads: every line built, all sorted.
std::string expectedText(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &operations) {
    std::vector<std::string> eventLines, operationLines;
    for (const auto &event : events) eventLines.push_back("event|" + CanonicalStateDigest::eventEntry(event));
    for (const auto &operation : operations)
        operationLines.push_back("operation|" + CanonicalStateDigest::operationEntry(operation));
    std::sort(eventLines.begin(), eventLines.end());
    std::sort(operationLines.begin(), operationLines.end());
    std::string text(CanonicalStateDigest::header);
    for (const auto *lines : {&eventLines, &operationLines})
        for (const std::string &line : *lines) text += "\n" + line;
    return text;
}

CanonicalStateDigest::EventEntryFields fieldsOf(const TavikEvent &event, std::array<char, 36> &id,
                                                std::array<char, 64> &payloadHash) {
    CanonicalStateDigest::EventEntryFields fields;
    fields.lowercaseID = CanonicalStateDigest::lowercaseIDText(event.id.bytes, id);
    fields.originDeviceID = event.originDeviceID.rawValue;
    fields.originSequence = event.originSequence;
    fields.observedAt = event.observedAt;
    fields.recordedAt = event.recordedAt;
    fields.observedTimeZoneIdentifier = event.observedTimeZoneIdentifier;
    fields.source = event.source;
    fields.kind = event.kind;
    fields.sourceHash = event.sourceHash;
    fields.payloadSha256Hex = CanonicalStateDigest::sha256Text(
        std::string_view(reinterpret_cast<const char *>(event.payload.data()), event.payload.size()), payloadHash);
    return fields;
}

}  // namespace

TEST(CanonicalStateDigestTest, LinesFollowAllIdBytesAndLongTextsHashWhole) {
    std::mt19937_64 random(7);
    std::vector<TavikEvent> events;
    std::vector<StateOperation> operations;
    const TavikDeviceID devices[] = {TavikDeviceID("mac_a"), TavikDeviceID("iphone_b"), TavikDeviceID("mac_c")};
    // Source hashes of every length an event's line keeps or reads from the
    // event itself.
    const std::size_t sourceHashLengths[] = {0, 63, 64, 65, 300};
    for (const Uuid &id : mixedIDs(random, 600)) {
        TavikEvent event = sampleEvent();
        event.id = id;
        event.originDeviceID = devices[random() % 3];
        event.originSequence = random() % 1000 + 1;
        event.sourceHash = std::string(sourceHashLengths[random() % 5], static_cast<char>('a' + random() % 26));
        events.push_back(event);
        StateOperation operation = sampleOperation();
        operation.id = id;
        operation.originSequence = random() % 1000 + 1;
        operations.push_back(operation);
    }
    // One id twice with different entries: its lines keep the text order.
    events.push_back(events[3]);
    events.back().kind = "app.a";
    std::shuffle(events.begin(), events.end(), random);

    const std::string expected = expectedText(events, operations);
    // Long enough that the text runs over many pieces of the hash.
    ASSERT_GT(expected.size(), 200u * 1024u);
    EXPECT_EQ(CanonicalStateDigest::digestText(events, operations, {}, {}), expected);
    EXPECT_EQ(CanonicalStateDigest::make(events, operations, {}, {}), ZurevEdavePlatform::Crypto::sha256Hex(expected));
}

// Enough entries that the text is hashed on a second thread as it is written.
TEST(CanonicalStateDigestTest, BuilderGivesWhatMakeGivesAcrossPiecesAndForHugeEntries) {
    std::mt19937_64 random(9);
    std::vector<TavikEvent> events;
    for (const Uuid &id : mixedIDs(random, 6000)) {
        TavikEvent event = sampleEvent();
        event.id = id;
        event.sourceHash = std::string(250, 's');
        events.push_back(event);
    }
    // Entries larger than a piece of the builder's store, first and later.
    events.front().sourceHash = std::string(1536 * 1024, 'a');
    events[2000].sourceHash = std::string(3 * 1024 * 1024, 'b');
    events.push_back(events[10]);

    CanonicalStateDigest::Builder builder;
    CanonicalStateDigest::Builder textBuilder;
    std::array<char, 36> id;
    std::array<char, 64> payloadHash;
    for (const TavikEvent &event : events) {
        builder.addEvent(event.id.bytes, fieldsOf(event, id, payloadHash));
        textBuilder.addEvent(event.id.bytes, fieldsOf(event, id, payloadHash));
    }
    const CanonicalStateDigest::FrontierMap frontiers{{"mac_a:events", 4001}};
    const std::string text = CanonicalStateDigest::digestText(events, {}, {"A"}, frontiers);
    EXPECT_EQ(textBuilder.finishText({"A"}, frontiers), text);
    const std::string digest = ZurevEdavePlatform::Crypto::sha256Hex(text);
    EXPECT_EQ(builder.finish({"A"}, frontiers), digest);
    EXPECT_EQ(CanonicalStateDigest::make(events, {}, {"A"}, frontiers), digest);
}
