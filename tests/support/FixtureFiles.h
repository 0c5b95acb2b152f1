#pragma once

// Reading the checked-in files of tests/fixtures.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/TestHome.h"

namespace ZurevEdaveTest {

// The whole text of tests/fixtures/<name>; a missing file fails the test.
inline std::string fixture(const std::string &name) {
    const std::string path = fixtureDir() + "/" + name;
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace ZurevEdaveTest
