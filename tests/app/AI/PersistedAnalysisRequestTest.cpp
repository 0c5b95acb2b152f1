// The request snapshot of an analysis job: its JSON form, the request
// fingerprint, the artifact input hash, the older hash and the logical key.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/AI/PersistedAnalysisRequest.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;

namespace {

const Uuid idA = *Uuid::parse("00000000-0000-0000-0000-00000000000A");
const Uuid idB = *Uuid::parse("00000000-0000-0000-0000-00000000000B");

PersistedAnalysisRequest minimalRequest() {
    PersistedAnalysisRequest request;
    request.taskRawValue = "memorySearch";
    request.system = "系统";
    request.effectiveSystem = "系统";
    request.prompt = "问题";
    request.temperature = 0.2;
    request.answerPolicy = AnalysisResponseRecoveryPolicy::memorySearch;
    request.artifactInputFingerprint = "h";
    request.providerLabel = "OpenAI 兼容";
    request.modelIdentifier = "m";
    request.endpointFingerprint = "e";
    return request;
}

PersistedAnalysisRequest fullRequest() {
    PersistedAnalysisRequest request = minimalRequest();
    request.taskRawValue = "timelineDigest";
    request.maxTokens = 900;
    request.archiveStartDate = "2026-03-01";
    request.archiveEndDate = "2026-03-01";
    request.sourceSummary = "来源";
    request.evidenceIDs = {idB, idA};
    request.contextSnapshotID = idA;
    request.answerPolicy = AnalysisResponseRecoveryPolicy::timelineDigest;
    request.includesStructuredDigest = true;
    request.allowedReferences = std::vector<std::string>{"raw:B", "raw:A"};
    request.runMetadata = {"timelineDigest|d-2026-03-01", "d-2026-03-01", {"raw:2", "raw:1"}, std::nullopt};
    TimelineDigestRecoveryContext context;
    context.dayKey = "2026-03-01";
    context.fingerprint = "fp";
    TimelineDigestCandidate candidate;
    candidate.id = "activity-x";
    candidate.start = ZurevEdavePlatform::Date(100);
    candidate.end = ZurevEdavePlatform::Date(2000.5);
    candidate.annotationKey = "100|b|a";
    candidate.annotationIsReviewed = false;
    ActivitySession session;
    session.id = idA;
    session.appName = "编辑器";
    session.bundleID = "com.example.editor";
    session.windowTitle = "标题";
    session.category = "开发";
    session.start = ZurevEdavePlatform::Date(100);
    session.end = ZurevEdavePlatform::Date(2000.5);
    candidate.sessions = {session};
    candidate.fragmentSessions = {{session}};
    context.candidates = {candidate};
    QuickCapture capture;
    capture.id = idB;
    capture.text = "快记/路径";
    capture.createdAt = ZurevEdavePlatform::Date(300.25);
    context.captures = {capture};
    ZazarEntry entry;
    entry.pageID = "p1";
    entry.date = "2026-03-01";
    context.entries = {entry};
    context.browserVisits = {ChromeVisit{"https://a.example/x", "A", ZurevEdavePlatform::Date(400), 2, "a.example"}};
    RawEvent location;
    location.id = idA;
    location.kind = RawEventKind::locationUpdate;
    location.timestamp = ZurevEdavePlatform::Date(500);
    location.recordedAt = ZurevEdavePlatform::Date(500);
    location.payload.locationName = "图书馆";
    context.locationEvents = {location};
    request.timelineDigestContext = context;
    return request;
}

}  // namespace

