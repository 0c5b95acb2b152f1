// The backup payload's JSON form, the full backup and the plain data export.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "app/Backup/LocalBackupPayload.h"
#include "app/Backup/ZazarBackup.h"
#include "app/Backup/ZazarStoreRestoreCheckpoint.h"
#include "app/Diary/ZazarStore.h"
#include "app/Diary/ZazarStoreContents.h"
#include "app/Support/UserFacingError.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "BackupTestSupport.h"
#include "support/EventLoop.h"
#include "support/TestHome.h"
#include "support/WithoutPermissionOverride.h"
#include "support/FileChecks.h"

using ZurevEdaveTest::textOf;

namespace {

using namespace BackupTest;

ZazarData sampleDocument() {
    ZazarData document;
    document.generated = "2024-05-02 08:00";
    document.today = "2024-05-02";
    document.poem = "海边的风";
    ZazarEntry day;
    day.pageID = "page-0501";
    day.date = "2024-05-01";
    day.overview = "今天去了海边散步";
    day.score = 7.5;
    document.entries.push_back(day);
    return document;
}

// Leaves the store without any document, as when neither a connected nor the
// built-in snapshot could be read.
void dropDocument(ZazarStore &store) {
    ZazarStoreContents contents = store.contents();
    contents.data.reset();
    store.replaceContents(contents);
}

ActivitySession sampleSession() {
    ActivitySession session;
    session.id = Uuid::random();
    session.appName = "Xcode";
    session.bundleID = "com.apple.dt.Xcode";
    session.windowTitle = "ZazarStore.swift";
    session.category = "开发";
    session.start = at("2024-05-01T09:00:00Z");
    session.end = at("2024-05-01T09:30:00Z");
    return session;
}

// Every field present, every date on a whole second.
LocalBackupPayload fullPayload() {
    LocalBackupPayload payload;
    payload.exportedAt = at("2024-05-02T10:11:12Z");
    payload.sourcePath = "/Users/me/data.json";
    payload.data = sampleDocument();
    payload.overrides["page-0501"] = EntryOverride{.overview = "写下的日记",
                                                   .mood = 7,
                                                   .energy = 6,
                                                   .focus = 5,
                                                   .output = 4,
                                                   .updatedAt = at("2024-05-01T20:00:00Z")};
    payload.quickCaptures["2024-05-01"] = {
        QuickCapture{.text = "买牛奶", .createdAt = at("2024-05-01T08:00:00Z"), .isPinned = true, .tag = "家务"}};
    payload.dismissedDrafts["draft-a"] = at("2024-05-02T10:11:12Z");
    payload.careAcknowledgments["care-b"] = at("2024-05-02T10:11:12Z");
    payload.autoDraftPaused = true;
    payload.activitySessions = std::vector<ActivitySession>{sampleSession()};
    payload.monthlyLetters =
        std::map<std::string, MonthlyLetter>{{"2024-04", MonthlyLetter{.month = "2024-04",
                                                                       .title = "四月",
                                                                       .body = "信",
                                                                       .evidence = "3 条记录",
                                                                       .createdAt = at("2024-05-01T00:00:00Z"),
                                                                       .updatedAt = at("2024-05-01T00:00:00Z")}}};
    payload.savedQueries = std::vector<SavedQuery>{SavedQuery{.name = "睡眠",
                                                              .query = "睡得怎样",
                                                              .days = 7,
                                                              .createdAt = at("2024-04-01T00:00:00Z"),
                                                              .updatedAt = at("2024-04-02T00:00:00Z")}};
    payload.timelineAnnotations = std::map<std::string, TimelineAnnotation>{
        {"1714554000|com.apple.dt.Xcode|Xcode", TimelineAnnotation{.title = "写代码",
                                                                   .note = "",
                                                                   .placeName = "",
                                                                   .activityLabel = "",
                                                                   .isFavorite = true,
                                                                   .updatedAt = at("2024-05-01T10:00:00Z")}}};
    payload.dailyGoals = std::map<std::string, DailyGoal>{
        {"2024-05-01", DailyGoal{.title = "跑步", .isCompleted = true, .updatedAt = at("2024-05-01T07:00:00Z")}}};
    payload.journalDrafts = std::map<std::string, JournalDraftRecord>{
        {"2024-05-02", JournalDraftRecord{.text = "草稿 ", .mood = 5, .updatedAt = at("2024-05-02T09:00:00Z")}}};
    payload.letterDrafts = std::map<std::string, std::string>{{"2024-05", "五月的信"}};
    payload.letterDraftUpdatedAt = std::map<std::string, Date>{{"2024-05", at("2024-05-02T09:30:00Z")}};
    payload.letterDraftDeletedAt = std::map<std::string, Date>{{"2024-03", at("2024-04-01T09:30:00Z")}};
    payload.legacyDatabaseSnapshot = bytesOf("legacy-bytes");
    payload.v2DatabaseSnapshot = bytesOf("v2-bytes");
    return payload;
}

TEST(LocalBackupPayloadTest, EncodesCompactSortedAndReadsBackEqual) {
    const LocalBackupPayload payload = fullPayload();
    const std::string text = encode(payload);

    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find(R"("exportedAt":"2024-05-02T10:11:12Z")"), std::string::npos);
    EXPECT_NE(text.find(R"("legacyDatabaseSnapshot":"bGVnYWN5LWJ5dGVz")"), std::string::npos);
    EXPECT_LT(text.find("\"activitySessions\""), text.find("\"autoDraftPaused\""));
    EXPECT_LT(text.find("\"timelineAnnotations\""), text.find("\"v2DatabaseSnapshot\""));
    EXPECT_TRUE(LocalBackupPayload::decode(text) == payload);

