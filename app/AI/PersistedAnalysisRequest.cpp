#include "app/AI/PersistedAnalysisRequest.h"

#include <algorithm>
#include <cmath>

#include "app/Analysis/AnalysisSupport.h"
#include "platform/Crypto.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::Uuid;
namespace JsonRead = ZurevEdavePlatform::JsonRead;

namespace {

constexpr std::string_view policyNames[] = {"identity", "memorySearch", "verifiedAnalysis", "timelineDigest"};
constexpr std::string_view candidateKindNames[] = {"activity", "capture", "gap", "place"};

Json stringArray(const std::vector<std::string> &items) {
    Json array = Json::array();
    for (const std::string &item : items) array.push_back(item);
    return array;
}

Json uuidArray(const std::vector<Uuid> &ids) {
    Json array = Json::array();
    for (const Uuid &id : ids) array.push_back(id.uuidString());
    return array;
}

template <class T, class Encode>
Json arrayJson(const std::vector<T> &items, Encode encode) {
    Json array = Json::array();
    for (const T &item : items) array.push_back(encode(item));
    return array;
}

std::vector<std::string> stringsFrom(const Json &json, std::string_view key) {
    const Json *value = JsonRead::member(json, key);
    if (!value) throw JsonError("missing key \"" + std::string(key) + "\"");
    return JsonRead::arrayOf<std::string>(*value);
}

template <class T, class Decode>
std::vector<T> requiredArray(const Json &json, std::string_view key, Decode decode) {
    const Json *value = JsonRead::member(json, key);
    if (!value) throw JsonError("missing key \"" + std::string(key) + "\"");
    return JsonRead::arrayOf<T>(*value, decode);
}

std::string hashOrFallback(const Json &identity, std::string_view fallback) {
    try {
        return ZurevEdavePlatform::Crypto::sha256Hex(ZurevEdavePlatform::encodeJson(identity));
    } catch (const JsonError &) {
        return std::string(fallback);
    }
}

std::vector<Uuid> sortedIDs(std::vector<Uuid> ids) {
    std::stable_sort(ids.begin(), ids.end(),
                     [](const Uuid &a, const Uuid &b) { return a.uuidString() < b.uuidString(); });
    return ids;
}

void putCommonIdentity(Json &identity, const PersistedAnalysisRequest &request) {
    identity["taskRawValue"] = request.taskRawValue;
    identity["system"] = request.effectiveSystem;
    identity["prompt"] = request.prompt;
    identity["temperature"] = request.temperature;
    ZurevEdavePlatform::putOptional(identity, "maxTokens", request.maxTokens);
    identity["answerPolicy"] = std::string(toString(request.answerPolicy));
    identity["includesStructuredDigest"] = request.includesStructuredDigest;
}

}  // namespace

std::string_view toString(AnalysisResponseRecoveryPolicy policy) {
    return policyNames[static_cast<int>(policy)];
}

std::optional<AnalysisResponseRecoveryPolicy> parseAnalysisResponseRecoveryPolicy(std::string_view text) {
    for (std::size_t index = 0; index < std::size(policyNames); ++index) {
        if (policyNames[index] == text) return static_cast<AnalysisResponseRecoveryPolicy>(index);
    }
    return std::nullopt;
}

