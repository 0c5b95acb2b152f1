#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "support/CrashStepChild.h"
#include "app/Storage/DatabaseCipher.h"
#include "app/Capture/ActivityDayFiles.h"
#include "app/Models/ZazarData.h"
#include "app/Backup/RestoreRecoveryJournal.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "support/ScopedEnv.h"
#include "support/SQLiteTestQueries.h"
#include "support/TestHome.h"
#include "support/FileChecks.h"
#include "support/WorkSessions.h"
#include "app/Backup/BackupTestSupport.h"

namespace fs = std::filesystem;
using namespace ZurevEdaveMac;
using BackupTest::makeDatabase;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::FileUserDefaults;
using ZurevEdavePlatform::InMemoryUserDefaults;
using ZurevEdavePlatform::Uuid;
using ZurevEdaveTest::ChildOutcome;
namespace Files = ZurevEdavePlatform::Files;
namespace Journal = RestoreRecoveryJournal;

using ZurevEdaveTest::contentsOf;
using ZurevEdaveTest::namesIn;

namespace {

Date at(const char *iso) { return *ZurevEdavePlatform::parseIso8601(iso); }

ActivitySession session(const char *start, const char *end, const std::string &app) {
    return ZurevEdaveTest::workSession(app, at(start), at(end));
}

Bytes openRecord(const fs::path &support) {
    return StateEncryption::decrypt(Files::readFile(support / "restore-transaction.state"));
}

// Counts synchronize() calls; otherwise in memory.
class CountingDefaults : public InMemoryUserDefaults {
public:
    bool synchronize() override {
        ++synchronizations;
        return true;
    }
    int synchronizations = 0;
};

// Everything a restore touches and recovery puts back, as the user would see it.
struct World {
    std::optional<Bytes> legacy, v2, journalState, restoredData;
    std::map<std::string, std::vector<ActivitySession>> activityDays;
    std::vector<std::string> activityNames;
    std::optional<std::string> externalPath;
    std::optional<bool> tracking;
    friend bool operator==(const World &, const World &) = default;
};

class RestoreRecoveryTest : public ::testing::Test, protected BackupTest::RestoredPlaces {
protected:
    void SetUp() override {
        ZazarEntry::resetDateFormatterForTesting();
        root_ = fs::path(ZurevEdaveTest::testHome()) / ("recovery-" + Uuid::random().uuidString());
        support_ = root_ / "ZurevEdaveMac";
        fs::create_directories(support_);
    }
    void TearDown() override {
        Journal::CrashPoints::setHook({});
        Files::FaultInjection::setFailurePoint({});
        ZazarEntry::resetDateFormatterForTesting();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path record() const { return support_ / "restore-transaction.state"; }
    fs::path defaultsPath() const { return root_ / "defaults.json"; }

    World capture() const {
        World world;
        readPlacesInto(world);
        for (const std::string &name : world.activityNames) {
            world.activityDays[name] = ActivityDayFiles::readDayFile(activity() / name);
        }
        FileUserDefaults defaults(defaultsPath());
        world.externalPath = defaults.stringValue("externalSnapshotPath");
        world.tracking = defaults.boolValue("activity.enabled");
        return world;
    }

    // The state before a restore: two databases (keyed opens are slow under
    // the sanitizers, so only where a case needs them), two activity days, a
    // sealed journal.state, no RestoredBackup.json, both defaults set.
    void seedBeforeRestore(bool withDatabases = true) {
        if (withDatabases) {
            makeDatabase(legacyURL(), StateEncryption::legacyRecordsPurpose, "legacy before");
            makeDatabase(v2URL(), StateEncryption::v2FactsPurpose, "v2 before");
        }
        fs::create_directories(activity());
        ActivityDayFiles::writeDayFile({session("2024-03-05T01:00:00Z", "2024-03-05T02:00:00Z", "Notes")},
                                       activity() / "2024-03-05.activity");
        ActivityDayFiles::writeDayFile({session("2024-03-06T03:00:00Z", "2024-03-06T03:30:00Z", "Mail"),
                                        session("2024-03-06T04:00:00Z", "2024-03-06T05:00:00Z", "Xcode")},
                                       activity() / "2024-03-06.activity");
        Files::atomicWrite(support_ / "journal.state", StateEncryption::encrypt(ZurevEdavePlatform::bytesOf("{\"version\":4}")));
        FileUserDefaults defaults(defaultsPath());
        defaults.set("externalSnapshotPath", std::string("/data/old-snapshot.json"));
        defaults.set("activity.enabled", true);
        defaults.synchronize();
    }

    RestoreRecoveryPayload payloadOfCurrentState() const {
        RestoreRecoveryPayload payload;
        payload.createdAt = Date::now();
        std::vector<ActivitySession> sessions;
        for (const std::string &name : namesIn(activity())) {
            for (const ActivitySession &stored : ActivityDayFiles::readDayFile(activity() / name)) sessions.push_back(stored);
        }
        payload.activitySessions = sessions;
        payload.legacyDatabaseSnapshot = contentsOf(legacyURL());
        payload.v2DatabaseSnapshot = contentsOf(v2URL());
        FileUserDefaults defaults(defaultsPath());
        payload.trackingEnabled = defaults.boolValue("activity.enabled");
        payload.externalSourcePath = defaults.stringValue("externalSnapshotPath");
        auto file = [](const fs::path &path) {
            std::optional<Bytes> contents = contentsOf(path);
            return RestoreRecoveryFile{contents.has_value(), contents};
        };
        payload.journalState = file(support_ / "journal.state");
        payload.restoredData = file(support_ / "RestoredBackup.json");
        return payload;
    }

    struct Replacement {
        std::optional<Bytes> legacy, v2;
    };
    Replacement prepareReplacement(bool withDatabases = true) const {
        if (!withDatabases) return {};
        fs::path scratch = root_ / "scratch";
        return {makeDatabase(scratch / "legacy.db", StateEncryption::legacyRecordsPurpose, "legacy restored"),
                makeDatabase(scratch / "v2.db", StateEncryption::v2FactsPurpose, "v2 restored")};
    }

    // What a restore does after its record, in order; `stopAfter` names the
    // step after which the process dies (empty: run through to the clear).
    void restoreSteps(const RestoreRecoveryPayload &payload, const Replacement &replacement, const std::string &stopAfter) {
        auto done = [&](const char *name) {
            if (stopAfter == name) ZurevEdaveTest::stopChildNow();
        };
        Journal::write(payload, support_);
        done("record written");
        fs::remove_all(activity());
        fs::create_directories(activity());
        ActivityDayFiles::writeDayFile({session("2023-01-01T01:00:00Z", "2023-01-01T02:00:00Z", "Backup")},
                                       activity() / "2023-01-01.activity");
        done("activity restored");
        if (replacement.legacy) {
            DatabaseCipher::replaceEncryptedDatabase(legacyURL(), *replacement.legacy, StateEncryption::legacyRecordsPurpose);
        }
        if (replacement.v2) DatabaseCipher::replaceEncryptedDatabase(v2URL(), *replacement.v2, StateEncryption::v2FactsPurpose);
        done("databases replaced");
        Files::durableWrite(support_ / "RestoredBackup.json", ZurevEdavePlatform::bytesOf("{\"entries\":[]}"));
        done("RestoredBackup.json written");
        FileUserDefaults defaults(defaultsPath());
        defaults.set("externalSnapshotPath", (support_ / "RestoredBackup.json").string());
        defaults.set("activity.enabled", false);
        Files::durableWrite(support_ / "journal.state", StateEncryption::encrypt(ZurevEdavePlatform::bytesOf("{}")));
        done("persist done");
        Journal::synchronizeCommittedStores(support_, std::nullopt, std::nullopt, std::nullopt, defaults);
        done("flush done");
        Journal::clear(support_);
    }

    bool recover() {
        FileUserDefaults defaults(defaultsPath());
        return Journal::recoverIfNeeded(support_, std::nullopt, std::nullopt, std::nullopt, defaults);
    }

    fs::path root_;
    ZurevEdaveTest::ScopedEnv tz_{"TZ", std::string("Asia/Shanghai")};
};

// MARK: The record

TEST_F(RestoreRecoveryTest, RecordWithoutSnapshotHoldsOnlyTheRequiredKeysSortedAndSealed) {
    RestoreRecoveryPayload payload;
    payload.createdAt = at("2024-03-05T08:15:30Z").addingSeconds(0.75);
    payload.externalSourcePath = "/tmp/a/RestoredBackup.json";
    payload.journalState = {false, std::nullopt};
    payload.restoredData = {true, Bytes{}};
    Journal::write(payload, support_);

    Bytes sealed = Files::readFile(record());
    ASSERT_GT(sealed.size(), 8u);
    EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 8), "TKMACv1\n");
    EXPECT_EQ(ZurevEdavePlatform::stringOf(openRecord(support_)),
              R"({"createdAt":"2024-03-05T08:15:30Z","externalSourcePath":"\/tmp\/a\/RestoredBackup.json",)"
              R"("journalState":{"existed":false},"restoredData":{"contents":"","existed":true},"version":1})");
    struct stat info {};
    ASSERT_EQ(::stat(record().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(namesIn(support_), std::vector<std::string>{"restore-transaction.state"}) << "no temporary file is left";
}

TEST_F(RestoreRecoveryTest, FullRecordDecodesEqualButForFractionalSeconds) {
    ActivitySession remote = session("2024-03-05T01:00:00Z", "2024-03-05T02:00:00Z", "Safari");
    remote.windowTitle = "a/b";
    remote.originDeviceID = "device";
    remote.evidenceQuality = "inferred";
    remote.endReason = "sleep";
    remote.end = remote.end.addingSeconds(0.5);
    RestoreRecoveryPayload payload;
    payload.createdAt = at("2024-03-05T08:15:30Z").addingSeconds(0.25);
    payload.activitySessions = std::vector<ActivitySession>{remote, session("2024-03-05T03:00:00Z", "2024-03-05T03:00:00Z", "Mail")};
    payload.legacyDatabaseSnapshot = Bytes{1, 2, 3, 0xff};
    payload.v2DatabaseSnapshot = Bytes{};
    payload.trackingEnabled = false;
    payload.externalSourcePath = "/x.json";
    payload.journalState = {true, ZurevEdavePlatform::bytesOf("state")};
    payload.restoredData = {false, std::nullopt};
    Journal::write(payload, support_);

    std::string text = ZurevEdavePlatform::stringOf(openRecord(support_));
    std::vector<std::size_t> positions;
    for (const char *key : {"\"activitySessions\"", "\"createdAt\"", "\"externalSourcePath\"", "\"journalState\"",
                            "\"legacyDatabaseSnapshot\"", "\"restoredData\"", "\"trackingEnabled\"",
                            "\"v2DatabaseSnapshot\"", "\"version\""}) {
        positions.push_back(text.find(key));
        ASSERT_NE(positions.back(), std::string::npos) << key;
    }
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));

