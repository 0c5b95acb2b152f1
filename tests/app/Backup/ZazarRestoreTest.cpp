// Restoring a full backup: refusals that change nothing, the round trip into
// a fresh installation, the in-process rollback after a failing step, the
// durable record, and the checkpoint the rollback writes back.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "app/Backup/LocalBackupPayload.h"
#include "app/Backup/ZazarBackup.h"
#include "app/Backup/ZazarStoreRestoreCheckpoint.h"
#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Backup/RestoreRecoveryJournal.h"
#include "app/Storage/StateEncryption.h"
#include "app/Storage/V2Store.h"
#include "app/Diary/StateWriteBehind.h"
#include "app/Diary/ZazarStore.h"
#include "app/Support/UserFacingError.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "BackupTestSupport.h"
#include "support/LateFifoWriter.h"
#include "support/EventLoop.h"
#include "support/TestHome.h"
#include "support/FileChecks.h"
#include "support/WorkSessions.h"

using ZurevEdaveTest::contentsOf;
using ZurevEdaveTest::permissions;
using ZurevEdaveTest::textOf;

namespace {

using namespace BackupTest;

ZazarData sampleDocument(const std::string &text) {
    ZazarData document;
    document.generated = "2024-05-02 08:00";
    document.today = "2024-05-02";
    document.poem = "海边的风";
    for (const char *day : {"2024-05-01", "2024-05-02"}) {
        ZazarEntry entry;
        entry.pageID = std::string("page-") + day;
        entry.date = day;
        entry.overview = text + " " + day;
        entry.score = 7.5;
        document.entries.push_back(entry);
    }
    return document;
}

ActivitySession session(const std::string &app, const std::string &start) {
    return ZurevEdaveTest::workSession(app, at(start), at(start).addingSeconds(600));
}

// A local state with something in every part the backup carries.
UserState richState(const std::string &tag) {
    UserState state;
    state.entries["page-2024-05-01"] =
        EntryOverride{.overview = "日记 " + tag, .mood = 7, .updatedAt = at("2024-05-01T20:00:00Z")};
    state.entries["local-2024-05-03"] =
        EntryOverride{.overview = "本地一天 " + tag, .mood = 5, .updatedAt = at("2024-05-03T20:00:00Z")};
    state.quickCaptures = std::map<std::string, std::vector<QuickCapture>>{
        {"2024-05-01", {QuickCapture{.text = "快记 " + tag, .createdAt = at("2024-05-01T08:00:00Z")}}}};
    state.dismissedDrafts = std::map<std::string, Date>{{"draft-" + tag, at("2024-05-01T00:00:00Z")}};
    state.careAcknowledgments = std::map<std::string, Date>{{"care-" + tag, at("2024-05-01T00:00:00Z")}};
    state.autoDraftPaused = true;
    state.draftPausedUntil = at("2030-01-01T00:00:00Z");
    state.monthlyLetters =
        std::map<std::string, MonthlyLetter>{{"2024-04", MonthlyLetter{.month = "2024-04",
                                                                       .title = "四月 " + tag,
                                                                       .body = "信",
                                                                       .evidence = "3 条",
                                                                       .createdAt = at("2024-05-01T00:00:00Z"),
                                                                       .updatedAt = at("2024-05-01T00:00:00Z")}}};
    state.savedQueries = std::vector<SavedQuery>{SavedQuery{.name = "睡眠 " + tag,
                                                            .query = "睡得怎样",
                                                            .days = 7,
                                                            .createdAt = at("2024-04-01T00:00:00Z"),
                                                            .updatedAt = at("2024-04-02T00:00:00Z")}};
    state.timelineAnnotations = std::map<std::string, TimelineAnnotation>{
        {"1714554000|com.example.Xcode|Xcode", TimelineAnnotation{.title = "写代码 " + tag,
                                                                  .note = "",
                                                                  .placeName = "",
                                                                  .activityLabel = "",
                                                                  .updatedAt = at("2024-05-01T10:00:00Z")}}};
    state.dailyGoals = std::map<std::string, DailyGoal>{
        {"2024-05-01", DailyGoal{.title = "跑步 " + tag, .updatedAt = at("2024-05-01T07:00:00Z")}}};
    state.journalDrafts = std::map<std::string, JournalDraftRecord>{
        {"2024-05-02", JournalDraftRecord{.text = "草稿 " + tag, .updatedAt = at("2024-05-02T09:00:00Z")}}};
    state.letterDrafts = std::map<std::string, std::string>{{"2024-05", "五月 " + tag}};
    state.letterDraftUpdatedAt = std::map<std::string, Date>{{"2024-05", at("2024-05-02T09:30:00Z")}};
    state.letterDraftDeletedAt = std::map<std::string, Date>{{"2024-03", at("2024-04-01T09:30:00Z")}};
    return state;
}

// What a store shows of its local state, for before/after comparisons.
Json localStateOf(const ZazarStore &store) {
    Json json = Json::object();
    json["overrides"] = Json::object();
    for (const auto &[key, value] : store.overrides()) json["overrides"][key] = toJson(value);
    json["quickCaptures"] = Json::object();
    for (const auto &[key, list] : store.quickCaptures())
        for (const QuickCapture &capture : list) json["quickCaptures"][key].push_back(toJson(capture));
    for (const auto &[key, value] : store.monthlyLetters()) json["monthlyLetters"][key] = toJson(value);
    for (const SavedQuery &query : store.savedQueries()) json["savedQueries"].push_back(toJson(query));
    for (const auto &[key, value] : store.timelineAnnotations()) json["timelineAnnotations"][key] = toJson(value);
    for (const auto &[key, value] : store.dailyGoals()) json["dailyGoals"][key] = toJson(value);
    for (const auto &[key, value] : store.journalDrafts()) json["journalDrafts"][key] = toJson(value);
    json["dismissedDrafts"] = store.dismissedDrafts();
    json["careAcknowledgments"] = store.careAcknowledgments();
    json["autoDraftPaused"] = store.autoDraftPaused();
    json["letterDrafts"] = store.letterDrafts();
    for (const auto &[key, value] : store.letterDraftUpdatedAt()) json["letterDraftUpdatedAt"][key] = value.t2001;
    for (const auto &[key, value] : store.letterDraftDeletedAt()) json["letterDraftDeletedAt"][key] = value.t2001;
    json["hasLocalChanges"] = store.hasLocalChanges();
    if (store.externalSourceURL()) json["externalSourceURL"] = store.externalSourceURL()->string();
    return json;
}

Json documentOf(const ZazarStore &store) {
    return store.data() ? toJson(*store.data()) : Json();
}

class ZazarRestoreTest : public BackupTest::DiaryStoreTest {
protected:
    ZazarRestoreTest() : DiaryStoreTest("restore") {}
    void SetUp() override {
        DiaryStoreTest::SetUp();
        folder = root / "support";
        fs::create_directories(folder);
    }
    void TearDown() override {
        ZazarBackup::setRestoreStepHook({});
        DiaryStoreTest::TearDown();
    }

