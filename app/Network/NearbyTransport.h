#pragma once

// The nearby link on the local network. Discovery: a device that advertises
// sends a UDP beacon (service type, display name, discovery record, TCP port)
// to the broadcast address every second and a farewell when it stops; a
// browsing device reports peers it hears and loses those it has not heard
// for a while. Connections: TCP, one per peer. The inviter and the invited
// side exchange X25519 public keys, derive one AES-256-GCM key per direction
// with HKDF-SHA256, and from then on every record is sealed with a counter
// nonce; the invitation (display name, context bytes) and its answer are the
// first sealed records. Peers are not authenticated here: the objects inside
// are sealed with the sync key anyway. All sockets live on one thread of the
// link's own.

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
};

class NearbyTransport : public ZurevEdaveCore::NearbyLink {
public:
    // Largest sealed record a peer may send: one frame of the largest object
    // with its type byte, nonce and tag. A peer that announces more is dropped.
    static constexpr std::size_t maximumRecordLength = 1 + 4 + 16'777'216 + 12 + 16;

    NearbyTransport(std::string displayName, NearbyTransportOptions options = {});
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

    class Worker;

private:
    friend class Worker;
    void withDelegate(const std::function<void(ZurevEdaveCore::NearbyLinkDelegate &)> &call);
    void setConnected(std::vector<std::string> peers);

    std::string name_;
    std::unique_ptr<QThread> thread_;
    Worker *worker_ = nullptr;

    std::recursive_mutex delegateMutex_;
    ZurevEdaveCore::NearbyLinkDelegate *delegate_ = nullptr;
    mutable std::mutex stateMutex_;
    std::vector<std::string> connected_;
};

}  // namespace ZurevEdaveMac
