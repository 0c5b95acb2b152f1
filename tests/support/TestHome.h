#pragma once

#include <string>

namespace ZurevEdaveTest {
// The temporary home folder of this test process (CFFIXED_USER_HOME and
// TAVIK_ZAZAR_MAC_TEST_HOME; HOME names a sibling folder); removed when the
// process ends.
const std::string &testHome();
}  // namespace ZurevEdaveTest
