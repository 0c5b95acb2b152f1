#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Storage/StateEncryption.h"
#include "app/Diary/ZazarStore.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "support/FixtureFiles.h"
#include "support/TestFolder.h"
#include "support/TestHome.h"
#include "support/FileChecks.h"

using ZurevEdaveTest::textOf;

using ZurevEdaveTest::fixture;

namespace {

using namespace ZurevEdaveMac;
namespace Files = ZurevEdavePlatform::Files;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::parseJson;

class ZazarStoreTest : public ::testing::Test {
protected:
    void SetUp() override { folder = ZurevEdaveTest::madeTestFolder("zazar"); }
    std::filesystem::path sealedPath() const { return folder / "journal.state"; }
    std::filesystem::path legacyPath() const { return folder / "user-state.json"; }
    UserState readSealed() const {
        return UserState::decode(textOf(StateEncryption::decrypt(Files::readFile(sealedPath()))));
    }

    std::filesystem::path folder;
};

TEST_F(ZazarStoreTest, EmptyStartShowsOnlyThePoem) {
    ZazarStore store(folder);

    ASSERT_TRUE(store.data());
    EXPECT_EQ(store.data()->poem, "情绪会沉淀，日子会向前。");
    EXPECT_EQ(store.data()->generated, "");
    EXPECT_EQ(store.data()->today, "");
    EXPECT_TRUE(store.data()->entries.empty());
    ASSERT_TRUE(store.baseData());
    EXPECT_EQ(store.baseData()->poem, "情绪会沉淀，日子会向前。");
    EXPECT_FALSE(store.isEncrypted());
    EXPECT_FALSE(store.loadError());
    EXPECT_FALSE(store.hasLocalChanges());
    EXPECT_FALSE(store.localStateReadFailed());
    EXPECT_FALSE(Files::fileExists(sealedPath()));
}

TEST_F(ZazarStoreTest, LoneLegacyFileIsMigratedSealedAndDeleted) {
    const std::string legacy = fixture("user-state.json");
    Files::atomicWrite(legacyPath(), bytesOf(legacy));

    ZazarStore store(folder);

    EXPECT_FALSE(Files::fileExists(legacyPath()));
    ASSERT_TRUE(Files::fileExists(sealedPath()));
    EXPECT_TRUE(store.isEncrypted());
    EXPECT_TRUE(store.hasLocalChanges());
    EXPECT_FALSE(store.loadError());
    EXPECT_FALSE(store.localStateReadFailed());
    EXPECT_EQ(std::filesystem::status(sealedPath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The published state equals the legacy content, and so does the sealed copy.
    const UserState original = UserState::decode(legacy);
    EXPECT_EQ(store.overrides(), original.entries);
    EXPECT_EQ(store.quickCaptures(), *original.quickCaptures);
    EXPECT_EQ(store.savedQueries(), *original.savedQueries);
    EXPECT_EQ(store.monthlyLetters(), *original.monthlyLetters);
    EXPECT_EQ(store.dismissedDrafts().size(), original.dismissedDrafts->size());
    EXPECT_EQ(store.draftPausedUntil(), original.draftPausedUntil);
    const UserState sealed = readSealed();
    EXPECT_EQ(sealed.entries, original.entries);
    EXPECT_EQ(sealed.quickCaptures, original.quickCaptures);
    EXPECT_EQ(sealed.timelineAnnotations, original.timelineAnnotations);

    // Days with quick notes get placeholder entries.
    ASSERT_TRUE(store.data());
    ASSERT_FALSE(store.data()->entries.empty());
    for (const ZazarEntry &entry : store.data()->entries) {
        EXPECT_EQ(entry.pageID, "ingested-" + entry.date);
        EXPECT_TRUE(original.quickCaptures->count(entry.date));
    }

    // A second start reads the sealed file.
    ZazarStore again(folder);
    EXPECT_TRUE(again.isEncrypted());
    EXPECT_EQ(again.quickCaptures(), *original.quickCaptures);
}

TEST_F(ZazarStoreTest, SealedFileWinsOverLegacyFileWhichIsLeftAlone) {
    UserState state;
    state.savedQueries = std::vector<SavedQuery>{SavedQuery{.name = "睡眠", .query = "睡得怎样", .days = 7}};
    Files::atomicWrite(sealedPath(), StateEncryption::encrypt(bytesOf(encode(state))));
    const std::string legacy = fixture("user-state.json");
    Files::atomicWrite(legacyPath(), bytesOf(legacy));

    ZazarStore store(folder);

    ASSERT_EQ(store.savedQueries().size(), 1u);
    EXPECT_EQ(store.savedQueries()[0].name, "睡眠");
    EXPECT_TRUE(store.overrides().empty());
    EXPECT_EQ(textOf(Files::readFile(legacyPath())), legacy);
}

TEST_F(ZazarStoreTest, OldMinimalDocumentReadsWithEmptyCollections) {
    const std::string minimal =
        R"({"version":1,"entries":{"p-1":{"overview":"写了点东西","mood":3,"energy":4,"focus":5,"output":6,)"
        R"("updatedAt":"2024-03-07T02:15:00Z"}}})";
    Files::atomicWrite(sealedPath(), StateEncryption::encrypt(bytesOf(minimal)));

    ZazarStore store(folder);

    EXPECT_FALSE(store.loadError());
    ASSERT_EQ(store.overrides().size(), 1u);
    EXPECT_EQ(store.overrides().at("p-1").overview, "写了点东西");
    EXPECT_TRUE(store.quickCaptures().empty());
    EXPECT_TRUE(store.savedQueries().empty());
    EXPECT_TRUE(store.dailyGoals().empty());
    EXPECT_TRUE(store.dismissedDrafts().empty());
    EXPECT_FALSE(store.autoDraftPaused());
    EXPECT_TRUE(store.hasLocalChanges());
    EXPECT_TRUE(store.isEncrypted());
}

TEST_F(ZazarStoreTest, UnreadableStateFileStopsEveryWriteAndStaysByteIdentical) {
    struct Case {
        const char *name;
        Bytes bytes;
        const char *message;
    };
    Bytes wrongKey = bytesOf("TKMACv1\n");
    wrongKey.resize(8 + 12 + 40 + 16, 0x5a);
    const Case cases[] = {
        {"garbage", bytesOf("this is not a sealed file at all, just text"),
         "本地状态文件格式不正确，无法读取。为避免覆盖，已停止写入。"},
        {"altered box", wrongKey, "本地日记解密失败，内容没有显示。可能是文件损坏，或更换过加密密钥。"},
    };
    const std::string legacy = fixture("user-state.json");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Files::atomicWrite(sealedPath(), c.bytes);
        Files::atomicWrite(legacyPath(), bytesOf(legacy));

        ZazarStore store(folder);

        EXPECT_TRUE(store.localStateReadFailed());
        EXPECT_EQ(store.loadError(), std::optional<std::string>(c.message));
        EXPECT_FALSE(store.isEncrypted());
        EXPECT_TRUE(store.overrides().empty());
        EXPECT_TRUE(store.quickCaptures().empty());
        EXPECT_TRUE(store.savedQueries().empty());
        EXPECT_FALSE(store.hasLocalChanges());

        ZazarStore::StateParts parts;
        parts.savedQueries = std::vector<SavedQuery>{SavedQuery{.name = "新的", .query = "", .days = 0}};
        try {
            store.persist(parts);
            ADD_FAILURE() << "persist replaced an unreadable state file";
        } catch (const ZazarStoreError &error) {
            EXPECT_EQ(error.code(), 30);
        }
        EXPECT_THROW(store.persistCurrentState(), ZazarStoreError);
        EXPECT_EQ(Files::readFile(sealedPath()), c.bytes);
        EXPECT_EQ(textOf(Files::readFile(legacyPath())), legacy);
        EXPECT_FALSE(store.isEncrypted());

        // Only the full restore may replace it.
        store.persist(UserState{}, /*bypassReadFailure=*/true);
        EXPECT_TRUE(store.isEncrypted());
        EXPECT_NO_THROW(readSealed());
    }
}

TEST_F(ZazarStoreTest, PersistWritesPartsOverCurrentValuesAndStampsSetsWithTheWriteTime) {
    UserState state;
    state.dismissedDrafts = std::map<std::string, Date>{{"draft-a", Date(1000.0)}};
    state.careAcknowledgments = std::map<std::string, Date>{{"care-b", Date(2000.0)}};
    state.autoDraftPaused = true;
    state.letterDrafts = std::map<std::string, std::string>{{"2024-03", "亲爱的自己"}};
    Files::atomicWrite(sealedPath(), StateEncryption::encrypt(bytesOf(encode(state))));
    ZazarStore store(folder);
    ASSERT_FALSE(store.loadError());
    EXPECT_TRUE(store.autoDraftPaused());
    EXPECT_EQ(store.dismissedDrafts(), std::set<std::string>{"draft-a"});

    ZazarStore::StateParts parts;
    parts.dailyGoals = std::map<std::string, DailyGoal>{{"2024-03-08", DailyGoal{.title = "跑步"}}};
    const Date before(std::floor(Date::now().secondsSince2001()));
    store.persist(parts);

    // The store itself is unchanged: callers publish after the write.
    EXPECT_TRUE(store.dailyGoals().empty());
    store.flushState();
    const UserState written = readSealed();
    EXPECT_EQ(written.version, 4);
    EXPECT_EQ(written.dailyGoals->at("2024-03-08").title, "跑步");
    EXPECT_EQ(written.letterDrafts->at("2024-03"), "亲爱的自己");
    EXPECT_EQ(written.autoDraftPaused, true);
    EXPECT_FALSE(written.draftPausedUntil);
    ASSERT_EQ(written.dismissedDrafts->size(), 1u);
    EXPECT_GE(written.dismissedDrafts->at("draft-a"), before);
    EXPECT_GE(written.careAcknowledgments->at("care-b"), before);
    // Pretty-printed JSON inside the seal.
    EXPECT_NE(textOf(StateEncryption::decrypt(Files::readFile(sealedPath()))).find('\n'), std::string::npos);
}

TEST_F(ZazarStoreTest, WritesRecreateAMissingFolder) {
    ZazarStore store(folder);
    std::filesystem::remove_all(folder);

    store.persistCurrentState();
    store.flushState();

    EXPECT_TRUE(store.isEncrypted());
    EXPECT_NO_THROW(readSealed());
}

}  // namespace
