#pragma once

// What crosses the local network between two nearby devices of one user: the
// service and its discovery record, the invitation, the display name a device
// shows, length-prefixed frames, and the packet that carries one chunk of one
// sealed replication object. Only sealed envelopes travel, never plaintext.
// Pure functions and values; the replicator drives them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/IdentityAndEvents.h"
#include "core/ReplicationCrypto.h"
#include "platform/Bytes.h"
#include "platform/Json.h"

namespace ZurevEdaveCore::LANReplication {

using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Json;

inline constexpr std::string_view serviceType = "zurevedave-sync";
inline constexpr std::string_view discoveryKey = "protocol";
inline constexpr std::string_view discoveryValue = "1";
inline constexpr std::int64_t packetProtocolVersion = 1;
inline constexpr std::string_view invitationContextText = "zurevedave-sync-v1";
inline constexpr double invitationTimeoutSeconds = 12.0;
inline constexpr std::size_t displayNameLength = 48;
inline constexpr std::size_t chunkSize = 49'152;
inline constexpr std::size_t maximumObjectLength = 16'777'216;
inline constexpr std::int64_t maximumChunkCount = 512;
// Bytes of incomplete objects held for one peer and for all peers together.
inline constexpr std::size_t maximumIncompleteBytesPerPeer = 2 * maximumObjectLength;
inline constexpr std::size_t maximumIncompleteBytes = 4 * maximumObjectLength;
inline constexpr std::string_view handshakeKeyLabel = "zurevedave-lan-handshake-v1";

using DiscoveryInfo = std::map<std::string, std::string>;

// The one-entry record advertised with the service.
DiscoveryInfo discoveryInfo();
// True only when the record is present and its "protocol" entry is exactly "1".
bool isCompatible(const std::optional<DiscoveryInfo> &info);
// The 18 bytes sent with every invitation.
Bytes invitationContext();
// Accepted only when present and equal byte for byte.
bool acceptsInvitationContext(const std::optional<Bytes> &context);
// The 32-byte key two nearby devices prove to each other before anything
// else crosses: HKDF-SHA256 of the sync key with its own label, so a device
// without the user's sync key is refused and the sync key itself never
// serves two purposes.
Bytes handshakeKey(const SyncEncryptionKey &key);
// The first 48 characters of the identity text.
std::string displayName(const TavikDeviceID &deviceID);
// Of two devices only the one with the strictly smaller identity invites.
bool shouldInvite(const TavikDeviceID &ownID, std::string_view ownDisplayName, std::string_view peerDisplayName,
                  const std::optional<DiscoveryInfo> &info);

// Kind of the objects of a stream folder; exact, case-sensitive.
std::optional<std::string_view> kindForStream(std::string_view stream);

// One chunk of one object.
struct Packet {
    std::int64_t protocolVersion = packetProtocolVersion;
    std::string sourceDeviceID;
    std::string stream;
    std::string objectID;
    std::int64_t totalLength = 0;
    std::int64_t chunkIndex = 0;
    std::int64_t chunkCount = 0;
    Bytes bytes;

    // All eight keys required, extra keys ignored; throws JsonError.
    static Packet fromJson(const Json &json);
    static Packet decode(const Bytes &payload);
    // Sorted compact JSON.
    std::string encoded() const;

    friend bool operator==(const Packet &, const Packet &) = default;
};
Json toJson(const Packet &packet);

// A frame: 4-byte big-endian length, then that many bytes.
Bytes frame(std::string_view payload);
// The zero-length frame that closes every batch.
Bytes endMarkerFrame();

// Cuts object bytes into 49,152-byte chunks (at least one). Nothing when the
// object is longer than 16 MiB: such an object is never sent.
std::optional<std::vector<Packet>> packetsForObject(std::string_view objectBytes, std::string_view sourceDeviceID,
                                                    std::string_view stream, std::string_view objectID);
// The same for an envelope: its sorted-key JSON is the object bytes.
std::optional<std::vector<Packet>> packetsForObject(const EncryptedReplicationObject &object,
                                                    std::string_view sourceDeviceID, std::string_view stream);

// Takes every complete frame from the front of a peer's buffer. Zero-length
// frames are skipped. A length above 16 MiB empties the whole buffer and ends
// reading (`oversized`); frames taken before it are still returned.
struct FrameReadResult {
    std::vector<Bytes> payloads;
    bool oversized = false;
};
FrameReadResult takeFrames(Bytes &buffer);

// Throws ReplicationIOError::invalidObjectPath unless the packet is well
// formed (a source device, a stream with a kind, chunks of at most
// chunkSize). A peer may deliver the objects of any device folder: its own,
// and those it relays, whose origin verifiedObject proves.
void validate(const Packet &packet);

// "source|stream|objectID".
std::string objectKey(std::string_view sourceDeviceID, std::string_view stream, std::string_view objectID);

// More bytes of incomplete objects than a peer (or all peers) may hold.
class ReassemblyLimitError : public std::runtime_error {
public:
    ReassemblyLimitError() : std::runtime_error("局域网设备发送的未完成对象超过缓冲上限，已丢弃") {}
};

// An object whose chunks have not all arrived.
struct IncomingObject {
    std::string peer;
    std::string sourceDeviceID;
    std::string stream;
    std::string objectID;
    std::int64_t totalLength = 0;
    std::int64_t chunkCount = 0;
    std::map<std::int64_t, Bytes> chunks;
    std::int64_t receivedBytes = 0;
};

// Objects in progress of all peers, keyed by objectKey.
class Reassembly {
public:
    // Adds a validated packet from `peer`. Returns the object's bytes once
    // its last chunk is in (the entry is then gone); nothing while chunks are
    // missing or for a repeated identical chunk. Throws
    // immutableObjectCollision(objectID) for a chunk that contradicts one
    // already held, invalidObjectPath when the sizes do not add up; either
    // removes the entry. Throws ReassemblyLimitError, dropping every
    // incomplete object of the peer, when the chunk would take the peer above
    // maximumIncompleteBytesPerPeer or all peers above maximumIncompleteBytes.
    std::optional<Bytes> add(const Packet &packet, const std::string &peer);
    // Forgets what a peer sent of objects it did not finish (it disconnected).
    void dropPeer(const std::string &peer);

    const std::map<std::string, IncomingObject> &incomingObjects() const { return incoming_; }
    std::size_t heldBytes() const { return heldBytes_; }
    std::size_t heldBytes(const std::string &peer) const;
    void clear() {
        incoming_.clear();
        heldBytes_ = 0;
    }

private:
    void erase(std::map<std::string, IncomingObject>::iterator entry);

    std::map<std::string, IncomingObject> incoming_;
    std::size_t heldBytes_ = 0;
};

// Decodes completed object bytes as an envelope (its error passes through),
// checks its id and kind against the packet header (invalidObjectPath) and
// that it opens with the sync key (that error passes through). An object the
// peer relays from another device's folder is accepted only when its sealed
// content names that device as its origin (invalidObjectPath otherwise):
// the key authenticates the content, so the folder it lands in is the one
// its own device wrote it into.
EncryptedReplicationObject verifiedObject(const Bytes &objectBytes, const Packet &header,
                                          std::string_view peerDisplayName, const SyncEncryptionKey &key);
// The device a sealed object's plaintext names as its origin ("deviceID" of
// a batch or manifest, "originDeviceID" of an artifact revision); nothing
// when the plaintext is no JSON object with that text member.
std::optional<std::string> originDevice(std::string_view kind, const Bytes &plaintext);

}  // namespace ZurevEdaveCore::LANReplication
