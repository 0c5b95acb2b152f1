#pragma once

// Timeline items made by hand for the list and digest view tests, on the
// timeline tests' fixed day in Asia/Shanghai, and a fixture that pins the zone
// and the locale of clock texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Timeline/TimelineTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/WidgetTests.h"

namespace TimelineViewsTest {

using namespace TimelineTest;
using Kind = ZurevEdaveMac::ActivityTimelineItem::Kind;

inline ActivityTimelineItem item(Kind kind, std::string id, Date start, Date end,
                                 std::vector<ActivitySession> sessions = {}) {
    ActivityTimelineItem value;
    value.kind = kind;
    value.id = std::move(id);
    value.start = start;
    value.end = end;
    value.sessions = std::move(sessions);
    return value;
}

inline ActivityTimelineItem activity(std::string id, Date start, Date end, int serial = 1, std::string app = "Xcode",
                                     std::optional<std::string> title = std::nullopt) {
    return item(Kind::activity, std::move(id), start, end, {session(serial, start, end, "工作", app, title)});
}

inline ActivityTimelineItem gapItem(std::string id, Date start, Date end, std::vector<ActivitySession> sessions = {}) {
    return item(Kind::gap, std::move(id), start, end, std::move(sessions));
}

inline ActivityTimelineItem noteItem(std::string id, int serial, Date at, std::string text = "记一笔") {
    ActivityTimelineItem value = item(Kind::capture, std::move(id), at, at);
    value.capture = note(serial, at, std::move(text));
    return value;
}

inline ActivityTimelineItem placeItem(std::string id, int serial, Date at, std::string title = "公司") {
    ActivityTimelineItem value = item(Kind::place, std::move(id), at, at);
    value.placeMarker = marker(serial, at, std::move(title));
    return value;
}

// A folded run over its fragments: its span and sessions are theirs.
inline ActivityTimelineItem run(std::string id, std::vector<ActivityTimelineItem> fragments) {
    ActivityTimelineItem value = item(Kind::activity, std::move(id), fragments.front().start, fragments.back().end);
    for (const ActivityTimelineItem &fragment : fragments)
        value.sessions.insert(value.sessions.end(), fragment.sessions.begin(), fragment.sessions.end());
    value.fragments = std::move(fragments);
    return value;
}

// The texts a widget shows through the design system's text views, in order.
inline QStringList shownTexts(const QWidget &widget) {
    QStringList texts;
    for (const ZurevEdaveMac::TavikText *text : widget.findChildren<ZurevEdaveMac::TavikText *>())
        texts << text->text();
    return texts;
}

class PinnedZone : public ::testing::Test {
protected:
    PinnedZone() { ZurevEdaveTest::widgetApplication(); }
    ZurevEdaveTest::ScopedEnv zone{"TZ", std::string("Asia/Shanghai")};
    // Clock texts in the interface's own locale: "09:05".
    ZurevEdaveTest::ScopedEnv locale{"LC_ALL", std::string("zh_CN.UTF-8")};
};

}  // namespace TimelineViewsTest
