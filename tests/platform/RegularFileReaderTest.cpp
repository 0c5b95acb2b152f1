// The guarded reader of files that the user or another program put where the
// application reads: only a regular file within its size limit is read, a
// link is followed to what it leads to and that is checked, and nothing that
// is not a regular file is ever waited on.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/LateFifoWriter.h"
#include "support/TestHome.h"

namespace {

using namespace ZurevEdavePlatform;
namespace fs = std::filesystem;
using Reason = Files::UnsafeFileError::Reason;

class RegularFileReaderTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(ZurevEdaveTest::testHome()) / "regular-reads" /
                 testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
    }

    fs::path write(const std::string &name, const std::string &content) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    fs::path folder;
};

// The reason of the refusal, or nothing when the read succeeded.
std::optional<Reason> refusal(const std::function<void()> &read) {
    try {
        read();
    } catch (const Files::UnsafeFileError &error) {
        return error.reason();
    }
    return std::nullopt;
}

TEST_F(RegularFileReaderTest, ReadsARegularFileAlsoThroughALinkUpToItsLimit) {
    const fs::path file = write("export.json", "{\"moodScores\":{}}");
    fs::create_symlink(file, folder / "link.json");
    fs::create_symlink(folder / "link.json", folder / "link-to-link.json");
    for (const fs::path &path : {file, folder / "link.json", folder / "link-to-link.json"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(stringOf(Files::readRegularFile(path, 17)), "{\"moodScores\":{}}");
    }
    EXPECT_EQ(refusal([&] { Files::readRegularFile(file, 16); }), Reason::tooLarge);
    try {
        Files::readRegularFile(file, 16);
    } catch (const Files::UnsafeFileError &error) {
        EXPECT_EQ(error.maximumSize(), 16u);
        EXPECT_EQ(error.path(), file);
    }
    EXPECT_EQ(Files::readRegularFile(write("empty", ""), 0), Bytes{});
}

TEST_F(RegularFileReaderTest, RefusesAtOnceWhatIsNoRegularFile) {
    const fs::path fifo = folder / "fifo.json";
    const ZurevEdaveTest::LateFifoWriter writer(fifo);
    fs::create_symlink(fifo, folder / "link-to-fifo.json");
    fs::create_symlink("/dev/zero", folder / "zero.json");
    fs::create_directories(folder / "folder.json");
    const fs::path socketPath = folder / "socket.json";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);

    const auto started = std::chrono::steady_clock::now();
    for (const char *name : {"fifo.json", "link-to-fifo.json", "zero.json", "socket.json"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(refusal([&] { Files::readRegularFile(folder / name, 1 << 20); }), Reason::notRegularFile);
        EXPECT_EQ(refusal([&] { Files::RegularFileReader(folder / name, 1 << 20); }), Reason::notRegularFile);
    }
    // A folder is not read either, and is said to be a folder.
    try {
        Files::readRegularFile(folder / "folder.json", 1 << 20);
        ADD_FAILURE() << "read";
    } catch (const Files::UnsafeFileError &) {
        ADD_FAILURE() << "refused as hostile";
    } catch (const Files::FileError &error) {
        EXPECT_EQ(error.code(), EISDIR);
    }
    // Nothing waited for the FIFO's writer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ::close(listener);
}

TEST_F(RegularFileReaderTest, NothingThereIsANotFoundFileError) {
    fs::create_symlink(folder / "gone.json", folder / "dangling.json");
    for (const char *name : {"missing.json", "dangling.json"}) {
        SCOPED_TRACE(name);
        try {
            Files::readRegularFile(folder / name, 100);
            ADD_FAILURE() << "read";
        } catch (const Files::UnsafeFileError &) {
            ADD_FAILURE() << "refused";
        } catch (const Files::FileError &error) {
            EXPECT_EQ(error.code(), ENOENT);
        }
    }
}

TEST_F(RegularFileReaderTest, ReadsInPiecesAndCopiesPrivatelyWithoutLeftovers) {
    std::string content(3 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    const fs::path file = write("History", content);

    Files::RegularFileReader reader(file, content.size());
    EXPECT_EQ(reader.size(), content.size());
    std::uint8_t head[5];
    EXPECT_EQ(reader.readFully(head, sizeof head), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(head), 5), "abcde");
    std::string rest;
    reader.readRest([&](const std::uint8_t *data, std::size_t size) {
        EXPECT_LE(size, std::size_t{1} << 20);
        rest.append(reinterpret_cast<const char *>(data), size);
    });
    EXPECT_EQ(rest, content.substr(5));

    const fs::path copy = folder / "copies" / "copy.db";
    fs::create_directories(copy.parent_path());
    Files::copyRegularFile(file, copy, content.size());
    EXPECT_EQ(stringOf(Files::readFile(copy)), content);
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A refused source leaves nothing behind, not even a temporary file.
    fs::remove(copy);
    EXPECT_EQ(refusal([&] { Files::copyRegularFile(file, copy, content.size() - 1); }), Reason::tooLarge);
    fs::create_symlink("/dev/zero", folder / "zero");
    EXPECT_EQ(refusal([&] { Files::copyRegularFile(folder / "zero", copy, 1 << 20); }), Reason::notRegularFile);
    EXPECT_TRUE(fs::is_empty(copy.parent_path()));
}

TEST_F(RegularFileReaderTest, AFileThatGrowsWhileReadIsHeldToTheLimit) {
    const fs::path file = write("growing", std::string(100, 'x'));
    Files::RegularFileReader reader(file, 150);
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(100, 'y');
    std::string seen;
    EXPECT_EQ(refusal([&] {
                  reader.readRest([&](const std::uint8_t *data, std::size_t size) {
                      seen.append(reinterpret_cast<const char *>(data), size);
                  });
              }),
              Reason::tooLarge);
    EXPECT_LE(seen.size(), 150u);
}

TEST_F(RegularFileReaderTest, UserDefaultsAtAFifoAreNeitherWaitedOnNorWrittenOver) {
    const fs::path path = folder / "UserDefaults.json";
    const ZurevEdaveTest::LateFifoWriter writer(path);
    const auto started = std::chrono::steady_clock::now();
    FileUserDefaults defaults(path);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(defaults.keys().empty());
    defaults.set("ingestion.enabled", true);
    EXPECT_EQ(defaults.boolValue("ingestion.enabled"), true);
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(fs::is_fifo(path));
}

}  // namespace
