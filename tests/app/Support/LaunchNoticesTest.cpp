// The data-folder check and the launch notices: which folders can hold the
// application's files, the words each problem is told in, and one notice per
// problem however often it is found.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Support/LaunchNotices.h"
#include "app/Support/UserFacingError.h"
#include "app/Storage/V2Store.h"
#include "core/SecureStore.h"
#include "platform/Keychain.h"
#include "support/EventLoop.h"
#include "support/TestHome.h"

using namespace ZurevEdaveMac;
namespace fs = std::filesystem;

namespace {

fs::path freshFolder(const std::string &name) {
    static int counter = 0;
    const fs::path folder = fs::path(ZurevEdaveTest::testHome()) / ("notices-" + std::to_string(++counter)) / name;
    fs::create_directories(folder.parent_path());
    return folder;
}

void writeFile(const fs::path &path) {
    std::ofstream(path) << "x";
}

}  // namespace

TEST(DataFolderCheck, FolderThatTakesFilesPassesAndKeepsNothing) {
    // Missing (made, as the stores would make it) or already there.
    for (bool exists : {false, true}) {
        const fs::path folder = freshFolder("ZurevEdaveMac");
        if (exists) fs::create_directories(folder);
        EXPECT_EQ(DataFolder::check(folder), std::nullopt) << exists;
        ASSERT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder)) << "the probe file is removed";
    }
    // Without making it, a missing folder is no problem and stays missing.
    const fs::path missing = freshFolder("ZurevEdaveMac");
    EXPECT_EQ(DataFolder::check(missing, false), std::nullopt);
    EXPECT_FALSE(fs::exists(missing));
}

TEST(DataFolderCheck, AFileInTheWayIsNotAFolder) {
    // The folder's own path, or one of its parents, is a regular file.
    const fs::path file = freshFolder("ZurevEdaveMac");
    writeFile(file);
    const fs::path blockedParent = freshFolder("share");
    writeFile(blockedParent);
    for (const fs::path &folder : {file, blockedParent / "ZurevEdaveMac"}) {
        const auto problem = DataFolder::check(folder);
        ASSERT_TRUE(problem.has_value()) << folder;
        EXPECT_EQ(problem->code, ENOTDIR) << folder;
        EXPECT_EQ(problem->folder, folder);
    }
    // Nothing was made or replaced.
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(fs::is_regular_file(blockedParent));
}

TEST(DataFolderCheck, AFolderWithoutWritePermissionIsFound) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
    const fs::path folder = freshFolder("ZurevEdaveMac");
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const auto problem = DataFolder::check(folder);
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->code, EACCES);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(DataFolderCheck, EachProblemNamesTheFolderTheCauseAndWhatToDo) {
    struct Case {
        int code;
        const char *cause;
        const char *remedy;
    };
    const Case cases[] = {
        {ENOTDIR, "这个位置是一个文件，不是文件夹", "请把这个文件移走或改名"},
        {EACCES, "当前用户没有写入权限", "请让当前用户可以写入这个文件夹"},
        {EPERM, "当前用户没有写入权限", "请让当前用户可以写入这个文件夹"},
        {EROFS, "它所在的磁盘是只读的", "以可写方式挂载"},
        {ENOSPC, "磁盘空间已满", "请先清理磁盘空间"},
        {EIO, "无法在这里新建文件", "请检查这个文件夹和它所在的磁盘"},
    };
    for (const Case &c : cases) {
        const std::string text = DataFolder::Problem{"/home/lin/.local/share/ZurevEdaveMac", c.code}.message();
        EXPECT_NE(text.find("数据文件夹无法写入：/home/lin/.local/share/ZurevEdaveMac（"), std::string::npos) << text;
        EXPECT_NE(text.find(c.cause), std::string::npos) << c.code << text;
        EXPECT_NE(text.find(c.remedy), std::string::npos) << c.code << text;
        EXPECT_NE(text.find("不会写到别处"), std::string::npos) << text;
    }
}