    fs::path recordPath() const { return folder / "restore-transaction.state"; }
    fs::path statePath() const { return folder / "journal.state"; }
    fs::path restoredPath() const { return folder / "RestoredBackup.json"; }

    static void writeState(const fs::path &supportFolder, const UserState &state) {
        fs::create_directories(supportFolder);
        Files::atomicWrite(supportFolder / "journal.state", StateEncryption::encrypt(bytesOf(encode(state))));
    }
    // Lets any load still in flight finish.
    static void settle() {
        for (int i = 0; i < 40; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A backup of a store holding richState(tag) and a document, made in its
    // own support folder under the same local state key.
    fs::path makeBackup(const std::string &tag, const std::vector<ActivitySession> &sessions = {},
                        std::optional<Bytes> legacy = std::nullopt, std::optional<Bytes> v2 = std::nullopt) {
        const fs::path other = root / ("source-" + tag);
        writeState(other, richState(tag));
        const std::optional<std::string> savedDefault = defaults->stringValue("externalSnapshotPath");
        {
            ZazarStore source(other);
            connectDocument(source, sampleDocument("海边 " + tag), other / "data.json");
            ZazarBackup(source).exportFullBackup(root / (tag + ".tavikbackup"), sessions, legacy, v2);
        }
        if (savedDefault)
            defaults->set("externalSnapshotPath", *savedDefault);
        else
            defaults->remove("externalSnapshotPath");
        return root / (tag + ".tavikbackup");
    }
    fs::path sealedBackup(const std::string &name, const Json &payload) {
        const fs::path file = root / name;
        Files::atomicWrite(file, StateEncryption::encrypt(bytesOf(ZurevEdavePlatform::encodeJson(payload))));
        return file;
    }
    Json openedRecord() const { return parseJson(textOf(StateEncryption::decrypt(Files::readFile(recordPath())))); }

    fs::path folder;
};

// Counts the calls of each handler; any of them can be told to fail.
struct Handlers {
    int activity = 0, validate = 0, databases = 0, rollback = 0;
    std::vector<ActivitySession> restoredSessions;
    std::function<void()> failActivity, failDatabases, failRollback;

    ZazarBackup::RestoreHandlers all(bool withRollback = true) {
        ZazarBackup::RestoreHandlers handlers;
        handlers.restoreActivity = [this](const std::vector<ActivitySession> &sessions) {
            ++activity;
            if (failActivity) failActivity();
            restoredSessions = sessions;
        };
        handlers.validateDatabaseSnapshots = [this](const std::optional<Bytes> &, const std::optional<Bytes> &) {
            ++validate;
        };
        handlers.restoreDatabaseSnapshots = [this](const std::optional<Bytes> &, const std::optional<Bytes> &) {
            ++databases;
            if (failDatabases) failDatabases();
        };
        if (withRollback)
            handlers.rollbackExternalData = [this] {
                ++rollback;
                if (failRollback) failRollback();
            };
        return handlers;
    }
};

RestoreRecoverySnapshot fullRecoverySnapshot() {
    return RestoreRecoverySnapshot{.activitySessions = std::vector<ActivitySession>{},
                                   .legacyDatabaseSnapshot = bytesOf("old legacy"),
                                   .v2DatabaseSnapshot = bytesOf("old v2"),
                                   .trackingEnabled = true};
}

// Handlers that restore into live databases and keep the sessions handed over.
ZazarBackup::RestoreHandlers liveHandlers(AppDatabase &legacyDatabase, V2Store &v2Database,
                                          std::vector<ActivitySession> &restoredSessions) {
    ZazarBackup::RestoreHandlers handlers;
    handlers.restoreActivity = [&](const std::vector<ActivitySession> &list) { restoredSessions = list; };
    handlers.validateDatabaseSnapshots = [&](const std::optional<Bytes> &legacy, const std::optional<Bytes> &v2) {
        if (legacy) legacyDatabase.validateEncryptedSnapshot(*legacy);
        if (v2) v2Database.validateEncryptedSnapshot(*v2);
    };
    handlers.restoreDatabaseSnapshots = [&](const std::optional<Bytes> &legacy, const std::optional<Bytes> &v2) {
        if (legacy) legacyDatabase.restoreEncryptedSnapshot(*legacy);
        if (v2) v2Database.restoreEncryptedSnapshot(*v2);
    };
    handlers.rollbackExternalData = [] { FAIL() << "nothing failed"; };
    return handlers;
}

TEST_F(ZazarRestoreTest, RefusalsBeforeAnyChangeLeaveEverythingAsItWas) {
    const fs::path good = makeBackup("good");
    const Json payload = parseJson(textOf(StateEncryption::decrypt(Files::readFile(good))));
    auto withVersion = [&](std::int64_t version) {
        Json changed = payload;
        changed["version"] = version;
        return sealedBackup("version" + std::to_string(version) + ".tavikbackup", changed);
    };
    Json noOverrides = payload;
    noOverrides.erase("overrides");
    Bytes damaged = Files::readFile(good);
    damaged[damaged.size() / 2] ^= 0x01;
    Files::atomicWrite(root / "damaged.tavikbackup", damaged);
    Files::atomicWrite(root / "plain.tavikbackup", bytesOf(textOf(StateEncryption::decrypt(Files::readFile(good)))));

    struct Case {
        std::string name;
        fs::path file;
        int code;  // 0: the decoder's own error
        const char *message;
        bool rollback;
        bool activity;
        bool databases;
        std::optional<RestoreRecoverySnapshot> snapshot;
        int validateCalls;
    };
    const char *undecryptable = "备份文件无法解密，请确认这是本应用生成的完整备份";
    const char *tooNew = "备份版本高于当前应用支持范围；请使用更新版本的 Tavik Zazar 恢复。";
    RestoreRecoverySnapshot noSessions = fullRecoverySnapshot();
    noSessions.activitySessions.reset();
    RestoreRecoverySnapshot noV2 = fullRecoverySnapshot();
    noV2.v2DatabaseSnapshot.reset();
    const std::vector<Case> cases = {
        {"plaintext file", root / "plain.tavikbackup", 11, undecryptable, true, true, true, fullRecoverySnapshot(), 0},
        {"damaged box", root / "damaged.tavikbackup", 11, undecryptable, true, true, true, fullRecoverySnapshot(), 0},
        {"version 7", withVersion(7), 16, tooNew, true, true, true, fullRecoverySnapshot(), 0},
        {"version 0", withVersion(0), 16, tooNew, true, true, true, fullRecoverySnapshot(), 0},
        {"version -1", withVersion(-1), 16, tooNew, true, true, true, fullRecoverySnapshot(), 0},
        {"no overrides", sealedBackup("no-overrides.tavikbackup", noOverrides), 0, nullptr, true, true, true,
         fullRecoverySnapshot(), 0},
        {"databases without rollback", good, 12, "备份恢复缺少外部数据回滚处理，已取消恢复。", false, false, true,
         fullRecoverySnapshot(), 1},
        {"activity without snapshot", good, 14, "备份恢复缺少实时足迹的持久恢复快照，已取消恢复。", true, true, false,
         std::nullopt, 1},
        {"activity without sessions", good, 14, "备份恢复缺少实时足迹的持久恢复快照，已取消恢复。", true, true, false,
         noSessions, 1},
        {"databases without snapshot", good, 15, "备份恢复缺少两份数据库的持久恢复快照，已取消恢复。", true, false,
         true, std::nullopt, 1},
        {"databases without v2 snapshot", good, 15, "备份恢复缺少两份数据库的持久恢复快照，已取消恢复。", true, false,
         true, noV2, 1},
    };

    writeState(folder, richState("before"));
    Files::atomicWrite(restoredPath(), bytesOf("{}"));
    defaults->set("externalSnapshotPath", "/nowhere/data.json");
    ZazarStore store(folder);
    settle();
    const Json stateBefore = localStateOf(store);
    const Bytes stateFileBefore = Files::readFile(statePath());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Handlers calls;
        ZazarBackup::RestoreHandlers handlers = calls.all(c.rollback);
        if (!c.activity) handlers.restoreActivity = nullptr;
        if (!c.databases) handlers.restoreDatabaseSnapshots = nullptr;
        try {
            ZazarBackup(store).restoreFullBackup(c.file, handlers, c.snapshot);
            ADD_FAILURE() << "no error";
        } catch (const ZazarStoreError &error) {
            EXPECT_EQ(error.code(), c.code);
            if (c.message) {
                EXPECT_STREQ(error.what(), c.message);
            }
        } catch (const ZurevEdavePlatform::JsonError &) {
            EXPECT_EQ(c.code, 0);
        }
        EXPECT_EQ(calls.validate, c.validateCalls);
        EXPECT_EQ(calls.activity + calls.databases + calls.rollback, 0);
        EXPECT_FALSE(Files::fileExists(recordPath()));
        EXPECT_EQ(Files::readFile(statePath()), stateFileBefore);
        EXPECT_EQ(Files::readFile(restoredPath()), bytesOf("{}"));
        EXPECT_EQ(defaults->stringValue("externalSnapshotPath"), "/nowhere/data.json");
        EXPECT_EQ(localStateOf(store), stateBefore);
    }

    // A read failure passes out as it is.
    EXPECT_THROW(ZazarBackup(store).restoreFullBackup(root / "missing.tavikbackup", {}, std::nullopt),
                 Files::FileError);
}

// A backup the user points at is read only as a regular file within the
// backup's size limit: a FIFO, a link to a device or a file over the limit is
// refused before a byte is read, by name, and nothing changes.
TEST_F(ZazarRestoreTest, ABackupThatIsNoRegularFileOrTooLargeIsRefusedUnreadByName) {
    writeState(folder, richState("before"));
    ZazarStore store(folder);
    settle();
    const Json stateBefore = localStateOf(store);
    const Bytes stateFileBefore = Files::readFile(statePath());

    const fs::path fifo = root / "pipe.tavikbackup";
    const ZurevEdaveTest::LateFifoWriter writer(fifo, "", std::chrono::seconds(3));
    fs::create_symlink("/dev/zero", root / "zero.tavikbackup");
    const fs::path huge = root / "huge.tavikbackup";
    Files::atomicWrite(huge, bytesOf("TKMACv1\n"));
    fs::resize_file(huge, LocalBackupPayload::fileByteLimit + 1);

    struct Case {
        fs::path file;
        Files::UnsafeFileError::Reason reason;
        const char *message;
    };
    const Case cases[] = {
        {fifo, Files::UnsafeFileError::Reason::notRegularFile,
         "文件“pipe.tavikbackup”不是普通文件（可能是管道、设备或套接字），已拒绝读取。"},
        {root / "zero.tavikbackup", Files::UnsafeFileError::Reason::notRegularFile,
         "文件“zero.tavikbackup”不是普通文件（可能是管道、设备或套接字），已拒绝读取。"},
        {huge, Files::UnsafeFileError::Reason::tooLarge, "文件“huge.tavikbackup”超过 16 GiB 的大小上限，已拒绝读取。"},
    };
    const auto started = std::chrono::steady_clock::now();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        try {
            ZazarBackup(store).restoreFullBackup(c.file, {}, std::nullopt);
            ADD_FAILURE() << "no error";
        } catch (const Files::UnsafeFileError &error) {
            EXPECT_EQ(error.reason(), c.reason);
            EXPECT_EQ(UserFacingError::message(error), c.message);
        } catch (const std::exception &error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_FALSE(Files::fileExists(recordPath()));
        EXPECT_EQ(Files::readFile(statePath()), stateFileBefore);
        EXPECT_EQ(localStateOf(store), stateBefore);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

// The sealed files' header and the length of a large backup, zeros past it:
// what it opens to is no backup, told from its first bytes, not after
// gigabytes were read and their tag checked.
TEST_F(ZazarRestoreTest, AHugeFileWhoseStartIsNoBackupIsRefusedFromItsStart) {
    const fs::path crafted = root / "crafted.tavikbackup";
    Files::atomicWrite(crafted, bytesOf("TKMACv1\n"));
    fs::resize_file(crafted, std::uint64_t{15} << 30);
    const auto started = std::chrono::steady_clock::now();
    try {
        (void)ZazarBackup::readFullBackup(crafted);
        ADD_FAILURE() << "no error";
    } catch (const ZazarStoreError &error) {
        EXPECT_EQ(error.code(), 11);
        EXPECT_EQ(UserFacingError::message(error), "备份文件无法解密，请确认这是本应用生成的完整备份");
    }
    // Reading 15 GiB would take far longer than this.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    fs::remove(crafted);

    // A real backup still reads whole.
    ZazarStore store(folder);
    settle();
    ASSERT_TRUE(store.addQuickCapture("一条快记", std::nullopt, at("2025-03-08T12:00:00Z")));
    ZazarBackup(store).exportFullBackup(root / "real.tavikbackup", {}, std::nullopt, std::nullopt);
    EXPECT_EQ(ZazarBackup::readFullBackup(root / "real.tavikbackup").quickCaptures.size(), 1u);
}

TEST_F(ZazarRestoreTest, BackupRestoresIntoAFreshInstallationWithEverythingEqual) {
    // The installation that makes the backup, with both databases.
    const fs::path source = root / "mac-a";
    const ZurevEdaveCore::TavikDeviceID device("mac_0a0a0a0a-0000-4000-8000-000000000001");
    AppDatabase legacyA(source / "Database" / "tavik-zazar.db");
    DailyCaptureRecord day;
    day.date = "2025-03-08";
    day.capturedAt = at("2025-03-08T21:00:00Z");
    day.mixedOverview = "概览";
    ASSERT_TRUE(legacyA.saveDailyCapture(day, {}, true, true, true, true));
    V2Store v2A(source / "Database" / "V2" / "tavik-v2.db", device);
    ASSERT_TRUE(v2A.setUserPref("backup.marker", "来自 A"));
    writeState(source, richState("A"));
    const std::vector<ActivitySession> sessions = {session("Xcode", "2024-05-01T09:00:00Z"),
                                                   session("Safari", "2024-05-01T10:00:00Z")};
    const fs::path backup = root / "ZurevEdaveBackup-2024-05-02.tavikbackup";
    Json stateA, documentA;
    {
        ZazarStore storeA(source);
        connectDocument(storeA, sampleDocument("海边"), source / "data.json");
        ZazarBackup(storeA).exportFullBackup(
            backup, sessions, legacyA.encryptedSnapshot(),
            DatabaseCipher::encryptedSnapshot(v2A.db(), V2Store::purpose, source / "Database"));
        stateA = localStateOf(storeA);
        documentA = documentOf(storeA);
    }
    defaults->remove("externalSnapshotPath");
    for (const char *plain : {"海边", "日记 A", "快记 A", "来自 A"})
        EXPECT_EQ(textOf(Files::readFile(backup)).find(plain), std::string::npos) << plain;

    // A fresh installation: empty databases, no local state.
    AppDatabase legacyB(folder / "Database" / "tavik-zazar.db");
    V2Store v2B(folder / "Database" / "V2" / "tavik-v2.db", device);
    std::vector<ActivitySession> restoredSessions = {session("Old", "2020-01-01T00:00:00Z")};
    const RestoreRecoverySnapshot recovery{
        .activitySessions = restoredSessions,
        .legacyDatabaseSnapshot = legacyB.encryptedSnapshot(),
        .v2DatabaseSnapshot = DatabaseCipher::encryptedSnapshot(v2B.db(), V2Store::purpose, folder / "Database"),
        .trackingEnabled = false};
    ZazarStore storeB(folder);
    settle();

    const ZazarBackup::RestoreHandlers handlers = liveHandlers(legacyB, v2B, restoredSessions);
    // Each snapshot is written out and checked against its key once, though
    // the restore checks both before it starts and again as it puts them in place.
    int keyChecks = 0;
    DatabaseCipher::CrashPoints::setHook([&](std::string_view step) { keyChecks += step == "snapshot.keyChecked"; });
    ZazarBackup(storeB).restoreFullBackup(backup, handlers, recovery);
    DatabaseCipher::CrashPoints::setHook({});
    EXPECT_EQ(keyChecks, 2);

    EXPECT_FALSE(Files::fileExists(recordPath()));
    EXPECT_EQ(restoredSessions, sessions);
    EXPECT_EQ(v2B.userPref("backup.marker"), "来自 A");
    std::optional<DBDailyRecord> row;
    legacyB.transaction([&](sqlite3 *connection) {
        row = legacyB.existingDailyRecord("2025-03-08", connection);
        return true;
    });
    EXPECT_TRUE(row.has_value());

    // The document, connected and merged.
    ASSERT_TRUE(Files::fileExists(restoredPath()));
    EXPECT_EQ(permissions(restoredPath()), 0600u);
    EXPECT_NE(textOf(Files::readFile(restoredPath())).find("\n  \"entries\" : ["), std::string::npos);
    EXPECT_EQ(defaults->stringValue("externalSnapshotPath"), restoredPath().string());
    EXPECT_EQ(storeB.externalSourceURL().value_or("").string(), restoredPath().string());
    waitFor([&] { return documentOf(storeB) == documentA; });

    // Every local part, also after reading the saved state afresh.
    Json expected = stateA;
    expected["externalSourceURL"] = restoredPath().string();
    EXPECT_EQ(localStateOf(storeB), expected);
    EXPECT_TRUE(std::holds_alternative<JournalSaveState::Saved>(storeB.saveState().value));
    EXPECT_TRUE(storeB.isEncrypted());
    {
        ZazarStore reopened(folder);
        waitFor([&] { return documentOf(reopened) == documentA; });
        EXPECT_EQ(localStateOf(reopened), expected);
    }
    // The saved dismissed drafts keep the backup's dates (the export time).
    const Json backupJson = parseJson(textOf(StateEncryption::decrypt(Files::readFile(backup))));
    const UserState saved = UserState::decode(textOf(StateEncryption::decrypt(Files::readFile(statePath()))));
    ASSERT_TRUE(saved.dismissedDrafts);
    EXPECT_EQ(ZurevEdavePlatform::iso8601(saved.dismissedDrafts->at("draft-A")),
              backupJson["dismissedDrafts"]["draft-A"]);

    // The same backup again gives the same state; its record holds the first
    // restore's result as the state before.
    const Bytes stateAfterFirst = Files::readFile(statePath());
    const Bytes documentAfterFirst = Files::readFile(restoredPath());
    Json secondRecord;
    ZazarBackup::setRestoreStepHook([&](std::string_view step) {
        if (step == "recordWritten") secondRecord = openedRecord();
    });
    ZazarBackup(storeB).restoreFullBackup(backup, handlers, recovery);
    ASSERT_TRUE(secondRecord.is_object());
    EXPECT_EQ(secondRecord["journalState"]["contents"], ZurevEdavePlatform::base64Encode(stateAfterFirst));
    EXPECT_EQ(secondRecord["restoredData"]["contents"], ZurevEdavePlatform::base64Encode(documentAfterFirst));
    EXPECT_EQ(secondRecord["externalSourcePath"], restoredPath().string());
    EXPECT_EQ(secondRecord["trackingEnabled"], false);
    EXPECT_EQ(localStateOf(storeB), expected);
    waitFor([&] { return documentOf(storeB) == documentA; });
}

TEST_F(ZazarRestoreTest, DiaryOnlyRestoreRecordsOnlyTheLocalFiles) {
    // A backup without a document, pointing at a file that exists here.
    const fs::path elsewhere = root / "elsewhere.json";
    Files::atomicWrite(elsewhere, bytesOf(ZurevEdavePlatform::encodeJson(toJson(sampleDocument("别处")))));
    LocalBackupPayload payload;
    payload.exportedAt = at("2024-05-02T10:00:00Z");
    payload.sourcePath = elsewhere.string();
    payload.quickCaptures["2024-05-01"] = {QuickCapture{.text = "只有快记", .createdAt = at("2024-05-01T08:00:00Z")}};
    const fs::path reconnecting = sealedBackup("reconnect.tavikbackup", toJson(payload));
    payload.sourcePath = (root / "gone.json").string();
    const fs::path disconnecting = sealedBackup("disconnect.tavikbackup", toJson(payload));

    Files::atomicWrite(restoredPath(), bytesOf("earlier restore"));
    ZazarStore store(folder);
    settle();
    Json record;
    ZazarBackup::setRestoreStepHook([&](std::string_view step) {
        if (step == "recordWritten") record = openedRecord();
    });

    ZazarBackup(store).restoreFullBackup(reconnecting, {}, std::nullopt);
    std::vector<std::string> keys;
    for (const auto &[key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"createdAt", "journalState", "restoredData", "version"}));
    EXPECT_EQ(record["journalState"], (Json{{"existed", false}}));
    EXPECT_EQ(record["restoredData"]["existed"], true);
    EXPECT_EQ(store.externalSourceURL().value_or("").string(), elsewhere.string());
    EXPECT_EQ(defaults->stringValue("externalSnapshotPath"), elsewhere.string());
    waitFor([&] { return store.data() && store.data()->poem == "海边的风"; });
    EXPECT_EQ(store.quickCaptures().at("2024-05-01").at(0).text, "只有快记");

    ZazarBackup(store).restoreFullBackup(disconnecting, {}, std::nullopt);
    EXPECT_EQ(record["externalSourcePath"], elsewhere.string());
    EXPECT_FALSE(store.externalSourceURL());
    EXPECT_FALSE(defaults->get("externalSnapshotPath"));
    EXPECT_EQ(Files::readFile(restoredPath()), bytesOf("earlier restore"));
    EXPECT_FALSE(Files::fileExists(recordPath()));
}

TEST_F(ZazarRestoreTest, BackupWithoutSessionsEmptiesTheActivity) {
    LocalBackupPayload payload;
    payload.exportedAt = at("2024-05-02T10:00:00Z");
    const fs::path backup = sealedBackup("no-sessions.tavikbackup", toJson(payload));
    ZazarStore store(folder);
    Handlers calls;
    calls.restoredSessions = {session("Old", "2020-01-01T00:00:00Z")};
    ZazarBackup::RestoreHandlers handlers = calls.all();
    handlers.restoreDatabaseSnapshots = nullptr;
    ZazarBackup(store).restoreFullBackup(backup, handlers, fullRecoverySnapshot());
    EXPECT_EQ(calls.activity, 1);
    EXPECT_TRUE(calls.restoredSessions.empty());
    EXPECT_EQ(calls.rollback, 0);
}

TEST_F(ZazarRestoreTest, FailingExternalStepRollsBackOnlyTheExternalData) {
    const fs::path backup = makeBackup("new", {session("Xcode", "2024-05-01T09:00:00Z")});
    writeState(folder, richState("before"));
    ZazarStore store(folder);
    settle();
    const Json stateBefore = localStateOf(store);
    const Bytes stateFileBefore = Files::readFile(statePath());

    for (const char *failing : {"activity", "databases"}) {
        SCOPED_TRACE(failing);
        Handlers calls;
        auto fail = [] { throw std::runtime_error("足迹写入失败"); };
        (std::string(failing) == "activity" ? calls.failActivity : calls.failDatabases) = fail;
        try {
            ZazarBackup(store).restoreFullBackup(backup, calls.all(), fullRecoverySnapshot());
            ADD_FAILURE() << "no error";
        } catch (const ZazarStoreError &error) {
            ADD_FAILURE() << error.what();
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "足迹写入失败");
        }
        EXPECT_EQ(calls.rollback, 1);
        EXPECT_FALSE(Files::fileExists(recordPath()));
        EXPECT_FALSE(Files::fileExists(restoredPath()));
        EXPECT_EQ(Files::readFile(statePath()), stateFileBefore);
        EXPECT_EQ(localStateOf(store), stateBefore);
    }
}

TEST_F(ZazarRestoreTest, FailingLocalStepPutsEveryPartBack) {
    const fs::path backup = makeBackup("new", {session("Xcode", "2024-05-01T09:00:00Z")});
    struct Case {
        const char *failAt;  // a step, or "persist" for the write of "journal.state"
        bool restoredExisted;
        bool defaultSet;
    };
    const Case cases[] = {
        {"restoredDataWritten", false, false},
        {"persist", false, true},
        {"persist", true, false},
        {"stateSaved", true, true},
        {"storesFlushed", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.failAt) + (c.restoredExisted ? " with earlier document" : ""));
        fs::remove_all(folder);
        writeState(folder, richState("before"));
        if (c.restoredExisted) Files::atomicWrite(restoredPath(), bytesOf("earlier document"));
        if (c.defaultSet)
            defaults->set("externalSnapshotPath", "/nowhere/data.json");
        else
            defaults->remove("externalSnapshotPath");
        ZazarStore store(folder);
        settle();
        const Json stateBefore = localStateOf(store);
        const Json documentBefore = documentOf(store);
        const Bytes stateFileBefore = Files::readFile(statePath());
        const std::optional<Bytes> restoredBefore = contentsOf(restoredPath());

        int persistFailures = 0;
        if (std::string(c.failAt) == "persist") {
            Files::FaultInjection::setFailurePoint([&](std::string_view step, const fs::path &path) {
                return step == "rename" && path == statePath() && persistFailures++ == 0;
            });
        } else {
            ZazarBackup::setRestoreStepHook([&](std::string_view step) {
                if (step == c.failAt) throw std::runtime_error("步骤失败");
            });
        }
        Handlers calls;
        try {
            ZazarBackup(store).restoreFullBackup(backup, calls.all(), fullRecoverySnapshot());
            ADD_FAILURE() << "no error";
        } catch (const ZazarStoreError &error) {
            ADD_FAILURE() << error.code() << " " << error.what();
        } catch (const Files::FileError &) {
            EXPECT_EQ(std::string(c.failAt), "persist");
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "步骤失败");
        }
        ZazarBackup::setRestoreStepHook({});
        Files::FaultInjection::setFailurePoint({});

