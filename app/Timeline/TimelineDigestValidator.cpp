#include "app/Timeline/TimelineDigestValidator.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/Analysis/AnalysisSupport.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::TimelineDigestValidator {

using ZurevEdavePlatform::Date;
namespace Text = ZurevEdavePlatform::Text;

namespace {

struct Inputs {
    std::unordered_map<std::string, const TimelineDigestCandidate *> candidates;
    const std::vector<ChromeVisit> &browserVisits;
    const std::vector<RawEvent> &locationEvents;
};

template <class Known>
bool allKnownAndDistinct(const std::vector<std::string> &ids, const Known &isKnown) {
    std::unordered_set<std::string> seen;
    for (const std::string &id : ids) {
        if (!isKnown(id) || !seen.insert(id).second) return false;
    }
    return true;
}

// Sessions of the rows (their fragments' sessions for a folded run), then the
// browser visits and location events inside the window, both ends included;
// unique and ascending.
std::vector<std::string> evidenceRefs(const std::vector<const TimelineDigestCandidate *> &rows, Date windowStart,
                                      Date windowEnd, const Inputs &inputs) {
    std::set<std::string> references;
    for (const TimelineDigestCandidate *row : rows) {
        if (!row->fragmentSessions.empty()) {
            for (const std::vector<ActivitySession> &fragment : row->fragmentSessions) {
                for (const ActivitySession &session : fragment) references.insert("raw:" + session.id.uuidString());
            }
        } else {
            for (const ActivitySession &session : row->sessions) references.insert("raw:" + session.id.uuidString());
        }
    }
    for (const ChromeVisit &visit : inputs.browserVisits) {
        if (visit.visitedAt >= windowStart && visit.visitedAt <= windowEnd) {
            references.insert("browser:" + visit.evidenceID().uuidString());
        }
    }
    for (const RawEvent &event : inputs.locationEvents) {
        if (event.timestamp >= windowStart && event.timestamp <= windowEnd) {
            references.insert("location:" + event.id.uuidString());
        }
    }
    return {references.begin(), references.end()};
}

std::optional<TimelineDigestSegment> acceptSegment(const TimelineDigestAIResponse::Segment &answer,
                                                   std::unordered_set<std::string> &used, const Inputs &inputs) {
    std::string title = Text::trimmed(answer.title);
    std::string summary = Text::trimmed(answer.summary);
    const std::vector<std::string> &ids = answer.candidateIDs;
    if (ids.empty() || ids.size() > maximumSegmentCandidates) return std::nullopt;
    bool known = allKnownAndDistinct(ids, [&](const std::string &id) { return inputs.candidates.contains(id); });
    if (!known) return std::nullopt;
    for (const std::string &id : ids) {
        if (used.contains(id)) return std::nullopt;
    }
    std::size_t titleLength = Text::characterCount(title);
    if (titleLength < titleMinimumCharacters || titleLength > titleMaximumCharacters) return std::nullopt;
    if (summary.empty() || Text::characterCount(summary) > summaryMaximumCharacters) return std::nullopt;

    std::vector<const TimelineDigestCandidate *> rows;
    for (const std::string &id : ids) rows.push_back(inputs.candidates.at(id));
    std::stable_sort(rows.begin(), rows.end(), [](const TimelineDigestCandidate *a, const TimelineDigestCandidate *b) {
        return a->start < b->start;
    });
    for (std::size_t index = 1; index < rows.size(); ++index) {
        if (rows[index]->start.secondsSince(rows[index - 1]->end) > maximumNeighbourGap) return std::nullopt;
    }
    used.insert(ids.begin(), ids.end());

    TimelineDigestSegment segment;
    for (const TimelineDigestCandidate *row : rows) segment.candidateIDs.push_back(row->id);
    segment.title = std::move(title);
    segment.summary = std::move(summary);
    segment.start = rows.front()->start;
    segment.end = rows.back()->end;
    segment.evidenceRefs = evidenceRefs(rows, *segment.start, *segment.end, inputs);
    return segment;
}

std::optional<TimelineDigestClarification> acceptClarification(const TimelineDigestAIResponse::Clarification &answer,
                                                               std::unordered_set<std::string> &seen,
                                                               const Inputs &inputs) {
    std::string observation = Text::trimmed(answer.observation);
    std::string opening = Text::trimmed(answer.opening);
    auto found = inputs.candidates.find(answer.candidateID);
    if (found == inputs.candidates.end()) return std::nullopt;
    const TimelineDigestCandidate &item = *found->second;
    if (item.kind != TimelineDigestCandidate::Kind::activity) return std::nullopt;
    double summed = 0;
    for (const ActivitySession &session : item.sessions) summed += AnalysisSupport::sessionLength(session);
    if (std::max(summed, item.end.secondsSince(item.start)) < minimumClarifiedDuration) return std::nullopt;
    if (!item.annotationKey) return std::nullopt;
    if (item.annotationIsReviewed.value_or(false)) return std::nullopt;
    // The item counts as asked about even when the wording below fails.
    if (!seen.insert(item.id).second) return std::nullopt;
    if (observation.empty() || opening.empty()) return std::nullopt;

    TimelineDigestClarification clarification;
    clarification.candidateID = item.id;
    clarification.annotationKey = item.annotationKey;
    clarification.observation = Text::characterPrefix(observation, observationMaximumCharacters);
    clarification.opening = Text::characterPrefix(opening, openingMaximumCharacters);
    clarification.evidenceRefs = evidenceRefs({&item}, item.start, item.end, inputs);
    return clarification;
}

}  // namespace