    RestoreRecoveryPayload decoded = RestoreRecoveryPayload::fromJson(ZurevEdavePlatform::parseJson(text));
    RestoreRecoveryPayload expected = payload;
    expected.createdAt = at("2024-03-05T08:15:30Z");
    (*expected.activitySessions)[0].end = at("2024-03-05T02:00:00Z");
    EXPECT_EQ(decoded, expected);
}

TEST_F(RestoreRecoveryTest, MalformedRecordsFailToDecode) {
    const std::string files = R"("journalState":{"existed":false},"restoredData":{"existed":false})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no journalState", R"({"createdAt":"2024-03-05T08:15:30Z","restoredData":{"existed":false},"version":1})"},
        {"no createdAt", "{" + files + R"(,"version":1})"},
        {"fractional date", R"({"createdAt":"2024-03-05T08:15:30.5Z",)" + files + R"(,"version":1})"},
        {"version as text", R"({"createdAt":"2024-03-05T08:15:30Z",)" + files + R"(,"version":"1"})"},
        {"bad base64", R"({"createdAt":"2024-03-05T08:15:30Z",)" + files + R"(,"v2DatabaseSnapshot":"*","version":1})"},
        {"tracking as number", R"({"createdAt":"2024-03-05T08:15:30Z",)" + files + R"(,"trackingEnabled":1,"version":1})"},
        {"session without bundle",
         R"({"activitySessions":[{"app":"A","category":"c","end":"2024-03-05T08:15:30Z","id":"00000000-0000-0000-0000-000000000001","start":"2024-03-05T08:15:30Z"}],"createdAt":"2024-03-05T08:15:30Z",)" +
             files + R"(,"version":1})"},
    };
    for (const auto &[name, json] : cases) {
        EXPECT_THROW(RestoreRecoveryPayload::fromJson(ZurevEdavePlatform::parseJson(json)), ZurevEdavePlatform::JsonError)
            << name;
    }
}

