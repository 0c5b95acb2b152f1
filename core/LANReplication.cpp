#include "core/LANReplication.h"

#include <algorithm>

#include "core/SecureReplicationIO.h"
#include "platform/Crypto.h"
#include "platform/Text.h"

namespace ZurevEdaveCore::LANReplication {

namespace JsonRead = ZurevEdavePlatform::JsonRead;

DiscoveryInfo discoveryInfo() {
    return {{std::string(discoveryKey), std::string(discoveryValue)}};
}

bool isCompatible(const std::optional<DiscoveryInfo> &info) {
    if (!info) return false;
    auto it = info->find(std::string(discoveryKey));
    return it != info->end() && it->second == discoveryValue;
}

static_assert(maximumObjectLength == ReplicationDirectory::maximumObjectLength);

Bytes handshakeKey(const SyncEncryptionKey &key) {
    return ZurevEdavePlatform::Crypto::hkdfSha256(key.bytes(), {}, ZurevEdavePlatform::bytesOf(handshakeKeyLabel), 32);
}

Bytes invitationContext() {
    return ZurevEdavePlatform::bytesOf(invitationContextText);
}

bool acceptsInvitationContext(const std::optional<Bytes> &context) {
    return context && *context == invitationContext();
}

std::string displayName(const TavikDeviceID &deviceID) {
    return ZurevEdavePlatform::Text::characterPrefix(deviceID.rawValue, displayNameLength);
}

bool shouldInvite(const TavikDeviceID &ownID, std::string_view ownDisplayName, std::string_view peerDisplayName,
                  const std::optional<DiscoveryInfo> &info) {
    if (peerDisplayName == ownDisplayName) return false;
    // std::string compares bytes as unsigned char: scalar order for UTF-8.
    if (!(std::string_view(ownID.rawValue) < peerDisplayName)) return false;
    return isCompatible(info);
}

std::optional<std::string_view> kindForStream(std::string_view stream) {
    if (stream == "Events") return std::string_view("event_batch");
    if (stream == "Operations") return std::string_view("state_operation_batch");
    if (stream == "Artifacts") return std::string_view("artifact_revision");
    if (stream == "Manifest") return std::string_view("manifest");
    return std::nullopt;
}

Packet Packet::fromJson(const Json &json) {
    Packet packet;
    packet.bytes = JsonRead::required<Bytes>(json, "bytes");
    packet.chunkCount = JsonRead::required<std::int64_t>(json, "chunkCount");
    packet.chunkIndex = JsonRead::required<std::int64_t>(json, "chunkIndex");
    packet.objectID = JsonRead::required<std::string>(json, "objectID");
    packet.protocolVersion = JsonRead::required<std::int64_t>(json, "protocolVersion");
    packet.sourceDeviceID = JsonRead::required<std::string>(json, "sourceDeviceID");
    packet.stream = JsonRead::required<std::string>(json, "stream");
    packet.totalLength = JsonRead::required<std::int64_t>(json, "totalLength");
    return packet;
}

Packet Packet::decode(const Bytes &payload) {
    return fromJson(ZurevEdavePlatform::parseJson(
        std::string_view(reinterpret_cast<const char *>(payload.data()), payload.size())));
}

Json toJson(const Packet &packet) {
    Json json = Json::object();
    json["bytes"] = ZurevEdavePlatform::jsonBytes(packet.bytes);
    json["chunkCount"] = packet.chunkCount;
    json["chunkIndex"] = packet.chunkIndex;
    json["objectID"] = packet.objectID;
    json["protocolVersion"] = packet.protocolVersion;
    json["sourceDeviceID"] = packet.sourceDeviceID;
    json["stream"] = packet.stream;
    json["totalLength"] = packet.totalLength;
    return json;
}

std::string Packet::encoded() const {
    return ZurevEdavePlatform::encodeJson(toJson(*this));
}

Bytes frame(std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    Bytes out;
    out.reserve(4 + payload.size());
    out.push_back(static_cast<std::uint8_t>(length >> 24));
    out.push_back(static_cast<std::uint8_t>(length >> 16));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes endMarkerFrame() {
    return Bytes(4, 0);
}

std::optional<std::vector<Packet>> packetsForObject(std::string_view objectBytes, std::string_view sourceDeviceID,
                                                    std::string_view stream, std::string_view objectID) {
    if (objectBytes.size() > maximumObjectLength) return std::nullopt;
    const std::size_t count = std::max<std::size_t>(1, (objectBytes.size() + chunkSize - 1) / chunkSize);
    std::vector<Packet> packets;
    packets.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Packet packet;
        packet.protocolVersion = packetProtocolVersion;
        packet.sourceDeviceID = std::string(sourceDeviceID);
        packet.stream = std::string(stream);
        packet.objectID = std::string(objectID);
        packet.totalLength = static_cast<std::int64_t>(objectBytes.size());
        packet.chunkIndex = static_cast<std::int64_t>(i);
        packet.chunkCount = static_cast<std::int64_t>(count);
        const std::string_view chunk = objectBytes.substr(std::min(i * chunkSize, objectBytes.size()), chunkSize);
        packet.bytes.assign(chunk.begin(), chunk.end());
        packets.push_back(std::move(packet));
    }
    return packets;
}

std::optional<std::vector<Packet>> packetsForObject(const EncryptedReplicationObject &object,
                                                    std::string_view sourceDeviceID, std::string_view stream) {
    return packetsForObject(object.encoded(), sourceDeviceID, stream, object.id);
}

FrameReadResult takeFrames(Bytes &buffer) {
    FrameReadResult result;
    std::size_t offset = 0;
    while (buffer.size() - offset >= 4) {
        const std::uint8_t *p = buffer.data() + offset;
        const std::uint32_t length = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                     (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
        if (length == 0) {
            offset += 4;
            continue;
        }
        if (length > maximumObjectLength) {
            buffer.clear();
            result.oversized = true;
            return result;
        }
        if (buffer.size() - offset < 4 + std::size_t(length)) break;
        result.payloads.emplace_back(p + 4, p + 4 + length);
        offset += 4 + std::size_t(length);
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    return result;
}

void validate(const Packet &packet) {
    const bool valid = packet.protocolVersion == packetProtocolVersion && !packet.sourceDeviceID.empty() &&
                       packet.bytes.size() <= chunkSize && kindForStream(packet.stream).has_value() &&
                       !packet.objectID.empty() && packet.totalLength >= 1 &&
                       packet.totalLength <= static_cast<std::int64_t>(maximumObjectLength) && packet.chunkCount >= 1 &&
                       packet.chunkCount <= maximumChunkCount && packet.chunkIndex >= 0 &&
                       packet.chunkIndex < packet.chunkCount;
    if (!valid) throw ReplicationIOError::invalidObjectPath();
}

std::string objectKey(std::string_view sourceDeviceID, std::string_view stream, std::string_view objectID) {
    std::string key;
    key.reserve(sourceDeviceID.size() + stream.size() + objectID.size() + 2);
    key.append(sourceDeviceID).append("|").append(stream).append("|").append(objectID);
    return key;
}

void Reassembly::erase(std::map<std::string, IncomingObject>::iterator entry) {
    heldBytes_ -= static_cast<std::size_t>(entry->second.receivedBytes);
    incoming_.erase(entry);
}

void Reassembly::dropPeer(const std::string &peer) {
    for (auto it = incoming_.begin(); it != incoming_.end();) {
        const auto next = std::next(it);
        if (it->second.peer == peer) erase(it);
        it = next;
    }
}

std::size_t Reassembly::heldBytes(const std::string &peer) const {
    std::size_t held = 0;
    for (const auto &[key, object] : incoming_) {
        if (object.peer == peer) held += static_cast<std::size_t>(object.receivedBytes);
    }
    return held;
}

std::optional<Bytes> Reassembly::add(const Packet &packet, const std::string &peer) {
    const std::string key = objectKey(packet.sourceDeviceID, packet.stream, packet.objectID);
    auto it = incoming_.find(key);
    if (it == incoming_.end()) {
        IncomingObject object;
        object.peer = peer;
        object.sourceDeviceID = packet.sourceDeviceID;
        object.stream = packet.stream;
        object.objectID = packet.objectID;
        object.totalLength = packet.totalLength;
        object.chunkCount = packet.chunkCount;
        it = incoming_.emplace(key, std::move(object)).first;
    }
    IncomingObject &object = it->second;
    const auto held = object.chunks.find(packet.chunkIndex);
    if (held != object.chunks.end()) {
        // A resent chunk after a reconnect is harmless; a different one means
        // the peer holds another object under the same id.
        if (held->second == packet.bytes) return std::nullopt;
        erase(it);
        throw ReplicationIOError::immutableObjectCollision(packet.objectID);
    }
    if (object.totalLength != packet.totalLength || object.chunkCount != packet.chunkCount) {
        erase(it);
        throw ReplicationIOError::immutableObjectCollision(packet.objectID);
    }
    const std::size_t size = packet.bytes.size();
    if (heldBytes_ + size > maximumIncompleteBytes || heldBytes(peer) + size > maximumIncompleteBytesPerPeer) {
        dropPeer(peer);
        throw ReassemblyLimitError();
    }
    object.receivedBytes += static_cast<std::int64_t>(size);
    heldBytes_ += size;
    object.chunks.emplace(packet.chunkIndex, packet.bytes);
    if (object.receivedBytes > object.totalLength) {
        erase(it);
        throw ReplicationIOError::invalidObjectPath();
    }
    if (static_cast<std::int64_t>(object.chunks.size()) < object.chunkCount) return std::nullopt;

    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(object.receivedBytes));
    for (const auto &[index, chunk] : object.chunks) bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    const std::int64_t totalLength = object.totalLength;
    // Whatever verification says next, the entry is done with.
    erase(it);
    if (static_cast<std::int64_t>(bytes.size()) != totalLength) throw ReplicationIOError::invalidObjectPath();
    return bytes;
}

std::optional<std::string> originDevice(std::string_view kind, const Bytes &plaintext) {
    const std::string_view member = kind == "artifact_revision" ? "originDeviceID" : "deviceID";
    try {
        const Json json = ZurevEdavePlatform::parseJson(
            std::string_view(reinterpret_cast<const char *>(plaintext.data()), plaintext.size()));
        if (!json.is_object()) return std::nullopt;
        const auto found = json.find(std::string(member));
        if (found == json.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    } catch (const ZurevEdavePlatform::JsonError &) {
        return std::nullopt;
    }
}

EncryptedReplicationObject verifiedObject(const Bytes &objectBytes, const Packet &header,
                                          std::string_view peerDisplayName, const SyncEncryptionKey &key) {
    EncryptedReplicationObject object = EncryptedReplicationObject::decode(
        std::string_view(reinterpret_cast<const char *>(objectBytes.data()), objectBytes.size()));
    const auto kind = kindForStream(header.stream);
    if (object.id != header.objectID || !kind || object.kind != *kind) throw ReplicationIOError::invalidObjectPath();
    const Bytes plaintext = object.open(key);
    if (header.sourceDeviceID != peerDisplayName && originDevice(*kind, plaintext) != header.sourceDeviceID) {
        throw ReplicationIOError::invalidObjectPath();
    }
    return object;
}

}  // namespace ZurevEdaveCore::LANReplication
