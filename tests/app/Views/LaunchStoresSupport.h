#pragma once

// The stores a launch opens first, real and in one folder, for the page tests
// that read them, with a keychain and defaults of the test's own.

#include <filesystem>
#include <functional>
#include <memory>

#include <QTest>

#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveTest {

struct LaunchStores {
    // The fact store, the diary store, the legacy database and the activity
    // store under `root`, in the application's order; the activity store
    // watches `watched` and reads `clock`.
    void openLaunchStores(const std::filesystem::path &root, ZurevEdaveMac::Workspace &watched,
                          std::function<ZurevEdavePlatform::Date()> clock) {
        facts = std::make_unique<ZurevEdaveMac::V2Store>(root / "facts.sqlite");
        store = std::make_unique<ZurevEdaveMac::ZazarStore>(root / "support");
        // The diary's snapshot lands a few turns later with a change of its
        // own: a test counting what one change costs starts after it.
        QTest::qWaitFor([&] { return !store->isLoadingSnapshot(); }, 5000);
        legacy = std::make_unique<ZurevEdaveMac::AppDatabase>(root / "legacy.db");
        ZurevEdaveMac::ActivityStore::Environment environment;
        environment.activityDirectory = root / "activity";
        environment.preferences = defaults;
        environment.v2Store = facts.get();
        environment.workspace = &watched;
        environment.clock = std::move(clock);
        activity = std::make_unique<ZurevEdaveMac::ActivityStore>(std::move(environment));
    }

    // What an AI store over these stores is made with.
    ZurevEdaveMac::AIAssistantStore::Environment aiEnvironment() const {
        ZurevEdaveMac::AIAssistantStore::Environment environment;
        environment.v2Store = facts.get();
        environment.userDefaults = defaults;
        environment.legacyDatabase = legacy.get();
        return environment;
    }

    std::shared_ptr<ZurevEdavePlatform::InMemoryKeychain> keychain =
        std::make_shared<ZurevEdavePlatform::InMemoryKeychain>();
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    ZurevEdaveMac::ScriptedWorkspace workspace;
    std::unique_ptr<ZurevEdaveMac::V2Store> facts;
    std::unique_ptr<ZurevEdaveMac::ZazarStore> store;
    std::unique_ptr<ZurevEdaveMac::AppDatabase> legacy;
    std::unique_ptr<ZurevEdaveMac::ActivityStore> activity;
};

}  // namespace ZurevEdaveTest
