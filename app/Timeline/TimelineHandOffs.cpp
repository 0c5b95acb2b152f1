#include "app/Timeline/TimelineHandOffs.h"

namespace ZurevEdaveMac {

namespace {

template <typename Target>
Target sameKind(ActivityTimelineItem::Kind kind) {
    switch (kind) {
        case ActivityTimelineItem::Kind::activity:
            return Target::activity;
        case ActivityTimelineItem::Kind::capture:
            return Target::capture;
        case ActivityTimelineItem::Kind::gap:
            return Target::gap;
        case ActivityTimelineItem::Kind::place:
            return Target::place;
    }
    return Target::activity;
}

std::vector<UsageTotal> usageTotals(const std::vector<TimelineAppUsage> &usage) {
    std::vector<UsageTotal> totals;
    totals.reserve(usage.size());
    for (const TimelineAppUsage &entry : usage) totals.push_back({entry.name, entry.duration});
    return totals;
}

}  // namespace

TimelineDigestCandidate digestCandidate(const ActivityTimelineItem &item) {
    TimelineDigestCandidate candidate;
    candidate.id = item.id;
    candidate.kind = sameKind<TimelineDigestCandidate::Kind>(item.kind);
    candidate.start = item.start;
    candidate.end = item.end;
    candidate.sessions = item.sessions;
    candidate.annotationKey = item.annotationKey;
    if (item.annotation) candidate.annotationIsReviewed = item.annotation->isReviewed;
    for (const ActivityTimelineItem &fragment : item.fragments) candidate.fragmentSessions.push_back(fragment.sessions);
    return candidate;
}

std::vector<TimelineDigestCandidate> digestCandidates(const std::vector<ActivityTimelineItem> &items) {
    std::vector<TimelineDigestCandidate> candidates;
    candidates.reserve(items.size());
    for (const ActivityTimelineItem &item : items) candidates.push_back(digestCandidate(item));
    return candidates;
}

DayReportSnapshot dayReportSnapshot(const TimelineAnalysisSnapshot &snapshot) {
    return dayReportSnapshot(snapshot, snapshot.timeline);
}

DayReportSnapshot dayReportSnapshot(const TimelineAnalysisSnapshot &snapshot, const ActivityTimeline &timeline) {
    DayReportSnapshot report;
    report.sessionCount = static_cast<std::int64_t>(timeline.sessions.size());
    report.totalDuration = timeline.totalDuration();
    for (const ActivityTimelineItem &item : timeline.items) {
        report.items.push_back({sameKind<DayReportSnapshot::ItemKind>(item.kind), item.duration()});
    }
    report.appUsage = usageTotals(snapshot.appUsage);
    report.categoryUsage = usageTotals(snapshot.categoryUsage);
    for (const TimelineTimeBucket &bucket : snapshot.timeBuckets)
        report.timeBuckets.push_back({bucket.title, bucket.duration});
    for (const TimelineAnalysisInsight &insight : snapshot.insights) {
        report.insights.push_back({insight.id(), std::string(toString(insight.kind)), insight.title, insight.detail,
                                   insight.timeRange(), insight.evidenceReferences()});
    }
    report.conflicts = snapshot.stats.conflicts;
    return report;
}

}  // namespace ZurevEdaveMac