        EXPECT_EQ(calls.activity, 1);
        EXPECT_EQ(calls.rollback, 1);
        EXPECT_FALSE(Files::fileExists(recordPath()));
        EXPECT_EQ(Files::readFile(statePath()), stateFileBefore);
        EXPECT_EQ(contentsOf(restoredPath()), restoredBefore);
        if (c.defaultSet) {
            EXPECT_EQ(defaults->stringValue("externalSnapshotPath"), "/nowhere/data.json");
        } else {
            EXPECT_FALSE(defaults->get("externalSnapshotPath"));
        }
        EXPECT_EQ(localStateOf(store), stateBefore);
        // A load the restore started does not bring the restored document in.
        settle();
        EXPECT_EQ(documentOf(store), documentBefore);
    }
}

TEST_F(ZazarRestoreTest, IncompleteRollbackKeepsTheRecordAndSaysWhy) {
    const fs::path backup = makeBackup("new");
    writeState(folder, richState("before"));
    ZazarStore store(folder);
    settle();

    // The external rollback fails after the activity step failed.
    Handlers calls;
    calls.failActivity = [] { throw std::runtime_error("足迹写入失败"); };
    calls.failRollback = [] { throw std::runtime_error("兼容数据库：无法打开"); };
    try {
        ZazarBackup(store).restoreFullBackup(backup, calls.all(), fullRecoverySnapshot());
        ADD_FAILURE() << "no error";
    } catch (const ZazarStoreError &error) {
        EXPECT_EQ(error.code(), 13);
        EXPECT_STREQ(
            error.what(),
            "备份恢复失败：足迹写入失败；外部事实库：兼容数据库：无法打开。恢复记录已保留，下次启动会再次尝试回滚。");
    }
    EXPECT_TRUE(Files::fileExists(recordPath()));
    // No second restore while the record waits for the launch-time rollback.
    EXPECT_THROW(ZazarBackup(store).restoreFullBackup(backup, {}, std::nullopt), RestoreRecoveryError);
    fs::remove(recordPath());

    // Both parts fail: the local checkpoint cannot write "journal.state" back.
    Handlers second;
    second.failRollback = [] { throw std::runtime_error("回滚失败"); };
    int stateWrites = 0;
    ZazarBackup::setRestoreStepHook([&](std::string_view step) {
        if (step == "stateSaved") throw std::runtime_error("保存失败");
    });
    Files::FaultInjection::setFailurePoint([&](std::string_view step, const fs::path &path) {
        return step == "rename" && path == statePath() && stateWrites++ == 1;
    });
    try {
        ZazarBackup(store).restoreFullBackup(backup, second.all(), fullRecoverySnapshot());
        ADD_FAILURE() << "no error";
    } catch (const ZazarStoreError &error) {
        EXPECT_EQ(error.code(), 13);
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("备份恢复失败：保存失败；外部事实库：回滚失败；本地日记状态：", 0), 0u) << text;
        EXPECT_TRUE(text.ends_with("。恢复记录已保留，下次启动会再次尝试回滚。")) << text;
    }
    EXPECT_TRUE(Files::fileExists(recordPath()));
    EXPECT_EQ(stateWrites, 2);
}

