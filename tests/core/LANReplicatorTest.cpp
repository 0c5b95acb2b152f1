#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/LANReplication.h"
#include "core/LANReplicationReplicator.h"
#include "core/NearbyLink.h"
#include "core/SecureReplicationIO.h"
#include "platform/Uuid.h"
#include "support/EventLoop.h"
#include "support/TestHome.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::bytesOf;
namespace LAN = ZurevEdaveCore::LANReplication;

namespace {

using ZurevEdaveTest::ensureApplication;

using ZurevEdaveTest::waitUntil;

void spin(int milliseconds) {
    waitUntil([] { return false; }, milliseconds);
}

const TavikDeviceID kDeviceA("mac_00000000-0000-4000-8000-00000000000a");
const TavikDeviceID kDeviceB("mac_00000000-0000-4000-8000-00000000000b");
const TavikDeviceID kDeviceC("mac_00000000-0000-4000-8000-00000000000c");

std::filesystem::path freshFolder(const std::string &name) {
    static int counter = 0;
    auto path = std::filesystem::path(ZurevEdaveTest::testHome()) / ("lan-" + std::to_string(++counter) + "-" + name);
    std::filesystem::create_directories(path);
    return path;
}

EncryptedReplicationObject sealed(const std::string &id, std::string_view kind, const SyncEncryptionKey &key,
                                  std::size_t padding = 0) {
    return EncryptedReplicationObject::seal(bytesOf("{\"n\":\"" + std::string(padding, 'p') + id + "\"}"), id,
                                            std::string(kind), key);
}

// An event batch whose sealed content names the device it comes from.
EncryptedReplicationObject sealedBatchOf(const TavikDeviceID &origin, const std::string &id,
                                         const SyncEncryptionKey &key) {
    return EncryptedReplicationObject::seal(bytesOf(R"({"deviceID":")" + origin.rawValue + R"(","id":")" + id + "\"}"),
                                            id, "event_batch", key);
}

// Records what a replicator tells its owner.
struct Owner {
    std::vector<std::string> statuses;
    int notices = 0;

    void attach(TavikLANReplicator &replicator) {
        replicator.onStatusChange = [this](const std::string &text) { statuses.push_back(text); };
        replicator.onObjectsReceived = [this] { ++notices; };
    }
    int count(const std::string &text) const { return int(std::count(statuses.begin(), statuses.end(), text)); }
    int countPrefix(const std::string &prefix) const {
        return int(std::count_if(statuses.begin(), statuses.end(),
                                 [&](const std::string &s) { return s.rfind(prefix, 0) == 0; }));
    }
    bool saw(const std::string &text) const { return count(text) > 0; }
};

// A hand-driven peer on the simulated network: sends crafted frames and
// records what reaches it.
struct ScriptedPeer : NearbyLinkDelegate {
    std::unique_ptr<InMemoryNearbyLink> link;
    mutable std::mutex mutex;
    Bytes received;
    std::vector<NearbyPeerState> states;

    ScriptedPeer(InMemoryNearbyNetwork &network, const TavikDeviceID &id, const SyncEncryptionKey &key)
        : link(network.makeLink(id.rawValue, LAN::handshakeKey(key))) {
        link->setDelegate(this);
    }
    ~ScriptedPeer() override { link->setDelegate(nullptr); }

    void peerDidChangeState(const std::string &, NearbyPeerState state) override {
        std::lock_guard lock(mutex);
        states.push_back(state);
    }
    void didReceiveData(const Bytes &data, const std::string &) override {
        std::lock_guard lock(mutex);
        received.insert(received.end(), data.begin(), data.end());
    }
    void didNotStartAdvertising(const std::string &) override {}
    void didReceiveInvitation(const std::string &, const std::optional<Bytes> &,
                              std::function<void(bool)> respond) override {
        respond(false);
    }
    void didNotStartBrowsing(const std::string &) override {}
    void foundPeer(const std::string &, const std::optional<NearbyDiscoveryInfo> &) override {}
    void lostPeer(const std::string &) override {}

    Bytes receivedBytes() const {
        std::lock_guard lock(mutex);
        return received;
    }

    void sendPacket(const LAN::Packet &packet, const std::string &to) { link->send(LAN::frame(packet.encoded()), to); }
    void sendObject(const EncryptedReplicationObject &object, const std::string &stream, const std::string &to,
                    const std::string &source = {}) {
        const auto packets = LAN::packetsForObject(object, source.empty() ? link->displayName() : source, stream);
        for (const auto &packet : *packets) sendPacket(packet, to);
        link->send(LAN::endMarkerFrame(), to);
    }
};

