#pragma once

#include <string>

namespace ZurevEdaveTest {
// The temporary home folder of this test process (CFFIXED_USER_HOME and
// TAVIK_ZAZAR_MAC_TEST_HOME; HOME names a sibling folder); removed when the
// process ends.
const std::string &testHome();
// The project's source folder and its test fixture folder.
std::string sourceDir();
std::string fixtureDir();
}  // namespace ZurevEdaveTest
