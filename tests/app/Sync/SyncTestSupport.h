#pragma once

// Sync controllers over real fact stores in a temporary folder, a shared
// replication folder, an in-memory keychain for the sync key and in-memory
// preferences per device.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/Storage/V2Store.h"
#include "app/Sync/SyncSettingsStore.h"
#include "platform/Crypto.h"
#include "platform/Keychain.h"
#include "platform/Notifier.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"
#include "support/EventLoop.h"

namespace ZurevEdaveTest {

inline bool ensureSyncApp() {
    ZurevEdaveTest::ensureApplication();
    return true;
}

// Lets queued main-thread work run.
inline void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One run and any follow-up it led to, the event loop served until they have
// ended (a run goes on a thread of its own and is published on this one).
inline void waitForRuns(ZurevEdaveMac::SyncSettingsStore &controller) {
    ASSERT_TRUE(waitUntil([&] { return !controller.hasRunPending(); }, 120'000)) << "the sync run did not end";
}
inline void runSync(ZurevEdaveMac::SyncSettingsStore &controller) {
    controller.synchronize();
    waitForRuns(controller);
}

inline ZurevEdaveMac::RawEvent quickNote(const std::string &text, double unixSeconds) {
    ZurevEdaveMac::RawEvent event;
    event.id = ZurevEdavePlatform::Uuid::random();
    event.timestamp = ZurevEdavePlatform::Date::fromUnix(unixSeconds);
    event.recordedAt = event.timestamp;
    event.observedTimeZoneIdentifier = "Asia/Shanghai";
    event.source = ZurevEdaveMac::RawEventSource::manual;
    event.kind = ZurevEdaveMac::RawEventKind::quickCapture;
    event.payload.text = text;
    event.sourceHash = ZurevEdavePlatform::Crypto::sha256Hex(event.id.uuidString());
    return event;
}

// One device: its fact store and preferences in a folder of its own.
struct SyncDevice {
    ZurevEdaveCore::TavikDeviceID id;
    std::shared_ptr<ZurevEdaveMac::V2Store> store;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> preferences =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    ZurevEdaveCore::NearbyLinkFactory lanLinkFactory;
    ZurevEdavePlatform::Date now{800'000'000.0};

    std::unique_ptr<ZurevEdaveMac::SyncSettingsStore> makeController() {
        ZurevEdaveMac::SyncSettingsStoreDependencies dependencies;
        dependencies.database = store;
        dependencies.preferences = preferences;
        dependencies.lanLinkFactory = lanLinkFactory;
        dependencies.now = [this] { return now; };
        return std::make_unique<ZurevEdaveMac::SyncSettingsStore>(dependencies);
    }
};

class SyncFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ensureSyncApp();
        ZurevEdavePlatform::Keychain::setShared(keychain);
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = std::filesystem::path(testHome()) / "sync" / (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(shared());
    }
    void TearDown() override { ZurevEdavePlatform::Keychain::setShared(nullptr); }

    std::filesystem::path shared() const { return root / "shared"; }

    SyncDevice device(const std::string &name, const std::string &uuidTail) {
        SyncDevice result;
        result.id = ZurevEdaveCore::TavikDeviceID("mac_" + uuidTail);
        std::filesystem::create_directories(root / name);
        result.store = std::make_shared<ZurevEdaveMac::V2Store>(root / name / "tavik-v2.db", result.id);
        EXPECT_NE(result.store->db(), nullptr) << result.store->lastError().value_or("");
        return result;
    }

    std::shared_ptr<ZurevEdavePlatform::InMemoryKeychain> keychain =
        std::make_shared<ZurevEdavePlatform::InMemoryKeychain>();
    std::filesystem::path root;
};

}  // namespace ZurevEdaveTest