    // Fractions of a second are not kept.
    LocalBackupPayload fractional = payload;
    fractional.exportedAt = fractional.exportedAt.addingSeconds(0.75);
    EXPECT_EQ(LocalBackupPayload::decode(encode(fractional)).exportedAt, payload.exportedAt);
}

// The sessions' list is sized once from the text, so a restore never holds
// it twice while it grows; a session's key written inside a text is no session.
TEST(LocalBackupPayloadTest, TheSessionsAreReadIntoAListOfTheirOwnSize) {
    LocalBackupPayload payload = fullPayload();
    payload.activitySessions = std::vector<ActivitySession>(37, sampleSession());
    (*payload.activitySessions)[5].windowTitle = R"({"bundle":"com.example","app":"x"})";
    payload.letterDrafts = std::map<std::string, std::string>{{"2024-05", R"("bundle":"bundle":)"}};
    const LocalBackupPayload decoded = LocalBackupPayload::decode(encode(payload));
    EXPECT_TRUE(decoded == payload);
    ASSERT_TRUE(decoded.activitySessions.has_value());
    EXPECT_EQ(decoded.activitySessions->capacity(), 37u);

    // The key repeated where no session is sizes no list beyond what the text could hold.
    std::string hostile = encode(payload);
    std::string repeated;
    for (int index = 0; index < 20'000; ++index) repeated += R"("bundle":"x",)";
    const std::size_t drafts = hostile.find(R"("letterDrafts":{)");
    ASSERT_NE(drafts, std::string::npos);
    hostile.insert(drafts + std::string_view(R"("letterDrafts":{)").size(), repeated);
    const LocalBackupPayload read = LocalBackupPayload::decode(hostile);
    ASSERT_TRUE(read.activitySessions.has_value());
    EXPECT_EQ(read.activitySessions->size(), 37u);
    EXPECT_LE(read.activitySessions->capacity(), hostile.size() / 64);
}

TEST(LocalBackupPayloadTest, RequiredAndOptionalKeys) {
    const Json full = toJson(fullPayload());
    struct Case {
        const char *key;
        bool required;
    };
    const Case cases[] = {
        {"version", true},
        {"exportedAt", true},
        {"overrides", true},
        {"quickCaptures", true},
        {"dismissedDrafts", true},
        {"careAcknowledgments", true},
        {"sourcePath", false},
        {"data", false},
        {"autoDraftPaused", false},
        {"activitySessions", false},
        {"monthlyLetters", false},
        {"savedQueries", false},
        {"timelineAnnotations", false},
        {"dailyGoals", false},
        {"journalDrafts", false},
        {"letterDrafts", false},
        {"letterDraftUpdatedAt", false},
        {"letterDraftDeletedAt", false},
        {"legacyDatabaseSnapshot", false},
        {"v2DatabaseSnapshot", false},
    };
    EXPECT_EQ(full.size(), std::size(cases));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        Json without = full;
        without.erase(c.key);
        if (c.required) {
            EXPECT_THROW(LocalBackupPayload::fromJson(without), ZurevEdavePlatform::JsonError);
            continue;
        }
        const Json reread = toJson(LocalBackupPayload::fromJson(without));
        EXPECT_FALSE(reread.contains(c.key));
        EXPECT_EQ(reread.size(), full.size() - 1);
    }

    // Keys it does not know are passed over; a known key of the wrong form fails.
    Json extra = full;
    extra["futureField"] = Json::array({1, 2});
    EXPECT_TRUE(LocalBackupPayload::fromJson(extra) == LocalBackupPayload::fromJson(full));
    Json fractional = full;
    fractional["exportedAt"] = "2024-05-02T10:11:12.5Z";
    EXPECT_THROW(LocalBackupPayload::fromJson(fractional), ZurevEdavePlatform::JsonError);
    Json badBlob = full;
    badBlob["v2DatabaseSnapshot"] = "not base64!";
    EXPECT_THROW(LocalBackupPayload::fromJson(badBlob), ZurevEdavePlatform::JsonError);
}

