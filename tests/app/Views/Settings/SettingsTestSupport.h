#pragma once

// The settings window's tests: the process's stores made for real in a
// folder of the test (SQLCipher fact store and legacy database, the diary
// store, live capture over a scripted workspace, the daily collection with
// empty browser and notes readers, the AI store), in-memory user defaults and
// keychain installed as the process's own, and helpers that read what a
// person sees.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTest>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include "app/AI/AIAssistantStore.h"
#include "app/Account/AccountSessionStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Design/DesignSystem.h"
#include "app/Design/Palettes.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Views/Settings/SettingsWindow.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "platform/Calendar.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "app/Views/LaunchStoresSupport.h"
#include "support/TestHome.h"
#include "support/WidgetTests.h"

// Failures print texts as a person reads them.
inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

namespace ZurevEdaveTest::Settings {

using ZurevEdavePlatform::Date;
using namespace ZurevEdaveMac;
namespace fs = std::filesystem;

inline QApplication &app() {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // The shared day-key formatter keeps the zone it was first made in.
    if (ZazarEntry::dateFormatter().timeZoneIdentifier() != "Asia/Shanghai") ZazarEntry::resetDateFormatterForTesting();
    return ZurevEdaveTest::widgetApplication();
}

using ZurevEdaveTest::screenshotPath;

// hh:mm of 2026-03-10 in Shanghai.
inline Date at(int hour, int minute = 0) {
    return ZurevEdavePlatform::Calendar::withTimeZone("Asia/Shanghai")
        .parseDayKey("2026-03-10")
        ->addingSeconds(hour * 3600.0 + minute * 60.0);
}

// Serves the event loop a few turns: queued store work, coalesced updates.
inline void settle() {
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The texts a person reads in the widget: every visible text and badge.
inline QStringList visibleTexts(const QWidget &root) {
    QStringList texts;
    for (const TavikText *text : root.findChildren<TavikText *>())
        if (text->isVisibleTo(&root) && !text->text().isEmpty()) texts << text->text();
    for (const StatusBadge *badge : root.findChildren<StatusBadge *>())
        if (badge->isVisibleTo(&root) && !badge->text().isEmpty()) texts << badge->text();
    return texts;
}

// The visible button whose label is `title`; null when none.
inline QAbstractButton *button(const QWidget &root, const QString &title) {
    for (QAbstractButton *candidate : root.findChildren<QAbstractButton *>())
        if (candidate->text() == title && candidate->isVisibleTo(&root)) return candidate;
    return nullptr;
}

inline void click(QAbstractButton *target) {
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
}

class SettingsFixture : public ::testing::Test, protected LaunchStores {
protected:
    void SetUp() override {
        app();
        ZurevEdavePlatform::Keychain::setShared(keychain);
        ZurevEdavePlatform::UserDefaults::setStandard(defaults);
        PaletteStore::resetForTesting();
        PaletteController::shared().select(TavikPalette::seafoam);
        static int counter = 0;
        root = fs::path(ZurevEdaveTest::testHome()) / ("settings-" + std::to_string(++counter));
        fs::create_directories(root / "support");
        // A built-in snapshot of known date, so its load shows "最近自动读取".
        std::ofstream(root / "data.json") << R"({"generated":"","today":"","poem":"情绪会沉淀，日子会向前。","entries":[]})";
        ZazarStore::setBundledSnapshotPath(root / "data.json");
        workspace.setTrusted(false);
    }

    void TearDown() override {
        SettingsWindowController::shared().discard();
        services = AppServices();
        account.reset();
        ai.reset();
        ingestion.reset();
        activity.reset();
        legacy.reset();
        store.reset();
        facts.reset();
        PaletteController::shared().select(TavikPalette::seafoam);
        ZazarStore::setBundledSnapshotPath(std::nullopt);
        ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
        ZurevEdavePlatform::Keychain::setShared(nullptr);
    }

    // The stores of a launch, in the application's order.
    void openStores() {
        openLaunchStores(root, workspaceOverride != nullptr ? *workspaceOverride : workspace, [this] { return clock; });
        DataIngestionStore::Environment ingestionEnvironment;
        ingestionEnvironment.v2Store = facts.get();
        ingestionEnvironment.database = legacy.get();
        ingestionEnvironment.defaults = defaults;
        ingestionEnvironment.applicationSupport = root / "application-support";
        ingestionEnvironment.bundleFolder = root / "install" / "bin" / "ZurevEdaveMac";
        ingestionEnvironment.clock = [this] { return clock; };
        ingestionEnvironment.readChrome = [] { return ChromeHistoryReader::ReadResult{}; };
        ingestionEnvironment.readNotes = [] { return std::vector<DailyNoteEntry>{}; };
        ingestion = std::make_unique<DataIngestionStore>(std::move(ingestionEnvironment));
        ai = std::make_unique<AIAssistantStore>(aiEnvironment());
        TavikAccountSessionStoreDependencies accountDependencies;
        accountDependencies.keychain = keychain;
        accountDependencies.defaults = defaults;
        account = std::make_unique<TavikAccountSessionStore>(TavikAccountPlatform::macos, "test-mac",
                                                             std::move(accountDependencies));
        services.defaults = defaults;
        services.v2Store = facts.get();
        services.store = store.get();
        services.activity = activity.get();
        services.ingestion = ingestion.get();
        services.ai = ai.get();
        services.account = account.get();
        settle();
    }

    // A stored live session of an application, `seconds` long.
    void recordSession(const std::string &appName, const std::string &bundleID, double seconds, Date start) {
        ActivitySession session;
        session.id = ZurevEdavePlatform::Uuid::random();
        session.appName = appName;
        session.bundleID = bundleID;
        session.category = "其他";
        session.start = start;
        session.end = start.addingSeconds(seconds);
        sessions.push_back(session);
    }
    // Writes the sessions recorded so far as the activity store's day files.
    void storeSessions() { activity->restoreBackup(sessions); }

    fs::path root;
    Workspace *workspaceOverride = nullptr;
    Date clock = at(14);
    std::vector<ActivitySession> sessions;
    std::unique_ptr<DataIngestionStore> ingestion;
    std::unique_ptr<AIAssistantStore> ai;
    std::unique_ptr<TavikAccountSessionStore> account;
    AppServices services;
};

}  // namespace ZurevEdaveTest::Settings
