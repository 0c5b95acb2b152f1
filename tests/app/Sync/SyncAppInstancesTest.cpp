// Two application instances: this test program started twice more, each in
// its own temporary home (its own keychain, user defaults and fact store at
// the default places), each with one sync controller. The first makes the
// sync key, the second imports its transfer code. They converge through one
// shared folder, and over loopback LAN with the real nearby transport between
// two folders of their own.

#include "SyncTestSupport.h"

#include <QHostAddress>
#include <QProcess>
#include <QUdpSocket>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/Network/NearbyTransport.h"
#include "platform/Json.h"
#include "support/ChildInstance.h"
#include "support/LoopbackNearby.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest;
using ZurevEdavePlatform::Json;
namespace fs = std::filesystem;

namespace {

const char *const kConfigVariable = "ZE_SYNC_INSTANCE_CONFIG";
std::vector<std::string> notes(V2Store &store) {
    std::vector<std::string> texts;
    for (const auto &event : store.allRawEvents())
        if (event.payload.text) texts.push_back(*event.payload.text);
    std::sort(texts.begin(), texts.end());
    return texts;
}

}  // namespace

// One instance; runs only when started by the test below.
TEST(SyncAppInstance, Run) {
    const char *configPath = std::getenv(kConfigVariable);
    if (configPath == nullptr) GTEST_SKIP() << "started by SyncAppInstances only";
    ensureSyncApp();
    const Json config = ZurevEdavePlatform::parseJson(readText(configPath));
    const bool lan = config["lan"].get<bool>();
    const fs::path keyFile = config["keyFile"].get<std::string>();
    const fs::path result = config["result"].get<std::string>();
    const fs::path stop = config["stop"].get<std::string>();

    // Everything at the places of this instance's own home.
    auto store = std::make_shared<V2Store>();
    ASSERT_NE(store->db(), nullptr) << store->lastError().value_or("");
    SyncSettingsStoreDependencies dependencies;
    dependencies.database = store;
    dependencies.preferences = ZurevEdavePlatform::UserDefaults::standard();
    if (lan)
        dependencies.lanLinkFactory =
            NearbyTransport::factory(loopbackNearbyOptions(config["port"].get<quint16>(), 200, 1500));
    SyncSettingsStore controller(dependencies);

    if (config["makesKey"].get<bool>()) {
        controller.revealOrCreateKey();
        writeAtomically(keyFile, controller.transferCode().value_or(""));
    } else {
        ASSERT_TRUE(spinUntil([&] { return fs::exists(keyFile); }, 30'000));
        controller.importKey(readText(keyFile) + "\n");
        ASSERT_EQ(controller.status(), "同步密钥已导入") << controller.lastError().value_or("");
    }
    ASSERT_TRUE(store->insertRawEvent(quickNote(config["note"].get<std::string>(), 1.7e9)));
    if (lan) dependencies.preferences->set(SyncSettingsStore::lanEnabledKey, true);
    controller.saveFolderBookmark(config["folder"].get<std::string>());

    // Every LAN status line the controller showed, in order.
    Json lanStatuses = Json::array();
    QObject::connect(&controller, &SyncSettingsStore::changed, [&] {
        if (lanStatuses.empty() || lanStatuses.back().get<std::string>() != controller.lanSyncStatus())
            lanStatuses.push_back(controller.lanSyncStatus());
    });

    QElapsedTimer timer;
    timer.start();
    qint64 lastSync = 0;
    while (!fs::exists(stop) && timer.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Over the shared folder the instances meet only through runs; over
        // LAN the received objects start them.
        if (!lan && timer.elapsed() - lastSync > 300) {
            controller.synchronize();
            lastSync = timer.elapsed();
        }
        Json state{{"status", controller.status()},
                   {"lanStatus", controller.lanSyncStatus()},
                   {"lastError", controller.lastError().value_or("")},
                   {"lanStatuses", lanStatuses},
                   {"notes", notes(*store)},
                   {"devices", controller.devices().size()}};
        writeAtomically(result, ZurevEdavePlatform::encodeJson(state));
    }
    controller.stopLANReplication();
}

namespace {

struct Instance {
    fs::path result;
    fs::path stop;
    std::unique_ptr<QProcess> process;

    void launch(const fs::path &base, const std::string &name, Json config) {
        result = base / (name + "-result.json");
        stop = base / (name + "-stop");
        config["result"] = result.string();
        config["stop"] = stop.string();
        const fs::path configPath = base / (name + ".json");
        writeAtomically(configPath, ZurevEdavePlatform::encodeJson(config));
        // A home of its own: the test main makes one when none is given.
        process = startThisProgram(kConfigVariable, configPath, "SyncAppInstance.Run", true);
        ASSERT_TRUE(process->waitForStarted(10'000));
    }

    Json state() const { return readState(result); }

    // Stops the instance; true when it ran its test to a pass.
    // Why the instance did not end well, empty when it did. The grace is
    // wide: on a crowded machine a sanitized process's address space alone
    // can take many seconds to be torn down after it has ended its work.
    std::string finish() {
        if (!stopChild(*process, stop, 60'000)) return "still running 60 s after it was told to stop";
        if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0) return "";
        return "ended with status " + std::to_string(process->exitCode()) +
               (process->exitStatus() == QProcess::CrashExit ? " (crashed; its errors are above)" : "");
    }

    ~Instance() {
        if (process && process->state() != QProcess::NotRunning) killChild(*process);
    }
};

// Reads the instances' state files ten times a second, not on every turn of the loop.
bool waitFor(const std::function<bool()> &done) {
    return waitUntil([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return done();
    }, 45'000);
}

class SyncAppInstances : public ::testing::Test {
protected:
    void SetUp() override {
        ensureSyncApp();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        base = fs::path(testHome()) / "instances" / info->name();
        fs::remove_all(base);
        fs::create_directories(base);
    }
    Json config(const std::string &note, bool makesKey, const fs::path &folder, bool lan) const {
        return Json{{"note", note}, {"makesKey", makesKey}, {"folder", folder.string()},
                    {"lan", lan},   {"port", port},         {"keyFile", (base / "key").string()}};
    }
    fs::path base;
    quint16 port = 0;
};

const std::vector<std::string> bothNotes = {"来自乙", "来自甲"};

TEST_F(SyncAppInstances, TwoHomesSharingOneFolderConvergeAndReportVerified) {
    fs::create_directories(base / "shared");
    Instance first;
    Instance second;
    first.launch(base, "first", config("来自甲", true, base / "shared", false));
    second.launch(base, "second", config("来自乙", false, base / "shared", false));
    const bool converged = waitFor([&] {
        const Json a = first.state();
        const Json b = second.state();
        return a.value("status", "") == "已验证 · 所有登记设备状态一致" &&
               b.value("status", "") == "已验证 · 所有登记设备状态一致" && a.value("notes", Json()) == bothNotes &&
               b.value("notes", Json()) == bothNotes && a.value("devices", 0) == 2 && b.value("devices", 0) == 2;
    });
    EXPECT_TRUE(converged) << "first: " << first.state().dump() << "\nsecond: " << second.state().dump();
    EXPECT_EQ(first.finish(), "");
    EXPECT_EQ(second.finish(), "");
}

// Over LAN each device also relays the other's objects back (its folder
// holds them): a converged pair reaches "已验证" on both sides and never
// shows a refused object.
TEST_F(SyncAppInstances, TwoHomesOverLoopbackLANConvergeWithTheirOwnFoldersAndRefuseNothing) {
    constexpr int rounds = 2;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path folder = base / ("round-" + std::to_string(round));
        port = freeLoopbackPort();
        ASSERT_NE(port, 0);
        fs::create_directories(folder / "folder-first");
        fs::create_directories(folder / "folder-second");
        const fs::path keyFile = folder / "key";
        auto lanConfig = [&](const std::string &note, bool makesKey, const fs::path &own) {
            Json result = config(note, makesKey, own, true);
            result["keyFile"] = keyFile.string();
            return result;
        };
        Instance first;
        Instance second;
        first.launch(folder, "first", lanConfig("来自甲", true, folder / "folder-first"));
        second.launch(folder, "second", lanConfig("来自乙", false, folder / "folder-second"));
        const auto verified = [](const Json &state) {
            return state.value("status", "") == "已验证 · 所有登记设备状态一致" &&
                   state.value("notes", Json()) == bothNotes && state.value("devices", 0) == 2;
        };
        const bool converged = waitFor([&] { return verified(first.state()) && verified(second.state()); });
        EXPECT_TRUE(converged) << "first: " << first.state().dump() << "\nsecond: " << second.state().dump();
        // Late objects still on their way would show now.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (const Json &state : {first.state(), second.state()}) {
            EXPECT_TRUE(verified(state)) << state.dump();
            EXPECT_EQ(state.value("lastError", "?"), "") << state.dump();
            for (const Json &line : state.value("lanStatuses", Json::array())) {
                const std::string text = line.get<std::string>();
                for (const char *refusal : {"拒绝", "失败", "超过"})
                    EXPECT_EQ(text.find(refusal), std::string::npos) << state.dump();
            }
            EXPECT_FALSE(state.value("lanStatuses", Json::array()).empty()) << state.dump();
        }
        EXPECT_EQ(first.finish(), "");
        EXPECT_EQ(second.finish(), "");
    }
}

}  // namespace
