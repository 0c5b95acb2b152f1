#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/LANReplication.h"
#include "core/SecureReplicationIO.h"
#include "platform/Crypto.h"

using namespace ZurevEdaveCore;
using namespace ZurevEdaveCore::LANReplication;
using ZurevEdavePlatform::bytesOf;

namespace {

const std::string kSource = "mac_00000000-0000-4000-8000-000000000001";

Packet validPacket() {
    Packet packet;
    packet.sourceDeviceID = kSource;
    packet.stream = "Events";
    packet.objectID = "event_batch_1";
    packet.totalLength = 3;
    packet.chunkIndex = 0;
    packet.chunkCount = 1;
    packet.bytes = bytesOf("abc");
    return packet;
}

Packet chunk(std::string_view objectID, std::int64_t index, std::int64_t count, std::int64_t total,
             std::string_view bytes) {
    Packet packet = validPacket();
    packet.objectID = std::string(objectID);
    packet.chunkIndex = index;
    packet.chunkCount = count;
    packet.totalLength = total;
    packet.bytes = bytesOf(bytes);
    return packet;
}

bool isIOError(const std::function<void()> &call, ReplicationIOError::Kind kind) {
    try {
        call();
    } catch (const ReplicationIOError &error) {
        return error.kind() == kind;
    }
    return false;
}

}  // namespace