TEST(LaunchNotices, OneNoticePerKindAndDismissingKeepsWhatWasFound) {
    ZurevEdaveTest::ensureApplication();
    LaunchNotices notices;
    int changes = 0;
    QObject::connect(&notices, &LaunchNotices::changed, [&] { ++changes; });
    notices.add(LaunchNotices::diaryStateNotice("本地日记解密失败，内容没有显示。可能是文件损坏，或更换过加密密钥。"));
    notices.add(LaunchNotices::diaryStateNotice("本地日记解密失败，内容没有显示。可能是文件损坏，或更换过加密密钥。"));
    notices.add(LaunchNotices::factsNotice(fs::path("/data/tavik-v2.db")));
    ASSERT_EQ(notices.notices().size(), 2u);
    EXPECT_EQ(changes, 2) << "an equal notice changes nothing";
    EXPECT_EQ(notices.notices()[0].title, QString("本地日记状态无法读取"));
    EXPECT_TRUE(notices.notices()[0].text.startsWith("本地日记解密失败"));
    EXPECT_TRUE(notices.notices()[0].text.contains("原文件没有被覆盖"));
    EXPECT_TRUE(notices.notices()[1].text.contains("/data/tavik-v2.db"));
    EXPECT_TRUE(notices.factsUnusable());

    notices.dismiss();
    EXPECT_TRUE(notices.notices().empty());
    EXPECT_TRUE(notices.found(LaunchNotice::Kind::diaryState));
    EXPECT_TRUE(notices.factsUnusable()) << "the database is no more readable for having been read about";
    EXPECT_FALSE(notices.found(LaunchNotice::Kind::dataFolder));
}

TEST(LaunchNotices, OnlyAFactsDatabaseThatCannotBeReadIsToldAsDamaged) {
    ZurevEdaveTest::ensureApplication();
    const fs::path folder = freshFolder("facts");
    fs::create_directories(folder);
    {
        // Readable, with a failure the store only noted.
        V2Store facts(folder / "healthy.db");
        facts.recordStatementError("权限未能设置");
        ASSERT_TRUE(facts.lastError());
        ASSERT_NE(facts.db(), nullptr) << *facts.lastError();
        LaunchNotices notices;
        notices.checkFacts(facts.db(), facts.databaseURL());
        EXPECT_FALSE(notices.factsUnusable());
    }
    { V2Store made(folder / "damaged.db"); }
    {
        std::fstream file(folder / "damaged.db", std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(100);
        file << std::string(2000, 'z');
    }
    V2Store damaged(folder / "damaged.db");
    LaunchNotices notices;
    notices.checkFacts(damaged.db(), damaged.databaseURL());
    ASSERT_EQ(notices.notices().size(), 1u);
    EXPECT_EQ(notices.notices()[0].kind, LaunchNotice::Kind::facts);
    // Behind a data-folder notice the store's failure says nothing new.
    LaunchNotices behindFolder;
    behindFolder.add(LaunchNotices::dataFolderNotice({folder, ENOTDIR}));
    behindFolder.checkFacts(damaged.db(), damaged.databaseURL());
    EXPECT_EQ(behindFolder.notices().size(), 1u);
}

// A secret store that cannot read or write its files names the data folder's
// problem, never the platform's status code.
TEST(SecretStorageFailure, NamesTheDataFolderInsteadOfAStatusCode) {
    const std::string savedHome = std::getenv("CFFIXED_USER_HOME");
    const fs::path home = freshFolder("home");
    fs::create_directories(home / ".local" / "share");
    writeFile(home / ".local" / "share" / "ZurevEdaveMac");
    ::setenv("CFFIXED_USER_HOME", home.c_str(), 1);
    const ZurevEdaveCore::SecureStoreError failure =
        ZurevEdaveCore::SecureStoreError::keychainStatus(ZurevEdavePlatform::errSecIO);
    const std::string blocked = UserFacingError::message(failure);
    fs::remove(home / ".local" / "share" / "ZurevEdaveMac");
    const std::string missing = UserFacingError::message(failure);
    ::setenv("CFFIXED_USER_HOME", savedHome.c_str(), 1);

    EXPECT_NE(blocked.find((home / ".local" / "share" / "ZurevEdaveMac").string() + "（这个位置是一个文件"),
              std::string::npos)
        << blocked;
    EXPECT_EQ(missing, "无法读写本机保存的登录信息和密钥。请确认桌面的密钥服务已解锁、数据文件夹可以写入，然后重试。");
    EXPECT_FALSE(fs::exists(home / ".local" / "share" / "ZurevEdaveMac")) << "telling makes no folder";
    for (const std::string &text : {blocked, missing}) EXPECT_EQ(text.find("OSStatus"), std::string::npos) << text;
}
