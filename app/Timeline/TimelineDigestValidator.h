#pragma once

// The gate between the model's timeline-digest answer and the stored digest.
// Every identifier must name a record that was offered, every limit stated to
// the model is enforced here, and evidence references are computed from the
// local records, never taken from the answer. Pure: the same inputs always
// give an equal digest, so a resumed job is judged as the first attempt was.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Domain/RawEvent.h"
#include "app/Models/ActivitySession.h"
#include "app/Models/DailyCaptureRecord.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "app/Timeline/TimelineDigest.h"

namespace ZurevEdaveMac {

// The fields of a timeline row that the validator reads, as plain values so
// any day timeline can hand its rows in.
struct TimelineDigestCandidate {
    enum class Kind { activity, capture, gap, place };

    std::string id;
    Kind kind = Kind::activity;
    ZurevEdavePlatform::Date start;
    ZurevEdavePlatform::Date end;
    std::vector<ActivitySession> sessions;
    std::optional<std::string> annotationKey;
    // Absent when the row has no annotation; else whether it is marked reviewed.
    std::optional<bool> annotationIsReviewed;
    // The sessions of each fragment of a folded run; empty on other rows.
    std::vector<std::vector<ActivitySession>> fragmentSessions;
};

namespace TimelineDigestValidator {

inline constexpr std::size_t overviewMinimumCharacters = 12;
inline constexpr std::size_t overviewMaximumCharacters = 220;
inline constexpr std::size_t maximumSegments = 48;
inline constexpr std::size_t maximumClarifications = 4;
inline constexpr std::size_t maximumSegmentCandidates = 24;
inline constexpr std::size_t titleMinimumCharacters = 2;
inline constexpr std::size_t titleMaximumCharacters = 24;
inline constexpr std::size_t summaryMaximumCharacters = 80;
inline constexpr double maximumNeighbourGap = 1800;
inline constexpr double minimumClarifiedDuration = 1200;
inline constexpr std::size_t observationMaximumCharacters = 300;
inline constexpr std::size_t openingMaximumCharacters = 360;

// The digest, or nothing when the answer is rejected. With repeated candidate
// ids the first row of an id is the one used.
std::optional<TimelineDigest> parse(std::string_view answer, const std::string &dayKey, const std::string &fingerprint,
                                    const std::vector<TimelineDigestCandidate> &candidates,
                                    const std::vector<QuickCapture> &captures, const std::vector<ZazarEntry> &entries,
                                    const std::vector<ChromeVisit> &browserVisits,
                                    const std::vector<RawEvent> &locationEvents);

}  // namespace TimelineDigestValidator

}  // namespace ZurevEdaveMac