// Decoding reads the sessions one by one and the snapshots straight to
// bytes; whatever the text, it gives what the parsed tree gives, or fails as
// that does.
TEST(LocalBackupPayloadTest, DecodeReadsTheTextAsItsTreeReads) {
    const std::string text = encode(fullPayload());
    auto withMembers = [&](const std::string &first, const std::string &last) {
        return "{" + first + (first.empty() ? "" : ",") + text.substr(1, text.size() - 2) + (last.empty() ? "" : ",") +
               last + "}";
    };
    const std::string sessions = toJson(fullPayload())["activitySessions"].dump();
    struct Case {
        const char *name;
        std::string text;
    };
    const Case cases[] = {
        {"as written", text},
        {"sessions read as absent", withMembers("", R"("activitySessions":null)")},
        {"sessions repeated, the last counts", withMembers(R"("activitySessions":[])", "")},
        {"sessions given again last", withMembers(R"("activitySessions":null)", R"("activitySessions":)" + sessions)},
        {"an empty list of sessions", withMembers("", R"("activitySessions":[])")},
        {"sessions of the wrong type", withMembers("", R"("activitySessions":{"a":1})")},
        {"a session of the wrong form", withMembers("", R"("activitySessions":[{"id":1}])")},
        {"a snapshot repeated, the last counts", withMembers(R"("v2DatabaseSnapshot":"AAAA")", "")},
        {"a snapshot withdrawn last", withMembers("", R"("legacyDatabaseSnapshot":null)")},
        {"a snapshot not in base64", withMembers("", R"("v2DatabaseSnapshot":"not base64!")")},
        {"a snapshot of the wrong type", withMembers("", R"("v2DatabaseSnapshot":7)")},
        {"not an object", "[1,2]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<LocalBackupPayload> fromTree;
        try {
            fromTree = LocalBackupPayload::fromJson(ZurevEdavePlatform::parseJson(c.text));
        } catch (const ZurevEdavePlatform::JsonError &) {
        }
        if (fromTree) {
            EXPECT_TRUE(LocalBackupPayload::decode(c.text) == *fromTree);
        } else {
            EXPECT_THROW(LocalBackupPayload::decode(c.text), ZurevEdavePlatform::JsonError);
        }
    }
}

TEST(LocalBackupPayloadTest, ReadableVersionsAreOneToSix) {
    const std::pair<std::int64_t, bool> cases[] = {{-1, false}, {0, false}, {1, true},
                                                   {4, true},   {6, true},  {7, false}};
    for (const auto &[version, readable] : cases) {
        LocalBackupPayload payload;
        payload.version = version;
        EXPECT_EQ(payload.isReadableVersion(), readable) << version;
    }
}

// MARK: Exports of a store

class ZazarBackupExportTest : public BackupTest::DiaryStoreTest {
protected:
    ZazarBackupExportTest() : DiaryStoreTest("backup-export") {}
    void SetUp() override {
        DiaryStoreTest::SetUp();
        folder = root;
        fs::create_directories(folder);
    }

    void writeState(const UserState &state) {
        Files::atomicWrite(folder / "journal.state", StateEncryption::encrypt(bytesOf(encode(state))));
    }
    using DiaryStoreTest::connectDocument;
    void connectDocument(ZazarStore &store, const ZazarData &document) {
        connectDocument(store, document, folder / "external.json");
    }
    static Json openedBackup(const fs::path &file) {
        return parseJson(textOf(StateEncryption::decrypt(Files::readFile(file))));
    }

    fs::path folder;
};

TEST_F(ZazarBackupExportTest, NothingToBackUpUnlessAnyOnePartIsPresent) {
    struct Case {
        const char *name;
        bool quickNote;
        bool session;
        bool legacy;
        bool v2;
        bool succeeds;
    };
    const Case cases[] = {
        {"nothing", false, false, false, false, false},   {"quick note", true, false, false, false, true},
        {"session", false, true, false, false, true},     {"legacy snapshot", false, false, true, false, true},
        {"v2 snapshot", false, false, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(folder / "journal.state");
        if (c.quickNote) {
            UserState state;
            state.quickCaptures = std::map<std::string, std::vector<QuickCapture>>{
                {"2024-05-01", {QuickCapture{.text = "一条快记", .createdAt = at("2024-05-01T08:00:00Z")}}}};
            writeState(state);
        }
        ZazarStore store(folder);
        dropDocument(store);
        const fs::path target = folder / (std::string(c.name) + ".tavikbackup");
        std::vector<ActivitySession> sessions;
        if (c.session) sessions.push_back(sampleSession());
        const auto legacy = c.legacy ? std::optional<Bytes>(bytesOf("L")) : std::nullopt;
        const auto v2 = c.v2 ? std::optional<Bytes>(bytesOf("V")) : std::nullopt;

        if (!c.succeeds) {
            try {
                ZazarBackup(store).exportFullBackup(target, sessions, legacy, v2);
                ADD_FAILURE() << "no error";
            } catch (const ZazarStoreError &error) {
                EXPECT_EQ(error.code(), 10);
                EXPECT_STREQ(error.what(), "没有可备份的数据");
            }
            EXPECT_FALSE(Files::fileExists(target));
            continue;
        }
        ZazarBackup(store).exportFullBackup(target, sessions, legacy, v2);
        const Json opened = openedBackup(target);
        EXPECT_FALSE(opened.contains("data"));
        EXPECT_FALSE(opened.contains("sourcePath"));
        EXPECT_EQ(opened["version"], 6);
        EXPECT_EQ(opened["activitySessions"].size(), c.session ? 1u : 0u);
        EXPECT_EQ(opened.contains("legacyDatabaseSnapshot"), c.legacy);
        EXPECT_EQ(opened.contains("v2DatabaseSnapshot"), c.v2);
        if (c.quickNote) {
            EXPECT_EQ(opened["quickCaptures"]["2024-05-01"][0]["text"], "一条快记");
        }
    }
}

TEST_F(ZazarBackupExportTest, BackupCarriesTheStoreSealedAndCompact) {
    UserState state;
    state.entries["page-0501"] =
        EntryOverride{.overview = "写下的日记", .mood = 7, .updatedAt = at("2024-05-01T20:00:00Z")};
    state.dismissedDrafts =
        std::map<std::string, Date>{{"draft-a", at("2020-01-01T00:00:00Z")}, {"draft-b", at("2020-01-01T00:00:00Z")}};
    state.careAcknowledgments = std::map<std::string, Date>{};
    state.autoDraftPaused = true;
    state.letterDrafts = std::map<std::string, std::string>{{"2024-05", "五月的信"}};
    writeState(state);
    ZazarStore store(folder);
    connectDocument(store, sampleDocument());

    const fs::path target = folder / "ZurevEdaveBackup-2024-05-02.tavikbackup";
    const Date before = Date::now();
    ZazarBackup(store).exportFullBackup(target, {}, std::nullopt, std::nullopt);

    const Bytes sealed = Files::readFile(target);
    ASSERT_GT(sealed.size(), 8u);
    EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 8), "TKMACv1\n");
    for (const char *plain : {"今天去了海边散步", "写下的日记", "五月的信", "page-0501"})
        EXPECT_EQ(textOf(sealed).find(plain), std::string::npos) << plain;

    const std::string plaintext = textOf(StateEncryption::decrypt(sealed));
    EXPECT_EQ(plaintext.find('\n'), std::string::npos);
    const Json opened = parseJson(plaintext);
    EXPECT_EQ(opened["sourcePath"], (folder / "external.json").string());
    EXPECT_EQ(opened["data"]["entries"][0]["overview"], "写下的日记");  // the merged document
    EXPECT_EQ(opened["data"]["poem"], "海边的风");
    EXPECT_EQ(opened["overrides"]["page-0501"]["overview"], "写下的日记");
    EXPECT_EQ(opened["activitySessions"], Json::array());
    EXPECT_EQ(opened["careAcknowledgments"], Json::object());
    EXPECT_EQ(opened["autoDraftPaused"], true);
    EXPECT_EQ(opened["letterDrafts"]["2024-05"], "五月的信");
    EXPECT_EQ(opened["monthlyLetters"], Json::object());
    EXPECT_EQ(opened["savedQueries"], Json::array());
    // Dismissed drafts carry the time of the export, not the stored one.
    ASSERT_EQ(opened["dismissedDrafts"].size(), 2u);
    for (const auto &[key, value] : opened["dismissedDrafts"].items()) {
        EXPECT_EQ(value, opened["exportedAt"]) << key;
        EXPECT_GE(at(value.get<std::string>()).t2001, std::floor(before.t2001));
    }
    EXPECT_FALSE(opened.contains("draftPausedUntil"));
}

