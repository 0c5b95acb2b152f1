#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Support/AppConstants.h"
#include "app/Storage/StorageIsolation.h"
#include "support/TestHome.h"

namespace fs = std::filesystem;
using namespace ZurevEdaveMac;

namespace {

const std::string launcherMissing = "QA 版本必须通过隔离启动器设置独立用户目录。";
const std::string realHomeRefused = "QA 版本拒绝使用正式用户目录。";
const std::string notTemporary = "QA 用户目录必须位于系统临时目录中。";
const std::string supportMismatch = "QA 应用支持目录与隔离用户目录不匹配。";

// A launcher-made home inside a temporary root, reached once directly and
// once through a symbolic link; the real home lies outside it.
class StorageIsolationTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::path(ZurevEdaveTest::testHome()) / "isolation";
        temporary_ = base_ / "tmp";
        qaHome_ = temporary_ / "qa-home";
        link_ = base_ / "qa-link";
        realHome_ = base_ / "real-home";
        fs::create_directories(qaHome_);
        fs::create_directories(realHome_);
        std::error_code ignored;
        fs::remove(link_, ignored);
        fs::create_directory_symlink(qaHome_, link_);
    }

    MacQAStorageIsolation::Environment validEnvironment() const {
        return {{"CFFIXED_USER_HOME", qaHome_.string()},
                {"TAVIK_ZAZAR_MAC_QA_HOME", link_.string()},
                {"HOME", realHome_.string()}};
    }

    std::optional<std::string> check(const MacQAStorageIsolation::Environment &environment,
                                     const std::optional<fs::path> &support) const {
        return MacQAStorageIsolation::startupError(AppConstants::qaBundleIdentifier(), environment, support, temporary_,
                                                   fs::path("/nonexistent-shared-tmp"));
    }

    fs::path base_, temporary_, qaHome_, link_, realHome_;
};

}  // namespace

TEST_F(StorageIsolationTest, ReleaseAndOtherBundlesAlwaysPass) {
    const std::vector<std::optional<std::string>> identifiers = {std::nullopt, std::string("local.zurevedave.mac"),
                                                                 std::string("other.app.qa"),
                                                                 AppConstants::qaBundleIdentifier() + "x"};
    for (const auto &identifier : identifiers) {
        EXPECT_EQ(MacQAStorageIsolation::startupError(identifier, {}, std::nullopt, "/tmp", "/tmp"), std::nullopt);
    }
}

TEST_F(StorageIsolationTest, IsolatedQAHomePasses) {
    EXPECT_EQ(check(validEnvironment(), qaHome_ / ".local" / "share"), std::nullopt);
    // The link may be on either side, and a trailing separator changes nothing.
    auto swapped = validEnvironment();
    swapped["CFFIXED_USER_HOME"] = link_.string() + "/";
    swapped["TAVIK_ZAZAR_MAC_QA_HOME"] = qaHome_.string();
    EXPECT_EQ(check(swapped, link_ / ".local" / "share/"), std::nullopt);
    // The shared temporary folder counts as a root too.
    EXPECT_EQ(MacQAStorageIsolation::startupError(AppConstants::qaBundleIdentifier(), validEnvironment(),
                                                  qaHome_ / ".local" / "share", "/nonexistent", temporary_),
              std::nullopt);
}

TEST_F(StorageIsolationTest, RefusalsGiveTheirMessages) {
    struct Case {
        const char *name;
        std::string key;
        std::optional<std::string> value;  // nothing: the variable is removed
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"redirected home missing", "CFFIXED_USER_HOME", std::nullopt, launcherMissing},
        {"launcher home empty", "TAVIK_ZAZAR_MAC_QA_HOME", "", launcherMissing},
        {"user home missing", "HOME", std::nullopt, launcherMissing},
        {"launcher home differs", "TAVIK_ZAZAR_MAC_QA_HOME", (base_ / "tmp" / "elsewhere").string(), realHomeRefused},
        {"home equals redirected home", "HOME", qaHome_.string(), realHomeRefused},
        {"home equals redirected home through the link", "HOME", link_.string(), realHomeRefused},
    };
    for (const Case &c : cases) {
        auto environment = validEnvironment();
        if (c.value)
            environment[c.key] = *c.value;
        else
            environment.erase(c.key);
        EXPECT_EQ(check(environment, qaHome_ / ".local" / "share"), c.expected) << c.name;
    }
}

TEST_F(StorageIsolationTest, RedirectedHomeMustLieStrictlyInsideATemporaryFolder) {
    for (const fs::path &fixed : {temporary_, base_}) {
        auto environment = validEnvironment();
        environment["CFFIXED_USER_HOME"] = fixed.string();
        environment["TAVIK_ZAZAR_MAC_QA_HOME"] = fixed.string();
        EXPECT_EQ(check(environment, fixed / ".local" / "share"), notTemporary) << fixed;
    }
    // A sibling whose name merely starts like the root is not inside it.
    fs::path sibling = base_ / "tmpx" / "home";
    fs::create_directories(sibling);
    auto environment = validEnvironment();
    environment["CFFIXED_USER_HOME"] = sibling.string();
    environment["TAVIK_ZAZAR_MAC_QA_HOME"] = sibling.string();
    EXPECT_EQ(check(environment, sibling / ".local" / "share"), notTemporary);
}

TEST_F(StorageIsolationTest, DataFolderMustBeBelowTheRedirectedHome) {
    EXPECT_EQ(check(validEnvironment(), realHome_ / ".local" / "share"), supportMismatch);
    EXPECT_EQ(check(validEnvironment(), std::nullopt), supportMismatch);
    EXPECT_EQ(check(validEnvironment(), qaHome_ / "Library" / "Application Support"), supportMismatch);
    EXPECT_EQ(check(validEnvironment(), qaHome_), supportMismatch);
}
