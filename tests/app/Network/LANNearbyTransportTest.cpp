// Two nearby transports in one process, on loopback only.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUdpSocket>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "app/Network/NearbyTransport.h"

using namespace ZurevEdaveCore;
using ZurevEdaveMac::NearbyTransport;
using ZurevEdaveMac::NearbyTransportOptions;
using ZurevEdavePlatform::bytesOf;

namespace {

const char *kLoopbackBroadcast = "127.255.255.255";

bool waitUntil(const std::function<bool()> &done, int milliseconds = 10'000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Records every event; answers invitations as told.
struct Recorder : NearbyLinkDelegate {
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, NearbyPeerState>> states;
    std::vector<Bytes> messages;
    std::vector<std::pair<std::string, std::optional<NearbyDiscoveryInfo>>> found;
    std::vector<std::string> lost;
    std::vector<std::pair<std::string, std::optional<Bytes>>> invitations;
    bool accept = true;

    void peerDidChangeState(const std::string &peer, NearbyPeerState state) override {
        std::lock_guard lock(mutex);
        states.emplace_back(peer, state);
    }
    void didReceiveData(const Bytes &data, const std::string &) override {
        std::lock_guard lock(mutex);
        messages.push_back(data);
    }
    void didNotStartAdvertising(const std::string &) override {}
    void didReceiveInvitation(const std::string &peer, const std::optional<Bytes> &context,
                              std::function<void(bool)> respond) override {
        {
            std::lock_guard lock(mutex);
            invitations.emplace_back(peer, context);
        }
        respond(accept);
    }
    void didNotStartBrowsing(const std::string &) override {}
    void foundPeer(const std::string &peer, const std::optional<NearbyDiscoveryInfo> &info) override {
        std::lock_guard lock(mutex);
        found.emplace_back(peer, info);
    }
    void lostPeer(const std::string &peer) override {
        std::lock_guard lock(mutex);
        lost.push_back(peer);
    }

    template <class F>
    auto read(F f) const {
        std::lock_guard lock(mutex);
        return f(*this);
    }
    bool hasState(const std::string &peer, NearbyPeerState state) const {
        return read([&](const Recorder &r) {
            return std::count(r.states.begin(), r.states.end(), std::make_pair(peer, state)) > 0;
        });
    }
    bool hasFound(const std::string &peer) const {
        return read([&](const Recorder &r) {
            return std::any_of(r.found.begin(), r.found.end(), [&](const auto &f) { return f.first == peer; });
        });
    }
};

class LANNearbyTransportTest : public testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "AppTests";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        QUdpSocket probe;
        probe.bind(QHostAddress(kLoopbackBroadcast), 0);
        options.discoveryPort = probe.localPort();
        options.discoveryBindAddress = QHostAddress(kLoopbackBroadcast);
        options.broadcastAddress = QHostAddress(kLoopbackBroadcast);
        options.listenAddress = QHostAddress(QHostAddress::LocalHost);
        options.beaconIntervalMilliseconds = 100;
        options.lostAfterMilliseconds = 1000;
    }

    // Both advertise and browse; `a` invites `b` with `context`.
    void meet(NearbyTransport &a, NearbyTransport &b, Recorder &ra, Recorder &rb, const Bytes &context) {
        a.setDelegate(&ra);
        b.setDelegate(&rb);
        const NearbyDiscoveryInfo record = {{"protocol", "1"}};
        a.startAdvertising("zurevedave-sync", record);
        b.startAdvertising("zurevedave-sync", record);
        a.startBrowsing("zurevedave-sync");
        b.startBrowsing("zurevedave-sync");
        ASSERT_TRUE(waitUntil([&] { return ra.hasFound("b") && rb.hasFound("a"); }));
        a.invitePeer("b", context, 12);
    }

    NearbyTransportOptions options;
};

