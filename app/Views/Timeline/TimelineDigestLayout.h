#pragma once

// The AI digest view's picture of a day, from the digest and the folded
// timeline: rows in start order (digest segments with their items, a local
// segment for every activity no segment names, quick notes, gaps and places
// always by themselves), day-part sections, and the overview text with the
// items it rests on. Pure functions of their inputs.

#include <QString>

#include <optional>
#include <vector>

#include "app/Presentation/DigestRow.h"
#include "platform/Calendar.h"

namespace ZurevEdaveMac {

struct DigestSection {
    QString title;
    std::vector<DigestRow> rows;
};

namespace TimelineDigestLayout {

std::vector<DigestRow> rows(const std::optional<TimelineDigest> &digest,
                            const std::vector<ActivityTimelineItem> &foldedItems);
// "凌晨" (0–4), "上午" (5–11), "午后" (12–17), "晚上" (18–23) by the hour of date.
QString sectionTitle(ZurevEdavePlatform::Date date, const ZurevEdavePlatform::Calendar &calendar);
// In the fixed order of the day parts, without empty ones.
std::vector<DigestSection> sections(std::vector<DigestRow> rows, const ZurevEdavePlatform::Calendar &calendar);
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
