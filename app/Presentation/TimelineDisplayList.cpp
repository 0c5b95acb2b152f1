#include "app/Presentation/TimelineDisplayList.h"

#include <cmath>

namespace ZurevEdaveMac::TimelineDisplayList {

using Kind = ActivityTimelineItem::Kind;

namespace {
constexpr std::string_view childPrefix = "fragment-";
}

std::string rowID(const std::string &itemID, bool isChild) {
    return isChild ? std::string(childPrefix) + itemID : itemID;
}

std::string itemIDOfRow(const std::string &rowID) {
    return rowID.starts_with(childPrefix) ? rowID.substr(childPrefix.size()) : rowID;
}

std::string Row::id() const {
    return rowID(item.id, isChild);
}

std::vector<Row> rows(const std::vector<ActivityTimelineItem> &items, const std::set<std::string> &expandedRunIDs,
                      bool hasNowRow) {
    std::vector<Row> result;
    result.reserve(items.size());
    forEachRow(items, expandedRunIDs, hasNowRow,
               [&](const ActivityTimelineItem &item, bool isChild, bool isFirst, bool isLast, bool isExpandedRun) {
                   result.push_back({item, isChild, isFirst, isLast, isExpandedRun});
               });
    return result;
}

std::optional<ScrubTarget> scrubTarget(ZurevEdavePlatform::Date moment, const std::vector<Row> &rows) {
    const double t = moment.secondsSince2001();
    const Row *anchor = nullptr;
    double nearest = 0;
    for (const Row &row : rows) {
        if (row.item.kind != Kind::capture && row.item.kind != Kind::place) continue;
        const double distance = std::fabs(row.item.start.secondsSince2001() - t);
        if (!anchor || distance < nearest) {
            anchor = &row;
            nearest = distance;
        }
    }
    if (anchor && nearest <= anchorReach) return ScrubTarget{anchor->id(), anchor->item, std::nullopt};

    auto contains = [t](const ActivityTimelineItem &item) {
        return item.start.secondsSince2001() <= t && t < item.end.secondsSince2001();
    };
    const Row *chosen = nullptr;
    double shortest = 0;
    for (const Row &row : rows) {
        if (row.item.kind != Kind::activity && row.item.kind != Kind::gap) continue;
        if (!contains(row.item)) continue;
        const double span = row.item.end.secondsSince2001() - row.item.start.secondsSince2001();
        if (!chosen || span < shortest) {
            chosen = &row;
            shortest = span;
        }
    }
    if (!chosen) return std::nullopt;
    if (chosen->isChild) {
        if (!chosen->item.fragments.empty()) return std::nullopt;
        return ScrubTarget{chosen->id(), chosen->item, std::nullopt};
    }
    if (chosen->item.fragments.empty()) return ScrubTarget{chosen->id(), chosen->item, std::nullopt};
    for (const ActivityTimelineItem &fragment : chosen->item.fragments)
        if (contains(fragment)) return ScrubTarget{rowID(fragment.id, true), fragment, chosen->item.id};
    return std::nullopt;
}

}  // namespace ZurevEdaveMac::TimelineDisplayList
