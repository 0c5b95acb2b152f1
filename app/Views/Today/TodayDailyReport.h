#pragma once

// How the Today page reads the AI daily report of the day it shows: only an
// answer archived under the day's own range counts, an unverified answer is no
// report, the hidden comments are taken out, and the judgement, source line,
// button title, moments and evidence links follow from it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/AI/AIModels.h"
#include "app/Models/DailyCaptureRecord.h"
#include "app/Timeline/ActivityTimeline.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

struct DailyEvidenceTarget {
    // The normalised reference: kind, colon, value.
    std::string id;
    std::string title;
    std::optional<std::string> itemID;
    // Without an item: the footprints page (true) or the journal (false).
    bool opensFootprints = false;
    friend bool operator==(const DailyEvidenceTarget &, const DailyEvidenceTarget &) = default;
};

namespace TodayReport {

inline constexpr std::size_t briefLength = 260;
inline constexpr std::size_t evidenceLimit = 6;
inline constexpr std::size_t momentLimit = 3;

// "d-" + the day key: the range an answer of that day is archived under.
std::string rangeKey(const std::string &dayKey);

// The daily state as the page of that day sees it: an answer (with its time
// and source) archived under another range, or under none, is taken out; the
// loading flag stays.
std::optional<AITaskState> dayState(const std::optional<AITaskState> &state, const std::string &dayKey);

bool isUnverified(std::string_view answer);
// The verified report's prose without hidden comments or references
// (possibly empty); none without an answer, for a blank one or an unverified one.
std::optional<std::string> dailyReport(const std::optional<AITaskState> &state);
// The headline of the digest stored beside the answer, else of a digest
// comment in it, else its first meaningful line; without references and
// without a leading 概览 label.
std::optional<std::string> dailyJudgment(const std::optional<AITaskState> &state);
std::string dailyReportSource(const std::optional<AITaskState> &state);
// The report's first 260 characters (grapheme clusters) unless expanded; the
// report is dailyReport's prose (any other text still gives only accepted
// references, but is not checked as a whole before the cut).
std::string briefText(const std::string &report, bool expanded);

// The report text as it is read: the section labels the report is written
// with (a line that opens with a name between double asterisks, "**上午**")
// stand as headings of their own, without the asterisks; the rest is prose
// as typed, one block per run of lines between headings.
struct ReportBlock {
    bool isHeading = false;
    std::string text;
    friend bool operator==(const ReportBlock &, const ReportBlock &) = default;
};
std::vector<ReportBlock> reportBlocks(const std::string &text);

std::string reportButtonTitle(const std::optional<AITaskState> &state, bool isConfigured, bool isToday,
                              const std::string &dateLabel);

// The three longest activity items with time, earliest first.
std::vector<ActivityTimelineItem> moments(const ActivityTimeline &timeline);
std::string momentTitle(const ActivityTimelineItem &item);

// The links of the first six distinct checked references (those of the
// answer's closing evidence comment) in the order of the sorted texts; a
// reference that resolves to nothing is dropped, not replaced.
using LocationTitleLookup = std::function<std::optional<std::string>(const ZurevEdavePlatform::Uuid &)>;
std::vector<DailyEvidenceTarget> evidenceTargets(const std::string &answer, const ActivityTimeline &timeline,
                                                 const std::vector<ChromeVisit> &visits,
                                                 const LocationTitleLookup &locationTitle);

// The kind label and the timeline item id of a local insight ("kind:item").
std::string insightKindLabel(const std::string &kind);
std::string insightItemID(const std::string &insightID);

}  // namespace TodayReport

}  // namespace ZurevEdaveMac
