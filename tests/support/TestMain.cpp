// Every test runs with its own temporary home: the application's data folder,
// keychain file store and user defaults all resolve under it. One process runs
// many tests (a whole suite), so the home is made afresh before each test and
// removed after it, as if every test had a process of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/UserDefaults.h"
#include "support/TestHome.h"

namespace {
std::filesystem::path gBase;
std::string gHome;
int gTestNumber = 0;
}  // namespace

// fontconfig keeps its caches until exit; any test that lays out text would
// otherwise fail the leak check on them.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace ZurevEdaveTest {
const std::string &testHome() { return gHome; }
std::string sourceDir() { return ZE_DEFAULT_SOURCE_DIR; }
std::string fixtureDir() {
    const char *dir = std::getenv("ZE_FIXTURE_DIR");
    return dir != nullptr ? std::string(dir) : std::string(ZE_DEFAULT_FIXTURE_DIR);
}
}  // namespace ZurevEdaveTest

namespace {

std::filesystem::path currentTestFolder() {
    return gBase / ("test-" + std::to_string(gTestNumber));
}

// The redirected home and a separate stand-in for the user's HOME: a test
// counts as isolated only when the two differ. The process-wide user defaults
// are dropped so the next use opens the new home's file.
void enterFreshHome() {
    ++gTestNumber;
    const std::filesystem::path folder = currentTestFolder();
    gHome = (folder / "home").string();
    const std::string outside = (folder / "outside").string();
    std::filesystem::create_directories(gHome);
    std::filesystem::create_directories(outside);
    setenv("CFFIXED_USER_HOME", gHome.c_str(), 1);
    setenv("TAVIK_ZAZAR_MAC_TEST_HOME", gHome.c_str(), 1);
    setenv("HOME", outside.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
}

void leaveHome() {
    ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(currentTestFolder(), ignored);
}

class FreshHomePerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { enterFreshHome(); }
    void OnTestEnd(const ::testing::TestInfo &) override { leaveHome(); }
};

}  // namespace

int main(int argc, char **argv) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zurevedave-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    gBase = pattern;
    // A home for work done outside any test (listing, suite set-up).
    enterFreshHome();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Defaults for runs outside ctest (a test binary started by hand).
    if (std::getenv("ZE_FIXTURE_DIR") == nullptr) setenv("ZE_FIXTURE_DIR", ZE_DEFAULT_FIXTURE_DIR, 1);
    if (std::getenv("ZE_SCREENSHOT_DIR") == nullptr) setenv("ZE_SCREENSHOT_DIR", ZE_DEFAULT_SCREENSHOT_DIR, 1);

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
    int result = RUN_ALL_TESTS();
    ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(gBase, ignored);
    return result;
}
