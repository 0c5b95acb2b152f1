#pragma once

// Values for the ribbon and overview tests: timeline items on a local day,
// an application for the widgets and screenshots under build/screenshots.

#include <QApplication>

#include <string>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Timeline/ActivityTimeline.h"
#include "platform/Calendar.h"
#include "platform/Uuid.h"
#include "support/WidgetTests.h"

namespace RibbonTest {

using ZurevEdaveMac::ActivitySession;
using ZurevEdaveMac::ActivityTimelineItem;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;
using Kind = ActivityTimelineItem::Kind;
using ZurevEdaveTest::saveScreenshot;

inline QApplication &app() {
    return ZurevEdaveTest::widgetApplication();
}

inline void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A local wall time on the calendar's day (first occurrence when repeated).
inline Date local(const Calendar &calendar, int year, int month, int day, int hour = 0, int minute = 0,
                  int second = 0) {
    return *calendar.date({.year = year, .month = month, .day = day, .hour = hour, .minute = minute, .second = second});
}

inline ActivitySession session(Date start, Date end, std::string category = "工作", std::string app = "Editor") {
    ActivitySession s;
    s.id = ZurevEdavePlatform::Uuid::random();
    s.appName = app;
    s.bundleID = "local." + app;
    s.category = std::move(category);
    s.start = start;
    s.end = end;
    return s;
}

// An activity whose one session covers all of it.
inline ActivityTimelineItem activity(const std::string &id, Date start, Date end, std::string category = "工作",
                                     std::string app = "Editor") {
    ActivityTimelineItem item;
    item.id = id;
    item.kind = Kind::activity;
    item.start = start;
    item.end = end;
    item.sessions = {session(start, end, std::move(category), std::move(app))};
    return item;
}

inline ActivityTimelineItem pointItem(const std::string &id, Kind kind, Date at, double span = 30) {
    ActivityTimelineItem item;
    item.id = id;
    item.kind = kind;
    item.start = at;
    item.end = at.addingSeconds(span);
    if (kind == Kind::capture) item.capture = ZurevEdaveMac::QuickCapture{.text = "快记", .createdAt = at};
    if (kind == Kind::place) {
        item.placeMarker.emplace();
        item.placeMarker->time = at;
        item.placeMarker->title = "家";
    }
    return item;
}

inline ActivityTimelineItem gap(const std::string &id, Date start, Date end) {
    ActivityTimelineItem item;
    item.id = id;
    item.kind = Kind::gap;
    item.start = start;
    item.end = end;
    return item;
}

}  // namespace RibbonTest
