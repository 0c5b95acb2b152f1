#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "TimelineTestSupport.h"

using namespace TimelineTest;
using namespace ZurevEdaveMac;
using Kind = ActivityTimelineItem::Kind;
namespace Engine = ZurevEdaveMac::ActivityTimelineEngine;

namespace {

std::string rowID(const ActivitySession &s) {
    return "activity-" + s.id.uuidString() + "-" + ZurevEdavePlatform::doubleDescription(s.start.unixSeconds());
}

std::vector<ActivityTimelineItem> ofKind(const ActivityTimeline &timeline, Kind kind) {
    std::vector<ActivityTimelineItem> result;
    for (const auto &item : timeline.items) {
        if (item.kind == kind) result.push_back(item);
    }
    return result;
}

// `count` unannotated rows of 60 s, each 70 s after the previous one's start, from `from`.
std::vector<ActivitySession> shortSessions(int count, Date from, int firstSerial = 0) {
    std::vector<ActivitySession> sessions;
    const char *categories[] = {"工作", "娱乐"};
    for (int i = 0; i < count; ++i) {
        const Date start = from.addingSeconds(i * 70.0);
        // Alternate categories so that grouping never merges them.
        sessions.push_back(session(firstSerial + i, start, start.addingSeconds(60), categories[i % 2]));
    }
    return sessions;
}

}  // namespace

TEST(TimelineEngineTest, MergesSessionsOfOneCategoryWithinTheHoleAndSpanLimits) {
    struct Case {
        const char *what;
        Date secondStart;
        Date secondEnd;
        std::string secondCategory;
        std::size_t rows;
    };
    const Case cases[] = {
        {"two minutes apart", at(10, 12), at(10, 20), "工作", 1},
        {"one second more", at(10, 12, 1), at(10, 20), "工作", 2},
        {"other category, contiguous", at(10, 10), at(10, 20), "学习", 2},
        {"row would end exactly 2700 s after its start", at(10, 11), at(10, 45), "工作", 1},
        {"row would end 2701 s after its start", at(10, 11), at(10, 45, 1), "工作", 2},
    };
    for (const Case &c : cases) {
        const auto first = session(1, at(10), at(10, 10));
        const auto second = session(2, c.secondStart, c.secondEnd, c.secondCategory);
        const ActivityTimeline timeline = build({first, second});
        const auto rows = ofKind(timeline, Kind::activity);
        ASSERT_EQ(rows.size(), c.rows) << c.what;
        EXPECT_TRUE(ofKind(timeline, Kind::gap).empty()) << c.what;
        EXPECT_EQ(rows[0].id, rowID(first)) << c.what;
        if (c.rows == 1) {
            EXPECT_EQ(rows[0].sessions.size(), 2u) << c.what;
            EXPECT_EQ(rows[0].start, at(10)) << c.what;
            EXPECT_EQ(rows[0].end, c.secondEnd) << c.what;
        } else {
            EXPECT_EQ(rows[1].id, rowID(second)) << c.what;
        }
    }
    // Ungrouped, every session is a row of its own.
    const ActivityTimeline ungrouped =
        build({session(1, at(10), at(10, 10)), session(2, at(10, 11), at(10, 20))}, {}, {}, {}, false);
    EXPECT_EQ(ofKind(ungrouped, Kind::activity).size(), 2u);
    // A single session longer than the span limit stands alone.
    const ActivityTimeline longOne = build({session(1, at(9), at(10)), session(2, at(10), at(10, 5))});
    EXPECT_EQ(ofKind(longOne, Kind::activity).size(), 2u);
}

TEST(TimelineEngineTest, GapRowsOnlyForHolesOfAtLeastFiveMinutesBetweenRows) {
    for (double hole : {300.0, 299.0}) {
        const auto first = session(1, at(12), at(12, 10), "工作");
        const auto second = session(2, at(12, 10).addingSeconds(hole), at(12, 30), "娱乐");
        const ActivityTimeline timeline = build({first, second});
        const auto gaps = ofKind(timeline, Kind::gap);
        if (hole < 300) {
            EXPECT_TRUE(gaps.empty());
            continue;
        }
        ASSERT_EQ(gaps.size(), 1u);
        EXPECT_EQ(gaps[0].id, "gap-" + rowID(first));
        EXPECT_EQ(gaps[0].start, at(12, 10));
        EXPECT_EQ(gaps[0].end, second.start);
        // No gap before the first row (the day starts at midnight) nor after the last.
        EXPECT_EQ(timeline.items.size(), 3u);
        EXPECT_EQ(timeline.items[1].kind, Kind::gap);
    }
}

