// Every test process runs with its own temporary home: the application's data
// folder, keychain file store and user defaults all resolve under it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestHome.h"

namespace {
std::string gHome;
}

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

int main(int argc, char **argv) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zurevedave-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    // The redirected home and a separate stand-in for the user's HOME: a test
    // process counts as isolated only when the two differ.
    const std::filesystem::path base = pattern;
    gHome = (base / "home").string();
    const std::string outside = (base / "outside").string();
    std::filesystem::create_directories(gHome);
    std::filesystem::create_directories(outside);
    setenv("CFFIXED_USER_HOME", gHome.c_str(), 1);
    setenv("TAVIK_ZAZAR_MAC_TEST_HOME", gHome.c_str(), 1);
    setenv("HOME", outside.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Defaults for runs outside ctest (a test binary started by hand).
    if (std::getenv("ZE_FIXTURE_DIR") == nullptr) setenv("ZE_FIXTURE_DIR", ZE_DEFAULT_FIXTURE_DIR, 1);
    if (std::getenv("ZE_SCREENSHOT_DIR") == nullptr) setenv("ZE_SCREENSHOT_DIR", ZE_DEFAULT_SCREENSHOT_DIR, 1);

    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return result;
}
