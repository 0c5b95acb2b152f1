#pragma once

// A synthetic heavy day of one user, deterministic for a given size: Mac
// sessions back to back with short pauses, phone sessions overlapping them,
// quick notes, place markers, annotations on some Mac sessions and browser
// visits. Timeline tests and benchmarks build their days from it.

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/Capture/ActivityStore.h"
#include "app/Models/ActivitySession.h"
#include "app/Models/DailyCaptureRecord.h"
#include "app/Models/TimelineAnnotation.h"
#include "app/Models/UserState.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace ZurevEdaveTest {

struct HeavyDaySize {
    int macSessions = 3000;
    int phoneSessions = 1000;
    int notes = 100;
    int markers = 300;
    int annotations = 200;
    int visits = 2000;
};

struct HeavyDay {
    ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::withTimeZone("Asia/Shanghai");
    ZurevEdavePlatform::Date date;  // noon of the day
    std::vector<ZurevEdaveMac::ActivitySession> sessions;
    std::vector<ZurevEdaveMac::QuickCapture> captures;
    std::vector<ZurevEdaveMac::ActivityTimelinePlaceMarker> placeMarkers;
    std::map<std::string, ZurevEdaveMac::TimelineAnnotation> annotations;
    std::vector<ZurevEdaveMac::ChromeVisit> visits;
};

// A UUID whose last twelve digits carry `serial` and whose first group names the record kind.
inline ZurevEdavePlatform::Uuid fixtureUuid(std::uint32_t kind, std::uint64_t serial) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012llX", kind, static_cast<unsigned long long>(serial));
    return *ZurevEdavePlatform::Uuid::parse(text);
}

inline HeavyDay makeHeavyDay(const HeavyDaySize &size = {}) {
    using ZurevEdaveMac::ActivitySession;
    HeavyDay day;
    const ZurevEdavePlatform::Date start = *day.calendar.parseDayKey("2026-03-10");
    day.date = start.addingSeconds(12 * 3600);
    std::mt19937 random(20260310);
    const char *apps[][3] = {{"Xcode", "com.apple.dt.Xcode", "工作"},   {"终端", "com.apple.Terminal", "工作"},
                             {"Safari", "com.apple.Safari", "学习"},    {"备忘录", "com.apple.Notes", "创作"},
                             {"微信", "com.tencent.xinWeChat", "沟通"}, {"音乐", "com.apple.Music", "娱乐"}};
    const double slot = 86400.0 / std::max(size.macSessions, 1);
    for (int i = 0; i < size.macSessions; ++i) {
        const auto &app = apps[(i / 3 + random() % 2) % 6];
        const double from = i * slot;
        // Mostly short switches, now and then one that fills its slot.
        const double length = (i % 7 == 0) ? slot : slot * (0.3 + 0.6 * (random() % 100) / 100.0);
        ActivitySession session;
        session.id = fixtureUuid(1, static_cast<std::uint64_t>(i));
        session.appName = app[0];
        session.bundleID = app[1];
        session.category = app[2];
        if (i % 4 == 0) session.windowTitle = "文稿 " + std::to_string(i);
        session.start = start.addingSeconds(from);
        session.end = start.addingSeconds(from + length);
        day.sessions.push_back(std::move(session));
    }
    const double phoneSlot = 86400.0 / std::max(size.phoneSessions, 1);
    for (int i = 0; i < size.phoneSessions; ++i) {
        ActivitySession session;
        session.id = fixtureUuid(2, static_cast<std::uint64_t>(i));
        session.appName = i % 2 ? "小红书" : "微信";
        session.bundleID = i % 2 ? "com.xingin.discover" : "com.tencent.xin";
        session.category = i % 2 ? "娱乐" : "沟通";
        session.originDeviceID = "iphone_5b0c4d7e-96a1-4f2e-9d55-3c1f0a7b2e11";
        session.evidenceQuality = "1";
        session.endReason = "inferredNextApp";
        session.start = start.addingSeconds(i * phoneSlot + 5);
        session.end = session.start.addingSeconds(phoneSlot * 0.5);
        day.sessions.push_back(std::move(session));
    }
    for (int i = 0; i < size.notes; ++i) {
        ZurevEdaveMac::QuickCapture note;
        note.id = fixtureUuid(3, static_cast<std::uint64_t>(i));
        note.text = "想到一件事 " + std::to_string(i);
        note.createdAt = start.addingSeconds(i * (86400.0 / std::max(size.notes, 1)) + 17);
        if (i % 3 == 0) note.tag = "想法";
        day.captures.push_back(std::move(note));
    }
    for (int i = 0; i < size.markers; ++i) {
        day.placeMarkers.push_back({fixtureUuid(4, static_cast<std::uint64_t>(i)),
                                    start.addingSeconds(i * (86400.0 / std::max(size.markers, 1)) + 31),
                                    i % 2 ? "公司" : "家", "停留", "iphone_5b0c4d7e-96a1-4f2e-9d55-3c1f0a7b2e11"});
    }
    const int step = size.annotations > 0 ? std::max(size.macSessions / size.annotations, 1) : 0;
    for (int i = 0; i < size.annotations && step > 0 && i * step < size.macSessions; ++i) {
        ZurevEdaveMac::TimelineAnnotation annotation;
        annotation.note = "说明 " + std::to_string(i);
        annotation.isReviewed = i % 2 == 0;
        annotation.updatedAt = start;
        day.annotations[*ZurevEdaveMac::TimelineAnnotation::key(day.sessions[i * step])] = annotation;
    }
    for (int i = 0; i < size.visits; ++i) {
        ZurevEdaveMac::ChromeVisit visit;
        visit.url = "https://example.com/page/" + std::to_string(i);
        visit.title = "页面 " + std::to_string(i);
        visit.visitedAt = start.addingSeconds(i * (86400.0 / std::max(size.visits, 1)));
        visit.domain = "example.com";
        day.visits.push_back(std::move(visit));
    }
    return day;
}

}  // namespace ZurevEdaveTest
