#pragma once

// The nearby-networking operations the LAN replicator needs: an own identity
// made from a display name, advertising and browsing one service type with a
// discovery record, invitations with context bytes, connection states,
// reliable ordered whole messages to one connected peer, and disconnecting.
// Peers are named by their display names. A link is made with a handshake
// key derived from the sync key and connects only peers that prove the same
// key. Events may arrive on any thread; a link never calls its delegate after
// setDelegate(nullptr) has returned.
// Also an in-memory link for tests, several links on one simulated network.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.h"

namespace ZurevEdaveCore {

using ZurevEdavePlatform::Bytes;
using NearbyDiscoveryInfo = std::map<std::string, std::string>;

// Values as the platform numbers them; anything else is an unknown state.
enum class NearbyPeerState : int { notConnected = 0, connecting = 1, connected = 2 };

// A failed send, advertise or browse; what() is the description shown.
class NearbyLinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NearbyLinkDelegate {
public:
    virtual ~NearbyLinkDelegate() = default;
    virtual void peerDidChangeState(const std::string &peer, NearbyPeerState state) = 0;
    virtual void didReceiveData(const Bytes &data, const std::string &peer) = 0;
    virtual void didNotStartAdvertising(const std::string &description) = 0;
    // `respond(true)` joins the inviting peer to the own connection.
    virtual void didReceiveInvitation(const std::string &peer, const std::optional<Bytes> &context,
                                      std::function<void(bool accept)> respond) = 0;
    virtual void didNotStartBrowsing(const std::string &description) = 0;
    virtual void foundPeer(const std::string &peer, const std::optional<NearbyDiscoveryInfo> &info) = 0;
    virtual void lostPeer(const std::string &peer) = 0;
    // A connection was refused because the other side did not prove the
    // handshake key; `peer` is its display name when known, else its address.
    // Nothing was sent to it.
    virtual void peerFailedAuthentication(const std::string &peer) { (void)peer; }
};

class NearbyLink {
public:
    virtual ~NearbyLink() = default;
    virtual void setDelegate(NearbyLinkDelegate *delegate) = 0;
    virtual std::string displayName() const = 0;

    virtual void startAdvertising(std::string_view serviceType, const NearbyDiscoveryInfo &info) = 0;
    virtual void stopAdvertising() = 0;
    virtual void startBrowsing(std::string_view serviceType) = 0;
    virtual void stopBrowsing() = 0;

    virtual void invitePeer(const std::string &peer, const Bytes &context, double timeoutSeconds) = 0;
    virtual std::vector<std::string> connectedPeers() const = 0;
    // One whole message, reliably and in order; throws NearbyLinkError when
    // it was not sent.
    virtual void send(const Bytes &data, const std::string &peer) = 0;
    virtual void disconnect() = 0;
};

// Makes the own link from the display name and the handshake key.
using NearbyLinkFactory =
    std::function<std::unique_ptr<NearbyLink>(const std::string &displayName, const Bytes &handshakeKey)>;

class InMemoryNearbyLink;

// A simulated network: links that advertise the same service type find each
// other, invitations reach the invited link's delegate, messages are handed
// over synchronously on the sender's thread; an invitation between links
// with different handshake keys is refused as an authentication failure on
// both sides. Also records what was sent.
class InMemoryNearbyNetwork : public std::enable_shared_from_this<InMemoryNearbyNetwork> {
public:
    struct Invitation {
        std::string from;
        std::string to;
        Bytes context;
        double timeoutSeconds = 0;
        std::optional<bool> accepted;  // once the invited side answered
    };
    struct Message {
        std::string from;
        std::string to;
        Bytes data;
    };

    static std::shared_ptr<InMemoryNearbyNetwork> make();
    NearbyLinkFactory factory();
    std::unique_ptr<InMemoryNearbyLink> makeLink(const std::string &displayName, const Bytes &handshakeKey = {});

    std::vector<Invitation> invitations() const;
    std::vector<Message> messages() const;
    void clearRecords();

    // Test controls. Sends from `peer` fail with this description while set.
    void failSends(const std::string &peer, std::optional<std::string> description);
    // Breaks the connection between two links; both are told.
    void cut(const std::string &a, const std::string &b);
    // Connects two links without an invitation; both are told.
    void connect(const std::string &a, const std::string &b);

private:
    friend class InMemoryNearbyLink;
    struct Node {
        InMemoryNearbyLink *link = nullptr;
        std::optional<std::string> advertisedService;
        NearbyDiscoveryInfo info;
        std::optional<std::string> browsedService;
        std::set<std::string> connected;
        std::optional<std::string> sendFailure;
    };

    void attach(InMemoryNearbyLink *link);
    void detach(const std::string &name);
    InMemoryNearbyLink *linkNamed(const std::string &name) const;

    mutable std::mutex mutex_;
    std::map<std::string, Node> nodes_;
    std::vector<Invitation> invitations_;
    std::vector<Message> messages_;
};

class InMemoryNearbyLink : public NearbyLink {
public:
    ~InMemoryNearbyLink() override;
    void setDelegate(NearbyLinkDelegate *delegate) override;
    std::string displayName() const override { return name_; }
    void startAdvertising(std::string_view serviceType, const NearbyDiscoveryInfo &info) override;
    void stopAdvertising() override;
    void startBrowsing(std::string_view serviceType) override;
    void stopBrowsing() override;
    void invitePeer(const std::string &peer, const Bytes &context, double timeoutSeconds) override;
    std::vector<std::string> connectedPeers() const override;
    void send(const Bytes &data, const std::string &peer) override;
    void disconnect() override;

    // Runs `call` with the delegate, if any, while it cannot be replaced.
    void withDelegate(const std::function<void(NearbyLinkDelegate &)> &call);

private:
    friend class InMemoryNearbyNetwork;
    InMemoryNearbyLink(std::shared_ptr<InMemoryNearbyNetwork> network, std::string name, Bytes handshakeKey);

    std::shared_ptr<InMemoryNearbyNetwork> network_;
    std::string name_;
    Bytes handshakeKey_;
    std::recursive_mutex delegateMutex_;
    NearbyLinkDelegate *delegate_ = nullptr;
};

}  // namespace ZurevEdaveCore