TEST(TimelineEngineTest, NormalisationClipsToTheDayAndRemovesOverlapsWhateverTheDevice) {
    auto phone = session(4, at(9, 30), at(10, 30), "娱乐", "微信");
    phone.originDeviceID = "iphone_1";
    const std::vector<ActivitySession> input = {
        session(1, at(-1, 50), at(0, 20)),            // from the day before
        session(2, at(9), at(10), "学习", "Safari"),  //
        phone,                                        // overlaps the one before
        session(3, at(9, 10), at(9, 50), "创作"),     // wholly inside
        session(5, at(23, 50), at(24, 20), "娱乐"),   // into the next day
        session(6, at(11), at(10, 59), "工作"),       // ends before it starts
        session(7, at(13), at(14), "工作", "loginwindow", std::nullopt, "com.apple.loginwindow"),
    };
    const ActivityTimeline timeline = build(input);
    ASSERT_EQ(timeline.sessions.size(), 4u);
    const std::pair<Date, Date> expected[] = {
        {at(0), at(0, 20)}, {at(9), at(10)}, {at(10), at(10, 30)}, {at(23, 50), at(24)}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(timeline.sessions[i].start, expected[i].first) << i;
        EXPECT_EQ(timeline.sessions[i].end, expected[i].second) << i;
    }
    EXPECT_EQ(timeline.sessions[2].originDeviceID, "iphone_1");
    // The clipped start names the row and its annotation key.
    const auto rows = ofKind(timeline, Kind::activity);
    EXPECT_EQ(rows[0].id, "activity-" + input[0].id.uuidString() + "-" +
                              ZurevEdavePlatform::doubleDescription(at(0).unixSeconds()));
    EXPECT_TRUE(rows[0].id.ends_with(".0"));
    EXPECT_EQ(rows[0].annotationKey,
              std::to_string(static_cast<long long>(at(0).unixSeconds())) + "|com.example.Xcode|Xcode");
    for (const auto &row : rows) EXPECT_TRUE(row.secondarySessions.empty());
    EXPECT_EQ(timeline.dayInterval.start, at(0));
    EXPECT_EQ(timeline.dayInterval.end, at(24));
}

TEST(TimelineEngineTest, AnnotationsDecideWhereRowsBeginAndTravelWithTheirRow) {
    const auto first = session(1, at(10), at(10, 10));
    const auto second = session(2, at(10, 11), at(10, 20));
    const std::string firstKey = *TimelineAnnotation::key(first);
    const std::string secondKey = *TimelineAnnotation::key(second);

    // The second session's own annotation starts a row; an empty one does not.
    const ActivityTimeline split = build({first, second}, {}, {}, {{secondKey, annotation("写周报")}});
    ASSERT_EQ(ofKind(split, Kind::activity).size(), 2u);
    EXPECT_EQ(ofKind(split, Kind::activity)[1].annotation->title, "写周报");
    const ActivityTimeline emptyOne = build({first, second}, {}, {}, {{secondKey, annotation(" ", "\n")}});
    ASSERT_EQ(ofKind(emptyOne, Kind::activity).size(), 1u);

    // An unannotated session merges into an annotated row, which keeps its key and annotation.
    const ActivityTimeline merged =
        build({first, second}, {}, {}, {{firstKey, annotation("", "", "", "", false, true)}});
    const auto rows = ofKind(merged, Kind::activity);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].annotationKey, firstKey);
    ASSERT_TRUE(rows[0].annotation);
    EXPECT_TRUE(rows[0].annotation->isFavorite);
}

TEST(TimelineEngineTest, NotesAndPlacesAreRowsOfTheirDayInOneOrder) {
    const auto work = session(1, at(10), at(10, 30));
    const auto later = session(2, at(11), at(11, 30), "娱乐");
    const std::vector<QuickCapture> notes = {note(3, at(24), "明天"), note(1, at(0), "零点"), note(2, at(10, 30)),
                                             note(4, at(-1), "昨天")};
    const ActivityTimeline timeline = build({work, later}, notes, {marker(1, at(10, 30)), marker(2, at(25))});
    const std::vector<std::string> expected = {
        "capture-" + notes[1].id.uuidString(),
        rowID(work),
        // At one instant: capture before gap before place.
        "capture-" + notes[2].id.uuidString(),
        "gap-" + rowID(work),
        "place-" + ZurevEdaveTest::fixtureUuid(0xC, 1).lowercaseString(),
        rowID(later),
    };
    EXPECT_EQ(ids(timeline.items), expected);
    ASSERT_EQ(timeline.retrospectiveCaptures.size(), 2u);
    EXPECT_EQ(timeline.retrospectiveCaptures[0].text, "昨天");
    EXPECT_EQ(timeline.retrospectiveCaptures[1].text, "明天");
    EXPECT_EQ(timeline.categories(), (std::vector<std::string>{"地点", "娱乐", "工作", "快记"}));
}

