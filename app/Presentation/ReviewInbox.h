#pragma once

// The review inbox of the Today page: at most four of the day's slices that
// still lack an explanation, long activity slices that nothing describes and
// slices about which the day's digest still asks an open question. The
// selection is a pure function of the folded items and the open questions;
// the questions are read once per refresh.

#include <optional>
#include <string>
#include <vector>

#include "app/Timeline/ActivityTimeline.h"
#include "app/Timeline/TimelineDigest.h"
#include "core/SharedUserState.h"

namespace ZurevEdaveMac {

struct TodayReviewRowModel {
    ActivityTimelineItem item;
    std::optional<TimelineDigestClarification> clarification;
    // "today-review:" + the item's id.
    std::string focusID;
    // The question, the review reason or "待确认", " · " and the start time.
    std::string detail;
};

namespace TodayInbox {

inline constexpr std::size_t rowLimit = 4;

// The larger of the summed session time and the span (a negative span counts 0).
double sliceLength(const ActivityTimelineItem &item);

// The clarifications of a digest made from exactly the day's current inputs
// whose confirmation record is missing or still pending, in digest order, the
// first of each candidate only. `records` are the shared user records, read
// once for all of them.
std::vector<TimelineDigestClarification> openClarifications(
    const std::optional<TimelineDigest> &digest, const std::string &currentFingerprint,
    const std::vector<ZurevEdaveCore::TavikSharedStateRecord> &records);

// Items of `foldedItems` that need a review or carry an open question, longest
// first (stable), at most four.
std::vector<TodayReviewRowModel> rows(const std::vector<ActivityTimelineItem> &foldedItems,
                                      const std::vector<TimelineDigestClarification> &open);

// "N 段活动需要补充理解" or "暂无待确认项".
std::string headerDetail(std::size_t rowCount);
// "今天暂时没有需要确认的时间片。" or "这一天暂时没有需要确认的时间片。".
std::string emptyText(bool isToday);

}  // namespace TodayInbox

}  // namespace ZurevEdaveMac