TEST_F(ZazarBackupExportTest, PlainExportIsTheIndentedDocument) {
    ZazarStore store(folder);
    dropDocument(store);
    const fs::path target = folder / "ZurevEdave-2024-05-02.json";
    try {
        ZazarBackup(store).exportCurrentData(target);
        ADD_FAILURE() << "no error";
    } catch (const ZazarStoreError &error) {
        EXPECT_EQ(error.code(), 2);
        EXPECT_STREQ(error.what(), "没有可导出的数据");
    }
    EXPECT_FALSE(Files::fileExists(target));

    connectDocument(store, sampleDocument());
    ZazarBackup(store).exportCurrentData(target);
    const std::string text = textOf(Files::readFile(target));
    EXPECT_NE(text.find("\n  \"entries\" : ["), std::string::npos) << text;
    EXPECT_EQ(parseJson(text), toJson(*store.data()));
}

TEST_F(ZazarBackupExportTest, ExportsReplaceTheTargetWholeOrNotAtAll) {
    ZazarStore store(folder);
    connectDocument(store, sampleDocument());
    const std::pair<const char *, std::function<void(const fs::path &)>> exports[] = {
        {"backup",
         [&](const fs::path &t) {
             ZazarBackup(store).exportFullBackup(t, {sampleSession()}, std::nullopt, std::nullopt);
         }},
        {"plain", [&](const fs::path &t) { ZazarBackup(store).exportCurrentData(t); }},
    };
    for (const auto &[name, run] : exports) {
        SCOPED_TRACE(name);
        const fs::path target = folder / (std::string(name) + ".out");
        const Bytes old = bytesOf(std::string(100000, 'x'));
        Files::atomicWrite(target, old);

        Files::FaultInjection::setFailurePoint(
            [&](std::string_view step, const fs::path &path) { return step == "rename" && path == target; });
        EXPECT_THROW(run(target), Files::FileError);
        Files::FaultInjection::setFailurePoint({});
        EXPECT_EQ(Files::readFile(target), old);

        run(target);
        const Bytes written = Files::readFile(target);
        EXPECT_LT(written.size(), old.size());
        EXPECT_EQ(textOf(written).find('x' + std::string(50, 'x')), std::string::npos);
    }
}