std::vector<std::string> sortedReferences(std::vector<std::string> references) {
    std::vector<std::pair<std::u32string, std::string>> keyed;
    keyed.reserve(references.size());
    for (std::string &reference : references) {
        keyed.emplace_back(ZurevEdavePlatform::Text::scalars(ZurevEdavePlatform::Text::nfc(reference)),
                           std::move(reference));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> sorted;
    sorted.reserve(keyed.size());
    for (auto &item : keyed) sorted.push_back(std::move(item.second));
    return sorted;
}

// MARK: Run metadata

Json toJson(const PersistedAnalysisRunMetadata &metadata) {
    Json json = Json::object();
    ZurevEdavePlatform::putOptional(json, "dedupKey", metadata.dedupKey);
    ZurevEdavePlatform::putOptional(json, "rangeKey", metadata.rangeKey);
    json["evidenceRefs"] = stringArray(metadata.evidenceRefs);
    ZurevEdavePlatform::putOptional(json, "digestJSON", metadata.digestJSON);
    return json;
}

PersistedAnalysisRunMetadata PersistedAnalysisRunMetadata::fromJson(const Json &json) {
    PersistedAnalysisRunMetadata metadata;
    metadata.dedupKey = JsonRead::optional<std::string>(json, "dedupKey");
    metadata.rangeKey = JsonRead::optional<std::string>(json, "rangeKey");
    metadata.evidenceRefs = stringsFrom(json, "evidenceRefs");
    metadata.digestJSON = JsonRead::optional<std::string>(json, "digestJSON");
    return metadata;
}

// MARK: Timeline recovery context

Json toJson(const TimelineDigestCandidate &candidate) {
    Json json = Json::object();
    json["id"] = candidate.id;
    json["kind"] = std::string(candidateKindNames[static_cast<int>(candidate.kind)]);
    json["start"] = candidate.start.secondsSince2001();
    json["end"] = candidate.end.secondsSince2001();
    auto session = [](const ActivitySession &item) { return toJson(item); };
    json["sessions"] = arrayJson(candidate.sessions, session);
    ZurevEdavePlatform::putOptional(json, "annotationKey", candidate.annotationKey);
    ZurevEdavePlatform::putOptional(json, "annotationIsReviewed", candidate.annotationIsReviewed);
    Json fragments = Json::array();
    for (const auto &fragment : candidate.fragmentSessions) fragments.push_back(arrayJson(fragment, session));
    json["fragmentSessions"] = fragments;
    return json;
}

TimelineDigestCandidate timelineDigestCandidateFromJson(const Json &json) {
    TimelineDigestCandidate candidate;
    candidate.id = JsonRead::required<std::string>(json, "id");
    std::string kind = JsonRead::required<std::string>(json, "kind");
    auto found = std::find(std::begin(candidateKindNames), std::end(candidateKindNames), kind);
    if (found == std::end(candidateKindNames)) throw JsonError("unknown timeline item kind \"" + kind + "\"");
    candidate.kind = static_cast<TimelineDigestCandidate::Kind>(found - std::begin(candidateKindNames));
    candidate.start = JsonRead::required<ZurevEdavePlatform::Date>(json, "start");
    candidate.end = JsonRead::required<ZurevEdavePlatform::Date>(json, "end");
    auto session = [](const Json &item) { return ActivitySession::fromJson(item); };
    candidate.sessions = requiredArray<ActivitySession>(json, "sessions", session);
    candidate.annotationKey = JsonRead::optional<std::string>(json, "annotationKey");
    candidate.annotationIsReviewed = JsonRead::optional<bool>(json, "annotationIsReviewed");
    if (const Json *fragments = JsonRead::member(json, "fragmentSessions")) {
        candidate.fragmentSessions = JsonRead::arrayOf<std::vector<ActivitySession>>(
            *fragments, [&](const Json &item) { return JsonRead::arrayOf<ActivitySession>(item, session); });
    }
    return candidate;
}

Json toJson(const TimelineDigestRecoveryContext &context) {
    Json json = Json::object();
    json["dayKey"] = context.dayKey;
    json["fingerprint"] = context.fingerprint;
    json["candidates"] =
        arrayJson(context.candidates, [](const TimelineDigestCandidate &item) { return toJson(item); });
    json["captures"] = arrayJson(context.captures, [](const QuickCapture &item) { return toJson(item); });
    json["entries"] = arrayJson(context.entries, [](const ZazarEntry &item) { return toJson(item); });
    json["browserVisits"] = arrayJson(context.browserVisits, [](const ChromeVisit &item) { return toJson(item); });
    json["locationEvents"] = arrayJson(context.locationEvents, [](const RawEvent &item) { return toJson(item); });
    return json;
}

TimelineDigestRecoveryContext TimelineDigestRecoveryContext::fromJson(const Json &json) {
    TimelineDigestRecoveryContext context;
    context.dayKey = JsonRead::required<std::string>(json, "dayKey");
    context.fingerprint = JsonRead::required<std::string>(json, "fingerprint");
    context.candidates = requiredArray<TimelineDigestCandidate>(json, "candidates", timelineDigestCandidateFromJson);
    context.captures =
        requiredArray<QuickCapture>(json, "captures", [](const Json &item) { return QuickCapture::fromJson(item); });
    context.entries =
        requiredArray<ZazarEntry>(json, "entries", [](const Json &item) { return ZazarEntry::fromJson(item); });
    context.browserVisits =
        requiredArray<ChromeVisit>(json, "browserVisits", [](const Json &item) { return ChromeVisit::fromJson(item); });
    context.locationEvents =
        requiredArray<RawEvent>(json, "locationEvents", [](const Json &item) { return RawEvent::fromJson(item); });
    return context;
}

// MARK: The request

Json toJson(const PersistedAnalysisRequest &request) {
    Json json = Json::object();
    json["version"] = request.version;
    json["taskRawValue"] = request.taskRawValue;
    json["system"] = request.system;
    json["effectiveSystem"] = request.effectiveSystem;
    json["prompt"] = request.prompt;
    json["temperature"] = request.temperature;
    ZurevEdavePlatform::putOptional(json, "maxTokens", request.maxTokens);
    ZurevEdavePlatform::putOptional(json, "archiveStartDate", request.archiveStartDate);
    ZurevEdavePlatform::putOptional(json, "archiveEndDate", request.archiveEndDate);
    ZurevEdavePlatform::putOptional(json, "sourceSummary", request.sourceSummary);
    json["evidenceIDs"] = uuidArray(request.evidenceIDs);
    ZurevEdavePlatform::putOptional(json, "contextSnapshotID", request.contextSnapshotID);
    json["answerPolicy"] = std::string(toString(request.answerPolicy));
    json["includesStructuredDigest"] = request.includesStructuredDigest;
    if (request.allowedReferences) json["allowedReferences"] = stringArray(*request.allowedReferences);
    json["runMetadata"] = toJson(request.runMetadata);
    if (request.timelineDigestContext) json["timelineDigestContext"] = toJson(*request.timelineDigestContext);
    json["artifactInputFingerprint"] = request.artifactInputFingerprint;
    json["providerLabel"] = request.providerLabel;
    json["modelIdentifier"] = request.modelIdentifier;
    json["endpointFingerprint"] = request.endpointFingerprint;
    return json;
}

ZurevEdavePlatform::Bytes PersistedAnalysisRequest::encoded() const {
    return ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(toJson(*this)));
}

