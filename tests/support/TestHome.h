#pragma once

#include <string>

namespace ZurevEdaveTest {
// The temporary home folder of this test process (also CFFIXED_USER_HOME,
// TAVIK_ZAZAR_MAC_TEST_HOME and HOME); removed when the process ends.
const std::string &testHome();
}  // namespace ZurevEdaveTest