TEST(LANReplicationProtocol, ChunkingByObjectLength) {
    struct Case {
        std::size_t length;
        std::optional<std::size_t> packets;
        std::size_t lastChunk;
    };
    const std::vector<Case> cases = {
        {1, 1, 1},
        {49'152, 1, 49'152},
        {49'153, 2, 1},
        {16'777'216, 342, 16'777'216 - 341 * 49'152},
        {16'777'217, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        std::string bytes(c.length, 'x');
        for (std::size_t i = 0; i < bytes.size(); i += 4099) bytes[i] = char('a' + i % 23);
        const auto packets = packetsForObject(bytes, kSource, "Events", "obj");
        ASSERT_EQ(packets.has_value(), c.packets.has_value());
        if (!packets) continue;
        ASSERT_EQ(packets->size(), *c.packets);
        EXPECT_EQ(packets->back().bytes.size(), c.lastChunk);
        // Every chunk but the last is full, all carry the same header, and
        // putting them back gives the object.
        Reassembly reassembly;
        std::optional<Bytes> whole;
        for (std::size_t i = 0; i < packets->size(); ++i) {
            const Packet &p = (*packets)[i];
            EXPECT_EQ(p.chunkIndex, std::int64_t(i));
            EXPECT_EQ(p.chunkCount, std::int64_t(*c.packets));
            EXPECT_EQ(p.totalLength, std::int64_t(c.length));
            if (i + 1 < packets->size()) {
                EXPECT_EQ(p.bytes.size(), chunkSize);
            }
            EXPECT_NO_THROW(validate(p));
            whole = reassembly.add(p, kSource);
            EXPECT_EQ(whole.has_value(), i + 1 == packets->size());
        }
        ASSERT_TRUE(whole);
        EXPECT_TRUE(*whole == bytesOf(bytes));
    }
}

TEST(LANReplicationProtocol, PacketJsonHasSortedKeysAndStrictFields) {
    const Packet packet = validPacket();
    EXPECT_EQ(packet.encoded(),
              "{\"bytes\":\"YWJj\",\"chunkCount\":1,\"chunkIndex\":0,\"objectID\":\"event_batch_1\","
              "\"protocolVersion\":1,\"sourceDeviceID\":\"" +
                  kSource + "\",\"stream\":\"Events\",\"totalLength\":3}");
    EXPECT_EQ(Packet::decode(bytesOf(packet.encoded())), packet);

    Json extra = toJson(packet);
    extra["note"] = "ignored";
    EXPECT_EQ(Packet::fromJson(extra), packet);

    for (const char *key : {"bytes", "chunkCount", "chunkIndex", "objectID", "protocolVersion", "sourceDeviceID",
                            "stream", "totalLength"}) {
        Json missing = toJson(packet);
        missing.erase(key);
        EXPECT_THROW(Packet::fromJson(missing), ZurevEdavePlatform::JsonError) << key;
    }
    Json badBase64 = toJson(packet);
    badBase64["bytes"] = "YWJj\n";
    EXPECT_THROW(Packet::fromJson(badBase64), ZurevEdavePlatform::JsonError);
    EXPECT_THROW(Packet::decode(bytesOf("not json")), ZurevEdavePlatform::JsonError);
}

TEST(LANReplicationProtocol, FramesAreTakenFromTheFrontOfTheBuffer) {
    const Bytes a = frame("first");
    const Bytes b = frame("second");
    const Bytes end = endMarkerFrame();
    EXPECT_EQ(end, Bytes(4, 0));

    // End markers between and after frames are skipped.
    Bytes buffer;
    for (const Bytes *part : {&end, &a, &end, &end, &b, &end}) buffer.insert(buffer.end(), part->begin(), part->end());
    auto result = takeFrames(buffer);
    ASSERT_EQ(result.payloads.size(), 2u);
    EXPECT_EQ(result.payloads[0], bytesOf("first"));
    EXPECT_EQ(result.payloads[1], bytesOf("second"));
    EXPECT_FALSE(result.oversized);
    EXPECT_TRUE(buffer.empty());

    // A frame split across messages waits for the rest.
    buffer.assign(b.begin(), b.begin() + 7);
    EXPECT_TRUE(takeFrames(buffer).payloads.empty());
    EXPECT_EQ(buffer.size(), 7u);
    buffer.insert(buffer.end(), b.begin() + 7, b.end());
    result = takeFrames(buffer);
    ASSERT_EQ(result.payloads.size(), 1u);
    EXPECT_TRUE(buffer.empty());

    // Fewer than four bytes wait as well.
    buffer = {0, 0};
    EXPECT_TRUE(takeFrames(buffer).payloads.empty());
    EXPECT_EQ(buffer.size(), 2u);
}

TEST(LANReplicationProtocol, FrameLengthLimit) {
    // 16,777,216 is a length a receiver waits for.
    Bytes buffer = {0x01, 0x00, 0x00, 0x00, 'x'};
    auto result = takeFrames(buffer);
    EXPECT_FALSE(result.oversized);
    EXPECT_EQ(buffer.size(), 5u);

    // 16,777,217 drops everything buffered, including bytes after the length,
    // but frames before it are still handed over.
    const Bytes before = frame("kept");
    buffer = before;
    for (std::uint8_t byte : std::initializer_list<std::uint8_t>{0x01, 0x00, 0x00, 0x01, 'y', 'z'}) {
        buffer.push_back(byte);
    }
    const Bytes after = frame("lost");
    buffer.insert(buffer.end(), after.begin(), after.end());
    result = takeFrames(buffer);
    EXPECT_TRUE(result.oversized);
    ASSERT_EQ(result.payloads.size(), 1u);
    EXPECT_EQ(result.payloads[0], bytesOf("kept"));
    EXPECT_TRUE(buffer.empty());
}

TEST(LANReplicationProtocol, PacketValidation) {
    struct Case {
        const char *name;
        std::function<void(Packet &)> change;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"as sent", [](Packet &) {}, true},
        {"512 chunks", [](Packet &p) { p.chunkCount = 512, p.chunkIndex = 511; }, true},
        {"largest object", [](Packet &p) { p.totalLength = 16'777'216; }, true},
        {"index equals count", [](Packet &p) { p.chunkIndex = p.chunkCount; }, false},
        {"negative index", [](Packet &p) { p.chunkIndex = -1; }, false},
        {"no chunks", [](Packet &p) { p.chunkCount = 0; }, false},
        {"513 chunks", [](Packet &p) { p.chunkCount = 513; }, false},
        {"empty object", [](Packet &p) { p.totalLength = 0; }, false},
        {"object too long", [](Packet &p) { p.totalLength = 16'777'217; }, false},
        {"empty id", [](Packet &p) { p.objectID.clear(); }, false},
        {"lower-case stream", [](Packet &p) { p.stream = "events"; }, false},
        {"unknown stream", [](Packet &p) { p.stream = "Backups"; }, false},
        {"version 2", [](Packet &p) { p.protocolVersion = 2; }, false},
        // Relayed: its origin is proven once the object is complete.
        {"third device", [](Packet &p) { p.sourceDeviceID = "mac_00000000-0000-4000-8000-000000000003"; }, true},
        {"no source device", [](Packet &p) { p.sourceDeviceID.clear(); }, false},
        {"a full chunk", [](Packet &p) { p.bytes.assign(chunkSize, 'x'), p.totalLength = chunkSize; }, true},
        {"a chunk above the chunk size",
         [](Packet &p) { p.bytes.assign(chunkSize + 1, 'x'), p.totalLength = chunkSize + 1; }, false},
    };
    for (const Case &c : cases) {
        Packet packet = validPacket();
        c.change(packet);
        if (c.valid) {
            EXPECT_NO_THROW(validate(packet)) << c.name;
        } else {
            EXPECT_TRUE(isIOError([&] { validate(packet); }, ReplicationIOError::Kind::invalidObjectPath)) << c.name;
        }
    }
}

TEST(LANReplicationProtocol, ReassemblyInAnyOrderAndRepeatedChunks) {
    Reassembly reassembly;
    EXPECT_FALSE(reassembly.add(chunk("o", 2, 3, 7, "fg"), kSource));
    EXPECT_FALSE(reassembly.add(chunk("o", 0, 3, 7, "abc"), kSource));
    // The same chunk again changes nothing.
    EXPECT_FALSE(reassembly.add(chunk("o", 0, 3, 7, "abc"), kSource));
    EXPECT_EQ(reassembly.incomingObjects().at(objectKey(kSource, "Events", "o")).receivedBytes, 5);
    // Identical bytes under another header are ignored, too.
    EXPECT_FALSE(reassembly.add(chunk("o", 0, 4, 9, "abc"), kSource));
    const auto whole = reassembly.add(chunk("o", 1, 3, 7, "de"), kSource);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, bytesOf("abcdefg"));
    EXPECT_TRUE(reassembly.incomingObjects().empty());
}

TEST(LANReplicationProtocol, ReassemblyFailuresDropTheObject) {
    using Kind = ReplicationIOError::Kind;
    struct Case {
        const char *name;
        std::vector<Packet> before;
        Packet failing;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"different bytes for a held chunk",
         {chunk("o", 0, 2, 6, "abc")},
         chunk("o", 0, 2, 6, "abd"),
         Kind::immutableObjectCollision},
        {"another header", {chunk("o", 0, 2, 6, "abc")}, chunk("o", 1, 3, 6, "def"), Kind::immutableObjectCollision},
        {"sizes exceed the total", {chunk("o", 0, 3, 5, "abc")}, chunk("o", 1, 3, 5, "def"), Kind::invalidObjectPath},
        {"sizes fall short of the total",
         {chunk("o", 0, 2, 9, "abc")},
         chunk("o", 1, 2, 9, "def"),
         Kind::invalidObjectPath},
    };
    for (const Case &c : cases) {
        Reassembly reassembly;
        for (const Packet &p : c.before) reassembly.add(p, kSource);
        EXPECT_TRUE(isIOError([&] { reassembly.add(c.failing, kSource); }, c.kind)) << c.name;
        EXPECT_TRUE(reassembly.incomingObjects().empty()) << c.name;
    }
    try {
        Reassembly reassembly;
        reassembly.add(chunk("the-id", 0, 2, 6, "abc"), kSource);
        reassembly.add(chunk("the-id", 0, 2, 6, "xyz"), kSource);
        FAIL();
    } catch (const ReplicationIOError &error) {
        EXPECT_EQ(error.objectID(), "the-id");
    }
}

