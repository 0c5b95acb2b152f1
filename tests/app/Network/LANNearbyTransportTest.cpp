// Two nearby transports in one process, on loopback only; and two LAN
// replicators over them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "app/Network/NearbyTransport.h"
#include "core/LANReplicationReplicator.h"
#include "core/SecureReplicationIO.h"
#include "platform/Json.h"
#include "support/EventLoop.h"
#include "support/TestHome.h"
#include "support/LoopbackNearby.h"

using namespace ZurevEdaveCore;
using ZurevEdaveMac::NearbyTransport;
using ZurevEdaveMac::NearbyTransportOptions;
using ZurevEdavePlatform::bytesOf;
namespace Wire = ZurevEdaveMac::NearbyTransportWire;

namespace {

using ZurevEdaveTest::waitUntil;

// Records every event; answers invitations as told.
struct Recorder : NearbyLinkDelegate {
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, NearbyPeerState>> states;
    std::vector<Bytes> messages;
    std::vector<std::pair<std::string, std::optional<NearbyDiscoveryInfo>>> found;
    std::vector<std::string> lost;
    std::vector<std::pair<std::string, std::optional<Bytes>>> invitations;
    std::vector<std::string> refused;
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
    void peerFailedAuthentication(const std::string &peer) override {
        std::lock_guard lock(mutex);
        refused.push_back(peer);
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
    std::size_t messageCount() const {
        return read([](const Recorder &r) { return r.messages.size(); });
    }
    bool hasFound(const std::string &peer) const {
        return read([&](const Recorder &r) {
            return std::any_of(r.found.begin(), r.found.end(), [&](const auto &f) { return f.first == peer; });
        });
    }
};

// A hand-driven TCP client on loopback that speaks the wire format itself,
// honestly or not.
class RawPeer {
public:
    explicit RawPeer(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    bool connected() const { return connected_; }

    bool send(const Bytes &bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (written <= 0) return false;
            done += std::size_t(written);
        }
        return true;
    }

    // Exactly `count` bytes, or nothing when the peer closed or time ran out.
    std::optional<Bytes> receive(std::size_t count, int milliseconds = 10'000) {
        Bytes bytes;
        QElapsedTimer timer;
        timer.start();
        while (bytes.size() < count) {
            const int left = milliseconds - int(timer.elapsed());
            pollfd entry{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&entry, 1, left) <= 0) return std::nullopt;
            std::uint8_t buffer[65536];
            const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
            if (got <= 0) return std::nullopt;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }

    // True once the other side has closed (anything it still sends is read
    // and dropped).
    bool closedWithin(int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const int left = milliseconds - int(timer.elapsed());
            pollfd entry{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&entry, 1, left) <= 0) return false;
            std::uint8_t buffer[65536];
            if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
        }
    }

