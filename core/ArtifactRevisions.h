#pragma once

// AI artifact revisions: immutable results of the analysis pipeline, the text
// by which a revision enters the canonical state digest, and the resolver that
// picks one canonical revision per artifact, the same on every device whatever
// order the revisions arrived in. Decoders are strict: they throw
// ZurevEdavePlatform::JsonError and build nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/IdentityAndEvents.h"
#include "core/StateAndArtifacts.h"

namespace ZurevEdaveCore {

// The kinds of AI artifact, written as their case names.
enum class TavikArtifactKind {
    semanticTimeline,
    dailyReview,
    habitReview,
    insight,
    memory,
    suggestion,
    weeklyReview,
    monthlyReview,
    pendingConfirmation,
    activityInterpretation,
};

std::string_view toString(TavikArtifactKind kind);
// Exactly one of the ten case names (letter case matters); otherwise nothing.
std::optional<TavikArtifactKind> parseTavikArtifactKind(std::string_view text);
Json toJson(TavikArtifactKind kind);
TavikArtifactKind tavikArtifactKindFromJson(const Json &json);

// Freshness of a revision. The resolver ranks these by artifactStatusRank,
// not by declaration order.
enum class ArtifactStatus { provisional, current, stale, superseded };

std::string_view toString(ArtifactStatus status);
std::optional<ArtifactStatus> parseArtifactStatus(std::string_view text);
// current 3, provisional 2, stale 1, superseded 0.
int artifactStatusRank(ArtifactStatus status);
Json toJson(ArtifactStatus status);
ArtifactStatus artifactStatusFromJson(const Json &json);

// What the user did with a revision; ordered by raw value and written to JSON
// as that number.
enum class ArtifactUserState : std::int64_t { generated = 0, approved = 1, edited = 2 };

inline std::int64_t rawValue(ArtifactUserState state) {
    return static_cast<std::int64_t>(state);
}
// Exactly 0, 1 or 2; otherwise nothing.
std::optional<ArtifactUserState> artifactUserStateFromRawValue(std::int64_t value);
Json toJson(ArtifactUserState state);
ArtifactUserState artifactUserStateFromJson(const Json &json);

// One input a revision was derived from ("event", "time_range" …).
struct ArtifactDependency {
    std::string type;
    std::string id;
    std::optional<Date> rangeStart;
    std::optional<Date> rangeEnd;

    // type, id, then each range end as "nil" or the hex bits of its seconds
    // since 1970; every part length-prefixed.
    std::string canonicalEntry() const;

    static ArtifactDependency fromJson(const Json &json);
    friend bool operator==(const ArtifactDependency &a, const ArtifactDependency &b);
};
Json toJson(const ArtifactDependency &dependency);

// One immutable production of an artifact. Made and stored unchanged: nothing
// is validated or defaulted.
struct TavikArtifactRevision {
    std::string id;
    std::string logicalKey;
    TavikArtifactKind kind = TavikArtifactKind::semanticTimeline;
    std::uint64_t revisionNumber = 0;
    TavikDeviceID originDeviceID;
    HybridLogicalClock clock;
    InputFrontier inputFrontier;
    std::string inputSnapshotHash;
    std::string pipelineVersion;
    std::string promptVersion;
    std::string modelProvider;
    std::string modelIdentifier;
    Bytes content;
    std::string contentHash;
    ArtifactStatus status = ArtifactStatus::current;
    ArtifactUserState userState = ArtifactUserState::generated;
    std::optional<std::string> supersedesRevisionID;
    std::vector<ArtifactDependency> dependencies;

    // A copy that differs only in status.
    TavikArtifactRevision replacingStatus(ArtifactStatus newStatus) const;

    // The byte-exact text every device derives for the state digest: each
    // field as "<UTF-8 byte count>:<text>", then the dependency entries in
    // ascending text order, each length-prefixed once more. The content
    // enters only through its hash.
    std::string canonicalDigestEntry() const;

    static TavikArtifactRevision fromJson(const Json &json);
    // All eighteen fields; dependencies as an ordered list.
    friend bool operator==(const TavikArtifactRevision &a, const TavikArtifactRevision &b);
};
Json toJson(const TavikArtifactRevision &revision);

// The canonical revision of one artifact and all the others, most preferred
// first.
struct ArtifactResolution {
    TavikArtifactRevision canonical;
    std::vector<TavikArtifactRevision> superseded;
};

// The outcome of resolving one artifact among many: either a resolution or
// the reason the group could not be resolved.
struct ArtifactGroupResolution {
    std::string logicalKey;
    TavikArtifactKind kind = TavikArtifactKind::semanticTimeline;
    std::optional<ArtifactResolution> resolution;
    std::optional<TavikProtocolError> error;
};

namespace ArtifactResolver {

// Resolves the revisions of one artifact, in any order. Throws
// TavikProtocolError(invalidArtifactSet) for an empty list, two different
// revisions under one id, or revisions of more than one logical key or kind.
ArtifactResolution resolve(const std::vector<TavikArtifactRevision> &revisions);

// Groups revisions by logical key and kind and resolves each group on its
// own, so a conflict in one artifact leaves every other artifact resolvable.
// Groups come ordered by logical key text, then kind.
std::vector<ArtifactGroupResolution> resolveGroups(const std::vector<TavikArtifactRevision> &revisions);

// True when `left` ranks before `right`: user state, frontier dominance,
// event count score, status rank, pipeline then prompt version, clock,
// revision number, and finally the smaller id.
bool preferred(const TavikArtifactRevision &left, const TavikArtifactRevision &right);

// True when version text `first` ranks above `second`: by their numeric
// components, then by text.
bool versionOutranks(std::string_view first, std::string_view second);

// The numbers of a version text: runs of numeric characters read as ASCII
// decimal integers; runs that are not plain ASCII digits or exceed the signed
// 64-bit range are dropped.
std::vector<std::int64_t> versionComponents(std::string_view version);

}  // namespace ArtifactResolver

// Hash values consistent with the equalities above (texts by NFC form).
std::size_t hashValue(const ArtifactDependency &dependency);
std::size_t hashValue(const TavikArtifactRevision &revision);

}  // namespace ZurevEdaveCore

template <>
struct std::hash<ZurevEdaveCore::ArtifactDependency> {
    std::size_t operator()(const ZurevEdaveCore::ArtifactDependency &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikArtifactRevision> {
    std::size_t operator()(const ZurevEdaveCore::TavikArtifactRevision &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