TEST_F(LANNearbyTransportTest, FindInviteExchangeAndDisconnect) {
    Recorder ra, rb;
    NearbyTransport a("a", options);
    NearbyTransport b("b", options);
    meet(a, b, ra, rb, bytesOf("zurevedave-sync-v1"));
    ASSERT_TRUE(waitUntil(
        [&] { return ra.hasState("b", NearbyPeerState::connected) && rb.hasState("a", NearbyPeerState::connected); }));
    EXPECT_EQ(a.connectedPeers(), std::vector<std::string>{"b"});
    EXPECT_EQ(b.connectedPeers(), std::vector<std::string>{"a"});
    rb.read([](const Recorder &r) {
        EXPECT_EQ(r.invitations.size(), 1u);
        EXPECT_EQ(r.invitations[0].first, "a");
        EXPECT_EQ(r.invitations[0].second, bytesOf("zurevedave-sync-v1"));
        const auto record = r.found[0].second;
        EXPECT_EQ(record, (NearbyDiscoveryInfo{{"protocol", "1"}}));
        return 0;
    });

    // Whole messages in order, both ways; one of them large.
    Bytes large(3'000'000);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = std::uint8_t(i * 7);
    a.send(bytesOf("one"), "b");
    a.send(large, "b");
    a.send(bytesOf("three"), "b");
    b.send(bytesOf("back"), "a");
    ASSERT_TRUE(waitUntil([&] { return rb.read([](const Recorder &r) { return r.messages.size(); }) == 3; }));
    rb.read([&](const Recorder &r) {
        EXPECT_EQ(r.messages[0], bytesOf("one"));
        EXPECT_TRUE(r.messages[1] == large);
        EXPECT_EQ(r.messages[2], bytesOf("three"));
        return 0;
    });
    ASSERT_TRUE(waitUntil([&] { return ra.read([](const Recorder &r) { return r.messages.size(); }) == 1; }));
    EXPECT_THROW(a.send(bytesOf("x"), "nobody"), NearbyLinkError);

    a.disconnect();
    ASSERT_TRUE(waitUntil([&] {
        return ra.hasState("b", NearbyPeerState::notConnected) && rb.hasState("a", NearbyPeerState::notConnected);
    }));
    EXPECT_TRUE(a.connectedPeers().empty());
    EXPECT_THROW(a.send(bytesOf("x"), "b"), NearbyLinkError);

    // A farewell beacon makes the peer lost at once.
    b.stopAdvertising();
    ASSERT_TRUE(waitUntil(
        [&] { return ra.read([](const Recorder &r) { return std::count(r.lost.begin(), r.lost.end(), "b") > 0; }); }));
    a.setDelegate(nullptr);
    b.setDelegate(nullptr);
}

TEST_F(LANNearbyTransportTest, DeclinedInvitationEndsTheAttempt) {
    Recorder ra, rb;
    rb.accept = false;
    NearbyTransport a("a", options);
    NearbyTransport b("b", options);
    meet(a, b, ra, rb, bytesOf("other"));
    ASSERT_TRUE(waitUntil([&] { return ra.hasState("b", NearbyPeerState::notConnected); }));
    EXPECT_TRUE(ra.hasState("b", NearbyPeerState::connecting));
    EXPECT_FALSE(ra.hasState("b", NearbyPeerState::connected));
    EXPECT_FALSE(rb.hasState("a", NearbyPeerState::connected));
    EXPECT_TRUE(b.connectedPeers().empty());
    a.setDelegate(nullptr);
    b.setDelegate(nullptr);
}

TEST_F(LANNearbyTransportTest, AMessageAboveTheLimitDropsThePeer) {
    Recorder ra, rb;
    NearbyTransport a("a", options);
    NearbyTransport b("b", options);
    meet(a, b, ra, rb, bytesOf("zurevedave-sync-v1"));
    ASSERT_TRUE(waitUntil([&] { return rb.hasState("a", NearbyPeerState::connected); }));

    // One frame of 16 MiB + 1 bytes: the receiver is handed only its length.
    Bytes oversized(4 + 16'777'217, 0);
    oversized[0] = 0x01;
    oversized[3] = 0x01;
    a.send(oversized, "b");
    ASSERT_TRUE(waitUntil([&] { return rb.hasState("a", NearbyPeerState::notConnected); }, 30'000));
    rb.read([](const Recorder &r) {
        EXPECT_EQ(r.messages.size(), 1u);
        if (!r.messages.empty()) {
            EXPECT_EQ(r.messages[0], (Bytes{0x01, 0x00, 0x00, 0x01}));
        }
        return 0;
    });
    a.setDelegate(nullptr);
    b.setDelegate(nullptr);
}

}  // namespace