TEST(TimelineEngineTest, RunsOfShortRowsFoldAndFlattenBack) {
    // Thirty short rows inside one hour: a run of 24 and a run of 6.
    const ActivityTimeline thirty = build(shortSessions(30, at(8)));
    ASSERT_EQ(thirty.items.size(), 30u);
    ASSERT_EQ(thirty.foldedItems.size(), 2u);
    EXPECT_EQ(thirty.foldedItems[0].fragments.size(), 24u);
    EXPECT_EQ(thirty.foldedItems[1].fragments.size(), 6u);
    EXPECT_EQ(thirty.foldedItems[0].id, "fragments-" + thirty.items[0].id + "-" + thirty.items[23].id);
    EXPECT_EQ(thirty.foldedItems[0].sessions.size(), 24u);
    EXPECT_EQ(thirty.foldedItems[0].start, thirty.items[0].start);
    EXPECT_EQ(thirty.foldedItems[0].end, thirty.items[23].end);
    EXPECT_FALSE(thirty.foldedItems[0].annotationKey);
    EXPECT_EQ(Engine::flattenFragments(thirty.foldedItems), thirty.items);
    EXPECT_EQ(thirty.fragmentNodeCount(), 30);
    EXPECT_EQ(thirty.recordedNodeCount(), 30);

    // A run is cut where it would span more than an hour: of rows every 200 s, 18 fit from 08:00.
    std::vector<ActivitySession> spread;
    for (int i = 0; i < 20; ++i)
        spread.push_back(
            session(i, at(8).addingSeconds(i * 200.0), at(8).addingSeconds(i * 200.0 + 60), i % 2 ? "娱乐" : "工作"));
    const ActivityTimeline spreadDay = build(spread);
    ASSERT_EQ(spreadDay.foldedItems.size(), 2u);  // holes of 140 s make no gap rows
    EXPECT_EQ(spreadDay.foldedItems[0].fragments.size(), 18u);

    // A single short row between long rows, and a favourite short row, stay as they are and cut runs.
    std::vector<ActivitySession> mixed = shortSessions(3, at(8));
    mixed.push_back(session(50, at(8, 4), at(8, 4, 30), "学习"));
    auto more = shortSessions(2, at(8, 5), 60);
    mixed.insert(mixed.end(), more.begin(), more.end());
    mixed.push_back(session(70, at(8, 8), at(9), "学习"));
    mixed.push_back(session(71, at(9, 0, 10), at(9, 1), "娱乐"));
    mixed.push_back(session(72, at(9, 2), at(9, 50), "工作"));
    const auto favourite = *TimelineAnnotation::key(mixed[3]);
    const ActivityTimeline cut = build(mixed, {}, {}, {{favourite, annotation("", "", "", "", false, true)}});
    std::vector<std::size_t> shape;
    for (const auto &item : cut.foldedItems) shape.push_back(item.fragments.size());
    EXPECT_EQ(shape, (std::vector<std::size_t>{3, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Engine::flattenFragments(cut.foldedItems), cut.items);
}

TEST(TimelineEngineTest, FoldabilityOfRows) {
    auto row = activityItem({session(1, at(8), at(8, 2, 59))});
    EXPECT_TRUE(Engine::isFoldable(row));
    row.end = at(8, 3);
    EXPECT_FALSE(Engine::isFoldable(row)) << "180 s is not short";
    row.end = at(7);
    EXPECT_TRUE(Engine::isFoldable(row)) << "a negative span counts as short";
    row.end = at(8, 1);
    row.annotation = annotation("  ");
    EXPECT_TRUE(Engine::isFoldable(row)) << "an empty annotation does not protect a row";
    row.annotation->isFavorite = true;
    EXPECT_FALSE(Engine::isFoldable(row));
    ActivityTimelineItem noteRow;
    noteRow.kind = Kind::capture;
    EXPECT_FALSE(Engine::isFoldable(noteRow));
}

TEST(TimelineEngineTest, TotalsReadSessionsAndRowsBeforeFolding) {
    const ActivityTimeline empty = build({});
    EXPECT_TRUE(empty.items.empty());
    EXPECT_TRUE(empty.foldedItems.empty());
    EXPECT_EQ(empty.totalDuration(), 0);
    EXPECT_EQ(empty.focusDuration(), 0);
    EXPECT_EQ(empty.longestFocusSpan(), 0);
    EXPECT_EQ(empty.recordedNodeCount(), 0);
    EXPECT_EQ(empty.fragmentNodeCount(), 0);
    EXPECT_TRUE(empty.categories().empty());

    const ActivityTimeline day = build({session(1, at(10), at(10, 10)), session(2, at(10, 12), at(10, 20)),
                                        session(3, at(13), at(13, 25), "学习"), session(4, at(14), at(15), "娱乐")},
                                       {note(1, at(16))});
    EXPECT_EQ(day.totalDuration(), 600 + 480 + 1500 + 3600);
    EXPECT_EQ(day.focusDuration(), 600 + 480 + 1500);
    EXPECT_EQ(day.longestFocusSpan(), 1500);
    EXPECT_EQ(day.recordedNodeCount(), 4);  // three activity rows and the note; two gaps left out

    const ActivityTimeline merged = build({session(1, at(10), at(10, 10)), session(2, at(10, 12), at(10, 20))});
    EXPECT_EQ(merged.longestFocusSpan(), 1080) << "summed sessions, not the row's 1200 s span";
    EXPECT_EQ(build({}, {note(1, at(9))}).categories(), std::vector<std::string>{"快记"});
}

TEST(TimelineEngineTest, ADayTheCalendarCannotPlaceIsEmpty) {
    const Date nowhere(std::numeric_limits<double>::quiet_NaN());
    const std::vector<QuickCapture> notes = {note(2, at(10)), note(1, at(9))};
    const ActivityTimeline timeline =
        Engine::build(nowhere, {session(1, at(10), at(11))}, notes, {}, true, calendar(), {});
    EXPECT_TRUE(timeline.sessions.empty());
    EXPECT_TRUE(timeline.items.empty());
    EXPECT_EQ(timeline.retrospectiveCaptures, notes) << "passed through unsorted";
}

TEST(TimelineEngineTest, SameRecordsGiveTheSameRowsInAnyInputOrder) {
    const auto day = ZurevEdaveTest::makeHeavyDay({300, 100, 10, 30, 20, 0});
    auto reversed = day.sessions;
    std::reverse(reversed.begin(), reversed.end());
    const auto a =
        Engine::build(day.date, day.sessions, day.captures, day.placeMarkers, true, day.calendar, day.annotations);
    const auto b = Engine::build(day.date.addingSeconds(3600), reversed, day.captures, day.placeMarkers, true,
                                 day.calendar, day.annotations);
    EXPECT_EQ(a.items, b.items);
    for (std::size_t i = 0; i < a.items.size(); ++i) EXPECT_EQ(hashValue(a.items[i]), hashValue(b.items[i]));
    const std::unordered_set<ActivityTimelineItem> distinct(a.foldedItems.begin(), a.foldedItems.end());
    EXPECT_EQ(distinct.size(), a.foldedItems.size());
    EXPECT_EQ(Engine::flattenFragments(a.foldedItems), a.items);
    // No two sessions overlap, within or across rows.
    for (std::size_t i = 1; i < a.sessions.size(); ++i) EXPECT_GE(a.sessions[i].start, a.sessions[i - 1].end);
    std::vector<ActivitySession> rowSessions;
    for (const auto &item : a.items) rowSessions.insert(rowSessions.end(), item.sessions.begin(), item.sessions.end());
    EXPECT_EQ(rowSessions, a.sessions);
    // Rows by start, then id; a folded row holds its fragments' sessions in order.
    for (std::size_t i = 1; i < a.items.size(); ++i) {
        const auto &before = a.items[i - 1];
        const auto &after = a.items[i];
        EXPECT_TRUE(before.start < after.start || (before.start == after.start && before.id < after.id)) << i;
    }
    for (const auto &row : a.foldedItems) {
        if (row.fragments.empty()) continue;
        std::vector<ActivitySession> fragmentSessions;
        for (const auto &fragment : row.fragments) {
            fragmentSessions.insert(fragmentSessions.end(), fragment.sessions.begin(), fragment.sessions.end());
        }
        EXPECT_EQ(row.sessions, fragmentSessions);
    }
}

TEST(TimelineEngineTest, RowsWriteTheAnnotationKeyOfTheirFirstSession) {
    ActivitySession session;
    session.bundleID = "com.a|b";
    session.appName = "终端";
    std::string written = "left over from the previous row";
    for (const double start : {100.9, -0.5, -1.5, 0.0, 1709778000.0, -9.2e18, 9.3e18, 1e19,
                               std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        session.start = Date::fromUnix(start);
        const std::optional<std::string> expected = TimelineAnnotation::key(session);
        ASSERT_EQ(Engine::writeAnnotationKey(written, session), expected.has_value()) << start;
        if (expected) {
            EXPECT_EQ(written, *expected) << start;
        }
    }
}

TEST(TimelineDayCacheTest, BuildsADayOncePerChangeOfItsInputs) {
    TimelineDayCache cache;
    int builds = 0;
    auto builder = [&](int sessions) {
        return [&builds, sessions] {
            ++builds;
            std::vector<ActivitySession> list;
            for (int i = 0; i < sessions; ++i) list.push_back(session(i, at(10 + i), at(10 + i, 30)));
            return build(list);
        };
    };
    const TimelineDayKey monday{"2026-03-10", 1, 1, 1, 1};
    EXPECT_EQ(cache.timeline(monday, builder(1)).sessions.size(), 1u);
    for (int render = 0; render < 5; ++render) EXPECT_EQ(cache.timeline(monday, builder(9)).sessions.size(), 1u);
    EXPECT_EQ(builds, 1);

    // Each input's counter invalidates the day; the day's older build is dropped.
    for (int input = 0; input < 4; ++input) {
        TimelineDayKey changed = monday;
        std::uint64_t *counters[] = {&changed.sessionsRevision, &changed.capturesRevision,
                                     &changed.placeMarkersRevision, &changed.annotationsRevision};
        *counters[input] += 1;
        EXPECT_EQ(cache.timeline(changed, builder(2)).sessions.size(), 2u) << input;
        EXPECT_EQ(cache.size(), 1u);
    }
    EXPECT_EQ(builds, 5);

    // Many days stay side by side up to the capacity, least recently used leaving first.
    TimelineDayCache small(2);
    small.timeline({"a"}, builder(1));
    small.timeline({"b"}, builder(1));
    small.timeline({"a"}, builder(1));
    small.timeline({"c"}, builder(1));
    const int before = builds;
    small.timeline({"a"}, builder(1));
    EXPECT_EQ(builds, before);
    small.timeline({"b"}, builder(1));
    EXPECT_EQ(builds, before + 1);
}

TEST(TimelineItemJsonTest, ItemsReadBackAndUnknownKindsFail) {
    const auto s = session(1, at(10), at(10, 30), "工作", "Xcode", "main.cpp");
    ActivityTimeline timeline = build(
        {s, session(2, at(10, 31), at(10, 32), "娱乐"), session(3, at(10, 33), at(10, 34))},
        {note(1, at(11), "想法", "tag")}, {marker(1, at(12))}, {{*TimelineAnnotation::key(s), annotation("写代码")}});
    ASSERT_FALSE(timeline.foldedItems.empty());
    for (const auto &item : timeline.foldedItems) {
        const auto json = toJson(item);
        EXPECT_EQ(ActivityTimelineItem::fromJson(ZurevEdavePlatform::parseJson(ZurevEdavePlatform::encodeJson(json))),
                  item)
            << item.id;
        EXPECT_EQ(json.contains("capture"), item.capture.has_value());
        EXPECT_TRUE(json.at("fragments").is_array());
    }
    auto json = toJson(timeline.items[0]);
    json.erase("annotationKey");
    EXPECT_FALSE(ActivityTimelineItem::fromJson(json).annotationKey);
    json["kind"] = "meeting";
    EXPECT_THROW(ActivityTimelineItem::fromJson(json), ZurevEdavePlatform::JsonError);
    json = toJson(timeline.items[0]);
    json.erase("secondarySessions");
    EXPECT_THROW(ActivityTimelineItem::fromJson(json), ZurevEdavePlatform::JsonError);
    auto place = toJson(*timeline.items.back().placeMarker);
    EXPECT_EQ(place.at("id"), ZurevEdaveTest::fixtureUuid(0xC, 1).uuidString());
    place.erase("detail");
    EXPECT_THROW(placeMarkerFromJson(place), ZurevEdavePlatform::JsonError);
}