TEST_F(RestoreRecoveryTest, WriteRefusesWhileARecordExistsAndKeepsIt) {
    RestoreRecoveryPayload first;
    first.journalState = {true, ZurevEdavePlatform::bytesOf("first")};
    Journal::write(first, support_);
    Bytes before = Files::readFile(record());

    RestoreRecoveryPayload second;
    try {
        Journal::write(second, support_);
        ADD_FAILURE() << "a second record was written";
    } catch (const RestoreRecoveryError &error) {
        EXPECT_STREQ(error.what(), "检测到尚未完成的恢复记录；请先重新启动应用完成回滚。");
    }
    EXPECT_EQ(Files::readFile(record()), before);
}

TEST_F(RestoreRecoveryTest, WriteCreatesAPrivateSupportFolder) {
    fs::path fresh = root_ / "fresh" / "ZurevEdaveMac";
    Journal::write(RestoreRecoveryPayload{}, fresh);
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(Files::fileExists(fresh / "restore-transaction.state"));
}

// A failure before the rename leaves neither a record nor a temporary file;
// one at the folder flush comes after the record is in place.
TEST_F(RestoreRecoveryTest, FailedDurableStepsLeaveNoRecordUntilTheRename) {
    struct Case {
        std::string step;
        bool recordLeft;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"durable.create", false, "无法创建恢复记录临时文件。"},
        {"durable.write", false, std::nullopt},
        {"durable.fsync", false, std::nullopt},
        {"durable.rename", false, std::nullopt},
        {"durable.fsyncDirectory", true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        Journal::CrashPoints::setHook([&](std::string_view step) {
            if (step == c.step) throw std::runtime_error("injected");
        });
        try {
            Journal::write(RestoreRecoveryPayload{}, support_);
            ADD_FAILURE() << "write passed a failing step";
        } catch (const std::exception &error) {
            EXPECT_EQ(error.what(), c.message.value_or("injected"));
        }
        Journal::CrashPoints::setHook({});
        EXPECT_EQ(Files::fileExists(record()), c.recordLeft);
        EXPECT_EQ(namesIn(support_).size(), c.recordLeft ? 1u : 0u) << "temporary files are removed";
        std::error_code ignored;
        fs::remove(record(), ignored);
    }
}