// Many peers each opening many large objects and finishing none: what is
// held stays under the per-peer and total caps, a peer over its cap loses its
// incomplete objects, and a peer that leaves frees what it held.
TEST(LANReplicationProtocol, IncompleteObjectsStayUnderTheCaps) {
    Reassembly reassembly;
    const std::string fullChunk(chunkSize, 'x');
    const std::int64_t largest = static_cast<std::int64_t>(maximumObjectLength);
    const std::int64_t count = (largest + std::int64_t(chunkSize) - 1) / std::int64_t(chunkSize);
    int refusals = 0;
    for (int peerIndex = 0; peerIndex < 6; ++peerIndex) {
        const std::string peer = "mac_peer-" + std::to_string(peerIndex);
        for (int object = 0; object < 4; ++object) {
            // Every chunk but the last of a 16 MiB object.
            for (std::int64_t index = 0; index + 1 < count; ++index) {
                Packet packet = chunk("o" + std::to_string(object), index, count, largest, fullChunk);
                packet.sourceDeviceID = peer;
                try {
                    EXPECT_FALSE(reassembly.add(packet, peer));
                } catch (const ReassemblyLimitError &) {
                    ++refusals;
                    EXPECT_EQ(reassembly.heldBytes(peer), 0u);
                    break;
                }
                ASSERT_LE(reassembly.heldBytes(peer), maximumIncompleteBytesPerPeer);
                ASSERT_LE(reassembly.heldBytes(), maximumIncompleteBytes);
            }
        }
    }
    EXPECT_GT(refusals, 0);
    EXPECT_GT(reassembly.heldBytes(), maximumIncompleteBytes / 2);
    for (int peerIndex = 0; peerIndex < 6; ++peerIndex) reassembly.dropPeer("mac_peer-" + std::to_string(peerIndex));
    EXPECT_EQ(reassembly.heldBytes(), 0u);
    EXPECT_TRUE(reassembly.incomingObjects().empty());

    // Under the caps an object still completes.
    EXPECT_FALSE(reassembly.add(chunk("o", 0, 2, 6, "abc"), kSource));
    EXPECT_EQ(reassembly.heldBytes(kSource), 3u);
    EXPECT_EQ(reassembly.add(chunk("o", 1, 2, 6, "def"), kSource), bytesOf("abcdef"));
    EXPECT_EQ(reassembly.heldBytes(), 0u);
}

