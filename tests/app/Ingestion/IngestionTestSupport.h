#pragma once

// Shared by the ingestion tests: a pinned time zone (day keys and local
// midnights depend on it), local moments by wall-clock text, and a test
// folder per test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/Models/ZazarData.h"
#include "platform/Calendar.h"
#include "platform/DateFormat.h"
#include "platform/Uuid.h"
#include "support/ScopedEnv.h"
#include "support/TestHome.h"

namespace IngestionTest {

inline constexpr const char *zone = "Asia/Shanghai";

// Every test runs in Asia/Shanghai, with the frozen day-key formatter reset.
class ZoneTest : public ::testing::Test {
protected:
    ZoneTest() : tz_("TZ", std::string(zone)) { ZurevEdaveMac::ZazarEntry::resetDateFormatterForTesting(); }
    ~ZoneTest() override { ZurevEdaveMac::ZazarEntry::resetDateFormatterForTesting(); }

    // A fresh folder under the test home.
    std::filesystem::path freshFolder(const std::string &name) const {
        const std::filesystem::path folder = std::filesystem::path(ZurevEdaveTest::testHome()) / "ingestion" /
                                             (name + "-" + ZurevEdavePlatform::Uuid::random().uuidString());
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    ZurevEdaveTest::ScopedEnv tz_;
};

// "yyyy-MM-dd HH:mm:ss" (optionally ".SSS") in Asia/Shanghai.
inline ZurevEdavePlatform::Date local(const std::string &text) {
    const bool fraction = text.find('.') != std::string::npos;
    auto date = ZurevEdavePlatform::DateFormat::parse(
        text, fraction ? "yyyy-MM-dd HH:mm:ss.SSS" : "yyyy-MM-dd HH:mm:ss", "en_US_POSIX", zone);
    EXPECT_TRUE(date.has_value()) << text;
    return date.value_or(ZurevEdavePlatform::Date());
}

}  // namespace IngestionTest