TEST_F(RestoreRecoveryTest, PlatformFolderFlushFailureIsReportedAsAPosixError) {
    Files::FaultInjection::setFailurePoint([](std::string_view step, const fs::path &) { return step == "fsyncDirectory"; });
    try {
        Journal::write(RestoreRecoveryPayload{}, support_);
        ADD_FAILURE() << "the folder flush failure was swallowed";
    } catch (const Files::FileError &error) {
        EXPECT_EQ(error.code(), EIO);
    }
    EXPECT_TRUE(Files::fileExists(record()));
}

TEST_F(RestoreRecoveryTest, ClearRemovesTheRecordAndFlushesOnlyWhenThereIsOne) {
    std::vector<fs::path> flushed;
    Files::FaultInjection::setFailurePoint([&](std::string_view step, const fs::path &path) {
        if (step == "fsyncDirectory") flushed.push_back(path);
        return false;
    });
    Journal::clear(support_);
    EXPECT_TRUE(flushed.empty());

    Journal::write(RestoreRecoveryPayload{}, support_);
    flushed.clear();
    Journal::clear(support_);
    EXPECT_FALSE(Files::fileExists(record()));
    EXPECT_EQ(flushed, std::vector<fs::path>{support_});
}

TEST_F(RestoreRecoveryTest, CommittedStoresAreFlushedInOrderAndOnlyWhereTheyExist) {
    std::vector<fs::path> flushed;
    Files::FaultInjection::setFailurePoint([&](std::string_view step, const fs::path &path) {
        if (step == "fsyncDirectory") flushed.push_back(path);
        return false;
    });
    CountingDefaults defaults;

    Journal::synchronizeCommittedStores(support_, std::nullopt, std::nullopt, std::nullopt, defaults);
    EXPECT_EQ(flushed, std::vector<fs::path>{support_}) << "an empty support folder: only the folder itself";
    EXPECT_EQ(defaults.synchronizations, 1);

    const fs::path legacy = root_ / "db" / "legacy.db";
    const fs::path v2 = root_ / "db" / "V2" / "v2.db";
    const fs::path activityFolder = root_ / "Activity";
    fs::create_directories(v2.parent_path());
    fs::create_directories(activityFolder / "2024-03-05.activity.d");
    for (const fs::path &file :
         {support_ / "journal.state", support_ / "RestoredBackup.json", legacy, fs::path(legacy.string() + "-wal"),
          fs::path(legacy.string() + "-shm"), v2, fs::path(v2.string() + "-shm"), activityFolder / "2024-03-05.activity",
          activityFolder / "notes.txt", activityFolder / "README", activityFolder / "2024-03-05.activity.corrupt"}) {
        Files::atomicWrite(file, Bytes{1});
    }
    flushed.clear();
    Journal::synchronizeCommittedStores(support_, legacy, v2, activityFolder, defaults);
    EXPECT_EQ(flushed, (std::vector<fs::path>{support_ / "journal.state", support_ / "RestoredBackup.json", legacy,
                                              legacy.string() + "-wal", legacy.string() + "-shm", v2,
                                              v2.string() + "-shm", activityFolder / "2024-03-05.activity",
                                              activityFolder, support_, legacy.parent_path(), v2.parent_path()}));
    EXPECT_EQ(defaults.synchronizations, 2);
}

