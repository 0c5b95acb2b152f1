#pragma once

// A fact store of its own for each test, in the test home.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/Storage/V2Store.h"
#include "support/TestHome.h"

namespace ZurevEdaveTest {

inline std::unique_ptr<ZurevEdaveMac::V2Store> openAnalysisTestStore(const std::string &area) {
    static const ZurevEdaveCore::TavikDeviceID device("mac_3c3c3c3c-0000-4000-8000-000000000001");
    std::filesystem::path folder =
        std::filesystem::path(testHome()) / area / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
    return std::make_unique<ZurevEdaveMac::V2Store>(folder / "tavik-v2.db", device);
}

}  // namespace ZurevEdaveTest
