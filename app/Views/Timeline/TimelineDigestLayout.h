#pragma once

// The AI digest view's picture of a day, from the digest and the folded
// timeline: rows in start order (digest segments with their items, a local
// segment for every activity no segment names, quick notes, gaps and places
// always by themselves), day-part sections, and the overview text with the
// items it rests on. Pure functions of their inputs.

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Presentation/DigestRow.h"
#include "platform/Calendar.h"

namespace ZurevEdaveMac {

struct DigestSection {
    QString title;
    std::vector<DigestRow> rows;
};

// The sections of one digest over one day's folded items, made ahead of the
// view (on the day's worker, with its build) and shared with it: the view
// makes widgets of them, not rows.
struct DigestLayout {
    std::optional<TimelineDigest> digest;
    SharedTimelineItems foldedItems;
    std::string timeZone;
    std::vector<DigestSection> sections;

    // Made of exactly this digest and these shared items, in this calendar's zone.
    bool isOf(const std::optional<TimelineDigest> &otherDigest, const SharedTimelineItems &otherItems,
              const ZurevEdavePlatform::Calendar &calendar) const {
        return foldedItems == otherItems && timeZone == calendar.timeZoneIdentifier() && digest == otherDigest;
    }
};

namespace TimelineDigestLayout {

std::vector<DigestRow> rows(const std::optional<TimelineDigest> &digest,
                            const std::vector<ActivityTimelineItem> &foldedItems);
// "凌晨" (0–4), "上午" (5–11), "午后" (12–17), "晚上" (18–23) by the hour of date.
QString sectionTitle(ZurevEdavePlatform::Date date, const ZurevEdavePlatform::Calendar &calendar);
// In the fixed order of the day parts, without empty ones.
std::vector<DigestSection> sections(std::vector<DigestRow> rows, const ZurevEdavePlatform::Calendar &calendar);
// `sections(rows(digest, items), calendar)`, with what it was made of; any thread.
std::shared_ptr<const DigestLayout> layout(std::optional<TimelineDigest> digest, SharedTimelineItems foldedItems,
                                           const ZurevEdavePlatform::Calendar &calendar);
// How many layouts were made so far, and the thread of the last one.
int layouts();
std::thread::id lastLayoutThread();
// The digest's overview, or a local sentence when nothing it rests on
// describes the day's content.
QString visibleOverview(const TimelineDigest &digest, const std::vector<ActivityTimelineItem> &foldedItems);
// The candidate items and the quick notes the overview rests on, one per id, by start.
std::vector<ActivityTimelineItem> overviewItems(const TimelineDigest &digest,
                                                const std::vector<ActivityTimelineItem> &foldedItems);
// The items found plus the diary days.
int overviewBasisCount(const TimelineDigest &digest, const std::vector<ActivityTimelineItem> &foldedItems);

}  // namespace TimelineDigestLayout

}  // namespace ZurevEdaveMac