class LANReplicatorTest : public testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    std::shared_ptr<InMemoryNearbyNetwork> network = InMemoryNearbyNetwork::make();
    SyncEncryptionKey key;
};

TEST_F(LANReplicatorTest, StartStopAndBroadcastBeforeStart) {
    Owner owner;
    {
        ScriptedPeer peer(*network, kDeviceB, key);
        TavikLANReplicator replicator(kDeviceA, ReplicationDirectory(freshFolder("a")), key, network->factory());
        owner.attach(replicator);
        replicator.stop();
        ASSERT_TRUE(waitUntil([&] { return owner.saw("局域网复制已停止"); }));
        // Connection events are handled while stopped, too.
        network->connect(kDeviceA.rawValue, kDeviceB.rawValue);
        ASSERT_TRUE(waitUntil([&] { return owner.countPrefix("已向 ") == 1; }));
        network->clearRecords();
        replicator.broadcast();
        replicator.start();
        replicator.start();
        ASSERT_TRUE(waitUntil([&] { return owner.saw("正在查找同一 Tavik Zazar 的局域网设备"); }));
        spin(100);
        EXPECT_EQ(owner.count("正在查找同一 Tavik Zazar 的局域网设备"), 1);
        EXPECT_TRUE(network->messages().empty());
    }
    EXPECT_EQ(owner.statuses.front(), "局域网复制已停止");
}

TEST_F(LANReplicatorTest, TwoDevicesFindEachOtherAndExchangeObjects) {
    const ReplicationDirectory folderA(freshFolder("a"));
    const ReplicationDirectory folderB(freshFolder("b"));
    const auto eventObject = sealedBatchOf(kDeviceA, "batch-a-1", key);
    const auto operationObject = sealed("ops-b-1", "state_operation_batch", key);
    folderA.publish(eventObject, "Events", kDeviceA);
    folderB.publish(operationObject, "Operations", kDeviceB);

    Owner ownerA, ownerB;
    TavikLANReplicator a(kDeviceA, folderA, key, network->factory());
    TavikLANReplicator b(kDeviceB, folderB, key, network->factory());
    ownerA.attach(a);
    ownerB.attach(b);
    b.start();
    a.start();

    ASSERT_TRUE(waitUntil([&] { return ownerA.notices == 1 && ownerB.notices == 1; }));
    EXPECT_EQ(folderB.readObject("batch-a-1", "Events", kDeviceA), eventObject);
    EXPECT_EQ(folderA.readObject("ops-b-1", "Operations", kDeviceB), operationObject);

    // Only the smaller identity invites, with the fixed context and time-out.
    const auto invitations = network->invitations();
    ASSERT_EQ(invitations.size(), 1u);
    EXPECT_EQ(invitations[0].from, kDeviceA.rawValue);
    EXPECT_EQ(invitations[0].to, kDeviceB.rawValue);
    EXPECT_EQ(invitations[0].context, bytesOf("zurevedave-sync-v1"));
    EXPECT_EQ(invitations[0].timeoutSeconds, 12.0);
    EXPECT_EQ(invitations[0].accepted, true);

    EXPECT_TRUE(ownerA.saw("已连接局域网设备 " + kDeviceB.rawValue + "，开始交换加密对象"));
    EXPECT_TRUE(ownerA.saw("已向 " + kDeviceB.rawValue + " 发送 1 个加密复制对象"));
    EXPECT_TRUE(ownerB.saw("已接收并验证事件中的加密对象"));
    EXPECT_TRUE(ownerA.saw("已接收并验证操作中的加密对象"));

    // B now holds A's object, which came from A, and has sent A its own: a
    // broadcast sends A nothing.
    ownerA.statuses.clear();
    b.broadcast();
    ASSERT_TRUE(waitUntil([&] { return ownerB.countPrefix("已向 ") == 2; }));
    EXPECT_TRUE(ownerB.saw("已向 " + kDeviceA.rawValue + " 发送 0 个加密复制对象"));
    spin(300);
    EXPECT_EQ(ownerA.countPrefix("已接收并验证"), 0);

    // After a new connection A gets everything again: it takes its own object
    // and B's as the copies it holds, without a new notice and without
    // refusing anything.
    network->cut(kDeviceA.rawValue, kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return ownerB.saw("局域网设备已断开：" + kDeviceA.rawValue); }));
    network->connect(kDeviceA.rawValue, kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] {
        return ownerA.saw("已接收并验证事件中的加密对象") && ownerA.saw("已接收并验证操作中的加密对象") &&
               ownerB.saw("已向 " + kDeviceA.rawValue + " 发送 2 个加密复制对象");
    }));
    spin(500);
    EXPECT_EQ(ownerA.notices, 1);
    EXPECT_EQ(ownerA.countPrefix("拒绝无效的局域网复制数据："), 0);

    a.stop();
    ASSERT_TRUE(waitUntil([&] { return ownerB.countPrefix("局域网设备已断开：" + kDeviceA.rawValue) == 2; }));
}

