#pragma once

// What the footprints page derives from a day's timeline and the location
// source's words, without widgets or stores.

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

#include "app/Timeline/ActivityTimeline.h"

namespace ZurevEdaveMac::FootprintsFigures {

// The items whose annotation names a place (trimmed, not empty), in timeline order.
std::vector<ActivityTimelineItem> placeItems(const ActivityTimeline &timeline);
QString statusText(const std::string &detail, std::size_t placeCount);
// White space and line breaks removed from both ends.
QString trimmed(const std::string &text);
// "footprints:" and the item's id.
QString rowID(const ActivityTimelineItem &item);

}  // namespace ZurevEdaveMac::FootprintsFigures