TEST(PersistedAnalysisRequestTest, RoundTripsEveryFieldAndLeavesAbsentOptionalsOut) {
    for (const PersistedAnalysisRequest &request : {minimalRequest(), fullRequest()}) {
        ZurevEdavePlatform::Bytes bytes = request.encoded();
        PersistedAnalysisRequest decoded = PersistedAnalysisRequest::decode(bytes);
        EXPECT_EQ(decoded.encoded(), bytes) << "decoding gives back exactly what was encoded";
        EXPECT_EQ(analysisJobRequestFingerprint(decoded), analysisJobRequestFingerprint(request));
        EXPECT_EQ(decoded.evidenceIDs, request.evidenceIDs) << "the snapshot keeps the task's order";
    }
    Json minimal = ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(minimalRequest().encoded()));
    for (const char *key : {"maxTokens", "archiveStartDate", "archiveEndDate", "sourceSummary", "contextSnapshotID",
                            "allowedReferences", "timelineDigestContext"}) {
        EXPECT_FALSE(minimal.contains(key)) << key;
    }
    EXPECT_FALSE(minimal["runMetadata"].contains("digestJSON"));
    PersistedAnalysisRequest decoded = PersistedAnalysisRequest::decode(minimalRequest().encoded());
    EXPECT_FALSE(decoded.maxTokens);
    EXPECT_FALSE(decoded.allowedReferences);
    EXPECT_FALSE(decoded.timelineDigestContext);
    // The whole context survives, including its nested records.
    PersistedAnalysisRequest full = PersistedAnalysisRequest::decode(fullRequest().encoded());
    ASSERT_TRUE(full.timelineDigestContext);
    EXPECT_EQ(full.timelineDigestContext->candidates.at(0).sessions,
              fullRequest().timelineDigestContext->candidates[0].sessions);
    EXPECT_EQ(full.timelineDigestContext->captures, fullRequest().timelineDigestContext->captures);
    EXPECT_EQ(full.timelineDigestContext->locationEvents.at(0).payload.locationName, "图书馆");
}

TEST(PersistedAnalysisRequestTest, MalformedSnapshotsFailAsAWhole) {
    Json good = toJson(fullRequest());
    std::vector<std::pair<std::string, std::function<void(Json &)>>> breakages = {
        {"runMetadata without evidenceRefs", [](Json &json) { json["runMetadata"].erase("evidenceRefs"); }},
        {"unknown answer policy", [](Json &json) { json["answerPolicy"] = "summary"; }},
        {"malformed UUID", [](Json &json) { json["evidenceIDs"] = Json::array({"not-a-uuid"}); }},
        {"temperature as text", [](Json &json) { json["temperature"] = "0.2"; }},
        {"missing prompt", [](Json &json) { json.erase("prompt"); }},
    };
    for (const char *key :
         {"dayKey", "fingerprint", "candidates", "captures", "entries", "browserVisits", "locationEvents"}) {
        breakages.push_back(
            {std::string("context without ") + key, [key](Json &json) { json["timelineDigestContext"].erase(key); }});
    }
    for (const auto &[name, breakage] : breakages) {
        Json broken = good;
        breakage(broken);
        EXPECT_THROW(
            PersistedAnalysisRequest::decode(ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(broken))),
            ZurevEdavePlatform::JsonError)
            << name;
    }
    Json future = good;
    future["version"] = 2;
    EXPECT_EQ(
        PersistedAnalysisRequest::decode(ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(future))).version,
        2)
        << "the version check belongs to recovery";
}

TEST(PersistedAnalysisRequestTest, FingerprintIgnoresOrderAndTheTasksOwnSystemText) {
    const PersistedAnalysisRequest base = fullRequest();
    const std::string fingerprint = analysisJobRequestFingerprint(base);
    EXPECT_EQ(fingerprint.size(), 64u);

    std::vector<std::pair<std::string, std::function<void(PersistedAnalysisRequest &)>>> unchanged = {
        {"evidence id order",
         [](auto &r) {
             r.evidenceIDs = {idA, idB};
         }},
        {"allowed reference order",
         [](auto &r) {
             r.allowedReferences = std::vector<std::string>{"raw:A", "raw:B"};
         }},
        {"evidence reference order",
         [](auto &r) {
             r.runMetadata.evidenceRefs = {"raw:1", "raw:2"};
         }},
        {"the task's own system", [](auto &r) { r.system = "别的"; }},
        {"context snapshot", [](auto &r) { r.contextSnapshotID = std::nullopt; }},
        {"digest JSON", [](auto &r) { r.runMetadata.digestJSON = "{}"; }},
        {"artifact hash", [](auto &r) { r.artifactInputFingerprint = "other"; }},
        {"version", [](auto &r) { r.version = 7; }},
        {"timeline records", [](auto &r) { r.timelineDigestContext->captures.clear(); }},
    };
    for (const auto &[name, change] : unchanged) {
        PersistedAnalysisRequest changed = base;
        change(changed);
        EXPECT_EQ(analysisJobRequestFingerprint(changed), fingerprint) << name;
    }
    std::vector<std::pair<std::string, std::function<void(PersistedAnalysisRequest &)>>> changes = {
        {"effective system", [](auto &r) { r.effectiveSystem = "别的"; }},
        {"prompt", [](auto &r) { r.prompt += "！"; }},
        {"temperature", [](auto &r) { r.temperature = 0.3; }},
        {"token limit", [](auto &r) { r.maxTokens = std::nullopt; }},
        {"range", [](auto &r) { r.archiveEndDate = "2026-03-02"; }},
        {"source summary", [](auto &r) { r.sourceSummary = std::nullopt; }},
        {"policy", [](auto &r) { r.answerPolicy = AnalysisResponseRecoveryPolicy::identity; }},
        {"digest flag", [](auto &r) { r.includesStructuredDigest = false; }},
        {"empty allowed set is not an absent one", [](auto &r) { r.allowedReferences = std::vector<std::string>{}; }},
        {"dedup key", [](auto &r) { r.runMetadata.dedupKey = std::nullopt; }},
        {"range key", [](auto &r) { r.runMetadata.rangeKey = "x"; }},
        {"provider", [](auto &r) { r.providerLabel = "Ollama"; }},
        {"model", [](auto &r) { r.modelIdentifier = "m2"; }},
        {"endpoint", [](auto &r) { r.endpointFingerprint = "e2"; }},
        {"timeline fingerprint", [](auto &r) { r.timelineDigestContext->fingerprint = "fp2"; }},
    };
    for (const auto &[name, change] : changes) {
        PersistedAnalysisRequest changed = base;
        change(changed);
        EXPECT_NE(analysisJobRequestFingerprint(changed), fingerprint) << name;
    }
    PersistedAnalysisRequest noAllowed = base;
    noAllowed.allowedReferences = std::nullopt;
    PersistedAnalysisRequest emptyAllowed = base;
    emptyAllowed.allowedReferences = std::vector<std::string>{};
    EXPECT_NE(analysisJobRequestFingerprint(noAllowed), analysisJobRequestFingerprint(emptyAllowed));
    EXPECT_TRUE(ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(emptyAllowed.encoded()))["allowedReferences"]
                    .is_array());
}