PersistedAnalysisRequest PersistedAnalysisRequest::decode(const ZurevEdavePlatform::Bytes &bytes) {
    Json json = ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(bytes));
    PersistedAnalysisRequest request;
    request.version = JsonRead::required<std::int64_t>(json, "version");
    request.taskRawValue = JsonRead::required<std::string>(json, "taskRawValue");
    request.system = JsonRead::required<std::string>(json, "system");
    request.effectiveSystem = JsonRead::required<std::string>(json, "effectiveSystem");
    request.prompt = JsonRead::required<std::string>(json, "prompt");
    request.temperature = JsonRead::required<double>(json, "temperature");
    request.maxTokens = JsonRead::optional<std::int64_t>(json, "maxTokens");
    request.archiveStartDate = JsonRead::optional<std::string>(json, "archiveStartDate");
    request.archiveEndDate = JsonRead::optional<std::string>(json, "archiveEndDate");
    request.sourceSummary = JsonRead::optional<std::string>(json, "sourceSummary");
    request.evidenceIDs =
        requiredArray<Uuid>(json, "evidenceIDs", [](const Json &item) { return JsonRead::as<Uuid>(item); });
    request.contextSnapshotID = JsonRead::optional<Uuid>(json, "contextSnapshotID");
    std::string policy = JsonRead::required<std::string>(json, "answerPolicy");
    auto parsedPolicy = parseAnalysisResponseRecoveryPolicy(policy);
    if (!parsedPolicy) throw JsonError("unknown answer policy \"" + policy + "\"");
    request.answerPolicy = *parsedPolicy;
    request.includesStructuredDigest = JsonRead::required<bool>(json, "includesStructuredDigest");
    if (const Json *allowed = JsonRead::member(json, "allowedReferences")) {
        request.allowedReferences = JsonRead::arrayOf<std::string>(*allowed);
    }
    const Json *metadata = JsonRead::member(json, "runMetadata");
    if (!metadata) throw JsonError("missing key \"runMetadata\"");
    request.runMetadata = PersistedAnalysisRunMetadata::fromJson(*metadata);
    if (const Json *context = JsonRead::member(json, "timelineDigestContext")) {
        request.timelineDigestContext = TimelineDigestRecoveryContext::fromJson(*context);
    }
    request.artifactInputFingerprint = JsonRead::required<std::string>(json, "artifactInputFingerprint");
    request.providerLabel = JsonRead::required<std::string>(json, "providerLabel");
    request.modelIdentifier = JsonRead::required<std::string>(json, "modelIdentifier");
    request.endpointFingerprint = JsonRead::required<std::string>(json, "endpointFingerprint");
    return request;
}

