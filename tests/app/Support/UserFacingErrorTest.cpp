#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/Storage/StateEncryption.h"
#include "app/Support/UserFacingError.h"
#include "app/Diary/ZazarStore.h"
#include "platform/Files.h"

namespace {

using namespace ZurevEdaveMac;
using UserFacingError::DomainError;
using ZurevEdavePlatform::Files::FileError;

const std::string keychainText = "无法访问系统钥匙串。请退出后在“钥匙串访问”中允许本应用，再重新打开。";
const std::string readText = "要读取的文件不存在或没有读取权限。请重新选择文件。";
const std::string writeText = "没有写入权限，内容未保存。请在“系统设置 → 隐私与安全性”中允许本应用访问存放位置。";
const std::string existsText = "目标位置已有同名文件，未覆盖。请换一个位置。";
const std::string diskText = "磁盘空间不足，内容未保存。请清理后重试。";

TEST(UserFacingErrorTest, SealedStateErrorsHaveTheirOwnTexts) {
    EXPECT_EQ(UserFacingError::message(StateEncryptionError::keychainStatus(0)), keychainText);
    EXPECT_EQ(UserFacingError::message(StateEncryptionError::keychainStatus(-25300)), keychainText);
    EXPECT_EQ(UserFacingError::message(StateEncryptionError::malformedFile()),
              "本地状态文件格式不正确，无法读取。为避免覆盖，已停止写入。");
    EXPECT_EQ(UserFacingError::message(StateEncryptionError::decryptionFailed()),
              "本地日记解密失败，内容没有显示。可能是文件损坏，或更换过加密密钥。");
}

TEST(UserFacingErrorTest, OnlyTheSixFileCodesOfTheFileDomainAreTranslated) {
    const std::string cocoa(UserFacingError::cocoaErrorDomain);
    struct Case {
        std::string domain;
        int code;
        std::string expected;
    };
    const Case cases[] = {
        {cocoa, 257, readText},
        {cocoa, 260, readText},
        {cocoa, 513, writeText},
        {cocoa, 642, writeText},
        {cocoa, 516, existsText},
        {cocoa, 640, diskText},
        // Not in the table: the description, unchanged.
        {cocoa, 4, "自己的描述"},
        {"NSPOSIXErrorDomain", 28, "自己的描述"},
        {cocoa + "Extra", 640, "自己的描述"},
        {"NSCocoaError", 640, "自己的描述"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.domain + " " + std::to_string(c.code));
        EXPECT_EQ(UserFacingError::message(DomainError(c.domain, c.code, "自己的描述")), c.expected);
    }
    EXPECT_EQ(UserFacingError::message(DomainError("Other", 1, "")), "");
}

TEST(UserFacingErrorTest, FileFailuresAreClassifiedByErrnoAndStep) {
    const std::filesystem::path path = "/tmp/somewhere/journal.state";
    struct Case {
        int code;
        const char *step;
        std::string expected;
    };
    const Case cases[] = {
        {ENOENT, "open", readText},
        {EACCES, "open", readText},
        {EACCES, "read", readText},
        {EACCES, "rename", writeText},
        {EPERM, "write", writeText},
        {EROFS, "rename", writeText},
        {EEXIST, "rename", existsText},
        {ENOSPC, "write", diskText},
        {EDQUOT, "fsync", diskText},
        // Creating a file to write into is writing, not reading.
        {EACCES, "create", writeText},
        {EROFS, "create", writeText},
        {ENOSPC, "create", diskText},
        {ENOENT, "create", "无法创建文件“journal.state”：文件或文件夹不存在。"},
        // Other conditions: the file layer's Chinese description.
        {EIO, "write", "无法写入文件“journal.state”：读写设备出错。"},
        {ENOENT, "rename", "无法保存文件“journal.state”：文件或文件夹不存在。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.code));
        EXPECT_EQ(UserFacingError::message(FileError(c.code, path, c.step)), c.expected);
    }

    const std::filesystem::filesystem_error full("create_directories", path,
                                                 std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(UserFacingError::message(full), diskText);
}

TEST(UserFacingErrorTest, OtherErrorsShowTheirOwnDescription) {
    EXPECT_EQ(UserFacingError::message(ZazarStoreError(32, "本地状态尚未成功读取，暂时不能保存查询。")),
              "本地状态尚未成功读取，暂时不能保存查询。");
    const auto identity = UserFacingError::identity(ZazarStoreError(32, "x"));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->domain, "ZurevEdaveMac");
    EXPECT_EQ(identity->code, 32);
    EXPECT_EQ(UserFacingError::message(std::runtime_error("plain")), "plain");
    EXPECT_FALSE(UserFacingError::identity(std::runtime_error("plain")));

    // Through a caught exception of any type.
    EXPECT_EQ(UserFacingError::message(std::make_exception_ptr(StateEncryptionError::keychainStatus(-1))),
              keychainText);
    EXPECT_EQ(UserFacingError::message(std::make_exception_ptr(42)), "");
}

}  // namespace
