#pragma once

// The stores that live for the whole process, made once by the application
// entry and handed to every window, menu and page. Nothing else creates a
// store; an area whose store is not made yet leaves its member empty and the
// views that read it show their empty states.

#include <functional>
#include <memory>

namespace ZurevEdavePlatform {
class UserDefaults;
}

namespace ZurevEdaveMac {

class V2Store;
class ZazarStore;
class DataIngestionStore;
class LocationSourceStore;
class DateContextStore;
class FeedbackCenter;
class RestoreRecoveryBootstrap;
class ActivityStore;
class AIAssistantStore;
class HabitReviewStore;
class TavikAccountSessionStore;
class SyncSettingsStore;
class LaunchNotices;

struct AppServices {
    std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults;
    // Made before any data store: the rollback of an interrupted restore must
    // run before a store reads the half-restored files.
    RestoreRecoveryBootstrap *restoreRecovery = nullptr;
    FeedbackCenter *feedback = nullptr;
    DateContextStore *dateContext = nullptr;
    // What the launch found wrong with the data folder and the stores.
    LaunchNotices *notices = nullptr;

    // The data stores, made in this order once no restore failure stands.
    V2Store *v2Store = nullptr;
    ZazarStore *store = nullptr;
    ActivityStore *activity = nullptr;
    DataIngestionStore *ingestion = nullptr;
    AIAssistantStore *ai = nullptr;
    HabitReviewStore *habits = nullptr;
    LocationSourceStore *location = nullptr;

    // The signed-in state that gates the main window, and the replication runs.
    TavikAccountSessionStore *account = nullptr;
    // Made by the activity store on first use (the first automatic sync run
    // after a sign-in, or ActivityStore::syncSettingsStore()); null before.
    SyncSettingsStore *sync = nullptr;

    bool hasDataStores() const { return v2Store != nullptr && store != nullptr; }
};

}  // namespace ZurevEdaveMac