TEST(LANReplicationProtocol, TheHandshakeKeyIsDerivedFromTheSyncKeyWithItsOwnLabel) {
    const SyncEncryptionKey key = SyncEncryptionKey::fromRawRepresentation(Bytes(32, 0x11));
    const Bytes handshake = handshakeKey(key);
    EXPECT_EQ(handshake.size(), 32u);
    EXPECT_EQ(handshake, handshakeKey(key));
    EXPECT_NE(handshake, key.bytes());
    EXPECT_EQ(handshake,
              ZurevEdavePlatform::Crypto::hkdfSha256(key.bytes(), {}, bytesOf("zurevedave-lan-handshake-v1"), 32));
    EXPECT_NE(handshake, handshakeKey(SyncEncryptionKey::fromRawRepresentation(Bytes(32, 0x12))));
}

TEST(LANReplicationProtocol, CompletedObjectsAreVerified) {
    const SyncEncryptionKey key;
    const auto object = EncryptedReplicationObject::seal(bytesOf("{\"a\":1}"), "batch-1", "event_batch", key);
    const Bytes bytes = bytesOf(object.encoded());
    const auto header = [](std::string stream, std::string id) {
        Packet packet = validPacket();
        packet.stream = std::move(stream);
        packet.objectID = std::move(id);
        return packet;
    };
    EXPECT_EQ(verifiedObject(bytes, header("Events", "batch-1"), kSource, key), object);

    EXPECT_TRUE(isIOError([&] { verifiedObject(bytes, header("Events", "batch-2"), kSource, key); },
                          ReplicationIOError::Kind::invalidObjectPath));
    EXPECT_TRUE(isIOError([&] { verifiedObject(bytes, header("Operations", "batch-1"), kSource, key); },
                          ReplicationIOError::Kind::invalidObjectPath));
    EXPECT_THROW(verifiedObject(bytes, header("Events", "batch-1"), kSource, SyncEncryptionKey()),
                 ZurevEdavePlatform::Crypto::CryptoError);
    EXPECT_THROW(verifiedObject(bytesOf("{}"), header("Events", "batch-1"), kSource, key),
                 ZurevEdavePlatform::JsonError);
}