// A backup file that cannot be created is a failure to write: the user is
// told the content was not saved, never to pick another file to read.
TEST_F(ZazarBackupExportTest, AnExportWhoseFileCannotBeCreatedIsWordedAsWriting) {
    ZazarStore store(folder);
    connectDocument(store, sampleDocument());
    const auto exportBackup = [&](const fs::path &target) {
        ZazarBackup(store).exportFullBackup(target, {sampleSession()}, std::nullopt, std::nullopt);
    };
    const auto shownFor = [&](const fs::path &target) -> std::string {
        try {
            exportBackup(target);
        } catch (const std::exception &error) {
            return UserFacingError::message(error);
        }
        return "exported";
    };

    EXPECT_EQ(shownFor(folder / "missing" / "Zazar.backup"), "无法创建文件“Zazar.backup”：文件或文件夹不存在。");

    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0500);
    const fs::path shown = folder / "shown.txt";
    const auto outcome = ZurevEdaveTest::runWithoutPermissionOverride(
        [&] { Files::atomicWrite(shown, bytesOf(shownFor(locked / "Zazar.backup"))); });
    ::chmod(locked.c_str(), 0700);
    ASSERT_EQ(outcome, ZurevEdaveTest::ChildOutcome::finished);
    EXPECT_EQ(textOf(Files::readFile(shown)),
              "没有写入权限，内容未保存。请在“系统设置 → 隐私与安全性”中允许本应用访问存放位置。");
}