TEST(PersistedAnalysisRequestTest, NonFiniteTemperatureGivesTheFixedTexts) {
    PersistedAnalysisRequest request = minimalRequest();
    request.temperature = std::numeric_limits<double>::infinity();
    EXPECT_EQ(analysisJobRequestFingerprint(request), "invalid-request-snapshot");
    EXPECT_EQ(analysisArtifactInputFingerprint(request), "invalid-artifact-input");
    EXPECT_THROW(request.encoded(), ZurevEdavePlatform::JsonError);
}

TEST(PersistedAnalysisRequestTest, ArtifactInputCoversOnlyTheQuestion) {
    const PersistedAnalysisRequest base = fullRequest();
    const std::string hash = analysisArtifactInputFingerprint(base);
    PersistedAnalysisRequest otherRange = base;
    otherRange.archiveStartDate = "2020-01-01";
    otherRange.runMetadata.dedupKey = "x";
    otherRange.modelIdentifier = "other";
    EXPECT_EQ(analysisArtifactInputFingerprint(otherRange), hash);
    PersistedAnalysisRequest otherSystem = base;
    otherSystem.effectiveSystem += " ";
    EXPECT_NE(analysisArtifactInputFingerprint(otherSystem), hash);
}

TEST(PersistedAnalysisRequestTest, LegacyHashAndLogicalKey) {
    ZurevEdaveCore::InputFrontier frontier;
    EXPECT_EQ(legacyArtifactSnapshotHash("k", frontier, {}),
              ZurevEdavePlatform::Crypto::sha256Hex("k|" + frontier.stableKey() + "|"));
    EXPECT_EQ(legacyArtifactSnapshotHash("k", frontier, {"raw:b", "raw:a"}),
              ZurevEdavePlatform::Crypto::sha256Hex("k|" + frontier.stableKey() + "|raw:a\nraw:b"));

    struct Case {
        AITask task;
        std::optional<std::string> start, end;
        std::string expected;
    } cases[] = {
        {AITask::analysisDaily, "2026-03-01", "2026-03-01", "daily-review:2026-03-01"},
        {AITask::dailyOverview, "2026-03-01", "2026-03-01", "daily-review:2026-03-01"},
        {AITask::analysisDaily, "2026-03-01", "2026-03-02", "D"},
        {AITask::analysisDaily, std::nullopt, "2026-03-01", "D"},
        {AITask::analysisWeekly, "2026-03-01", "2026-03-01", "D"},
        {AITask::memorySearch, std::nullopt, std::nullopt, "D"},
    };
    for (const Case &c : cases) EXPECT_EQ(artifactLogicalKey(c.task, "D", c.start, c.end), c.expected);
}