    // Inviter's side of the handshake under `handshakeKey`: hello, proof and
    // invitation out; the transport's hello back. Returns the session keys.
    std::optional<Wire::SessionKeys> handshake(const Bytes &handshakeKey, const std::string &name) {
        const Wire::KeyPair keys = Wire::x25519KeyPair();
        if (!send(Wire::hello(keys))) return std::nullopt;
        const auto reply = receive(Wire::helloLength);
        if (!reply) return std::nullopt;
        Wire::SessionKeys session =
            Wire::sessionKeys(keys, Bytes(reply->begin() + 4, reply->end()), true, handshakeKey);
        ZurevEdavePlatform::Json invitation = ZurevEdavePlatform::Json::object();
        invitation["type"] = "invitation";
        invitation["name"] = name;
        invitation["context"] = ZurevEdavePlatform::base64Encode(bytesOf("zurevedave-sync-v1"));
        Bytes records = Wire::sealRecord(session.send, 0, Wire::proofRecord, {});
        const Bytes control =
            Wire::sealRecord(session.send, 1, Wire::controlRecord, bytesOf(ZurevEdavePlatform::encodeJson(invitation)));
        records.insert(records.end(), control.begin(), control.end());
        if (!send(records)) return std::nullopt;
        return session;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

const TavikDeviceID kDeviceA("mac_00000000-0000-4000-8000-00000000000a");
const TavikDeviceID kDeviceB("mac_00000000-0000-4000-8000-00000000000b");

EncryptedReplicationObject batchOf(const TavikDeviceID &origin, const std::string &id, const SyncEncryptionKey &key) {
    return EncryptedReplicationObject::seal(bytesOf(R"({"deviceID":")" + origin.rawValue + R"(","id":")" + id + "\"}"),
                                            id, "event_batch", key);
}

// What a replicator tells its owner, read on the test's thread.
struct Owner {
    std::vector<std::string> statuses;
    void attach(TavikLANReplicator &replicator) {
        replicator.onStatusChange = [this](const std::string &text) { statuses.push_back(text); };
    }
    int countPrefix(const std::string &prefix) const {
        return int(std::count_if(statuses.begin(), statuses.end(),
                                 [&](const std::string &s) { return s.rfind(prefix, 0) == 0; }));
    }
    const std::string *lastPrefixed(const std::string &prefix) const {
        for (auto it = statuses.rbegin(); it != statuses.rend(); ++it)
            if (it->rfind(prefix, 0) == 0) return &*it;
        return nullptr;
    }
};

class LANNearbyTransportTest : public testing::Test {
protected:
    void SetUp() override {
        ZurevEdaveTest::ensureApplication();
        options = ZurevEdaveTest::loopbackNearbyOptions(ZurevEdaveTest::freeLoopbackPort(), 100, 1000);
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
    const Bytes key = Bytes(32, 0x4B);
};

TEST_F(LANNearbyTransportTest, FindInviteExchangeAndDisconnect) {
    Recorder ra, rb;
    NearbyTransport a("a", key, options);
    NearbyTransport b("b", key, options);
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
    NearbyTransport a("a", key, options);
    NearbyTransport b("b", key, options);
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
    NearbyTransport a("a", key, options);
    NearbyTransport b("b", key, options);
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

// The peer's name is only believed from a peer that holds the same key.
TEST_F(LANNearbyTransportTest, APeerWithoutTheKeyIsRefusedBeforeTheInvitation) {
    Recorder ra, rb;
    NearbyTransport a("a", key, options);
    NearbyTransport b("b", Bytes(32, 0x4C), options);
    meet(a, b, ra, rb, bytesOf("zurevedave-sync-v1"));
    ASSERT_TRUE(waitUntil([&] { return ra.hasState("b", NearbyPeerState::notConnected); }));
    ASSERT_TRUE(waitUntil([&] { return rb.read([](const Recorder &r) { return !r.refused.empty(); }); }));
    EXPECT_EQ(ra.read([](const Recorder &r) { return r.refused; }), std::vector<std::string>{"b"});
    EXPECT_EQ(rb.read([](const Recorder &r) { return r.refused; }), std::vector<std::string>{"127.0.0.1"});
    EXPECT_TRUE(rb.read([](const Recorder &r) { return r.invitations.empty(); }));
    EXPECT_FALSE(ra.hasState("b", NearbyPeerState::connected));
    EXPECT_TRUE(a.connectedPeers().empty());
    EXPECT_TRUE(b.connectedPeers().empty());
    a.setDelegate(nullptr);
    b.setDelegate(nullptr);
}

// A client claiming another device's name, without the key: it gets the
// transport's hello and proof (neither of which it can use) and is closed.
TEST_F(LANNearbyTransportTest, AnImpostorLearnsNothingAndIsClosed) {
    Recorder rb;
    NearbyTransport b("b", key, options);
    b.setDelegate(&rb);
    RawPeer impostor(b.listeningPort());
    ASSERT_TRUE(impostor.connected());
    const auto session = impostor.handshake(Bytes(32, 0x00), "a");
    ASSERT_TRUE(session);
    // The proof is the only record that comes back: nonce, type byte, tag.
    const auto proof = impostor.receive(4 + 12 + 1 + 16);
    ASSERT_TRUE(proof);
    EXPECT_TRUE(impostor.closedWithin(5'000));
    ASSERT_TRUE(waitUntil([&] { return rb.read([](const Recorder &r) { return !r.refused.empty(); }); }));
    EXPECT_TRUE(rb.read([](const Recorder &r) { return r.invitations.empty(); }));
    EXPECT_TRUE(b.connectedPeers().empty());
    b.setDelegate(nullptr);
}

// Connections that never finish the handshake neither pile up nor stay: the
// oldest give way beyond the cap, the rest close after the timeout, and a
// real peer still gets in.
TEST_F(LANNearbyTransportTest, IdleConnectionsAreCappedAndTimedOut) {
    options.handshakeTimeoutMilliseconds = 1'500;
    options.maximumPendingConnections = 4;
    Recorder rb;
    NearbyTransport b("b", key, options);
    b.setDelegate(&rb);
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(std::make_unique<RawPeer>(b.listeningPort()));
        ASSERT_TRUE(idle.back()->connected());
        // Accepted in order: wait until the transport has taken this one.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(idle[std::size_t(i)]->closedWithin(1'000)) << i;
    for (int i = 6; i < 10; ++i) EXPECT_TRUE(idle[std::size_t(i)]->closedWithin(10'000)) << i;

    // One that starts a record larger than a handshake may hold is closed at
    // once, before the timeout.
    options.handshakeTimeoutMilliseconds = 60'000;
    NearbyTransport c("c", key, options);
    RawPeer greedy(c.listeningPort());
    ASSERT_TRUE(greedy.send(Wire::hello(Wire::x25519KeyPair())));
    ASSERT_TRUE(greedy.send(Bytes{0x01, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(greedy.closedWithin(5'000));

    RawPeer honest(b.listeningPort());
    ASSERT_TRUE(honest.handshake(key, "a"));
    ASSERT_TRUE(waitUntil([&] { return rb.hasState("a", NearbyPeerState::connected); }));
    b.setDelegate(nullptr);
}

// A peer flooding the link with minimal records does not hold up the next
// peer's hello: each record costs its own length, not the buffer's.
TEST_F(LANNearbyTransportTest, AFloodOfTinyRecordsDoesNotStallANewPeer) {
    Recorder rb;
    NearbyTransport b("b", key, options);
    b.setDelegate(&rb);
    RawPeer flooder(b.listeningPort());
    const auto session = flooder.handshake(key, "a");
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitUntil([&] { return rb.hasState("a", NearbyPeerState::connected); }));

    constexpr std::size_t count = 200'000;
    Bytes flood;
    flood.reserve(count * 33);
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes record = Wire::sealRecord(session->send, 2 + i, Wire::dataRecord, {});
        flood.insert(flood.end(), record.begin(), record.end());
    }
    ASSERT_TRUE(flooder.send(flood));
    RawPeer next(b.listeningPort());
    ASSERT_TRUE(next.send(Wire::hello(Wire::x25519KeyPair())));
    // The hello comes back once the flood already sent has been read: well
    // under a second in an optimised build, a few seconds with sanitizers on
    // a busy machine. Moving the buffer for each record took more than a
    // minute here, so the bound is generous and still tells the two apart.
    EXPECT_TRUE(next.receive(Wire::helloLength, 30'000));
    EXPECT_TRUE(waitUntil([&] { return rb.messageCount() == count; }, 60'000));
    b.setDelegate(nullptr);
}

}  // namespace

// Once the peers have exchanged what they hold, a broadcast sends a peer only
// what it has not had from this connection: nothing, then the one new object.
TEST_F(LANNearbyTransportTest, ABroadcastSendsAPeerOnlyWhatItHasNotHad) {
    const std::filesystem::path base = std::filesystem::path(ZurevEdaveTest::testHome()) / "lan-replicators";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / "a");
    std::filesystem::create_directories(base / "b");
    const SyncEncryptionKey syncKey;
    const ReplicationDirectory folderA(base / "a");
    const ReplicationDirectory folderB(base / "b");
    for (const char *id : {"batch-a-1", "batch-a-2", "batch-a-3"})
        folderA.publish(batchOf(kDeviceA, id, syncKey), "Events", kDeviceA);
    folderB.publish(batchOf(kDeviceB, "batch-b-1", syncKey), "Events", kDeviceB);

    Owner ownerA, ownerB;
    TavikLANReplicator a(kDeviceA, folderA, syncKey, NearbyTransport::factory(options));
    TavikLANReplicator b(kDeviceB, folderB, syncKey, NearbyTransport::factory(options));
    ownerA.attach(a);
    ownerB.attach(b);
    a.start();
    b.start();
    const std::string toB = "已向 " + kDeviceB.rawValue + " 发送 ";
    const std::string toA = "已向 " + kDeviceA.rawValue + " 发送 ";
    ASSERT_TRUE(waitUntil(
        [&] {
            return ownerA.countPrefix("已接收并验证") == 1 && ownerB.countPrefix("已接收并验证") == 3 &&
                   ownerA.countPrefix(toB) == 1 && ownerB.countPrefix(toA) == 1;
        },
        20'000))
        << ownerA.statuses.size() << " / " << ownerB.statuses.size();
    EXPECT_EQ(*ownerA.lastPrefixed(toB), toB + "3 个加密复制对象");
    EXPECT_EQ(*ownerB.lastPrefixed(toA), toA + "1 个加密复制对象");
    ASSERT_TRUE(folderB.readObject("batch-a-3", "Events", kDeviceA));

    // B got A's objects from A, and A got B's: nothing is left to send.
    a.broadcast();
    b.broadcast();
    ASSERT_TRUE(waitUntil([&] { return ownerA.countPrefix(toB) == 2 && ownerB.countPrefix(toA) == 2; }, 10'000));
    EXPECT_EQ(*ownerA.lastPrefixed(toB), toB + "0 个加密复制对象");
    EXPECT_EQ(*ownerB.lastPrefixed(toA), toA + "0 个加密复制对象");

    // Something new goes, and only that.
    folderA.publish(batchOf(kDeviceA, "batch-a-4", syncKey), "Events", kDeviceA);
    a.broadcast();
    // B may verify the object before A's own send has told its status.
    ASSERT_TRUE(waitUntil([&] { return ownerB.countPrefix("已接收并验证") == 4 && ownerA.countPrefix(toB) == 3; },
                          10'000));
    EXPECT_EQ(*ownerA.lastPrefixed(toB), toB + "1 个加密复制对象");
    EXPECT_TRUE(folderB.readObject("batch-a-4", "Events", kDeviceA));
    EXPECT_EQ(ownerA.countPrefix("已接收并验证"), 1) << "nothing came back";

    a.stop();
    b.stop();
    ASSERT_TRUE(waitUntil(
        [&] { return ownerA.countPrefix("局域网复制已停止") == 1 && ownerB.countPrefix("局域网复制已停止") == 1; }));
}
