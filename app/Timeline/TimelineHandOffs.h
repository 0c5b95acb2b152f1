#pragma once

// A built day in the plain forms its readers take: the rows the digest
// validator checks an answer against, and what the local day report reads of
// the day's analysis.

#include <vector>

#include "app/Analysis/LocalReports.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Timeline/TimelineAnalysis.h"
#include "app/Timeline/TimelineDigestValidator.h"

namespace ZurevEdaveMac {

TimelineDigestCandidate digestCandidate(const ActivityTimelineItem &item);
std::vector<TimelineDigestCandidate> digestCandidates(const std::vector<ActivityTimelineItem> &items);

DayReportSnapshot dayReportSnapshot(const TimelineAnalysisSnapshot &snapshot);
// The same of an analysis made with `analyse`, over the timeline it was made of.
DayReportSnapshot dayReportSnapshot(const TimelineAnalysisSnapshot &parts, const ActivityTimeline &timeline);

}  // namespace ZurevEdaveMac
