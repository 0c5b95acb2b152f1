#pragma once

// The model's organisation of one day's timeline after it has been checked
// against the local records: an overview, titled segments of adjacent rows
// and at most four clarification questions. Only the digest validator makes
// one; the stored form is the sorted-key JSON below. The model's answer form
// is read, never written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

struct TimelineDigestSegment {
    // Candidate ids in start order.
    std::vector<std::string> candidateIDs;
    std::string title;
    std::string summary;
    // Unique, ascending by character code.
    std::vector<std::string> evidenceRefs;
    std::optional<ZurevEdavePlatform::Date> start;
    std::optional<ZurevEdavePlatform::Date> end;

    // The candidate ids joined with "|".
    std::string identity() const;
    friend bool operator==(const TimelineDigestSegment &, const TimelineDigestSegment &) = default;
};

struct TimelineDigestClarification {
    std::string candidateID;
    std::optional<std::string> annotationKey;
    std::string observation;
    std::string opening;
    std::vector<std::string> evidenceRefs;

    const std::string &identity() const { return candidateID; }
    friend bool operator==(const TimelineDigestClarification &, const TimelineDigestClarification &) = default;
};

struct TimelineDigest {
    std::int64_t schemaVersion = 1;
    std::string dayKey;
    std::string sourceFingerprint;
    std::string overview;
    std::vector<std::string> overviewCandidateIDs;
    std::vector<std::string> overviewCaptureIDs;
    std::vector<std::string> overviewZazarDates;
    std::vector<TimelineDigestSegment> segments;
    // Absent on a digest stored without the list: no clarifications.
    std::optional<std::vector<TimelineDigestClarification>> clarifications;

    // Compact sorted-key JSON with dates as seconds since 2001; absent when a
    // date is not finite.
    std::optional<std::string> encodedJSON() const;
    // Strict reading of the stored form; throws JsonError. Neither the schema
    // version nor the validator's limits are checked.
    static TimelineDigest decode(std::string_view json);

    friend bool operator==(const TimelineDigest &, const TimelineDigest &) = default;
};

ZurevEdavePlatform::Json toJson(const TimelineDigestSegment &segment);
ZurevEdavePlatform::Json toJson(const TimelineDigestClarification &clarification);
ZurevEdavePlatform::Json toJson(const TimelineDigest &digest);
TimelineDigestSegment timelineDigestSegmentFromJson(const ZurevEdavePlatform::Json &json);
TimelineDigestClarification timelineDigestClarificationFromJson(const ZurevEdavePlatform::Json &json);
TimelineDigest timelineDigestFromJson(const ZurevEdavePlatform::Json &json);

// The model's answer exactly as read: nothing trimmed, deduplicated or checked.
struct TimelineDigestAIResponse {
    struct Segment {
        std::vector<std::string> candidateIDs;
        std::string title;
        std::string summary;
        friend bool operator==(const Segment &, const Segment &) = default;
    };
    struct Clarification {
        std::string candidateID;
        std::string observation;
        std::string opening;
        friend bool operator==(const Clarification &, const Clarification &) = default;
    };

    std::string overview;
    std::vector<std::string> overviewCandidateIDs;
    std::vector<std::string> overviewCaptureIDs;
    std::vector<std::string> overviewZazarDates;
    std::vector<Segment> segments;
    std::vector<Clarification> clarifications;

    // "overview" is required; the lists default to empty when missing or
    // null; a missing key inside any element fails the whole answer.
    // Throws JsonError.
    static TimelineDigestAIResponse decode(std::string_view json);

    friend bool operator==(const TimelineDigestAIResponse &, const TimelineDigestAIResponse &) = default;
};

}  // namespace ZurevEdaveMac

template <>
struct std::hash<ZurevEdaveMac::TimelineDigestSegment> {
    std::size_t operator()(const ZurevEdaveMac::TimelineDigestSegment &value) const;
};
template <>
struct std::hash<ZurevEdaveMac::TimelineDigestClarification> {
    std::size_t operator()(const ZurevEdaveMac::TimelineDigestClarification &value) const;
};
template <>
struct std::hash<ZurevEdaveMac::TimelineDigest> {
    std::size_t operator()(const ZurevEdaveMac::TimelineDigest &value) const;
};
