#pragma once

// One row of the AI digest view and the figures its card shows: a segment (a
// digest segment with the timeline items it rests on, or one made locally for
// an activity the model left out) or a quick note, gap or place by itself.

#include <QString>

#include <string>
#include <vector>

#include "app/Timeline/ActivityTimeline.h"
#include "app/Timeline/TimelineDigest.h"

namespace ZurevEdaveMac {

struct DigestRow {
    enum class Kind { segment, item };
    Kind kind = Kind::item;
    // segment rows
    TimelineDigestSegment segment;
    std::vector<ActivityTimelineItem> sources;
    bool isAI = false;
    // item rows
    ActivityTimelineItem item;

    static DigestRow makeSegment(TimelineDigestSegment segment, std::vector<ActivityTimelineItem> sources, bool isAI);
    static DigestRow makeItem(ActivityTimelineItem item);

    // The item's start, or the earliest start of the sources (the distant past without any).
    ZurevEdavePlatform::Date start() const;
    // "item-" + the item id, or "segment-" + the candidate ids joined with "|".
    std::string id() const;
};

// The start of a segment without source items.
inline constexpr ZurevEdavePlatform::Date distantPast{-63114076800.0};

// One application of a segment: sessions grouped by bundle identifier and
// name together, their clamped times summed.
struct TimelineAppToken {
    std::string bundleID;
    std::string name;
    double duration = 0;
    // The bundle identifier, else the name.
    const std::string &identity() const { return bundleID.empty() ? name : bundleID; }
    friend bool operator==(const TimelineAppToken &, const TimelineAppToken &) = default;
};

// Longest first (a stable sort: equal durations keep the order of first use).
std::vector<TimelineAppToken> appTokens(const std::vector<ActivityTimelineItem> &items);
// "A · B", or "A · B · +N" for N further tokens.
QString appNamesCaption(const std::vector<TimelineAppToken> &tokens);

struct DigestSegmentFigures {
    ZurevEdavePlatform::Date start{0};
    ZurevEdavePlatform::Date end{0};
    // Session time only.
    double total = 0;
    bool hasEvidence = false;
    std::vector<TimelineAppToken> tokens;
    int evidenceCount = 0;
    QString title;
    QString summary;
    // "AI 整理" on an AI segment with describing evidence, else "本机记录".
    QString badge;
    bool badgeIsAI = false;
    // "内容细节有限" without describing evidence.
    bool showsLimitedDetail = false;

    static DigestSegmentFigures make(const DigestRow &row);
};

}  // namespace ZurevEdaveMac
