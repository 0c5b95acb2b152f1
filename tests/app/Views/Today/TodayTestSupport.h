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
#include "app/Models/ZazarData.h"
#include "app/Timeline/TimelineDigest.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Uuid.h"
#include "support/HeavyDayFixture.h"
#include "support/WidgetTests.h"

namespace ZurevEdaveTest::Today {

// Day keys, short times and the "today" test read the Shanghai calendar. The
// shared day-key formatter keeps the zone it was first made in, which in a
// run of many tests in one process may be another test's.
inline void pinTimeZone() {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    if (ZurevEdaveMac::ZazarEntry::dateFormatter().timeZoneIdentifier() != "Asia/Shanghai")
        ZurevEdaveMac::ZazarEntry::resetDateFormatterForTesting();
}

inline QApplication &app() {
    pinTimeZone();
    return ZurevEdaveTest::widgetApplication();
}

using ZurevEdaveTest::screenshotPath;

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

// The day's digest of 2026-03-10 made from `fingerprint`, asking what each
// candidate item was.
inline ZurevEdaveMac::TimelineDigest digestOf(const std::string &fingerprint,
                                              const std::vector<std::string> &candidates) {
    ZurevEdaveMac::TimelineDigest digest;
    digest.dayKey = "2026-03-10";
    digest.sourceFingerprint = fingerprint;
    digest.overview = "写代码的一天";
    std::vector<ZurevEdaveMac::TimelineDigestClarification> questions;
    for (const std::string &candidate : candidates)
        questions.push_back({candidate, std::nullopt, "很长一段", "这段在做什么？", {}});
    digest.clarifications = questions;
    return digest;
}

}  // namespace ZurevEdaveTest::Today