TEST_F(ZazarRestoreTest, TheCheckpointHoldsTheLastEditWhileItsWriteIsStillRunning) {
    ZazarStore store(folder);
    settle();
    ASSERT_TRUE(store.addQuickCapture("恢复前", std::nullopt, Date::now()));
    store.flushState();
    // Slow writes: the next edit's is still running when the checkpoint is made.
    StateWriteBehind::setWriteHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    ASSERT_TRUE(store.addQuickCapture("恢复前的最后一条", std::nullopt, Date::now()));
    const ZazarStoreRestoreCheckpoint checkpoint = ZazarBackup(store).makeRestoreCheckpoint();
    StateWriteBehind::setWriteHook({});

    ASSERT_TRUE(checkpoint.stateFile.data);
    const UserState kept = UserState::decode(textOf(StateEncryption::decrypt(*checkpoint.stateFile.data)));
    EXPECT_EQ(*kept.quickCaptures, store.quickCaptures());
    EXPECT_EQ(checkpoint.store.quickCaptures, store.quickCaptures());
}

TEST_F(ZazarRestoreTest, CheckpointFilesRoundTripAndADamagedEntryIsReported) {
    Files::atomicWrite(statePath(), Bytes{});
    ZazarStore store(folder);
    settle();
    const ZazarStoreRestoreCheckpoint checkpoint = ZazarBackup(store).makeRestoreCheckpoint();
    EXPECT_EQ(checkpoint.stateFile, (BackupRestoreFileCheckpoint{statePath(), true, Bytes{}}));
    EXPECT_EQ(checkpoint.restoredDataFile, (BackupRestoreFileCheckpoint{restoredPath(), false, std::nullopt}));
    EXPECT_FALSE(checkpoint.externalSourceDefault);

    // What a restore would have written is taken back.
    Files::atomicWrite(statePath(), bytesOf("restored state"));
    Files::atomicWrite(restoredPath(), bytesOf("restored document"));
    defaults->set("externalSnapshotPath", restoredPath().string());
    ZazarBackup(store).restoreLocalCheckpoint(checkpoint);
    EXPECT_EQ(Files::readFile(statePath()), Bytes{});
    EXPECT_EQ(permissions(statePath()), 0600u);
    EXPECT_FALSE(Files::fileExists(restoredPath()));
    EXPECT_FALSE(defaults->get("externalSnapshotPath"));

    // An entry that existed without content fails; the other is still put back.
    ZazarStoreRestoreCheckpoint damaged = checkpoint;
    damaged.stateFile.data.reset();
    Files::atomicWrite(restoredPath(), bytesOf("restored document"));
    try {
        ZazarBackup(store).restoreLocalCheckpoint(damaged);
        ADD_FAILURE() << "no error";
    } catch (const ZazarStoreError &error) {
        EXPECT_EQ(error.code(), 14);
        EXPECT_STREQ(error.what(), "恢复检查点缺少原文件内容。");
    }
    EXPECT_FALSE(Files::fileExists(restoredPath()));
}

