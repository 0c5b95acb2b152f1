#pragma once

// Two devices of one user in one test process: each an application data
// folder of its own (sealed diary state, SQLCipher fact store and legacy
// database, activity and ingestion folders, preferences, device identity),
// made and wired by the application's own stores (AppStores: the diary hooks,
// the start-up migrations and the after-sync pipeline), both replicating
// through one shared folder under one sync key. A device can be restarted
// over its folder; a sync run is driven to its end, follow-up runs and the
// captures it starts included. Needs a Qt application object (either kind).

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Shell/AppStores.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Sync/SyncSettingsStore.h"
#include "platform/Date.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/TestHome.h"

namespace ZurevEdaveTest {

// Noon of the current day: captures of the day, far from its midnights and
// from the evening capture time.
inline ZurevEdavePlatform::Date noonOfToday() {
    const auto &days = ZurevEdaveMac::ZazarEntry::dateFormatter();
    return days.date(days.string(ZurevEdavePlatform::Date::now()))->addingSeconds(12 * 3600.0);
}

class HarnessDevice {
public:
    HarnessDevice(std::string name, std::filesystem::path folder, ZurevEdaveCore::TavikDeviceID id)
        : name_(std::move(name)), folder_(std::move(folder)), id_(std::move(id)) {
        std::filesystem::create_directories(folder_);
    }
    ~HarnessDevice() { close(); }
    HarnessDevice(const HarnessDevice &) = delete;
    HarnessDevice &operator=(const HarnessDevice &) = delete;

    // A launch: the application's stores over this folder, replicating
    // through `replicationFolder` (remembered in the preferences, as a chosen
    // folder is).
    void open(const std::optional<std::filesystem::path> &replicationFolder = std::nullopt) {
        if (stores_) return;
        legacy_ = std::make_unique<ZurevEdaveMac::AppDatabase>(folder_ / "Database" / "tavik-zazar.db");
        ZurevEdaveMac::AppStoresOptions options;
        options.supportDirectory = folder_ / "Support";
        options.v2DatabaseURL = folder_ / "V2" / "tavik-v2.db";
        options.activityDirectory = folder_ / "Activity";
        options.defaults = preferences_;
        options.workspace = &workspace_;
        options.activityClock = [this] { return now; };
        options.deviceID = id_;
        options.legacyDatabase = legacy_.get();
        options.ingestion.defaults = preferences_;
        options.ingestion.applicationSupport = folder_ / "ApplicationSupport";
        options.ingestion.clock = [this] { return now; };
        // No browser or notes of the machine running the test.
        options.ingestion.readChrome = [] { return ZurevEdaveMac::ChromeHistoryReader::ReadResult{}; };
        options.ingestion.readNotes = [] { return std::vector<ZurevEdaveMac::DailyNoteEntry>{}; };
        options.lanLinkFactory = lanLinkFactory;
        stores_ = std::make_unique<ZurevEdaveMac::AppStores>(std::move(options), services_);
        if (replicationFolder) sync().saveFolderBookmark(*replicationFolder);
        settle();
    }

    // The process ends; nothing but the folder stays.
    void close() {
        if (!stores_) return;
        if (services_.ingestion != nullptr) services_.ingestion->stop();
        settle();
        stores_.reset();
        legacy_.reset();
    }

    void restart() {
        close();
        open();
    }

    bool isOpen() const { return stores_ != nullptr; }

    // The shell's first appearance: the ingestion store is attached and
    // captures; this waits for that capture.
    void startIngestion() {
        ZurevEdaveMac::startIngestion(services_);
        settle();
    }

    // One sync run of this device with everything it sets off: its after-sync
    // pipeline, the follow-up runs that asks for and the captures they start.
    void synchronize() {
        sync().synchronize();
        settle();
    }

