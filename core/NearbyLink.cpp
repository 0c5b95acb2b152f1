#include "core/NearbyLink.h"

#include <utility>

namespace ZurevEdaveCore {

std::shared_ptr<InMemoryNearbyNetwork> InMemoryNearbyNetwork::make() {
    return std::shared_ptr<InMemoryNearbyNetwork>(new InMemoryNearbyNetwork());
}

NearbyLinkFactory InMemoryNearbyNetwork::factory() {
    std::weak_ptr<InMemoryNearbyNetwork> weak = weak_from_this();
    return [weak](const std::string &displayName, const Bytes &handshakeKey) -> std::unique_ptr<NearbyLink> {
        auto network = weak.lock();
        if (!network) throw NearbyLinkError("network is gone");
        return network->makeLink(displayName, handshakeKey);
    };
}

std::unique_ptr<InMemoryNearbyLink> InMemoryNearbyNetwork::makeLink(const std::string &displayName,
                                                                    const Bytes &handshakeKey) {
    std::unique_ptr<InMemoryNearbyLink> link(new InMemoryNearbyLink(shared_from_this(), displayName, handshakeKey));
    attach(link.get());
    return link;
}

void InMemoryNearbyNetwork::attach(InMemoryNearbyLink *link) {
    std::lock_guard lock(mutex_);
    nodes_[link->name_].link = link;
}

void InMemoryNearbyNetwork::detach(const std::string &name) {
    std::lock_guard lock(mutex_);
    for (auto &[other, node] : nodes_) node.connected.erase(name);
    nodes_.erase(name);
}

InMemoryNearbyLink *InMemoryNearbyNetwork::linkNamed(const std::string &name) const {
    auto it = nodes_.find(name);
    return it == nodes_.end() ? nullptr : it->second.link;
}

std::vector<InMemoryNearbyNetwork::Invitation> InMemoryNearbyNetwork::invitations() const {
    std::lock_guard lock(mutex_);
    return invitations_;
}

std::vector<InMemoryNearbyNetwork::Message> InMemoryNearbyNetwork::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

void InMemoryNearbyNetwork::clearRecords() {
    std::lock_guard lock(mutex_);
    invitations_.clear();
    messages_.clear();
}

void InMemoryNearbyNetwork::failSends(const std::string &peer, std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    auto it = nodes_.find(peer);
    if (it != nodes_.end()) it->second.sendFailure = std::move(description);
}

void InMemoryNearbyNetwork::cut(const std::string &a, const std::string &b) {
    InMemoryNearbyLink *linkA = nullptr;
    InMemoryNearbyLink *linkB = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto itA = nodes_.find(a);
        auto itB = nodes_.find(b);
        if (itA == nodes_.end() || itB == nodes_.end()) return;
        if (itA->second.connected.erase(b) == 0) return;
        itB->second.connected.erase(a);
        linkA = itA->second.link;
        linkB = itB->second.link;
    }
    linkA->withDelegate([&](NearbyLinkDelegate &d) { d.peerDidChangeState(b, NearbyPeerState::notConnected); });
    linkB->withDelegate([&](NearbyLinkDelegate &d) { d.peerDidChangeState(a, NearbyPeerState::notConnected); });
}

void InMemoryNearbyNetwork::connect(const std::string &a, const std::string &b) {
    InMemoryNearbyLink *linkA = nullptr;
    InMemoryNearbyLink *linkB = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto itA = nodes_.find(a);
        auto itB = nodes_.find(b);
        if (itA == nodes_.end() || itB == nodes_.end() || a == b) return;
        if (!itA->second.connected.insert(b).second) return;
        itB->second.connected.insert(a);
        linkA = itA->second.link;
        linkB = itB->second.link;
    }
    for (NearbyPeerState state : {NearbyPeerState::connecting, NearbyPeerState::connected}) {
        linkA->withDelegate([&](NearbyLinkDelegate &d) { d.peerDidChangeState(b, state); });
        linkB->withDelegate([&](NearbyLinkDelegate &d) { d.peerDidChangeState(a, state); });
    }
}

InMemoryNearbyLink::InMemoryNearbyLink(std::shared_ptr<InMemoryNearbyNetwork> network, std::string name,
                                       Bytes handshakeKey)
    : network_(std::move(network)), name_(std::move(name)), handshakeKey_(std::move(handshakeKey)) {}

InMemoryNearbyLink::~InMemoryNearbyLink() {
    setDelegate(nullptr);
    network_->detach(name_);
}

void InMemoryNearbyLink::setDelegate(NearbyLinkDelegate *delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = delegate;
}

void InMemoryNearbyLink::withDelegate(const std::function<void(NearbyLinkDelegate &)> &call) {
    std::lock_guard lock(delegateMutex_);
    if (delegate_) call(*delegate_);
}

