#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "platform/Files.h"
#include "support/TestHome.h"

namespace {

using namespace ZurevEdavePlatform;
namespace fs = std::filesystem;

class FilesTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(ZurevEdaveTest::testHome()) / "files" /
                 testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { Files::FaultInjection::setFailurePoint(nullptr); }

    // Names in the folder other than the given file: temporary leftovers.
    std::vector<std::string> strayEntries(const fs::path &keep) const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder))
            if (entry.path() != keep) names.push_back(entry.path().filename().string());
        return names;
    }

    static unsigned mode(const fs::path &path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    fs::path folder;
};

TEST_F(FilesTest, AtomicWriteCreatesAndReplacesWithoutLeftovers) {
    fs::path target = folder / "state.bin";
    EXPECT_FALSE(Files::fileExists(target));
    Files::atomicWrite(target, bytesOf("first"));
    EXPECT_EQ(Files::readFile(target), bytesOf("first"));
    Files::atomicWrite(target, bytesOf("second, longer"));
    EXPECT_EQ(Files::readFile(target), bytesOf("second, longer"));
    Files::durableWrite(target.string(), Bytes{});
    EXPECT_EQ(Files::readFile(target), Bytes{});
    EXPECT_TRUE(Files::fileExists(target));
    EXPECT_EQ(mode(target), 0600u);
    EXPECT_TRUE(strayEntries(target).empty());
}

TEST_F(FilesTest, AFailedStepKeepsTheOldContentAndRemovesTheTemporaryFile) {
    fs::path target = folder / "journal.state";
    for (const char *step : {"create", "write", "fsync", "rename"}) {
        SCOPED_TRACE(step);
        Files::atomicWrite(target, bytesOf("old"));
        std::string failing = step;
        Files::FaultInjection::setFailurePoint(
            [failing](std::string_view asked, const fs::path &) { return asked == failing; });
        try {
            Files::durableWrite(target, bytesOf("new"));
            ADD_FAILURE() << "write did not fail";
        } catch (const Files::FileError &error) {
            EXPECT_EQ(error.code(), EIO);
            EXPECT_NE(std::string(error.what()).find(step), std::string::npos) << error.what();
        }
        Files::FaultInjection::setFailurePoint(nullptr);
        EXPECT_EQ(Files::readFile(target), bytesOf("old"));
        EXPECT_TRUE(strayEntries(target).empty());
    }
}

TEST_F(FilesTest, AFailedFolderFlushComesAfterTheRename) {
    fs::path target = folder / "journal.state";
    Files::atomicWrite(target, bytesOf("old"));
    fs::path asked;
    Files::FaultInjection::setFailurePoint([&asked](std::string_view step, const fs::path &path) {
        if (step != "fsyncDirectory") return false;
        asked = path;
        return true;
    });
    EXPECT_THROW(Files::durableWrite(target, bytesOf("new")), Files::FileError);
    EXPECT_EQ(asked, folder);
    EXPECT_EQ(Files::readFile(target), bytesOf("new"));
    EXPECT_TRUE(strayEntries(target).empty());
    // atomicWrite alone never flushes the folder.
    EXPECT_NO_THROW(Files::atomicWrite(target, bytesOf("newer")));
}

TEST_F(FilesTest, ErrorsCarryErrnoAndPath) {
    fs::path missing = folder / "missing" / "file";
    try {
        Files::readFile(missing);
        FAIL() << "read did not fail";
    } catch (const Files::FileError &error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.path(), missing);
        EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos);
    }
    try {
        Files::atomicWrite(missing, bytesOf("x"));
        FAIL() << "write did not fail";
    } catch (const Files::FileError &error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
    EXPECT_THROW(Files::readFile(folder), Files::FileError);
    EXPECT_THROW(Files::makePrivateFile(missing), Files::FileError);
    Files::atomicWrite(folder / "plain", bytesOf("x"));
    EXPECT_THROW(Files::makePrivateDirectory(folder / "plain"), Files::FileError);
}

TEST_F(FilesTest, PrivateModes) {
    fs::path nested = folder / "a" / "b";
    Files::makePrivateDirectory(nested);
    EXPECT_EQ(mode(nested), 0700u);

    // An existing open folder is tightened too.
    fs::path existing = folder / "open";
    fs::create_directory(existing);
    ::chmod(existing.c_str(), 0755);
    Files::makePrivateDirectory(existing);
    EXPECT_EQ(mode(existing), 0700u);

    fs::path file = existing / "key";
    Files::atomicWrite(file, bytesOf("k"));
    ::chmod(file.c_str(), 0644);
    Files::makePrivateFile(file);
    EXPECT_EQ(mode(file), 0600u);
}

TEST_F(FilesTest, ReadsLargeFilesWhole) {
    Bytes big(300000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
    fs::path target = folder / "big";
    Files::atomicWrite(target, big);
    EXPECT_EQ(Files::readFile(target), big);
}

}  // namespace