std::optional<TimelineDigest> parse(std::string_view answer, const std::string &dayKey, const std::string &fingerprint,
                                    const std::vector<TimelineDigestCandidate> &candidates,
                                    const std::vector<QuickCapture> &captures, const std::vector<ZazarEntry> &entries,
                                    const std::vector<ChromeVisit> &browserVisits,
                                    const std::vector<RawEvent> &locationEvents) {
    std::string trimmed = Text::trimmed(answer);
    std::size_t open = trimmed.find('{');
    std::size_t close = trimmed.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    TimelineDigestAIResponse response;
    try {
        response = TimelineDigestAIResponse::decode(std::string_view(trimmed).substr(open, close - open + 1));
    } catch (const ZurevEdavePlatform::JsonError &) {
        return std::nullopt;
    }

    Inputs inputs{{}, browserVisits, locationEvents};
    for (const TimelineDigestCandidate &candidate : candidates) inputs.candidates.emplace(candidate.id, &candidate);
    std::unordered_set<std::string> captureIDs;
    for (const QuickCapture &capture : captures) captureIDs.insert("capture:" + capture.id.uuidString());
    std::unordered_set<std::string> zazarDates;
    for (const ZazarEntry &entry : entries) zazarDates.insert(entry.date);

    std::string overview = Text::trimmed(response.overview);
    std::size_t overviewLength = Text::characterCount(overview);
    if (overviewLength < overviewMinimumCharacters || overviewLength > overviewMaximumCharacters) return std::nullopt;
    auto isCandidate = [&](const std::string &id) { return inputs.candidates.contains(id); };
    auto isCapture = [&](const std::string &id) { return captureIDs.contains(id); };
    auto isZazarDate = [&](const std::string &date) { return zazarDates.contains(date); };
    if (!allKnownAndDistinct(response.overviewCandidateIDs, isCandidate) ||
        !allKnownAndDistinct(response.overviewCaptureIDs, isCapture) ||
        !allKnownAndDistinct(response.overviewZazarDates, isZazarDate)) {
        return std::nullopt;
    }
    if (response.overviewCandidateIDs.empty() && response.overviewCaptureIDs.empty() &&
        response.overviewZazarDates.empty()) {
        return std::nullopt;
    }
    if (response.segments.size() > maximumSegments) return std::nullopt;
    if (response.clarifications.size() > maximumClarifications) return std::nullopt;

    TimelineDigest digest;
    digest.schemaVersion = 1;
    digest.dayKey = dayKey;
    digest.sourceFingerprint = fingerprint;
    digest.overview = std::move(overview);
    digest.overviewCandidateIDs = response.overviewCandidateIDs;
    digest.overviewCaptureIDs = response.overviewCaptureIDs;
    digest.overviewZazarDates = response.overviewZazarDates;

    std::unordered_set<std::string> used;
    for (const TimelineDigestAIResponse::Segment &segment : response.segments) {
        if (std::optional<TimelineDigestSegment> accepted = acceptSegment(segment, used, inputs)) {
            digest.segments.push_back(std::move(*accepted));
        }
    }
    if (digest.segments.empty()) return std::nullopt;

    std::unordered_set<std::string> seen;
    digest.clarifications.emplace();
    for (const TimelineDigestAIResponse::Clarification &clarification : response.clarifications) {
        if (std::optional<TimelineDigestClarification> accepted = acceptClarification(clarification, seen, inputs)) {
            digest.clarifications->push_back(std::move(*accepted));
        }
    }
    return digest;
}

}  // namespace ZurevEdaveMac::TimelineDigestValidator