TEST_F(RestoreRecoveryTest, FlushStopsAtTheFirstFailure) {
    Files::atomicWrite(support_ / "journal.state", Bytes{1});
    Files::atomicWrite(support_ / "RestoredBackup.json", Bytes{1});
    std::vector<fs::path> flushed;
    Files::FaultInjection::setFailurePoint([&](std::string_view step, const fs::path &path) {
        if (step != "fsyncDirectory") return false;
        flushed.push_back(path);
        return path.filename() == "journal.state";
    });
    CountingDefaults defaults;
    EXPECT_THROW(Journal::synchronizeCommittedStores(support_, std::nullopt, std::nullopt, std::nullopt, defaults),
                 Files::FileError);
    EXPECT_EQ(flushed, std::vector<fs::path>{support_ / "journal.state"});
    EXPECT_EQ(defaults.synchronizations, 0);
}

// MARK: Launch-time recovery

TEST_F(RestoreRecoveryTest, WithoutARecordNothingIsTouched) {
    fs::path missing = root_ / "nowhere" / "ZurevEdaveMac";
    CountingDefaults defaults;
    defaults.set("externalSnapshotPath", std::string("/kept"));
    EXPECT_FALSE(Journal::recoverIfNeeded(missing, std::nullopt, std::nullopt, std::nullopt, defaults));
    EXPECT_FALSE(fs::exists(root_ / "nowhere"));
    EXPECT_EQ(defaults.stringValue("externalSnapshotPath"), "/kept");
    EXPECT_EQ(defaults.synchronizations, 0);
}