// MARK: Fingerprints and keys

std::string analysisJobRequestFingerprint(const PersistedAnalysisRequest &request) {
    if (!std::isfinite(request.temperature)) return std::string(invalidRequestSnapshotFingerprint);
    Json identity = Json::object();
    putCommonIdentity(identity, request);
    ZurevEdavePlatform::putOptional(identity, "archiveStartDate", request.archiveStartDate);
    ZurevEdavePlatform::putOptional(identity, "archiveEndDate", request.archiveEndDate);
    ZurevEdavePlatform::putOptional(identity, "sourceSummary", request.sourceSummary);
    identity["evidenceIDs"] = uuidArray(sortedIDs(request.evidenceIDs));
    if (request.allowedReferences)
        identity["allowedReferences"] = stringArray(sortedReferences(*request.allowedReferences));
    ZurevEdavePlatform::putOptional(identity, "dedupKey", request.runMetadata.dedupKey);
    ZurevEdavePlatform::putOptional(identity, "rangeKey", request.runMetadata.rangeKey);
    identity["evidenceRefs"] = stringArray(sortedReferences(request.runMetadata.evidenceRefs));
    identity["providerLabel"] = request.providerLabel;
    identity["modelIdentifier"] = request.modelIdentifier;
    identity["endpointFingerprint"] = request.endpointFingerprint;
    if (request.timelineDigestContext)
        identity["timelineSourceFingerprint"] = request.timelineDigestContext->fingerprint;
    return hashOrFallback(identity, invalidRequestSnapshotFingerprint);
}

std::string analysisArtifactInputFingerprint(const PersistedAnalysisRequest &request) {
    if (!std::isfinite(request.temperature)) return std::string(invalidArtifactInputFingerprint);
    Json identity = Json::object();
    putCommonIdentity(identity, request);
    return hashOrFallback(identity, invalidArtifactInputFingerprint);
}

std::string legacyArtifactSnapshotHash(std::string_view logicalKey, const ZurevEdaveCore::InputFrontier &frontier,
                                       std::vector<std::string> evidenceRefs) {
    std::string joined = AnalysisSupport::joined(sortedReferences(std::move(evidenceRefs)), "\n");
    std::string text = std::string(logicalKey) + "|" + frontier.stableKey() + "|" + joined;
    return ZurevEdavePlatform::Crypto::sha256Hex(text);
}

std::string artifactLogicalKey(AITask task, const std::string &dedupKey, const std::optional<std::string> &startDate,
                               const std::optional<std::string> &endDate) {
    bool daily = task == AITask::analysisDaily || task == AITask::dailyOverview;
    if (daily && startDate && endDate && *startDate == *endDate) return "daily-review:" + *startDate;
    return dedupKey;
}

}  // namespace ZurevEdaveMac