TEST_F(LANReplicatorTest, InvitationsAreAcceptedOnlyWithTheExactContextWhileRunning) {
    Owner owner;
    ScriptedPeer peer(*network, kDeviceA, key);
    TavikLANReplicator replicator(kDeviceB, ReplicationDirectory(freshFolder("b")), key, network->factory());
    owner.attach(replicator);

    const Bytes exact = bytesOf("zurevedave-sync-v1");
    peer.link->invitePeer(kDeviceB.rawValue, exact, 12);  // not running yet
    replicator.start();
    ASSERT_TRUE(waitUntil([&] { return owner.statuses.size() == 1; }));
    Bytes changed = exact;
    changed[5] ^= 0x01;
    for (const Bytes &context : {changed, Bytes(exact.begin(), exact.end() - 1), Bytes{}, exact}) {
        peer.link->invitePeer(kDeviceB.rawValue, context, 12);
    }
    ASSERT_TRUE(waitUntil([&] {
        const auto all = network->invitations();
        return std::all_of(all.begin(), all.end(), [](const auto &i) { return i.accepted.has_value(); });
    }));
    const auto answers = network->invitations();
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0].accepted, false);
    EXPECT_EQ(answers[1].accepted, false);
    EXPECT_EQ(answers[2].accepted, false);
    EXPECT_EQ(answers[3].accepted, false);
    EXPECT_EQ(answers[4].accepted, true);
    // The accepted invitation connects after its answer.
    EXPECT_TRUE(waitUntil([&] { return !peer.link->connectedPeers().empty(); }));
    EXPECT_EQ(peer.link->connectedPeers(), std::vector<std::string>{kDeviceB.rawValue});
}

TEST_F(LANReplicatorTest, RejectedPacketsAndOversizedFrames) {
    Owner owner;
    ScriptedPeer peer(*network, kDeviceA, key);
    const ReplicationDirectory folder(freshFolder("b"));
    TavikLANReplicator replicator(kDeviceB, folder, key, network->factory());
    owner.attach(replicator);
    replicator.start();
    network->connect(kDeviceA.rawValue, kDeviceB.rawValue);
    // An empty folder sends only the end marker.
    ASSERT_TRUE(waitUntil([&] { return owner.saw("已向 " + kDeviceA.rawValue + " 发送 0 个加密复制对象"); }));
    EXPECT_EQ(peer.receivedBytes(), LAN::endMarkerFrame());

    const auto object = sealed("batch-1", "event_batch", key);
    LAN::Packet good = LAN::packetsForObject(object, kDeviceA.rawValue, "Events")->front();
    const std::vector<std::function<void(LAN::Packet &)>> breakers = {
        [](LAN::Packet &p) { p.chunkIndex = p.chunkCount; },
        [](LAN::Packet &p) { p.chunkCount = 0; },
        [](LAN::Packet &p) { p.chunkCount = 513; },
        [](LAN::Packet &p) { p.totalLength = 0; },
        [](LAN::Packet &p) { p.stream = "events"; },
        [](LAN::Packet &p) { p.protocolVersion = 2; },
        [](LAN::Packet &p) { p.sourceDeviceID = kDeviceC.rawValue; },
    };
    Bytes message;
    for (const auto &breakPacket : breakers) {
        LAN::Packet bad = good;
        breakPacket(bad);
        const Bytes f = LAN::frame(bad.encoded());
        message.insert(message.end(), f.begin(), f.end());
    }
    const Bytes notJson = LAN::frame("{");
    message.insert(message.end(), notJson.begin(), notJson.end());
    // All in one message: each frame is refused on its own.
    peer.link->send(message, kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return owner.countPrefix("拒绝无效的局域网复制数据：") == 8; }));
    EXPECT_EQ(owner.count("拒绝无效的局域网复制数据：invalidObjectPath"), 7);

    // A length above 16 MiB drops the buffer, the bytes after it included; the
    // next message starts afresh.
    Bytes oversized = {0x01, 0x00, 0x00, 0x01};
    const Bytes goodFrame = LAN::frame(good.encoded());
    oversized.insert(oversized.end(), goodFrame.begin(), goodFrame.end());
    peer.link->send(oversized, kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return owner.saw("局域网对象超过大小限制"); }));
    peer.sendObject(object, "Events", kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return owner.count("已接收并验证事件中的加密对象") == 1; }));
    EXPECT_EQ(folder.readObject("batch-1", "Events", kDeviceA), object);
    EXPECT_FALSE(folder.readObject("batch-1", "Events", kDeviceC));
}