// The backup format holds across the streamed writer and reader: a backup
// made by the earlier whole-text writer (tests/fixtures/backup-v6, with the
// local state key it was sealed under) restores, and a backup made now is
// byte for byte the text the whole-text writer gives, so earlier readers open
// it.
TEST_F(ZazarRestoreTest, ABackupOfTheEarlierWriterRestoresEverything) {
    // The fixture was sealed under its own local state key; this process's
    // key comes back afterwards.
    const fs::path fixture = fs::path(ZurevEdaveTest::fixtureDir()) / "backup-v6";
    const fs::path keyFile = *StateEncryption::localKeyDirectory() / StateEncryption::keyFileName;
    const std::optional<Bytes> processKey = contentsOf(keyFile);
    struct PutBack {
        std::function<void()> run;
        ~PutBack() { run(); }
    } putBack{[&] {
        if (processKey) Files::atomicWrite(keyFile, *processKey);
    }};
    Files::makePrivateDirectory(keyFile.parent_path());
    Files::atomicWrite(keyFile, Files::readFile(fixture / "journal-encryption.key"));
    const Bytes sealed = Files::readFile(fixture / "full.tavikbackup");

    // The streamed reader reads what the tree reader reads.
    const std::string plaintext = ZurevEdavePlatform::stringOf(StateEncryption::decrypt(sealed));
    const LocalBackupPayload streamed = LocalBackupPayload::decode(plaintext);
    EXPECT_TRUE(streamed == LocalBackupPayload::fromJson(ZurevEdavePlatform::parseJson(plaintext)));
    ASSERT_TRUE(streamed.legacyDatabaseSnapshot && streamed.v2DatabaseSnapshot);

    const ZurevEdaveCore::TavikDeviceID device("mac_0b0b0b0b-0000-4000-8000-000000000002");
    AppDatabase legacy(folder / "Database" / "tavik-zazar.db");
    V2Store v2(folder / "Database" / "V2" / "tavik-v2.db", device);
    ZazarStore store(folder);
    std::vector<ActivitySession> sessions;
    const ZazarBackup::RestoreHandlers handlers = liveHandlers(legacy, v2, sessions);
    const RestoreRecoverySnapshot recovery{
        .activitySessions = std::vector<ActivitySession>{},
        .legacyDatabaseSnapshot = legacy.encryptedSnapshot(),
        .v2DatabaseSnapshot = DatabaseCipher::encryptedSnapshot(v2.db(), V2Store::purpose, folder / "Database"),
        .trackingEnabled = true};
    settle();
    ZazarBackup(store).restoreFullBackup(fixture / "full.tavikbackup", handlers, recovery);

    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].id.uuidString(), "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(sessions[1].windowTitle, "海边 \"引号\" / 斜线");
    EXPECT_EQ(sessions[1].end, at("2025-03-08T10:05:00Z"));
    EXPECT_EQ(v2.userPref("backup.marker"), "来自旧版备份");
    std::optional<DBDailyRecord> day;
    legacy.transaction([&](sqlite3 *connection) {
        day = legacy.existingDailyRecord("2025-03-08", connection);
        return true;
    });
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(day->mixedOverview, "三月八日的概览");

    EXPECT_EQ(store.overrides().at("page-2025-03-08").overview, "改过的日记\n第二行");
    EXPECT_EQ(store.quickCaptures().at("2025-03-08").at(0).text, "快记 ✓");
    EXPECT_EQ(store.dailyGoals().at("2025-03-08").title, "跑步 5 公里");
    EXPECT_EQ(store.letterDrafts().at("2025-03"), "三月的信");
    EXPECT_TRUE(store.dismissedDrafts().contains("draft-1"));
    waitFor([&] { return store.data() && store.data()->poem == "风从海上来"; });
    EXPECT_EQ(store.data()->entries.at(0).thoughts, (std::vector<std::string>{"想法一", "想法二"}));
    EXPECT_FALSE(Files::fileExists(recordPath()));
}

