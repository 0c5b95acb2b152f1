#include "app/Shell/SyncControllerTarget.h"

#include "app/Sync/SyncSettingsStore.h"

namespace ZurevEdaveMac {

SyncControllerTarget::SyncControllerTarget(std::shared_ptr<SyncSettingsStore> controller)
    : controller_(std::move(controller)) {}

std::optional<std::string> SyncControllerTarget::folderName() const {
    return controller_->folderName();
}

void SyncControllerTarget::synchronize() {
    controller_->synchronize();
}

}  // namespace ZurevEdaveMac
