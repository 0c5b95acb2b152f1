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

namespace ZurevEdaveTest {
const std::string &testHome() { return gHome; }
}  // namespace ZurevEdaveTest

int main(int argc, char **argv) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zurevedave-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    gHome = pattern;
    setenv("CFFIXED_USER_HOME", gHome.c_str(), 1);
    setenv("TAVIK_ZAZAR_MAC_TEST_HOME", gHome.c_str(), 1);
    setenv("HOME", gHome.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(gHome, ignored);
    return result;
}
