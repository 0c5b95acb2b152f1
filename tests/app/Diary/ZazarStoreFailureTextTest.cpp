// What the user reads when the diary store cannot write or read its state
// file: the texts of the error mapping, never a system message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/Diary/ZazarStore.h"
#include "platform/Date.h"
#include "platform/Files.h"
#include "support/TestHome.h"
#include "support/WithoutPermissionOverride.h"
#include "support/FileChecks.h"
#include "support/EventLoop.h"

using ZurevEdaveTest::textOf;

namespace {

using namespace ZurevEdaveMac;
namespace Files = ZurevEdavePlatform::Files;
namespace fs = std::filesystem;

const std::string writeText = "没有写入权限，内容未保存。请在“系统设置 → 隐私与安全性”中允许本应用访问存放位置。";

using ZurevEdaveTest::ensureApplication;

class ZazarStoreFailureTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        folder = fs::path(ZurevEdaveTest::testHome()) / "support";
        fs::create_directories(folder);
        ZazarStore::setBundledSnapshotPath(folder / "no-built-in-snapshot.json");
    }
    void TearDown() override {
        fs::permissions(folder, fs::perms::owner_all);
        ZazarStore::setBundledSnapshotPath(std::nullopt);
    }
    fs::path folder;
};

TEST_F(ZazarStoreFailureTextTest, AQuickNoteThatCannotBeWrittenShowsTheWritingText) {
    const fs::path result = fs::path(ZurevEdaveTest::testHome()) / "shown.txt";
    const auto outcome = ZurevEdaveTest::runWithoutPermissionOverride([&] {
        ZazarStore store(folder);
        // The folder turns read-only after the store opened it.
        if (::chmod(folder.c_str(), 0500) != 0) ::_exit(4);
        // The note is kept; its write fails behind it and says so.
        const bool kept = store.addQuickCapture("一条快记", std::nullopt, ZurevEdavePlatform::Date::now());
        bool flushed = true;
        try {
            store.flushState();
        } catch (const std::exception &) {
            flushed = false;
        }
        const auto *failed = std::get_if<JournalSaveState::Failed>(&store.saveState().value);
        Files::atomicWrite(result, ZurevEdavePlatform::bytesOf(!kept ? "not kept" : flushed ? "flushed"
                                                                : failed ? failed->message : "?"));
    });
    ASSERT_EQ(outcome, ZurevEdaveTest::ChildOutcome::finished);
    EXPECT_EQ(textOf(Files::readFile(result)), writeText);
}

TEST_F(ZazarStoreFailureTextTest, AStateFileUnreadableForAnotherReasonThanSealingIsWordedInChinese) {
    // A folder where the state file should be: readable by name, not by content.
    fs::create_directory(folder / "journal.state");
    ZazarStore store(folder);
    EXPECT_TRUE(store.localStateReadFailed());
    EXPECT_EQ(store.loadError(), std::optional<std::string>("无法读取文件“journal.state”：这是一个文件夹。"));
}

}  // namespace