    // Serves the event loop until no capture or sync run is in progress or
    // queued and a few turns went by without any.
    void settle() {
        int quiet = 0;
        waitUntil(
            [&] {
                const bool busy = (services_.ingestion != nullptr && services_.ingestion->isRunning()) ||
                                  (services_.sync != nullptr && services_.sync->hasRunPending());
                quiet = busy ? 0 : quiet + 1;
                return quiet > 5;
            },
            60'000);
    }

    // Operations and raw events held here, of every device.
    std::size_t operationCount() { return facts().allStateOperations().size(); }
    std::size_t eventCount() { return facts().allRawEvents().size(); }

    const std::string &name() const { return name_; }
    const ZurevEdaveCore::TavikDeviceID &id() const { return id_; }
    ZurevEdaveMac::AppServices &services() { return services_; }
    ZurevEdaveMac::ZazarStore &diary() { return *services_.store; }
    ZurevEdaveMac::V2Store &facts() { return *services_.v2Store; }
    // The controller is made on first use, as the application's automatic sync makes it.
    ZurevEdaveMac::SyncSettingsStore &sync() {
        if (services_.sync == nullptr) services_.activity->syncSettingsStore();
        return *services_.sync;
    }
    ZurevEdaveMac::DataIngestionStore &ingestion() { return *services_.ingestion; }
    ZurevEdaveMac::ActivityStore &activity() { return *services_.activity; }
    ZurevEdaveMac::ScriptedWorkspace &workspace() { return workspace_; }
    ZurevEdavePlatform::UserDefaults &preferences() { return *preferences_; }
    const std::filesystem::path &folder() const { return folder_; }

    // The clock of capture and ingestion; it moves only when a test moves it.
    ZurevEdavePlatform::Date now = noonOfToday();
    // The nearby link of LAN replication, set before open(); the real
    // transport's defaults when empty.
    ZurevEdaveCore::NearbyLinkFactory lanLinkFactory;

private:
    std::string name_;
    std::filesystem::path folder_;
    ZurevEdaveCore::TavikDeviceID id_;
    // Kept across restarts, as preferences on disk are.
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> preferences_ =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    ZurevEdaveMac::ScriptedWorkspace workspace_;
    ZurevEdaveMac::AppServices services_;
    std::unique_ptr<ZurevEdaveMac::AppDatabase> legacy_;
    std::unique_ptr<ZurevEdaveMac::AppStores> stores_;
};

// Devices A and B under a fresh folder of the test home named after the
// running test, sharing the folder "Replication" and one sync key (an
// in-memory keychain for the harness's life).
class TwoDeviceHarness {
public:
    explicit TwoDeviceHarness(const std::string &name)
        : root_(std::filesystem::path(testHome()) / "two-devices" / name) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(replicationFolder());
        ZurevEdavePlatform::Keychain::setShared(keychain_);
        a = std::make_unique<HarnessDevice>("A", root_ / "A",
                                            ZurevEdaveCore::TavikDeviceID("mac_a1a1a1a1-0000-4000-8000-00000000000a"));
        b = std::make_unique<HarnessDevice>("B", root_ / "B",
                                            ZurevEdaveCore::TavikDeviceID("mac_b2b2b2b2-0000-4000-8000-00000000000b"));
    }
    ~TwoDeviceHarness() {
        a.reset();
        b.reset();
        ZurevEdavePlatform::Keychain::setShared(nullptr);
    }

    std::filesystem::path replicationFolder() const { return root_ / "Replication"; }

    void open() {
        a->open(replicationFolder());
        b->open(replicationFolder());
    }

    // One sync run on each, A first.
    void syncBoth() {
        a->synchronize();
        b->synchronize();
    }

    // Runs both until each has imported the other's state and reports it
    // verified; false when `rounds` do not get there.
    bool converge(int rounds = 6) {
        for (int round = 0; round < rounds; ++round) {
            syncBoth();
            if (a->sync().isVerified() && b->sync().isVerified()) return true;
        }
        return false;
    }

    std::unique_ptr<HarnessDevice> a;
    std::unique_ptr<HarnessDevice> b;

private:
    std::filesystem::path root_;
    std::shared_ptr<ZurevEdavePlatform::InMemoryKeychain> keychain_ =
        std::make_shared<ZurevEdavePlatform::InMemoryKeychain>();
};

}  // namespace ZurevEdaveTest
