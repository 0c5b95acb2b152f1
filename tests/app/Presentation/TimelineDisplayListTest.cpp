// The display lines of the timeline list and the scrub lookup, over hand-made
// items: flags of the spine ends, opened runs, anchors, containment and holes.
#include "app/Presentation/TimelineDisplayList.h"
#include "TimelineViewsTestSupport.h"

using namespace ZurevEdaveMac;
using namespace TimelineViewsTest;
namespace List = ZurevEdaveMac::TimelineDisplayList;

namespace {

struct Line {
    std::string id;
    bool child, first, last, expanded;
    bool operator==(const Line &) const = default;
};

std::vector<Line> lines(const std::vector<List::Row> &rows) {
    std::vector<Line> out;
    for (const List::Row &row : rows)
        out.push_back({row.id(), row.isChild, row.isFirst, row.isLast, row.isExpandedRun});
    return out;
}

std::ostream &operator<<(std::ostream &os, const Line &line) {
    return os << line.id << (line.child ? " child" : "") << (line.first ? " first" : "") << (line.last ? " last" : "")
              << (line.expanded ? " expanded" : "");
}

ActivityTimelineItem morningRun() {
    return run("run", {activity("f1", at(9, 0), at(9, 2), 11), activity("f2", at(9, 2), at(9, 4), 12, "Safari"),
                       activity("f3", at(9, 6), at(9, 8), 13)});
}

}  // namespace

TEST(TimelineDisplayList, RowsFlagTheSpineEndsAndOpenRuns) {
    const auto a = activity("a", at(8), at(8, 30));
    const auto b = activity("b", at(10), at(10, 30), 2);
    const auto plain = activity("plain", at(11), at(11, 10), 3);
    struct Case {
        const char *name;
        std::vector<ActivityTimelineItem> items;
        std::set<std::string> expanded;
        bool nowRow;
        std::vector<Line> expected;
    };
    const std::vector<Case> cases = {
        {"no items", {}, {}, false, {}},
        {"no items with a now row", {}, {}, true, {}},
        {"one item", {a}, {}, false, {{"a", false, true, true, false}}},
        {"one item before the now row", {a}, {}, true, {{"a", false, true, false, false}}},
        {"open run last",
         {a, morningRun()},
         {"run"},
         false,
         {{"a", false, true, false, false},
          {"run", false, false, false, true},
          {"fragment-f1", true, false, false, false},
          {"fragment-f2", true, false, false, false},
          {"fragment-f3", true, false, true, false}}},
        {"open run last before the now row",
         {morningRun()},
         {"run"},
         true,
         {{"run", false, true, false, true},
          {"fragment-f1", true, false, false, false},
          {"fragment-f2", true, false, false, false},
          {"fragment-f3", true, false, false, false}}},
        {"open run in the middle",
         {morningRun(), b},
         {"run"},
         false,
         {{"run", false, true, false, true},
          {"fragment-f1", true, false, false, false},
          {"fragment-f2", true, false, false, false},
          {"fragment-f3", true, false, false, false},
          {"b", false, false, true, false}}},
        {"closed run",
         {morningRun(), b},
         {},
         false,
         {{"run", false, true, false, false}, {"b", false, false, true, false}}},
        {"expanded id of an item without fragments, and of nothing",
         {a, plain},
         {"plain", "nothing"},
         false,
         {{"a", false, true, false, false}, {"plain", false, false, true, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(List::rows(c.items, c.expanded, c.nowRow)), c.expected);
    }
}

TEST(TimelineDisplayList, ScrubFindsAnchorsContainingRowsAndRunFragments) {
    const auto before = activity("before", at(8), at(8, 50));
    const auto work = activity("work", at(10), at(11), 2);
    const auto quickNote = noteItem("note", 1, at(10, 20));
    const auto place = placeItem("place", 1, at(10, 32));
    const auto gap = gapItem("gap", at(13), at(15));
    const std::vector<ActivityTimelineItem> items{before, morningRun(), work, quickNote, place, gap};
    const auto closed = List::rows(items, {}, false);
    const auto opened = List::rows(items, {"run"}, false);
    const auto fragment = morningRun().fragments[1];

    struct Case {
        const char *name;
        Date moment;
        const std::vector<List::Row> *rows;
        std::optional<List::ScrubTarget> expected;
    };
    const std::vector<Case> cases = {
        {"a quick note exactly 360 s away", at(10, 14), &closed, List::ScrubTarget{"note", quickNote, std::nullopt}},
        {"361 s away falls through to the activity", at(10, 13, 59), &closed,
         List::ScrubTarget{"work", work, std::nullopt}},
        {"a place within 360 s wins inside an activity", at(10, 30), &closed,
         List::ScrubTarget{"place", place, std::nullopt}},
        {"two anchors equally near: the earlier row", at(10, 26), &closed,
         List::ScrubTarget{"note", quickNote, std::nullopt}},
        {"an activity's start is inside it", at(8), &closed, List::ScrubTarget{"before", before, std::nullopt}},
        {"an activity's end is not", at(8, 50), &closed, std::nullopt},
        {"a closed run names its fragment and opens the run", at(9, 3), &closed,
         List::ScrubTarget{"fragment-f2", fragment, std::string("run")}},
        {"an open run's fragment line directly", at(9, 3), &opened,
         List::ScrubTarget{"fragment-f2", fragment, std::nullopt}},
        {"a hole between fragments of a closed run", at(9, 5), &closed, std::nullopt},
        {"a hole between fragments of an open run", at(9, 5), &opened, std::nullopt},
        {"a gap far from any anchor", at(14), &closed, List::ScrubTarget{"gap", gap, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = List::scrubTarget(c.moment, *c.rows);
        ASSERT_EQ(target.has_value(), c.expected.has_value());
        if (!target) continue;
        EXPECT_EQ(target->rowID, c.expected->rowID);
        EXPECT_EQ(target->item.id, c.expected->item.id);
        EXPECT_EQ(target->expandsRunID, c.expected->expandsRunID);
        EXPECT_EQ(*target, *c.expected);
    }
}

TEST(TimelineDisplayList, ScrubWithoutRowsOrWithOnlyDistantAnchorsFindsNothing) {
    EXPECT_FALSE(List::scrubTarget(at(9), {}));
    const auto rows = List::rows({noteItem("n", 1, at(6)), placeItem("p", 1, at(20))}, {}, true);
    EXPECT_FALSE(List::scrubTarget(at(12), rows));
}