// An export killed between writing and renaming leaves its hidden temporary
// file in the user's folder; the next export removes such leftovers of our
// own naming and nothing else.
TEST_F(ZazarBackupExportTest, AnExportRemovesTheTemporariesOfAKilledOne) {
    const fs::path exports = folder / "Exports";
    fs::create_directories(exports);
    const std::pair<const char *, std::function<void(ZazarStore &, const fs::path &)>> kinds[] = {
        {".tavikbackup",
         [](ZazarStore &store, const fs::path &t) {
             ZazarBackup(store).exportFullBackup(t, {sampleSession()}, std::nullopt, std::nullopt);
         }},
        {".json", [](ZazarStore &store, const fs::path &t) { ZazarBackup(store).exportCurrentData(t); }},
    };
    for (const auto &[extension, run] : kinds) {
        SCOPED_TRACE(extension);
        ZazarStore store(folder);
        connectDocument(store, sampleDocument());
        const fs::path killed = exports / (std::string("ZurevEdave-2024-05-01") + extension);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Files::FaultInjection::setFailurePoint([killed](std::string_view step, const fs::path &path) {
                if (step == "rename" && path == killed) _exit(0);  // killed with the temporary file written
                return false;
            });
            run(store, killed);
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const auto hidden = [&] {
            std::vector<std::string> names;
            for (const auto &entry : fs::directory_iterator(exports)) {
                const std::string name = entry.path().filename().string();
                if (name.front() == '.') names.push_back(name);
            }
            std::sort(names.begin(), names.end());
            return names;
        };
        const std::vector<std::string> left = hidden();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].starts_with("." + killed.filename().string() + ".")) << left[0];
        EXPECT_FALSE(fs::exists(killed));

        // Not ours: another kind of file, a name without the random part, a
        // link that looks like ours.
        Files::atomicWrite(exports / ".notes.txt.ABC123", bytesOf("keep"));
        Files::atomicWrite(exports / (std::string(".keep") + extension), bytesOf("keep"));
        fs::create_symlink(folder / "journal.state", exports / (std::string(".link") + extension + ".ABC123"));

        const fs::path next = exports / (std::string("ZurevEdave-2024-05-02") + extension);
        run(store, next);
        EXPECT_TRUE(fs::exists(next));
        EXPECT_EQ(hidden(),
                  (std::vector<std::string>{std::string(".keep") + extension,
                                            std::string(".link") + extension + ".ABC123", ".notes.txt.ABC123"}));
        for (const auto &entry : fs::directory_iterator(exports)) fs::remove(entry.path());
    }
}

}  // namespace

