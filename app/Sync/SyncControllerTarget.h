#pragma once

// The sync controller as the activity store owns and drives it: the store
// makes it on first use through the factory below and its automatic sync
// timer runs it. The controller's construction may itself run a sync whose
// notification observers could ask the activity store for the controller
// again; such a request during construction gets none instead of a second
// controller.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Capture/ActivityStore.h"
#include "Sync/SyncSettingsStore.h"

namespace ZurevEdaveMac {

class SyncControllerTarget : public AutomaticSyncTarget {
public:
    explicit SyncControllerTarget(std::unique_ptr<SyncSettingsStore> controller) : controller_(std::move(controller)) {}
    SyncSettingsStore &controller() const { return *controller_; }
    std::optional<std::string> folderName() const override { return controller_->folderName(); }
    void synchronize() override { controller_->synchronize(); }

private:
    std::unique_ptr<SyncSettingsStore> controller_;
};

// The activity store's `makeSyncController`: a controller over the given fact
// store (borrowed: it outlives the controller) and these preferences;
// `made` learns of it once it exists (start-up hands it to the views); the
// nearby link is the real transport unless one is given.
std::function<std::shared_ptr<AutomaticSyncTarget>(V2Store &)> syncControllerFactory(
    std::shared_ptr<ZurevEdavePlatform::UserDefaults> preferences, std::function<void(SyncSettingsStore &)> made = {},
    ZurevEdaveCore::NearbyLinkFactory lanLinkFactory = {});

}  // namespace ZurevEdaveMac
