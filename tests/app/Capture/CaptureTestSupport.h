#pragma once

// A store on real files and a real fact store in a temporary folder, driven
// by a scripted workspace and a clock the test sets.

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Capture/ActivityDayFiles.h"
#include "app/Models/ZazarData.h"
#include "app/Storage/V2Store.h"
#include "platform/Date.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"
#include "support/TestHome.h"

namespace CaptureTest {

using ZurevEdavePlatform::Date;

inline const ZurevEdaveCore::TavikDeviceID kMacA("mac_5a5a5a5a-0000-4000-8000-000000000001");
inline const ZurevEdaveCore::TavikDeviceID kMacB("mac_5b5b5b5b-0000-4000-8000-000000000002");

inline QCoreApplication &application() {
    ZurevEdaveTest::ensureApplication();
    return *QCoreApplication::instance();
}

using ZurevEdaveTest::spinUntil;

// Local time in the pinned zone (Asia/Shanghai, UTC+8, no daylight saving).
inline Date local(const char *isoLocal) {
    return ZurevEdavePlatform::parseIso8601(isoLocal).value().addingSeconds(-8 * 3600);
}

inline ZurevEdaveMac::RunningApplication app(const std::string &name, std::optional<std::string> bundle,
                                             std::int64_t pid) {
    return {name, std::move(bundle), pid};
}

class CaptureFixture {
public:
    CaptureFixture() {
        application();
        ZurevEdaveMac::ZazarEntry::resetDateFormatterForTesting();
        root = std::filesystem::path(ZurevEdaveTest::testHome()) /
               ("capture-" + ZurevEdavePlatform::Uuid::random().uuidString());
        std::filesystem::create_directories(root);
        facts = std::make_unique<ZurevEdaveMac::V2Store>(root / "facts.sqlite", kMacA);
        defaults = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    }
    ~CaptureFixture() {
        store.reset();
        facts.reset();
        ZurevEdaveMac::ZazarEntry::resetDateFormatterForTesting();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path activityFolder() const { return root / "support" / "Activity"; }

    // Over the fixture's workspace, or over another one the test owns.
    ZurevEdaveMac::ActivityStore &open(ZurevEdaveMac::Workspace *over = nullptr) {
        store.reset();
        ZurevEdaveMac::ActivityStore::Environment environment;
        environment.activityDirectory = activityFolder();
        environment.preferences = defaults;
        environment.v2Store = facts.get();
        environment.workspace = over != nullptr ? over : &workspace;
        environment.clock = [this] { return clock; };
        environment.makeSyncController = makeSyncController;
        environment.dayFileWriteStarts = dayFileWriteStarts;
        store = std::make_unique<ZurevEdaveMac::ActivityStore>(std::move(environment));
        return *store;
    }

    // Delivers what the workspace posted, and lets the day files' writes land.
    void settle() {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (store) store->flushDayFiles();
    }

    void activate(const ZurevEdaveMac::RunningApplication &application, Date at) {
        clock = at;
        workspace.activate(application);
        settle();
    }

    std::vector<ZurevEdaveMac::ActivitySession> dayFile(const std::string &dayKey) const {
        return ZurevEdaveMac::ActivityDayFiles::readDayFile(
            ZurevEdaveMac::ActivityDayFiles::dayFileURL(activityFolder(), dayKey));
    }

    ZurevEdaveTest::ScopedEnv tz{"TZ", std::string("Asia/Shanghai")};
    std::filesystem::path root;
    std::unique_ptr<ZurevEdaveMac::V2Store> facts;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults;
    ZurevEdaveMac::ScriptedWorkspace workspace;
    Date clock = local("2024-03-05T10:00:00Z");
    std::function<std::shared_ptr<ZurevEdaveMac::AutomaticSyncTarget>(ZurevEdaveMac::V2Store &)> makeSyncController;
    std::function<void()> dayFileWriteStarts;
    std::unique_ptr<ZurevEdaveMac::ActivityStore> store;
};

}  // namespace CaptureTest