void InMemoryNearbyLink::startAdvertising(std::string_view serviceType, const NearbyDiscoveryInfo &info) {
    std::vector<InMemoryNearbyLink *> browsers;
    {
        std::lock_guard lock(network_->mutex_);
        auto &self = network_->nodes_[name_];
        self.advertisedService = std::string(serviceType);
        self.info = info;
        for (auto &[name, node] : network_->nodes_) {
            if (node.browsedService == serviceType && node.link) browsers.push_back(node.link);
        }
    }
    for (InMemoryNearbyLink *browser : browsers) {
        browser->withDelegate([&](NearbyLinkDelegate &d) { d.foundPeer(name_, info); });
    }
}

void InMemoryNearbyLink::stopAdvertising() {
    std::vector<InMemoryNearbyLink *> browsers;
    {
        std::lock_guard lock(network_->mutex_);
        auto &self = network_->nodes_[name_];
        if (!self.advertisedService) return;
        for (auto &[name, node] : network_->nodes_) {
            if (node.browsedService == self.advertisedService && node.link && name != name_) {
                browsers.push_back(node.link);
            }
        }
        self.advertisedService.reset();
    }
    for (InMemoryNearbyLink *browser : browsers) {
        browser->withDelegate([&](NearbyLinkDelegate &d) { d.lostPeer(name_); });
    }
}

void InMemoryNearbyLink::startBrowsing(std::string_view serviceType) {
    std::vector<std::pair<std::string, NearbyDiscoveryInfo>> found;
    {
        std::lock_guard lock(network_->mutex_);
        network_->nodes_[name_].browsedService = std::string(serviceType);
        // Like the platform's browser, the own advertisement may be reported.
        for (auto &[name, node] : network_->nodes_) {
            if (node.advertisedService == serviceType) found.emplace_back(name, node.info);
        }
    }
    for (const auto &peer : found) {
        withDelegate([&](NearbyLinkDelegate &d) { d.foundPeer(peer.first, peer.second); });
    }
}

void InMemoryNearbyLink::stopBrowsing() {
    std::lock_guard lock(network_->mutex_);
    network_->nodes_[name_].browsedService.reset();
}

void InMemoryNearbyLink::invitePeer(const std::string &peer, const Bytes &context, double timeoutSeconds) {
    InMemoryNearbyLink *target = nullptr;
    std::size_t index = 0;
    {
        std::lock_guard lock(network_->mutex_);
        index = network_->invitations_.size();
        network_->invitations_.push_back({name_, peer, context, timeoutSeconds, std::nullopt});
        target = network_->linkNamed(peer);
    }
    if (!target) return;
    if (target->handshakeKey_ != handshakeKey_) {
        {
            std::lock_guard lock(network_->mutex_);
            if (index < network_->invitations_.size()) network_->invitations_[index].accepted = false;
        }
        target->withDelegate([&](NearbyLinkDelegate &d) { d.peerFailedAuthentication(name_); });
        withDelegate([&](NearbyLinkDelegate &d) {
            d.peerFailedAuthentication(peer);
            d.peerDidChangeState(peer, NearbyPeerState::notConnected);
        });
        return;
    }
    std::weak_ptr<InMemoryNearbyNetwork> weak = network_;
    const std::string inviter = name_;
    target->withDelegate([&](NearbyLinkDelegate &d) {
        d.didReceiveInvitation(inviter, context, [weak, inviter, peer, index](bool accept) {
            auto network = weak.lock();
            if (!network) return;
            {
                std::lock_guard lock(network->mutex_);
                if (index < network->invitations_.size()) network->invitations_[index].accepted = accept;
            }
            if (accept) network->connect(inviter, peer);
        });
    });
}

std::vector<std::string> InMemoryNearbyLink::connectedPeers() const {
    std::lock_guard lock(network_->mutex_);
    auto it = network_->nodes_.find(name_);
    if (it == network_->nodes_.end()) return {};
    return {it->second.connected.begin(), it->second.connected.end()};
}

void InMemoryNearbyLink::send(const Bytes &data, const std::string &peer) {
    InMemoryNearbyLink *target = nullptr;
    {
        std::lock_guard lock(network_->mutex_);
        const auto &self = network_->nodes_[name_];
        if (self.sendFailure) throw NearbyLinkError(*self.sendFailure);
        if (!self.connected.count(peer)) throw NearbyLinkError("对方设备未连接");
        target = network_->linkNamed(peer);
        network_->messages_.push_back({name_, peer, data});
    }
    if (target) target->withDelegate([&](NearbyLinkDelegate &d) { d.didReceiveData(data, name_); });
}

void InMemoryNearbyLink::disconnect() {
    std::vector<std::string> peers = connectedPeers();
    for (const std::string &peer : peers) network_->cut(name_, peer);
}

}  // namespace ZurevEdaveCore
