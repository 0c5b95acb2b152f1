#pragma once

// A DataIngestionStore over real neighbours in a test folder: a fact store and
// a legacy database in SQLCipher files, in-memory user defaults, a clock the
// test sets, and browser and notes readers that hand back what the test put
// there. The diary store and the analysis runner are attached by the tests
// that need them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IngestionTestSupport.h"
#include "support/EventLoop.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "core/IdentityAndEvents.h"
#include "platform/UserDefaults.h"

namespace IngestionTest {

using ZurevEdaveTest::ensureApplication;
using ZurevEdaveTest::spinUntil;

inline const ZurevEdaveCore::TavikDeviceID testMac("mac_3c3c3c3c-0000-4000-8000-0000000000a1");

class StoreTest : public ZoneTest {
protected:
    StoreTest() {
        ensureApplication();
        folder = freshFolder("store");
        facts = std::make_unique<ZurevEdaveMac::V2Store>(folder / "tavik-v2.db", testMac);
        legacy = std::make_unique<ZurevEdaveMac::AppDatabase>(folder / "legacy" / "tavik-zazar.db");
        clock = local("2025-03-08 22:30:00");
    }

    ZurevEdaveMac::DataIngestionStore::Environment environment() {
        ZurevEdaveMac::DataIngestionStore::Environment environment;
        environment.v2Store = facts.get();
        environment.database = legacy.get();
        environment.defaults = defaults;
        environment.applicationSupport = folder / "support";
        // The project export folder is "install/data".
        environment.bundleFolder = folder / "install" / "bin" / "ZurevEdaveMac";
        environment.clock = [this] { return clock; };
        environment.readChrome = [this] {
            ++chromeReads;
            return ZurevEdaveMac::ChromeHistoryReader::ReadResult{chromeVisits, chromeWarning};
        };
        environment.readNotes = [this] {
            ++notesReads;
            return changedNotes;
        };
        return environment;
    }

    std::unique_ptr<ZurevEdaveMac::DataIngestionStore> makeStore() {
        return std::make_unique<ZurevEdaveMac::DataIngestionStore>(environment());
    }

    // Starts one capture run and serves the event loop until it has ended.
    static void captureAndWait(ZurevEdaveMac::DataIngestionStore &store, bool runsAIAnalysis = false) {
        bool started = false;
        bool ended = false;
        const QMetaObject::Connection watch =
            QObject::connect(&store, &ZurevEdaveMac::DataIngestionStore::changed, [&] {
                if (store.isRunning()) started = true;
                if (started && !store.isRunning()) ended = true;
            });
        store.captureNow(runsAIAnalysis);
        EXPECT_TRUE(spinUntil([&] { return ended; })) << "capture did not end";
        QObject::disconnect(watch);
    }

    // Every value lastError and lastStatus take while a run goes on.
    struct Trace {
        std::vector<std::optional<std::string>> errors;
        std::vector<std::string> statuses;
    };
    static Trace captureTracing(ZurevEdaveMac::DataIngestionStore &store, bool runsAIAnalysis = false) {
        Trace trace;
        const QMetaObject::Connection watch =
            QObject::connect(&store, &ZurevEdaveMac::DataIngestionStore::changed, [&] {
                if (trace.errors.empty() || trace.errors.back() != store.lastError())
                    trace.errors.push_back(store.lastError());
                if (trace.statuses.empty() || trace.statuses.back() != store.lastStatus())
                    trace.statuses.push_back(store.lastStatus());
            });
        captureAndWait(store, runsAIAnalysis);
        QObject::disconnect(watch);
        return trace;
    }

    // The phone export file at `path` holding `json`.
    static void writeExport(const std::filesystem::path &path, const std::string &json) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << json;
    }

    std::filesystem::path folder;
    std::unique_ptr<ZurevEdaveMac::V2Store> facts;
    std::unique_ptr<ZurevEdaveMac::AppDatabase> legacy;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    ZurevEdavePlatform::Date clock;
    std::vector<ZurevEdaveMac::ChromeVisit> chromeVisits;
    std::optional<std::string> chromeWarning;
    std::vector<ZurevEdaveMac::DailyNoteEntry> changedNotes;
    int chromeReads = 0;
    int notesReads = 0;
};

}  // namespace IngestionTest
