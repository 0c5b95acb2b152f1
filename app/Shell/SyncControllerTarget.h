#pragma once

// The sync controller as the activity store's automatic sync sees it.

#include <memory>

#include "app/Capture/ActivityStore.h"

namespace ZurevEdaveMac {

class SyncSettingsStore;

class SyncControllerTarget : public AutomaticSyncTarget {
public:
    explicit SyncControllerTarget(std::shared_ptr<SyncSettingsStore> controller);
    std::optional<std::string> folderName() const override;
    void synchronize() override;

private:
    std::shared_ptr<SyncSettingsStore> controller_;
};

}  // namespace ZurevEdaveMac
