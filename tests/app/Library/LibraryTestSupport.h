#pragma once

// Shared by the library tests: an application object for the event loop, a
// pinned time zone, a fresh folder per test, local moments by wall-clock
// text, and diary days.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/Models/ZazarData.h"
#include "platform/Calendar.h"
#include "platform/DateFormat.h"
#include "platform/Uuid.h"
#include "support/ScopedEnv.h"
#include "support/EventLoop.h"
#include "support/TestHome.h"

namespace LibraryTest {

inline constexpr const char *zone = "Asia/Shanghai";

using ZurevEdaveTest::ensureApplication;
using ZurevEdaveTest::spinUntil;

// "yyyy-MM-dd HH:mm:ss" in Asia/Shanghai.
inline ZurevEdavePlatform::Date local(const std::string &text) {
    auto date = ZurevEdavePlatform::DateFormat::parse(text, "yyyy-MM-dd HH:mm:ss", "en_US_POSIX", zone);
    EXPECT_TRUE(date.has_value()) << text;
    return date.value_or(ZurevEdavePlatform::Date());
}

inline ZurevEdaveMac::ZazarEntry day(const std::string &date, std::optional<double> score = std::nullopt,
                                     std::optional<std::string> overview = std::nullopt) {
    ZurevEdaveMac::ZazarEntry entry;
    entry.pageID = "page-" + date;
    entry.date = date;
    entry.score = score;
    entry.overview = std::move(overview);
    return entry;
}

class ZoneTest : public ::testing::Test {
protected:
    ZoneTest() : tz_("TZ", std::string(zone)) {
        ensureApplication();
        ZurevEdaveMac::ZazarEntry::resetDateFormatterForTesting();
    }
    ~ZoneTest() override { ZurevEdaveMac::ZazarEntry::resetDateFormatterForTesting(); }

    std::filesystem::path freshFolder(const std::string &name) const {
        const std::filesystem::path folder = std::filesystem::path(ZurevEdaveTest::testHome()) / "library" /
                                             (name + "-" + ZurevEdavePlatform::Uuid::random().uuidString());
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    ZurevEdaveTest::ScopedEnv tz_;
};

}  // namespace LibraryTest
