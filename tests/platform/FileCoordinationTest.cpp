#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileCoordination.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "support/TestHome.h"

namespace {

using namespace ZurevEdavePlatform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileCoordinationTest : public testing::Test {
protected:
    void SetUp() override {
        shared = fs::path(ZurevEdaveTest::testHome()) / "shared" /
                 testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(shared);
        fs::create_directories(shared);
    }
    void TearDown() override {
        Files::FaultInjection::setFailurePoint(nullptr);
        FileCoordination::Testing::setRenameNoReplaceUnsupported(false);
    }

    std::vector<std::string> namesIn(const fs::path &folder) const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static void append(const fs::path &log, const std::string &line) {
        std::ofstream(log, std::ios::app) << line << "\n";
    }
    static std::string contents(const fs::path &path) { return stringOf(Files::readFile(path)); }

    fs::path shared;
};

// A child process that runs `body` once the parent opens the gate; its exit
// code is body's result.
class Child {
public:
    explicit Child(const std::function<int()> &body) {
        if (::pipe(gate_) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(gate_[1]);
            char byte;
            (void)::read(gate_[0], &byte, 1);
            int code = 3;
            try {
                code = body();
            } catch (...) {
            }
            ::_exit(code);
        }
        ::close(gate_[0]);
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void start() { ::close(gate_[1]); }
    // The exit code, or nothing when the child is still running after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit = 10s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    int gate_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool reaped_ = false;
};

TEST_F(FileCoordinationTest, LocksLiveOutsideTheSharedFolderAndEverySpellingMeetsOneLock) {
    fs::path target = shared / "Devices" / "mac_a" / "Events" / "one.tko";
    FileCoordination::writeAtomically(target, bytesOf("payload"));
    EXPECT_EQ(FileCoordination::read(target), bytesOf("payload"));
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"one.tko"});

    fs::path lock = FileCoordination::lockFileFor(target);
    EXPECT_EQ(lock.parent_path(), Paths::storeFolder() / "Coordination");
    EXPECT_EQ(lock.extension(), ".lock");

    fs::create_symlink(shared / "Devices", shared / "alias");
    for (const fs::path &spelling :
         {shared / "Devices" / "mac_a" / "." / "Events" / "one.tko",
          shared / "Devices" / "mac_b" / ".." / "mac_a" / "Events" / "one.tko",
          shared / "alias" / "mac_a" / "Events" / "one.tko"}) {
        fs::create_directories(shared / "Devices" / "mac_b");
        EXPECT_EQ(FileCoordination::lockFileFor(spelling), lock) << spelling;
    }
    EXPECT_NE(FileCoordination::lockFileFor(shared / "Devices" / "mac_a" / "Events" / "two.tko"), lock);
    // A lock file is dropped by its last holder.
    EXPECT_TRUE(namesIn(FileCoordination::lockFolder()).empty());
}

// While this process writes, another process's coordinated reader or writer of
// the same file waits until the write is complete.
TEST_F(FileCoordinationTest, ACoordinatedWriteExcludesReadersAndWritersInOtherProcesses) {
    for (bool childWrites : {true, false}) {
        SCOPED_TRACE(childWrites ? "child writes" : "child reads");
        fs::path target = shared / (childWrites ? "w.tko" : "r.tko");
        fs::path log = shared / (childWrites ? "w.log" : "r.log");
        Child child([&] {
            auto body = [&](const fs::path &) { append(log, "child"); };
            if (childWrites) FileCoordination::coordinateWriting(target, body);
            else FileCoordination::coordinateReading(target, body);
            return 0;
        });
        FileCoordination::coordinateWriting(target, [&](const fs::path &) {
            append(log, "parent begins");
            child.start();
            std::this_thread::sleep_for(300ms);
            append(log, "parent ends");
        });
        ASSERT_EQ(child.wait(), 0);
        EXPECT_EQ(contents(log), "parent begins\nparent ends\nchild\n");
    }
}

TEST_F(FileCoordinationTest, CoordinatedReadersShareTheFile) {
    fs::path target = shared / "m.tko";
    Files::atomicWrite(target, bytesOf("manifest"));
    Child child([&] { return FileCoordination::read(target) == bytesOf("manifest") ? 0 : 1; });
    std::optional<int> childResult;
    FileCoordination::coordinateReading(target, [&](const fs::path &) {
        child.start();
        childResult = child.wait(10s);  // finishes while this reader still holds the file
    });
    EXPECT_EQ(childResult, 0);
}

TEST_F(FileCoordinationTest, ReadErrorsKeepTheirErrno) {
    try {
        FileCoordination::read(shared / "absent.tko");
        ADD_FAILURE() << "read of a missing file succeeded";
    } catch (const Files::FileError &error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
    Files::atomicWrite(shared / "plain", bytesOf("x"));
    try {
        FileCoordination::writeAtomically(shared / "plain" / "below" / "x.tko", bytesOf("y"));
        ADD_FAILURE() << "write below a plain file succeeded";
    } catch (const Files::FileError &error) {
        EXPECT_NE(error.code(), 0);
    }
}

TEST_F(FileCoordinationTest, WriteAtomicallyGoesThroughADotNamedTemporaryFile) {
    fs::path target = shared / "Devices" / "state.tko";
    FileCoordination::writeAtomically(target, bytesOf("old"));
    std::vector<std::string> seenAtRename;
    Files::FaultInjection::setFailurePoint([&](std::string_view step, const fs::path &) {
        if (step == "rename") seenAtRename = namesIn(target.parent_path());
        return false;
    });
    FileCoordination::writeAtomically(target, bytesOf("new"));
    ASSERT_EQ(seenAtRename.size(), 2u);
    EXPECT_EQ(seenAtRename[1], "state.tko");
    EXPECT_EQ(seenAtRename[0].rfind(".state.tko.", 0), 0u) << seenAtRename[0];
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"state.tko"});
}

