#include "core/ArtifactRevisions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <map>
#include <utility>

#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

using ZurevEdavePlatform::JsonError;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

namespace {

constexpr std::array<std::pair<TavikArtifactKind, std::string_view>, 10> kindTexts = {{
    {TavikArtifactKind::semanticTimeline, "semanticTimeline"},
    {TavikArtifactKind::dailyReview, "dailyReview"},
    {TavikArtifactKind::habitReview, "habitReview"},
    {TavikArtifactKind::insight, "insight"},
    {TavikArtifactKind::memory, "memory"},
    {TavikArtifactKind::suggestion, "suggestion"},
    {TavikArtifactKind::weeklyReview, "weeklyReview"},
    {TavikArtifactKind::monthlyReview, "monthlyReview"},
    {TavikArtifactKind::pendingConfirmation, "pendingConfirmation"},
    {TavikArtifactKind::activityInterpretation, "activityInterpretation"},
}};

constexpr std::array<std::pair<ArtifactStatus, std::string_view>, 4> statusTexts = {{
    {ArtifactStatus::provisional, "provisional"},
    {ArtifactStatus::current, "current"},
    {ArtifactStatus::stale, "stale"},
    {ArtifactStatus::superseded, "superseded"},
}};

// One length-prefixed part: UTF-8 byte count, ":", the bytes unchanged.
void appendPart(std::string &out, std::string_view text) {
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

// A range end as "nil" or the hex bits of its seconds since 1970, computed
// in double precision exactly as every other device does.
std::string rangeText(const std::optional<Date> &date) {
    if (!date) return "nil";
    return ZurevEdavePlatform::doubleBitsHex(date->t2001 + Date::unixReferenceOffset);
}

bool optionalDatesEqual(const std::optional<Date> &a, const std::optional<Date> &b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

std::size_t numberHash(std::uint64_t value) {
    return std::hash<std::uint64_t>{}(value);
}

std::size_t dateHash(const std::optional<Date> &date) {
    if (!date) return numberHash(0);
    // +0 and -0 are one value and hash alike.
    const double seconds = date->t2001 == 0 ? 0.0 : date->t2001;
    std::size_t seed = numberHash(1);
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(seconds));
    return seed;
}

// Throws invalidArtifactSet, the one failure of resolution.
[[noreturn]] void invalidSet() {
    throw TavikProtocolError(TavikProtocolError::Kind::invalidArtifactSet);
}

int compareVersionComponents(const std::vector<std::int64_t> &a, const std::vector<std::int64_t> &b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t index = 0; index < common; ++index) {
        if (a[index] != b[index]) return a[index] < b[index] ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

// MARK: Enumerations

std::string_view toString(TavikArtifactKind kind) {
    for (const auto &[value, text] : kindTexts) {
        if (value == kind) return text;
    }
    return kindTexts.front().second;
}

std::optional<TavikArtifactKind> parseTavikArtifactKind(std::string_view text) {
    for (const auto &[value, name] : kindTexts) {
        if (name == text) return value;
    }
    return std::nullopt;
}

Json toJson(TavikArtifactKind kind) {
    return Json(std::string(toString(kind)));
}

TavikArtifactKind tavikArtifactKindFromJson(const Json &json) {
    const std::string text = JsonRead::as<std::string>(json);
    const std::optional<TavikArtifactKind> kind = parseTavikArtifactKind(text);
    if (!kind) throw JsonError("not an artifact kind: \"" + text + "\"");
    return *kind;
}

std::string_view toString(ArtifactStatus status) {
    for (const auto &[value, text] : statusTexts) {
        if (value == status) return text;
    }
    return statusTexts.front().second;
}

std::optional<ArtifactStatus> parseArtifactStatus(std::string_view text) {
    for (const auto &[value, name] : statusTexts) {
        if (name == text) return value;
    }
    return std::nullopt;
}

int artifactStatusRank(ArtifactStatus status) {
    switch (status) {
        case ArtifactStatus::current:
            return 3;
        case ArtifactStatus::provisional:
            return 2;
        case ArtifactStatus::stale:
            return 1;
        case ArtifactStatus::superseded:
            return 0;
    }
    return 0;
}

Json toJson(ArtifactStatus status) {
    return Json(std::string(toString(status)));
}

ArtifactStatus artifactStatusFromJson(const Json &json) {
    const std::string text = JsonRead::as<std::string>(json);
    const std::optional<ArtifactStatus> status = parseArtifactStatus(text);
    if (!status) throw JsonError("not an artifact status: \"" + text + "\"");
    return *status;
}

std::optional<ArtifactUserState> artifactUserStateFromRawValue(std::int64_t value) {
    if (value < 0 || value > 2) return std::nullopt;
    return static_cast<ArtifactUserState>(value);
}

Json toJson(ArtifactUserState state) {
    return Json(rawValue(state));
}

ArtifactUserState artifactUserStateFromJson(const Json &json) {
    const std::int64_t value = JsonRead::as<std::int64_t>(json);
    const std::optional<ArtifactUserState> state = artifactUserStateFromRawValue(value);
    if (!state) throw JsonError("not an artifact user state: " + std::to_string(value));
    return *state;
}

// MARK: Dependencies

std::string ArtifactDependency::canonicalEntry() const {
    std::string entry;
    appendPart(entry, type);
    appendPart(entry, id);
    appendPart(entry, rangeText(rangeStart));
    appendPart(entry, rangeText(rangeEnd));
    return entry;
}

bool operator==(const ArtifactDependency &a, const ArtifactDependency &b) {
    return Text::equal(a.type, b.type) && Text::equal(a.id, b.id) && optionalDatesEqual(a.rangeStart, b.rangeStart) &&
           optionalDatesEqual(a.rangeEnd, b.rangeEnd);
}

Json toJson(const ArtifactDependency &dependency) {
    Json json = Json::object();
    json["type"] = dependency.type;
    json["id"] = dependency.id;
    ZurevEdavePlatform::putOptional(json, "rangeStart", dependency.rangeStart);
    ZurevEdavePlatform::putOptional(json, "rangeEnd", dependency.rangeEnd);
    return json;
}

ArtifactDependency ArtifactDependency::fromJson(const Json &json) {
    JsonRead::object(json, "artifact dependency");
    return ArtifactDependency{JsonRead::required<std::string>(json, "type"),
                              JsonRead::required<std::string>(json, "id"), JsonRead::optional<Date>(json, "rangeStart"),
                              JsonRead::optional<Date>(json, "rangeEnd")};
}

// MARK: Revisions

TavikArtifactRevision TavikArtifactRevision::replacingStatus(ArtifactStatus newStatus) const {
    TavikArtifactRevision copy = *this;
    copy.status = newStatus;
    return copy;
}

std::string TavikArtifactRevision::canonicalDigestEntry() const {
    std::string entry;
    appendPart(entry, id);
    appendPart(entry, logicalKey);
    appendPart(entry, toString(kind));
    appendPart(entry, std::to_string(revisionNumber));
    appendPart(entry, originDeviceID.rawValue);
    appendPart(entry, std::to_string(clock.physicalMilliseconds));
    appendPart(entry, std::to_string(clock.logicalCounter));
    appendPart(entry, clock.deviceID.rawValue);
    appendPart(entry, inputFrontier.stableKey());
    appendPart(entry, inputSnapshotHash);
    appendPart(entry, pipelineVersion);
    appendPart(entry, promptVersion);
    appendPart(entry, modelProvider);
    appendPart(entry, modelIdentifier);
    appendPart(entry, contentHash);
    appendPart(entry, toString(status));
    appendPart(entry, std::to_string(rawValue(userState)));
    appendPart(entry, supersedesRevisionID.value_or(std::string()));

    std::vector<std::string> dependencyEntries;
    dependencyEntries.reserve(dependencies.size());
    for (const ArtifactDependency &dependency : dependencies) dependencyEntries.push_back(dependency.canonicalEntry());
    // Text order; entries equal as text but not as bytes fall back to byte
    // order so the entry never depends on the order of the list.
    std::sort(dependencyEntries.begin(), dependencyEntries.end(), [](const std::string &a, const std::string &b) {
        const int order = Text::compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    for (const std::string &dependencyEntry : dependencyEntries) appendPart(entry, dependencyEntry);
    return entry;
}

bool operator==(const TavikArtifactRevision &a, const TavikArtifactRevision &b) {
    return Text::equal(a.id, b.id) && Text::equal(a.logicalKey, b.logicalKey) && a.kind == b.kind &&
           a.revisionNumber == b.revisionNumber && a.originDeviceID == b.originDeviceID && a.clock == b.clock &&
           a.inputFrontier == b.inputFrontier && Text::equal(a.inputSnapshotHash, b.inputSnapshotHash) &&
           Text::equal(a.pipelineVersion, b.pipelineVersion) && Text::equal(a.promptVersion, b.promptVersion) &&
           Text::equal(a.modelProvider, b.modelProvider) && Text::equal(a.modelIdentifier, b.modelIdentifier) &&
           a.content == b.content && Text::equal(a.contentHash, b.contentHash) && a.status == b.status &&
           a.userState == b.userState && Text::equalOptional(a.supersedesRevisionID, b.supersedesRevisionID) &&
           a.dependencies == b.dependencies;
}

Json toJson(const TavikArtifactRevision &revision) {
    Json dependencies = Json::array();
    for (const ArtifactDependency &dependency : revision.dependencies) dependencies.push_back(toJson(dependency));

    Json json = Json::object();
    json["id"] = revision.id;
    json["logicalKey"] = revision.logicalKey;
    json["kind"] = toJson(revision.kind);
    json["revisionNumber"] = revision.revisionNumber;
    json["originDeviceID"] = toJson(revision.originDeviceID);
    json["clock"] = toJson(revision.clock);
    json["inputFrontier"] = toJson(revision.inputFrontier);
    json["inputSnapshotHash"] = revision.inputSnapshotHash;
    json["pipelineVersion"] = revision.pipelineVersion;
    json["promptVersion"] = revision.promptVersion;
    json["modelProvider"] = revision.modelProvider;
    json["modelIdentifier"] = revision.modelIdentifier;
    json["content"] = ZurevEdavePlatform::jsonBytes(revision.content);
    json["contentHash"] = revision.contentHash;
    json["status"] = toJson(revision.status);
    json["userState"] = toJson(revision.userState);
    ZurevEdavePlatform::putOptional(json, "supersedesRevisionID", revision.supersedesRevisionID);
    json["dependencies"] = std::move(dependencies);
    return json;
}

TavikArtifactRevision TavikArtifactRevision::fromJson(const Json &json) {
    using JsonRead::required;
    using JsonRead::requiredWith;
    JsonRead::object(json, "artifact revision");
    TavikArtifactRevision revision;
    revision.id = required<std::string>(json, "id");
    revision.logicalKey = required<std::string>(json, "logicalKey");
    revision.kind = requiredWith(json, "kind", tavikArtifactKindFromJson);
    revision.revisionNumber = required<std::uint64_t>(json, "revisionNumber");
    revision.originDeviceID = requiredWith(json, "originDeviceID", TavikDeviceID::fromJson);
    revision.clock = requiredWith(json, "clock", HybridLogicalClock::fromJson);
    revision.inputFrontier = requiredWith(json, "inputFrontier", InputFrontier::fromJson);
    revision.inputSnapshotHash = required<std::string>(json, "inputSnapshotHash");
    revision.pipelineVersion = required<std::string>(json, "pipelineVersion");
    revision.promptVersion = required<std::string>(json, "promptVersion");
    revision.modelProvider = required<std::string>(json, "modelProvider");
    revision.modelIdentifier = required<std::string>(json, "modelIdentifier");
    revision.content = required<Bytes>(json, "content");
    revision.contentHash = required<std::string>(json, "contentHash");
    revision.status = requiredWith(json, "status", artifactStatusFromJson);
    revision.userState = requiredWith(json, "userState", artifactUserStateFromJson);
    revision.supersedesRevisionID = JsonRead::optional<std::string>(json, "supersedesRevisionID");
    revision.dependencies = requiredWith(json, "dependencies", [](const Json &items) {
        return JsonRead::arrayOf<ArtifactDependency>(items, ArtifactDependency::fromJson);
    });
    return revision;
}

// MARK: Resolver

namespace ArtifactResolver {

std::vector<std::int64_t> versionComponents(std::string_view version) {
    std::vector<std::int64_t> components;
    std::string piece;
    const auto flush = [&] {
        if (piece.empty()) return;
        // Only plain ASCII digits that fit a signed 64-bit integer count.
        const bool asciiDigits = std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
        std::int64_t value = 0;
        if (asciiDigits) {
            const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            if (error == std::errc() && end == piece.data() + piece.size()) components.push_back(value);
        }
        piece.clear();
    };
    // A character is numeric when its first scalar has a numeric type, so a
    // digit carrying a combining mark still joins (and spoils) its run.
    for (const std::string &character : Text::characters(version)) {
        const std::u32string scalars = Text::scalars(character);
        const bool numeric = !scalars.empty() && Text::numericType(scalars.front()) != Text::NumericType::none;
        if (numeric) {
            piece += character;
        } else {
            flush();
        }
    }
    flush();
    return components;
}

bool versionOutranks(std::string_view first, std::string_view second) {
    const int byComponents = compareVersionComponents(versionComponents(first), versionComponents(second));
    if (byComponents != 0) return byComponents > 0;
    return Text::compare(first, second) > 0;
}

bool preferred(const TavikArtifactRevision &left, const TavikArtifactRevision &right) {
    if (left.userState != right.userState) return left.userState > right.userState;

    const bool leftDominates = left.inputFrontier.dominates(right.inputFrontier);
    const bool rightDominates = right.inputFrontier.dominates(left.inputFrontier);
    if (leftDominates != rightDominates) return leftDominates;

    const std::uint64_t leftScore = left.inputFrontier.eventCountScore();
    const std::uint64_t rightScore = right.inputFrontier.eventCountScore();
    if (leftScore != rightScore) return leftScore > rightScore;

    const int leftRank = artifactStatusRank(left.status);
    const int rightRank = artifactStatusRank(right.status);
    if (leftRank != rightRank) return leftRank > rightRank;

    if (!Text::equal(left.pipelineVersion, right.pipelineVersion)) {
        return versionOutranks(left.pipelineVersion, right.pipelineVersion);
    }
    if (!Text::equal(left.promptVersion, right.promptVersion)) {
        return versionOutranks(left.promptVersion, right.promptVersion);
    }

    const int byClock = HybridLogicalClock::compare(left.clock, right.clock);
    if (byClock != 0) return byClock > 0;

    if (left.revisionNumber != right.revisionNumber) return left.revisionNumber > right.revisionNumber;

    return Text::less(left.id, right.id);
}

ArtifactResolution resolve(const std::vector<TavikArtifactRevision> &revisions) {
    // Keyed by id text: an identical repeat collapses, a different revision
    // under a known id fails the whole set.
    std::map<std::string, TavikArtifactRevision, Text::Less> byID;
    for (const TavikArtifactRevision &revision : revisions) {
        auto [it, inserted] = byID.try_emplace(revision.id, revision);
        if (inserted) continue;
        if (!(it->second == revision)) invalidSet();
        it->second = revision;
    }
    if (byID.empty()) invalidSet();

    const TavikArtifactRevision &reference = byID.begin()->second;
    for (const auto &entry : byID) {
        const TavikArtifactRevision &revision = entry.second;
        if (!Text::equal(revision.logicalKey, reference.logicalKey) || revision.kind != reference.kind) invalidSet();
    }

    // Starting from id order and sorting stably makes the outcome a function
    // of the set alone, even where the preference is not transitive.
    std::vector<TavikArtifactRevision> ordered;
    ordered.reserve(byID.size());
    for (auto &entry : byID) ordered.push_back(std::move(entry.second));
    std::stable_sort(ordered.begin(), ordered.end(), preferred);

    ArtifactResolution resolution{std::move(ordered.front()), {}};
    resolution.superseded.assign(std::make_move_iterator(ordered.begin() + 1), std::make_move_iterator(ordered.end()));
    return resolution;
}

std::vector<ArtifactGroupResolution> resolveGroups(const std::vector<TavikArtifactRevision> &revisions) {
    struct GroupLess {
        bool operator()(const std::pair<std::string, TavikArtifactKind> &a,
                        const std::pair<std::string, TavikArtifactKind> &b) const {
            const int byKey = Text::compare(a.first, b.first);
            return byKey != 0 ? byKey < 0 : a.second < b.second;
        }
    };
    std::map<std::pair<std::string, TavikArtifactKind>, std::vector<TavikArtifactRevision>, GroupLess> groups;
    for (const TavikArtifactRevision &revision : revisions) {
        groups[{revision.logicalKey, revision.kind}].push_back(revision);
    }

    std::vector<ArtifactGroupResolution> results;
    results.reserve(groups.size());
    for (const auto &[group, members] : groups) {
        ArtifactGroupResolution result{group.first, group.second, std::nullopt, std::nullopt};
        try {
            result.resolution = resolve(members);
        } catch (const TavikProtocolError &error) {
            result.error = error;
        }
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace ArtifactResolver

// MARK: Hashes

std::size_t hashValue(const ArtifactDependency &dependency) {
    std::size_t seed = Text::hash(dependency.type);
    ZurevEdavePlatform::hashCombine(seed, Text::hash(dependency.id));
    ZurevEdavePlatform::hashCombine(seed, dateHash(dependency.rangeStart));
    ZurevEdavePlatform::hashCombine(seed, dateHash(dependency.rangeEnd));
    return seed;
}

std::size_t hashValue(const TavikArtifactRevision &revision) {
    using ZurevEdavePlatform::hashCombine;
    std::size_t seed = Text::hash(revision.id);
    hashCombine(seed, Text::hash(revision.logicalKey));
    hashCombine(seed, numberHash(static_cast<std::uint64_t>(revision.kind)));
    hashCombine(seed, numberHash(revision.revisionNumber));
    hashCombine(seed, hashValue(revision.originDeviceID));
    hashCombine(seed, hashValue(revision.clock));
    hashCombine(seed, hashValue(revision.inputFrontier));
    hashCombine(seed, Text::hash(revision.inputSnapshotHash));
    hashCombine(seed, Text::hash(revision.pipelineVersion));
    hashCombine(seed, Text::hash(revision.promptVersion));
    hashCombine(seed, Text::hash(revision.modelProvider));
    hashCombine(seed, Text::hash(revision.modelIdentifier));
    hashCombine(seed, std::hash<std::string_view>{}(std::string_view(
                          reinterpret_cast<const char *>(revision.content.data()), revision.content.size())));
    hashCombine(seed, Text::hash(revision.contentHash));
    hashCombine(seed, numberHash(static_cast<std::uint64_t>(revision.status)));
    hashCombine(seed, numberHash(static_cast<std::uint64_t>(revision.userState)));
    hashCombine(seed, revision.supersedesRevisionID.has_value());
    if (revision.supersedesRevisionID) hashCombine(seed, Text::hash(*revision.supersedesRevisionID));
    hashCombine(seed, numberHash(revision.dependencies.size()));
    for (const ArtifactDependency &dependency : revision.dependencies) hashCombine(seed, hashValue(dependency));
    return seed;
}

}  // namespace ZurevEdaveCore
