#pragma once

// A folder of the running test's own in the test home, so each test starts
// from nothing and never sees what another left behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestHome.h"

namespace ZurevEdaveTest {

// <test home>/<area>/<test name>, not yet touched.
inline std::filesystem::path testFolderPath(const std::string &area) {
    return std::filesystem::path(testHome()) / area / ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// <test home>/<area>/<test name>, emptied of what an earlier run left.
inline std::filesystem::path freshTestFolder(const std::string &area) {
    const std::filesystem::path folder = testFolderPath(area);
    std::filesystem::remove_all(folder);
    return folder;
}

// The same folder, emptied and made.
inline std::filesystem::path madeTestFolder(const std::string &area) {
    const std::filesystem::path folder = freshTestFolder(area);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace ZurevEdaveTest
