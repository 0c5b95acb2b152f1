#pragma once

// The lines of the day's timeline list: folded runs flattened with the
// fragments of every opened run beneath it, and which line starts or ends the
// spine. The scrub lookup maps a moment picked on the day ribbon to the line
// that must be revealed. Both functions are pure, so the list and the page that
// embeds it agree on every line identifier.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Timeline/ActivityTimeline.h"

namespace ZurevEdaveMac {

namespace TimelineDisplayList {

struct Row {
    ActivityTimelineItem item;
    bool isChild = false;
    bool isFirst = false;
    bool isLast = false;
    bool isExpandedRun = false;

    // "fragment-" + the item id on a child line, the item id otherwise.
    std::string id() const;
    friend bool operator==(const Row &, const Row &) = default;
};

struct ScrubTarget {
    std::string rowID;
    ActivityTimelineItem item;
    // The closed run to open before the line exists.
    std::optional<std::string> expandsRunID;
    friend bool operator==(const ScrubTarget &, const ScrubTarget &) = default;
};

// A quick note or place whose start lies this close to the moment wins.
inline constexpr double anchorReach = 360;

std::string rowID(const std::string &itemID, bool isChild);
// The item a line of rowID() stands for.
std::string itemIDOfRow(const std::string &rowID);

// Visits the lines of rows() in order without copying their items:
// visit(item, isChild, isFirst, isLast, isExpandedRun).
template <typename Visit>
void forEachRow(const std::vector<ActivityTimelineItem> &items, const std::set<std::string> &expandedRunIDs,
                bool hasNowRow, Visit &&visit) {
    const std::size_t n = items.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ActivityTimelineItem &item = items[i];
        const bool open = !item.fragments.empty() && !expandedRunIDs.empty() && expandedRunIDs.contains(item.id);
        const bool lastItem = i + 1 == n && !hasNowRow;
        visit(item, false, i == 0, lastItem && !open, open);
        if (!open) continue;
        const std::size_t f = item.fragments.size();
        for (std::size_t j = 0; j < f; ++j) visit(item.fragments[j], true, false, lastItem && j + 1 == f, false);
    }
}

std::vector<Row> rows(const std::vector<ActivityTimelineItem> &items, const std::set<std::string> &expandedRunIDs,
                      bool hasNowRow);

std::optional<ScrubTarget> scrubTarget(ZurevEdavePlatform::Date moment, const std::vector<Row> &rows);

}  // namespace TimelineDisplayList

}  // namespace ZurevEdaveMac
