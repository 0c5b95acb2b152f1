#pragma once

// The data stores of one application data folder and the wiring between
// them: the stores made in their fixed order, the diary store's hooks into
// the fact and activity stores, the migrations at start, and the pipeline
// that follows every sync run of this device. The application entry makes
// one; a test may make one per data folder, several in one process, and
// drive each through the same code the application runs.

#include <QObject>
#include <QVariant>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/Ingestion/DataIngestionStore.h"
#include "core/IdentityAndEvents.h"
#include "core/NearbyLink.h"

namespace ZurevEdavePlatform {
class UserDefaults;
}

namespace ZurevEdaveMac::FirstFrame {
class Hold;
}  // namespace ZurevEdaveMac::FirstFrame

namespace ZurevEdaveMac {

struct AppServices;
class AppDatabase;
class Workspace;
class V2Store;
class ZazarStore;
class ActivityStore;
class AIAssistantStore;
class HabitReviewStore;
class LocationSourceStore;

struct AppStoresOptions {
    // Absent: the standard locations.
    std::optional<std::filesystem::path> supportDirectory;
    std::optional<std::filesystem::path> v2DatabaseURL;
    std::optional<std::filesystem::path> activityDirectory;
    // The preferences of the activity store and the sync controller.
    std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults;
    // The desktop's window information; the system's when null.
    Workspace *workspace = nullptr;
    // The activity store's clock; the system's when empty.
    std::function<ZurevEdavePlatform::Date()> activityClock;
    // Work for the main thread while the fact store derives its key (on a
    // thread of its own), which it would otherwise spend waiting.
    std::function<void()> whileFactStoreOpens;

    // Only where one process holds more than one data folder (tests): this
    // folder's device identity instead of the keychain's, its own legacy
    // database (the shared one when null), and what the ingestion store would
    // otherwise take from the process (its fact store is set here).
    std::optional<ZurevEdaveCore::TavikDeviceID> deviceID;
    AppDatabase *legacyDatabase = nullptr;
    DataIngestionStore::Environment ingestion;
    // The nearby link of LAN replication; the real transport when empty.
    ZurevEdaveCore::NearbyLinkFactory lanLinkFactory;
};

// The shell's first appearance: the ingestion store is attached to the
// diary, activity and AI stores of `services` and starts its schedule.
void startIngestion(AppServices &services);

class AppStores : public QObject {
    Q_OBJECT
public:
    // Makes the stores, enters them in `services` (which must outlive this
    // object; the entries are cleared again when it ends), installs the
    // hooks, runs the start-up migrations and follows this device's sync runs.
    AppStores(AppStoresOptions options, AppServices &services, QObject *parent = nullptr);
    ~AppStores() override;

    // The reaction to a sync run: today's capture again when the run brought
    // anything in; shared annotations and diary records merged before the
    // local journal state still missing from them is handed over; one more run
    // asked for when that wrote anything; today's analysis results restored.
    void runAfterSyncPipeline(const QVariant &report);
    int afterSyncRuns() const { return afterSyncRuns_; }

private:
    AppServices &services_;
    std::unique_ptr<V2Store> v2Store_;
    std::unique_ptr<ZazarStore> store_;
    std::unique_ptr<DataIngestionStore> ingestion_;
    std::unique_ptr<AIAssistantStore> ai_;
    std::unique_ptr<HabitReviewStore> habits_;
    std::unique_ptr<ActivityStore> activity_;
    std::unique_ptr<LocationSourceStore> location_;
    // Held until the launch's read of the shared records has ended.
    std::unique_ptr<FirstFrame::Hold> readAheadWait_;
    int afterSyncRuns_ = 0;
};

}  // namespace ZurevEdaveMac