// What a peer sent of an object it did not finish is dropped when it
// disconnects: the rest of the object after a reconnect completes nothing.
TEST_F(LANReplicatorTest, APeersIncompleteObjectsGoWhenItDisconnects) {
    Owner owner;
    ScriptedPeer peer(*network, kDeviceA, key);
    const ReplicationDirectory folder(freshFolder("b"));
    TavikLANReplicator replicator(kDeviceB, folder, key, network->factory());
    owner.attach(replicator);
    replicator.start();
    network->connect(kDeviceA.rawValue, kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return owner.countPrefix("已向 ") == 1; }));

    const auto object = sealed("split", "event_batch", key, 3 * LAN::chunkSize);
    const auto packets = *LAN::packetsForObject(object, kDeviceA.rawValue, "Events");
    ASSERT_GT(packets.size(), 2u);
    peer.sendPacket(packets.front(), kDeviceB.rawValue);
    network->cut(kDeviceA.rawValue, kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return owner.saw("局域网设备已断开：" + kDeviceA.rawValue); }));
    network->connect(kDeviceA.rawValue, kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return owner.countPrefix("已向 ") == 2; }));
    for (std::size_t i = 1; i < packets.size(); ++i) peer.sendPacket(packets[i], kDeviceB.rawValue);
    spin(300);
    EXPECT_EQ(owner.countPrefix("已接收并验证"), 0);
    EXPECT_FALSE(folder.readObject("split", "Events", kDeviceA));

    peer.sendObject(object, "Events", kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return owner.countPrefix("已接收并验证") == 1; }));
    EXPECT_EQ(folder.readObject("split", "Events", kDeviceA), object);
}

// A device without the same sync key is refused by the link; nothing of the
// folder is sent to it.
TEST_F(LANReplicatorTest, APeerWithAnotherSyncKeyIsRefused) {
    Owner owner;
    ScriptedPeer stranger(*network, kDeviceA, SyncEncryptionKey());
    const ReplicationDirectory folder(freshFolder("b"));
    folder.publish(sealed("mine", "event_batch", key), "Events", kDeviceB);
    TavikLANReplicator replicator(kDeviceB, folder, key, network->factory());
    owner.attach(replicator);
    replicator.start();
    ASSERT_TRUE(waitUntil([&] { return owner.statuses.size() == 1; }));
    stranger.link->invitePeer(kDeviceB.rawValue, LAN::invitationContext(), 12);
    ASSERT_TRUE(
        waitUntil([&] { return owner.saw("已拒绝局域网设备 " + kDeviceA.rawValue + "：对方没有相同的同步密钥"); }));
    spin(200);
    EXPECT_TRUE(stranger.receivedBytes().empty());
    EXPECT_TRUE(stranger.link->connectedPeers().empty());
    EXPECT_EQ(owner.countPrefix("已向 "), 0);
}

