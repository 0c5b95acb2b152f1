// A full-backup restore that dies after any of its steps is rolled back by
// the next launch: every file and setting the restore touched is back as it
// was, and the rollback runs once.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <sqlcipher/sqlite3.h>

#include "support/CrashStepChild.h"
#include "app/Backup/LocalBackupPayload.h"
#include "app/Backup/ZazarBackup.h"
#include "app/Storage/DatabaseCipher.h"
#include "app/Capture/ActivityDayFiles.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "app/Backup/RestoreRecoveryJournal.h"
#include "app/Storage/StateEncryption.h"
#include "app/Diary/ZazarStore.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "support/ScopedEnv.h"
#include "support/TestHome.h"
#include "support/FileChecks.h"
#include "support/EventLoop.h"
#include "support/WorkSessions.h"
#include "app/Backup/BackupTestSupport.h"

namespace fs = std::filesystem;
using namespace ZurevEdaveMac;
using BackupTest::makeDatabase;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::FileUserDefaults;
using ZurevEdavePlatform::Uuid;
using ZurevEdaveTest::ChildOutcome;
namespace Files = ZurevEdavePlatform::Files;

using ZurevEdaveTest::contentsOf;
using ZurevEdaveTest::namesIn;

namespace {

Date at(const char *iso) { return *ZurevEdavePlatform::parseIso8601(iso); }

ActivitySession session(const char *start, const std::string &app) {
    return ZurevEdaveTest::workSession(app, at(start), at(start).addingSeconds(900));
}

// Replaces the activity folder by day files of the sessions.
void writeActivity(const fs::path &folder, const std::vector<ActivitySession> &sessions) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::map<std::string, std::vector<ActivitySession>> days;
    for (const ActivitySession &value : sessions) days[ActivityDayFiles::dayKey(value.start)].push_back(value);
    for (const auto &[day, daySessions] : days) {
        ActivityDayFiles::writeDayFile(daySessions, ActivityDayFiles::dayFileURL(folder, day));
    }
}

std::vector<ActivitySession> activityOf(const fs::path &folder) {
    std::vector<ActivitySession> sessions;
    for (const std::string &name : namesIn(folder)) {
        for (const ActivitySession &value : ActivityDayFiles::readDayFile(folder / name)) sessions.push_back(value);
    }
    return sessions;
}

struct World {
    std::optional<Bytes> legacy, v2, journalState, restoredData;
    std::vector<std::string> activityNames;
    std::vector<ActivitySession> activity;
    std::optional<std::string> externalPath;
    std::optional<bool> tracking;
    friend bool operator==(const World &, const World &) = default;
};

