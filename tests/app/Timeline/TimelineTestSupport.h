#pragma once

// Small builders for timeline tests: sessions, notes and markers on one fixed
// day in Asia/Shanghai, addressed by clock time.

#include <optional>
#include <string>
#include <vector>

#include "app/Timeline/ActivityTimeline.h"
#include "support/HeavyDayFixture.h"

namespace TimelineTest {

using ZurevEdaveMac::ActivitySession;
using ZurevEdaveMac::ActivityTimeline;
using ZurevEdaveMac::ActivityTimelineItem;
using ZurevEdaveMac::QuickCapture;
using ZurevEdaveMac::TimelineAnnotation;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

inline const Calendar &calendar() {
    static const Calendar value = Calendar::withTimeZone("Asia/Shanghai");
    return value;
}
inline Date dayStart() {
    return *calendar().parseDayKey("2026-03-10");
}
// Clock time on the day; hours past 24 run into the next day, negative ones into the day before.
inline Date at(int hour, int minute = 0, double second = 0) {
    return dayStart().addingSeconds(hour * 3600.0 + minute * 60.0 + second);
}

inline ActivitySession session(int serial, Date start, Date end, std::string category = "工作",
                               std::string app = "Xcode", std::optional<std::string> title = std::nullopt,
                               std::string bundle = "") {
    ActivitySession value;
    value.id = ZurevEdaveTest::fixtureUuid(0xA, static_cast<std::uint64_t>(serial));
    value.appName = app;
    value.bundleID = bundle.empty() ? "com.example." + app : bundle;
    value.category = std::move(category);
    value.windowTitle = std::move(title);
    value.start = start;
    value.end = end;
    return value;
}

inline QuickCapture note(int serial, Date createdAt, std::string text = "记一笔",
                         std::optional<std::string> tag = std::nullopt) {
    QuickCapture value;
    value.id = ZurevEdaveTest::fixtureUuid(0xB, static_cast<std::uint64_t>(serial));
    value.text = std::move(text);
    value.createdAt = createdAt;
    value.tag = std::move(tag);
    return value;
}

inline ZurevEdaveMac::ActivityTimelinePlaceMarker marker(int serial, Date time, std::string title = "公司",
                                                         std::string detail = "停留 20 分钟") {
    return {ZurevEdaveTest::fixtureUuid(0xC, static_cast<std::uint64_t>(serial)), time, std::move(title),
            std::move(detail), "iphone_1"};
}

inline TimelineAnnotation annotation(std::string title = "", std::string note = "", std::string place = "",
                                     std::string label = "", bool reviewed = false, bool favorite = false) {
    TimelineAnnotation value;
    value.title = std::move(title);
    value.note = std::move(note);
    value.placeName = std::move(place);
    value.activityLabel = std::move(label);
    value.isReviewed = reviewed;
    value.isFavorite = favorite;
    value.updatedAt = Date(0);
    return value;
}

inline ActivityTimeline build(const std::vector<ActivitySession> &sessions,
                              const std::vector<QuickCapture> &captures = {},
                              const std::vector<ZurevEdaveMac::ActivityTimelinePlaceMarker> &markers = {},
                              const std::map<std::string, TimelineAnnotation> &annotations = {}, bool grouped = true) {
    return ZurevEdaveMac::ActivityTimelineEngine::build(at(12), sessions, captures, markers, grouped, calendar(),
                                                        annotations);
}

// An activity row of the given sessions (no annotation), as the engine would make it.
inline ActivityTimelineItem activityItem(std::vector<ActivitySession> sessions) {
    ActivityTimelineItem item;
    item.kind = ActivityTimelineItem::Kind::activity;
    item.id = "activity-" + sessions.front().id.uuidString();
    item.start = sessions.front().start;
    item.end = sessions.front().end;
    for (const ActivitySession &s : sessions) {
        item.start = std::min(item.start, s.start);
        item.end = std::max(item.end, s.end);
    }
    item.sessions = std::move(sessions);
    return item;
}

inline std::vector<std::string> ids(const std::vector<ActivityTimelineItem> &items) {
    std::vector<std::string> result;
    for (const ActivityTimelineItem &item : items) result.push_back(item.id);
    return result;
}

}  // namespace TimelineTest