TEST_F(FileCoordinationTest, PublishNewWritesOnceAndNeverOverwrites) {
    for (bool linkFallback : {false, true}) {
        SCOPED_TRACE(linkFallback ? "link()" : "renameat2");
        FileCoordination::Testing::setRenameNoReplaceUnsupported(linkFallback);
        fs::path folder = shared / (linkFallback ? "link" : "rename") / "Devices" / "mac_a" / "Events";
        fs::path target = folder / "obj.tko";
        EXPECT_EQ(FileCoordination::publishNew(target, bytesOf("first")), FileCoordination::PublishResult::published);
        EXPECT_EQ(FileCoordination::publishNew(target, bytesOf("second")),
                  FileCoordination::PublishResult::alreadyExists);
        EXPECT_EQ(FileCoordination::publishNew(target, bytesOf("first")),
                  FileCoordination::PublishResult::alreadyExists);
        EXPECT_EQ(contents(target), "first");
        // A folder standing at the path counts as occupied too.
        fs::create_directory(folder / "dir.tko");
        EXPECT_EQ(FileCoordination::publishNew(folder / "dir.tko", bytesOf("x")),
                  FileCoordination::PublishResult::alreadyExists);
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"dir.tko", "obj.tko"})) << "no temporary file remains";
    }
}

TEST_F(FileCoordinationTest, PublishFailuresKeepErrnoAndLeaveNothingBehind) {
    Files::atomicWrite(shared / "plain", bytesOf("x"));
    try {
        FileCoordination::publishNew(shared / "plain" / "obj.tko", bytesOf("y"));
        ADD_FAILURE() << "publish below a plain file succeeded";
    } catch (const Files::FileError &error) {
        EXPECT_NE(error.code(), 0);
    }
    EXPECT_EQ(namesIn(shared), std::vector<std::string>{"plain"});
}

// Processes publishing one object at once: exactly one publishes, and the
// file holds that process's bytes.
TEST_F(FileCoordinationTest, ConcurrentPublishersInSeveralProcessesHaveOneWinner) {
    constexpr int processes = 4;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        fs::path target = shared / std::to_string(round) / "obj.tko";
        std::vector<std::unique_ptr<Child>> children;
        for (int index = 0; index < processes; ++index) {
            children.push_back(std::make_unique<Child>([target, index] {
                auto result = FileCoordination::publishNew(target, bytesOf("writer " + std::to_string(index)));
                return result == FileCoordination::PublishResult::published ? 0 : 1;
            }));
        }
        for (auto &child : children) child->start();
        int winners = 0, winner = -1;
        for (int index = 0; index < processes; ++index) {
            std::optional<int> code = children[index]->wait();
            ASSERT_TRUE(code == 0 || code == 1) << (code ? *code : -1);
            if (code == 0) ++winners, winner = index;
        }
        EXPECT_EQ(winners, 1);
        EXPECT_EQ(contents(target), "writer " + std::to_string(winner));
        EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"obj.tko"});
    }
}

// A scan that skips hidden names only ever sees complete files under their
// final names, while objects are published and a file is replaced over and over.
TEST_F(FileCoordinationTest, AScanNeverSeesAPartialFile) {
    constexpr std::size_t size = 64 * 1024;
    constexpr int objects = 60;
    auto fill = [](char value) { return Bytes(size, static_cast<std::uint8_t>(value)); };
    std::set<std::string> finalNames{"manifest.tko"};
    for (int index = 0; index < objects; ++index) finalNames.insert("obj" + std::to_string(index) + ".tko");

    std::atomic<bool> done{false};
    std::atomic<int> partial{0}, stray{0}, hiddenSeen{0}, scans{0};
    std::thread scanner([&] {
        while (!done.load()) {
            std::error_code error;
            for (fs::directory_iterator it(shared, error), end; !error && it != end; it.increment(error)) {
                std::string name = it->path().filename().string();
                if (name.front() == '.') {
                    ++hiddenSeen;
                    continue;
                }
                if (!finalNames.count(name)) {
                    ++stray;
                    continue;
                }
                Bytes bytes;
                try {
                    bytes = Files::readFile(it->path());
                } catch (const Files::FileError &) {
                    continue;
                }
                bool whole = bytes.size() == size && std::all_of(bytes.begin(), bytes.end(),
                                                                 [&](std::uint8_t b) { return b == bytes[0]; });
                if (!whole) ++partial;
            }
            ++scans;
        }
    });
    for (int index = 0; index < objects; ++index) {
        FileCoordination::publishNew(shared / ("obj" + std::to_string(index) + ".tko"),
                                     fill(static_cast<char>('a' + index % 26)));
        FileCoordination::writeAtomically(shared / "manifest.tko", fill(static_cast<char>('A' + index % 26)));
    }
    done = true;
    scanner.join();
    EXPECT_EQ(partial.load(), 0);
    EXPECT_EQ(stray.load(), 0) << "a temporary file showed under a visible name";
    EXPECT_GT(scans.load(), 0);
    RecordProperty("hiddenSeen", hiddenSeen.load());
    for (const std::string &name : namesIn(shared)) EXPECT_TRUE(finalNames.count(name)) << name;
}

}  // namespace