class RestoreCrashTest : public ::testing::TestWithParam<std::string>, protected BackupTest::RestoredPlaces {
protected:
    void SetUp() override {
        ZurevEdaveTest::ensureApplication();
        ZazarEntry::resetDateFormatterForTesting();
        root_ = fs::path(ZurevEdaveTest::testHome()) / ("restore-crash-" + Uuid::random().uuidString());
        support_ = root_ / "support";
        fs::create_directories(support_);
        ZazarStore::setBundledSnapshotPath(root_ / "no-built-in-snapshot.json");
        useDefaultsFromDisk();
    }
    void TearDown() override {
        ZazarBackup::setRestoreStepHook({});
        ZazarStore::setBundledSnapshotPath(std::nullopt);
        ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
        ZazarEntry::resetDateFormatterForTesting();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A fresh reader of the defaults file, as the next launch would have.
    void useDefaultsFromDisk() {
        defaults_ = std::make_shared<FileUserDefaults>(root_ / "defaults.json");
        ZurevEdavePlatform::UserDefaults::setStandard(defaults_);
    }

    World capture() const {
        World world;
        readPlacesInto(world);
        world.activity = activityOf(activity());
        FileUserDefaults defaults(root_ / "defaults.json");
        world.externalPath = defaults.stringValue("externalSnapshotPath");
        world.tracking = defaults.boolValue("activity.enabled");
        return world;
    }

    // This Mac before the restore: its own diary state, a document of an
    // earlier restore, two databases, two days of activity, both defaults.
    void seedThisMac() {
        UserState state;
        state.entries["local-2024-05-01"] = EntryOverride{.overview = "本机日记", .updatedAt = at("2024-05-01T20:00:00Z")};
        Files::atomicWrite(support_ / "journal.state", StateEncryption::encrypt(bytesOf(encode(state))));
        Files::atomicWrite(support_ / "RestoredBackup.json", bytesOf(R"({"entries":[],"generated":"","poem":"旧","today":""})"));
        makeDatabase(legacyURL(), StateEncryption::legacyRecordsPurpose, "this mac");
        makeDatabase(v2URL(), StateEncryption::v2FactsPurpose, "this mac v2");
        writeActivity(activity(), {session("2024-05-01T01:00:00Z", "Notes"), session("2024-05-02T02:00:00Z", "Mail"),
                                   session("2024-05-02T03:00:00Z", "Xcode")});
        defaults_->set("externalSnapshotPath", (root_ / "elsewhere.json").string());
        defaults_->set("activity.enabled", true);
        defaults_->synchronize();
    }

    // A backup from another Mac under the same local state key.
    fs::path makeBackup() const {
        const fs::path scratch = root_ / "other-mac";
        LocalBackupPayload payload;
        payload.exportedAt = at("2024-06-01T12:00:00Z");
        ZazarData document;
        document.generated = "2024-06-01 12:00";
        document.today = "2024-06-01";
        document.poem = "备份里的诗";
        ZazarEntry entry;
        entry.pageID = "page-2024-06-01";
        entry.date = "2024-06-01";
        entry.overview = "备份里的一天";
        document.entries.push_back(entry);
        payload.data = document;
        payload.overrides["page-2024-06-01"] = EntryOverride{.overview = "备份日记", .updatedAt = at("2024-06-01T20:00:00Z")};
        payload.activitySessions = std::vector<ActivitySession>{session("2024-06-01T01:00:00Z", "Backup")};
        payload.legacyDatabaseSnapshot = makeDatabase(scratch / "legacy.db", StateEncryption::legacyRecordsPurpose, "backup");
        payload.v2DatabaseSnapshot = makeDatabase(scratch / "v2.db", StateEncryption::v2FactsPurpose, "backup v2");
        const fs::path file = root_ / "other.tavikbackup";
        Files::atomicWrite(file, StateEncryption::encrypt(bytesOf(encode(payload))));
        return file;
    }

    // What the settings page hands the restore: the snapshot of the data
    // outside the diary store and closures that replace or roll it back.
    void restoreInChild(const fs::path &backup, const std::string &stopAfter) {
        ZazarBackup::setRestoreStepHook([stopAfter](std::string_view step) {
            if (step == stopAfter) ZurevEdaveTest::stopChildNow();
        });
        const RestoreRecoverySnapshot snapshot{.activitySessions = activityOf(activity()),
                                               .legacyDatabaseSnapshot = Files::readFile(legacyURL()),
                                               .v2DatabaseSnapshot = Files::readFile(v2URL()),
                                               .trackingEnabled = defaults_->boolValue("activity.enabled")};
        ZazarBackup::RestoreHandlers handlers;
        handlers.restoreActivity = [this](const std::vector<ActivitySession> &sessions) {
            writeActivity(activity(), sessions);
        };
        handlers.validateDatabaseSnapshots = [this](const std::optional<Bytes> &legacy, const std::optional<Bytes> &v2) {
            if (legacy) DatabaseCipher::validateEncryptedSnapshot(*legacy, StateEncryption::legacyRecordsPurpose, legacyURL().parent_path());
            if (v2) DatabaseCipher::validateEncryptedSnapshot(*v2, StateEncryption::v2FactsPurpose, v2URL().parent_path());
        };
        handlers.restoreDatabaseSnapshots = [this](const std::optional<Bytes> &legacy, const std::optional<Bytes> &v2) {
            if (legacy) DatabaseCipher::replaceEncryptedDatabase(legacyURL(), *legacy, StateEncryption::legacyRecordsPurpose);
            if (v2) DatabaseCipher::replaceEncryptedDatabase(v2URL(), *v2, StateEncryption::v2FactsPurpose);
        };
        handlers.rollbackExternalData = [this, snapshot] {
            writeActivity(activity(), *snapshot.activitySessions);
            DatabaseCipher::replaceEncryptedDatabase(legacyURL(), *snapshot.legacyDatabaseSnapshot,
                                                     StateEncryption::legacyRecordsPurpose);
            DatabaseCipher::replaceEncryptedDatabase(v2URL(), *snapshot.v2DatabaseSnapshot, StateEncryption::v2FactsPurpose);
        };
        ZazarStore store(support_);
        ZazarBackup(store).restoreFullBackup(backup, handlers, snapshot);
    }

    fs::path root_;
    std::shared_ptr<FileUserDefaults> defaults_;
    ZurevEdaveTest::ScopedEnv tz_{"TZ", std::string("Asia/Shanghai")};
};

TEST_P(RestoreCrashTest, NextLaunchPutsEveryFileAndSettingBack) {
    seedThisMac();
    const fs::path backup = makeBackup();
    const World before = capture();

    ASSERT_EQ(ZurevEdaveTest::runInChild([&] { restoreInChild(backup, GetParam()); }), ChildOutcome::stoppedAtStep);
    ASSERT_TRUE(Files::fileExists(support_ / "restore-transaction.state"));
    if (GetParam() != "recordWritten") {
        ASSERT_NE(capture(), before) << "the restore changed something before it died";
    }

    useDefaultsFromDisk();
    EXPECT_TRUE(RestoreRecoveryJournal::recoverIfNeeded(support_, std::nullopt, std::nullopt, std::nullopt, *defaults_));
    EXPECT_EQ(capture(), before);
    EXPECT_FALSE(Files::fileExists(support_ / "restore-transaction.state"));
    EXPECT_FALSE(RestoreRecoveryJournal::recoverIfNeeded(support_, std::nullopt, std::nullopt, std::nullopt, *defaults_));
    EXPECT_EQ(capture(), before);
}

INSTANTIATE_TEST_SUITE_P(Steps, RestoreCrashTest,
                         ::testing::Values("recordWritten", "activityRestored", "databasesReplaced",
                                           "restoredDataWritten", "stateSaved", "storesFlushed"),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

}  // namespace
