#pragma once

// The private home of a diary benchmark program: a fresh temporary folder
// that the store's key, files and defaults stay in, the application object,
// and no built-in snapshot. Made once, on first use.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QCoreApplication>

#include "app/Diary/ZazarStore.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

namespace DiaryBenchHome {

inline const std::filesystem::path &root(const char *program) {
    static const std::filesystem::path made = [program] {
        std::string pattern =
            (ZurevEdavePlatform::Paths::temporaryDirectory() / (std::string(program) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        setenv("CFFIXED_USER_HOME", pattern.c_str(), 1);
        setenv("TAVIK_ZAZAR_MAC_TEST_HOME", pattern.c_str(), 1);
        ZurevEdavePlatform::UserDefaults::setStandard(std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>());
        static int argc = 1;
        static std::string name = program;
        static char *argv[] = {name.data(), nullptr};
        new QCoreApplication(argc, argv);
        ZurevEdaveMac::ZazarStore::setBundledSnapshotPath(std::filesystem::path(pattern) /
                                                          "no-built-in-snapshot.json");
        return std::filesystem::path(pattern);
    }();
    return made;
}

// The journal entry of the history's `day`-th day, written at `at`.
inline ZurevEdaveMac::EntryOverride journalEntry(ZurevEdavePlatform::Date at, int day) {
    ZurevEdaveMac::EntryOverride entry;
    entry.overview = "今天写了代码，下午去图书馆读书，晚上和朋友散步，聊了很久。第 " + std::to_string(day) + " 天。";
    entry.mood = 70;
    entry.updatedAt = ZurevEdavePlatform::Date(std::floor(at.secondsSince2001()));
    return entry;
}

}  // namespace DiaryBenchHome