TEST_F(RestoreRecoveryTest, InvalidRecordsAreRefusedAndKept) {
    Files::atomicWrite(support_ / "journal.state", ZurevEdavePlatform::bytesOf("current"));
    struct Case {
        std::string name;
        std::function<void(RestoreRecoveryPayload &)> change;
    };
    const std::vector<Case> cases = {
        {"version 2", [](RestoreRecoveryPayload &p) { p.version = 2; }},
        {"version 0", [](RestoreRecoveryPayload &p) { p.version = 0; }},
        {"journal state existed without contents", [](RestoreRecoveryPayload &p) { p.journalState = {true, std::nullopt}; }},
        {"restored data contents without existing",
         [](RestoreRecoveryPayload &p) { p.restoredData = {false, ZurevEdavePlatform::bytesOf("x")}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RestoreRecoveryPayload payload;
        payload.journalState = {true, ZurevEdavePlatform::bytesOf("old")};
        payload.activitySessions = std::vector<ActivitySession>{};
        c.change(payload);
        Journal::write(payload, support_);
        Bytes recordBefore = Files::readFile(record());
        CountingDefaults defaults;
        defaults.set("externalSnapshotPath", std::string("/kept"));
        try {
            Journal::recoverIfNeeded(support_, std::nullopt, std::nullopt, std::nullopt, defaults);
            ADD_FAILURE() << "an invalid record was applied";
        } catch (const RestoreRecoveryError &error) {
            EXPECT_STREQ(error.what(), "恢复记录不完整或版本不受支持，原记录已保留。");
        }
        EXPECT_EQ(Files::readFile(record()), recordBefore);
        EXPECT_EQ(Files::readFile(support_ / "journal.state"), ZurevEdavePlatform::bytesOf("current"));
        EXPECT_FALSE(fs::exists(activity()));
        EXPECT_EQ(defaults.stringValue("externalSnapshotPath"), "/kept");
        fs::remove(record());
    }
}

TEST_F(RestoreRecoveryTest, RecordSealedUnderAnotherKeyFailsAndStays) {
    Files::atomicWrite(record(), ZurevEdavePlatform::bytesOf("TKMACv1\nnot a sealed box at all, just text"));
    CountingDefaults defaults;
    EXPECT_ANY_THROW(Journal::recoverIfNeeded(support_, std::nullopt, std::nullopt, std::nullopt, defaults));
    EXPECT_TRUE(Files::fileExists(record()));
}

TEST_F(RestoreRecoveryTest, FilesAndDefaultsAreWrittenBackOrRemoved) {
    Files::atomicWrite(support_ / "journal.state", ZurevEdavePlatform::bytesOf("restored state"));
    Files::atomicWrite(support_ / "RestoredBackup.json", ZurevEdavePlatform::bytesOf("{}"));
    CountingDefaults defaults;
    defaults.set("externalSnapshotPath", (support_ / "RestoredBackup.json").string());
    defaults.set("activity.enabled", false);
    RestoreRecoveryPayload payload;
    payload.journalState = {true, ZurevEdavePlatform::bytesOf("state before")};
    payload.restoredData = {false, std::nullopt};
    Journal::write(payload, support_);

    EXPECT_TRUE(Journal::recoverIfNeeded(support_, std::nullopt, std::nullopt, std::nullopt, defaults));
    EXPECT_EQ(Files::readFile(support_ / "journal.state"), ZurevEdavePlatform::bytesOf("state before"));
    EXPECT_FALSE(Files::fileExists(support_ / "RestoredBackup.json"));
    EXPECT_FALSE(defaults.stringValue("externalSnapshotPath").has_value()) << "an absent path removes the key";
    EXPECT_EQ(defaults.boolValue("activity.enabled"), false) << "an absent tracking flag leaves the key";
    EXPECT_FALSE(fs::exists(activity())) << "no sessions in the record: the activity folder is not part of it";
    EXPECT_EQ(defaults.synchronizations, 1);
    EXPECT_FALSE(Files::fileExists(record()));
    struct stat info {};
    ASSERT_EQ(::stat((support_ / "journal.state").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    payload.journalState = {true, Bytes{}};
    payload.restoredData = {true, ZurevEdavePlatform::bytesOf("diary")};
    payload.externalSourcePath = "/data/snapshot.json";
    payload.trackingEnabled = true;
    Journal::write(payload, support_);
    EXPECT_TRUE(Journal::recoverIfNeeded(support_, std::nullopt, std::nullopt, std::nullopt, defaults));
    EXPECT_EQ(Files::readFile(support_ / "journal.state"), Bytes{});
    EXPECT_EQ(Files::readFile(support_ / "RestoredBackup.json"), ZurevEdavePlatform::bytesOf("diary"));
    EXPECT_EQ(defaults.stringValue("externalSnapshotPath"), "/data/snapshot.json");
    EXPECT_EQ(defaults.boolValue("activity.enabled"), true);
    EXPECT_FALSE(Journal::recoverIfNeeded(support_, std::nullopt, std::nullopt, std::nullopt, defaults));
}

TEST_F(RestoreRecoveryTest, ActivityFolderIsRebuiltByStartDayAndLeftoversRemoved) {
    // Asia/Shanghai is UTC+8: 16:30Z on the 5th is already the 6th there.
    ActivitySession lateNight = session("2024-03-05T15:50:00Z", "2024-03-05T17:10:00Z", "Late");
    ActivitySession sameStartFirst = session("2024-03-05T16:30:00Z", "2024-03-05T16:40:00Z", "First");
    ActivitySession sameStartSecond = session("2024-03-05T16:30:00Z", "2024-03-05T16:31:00Z", "Second");
    ActivitySession earlier = session("2024-03-05T16:00:00Z", "2024-03-05T16:20:00Z", "Earlier");
    fs::create_directories(activity());
    Files::atomicWrite(activity() / "2030-01-01.activity", Bytes{9});
    fs::create_directories(support_ / "Activity-previous-OLD");
    fs::create_directories(support_ / "Activity-recovery-OLD");
    Files::atomicWrite(support_ / "Activity-previous-file", Bytes{1});

    RestoreRecoveryPayload payload;
    payload.activitySessions = std::vector<ActivitySession>{sameStartFirst, lateNight, sameStartSecond, earlier};
    Journal::write(payload, support_);
    InMemoryUserDefaults defaults;
    ASSERT_TRUE(Journal::recoverIfNeeded(support_, std::nullopt, std::nullopt, std::nullopt, defaults));

    EXPECT_EQ(namesIn(activity()), (std::vector<std::string>{"2024-03-05.activity", "2024-03-06.activity"}));
    EXPECT_EQ(ActivityDayFiles::readDayFile(activity() / "2024-03-05.activity"), std::vector<ActivitySession>{lateNight});
    EXPECT_EQ(ActivityDayFiles::readDayFile(activity() / "2024-03-06.activity"),
              (std::vector<ActivitySession>{earlier, sameStartFirst, sameStartSecond}));
    EXPECT_EQ(namesIn(support_), (std::vector<std::string>{"Activity", "Activity-recovery-OLD"}))
        << "set-aside leftovers go, an older staging folder stays";
    struct stat info {};
    ASSERT_EQ(::stat(activity().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((activity() / "2024-03-06.activity").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    payload.activitySessions = std::vector<ActivitySession>{};
    Journal::write(payload, support_);
    ASSERT_TRUE(Journal::recoverIfNeeded(support_, std::nullopt, std::nullopt, std::nullopt, defaults));
    EXPECT_TRUE(fs::is_directory(activity()));
    EXPECT_TRUE(namesIn(activity()).empty()) << "an empty list empties the folder";
}

TEST_F(RestoreRecoveryTest, FailedActivitySwapPutsTheLiveFolderBack) {
    fs::create_directories(activity());
    ActivityDayFiles::writeDayFile({session("2024-03-05T01:00:00Z", "2024-03-05T02:00:00Z", "Live")},
                                   activity() / "2024-03-05.activity");
    const std::vector<std::string> names = namesIn(activity());
    RestoreRecoveryPayload payload;
    payload.activitySessions = std::vector<ActivitySession>{session("2020-01-01T01:00:00Z", "2020-01-01T02:00:00Z", "Old")};
    Journal::write(payload, support_);
    InMemoryUserDefaults defaults;
    for (const char *failing : {"activity.setAside", "activity.moveIn", "activity.removeSetAside"}) {
        SCOPED_TRACE(failing);
        Journal::CrashPoints::setHook([&](std::string_view step) {
            if (step == failing) throw std::runtime_error("injected");
        });
        EXPECT_THROW(Journal::recoverIfNeeded(support_, std::nullopt, std::nullopt, std::nullopt, defaults),
                     std::runtime_error);
        EXPECT_TRUE(Files::fileExists(record()));
        if (std::string_view(failing) == "activity.removeSetAside") {
            // The rebuilt folder is already in place; the set-aside one waits
            // for the next successful run.
            EXPECT_EQ(namesIn(activity()), std::vector<std::string>{"2020-01-01.activity"});
            EXPECT_EQ(namesIn(support_).size(), 3u);
        } else {
            EXPECT_EQ(namesIn(activity()), names) << "the live folder is in place";
            EXPECT_EQ(namesIn(support_), (std::vector<std::string>{"Activity", "restore-transaction.state"}))
                << "no staging or set-aside folder is left behind";
        }
    }
    Journal::CrashPoints::setHook({});
    EXPECT_TRUE(Journal::recoverIfNeeded(support_, std::nullopt, std::nullopt, std::nullopt, defaults));
    EXPECT_EQ(namesIn(activity()), std::vector<std::string>{"2020-01-01.activity"});
}

// MARK: Whole rollbacks with both databases

TEST_F(RestoreRecoveryTest, SnapshotsAreValidatedBeforeEitherDatabaseIsReplaced) {
    seedBeforeRestore();
    RestoreRecoveryPayload payload = payloadOfCurrentState();
    payload.v2DatabaseSnapshot = ZurevEdavePlatform::bytesOf("not a database");
    const Replacement replacement = prepareReplacement();
    DatabaseCipher::replaceEncryptedDatabase(legacyURL(), *replacement.legacy, StateEncryption::legacyRecordsPurpose);
    Journal::write(payload, support_);
    const World afterRestore = capture();

    EXPECT_ANY_THROW(recover());
    EXPECT_EQ(capture(), afterRestore) << "the bad V2 snapshot stopped the rollback before the legacy replacement";
    EXPECT_TRUE(Files::fileExists(record()));
}

namespace {
const std::vector<std::string> restoreStopPoints = {"record written", "activity restored", "databases replaced",
                                               "RestoredBackup.json written", "persist done", "flush done"};
struct RecoveryStep {
    std::string step;
    bool withDatabases;
};
const std::vector<RecoveryStep> recoverySteps = {
    {"recovery.replaceLegacy", true},
    {"recovery.replaceV2", true},
    {"recovery.restoreActivity", false},
    {"activity.setAside", false},
    {"activity.moveIn", false},
    {"activity.removeSetAside", false},
    {"recovery.restoreJournalState", false},
    {"recovery.restoreRestoredData", false},
    {"recovery.restoreDefaults", false},
    {"recovery.synchronize", true},
    {"recovery.reopen", true},
    {"recovery.clear", false},
    {"clear.remove", false},
    {"durable.rename", false},
    {"durable.fsyncDirectory", false},
};

std::string testName(const std::string &step) {
    std::string name;
    for (char c : step) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}
std::string stepName(const ::testing::TestParamInfo<std::string> &info) { return testName(info.param); }
std::string recoveryStepName(const ::testing::TestParamInfo<RecoveryStep> &info) { return testName(info.param.step); }

class InterruptedRestoreTest : public RestoreRecoveryTest, public ::testing::WithParamInterface<std::string> {};
class InterruptedRecoveryTest : public RestoreRecoveryTest, public ::testing::WithParamInterface<RecoveryStep> {};
}  // namespace

TEST_P(InterruptedRestoreTest, NextLaunchRollsEverythingBack) {
    seedBeforeRestore();
    const World before = capture();
    const RestoreRecoveryPayload payload = payloadOfCurrentState();
    const Replacement replacement = prepareReplacement();
    ASSERT_EQ(ZurevEdaveTest::runInChild([&] { restoreSteps(payload, replacement, GetParam()); }),
              ChildOutcome::stoppedAtStep);

    EXPECT_TRUE(recover());
    EXPECT_EQ(capture(), before);
    EXPECT_FALSE(recover());
}

INSTANTIATE_TEST_SUITE_P(Steps, InterruptedRestoreTest, ::testing::ValuesIn(restoreStopPoints), stepName);

// Recovery itself dies, or fails, at each step; the next call finishes the
// job and ends where a single successful call would.
TEST_P(InterruptedRecoveryTest, NextCallEndsInTheSameState) {
    seedBeforeRestore(GetParam().withDatabases);
    const World before = capture();
    const RestoreRecoveryPayload payload = payloadOfCurrentState();
    const Replacement replacement = prepareReplacement(GetParam().withDatabases);
    ASSERT_EQ(ZurevEdaveTest::runInChild([&] { restoreSteps(payload, replacement, "persist done"); }),
              ChildOutcome::stoppedAtStep);
    const std::string failing = GetParam().step;

    ASSERT_EQ(ZurevEdaveTest::runInChild([&] {
                  Journal::CrashPoints::setHook([&](std::string_view step) {
                      if (step == failing) ZurevEdaveTest::stopChildNow();
                  });
                  recover();
              }),
              ChildOutcome::stoppedAtStep);
    ASSERT_TRUE(Files::fileExists(record()));

    Journal::CrashPoints::setHook([&](std::string_view step) {
        if (step == failing) throw std::runtime_error("injected");
    });
    EXPECT_THROW(recover(), std::runtime_error);
    EXPECT_TRUE(Files::fileExists(record())) << "a failed rollback keeps its record";

    Journal::CrashPoints::setHook({});
    EXPECT_TRUE(recover());
    EXPECT_EQ(capture(), before);
    EXPECT_FALSE(recover());
    for (const std::string &name : namesIn(support_)) {
        EXPECT_FALSE(name.starts_with("Activity-previous-")) << name;
        EXPECT_EQ(name.find(".pending-"), std::string::npos) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, InterruptedRecoveryTest, ::testing::ValuesIn(recoverySteps), recoveryStepName);

}  // namespace
