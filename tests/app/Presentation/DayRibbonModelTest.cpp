// The ribbon's day geometry, blocks and texts as plain values: 24-, 23- and
// 25-hour days, blocks at the band's edges, the crosshair text and the spoken
// summary.
#include <gtest/gtest.h>

#include <cmath>

#include "app/Presentation/TavikDayRibbon.h"
#include "support/ScopedEnv.h"
#include "RibbonTestSupport.h"

using namespace ZurevEdaveMac;
using namespace RibbonTest;
using ZurevEdaveTest::ScopedEnv;

namespace {

const Calendar shanghai = Calendar::withTimeZone("Asia/Shanghai");
const Calendar newYork = Calendar::withTimeZone("America/New_York");

Date sh(int hour, int minute = 0, int second = 0) {
    return local(shanghai, 2026, 12, 12, hour, minute, second);
}

TavikDayRibbonModel model(std::vector<ActivityTimelineItem> items, const Calendar &calendar = shanghai,
                          Date date = sh(12), std::set<std::string> composed = {}) {
    return TavikDayRibbonModel({date, shareRows(std::move(items)), std::nullopt, std::move(composed)}, calendar);
}

SRGBColor light(const ThemeColor &color) {
    return color.resolve(false);
}

class DayRibbonModelTest : public ::testing::Test {
protected:
    // Clock texts are written in the user's locale.
    ScopedEnv locale_{"LC_ALL", std::string("zh_CN.UTF-8")};
};

}  // namespace

TEST_F(DayRibbonModelTest, BlocksTakeTheirPlaceSizeAndColourFromTheItem) {
    struct Case {
        const char *name;
        ActivityTimelineItem item;
        double width;  // of the band
        double x, w, h, y;
        ThemeColor fill;
    };
    const Case cases[] = {
        // A quick note is a 3 pt tick whatever its span.
        {"quick note", pointItem("note", Kind::capture, sh(10)), 288, 120, 3, 32, 5, Color::ink().opacity(0.72)},
        // 0.2 pt a minute: a 10-minute focus block is raised to the 2.5 pt minimum.
        {"focus", activity("study", sh(9), sh(9, 10), "学习"), 288, 108, 2.5, 30, 6, AppTheme::accent()},
        {"ordinary", activity("play", sh(6), sh(12), "娱乐"), 288, 72, 72, 23, 9.5, AppTheme::accent().opacity(0.5)},
        {"short fragment", activity("flick", sh(18), sh(18, 2), "娱乐"), 288, 216, 2.5, 16, 13,
         AppTheme::accent().opacity(0.34)},
        {"place", pointItem("home", Kind::place, sh(12), 3600), 288, 144, 12, 23, 9.5, AppTheme::accent().opacity(0.5)},
        // Ends at 24:00: moved left so it ends at the right edge.
        {"at the end", activity("late", sh(23, 59), local(shanghai, 2026, 12, 13), "学习"), 300, 297.5, 2.5, 30, 6,
         AppTheme::accent()},
        // Outside the day: slivers at the edges.
        {"before the day", activity("early", sh(0).addingSeconds(-7200), sh(0).addingSeconds(-3600), "娱乐"), 288, 0,
         2.5, 23, 9.5, AppTheme::accent().opacity(0.5)},
        {"after the day", activity("next", sh(0).addingSeconds(90000), sh(0).addingSeconds(93600), "娱乐"), 288, 285.5,
         2.5, 23, 9.5, AppTheme::accent().opacity(0.5)},
        {"note after the day", pointItem("n2", Kind::capture, sh(0).addingSeconds(90000)), 288, 285, 3, 32, 5,
         Color::ink().opacity(0.72)},
        // An end before the start: 2.5 pt at the start (and a short fragment).
        {"reversed", activity("odd", sh(12), sh(11), "娱乐"), 288, 144, 2.5, 16, 13, AppTheme::accent().opacity(0.34)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto segments = model({c.item}).segments(c.width);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].id, c.item.id);
        EXPECT_NEAR(segments[0].x, c.x, 1e-9);
        EXPECT_NEAR(segments[0].width, c.w, 1e-9);
        EXPECT_EQ(segments[0].height, c.h);
        EXPECT_EQ(segments[0].y, c.y);
        EXPECT_EQ(light(segments[0].fill), light(c.fill));
        EXPECT_EQ(segments[0].fill.resolve(true), c.fill.resolve(true));
    }
}

