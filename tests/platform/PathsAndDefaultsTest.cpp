#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "support/HoldGate.h"
#include "support/ScopedEnv.h"
#include "support/TestHome.h"

namespace {

using namespace ZurevEdavePlatform;
using ZurevEdaveTest::ScopedEnv;
namespace fs = std::filesystem;
using Env = std::optional<std::string>;

// ---- Paths ----

struct PathsCase {
    const char *name;
    Env fixedHome, home, dataHome;
    std::string expectedHome, expectedSupport;  // "<passwd>" for the password database's home
};

class PathsTest : public testing::TestWithParam<PathsCase> {};

std::string passwdHome() { return getpwuid(getuid())->pw_dir; }

TEST_P(PathsTest, HomeAndApplicationSupportFollowTheEnvironment) {
    const PathsCase &c = GetParam();
    ScopedEnv fixed("CFFIXED_USER_HOME", c.fixedHome);
    ScopedEnv home("HOME", c.home);
    ScopedEnv data("XDG_DATA_HOME", c.dataHome);
    auto resolve = [](std::string text) {
        const std::string marker = "<passwd>";
        if (text.compare(0, marker.size(), marker) == 0) text.replace(0, marker.size(), passwdHome());
        return fs::path(text);
    };
    EXPECT_EQ(Paths::home(), resolve(c.expectedHome));
    EXPECT_EQ(Paths::applicationSupport(), resolve(c.expectedSupport));
    EXPECT_EQ(Paths::storeFolder(), resolve(c.expectedSupport) / "ZurevEdaveMac");
}

INSTANTIATE_TEST_SUITE_P(
    Environments, PathsTest,
    testing::Values(
        PathsCase{"fixedHomeWins", "/iso", "/real", std::nullopt, "/iso", "/iso/.local/share"},
        PathsCase{"fixedHomeIgnoresXdg", "/iso", "/real", "/real/data", "/iso", "/iso/.local/share"},
        PathsCase{"emptyFixedHomeFallsBack", "", "/real", "/real/data", "/real", "/real/data"},
        PathsCase{"relativeXdgIgnored", std::nullopt, "/real", "data", "/real", "/real/.local/share"},
        PathsCase{"emptyXdgIgnored", std::nullopt, "/real", "", "/real", "/real/.local/share"},
        PathsCase{"passwordDatabase", std::nullopt, std::nullopt, std::nullopt, "<passwd>",
                  "<passwd>/.local/share"},
        PathsCase{"emptyHomeUsesPasswordDatabase", std::nullopt, "", "/x/data", "<passwd>", "/x/data"}),
    [](const testing::TestParamInfo<PathsCase> &info) { return std::string(info.param.name); });

TEST(PathsTemporaryTest, TemporaryFoldersFollowTmpdir) {
    struct Case {
        Env tmpdir;
        fs::path directory;
        std::vector<fs::path> folders;
    };
    const Case cases[] = {
        {std::nullopt, "/tmp", {"/tmp", "/var/tmp"}},
        {"relative/tmp", "/tmp", {"/tmp", "/var/tmp"}},
        {"/tmp/", "/tmp", {"/tmp", "/var/tmp"}},
        {"/scratch/run", "/scratch/run", {"/scratch/run", "/tmp", "/var/tmp"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(Paths::temporaryDirectory(), c.directory);
        EXPECT_EQ(Paths::temporaryFolders(), c.folders);
    }
}

// ---- UserDefaults ----

bool waitUntil(const std::function<bool()> &done) {
    for (int tries = 0; tries < 2000; ++tries) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The disk under one file, holding each of its writes at the sync until
// released, as a busy disk does; a held write lets go by itself after a few
// seconds and says so.
class HeldDisk {
public:
    explicit HeldDisk(fs::path file) {
        Files::FaultInjection::setFailurePoint(
            [this, file = std::move(file)](std::string_view step, const fs::path &path) {
                if (step == "fsync" && path == file) gate_.arrive();
                return false;
            });
    }
    ~HeldDisk() {
        release();
        Files::FaultInjection::setFailurePoint(nullptr);
    }
    void release() { gate_.release(); }
    bool waitForWrites(int count) { return gate_.waitForArrivals(count); }
    int writes() { return gate_.arrivals(); }
    bool timedOut() { return gate_.timedOut(); }

private:
    ZurevEdaveTest::HoldGate gate_{std::chrono::seconds(3)};
};

class FileUserDefaultsTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(ZurevEdaveTest::testHome()) / "defaults" /
                 testing::UnitTest::GetInstance()->current_test_info()->name() / "store";
        fs::remove_all(folder.parent_path());
        file = folder / "UserDefaults.json";
    }
    void TearDown() override { Files::FaultInjection::setFailurePoint(nullptr); }

    static unsigned mode(const fs::path &path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    fs::path folder, file;
};

TEST_F(FileUserDefaultsTest, ValuesKeepTheirTypesThroughAReload) {
    const UserDefaultsValue::Array list{std::int64_t(1), 2.5, "x", true};
    const UserDefaultsValue::Dictionary map{{"count", 3}, {"ratio", 1.0}, {"nested", UserDefaultsValue::Array{}}};
    {
        FileUserDefaults defaults(file);
        defaults.set("int", 1);
        defaults.set("double", 1.0);
        defaults.set("bool", true);
        defaults.set("appearance.palette", "forest");
        defaults.set("bytes", Bytes{0, 1, 254, 255});
        defaults.set("list", list);
        defaults.set("map", map);
        defaults.set("min", std::numeric_limits<std::int64_t>::min());
        defaults.set("max", std::numeric_limits<std::int64_t>::max());
        defaults.set("tenth", 0.1);
        defaults.set("negativeZero", -0.0);
        defaults.set("infinity", -std::numeric_limits<double>::infinity());
        defaults.set("nan", std::numeric_limits<double>::quiet_NaN());
        defaults.set("unicode", "日记 ✓");
    }
    FileUserDefaults reloaded(file);

    EXPECT_EQ(reloaded.integerValue("int"), 1);
    EXPECT_EQ(reloaded.doubleValue("int"), 1.0);
    EXPECT_EQ(reloaded.integerValue("double"), std::nullopt);
    ASSERT_NE(reloaded.get("double")->as<double>(), nullptr);
    EXPECT_EQ(reloaded.doubleValue("double"), 1.0);
    EXPECT_EQ(reloaded.boolValue("bool"), true);
    EXPECT_EQ(reloaded.doubleValue("bool"), std::nullopt);
    EXPECT_EQ(reloaded.integerValue("bool"), std::nullopt);
    EXPECT_EQ(reloaded.boolValue("int"), std::nullopt);
    EXPECT_EQ(reloaded.stringValue("appearance.palette"), "forest");
    EXPECT_EQ(reloaded.doubleValue("appearance.palette"), std::nullopt);
    EXPECT_EQ(reloaded.bytesValue("bytes"), (Bytes{0, 1, 254, 255}));
    EXPECT_EQ(reloaded.stringValue("bytes"), std::nullopt);
    EXPECT_EQ(reloaded.get("list"), UserDefaultsValue(list));
    EXPECT_EQ(reloaded.get("map"), UserDefaultsValue(map));
    EXPECT_EQ(reloaded.integerValue("min"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(reloaded.integerValue("max"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(reloaded.doubleValue("tenth"), 0.1);
    ASSERT_TRUE(reloaded.doubleValue("negativeZero"));
    EXPECT_TRUE(std::signbit(*reloaded.doubleValue("negativeZero")));
    EXPECT_EQ(reloaded.doubleValue("infinity"), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(reloaded.doubleValue("nan").value_or(0)));
    EXPECT_EQ(reloaded.stringValue("unicode"), "日记 ✓");
    EXPECT_EQ(reloaded.get("absent"), std::nullopt);
    EXPECT_EQ(reloaded.keys().size(), 14u);
}

TEST_F(FileUserDefaultsTest, WritesAPrivateFileAndPersistsRemoval) {
    FileUserDefaults defaults(file);
    EXPECT_TRUE(defaults.keys().empty());
    EXPECT_FALSE(Files::fileExists(file));  // a missing file is an empty store, not written until a change

    defaults.set("activity.enabled", true);
    defaults.set("memory.query", "walk");
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(file), 0600u);

    defaults.remove("activity.enabled");
    defaults.remove("never.set");
    EXPECT_TRUE(defaults.synchronize());
    FileUserDefaults reloaded(file);
    EXPECT_EQ(reloaded.keys(), std::vector<std::string>{"memory.query"});
}

TEST_F(FileUserDefaultsTest, ACorruptFileIsKeptAsideOnce) {
    const char *contents[] = {"{\"a\": {\"integer\": ", "{\"a\": 1}", "[]", "{\"a\": {\"integer\": 1.5}}", ""};
    for (const char *content : contents) {
        SCOPED_TRACE(content);
        fs::remove_all(folder);
        Files::makePrivateDirectory(folder);
        Files::atomicWrite(file, bytesOf(content));

        FileUserDefaults defaults(file);
        EXPECT_TRUE(defaults.keys().empty());
        fs::path aside = folder / "UserDefaults.json.corrupt";
        EXPECT_EQ(Files::readFile(aside), bytesOf(content));
        EXPECT_FALSE(Files::fileExists(file));

        defaults.set("k", 2);
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_EQ(Files::readFile(aside), bytesOf(content));
        EXPECT_EQ(FileUserDefaults(file).integerValue("k"), 2);
    }
}

TEST_F(FileUserDefaultsTest, AFailedWriteIsRetriedBySynchronize) {
    FileUserDefaults defaults(file);
    defaults.set("a", 1);
    EXPECT_TRUE(defaults.synchronize());
    Files::FaultInjection::setFailurePoint([](std::string_view step, const fs::path &) { return step == "rename"; });
    defaults.set("b", 2);
    EXPECT_EQ(defaults.integerValue("b"), 2);  // kept in memory
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(FileUserDefaults(file).integerValue("b"), std::nullopt);

    Files::FaultInjection::setFailurePoint(nullptr);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(FileUserDefaults(file).integerValue("b"), 2);
}

TEST_F(FileUserDefaultsTest, TheSameValueIsNotWrittenAgainUnlessTheLastWriteFailed) {
    const auto inode = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        return info.st_ino;
    };
    FileUserDefaults defaults(file);
    defaults.set("a", 1);
    EXPECT_TRUE(defaults.synchronize());
    const auto written = inode();
    defaults.set("a", 1);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(FileUserDefaults(file).integerValue("a"), 1);
    EXPECT_EQ(inode(), written);  // every write replaces the file
    defaults.set("a", 2);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_NE(inode(), written);
    EXPECT_EQ(FileUserDefaults(file).integerValue("a"), 2);

    Files::FaultInjection::setFailurePoint([](std::string_view step, const fs::path &) { return step == "rename"; });
    defaults.set("b", 3);
    // The failed write has run before the fault goes.
    EXPECT_FALSE(defaults.synchronize());
    Files::FaultInjection::setFailurePoint(nullptr);
    defaults.set("b", 3);
    // Written again by the change itself, not by a synchronize().
    ASSERT_TRUE(waitUntil([&] { return FileUserDefaults(file).integerValue("b") == 3; }));
}

// A day moved, a page chosen: the change is read back at once and its caller
// never waits for the disk; what changes while a write waits goes into one
// write after it.
TEST_F(FileUserDefaultsTest, AChangeReturnsWhileItsWriteWaitsForTheDiskAndChangesMeanwhileGoTogether) {
    HeldDisk disk(file);
    FileUserDefaults defaults(file);
    defaults.set("day", 1);
    ASSERT_TRUE(disk.waitForWrites(1));
    for (int day = 2; day <= 20; ++day) defaults.set("day", day);
    defaults.set("page", "memory");
    defaults.remove("never.set");
    EXPECT_EQ(defaults.integerValue("day"), 20);
    EXPECT_EQ(defaults.stringValue("page"), "memory");
    EXPECT_EQ(disk.writes(), 1);
    EXPECT_FALSE(disk.timedOut());

    disk.release();
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_FALSE(disk.timedOut());
    // The held write, one for every change since, and at most one of synchronize().
    EXPECT_LE(disk.writes(), 3);
    FileUserDefaults reader(file);
    EXPECT_EQ(reader.integerValue("day"), 20);
    EXPECT_EQ(reader.stringValue("page"), "memory");
}

// A store that goes while its write waits for the disk leaves its last change
// in the file for the next start.
TEST_F(FileUserDefaultsTest, TheLastChangeReachesTheFileWhenTheStoreGoesDuringAWrite) {
    HeldDisk disk(file);
    std::thread release;
    {
        FileUserDefaults defaults(file);
        defaults.set("day", 1);
        ASSERT_TRUE(disk.waitForWrites(1));
        defaults.set("day", 2);
        release = std::thread([&disk] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            disk.release();
        });
    }
    release.join();
    EXPECT_FALSE(disk.timedOut());
    EXPECT_EQ(FileUserDefaults(file).integerValue("day"), 2);
}

TEST(InMemoryUserDefaultsTest, StoresTypedValues) {
    InMemoryUserDefaults defaults;
    defaults.set("ratio", 2);
    defaults.set("flag", false);
    defaults.set("name", std::string("n"));
    EXPECT_EQ(defaults.doubleValue("ratio"), 2.0);
    EXPECT_EQ(defaults.boolValue("flag"), false);
    EXPECT_EQ(defaults.doubleValue("flag"), std::nullopt);
    EXPECT_EQ(defaults.keys(), (std::vector<std::string>{"flag", "name", "ratio"}));
    defaults.set("ratio", 0.5);
    EXPECT_EQ(defaults.integerValue("ratio"), std::nullopt);
    defaults.remove("ratio");
    EXPECT_EQ(defaults.get("ratio"), std::nullopt);
}

TEST(StandardUserDefaultsTest, FileStoreUnderTheHomeUnlessReplaced) {
    EXPECT_EQ(FileUserDefaults::defaultPath(),
              fs::path(ZurevEdaveTest::testHome()) / ".local/share/ZurevEdaveMac/UserDefaults.json");

    auto memory = std::make_shared<InMemoryUserDefaults>();
    UserDefaults::setStandard(memory);
    EXPECT_EQ(UserDefaults::standard(), memory);
    UserDefaults::standard()->set("x", 1);
    EXPECT_EQ(memory->integerValue("x"), 1);

    UserDefaults::setStandard(nullptr);
    auto standard = UserDefaults::standard();
    auto *file = dynamic_cast<FileUserDefaults *>(standard.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), FileUserDefaults::defaultPath());
    EXPECT_EQ(UserDefaults::standard(), standard);
}

}  // namespace
