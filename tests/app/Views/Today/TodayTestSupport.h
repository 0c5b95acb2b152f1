#pragma once

// Shared pieces of the Today page tests: the time zone they pin, the
// application object, and small builders of sessions and timeline items.

#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <ctime>
#include <string>

#include "app/Models/ActivitySession.h"
#include "app/Timeline/ActivityTimeline.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Uuid.h"
#include "support/HeavyDayFixture.h"

namespace ZurevEdaveTest::Today {

// Day keys, short times and the "today" test read the Shanghai calendar.
inline void pinTimeZone() {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
}

inline QApplication &app() {
    pinTimeZone();
    static int argc = 1;
    static char name[] = "AppViewsTests";
    static char *argv[] = {name, nullptr};
    if (auto *existing = qobject_cast<QApplication *>(QCoreApplication::instance())) return *existing;
    static QApplication *instance = new QApplication(argc, argv);
    return *instance;
}

// Where a person looks at the page: build/screenshots unless the run says otherwise.
inline QString screenshotPath(const QString &name) {
    QString dir = qEnvironmentVariable("ZE_SCREENSHOT_DIR");
    if (dir.isEmpty()) dir = QStringLiteral("build/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

inline ZurevEdavePlatform::Calendar shanghai() {
    return ZurevEdavePlatform::Calendar::withTimeZone("Asia/Shanghai");
}

// hh:mm of 2026-03-10 in Shanghai.
inline ZurevEdavePlatform::Date at(int hour, int minute = 0, const std::string &day = "2026-03-10") {
    return shanghai().parseDayKey(day)->addingSeconds(hour * 3600.0 + minute * 60.0);
}

inline ZurevEdaveMac::ActivitySession session(std::uint64_t serial, const std::string &app, const std::string &category,
                                              ZurevEdavePlatform::Date start, double seconds,
                                              std::optional<std::string> title = std::nullopt) {
    ZurevEdaveMac::ActivitySession s;
    s.id = fixtureUuid(0x5E55, serial);
    s.appName = app;
    s.bundleID = "com.example." + std::to_string(serial % 7);
    s.windowTitle = std::move(title);
    s.category = category;
    s.start = start;
    s.end = start.addingSeconds(seconds);
    return s;
}

// An activity item of the given sessions, spanning their first start to their last end.
inline ZurevEdaveMac::ActivityTimelineItem item(const std::string &id,
                                                std::vector<ZurevEdaveMac::ActivitySession> sessions) {
    ZurevEdaveMac::ActivityTimelineItem row;
    row.id = id;
    row.kind = ZurevEdaveMac::ActivityTimelineItem::Kind::activity;
    row.start = sessions.front().start;
    row.end = sessions.back().end;
    row.sessions = std::move(sessions);
    return row;
}

}  // namespace ZurevEdaveTest::Today