TEST_F(DayRibbonModelTest, GapsDrawNothingAndComposedWorkIsDrawnOrdinary) {
    const auto ribbon = model({gap("g", sh(0), sh(9)), activity("w1", sh(9), sh(10), "工作"),
                               activity("w2", sh(10), sh(11), "工作"), gap("g2", sh(11), sh(24 - 1))},
                              shanghai, sh(12), {"w2"});
    const auto segments = ribbon.segments(288);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].id, "w1");
    EXPECT_EQ(segments[0].height, 30);
    EXPECT_EQ(segments[1].id, "w2");
    EXPECT_EQ(segments[1].height, 23);
    EXPECT_EQ(light(segments[1].fill), light(AppTheme::accent().opacity(0.5)));
    EXPECT_EQ(ribbon.height(gap("g", sh(0), sh(1))), 0);
    EXPECT_EQ(light(ribbon.fill(gap("g", sh(0), sh(1)))).alpha, 0);
}

TEST_F(DayRibbonModelTest, HourMarksStandAtTheRealTimesOfClockChangeDays) {
    struct Case {
        const char *name;
        Calendar calendar;
        Date date;
        double hours;
        double expected[5];  // hours after the day's start of 00, 06, 12, 18, 24
        const char *note;
    };
    const Case cases[] = {
        {"24 hours", shanghai, sh(15), 24, {0, 6, 12, 18, 24}, nullptr},
        // Spring forward at 02:00: 06:00 is five hours in.
        {"23 hours", newYork, local(newYork, 2024, 3, 10, 12), 23, {0, 5, 11, 17, 23}, "本地时钟调整日 · 实际 23 小时"},
        // Fall back at 02:00: 06:00 is seven hours in.
        {"25 hours", newYork, local(newYork, 2024, 11, 3, 12), 25, {0, 7, 13, 19, 25}, "本地时钟调整日 · 实际 25 小时"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto ribbon = model({}, c.calendar, c.date);
        EXPECT_EQ(ribbon.interval().duration(), c.hours * 3600);
        EXPECT_EQ(ribbon.isClockChangeDay(), c.note != nullptr);
        const auto marks = ribbon.hourMarks();
        ASSERT_EQ(marks.size(), 5u);
        const char *labels[] = {"00", "06", "12", "18", "24"};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(marks[i].label.toStdString(), labels[i]);
            EXPECT_NEAR(marks[i].fraction, c.expected[i] / c.hours, 1e-12) << labels[i];
        }
        EXPECT_EQ(ribbon.clockChangeNote().value_or(QString()).toStdString(), c.note ? c.note : "");
    }
    // The skipped 02:00 maps to the next existing time, the repeated 01:00 to
    // its first occurrence.
    const auto spring = model({}, newYork, local(newYork, 2024, 3, 10, 12));
    EXPECT_EQ(spring.dayBoundary(2).secondsSince(spring.interval().start), 2 * 3600);
    const auto fall = model({}, newYork, local(newYork, 2024, 11, 3, 12));
    EXPECT_EQ(fall.dayBoundary(1).secondsSince(fall.interval().start), 3600);
    EXPECT_EQ(fall.dayBoundary(30), fall.interval().end);
}

TEST_F(DayRibbonModelTest, PlacesAndGuidesStayInsideTheBand) {
    const auto ribbon = model({});
    EXPECT_EQ(ribbon.fraction(sh(0).addingSeconds(-10)), 0);
    EXPECT_EQ(ribbon.fraction(sh(0).addingSeconds(86400 + 10)), 1);
    EXPECT_EQ(ribbon.date(1.5), ribbon.interval().end);
    EXPECT_EQ(ribbon.date(-0.5), ribbon.interval().start);
    EXPECT_EQ(TavikDayRibbonModel::pointerFraction(-5, 288), 0);
    EXPECT_EQ(TavikDayRibbonModel::pointerFraction(72, 288), 0.25);
    // A band narrower than a point divides by one.
    EXPECT_EQ(TavikDayRibbonModel::pointerFraction(0.5, 0), 0.5);
    EXPECT_EQ(TavikDayRibbonModel::guideX(0, 288), 0);
    EXPECT_EQ(TavikDayRibbonModel::guideX(1, 288), 287);
    EXPECT_EQ(TavikDayRibbonModel::hourLabelX(0, 288), 0);
    EXPECT_EQ(TavikDayRibbonModel::hourLabelX(0.5, 288), 127);
    EXPECT_EQ(TavikDayRibbonModel::hourLabelX(1, 288), 254);
}

