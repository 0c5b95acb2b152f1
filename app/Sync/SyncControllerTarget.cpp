#include "Sync/SyncControllerTarget.h"

namespace ZurevEdaveMac {

std::function<std::shared_ptr<AutomaticSyncTarget>(V2Store &)> syncControllerFactory(
    std::shared_ptr<ZurevEdavePlatform::UserDefaults> preferences, std::function<void(SyncSettingsStore &)> made,
    ZurevEdaveCore::NearbyLinkFactory lanLinkFactory) {
    auto constructing = std::make_shared<bool>(false);
    return
        [preferences, made, lanLinkFactory, constructing](V2Store &database) -> std::shared_ptr<AutomaticSyncTarget> {
            if (*constructing) return nullptr;
            *constructing = true;
            SyncSettingsStoreDependencies dependencies;
            dependencies.database = SyncSettingsStoreDependencies::borrow(database);
            dependencies.preferences = preferences;
            dependencies.lanLinkFactory = lanLinkFactory;
            std::unique_ptr<SyncSettingsStore> controller;
            try {
                controller = std::make_unique<SyncSettingsStore>(std::move(dependencies));
            } catch (...) {
                *constructing = false;
                throw;
            }
            *constructing = false;
            auto target = std::make_shared<SyncControllerTarget>(std::move(controller));
            if (made) made(target->controller());
            return target;
        };
}

}  // namespace ZurevEdaveMac