// A peer relays another device's object: the sealed content must name that
// device as its origin, whatever the packet says.
TEST(LANReplicationProtocol, RelayedObjectsAreAcceptedOnlyWhenTheirSealedContentNamesTheirDevice) {
    const SyncEncryptionKey key;
    const std::string third = "mac_00000000-0000-4000-8000-000000000003";
    struct Case {
        const char *name;
        std::string stream;
        std::string kind;
        std::string plaintext;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"event batch of the third device", "Events", "event_batch", R"({"deviceID":")" + third + R"(","events":[]})",
         true},
        {"operation batch", "Operations", "state_operation_batch", R"({"deviceID":")" + third + R"("})", true},
        {"manifest", "Manifest", "manifest", R"({"deviceID":")" + third + R"(","revision":3})", true},
        {"artifact revision", "Artifacts", "artifact_revision", R"({"originDeviceID":")" + third + R"("})", true},
        {"a batch of the sending peer under the third device's name", "Events", "event_batch",
         R"({"deviceID":")" + std::string(kSource) + R"("})", false},
        {"an artifact naming its origin under the batch key", "Artifacts", "artifact_revision",
         R"({"deviceID":")" + third + R"("})", false},
        {"no origin at all", "Events", "event_batch", R"({"a":1})", false},
        {"origin that is no text", "Events", "event_batch", R"({"deviceID":3})", false},
        {"no JSON object", "Events", "event_batch", R"(["x"])", false},
        {"no JSON", "Events", "event_batch", "not json", false},
    };
    for (const Case &c : cases) {
        const auto object = EncryptedReplicationObject::seal(bytesOf(c.plaintext), "object-1", c.kind, key);
        Packet packet = validPacket();
        packet.sourceDeviceID = third;
        packet.stream = c.stream;
        packet.objectID = "object-1";
        if (c.accepted) {
            EXPECT_EQ(verifiedObject(bytesOf(object.encoded()), packet, kSource, key), object) << c.name;
        } else {
            EXPECT_TRUE(isIOError([&] { verifiedObject(bytesOf(object.encoded()), packet, kSource, key); },
                                  ReplicationIOError::Kind::invalidObjectPath))
                << c.name;
        }
        // The peer's own objects are its own whatever they hold.
        packet.sourceDeviceID = kSource;
        EXPECT_EQ(verifiedObject(bytesOf(object.encoded()), packet, kSource, key), object) << c.name;
    }
}

TEST(LANReplicationProtocol, DiscoveryInvitationAndIdentity) {
    const TavikDeviceID small("mac_1111");
    const TavikDeviceID large("mac_2222");
    const auto record = discoveryInfo();
    EXPECT_TRUE(shouldInvite(small, displayName(small), "mac_2222", record));
    EXPECT_FALSE(shouldInvite(large, displayName(large), "mac_1111", record));
    EXPECT_FALSE(shouldInvite(small, displayName(small), "mac_1111", record));
    EXPECT_FALSE(shouldInvite(small, displayName(small), "mac_2222", std::nullopt));
    EXPECT_FALSE(shouldInvite(small, displayName(small), "mac_2222", DiscoveryInfo{}));
    EXPECT_FALSE(shouldInvite(small, displayName(small), "mac_2222", DiscoveryInfo{{"protocol", "2"}}));
    EXPECT_TRUE(shouldInvite(small, displayName(small), "mac_2222", DiscoveryInfo{{"protocol", "1"}, {"x", "y"}}));

    EXPECT_EQ(invitationContext().size(), 18u);
    EXPECT_TRUE(acceptsInvitationContext(bytesOf("zurevedave-sync-v1")));
    EXPECT_FALSE(acceptsInvitationContext(std::nullopt));
    EXPECT_FALSE(acceptsInvitationContext(bytesOf("zurevedave-sync-v2")));
    EXPECT_FALSE(acceptsInvitationContext(bytesOf("zurevedave-sync-v1 ")));
    EXPECT_FALSE(acceptsInvitationContext(bytesOf("zurevedave-sync-v")));

    const std::string longID(60, 'a');
    EXPECT_EQ(displayName(TavikDeviceID(longID)), std::string(48, 'a'));
    const TavikDeviceID usual("mac_00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(displayName(usual), usual.rawValue);

    EXPECT_EQ(kindForStream("Events"), "event_batch");
    EXPECT_EQ(kindForStream("Operations"), "state_operation_batch");
    EXPECT_EQ(kindForStream("Artifacts"), "artifact_revision");
    EXPECT_EQ(kindForStream("Manifest"), "manifest");
    EXPECT_FALSE(kindForStream("manifest"));
}
