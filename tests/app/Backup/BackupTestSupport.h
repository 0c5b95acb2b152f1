#pragma once

// What the backup and restore tests share: a diary store's surroundings for
// each test, put back after it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/Diary/ZazarStore.h"
#include "app/Storage/DatabaseCipher.h"
#include "app/Models/ZazarData.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FileChecks.h"
#include "support/SQLiteTestQueries.h"
#include "support/TestFolder.h"

namespace BackupTest {

// The vocabulary of the backup tests.
using namespace ZurevEdaveMac;
namespace Files = ZurevEdavePlatform::Files;
namespace fs = std::filesystem;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::parseJson;
using ZurevEdavePlatform::Uuid;

inline Date at(const std::string &iso) {
    return *ZurevEdavePlatform::parseIso8601(iso);
}

// A keyed database at `path` holding one row; its file's bytes, which are a
// valid sealed snapshot of it.
inline ZurevEdavePlatform::Bytes makeDatabase(const std::filesystem::path &path, std::string_view purpose,
                                              const std::string &row) {
    std::filesystem::create_directories(path.parent_path());
    sqlite3 *db = ZurevEdaveMac::DatabaseCipher::open(path, purpose, ZurevEdaveMac::DatabaseCipher::createFlags);
    try {
        execOrThrow(db, "CREATE TABLE IF NOT EXISTS t(x TEXT); DELETE FROM t; INSERT INTO t(x) VALUES('" + row + "')");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    return ZurevEdavePlatform::Files::readFile(path);
}

// Where a support folder (`support_`) keeps what a restore replaces.
struct RestoredPlaces {
    std::filesystem::path legacyURL() const { return support_ / "Database" / "tavik-zazar.db"; }
    std::filesystem::path v2URL() const { return support_ / "Database" / "V2" / "tavik-v2.db"; }
    std::filesystem::path activity() const { return support_ / "Activity"; }

    // The databases, the sealed state, the restored document and the
    // activity day files' names as they are now, into a test's picture of
    // the user's data.
    template <class World>
    void readPlacesInto(World &world) const {
        world.legacy = ZurevEdaveTest::contentsOf(legacyURL());
        world.v2 = ZurevEdaveTest::contentsOf(v2URL());
        world.journalState = ZurevEdaveTest::contentsOf(support_ / "journal.state");
        world.restoredData = ZurevEdaveTest::contentsOf(support_ / "RestoredBackup.json");
        world.activityNames = ZurevEdaveTest::namesIn(activity());
    }

    std::filesystem::path support_;
};

// The application object, standard defaults of the test's own, no built-in
// snapshot and an empty folder <test home>/<area>/<test name> (`root`).
class DiaryStoreTest : public ::testing::Test {
protected:
    explicit DiaryStoreTest(std::string area) : area_(std::move(area)) {}

    void SetUp() override {
        ZurevEdaveTest::ensureApplication();
        root = ZurevEdaveTest::freshTestFolder(area_);
        ZurevEdavePlatform::UserDefaults::setStandard(defaults);
        ZurevEdaveMac::ZazarStore::setBundledSnapshotPath(root / "no-built-in-snapshot.json");
    }
    void TearDown() override {
        ZurevEdavePlatform::Files::FaultInjection::setFailurePoint({});
        ZurevEdaveMac::ZazarStore::setBundledSnapshotPath(std::nullopt);
        ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
    }

    // Connects `document`, written to `file`, as the external snapshot and
    // waits for its merge.
    void connectDocument(ZurevEdaveMac::ZazarStore &store, const ZurevEdaveMac::ZazarData &document,
                         const std::filesystem::path &file) {
        ZurevEdavePlatform::Files::atomicWrite(
            file, ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(toJson(document))));
        defaults->set("externalSnapshotPath", file.string());
        store.setExternalSourceURL(file);
        store.reloadSnapshot();
        waitFor([&] { return store.data() && store.data()->poem == document.poem; });
    }
    static void waitFor(const std::function<bool()> &condition) {
        ASSERT_TRUE(ZurevEdaveTest::waitUntil(condition, 10'000));
    }

    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    std::filesystem::path root;

private:
    std::string area_;
};

}  // namespace BackupTest