TEST_F(ZazarRestoreTest, ANewBackupIsTheTextTheWholeTextWriterMakes) {
    const ZurevEdaveCore::TavikDeviceID device("mac_0c0c0c0c-0000-4000-8000-000000000003");
    AppDatabase legacy(folder / "Database" / "tavik-zazar.db");
    V2Store v2(folder / "Database" / "V2" / "tavik-v2.db", device);
    ASSERT_TRUE(v2.setUserPref("backup.marker", "新备份 / 斜线"));
    ActivitySession session;
    session.id = ZurevEdavePlatform::Uuid::random();
    session.appName = "Xcode";
    session.bundleID = "com.apple.dt.Xcode";
    session.category = "工作";
    session.start = at("2025-03-08T09:00:00Z");
    session.end = at("2025-03-08T09:30:00Z");
    ZazarStore store(folder);
    ASSERT_TRUE(store.addQuickCapture("换行\n和 \"引号\" 与 / 斜线", std::nullopt, at("2025-03-08T12:00:00Z")));
    const Bytes legacySnapshot = legacy.encryptedSnapshot();
    const Bytes v2Snapshot = DatabaseCipher::encryptedSnapshot(v2.db(), V2Store::purpose, folder / "Database");
    const fs::path file = root / "new.tavikbackup";
    ZazarBackup(store).exportFullBackup(file, {session}, legacySnapshot, v2Snapshot);

    // The earlier reader: one whole decryption, the tree parser.
    const Bytes sealed = Files::readFile(file);
    const std::string plaintext = ZurevEdavePlatform::stringOf(StateEncryption::decrypt(sealed));
    const LocalBackupPayload read = LocalBackupPayload::fromJson(ZurevEdavePlatform::parseJson(plaintext));
    EXPECT_EQ(read.legacyDatabaseSnapshot, legacySnapshot);
    EXPECT_EQ(read.v2DatabaseSnapshot, v2Snapshot);
    EXPECT_EQ(read.activitySessions, std::vector<ActivitySession>{session});
    EXPECT_EQ(read.version, LocalBackupPayload::currentVersion);
    // The whole-text writer gives the same text, and the sealed file is that
    // text's box: the 36 bytes of magic, nonce and tag around it.
    EXPECT_TRUE(encode(read) == plaintext);
    EXPECT_EQ(sealed.size(), plaintext.size() + 36);
    EXPECT_TRUE(LocalBackupPayload::decode(plaintext) == read);
}

}  // namespace
