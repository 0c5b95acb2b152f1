// Two peer processes on loopback: each is this test program started again in
// peer mode (ZE_LAN_PEER_CONFIG names its configuration), with its own
// replication folder, an in-memory fact store and the real nearby transport.
// Discovery runs on the loopback broadcast address; every wait is bounded.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QUdpSocket>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "app/Network/NearbyTransport.h"
#include "app/Support/ErrorDescriptions.h"
#include "core/LANReplicationReplicator.h"
#include "core/SyncCoordinator.h"
#include "tests/core/support/InMemorySyncStore.h"
#include "platform/Json.h"
#include "support/EventLoop.h"
#include "support/ChildInstance.h"
#include "support/LoopbackNearby.h"
#include "support/TestHome.h"

// The fact store of the core's sync tests; this program has no other copy.
#include "tests/core/support/InMemorySyncStore.cpp"

using namespace ZurevEdaveCore;
using ZurevEdaveMac::NearbyTransport;
using ZurevEdaveMac::NearbyTransportOptions;
using ZurevEdavePlatform::Json;
namespace fs = std::filesystem;

namespace {

const TavikDeviceID kDeviceA("mac_00000000-0000-4000-8000-00000000000a");
const TavikDeviceID kDeviceB("mac_00000000-0000-4000-8000-00000000000b");
const std::string kRefusedText = "拒绝无效的局域网复制数据：";

using ZurevEdaveTest::ensureApplication;

using ZurevEdaveTest::kLoopbackBroadcast;
using ZurevEdaveTest::readText;
using ZurevEdaveTest::writeAtomically;

// MARK: Peer mode

void runPeer(const Json &config) {
    ensureApplication();
    namespace JsonRead = ZurevEdavePlatform::JsonRead;
    const TavikDeviceID deviceID(JsonRead::required<std::string>(config, "deviceID"));
    const ReplicationDirectory directory(JsonRead::required<std::string>(config, "folder"));
    const SyncEncryptionKey key = SyncEncryptionKey::fromImportCode(JsonRead::required<std::string>(config, "key"));
    const fs::path result = JsonRead::required<std::string>(config, "result");
    const fs::path stopFile = JsonRead::required<std::string>(config, "stop");

    auto store = std::make_shared<ZurevEdaveTest::InMemorySyncStore>(deviceID, "Peer");
    const auto events = JsonRead::required<int>(config, "events");
    const std::string padding(JsonRead::required<std::size_t>(config, "padding"), 'x');
    for (int i = 0; i < events; ++i) {
        store->appendEvent("app.session", "{\"appName\":\"App " + std::to_string(i) + padding + "\"}");
    }
    TavikSyncCoordinator coordinator(store, directory, key);
    // A restarted peer sends what its folder already holds.
    if (JsonRead::optional<bool>(config, "publish").value_or(true)) coordinator.synchronize();

    Json state = Json::object();
    state["statuses"] = Json::array();
    state["importedEventBatches"] = 0;
    state["syncFailures"] = Json::array();
    auto save = [&] {
        state["events"] = store->allEvents().size();
        writeAtomically(result, ZurevEdavePlatform::encodeJson(state));
    };
    save();
    // Statuses come in bursts (one per refused packet): write at most every
    // 100 ms.
    bool dirty = false;
    QTimer flush;
    QObject::connect(&flush, &QTimer::timeout, [&] {
        if (dirty) save();
        dirty = false;
    });
    flush.start(100);

    const NearbyTransportOptions options =
        ZurevEdaveTest::loopbackNearbyOptions(quint16(JsonRead::required<int>(config, "port")), 200, 1500);

    TavikLANReplicator replicator(deviceID, directory, key, NearbyTransport::factory(options));
    // As the application words them: no status line ends in a case name.
    replicator.describeError = ZurevEdaveMac::ErrorDescriptions::describe;
    coordinator.describeError = ZurevEdaveMac::ErrorDescriptions::describe;
    replicator.onStatusChange = [&](const std::string &text) {
        state["statuses"].push_back(text);
        dirty = true;
    };
    replicator.onObjectsReceived = [&] {
        try {
            const SyncRunReport report = coordinator.synchronize();
            state["importedEventBatches"] =
                state["importedEventBatches"].get<std::int64_t>() + report.importedEventBatches();
            // As the application does after every successful run.
            replicator.broadcast();
        } catch (const std::exception &error) {
            state["syncFailures"].push_back(std::string(error.what()));
        }
        save();
    };
    replicator.start();

    ZurevEdaveTest::waitUntil([&] { return fs::exists(stopFile); }, 60'000);
    replicator.stop();
    save();
}

// MARK: Driving the peers

struct Peer {
    TavikDeviceID deviceID;
    fs::path folder;
    fs::path result;
    fs::path stop;
    Json config;
    std::unique_ptr<QProcess> process;

    Peer() = default;
    Peer(Peer &&) = default;

    void launch() {
        fs::remove(stop);
        const fs::path configPath = folder.parent_path() / (folder.filename().string() + ".json");
        writeAtomically(configPath, ZurevEdavePlatform::encodeJson(config));
        process = ZurevEdaveTest::startThisProgram("ZE_LAN_PEER_CONFIG", configPath, "LANPeerProcess.Run");
        ASSERT_TRUE(process->waitForStarted(10'000));
    }

    Json state() const { return ZurevEdaveTest::readState(result); }

    int countStatusesStartingWith(const std::string &prefix) const {
        const Json current = state();
        if (!current.contains("statuses")) return 0;
        int count = 0;
        for (const auto &status : current["statuses"]) {
            if (status.get<std::string>().rfind(prefix, 0) == 0) ++count;
        }
        return count;
    }

    std::size_t events() const {
        const Json current = state();
        return current.contains("events") ? current["events"].get<std::size_t>() : 0;
    }

    void finish() {
        if (!process) return;
        ZurevEdaveTest::stopChild(*process, stop, 15'000);
        process.reset();
    }

    void kill() {
        ZurevEdaveTest::killChild(*process);
        process.reset();
    }

    ~Peer() {
        if (process) ZurevEdaveTest::killChild(*process);
    }
};

using ZurevEdaveTest::waitUntil;

class LANLoopback : public testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        static int counter = 0;
        base = fs::path(ZurevEdaveTest::testHome()) / ("lan-loopback-" + std::to_string(++counter));
        fs::create_directories(base);
        port = ZurevEdaveTest::freeLoopbackPort();
        ASSERT_NE(port, 0);
    }

    Peer makePeer(const TavikDeviceID &deviceID, const std::string &name, const SyncEncryptionKey &key, int events,
                  std::size_t padding = 0) {
        Peer peer;
        peer.deviceID = deviceID;
        peer.folder = base / name;
        fs::create_directories(peer.folder);
        peer.result = base / (name + "-result.json");
        peer.stop = base / (name + "-stop");
        peer.config = Json::object();
        peer.config["deviceID"] = deviceID.rawValue;
        peer.config["folder"] = peer.folder.string();
        peer.config["key"] = key.exportCode();
        peer.config["result"] = peer.result.string();
        peer.config["stop"] = peer.stop.string();
        peer.config["events"] = events;
        peer.config["padding"] = padding;
        peer.config["port"] = port;
        return peer;
    }

    static std::vector<LocatedEncryptedReplicationObject> objectsOf(const fs::path &folder,
                                                                    const TavikDeviceID &device) {
        std::vector<LocatedEncryptedReplicationObject> objects;
        for (auto &object : ReplicationDirectory(folder).scanFiles()) {
            if (object.deviceID == device) objects.push_back(std::move(object));
        }
        return objects;
    }

    // Every object of A's device folder lies in B's folder with all fields equal.
    static bool holdsAllOf(const Peer &b, const Peer &a) {
        try {
            for (const auto &object : objectsOf(a.folder, a.deviceID)) {
                if (ReplicationDirectory(b.folder).readObject(object.object.id, object.stream, a.deviceID) !=
                    object.object) {
                    return false;
                }
            }
            return true;
        } catch (const std::exception &) {
            return false;  // a file being written
        }
    }

    fs::path base;
    quint16 port = 0;
};

}  // namespace

TEST(LANPeerProcess, Run) {
    const char *configPath = std::getenv("ZE_LAN_PEER_CONFIG");
    if (!configPath) GTEST_SKIP() << "runs only as a peer started by the loopback tests";
    runPeer(ZurevEdavePlatform::parseJson(readText(configPath)));
}

TEST_F(LANLoopback, ObjectsReachThePeerWhoseSyncRunImportsThem) {
    const SyncEncryptionKey key;
    Peer a = makePeer(kDeviceA, "a", key, 5);
    Peer b = makePeer(kDeviceB, "b", key, 0);
    a.launch();
    b.launch();

    ASSERT_TRUE(waitUntil([&] { return b.events() == 5; })) << readText(b.result);
    const auto sent = objectsOf(a.folder, kDeviceA);
    ASSERT_FALSE(sent.empty());
    ASSERT_TRUE(waitUntil([&] { return holdsAllOf(b, a); }));
    EXPECT_TRUE(waitUntil([&] { return b.countStatusesStartingWith("已接收并验证") >= int(sent.size()); }));
    EXPECT_TRUE(waitUntil([&] { return a.countStatusesStartingWith("已向 " + kDeviceB.rawValue + " 发送 ") >= 1; }));
    // Each relays the other's objects back, which its folder holds: nothing is refused.
    EXPECT_EQ(a.countStatusesStartingWith(kRefusedText), 0) << readText(a.result);
    EXPECT_EQ(b.countStatusesStartingWith(kRefusedText), 0) << readText(b.result);
    a.finish();
    b.finish();
}

// Without the same sync key the handshake fails: both sides say so, and not
// even the list of objects crosses.
TEST_F(LANLoopback, APeerWithAnotherKeyIsRefusedBeforeAnythingIsSent) {
    Peer a = makePeer(kDeviceA, "a", SyncEncryptionKey(), 3);
    Peer b = makePeer(kDeviceB, "b", SyncEncryptionKey(), 0);
    a.launch();
    b.launch();

    ASSERT_TRUE(waitUntil([&] {
        return a.countStatusesStartingWith("已拒绝局域网设备 ") >= 1 &&
               b.countStatusesStartingWith("已拒绝局域网设备 ") >= 1;
    })) << readText(a.result)
        << readText(b.result);
    EXPECT_EQ(a.countStatusesStartingWith("已向 "), 0);
    EXPECT_EQ(b.countStatusesStartingWith("已向 "), 0);
    EXPECT_EQ(a.countStatusesStartingWith("已连接局域网设备 "), 0);
    EXPECT_EQ(b.countStatusesStartingWith("已接收并验证"), 0);
    EXPECT_FALSE(fs::exists(b.folder / "Devices" / kDeviceA.rawValue));
    EXPECT_EQ(b.events(), 0u);
    a.finish();
    b.finish();
}

TEST_F(LANLoopback, ATransferCutByADisconnectCompletesAfterAResend) {
    const SyncEncryptionKey key;
    // Large events make the batch many packets long, so the cut is likely to
    // fall inside an object.
    Peer a = makePeer(kDeviceA, "a", key, 256, 5'000);
    Peer b = makePeer(kDeviceB, "b", key, 0);
    b.launch();
    a.launch();
    // Cut once the first object is in: the next one is on its way.
    ASSERT_TRUE(waitUntil([&] { return b.countStatusesStartingWith("已接收并验证事件") >= 1; }))
        << readText(b.result);
    a.kill();
    ASSERT_TRUE(waitUntil([&] { return b.countStatusesStartingWith("局域网设备已断开：") >= 1; }))
        << readText(b.result);

    a.config["events"] = 0;
    a.config["publish"] = false;
    a.launch();
    ASSERT_TRUE(waitUntil([&] { return b.events() == 256; }, 60'000)) << readText(b.result);
    ASSERT_TRUE(waitUntil([&] { return holdsAllOf(b, a); }));
    EXPECT_EQ(b.countStatusesStartingWith(kRefusedText), 0) << readText(b.result);
    a.finish();
    b.finish();
}