TEST_F(LANReplicatorTest, TenObjectsInABurstGiveOneNotice) {
    Owner owner;
    ScriptedPeer peer(*network, kDeviceA, key);
    const ReplicationDirectory folder(freshFolder("b"));
    TavikLANReplicator replicator(kDeviceB, folder, key, network->factory());
    owner.attach(replicator);
    replicator.start();
    network->connect(kDeviceA.rawValue, kDeviceB.rawValue);

    std::vector<EncryptedReplicationObject> objects;
    for (int i = 0; i < 10; ++i) objects.push_back(sealed("batch-" + std::to_string(i), "event_batch", key));
    auto sendAll = [&] {
        for (const auto &object : objects) peer.sendObject(object, "Events", kDeviceB.rawValue);
    };
    const std::string accepted = "已接收并验证事件中的加密对象";
    sendAll();
    ASSERT_TRUE(waitUntil([&] { return owner.count(accepted) == 10 && owner.notices == 1; }));
    spin(600);
    EXPECT_EQ(owner.notices, 1);

    // Known objects are accepted again but give no new notice until stop().
    sendAll();
    ASSERT_TRUE(waitUntil([&] { return owner.count(accepted) == 20; }));
    spin(600);
    EXPECT_EQ(owner.notices, 1);

    replicator.stop();
    replicator.start();
    ASSERT_TRUE(waitUntil([&] { return owner.count("正在查找同一 Tavik Zazar 的局域网设备") == 2; }));
    network->connect(kDeviceA.rawValue, kDeviceB.rawValue);
    sendAll();
    ASSERT_TRUE(waitUntil([&] { return owner.count(accepted) == 30 && owner.notices == 2; }));
}

TEST_F(LANReplicatorTest, StoredCopiesDecideBetweenAcceptAndCollision) {
    Owner owner;
    ScriptedPeer peer(*network, kDeviceA, key);
    const ReplicationDirectory folder(freshFolder("b"));
    const auto same = sealed("same", "event_batch", key);
    const auto mine = sealed("clash", "event_batch", key);
    const auto theirs = sealed("clash", "event_batch", key);  // new nonce, other ciphertext
    folder.publish(same, "Events", kDeviceA);
    folder.publish(mine, "Events", kDeviceA);
    TavikLANReplicator replicator(kDeviceB, folder, key, network->factory());
    owner.attach(replicator);
    replicator.start();
    network->connect(kDeviceA.rawValue, kDeviceB.rawValue);

    peer.sendObject(same, "Events", kDeviceB.rawValue);
    peer.sendObject(theirs, "Events", kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] {
        return owner.saw("已接收并验证事件中的加密对象") &&
               owner.saw("拒绝无效的局域网复制数据：immutableObjectCollision");
    }));
    EXPECT_EQ(folder.readObject("clash", "Events", kDeviceA), mine);
}

TEST_F(LANReplicatorTest, AnObjectCutByADisconnectCompletesWhenResent) {
    Owner owner;
    ScriptedPeer peer(*network, kDeviceA, key);
    const ReplicationDirectory folder(freshFolder("b"));
    TavikLANReplicator replicator(kDeviceB, folder, key, network->factory());
    owner.attach(replicator);
    replicator.start();
    network->connect(kDeviceA.rawValue, kDeviceB.rawValue);

    const auto big = sealed("big", "event_batch", key, 100'000);
    const auto packets = *LAN::packetsForObject(big, kDeviceA.rawValue, "Events");
    ASSERT_GE(packets.size(), 3u);
    // First chunk whole, half of the second, then the connection drops.
    peer.sendPacket(packets[0], kDeviceB.rawValue);
    const Bytes second = LAN::frame(packets[1].encoded());
    peer.link->send(Bytes(second.begin(), second.begin() + 1000), kDeviceB.rawValue);
    network->cut(kDeviceA.rawValue, kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return owner.saw("局域网设备已断开：" + kDeviceA.rawValue); }));

    network->connect(kDeviceA.rawValue, kDeviceB.rawValue);
    peer.sendObject(big, "Events", kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return owner.saw("已接收并验证事件中的加密对象"); }));
    EXPECT_EQ(owner.countPrefix("拒绝无效的局域网复制数据："), 0);
    EXPECT_EQ(folder.readObject("big", "Events", kDeviceA), big);
}

TEST_F(LANReplicatorTest, SendingFailures) {
    Owner owner;
    ScriptedPeer peer(*network, kDeviceA, key);
    const ReplicationDirectory folder(freshFolder("b"));
    folder.publish(sealed("ok", "event_batch", key), "Events", kDeviceB);
    TavikLANReplicator replicator(kDeviceB, folder, key, network->factory());
    owner.attach(replicator);
    replicator.start();

    // A send that fails ends the batch.
    network->failSends(kDeviceB.rawValue, "链路中断");
    network->connect(kDeviceA.rawValue, kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return owner.saw("局域网发送失败：链路中断"); }));
    EXPECT_TRUE(peer.receivedBytes().empty());
    network->failSends(kDeviceB.rawValue, std::nullopt);

    // An object under another key: nothing of the batch goes out, each time.
    folder.publish(sealed("foreign", "event_batch", SyncEncryptionKey()), "Events", kDeviceC);
    replicator.broadcast();
    replicator.broadcast();
    ASSERT_TRUE(waitUntil([&] { return owner.countPrefix("局域网发送失败：") == 3; }));
    EXPECT_TRUE(peer.receivedBytes().empty());
    EXPECT_EQ(owner.countPrefix("已向 "), 0);
}

}  // namespace

