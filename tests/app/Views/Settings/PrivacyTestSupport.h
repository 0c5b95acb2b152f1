#pragma once

// The privacy page's tests: the stores of one application data folder made
// by the application's own wiring (so the page finds the sync controller the
// activity store makes), with its own legacy database, in-memory preferences
// and keychain installed as the process's, and the page shown offscreen.

#include <gtest/gtest.h>

#include <QTest>

#include <fstream>
#include <memory>

#include "SettingsTestSupport.h"
#include "support/EventLoop.h"
#include "app/Backup/ZazarBackup.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Shell/AppStores.h"
#include "app/Sync/SyncSettingsStore.h"
#include "app/Views/Settings/PrivacySettingsView.h"
#include "app/Design/SettingsControls.h"

namespace ZurevEdaveTest::Privacy {

using namespace ZurevEdaveTest::Settings;

// The privacy page's stores over a launch's services.
inline PrivacySettingsModel::Stores privacyStores(const AppServices &services, AppDatabase *legacy,
                                                  FeedbackCenter *feedback) {
    PrivacySettingsModel::Stores made;
    made.store = services.store;
    made.activity = services.activity;
    made.ai = services.ai;
    made.ingestion = services.ingestion;
    made.legacy = legacy;
    made.feedback = feedback;
    return made;
}

class PrivacyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ZurevEdavePlatform::Keychain::setShared(keychain);
        ZurevEdavePlatform::UserDefaults::setStandard(defaults);
        static int counter = 0;
        root = fs::path(ZurevEdaveTest::testHome()) / ("privacy-" + std::to_string(++counter));
        fs::remove_all(root);
        fs::create_directories(root);
        writeSnapshot("[]");
        ZazarStore::setBundledSnapshotPath(root / "data.json");
    }

    void TearDown() override {
        ZazarBackup::setRestoreStepHook({});
        host.reset();
        if (services.ingestion != nullptr) services.ingestion->stop();
        settle();
        stores.reset();
        legacy.reset();
        ZazarStore::setBundledSnapshotPath(std::nullopt);
        ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
        ZurevEdavePlatform::Keychain::setShared(nullptr);
    }

    // The built-in diary snapshot with these entries (a JSON array).
    void writeSnapshot(const std::string &entries) {
        std::ofstream(root / "data.json") << R"({"generated":"","today":"","poem":"p","entries":)" << entries << "}";
    }

    // The legacy database is the one made before, if any.
    void openStores() {
        if (!legacy) legacy = std::make_unique<AppDatabase>(root / "legacy.db");
        AppStoresOptions options;
        options.supportDirectory = root / "support";
        options.v2DatabaseURL = factsURL.empty() ? root / "V2" / "tavik-v2.db" : factsURL;
        options.activityDirectory = activityFolder.empty() ? root / "activity" : activityFolder;
        options.defaults = defaults;
        options.workspace = &workspace;
        options.activityClock = [this] { return clock; };
        options.deviceID = device;
        options.legacyDatabase = legacy.get();
        options.ingestion.defaults = defaults;
        options.ingestion.applicationSupport = root / "application-support";
        options.ingestion.clock = [this] { return clock; };
        options.ingestion.readChrome = readChrome ? readChrome : [] { return ChromeHistoryReader::ReadResult{}; };
        options.ingestion.readNotes = [] { return std::vector<DailyNoteEntry>{}; };
        stores = std::make_unique<AppStores>(std::move(options), services);
        services.feedback = &feedback;
        settle();
        // The launch's capture and the diary's snapshot loads (a capture loads
        // it again) end on workers: a test counting one change's cost starts
        // after them, not while their answers still come in.
        EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] {
            return !services.ingestion->isRunning() && !services.store->isLoadingSnapshot();
        }));
        settle();
    }

    PrivacySettingsModel::Stores pageStores() {
        PrivacySettingsModel::Stores made = privacyStores(services, legacy.get(), &feedback);
        made.now = [this] { return clock; };
        return made;
    }

    // The page in a host window of the settings window's size.
    PrivacySettingsView &showPage(TavikDensity density = TavikDensity::standard,
                                  ColorScheme scheme = ColorScheme::light, int height = 620) {
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), density, false, TavikPalette::seafoam, scheme);
        page = new PrivacySettingsView(pageStores(), host.get());
        host->resize(880, height);
        page->setGeometry(0, 0, 880, height);
        host->show();
        settle();
        // The sync store the page made counts the history's conflicts on a
        // worker; its answer is a change of its own that a test's count of one
        // change's cost must not meet.
        EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] {
            return page->model().sync() == nullptr || !sync().isCountingDecisionConflicts();
        }));
        settle();
        page->flushRendering();
        waitForDiagnostics(page->model());
        page->flushRendering();
        return *page;
    }

    // The developer card's read of the fact store (on a worker) has answered.
    static void waitForDiagnostics(PrivacySettingsModel &model) {
        EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return !model.isReadingDiagnostics(); }));
        settle();
    }
    // The diagnostics report read and built; whether it was.
    static bool prepareReport(PrivacySettingsModel &model) {
        std::optional<bool> built;
        model.prepareDiagnosticsReport([&built](bool made) { built = made; });
        EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return built.has_value(); }));
        return built.value_or(false);
    }

    QString toast() const { return feedback.message() ? feedback.message()->text : QString(); }
    SyncSettingsStore &sync() { return *page->model().sync(); }

    fs::path root;
    // Where openStores puts the fact store and the day files; a folder of the
    // test when empty.
    fs::path factsURL;
    fs::path activityFolder;
    // The daily collection's browser history; none when empty.
    std::function<ChromeHistoryReader::ReadResult()> readChrome;
    std::shared_ptr<ZurevEdavePlatform::InMemoryKeychain> keychain =
        std::make_shared<ZurevEdavePlatform::InMemoryKeychain>();
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    ZurevEdaveCore::TavikDeviceID device{"mac_c3c3c3c3-0000-4000-8000-00000000000c"};
    ScriptedWorkspace workspace;
    Date clock = at(14);
    FeedbackCenter feedback;
    AppServices services;
    std::unique_ptr<AppDatabase> legacy;
    std::unique_ptr<AppStores> stores;
    std::unique_ptr<TavikView> host;
    PrivacySettingsView *page = nullptr;
};

}  // namespace ZurevEdaveTest::Privacy