TEST_F(DayRibbonModelTest, NowMarkOnlyOnTheDrawnDay) {
    auto withNow = [](std::optional<Date> now) {
        return TavikDayRibbonModel({sh(12), {}, now, {}}, shanghai).showsNowMark();
    };
    EXPECT_TRUE(withNow(sh(15, 30)));
    EXPECT_FALSE(withNow(sh(0).addingSeconds(-1)));
    EXPECT_FALSE(withNow(std::nullopt));
}

TEST_F(DayRibbonModelTest, CrosshairTextSaysWhereNothingWasRecorded) {
    const auto ribbon = model({activity("a", sh(9, 30), sh(11), "工作"), pointItem("note", Kind::capture, sh(14, 3)),
                               gap("g", sh(16), sh(17))});
    struct Case {
        Date at;
        const char *expected;
    };
    const Case cases[] = {
        {sh(10), "10:00"},
        {sh(11), "11:00 · 未记录"},  // the end is not covered
        {sh(12), "12:00 · 未记录"},
        {sh(13, 57), "13:57"},  // 360 s before the note
        {sh(14, 9), "14:09"},   // 360 s after it
        {sh(13, 56, 59), "13:56 · 未记录"},
        {sh(14, 9, 1), "14:09 · 未记录"},
        {sh(16, 30), "16:30"},  // a gap counts as covering
    };
    for (const Case &c : cases) EXPECT_EQ(ribbon.crosshairLabel(c.at, ribbon.fraction(c.at)).toStdString(), c.expected);
    EXPECT_EQ(ribbon.crosshairLabel(ribbon.interval().end, 1).toStdString(), "24:00 · 未记录");
    EXPECT_EQ(ribbon.crosshairLabel(ribbon.interval().end, 0.9999995).toStdString(), "24:00 · 未记录");
}

TEST_F(DayRibbonModelTest, CrosshairOnAClockChangeDayNamesTheZone) {
    ScopedEnv english("LC_ALL", std::string("en_US.UTF-8"));
    const auto fall = model({}, newYork, local(newYork, 2024, 11, 3, 12));
    const Date first = fall.interval().start.addingSeconds(1.5 * 3600);
    const Date second = first.addingSeconds(3600);
    EXPECT_EQ(fall.crosshairLabel(first, fall.fraction(first)).toStdString(), "01:30 EDT · 未记录");
    EXPECT_EQ(fall.crosshairLabel(second, fall.fraction(second)).toStdString(), "01:30 EST · 未记录");
}

TEST_F(DayRibbonModelTest, SpokenSummaryOfTheRecordedTime) {
    struct Case {
        const char *name;
        std::vector<ActivityTimelineItem> items;
        Calendar calendar;
        Date date;
        const char *expected;
    };
    const Date springDay = local(newYork, 2024, 3, 10, 12);
    const Case cases[] = {
        {"nothing", {}, shanghai, sh(12), "这一天还没有记录的时间带"},
        {"gaps only", {gap("g", sh(0), sh(23))}, shanghai, sh(12), "这一天还没有记录的时间带"},
        {"focus",
         {activity("w", sh(9), sh(10, 30), "工作")},
         shanghai,
         sh(12),
         "09:00 到 10:30 之间共记录 1 小时 30 分，其中专注 1 小时 30 分，其余时间没有记录"},
        {"no focus",
         {activity("w", sh(9), sh(10, 30), "娱乐")},
         shanghai,
         sh(12),
         "09:00 到 10:30 之间共记录 1 小时 30 分，其余时间没有记录"},
        // Notes and places widen the span but add no time.
        {"note and place",
         {pointItem("n", Kind::capture, sh(7, 45)), activity("w", sh(9), sh(9, 40), "学习"),
          pointItem("p", Kind::place, sh(20), 1800)},
         shanghai,
         sh(12),
         "07:45 到 20:30 之间共记录 40 分钟，其中专注 40 分钟，其余时间没有记录"},
        {"23 hours",
         {activity("w", local(newYork, 2024, 3, 10, 9), local(newYork, 2024, 3, 10, 11), "创作")},
         newYork,
         springDay,
         "09:00 到 11:00 之间共记录 2 小时，其中专注 2 小时，其余时间没有记录，这是实际 23 小时的本地时钟调整日"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model(c.items, c.calendar, c.date).accessibilitySummary().toStdString(), c.expected);
    }
}
