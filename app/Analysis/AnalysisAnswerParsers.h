#pragma once

// Structured parts of model answers read back into records: the memory
// candidates of the memory-candidate task, and the hidden digest comment of a
// daily analysis with the headline shown when there is none. Pure operations;
// lengths count characters as a person sees them.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/Domain/Memory.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

struct MemoryCandidate {
    std::string title;
    std::string body;
    MemoryKind kind = MemoryKind::longTermFact;
    // Checked against the prompt's references, normalised, without duplicates.
    std::vector<std::string> evidenceRefs;
    friend bool operator==(const MemoryCandidate &, const MemoryCandidate &) = default;
};

namespace MemoryCandidateParser {

// Every memory kind but "other".
inline constexpr std::array<std::string_view, 5> allowedKinds = {"longTermFact", "habit", "projectTrajectory",
                                                                 "interpersonal", "journey"};
inline constexpr std::size_t maximumCandidates = 5;

// The JSON object between the first "{" and the last "}" of the answer, read
// leniently: absent when it cannot be cut out or decoded, else at most five
// accepted candidates (possibly none).
std::optional<std::vector<MemoryCandidate>> parsePayload(std::string_view output,
                                                         const std::set<std::string> &allowedRefs);

}  // namespace MemoryCandidateParser

// The headline and points of a daily analysis.
struct DailyDigest {
    std::string headline;
    std::vector<std::string> points;

    // Both keys required; throws JsonError.
    static DailyDigest fromJson(const ZurevEdavePlatform::Json &json);
    static DailyDigest decode(std::string_view json);
    friend bool operator==(const DailyDigest &, const DailyDigest &) = default;
};
ZurevEdavePlatform::Json toJson(const DailyDigest &digest);

namespace AnalysisDigestParser {

// The JSON object of a digest comment is group 1; "." crosses line breaks.
inline constexpr std::string_view digestCommentPattern = "(?s)<!--\\s*digest:\\s*(\\{.*?\\})\\s*-->";

struct Extracted {
    DailyDigest digest;
    std::string cleanAnswer;
};

// Every digest comment removed, runs of three or more line feeds made two,
// trimmed.
std::string stripDigestComment(std::string_view text);
// The first line of the prose, without comments of any kind, "**" marks,
// the labels "结论" and "概览" and references, cut to 80 characters on a
// whole reference; empty when there is none.
std::string fallbackHeadline(std::string_view output);
// The first digest comment bounded and removed from the answer; without a
// usable one the fallback headline, no points and the answer unchanged.
Extracted extract(std::string_view answer);
// The digest extract() gives, without making the clean answer.
DailyDigest digest(std::string_view answer);
// The headline and points without references or hidden comments (points
// left blank dropped), as the digest is stored beside a checked answer.
DailyDigest withoutReferences(const DailyDigest &digest);

}  // namespace AnalysisDigestParser

}  // namespace ZurevEdaveMac