namespace {

// A sealed backup file is read a block at a time with the snapshots decoded
// as they pass: every text reads as decode() reads it whole, whichever block
// or decoding boundary a snapshot, an escape or a padding falls on, and texts
// the block reader does not take go to the whole-text reader.
TEST_F(ZazarBackupExportTest, ASealedFileReadsAsItsWholeTextReads) {
    const std::string text = encode(fullPayload());
    LocalBackupPayload withoutSnapshots = fullPayload();
    withoutSnapshots.legacyDatabaseSnapshot.reset();
    withoutSnapshots.v2DatabaseSnapshot.reset();
    const std::string bare = encode(withoutSnapshots);
    auto with = [](const std::string &base, const std::string &first, const std::string &last) {
        return "{" + first + (first.empty() ? "" : ",") + base.substr(1, base.size() - 2) + (last.empty() ? "" : ",") +
               last + "}";
    };
    auto base64 = [](const Bytes &bytes) {
        return ZurevEdavePlatform::encodeJson(ZurevEdavePlatform::jsonBytes(bytes));
    };
    // "////…" escaped as the writer escapes it: every other character a
    // backslash, so one of the two texts puts a backslash last in a block.
    const std::string slashes = base64(Bytes(600'000, 0xFF));
    Bytes noise(3 * 1024 * 1024 + 1);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    const std::string legacy = R"("legacyDatabaseSnapshot":)" + slashes;
    const std::string v2 = R"("v2DatabaseSnapshot":)" + base64(noise);
    struct Case {
        const char *name;
        std::string text;
    };
    const Case cases[] = {
        {"as written", text},
        {"a snapshot of several blocks, padded", with(bare, "", v2)},
        {"escapes across the block edge", with(bare, legacy, "")},
        {"escapes across the block edge, one later", " " + with(bare, legacy, "")},
        {"both snapshots of several blocks", with(bare, legacy, v2)},
        {"an empty snapshot", with(bare, "", R"("v2DatabaseSnapshot":"")")},
        {"a snapshot repeated, the last counts", with(text, R"("v2DatabaseSnapshot":"AAAA")", "")},
        {"a snapshot withdrawn last", with(text, "", R"("legacyDatabaseSnapshot":null)")},
        {"a snapshot key written with an escape", with(bare, "", R"("v2Database\u0053napshot":"AAAA")")},
        {"a snapshot with another escape", with(bare, "", R"("v2DatabaseSnapshot":"\u0041AAA")")},
        {"a snapshot with an escaped quote", with(bare, "", R"("v2DatabaseSnapshot":"AA\"A")")},
        {"a snapshot not in base64", with(bare, "", R"("v2DatabaseSnapshot":"not base64!")")},
        {"padding in the middle", with(bare, "", R"("v2DatabaseSnapshot":"AA==AAAA")")},
        {"bits under the padding", with(bare, "", R"("v2DatabaseSnapshot":"AB==")")},
        {"a snapshot of the wrong type", with(bare, "", R"("v2DatabaseSnapshot":[7])")},
        {"a snapshot key inside a member", with(bare, "", R"("future":{"v2DatabaseSnapshot":"AAAA"})")},
        {"quotes and backslashes inside other strings", with(bare, R"("future":"a\"b\\",)" + v2, "")},
        {"trailing text", with(bare, "", v2) + "x"},
        {"two objects", text + text},
        {"an unclosed string", bare.substr(0, bare.size() - 1) + R"(,"v2DatabaseSnapshot":"AAAA)"},
        {"not an object", "[1,2]"},
    };
    const fs::path file = folder / "case.tavikbackup";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Files::atomicWrite(file, StateEncryption::encrypt(bytesOf(c.text)));
        std::optional<LocalBackupPayload> whole;
        try {
            whole = LocalBackupPayload::decode(c.text);
        } catch (const ZurevEdavePlatform::JsonError &) {
        }
        if (whole) {
            EXPECT_TRUE(LocalBackupPayload::readSealed(file) == *whole);
        } else {
            EXPECT_THROW(LocalBackupPayload::readSealed(file), ZurevEdavePlatform::JsonError);
        }
    }
}

// A file that does not open is undecryptable before anything of its text is
// judged, even when the text it would give is no backup at all.
TEST_F(ZazarBackupExportTest, AnAlteredSealedFileIsUndecryptableWhateverItsText) {
    const fs::path file = folder / "altered.tavikbackup";
    Bytes noise(2 * 1024 * 1024);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7);
    LocalBackupPayload payload = fullPayload();
    payload.v2DatabaseSnapshot = noise;
    const Bytes good = StateEncryption::encrypt(bytesOf(encode(payload)));
    for (const std::string &text : {encode(payload), std::string("[not a backup")}) {
        const Bytes sealed = StateEncryption::encrypt(bytesOf(text));
        for (const std::size_t at : {std::size_t{30}, sealed.size() / 2, sealed.size() - 1}) {
            SCOPED_TRACE(std::to_string(at) + " of " + text.substr(0, 12));
            Bytes altered = sealed;
            altered[at] ^= 0x01;
            Files::atomicWrite(file, altered);
            EXPECT_THROW(LocalBackupPayload::readSealed(file), LocalBackupPayload::Undecryptable);
        }
    }
    const Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 1));
    for (const Bytes &bytes : {truncated, Bytes(good.begin(), good.begin() + 36), bytesOf("TKMACv2\n" + std::string(64, 'x'))}) {
        Files::atomicWrite(file, bytes);
        EXPECT_THROW(LocalBackupPayload::readSealed(file), LocalBackupPayload::Undecryptable);
    }
    EXPECT_THROW(LocalBackupPayload::readSealed(folder / "missing.tavikbackup"), Files::FileError);
    Files::atomicWrite(file, good);
    EXPECT_TRUE(LocalBackupPayload::readSealed(file) == payload);
}

}  // namespace
