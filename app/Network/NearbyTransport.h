#pragma once

// The nearby link on the local network. Discovery: a device that advertises
// sends a UDP beacon (service type, display name, discovery record, TCP port)
// to the broadcast address every second and a farewell when it stops; a
// browsing device reports peers it hears and loses those it has not heard
// for a while. Connections: TCP, one per peer. The inviter and the invited
// side exchange X25519 public keys and derive one AES-256-GCM key per
// direction with HKDF-SHA256 from the shared secret and the handshake key
// (derived from the sync key), and from then on every record is sealed with a
// counter nonce. Each side's first record is a proof that opens only under
// the same handshake key, so a peer without the user's sync key is refused
// before it learns anything; the invitation (display name, context bytes) and
// its answer follow. A connection that has not finished its handshake holds
// at most one small record, times out, and only a few such connections are
// kept at once. All sockets live on one thread of the link's own.

#include <QHostAddress>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/NearbyLink.h"

class QThread;

namespace ZurevEdaveMac {

struct NearbyTransportOptions {
    // Where beacons are heard and where they are sent.
    QHostAddress discoveryBindAddress = QHostAddress(QHostAddress::AnyIPv4);
    QHostAddress broadcastAddress = QHostAddress(QHostAddress::Broadcast);
    quint16 discoveryPort = 47632;
    // Where connections are taken (any free port).
    QHostAddress listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    int beaconIntervalMilliseconds = 1000;
    int lostAfterMilliseconds = 4000;
    // A connection not open by then is closed, on both sides.
    int handshakeTimeoutMilliseconds = 12'000;
    // Accepted connections still in their handshake; a new one beyond this
    // closes the oldest.
    int maximumPendingConnections = 8;
};

// The records on the wire, shared by both ends of a connection.
namespace NearbyTransportWire {
inline constexpr char helloMagic[4] = {'Z', 'E', 'N', '2'};
// The magic, then the 32-byte X25519 public key.
inline constexpr std::size_t helloLength = 4 + 32;
inline constexpr std::uint8_t controlRecord = 1;
inline constexpr std::uint8_t dataRecord = 2;
inline constexpr std::uint8_t proofRecord = 3;
// Largest record before the connection is open: the invitation and answer
// are small JSON objects.
inline constexpr std::size_t maximumHandshakeRecordLength = 65'536;

struct KeyPair {
    ZurevEdaveCore::Bytes privateKey;
    ZurevEdaveCore::Bytes publicKey;
};
KeyPair x25519KeyPair();
ZurevEdaveCore::Bytes hello(const KeyPair &keys);

struct SessionKeys {
    ZurevEdaveCore::Bytes send;
    ZurevEdaveCore::Bytes receive;
};
// The keys of one side from its key pair, the peer's public key and the
// handshake key; throws CryptoError for a public key that is not one.
SessionKeys sessionKeys(const KeyPair &own, const ZurevEdaveCore::Bytes &peerPublicKey, bool inviter,
                        const ZurevEdaveCore::Bytes &handshakeKey);
// 4-byte big-endian length, then nonce (the counter), ciphertext of type and
// payload, and tag.
ZurevEdaveCore::Bytes sealRecord(const ZurevEdaveCore::Bytes &key, std::uint64_t counter, std::uint8_t type,
                                 const ZurevEdaveCore::Bytes &payload);
}  // namespace NearbyTransportWire

class NearbyTransport : public ZurevEdaveCore::NearbyLink {
public:
    // Largest sealed record a peer may send: one frame of the largest object
    // with its type byte, nonce and tag. A peer that announces more is dropped.
    static constexpr std::size_t maximumRecordLength = 1 + 4 + 16'777'216 + 12 + 16;

    NearbyTransport(std::string displayName, ZurevEdaveCore::Bytes handshakeKey, NearbyTransportOptions options = {});
    ~NearbyTransport() override;

    static ZurevEdaveCore::NearbyLinkFactory factory(NearbyTransportOptions options = {});

    void setDelegate(ZurevEdaveCore::NearbyLinkDelegate *delegate) override;
    std::string displayName() const override { return name_; }
    void startAdvertising(std::string_view serviceType, const ZurevEdaveCore::NearbyDiscoveryInfo &info) override;
    void stopAdvertising() override;
    void startBrowsing(std::string_view serviceType) override;
    void stopBrowsing() override;
    void invitePeer(const std::string &peer, const ZurevEdaveCore::Bytes &context, double timeoutSeconds) override;
    std::vector<std::string> connectedPeers() const override;
    // Blocks until the record is queued on the socket; never call it from a
    // delegate callback.
    void send(const ZurevEdaveCore::Bytes &data, const std::string &peer) override;
    void disconnect() override;
    // The TCP port connections are taken on (0 when not listening).
    quint16 listeningPort() const;

    class Worker;

private:
    friend class Worker;
    void withDelegate(const std::function<void(ZurevEdaveCore::NearbyLinkDelegate &)> &call);
    void setConnected(std::vector<std::string> peers);

    std::string name_;
    ZurevEdaveCore::Bytes handshakeKey_;
    std::unique_ptr<QThread> thread_;
    Worker *worker_ = nullptr;

    std::recursive_mutex delegateMutex_;
    ZurevEdaveCore::NearbyLinkDelegate *delegate_ = nullptr;
    mutable std::mutex stateMutex_;
    std::vector<std::string> connected_;
};

}  // namespace ZurevEdaveMac