namespace {

TEST_F(LANReplicatorTest, APeerGetsEveryKeptObjectOfEveryFolderThenTheEndMarker) {
    Owner owner;
    ScriptedPeer peer(*network, kDeviceA, key);
    const ReplicationDirectory folder(freshFolder("b"));
    const auto own = sealed("own", "event_batch", key);
    const auto relayed = sealed("relayed", "manifest", key);
    folder.publish(own, "Events", kDeviceB);
    folder.publish(relayed, "Manifest", kDeviceC);
    // Counted but left out: a kind that does not match its stream.
    folder.publish(sealed("misfiled", "manifest", key), "Artifacts", kDeviceB);
    // Not counted: a folder that is not one of the four streams.
    folder.publish(sealed("other", "event_batch", key), "Backups", kDeviceB);
    TavikLANReplicator replicator(kDeviceB, folder, key, network->factory());
    owner.attach(replicator);
    replicator.start();
    network->connect(kDeviceA.rawValue, kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return owner.saw("已向 " + kDeviceA.rawValue + " 发送 3 个加密复制对象"); }));

    Bytes expected;
    for (const auto &[object, device, stream] :
         {std::tuple{own, kDeviceB, "Events"}, std::tuple{relayed, kDeviceC, "Manifest"}}) {
        const auto packets = LAN::packetsForObject(object, device.rawValue, stream);
        for (const auto &packet : *packets) {
            const Bytes f = LAN::frame(packet.encoded());
            expected.insert(expected.end(), f.begin(), f.end());
        }
    }
    const Bytes end = LAN::endMarkerFrame();
    expected.insert(expected.end(), end.begin(), end.end());
    // Scan order: device text, then stream, then id.
    EXPECT_TRUE(peer.receivedBytes() == expected);
}

}  // namespace

namespace {

// A reaches C only through B: B relays A's objects, and C keeps them in A's
// folder, because their sealed content names A. An object in A's folder that
// says it is B's is refused, and nothing lands in a folder it does not name.
TEST_F(LANReplicatorTest, ARelayedObjectIsKeptWhenItsSealedContentNamesItsDevice) {
    const ReplicationDirectory folderA(freshFolder("a"));
    const ReplicationDirectory folderB(freshFolder("b"));
    const ReplicationDirectory folderC(freshFolder("c"));
    const auto fromA = sealedBatchOf(kDeviceA, "batch-a-1", key);
    folderA.publish(fromA, "Events", kDeviceA);
    const auto misfiled = sealedBatchOf(kDeviceB, "batch-b-9", key);
    folderB.publish(misfiled, "Events", kDeviceA);

    Owner ownerB, ownerC;
    TavikLANReplicator a(kDeviceA, folderA, key, network->factory());
    TavikLANReplicator b(kDeviceB, folderB, key, network->factory());
    TavikLANReplicator c(kDeviceC, folderC, key, network->factory());
    ownerB.attach(b);
    ownerC.attach(c);
    // Connected by hand, never started: A and C never meet.
    network->connect(kDeviceA.rawValue, kDeviceB.rawValue);
    ASSERT_TRUE(waitUntil([&] { return folderB.readObject("batch-a-1", "Events", kDeviceA) == fromA; }));
    network->connect(kDeviceB.rawValue, kDeviceC.rawValue);

    ASSERT_TRUE(waitUntil([&] { return ownerC.countPrefix("已接收并验证") + ownerC.countPrefix("拒绝") == 2; }));
    EXPECT_EQ(folderC.readObject("batch-a-1", "Events", kDeviceA), fromA);
    EXPECT_EQ(ownerC.count("拒绝无效的局域网复制数据：invalidObjectPath"), 1);
    EXPECT_FALSE(folderC.readObject("batch-b-9", "Events", kDeviceA));
    EXPECT_FALSE(folderC.readObject("batch-b-9", "Events", kDeviceB));
    EXPECT_TRUE(waitUntil([&] { return ownerC.notices == 1; }));
}

}  // namespace
