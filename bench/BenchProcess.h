#pragma once

// What every benchmark program measures with and runs in: the calling
// thread's processor time, and one widget application drawing offscreen
// unless the environment names a platform.

#include <QApplication>

#include <cstdlib>
#include <ctime>
#include <string>

namespace BenchProcess {

inline double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Makes the process's application at the first call; `program` names it.
inline void ensureOffscreenApplication(const char *program) {
    if (QCoreApplication::instance() != nullptr) return;
    static std::string name = program;
    static int argc = 1;
    static char *argv[] = {name.data(), nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);
}

// For programs whose data ends at the present moment: the process's zone is
// one where it is now between 18:00 and 19:00, so today holds about eighteen
// hours of use whatever the hour of the run. A day filled up to now holds its
// 3,000 sessions within minutes just after midnight, and none a minute after.
inline void runInTheEvening() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    int hoursEast = 18 - utc.tm_hour;
    if (hoursEast > 12) hoursEast -= 24;
    // "Etc/GMT-8" is eight hours east of UTC.
    std::string zone = "Etc/GMT";
    if (hoursEast != 0) zone += (hoursEast > 0 ? "-" : "+") + std::to_string(hoursEast > 0 ? hoursEast : -hoursEast);
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

}  // namespace BenchProcess
