#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/AnalysisJobs.h"
#include "core/SharedUserStateArtifactKey.h"
#include "core/StableIdentifier.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;
using Status = TavikAnalysisJobStatus;

namespace {

const TavikDeviceID mac("mac_x");
const InputFrontier frontier({{"mac_x", 12}, {"ios_y", 4}}, {{"mac_x", 3}});
const InputFrontier laterFrontier({{"mac_x", 13}, {"ios_y", 4}}, {{"mac_x", 3}});

Uuid uuidFromText(const char *text) {
    return *Uuid::parse(text);
}

// A queued job of the daily review of 2024-05-01 with a stored request.
TavikAnalysisJob job() {
    TavikAnalysisJob job;
    job.id = uuidFromText("5D1C1F4A-0B7E-5C3D-9E2F-0A1B2C3D4E5F");
    job.logicalKey = TavikCanonicalArtifactKey::dailyReview("2024-05-01");
    job.artifactType = TavikArtifactKind::dailyReview;
    job.inputFrontier = frontier;
    job.priority = 10;
    job.status = Status::queued;
    job.createdAt = Date(736214400);
    job.attempt = 0;
    job.originDeviceID = mac;
    job.pipelineVersion = "1.0";
    job.promptVersion = "1";
    job.requestSnapshot = ZurevEdavePlatform::bytesOf(R"({"messages":[]})");
    job.requestFingerprint = "fp";
    return job;
}

TavikArtifactRevision artifactFor(const TavikAnalysisJob &job) {
    TavikArtifactRevision revision;
    revision.id = "r1";
    revision.logicalKey = job.logicalKey;
    revision.kind = job.artifactType;
    revision.originDeviceID = mac;
    revision.clock = HybridLogicalClock(1714521600000, 0, mac);
    revision.inputFrontier = job.inputFrontier;
    revision.pipelineVersion = job.pipelineVersion;
    revision.promptVersion = job.promptVersion;
    revision.status = ArtifactStatus::current;
    return revision;
}

}  // namespace

// MARK: Status and transitions

TEST(AnalysisJobStatusTest, TextsAndActivity) {
    const std::vector<std::tuple<Status, std::string, bool>> cases = {
        {Status::queued, "queued", true},          {Status::running, "running", true},
        {Status::succeeded, "succeeded", false},   {Status::failed, "failed", false},
        {Status::superseded, "superseded", false},
    };
    for (const auto &[status, text, active] : cases) {
        EXPECT_EQ(toString(status), text);
        EXPECT_EQ(parseTavikAnalysisJobStatus(text), status);
        EXPECT_EQ(isActive(status), active) << text;
    }
    EXPECT_EQ(parseTavikAnalysisJobStatus("Queued"), std::nullopt);
    EXPECT_EQ(parseTavikAnalysisJobStatus("cancelled"), std::nullopt);
}

TEST(AnalysisJobTransitionTest, TransitionTable) {
    // A job that has run once, failed, and carries an old error.
    TavikAnalysisJob before = job();
    before.status = Status::running;
    before.startedAt = Date(100);
    before.finishedAt = Date(150);
    before.attempt = 1;
    before.lastError = "old";
    const Date at(200);

    struct Case {
        Status to;
        std::optional<std::string> error;
        std::optional<Date> startedAt;
        std::optional<Date> finishedAt;
        std::int64_t attempt;
        bool keepsSnapshot;
    };
    const std::vector<Case> cases = {
        {Status::running, "retry", at, std::nullopt, 2, true},
        {Status::queued, std::nullopt, Date(100), std::nullopt, 1, true},
        {Status::succeeded, std::nullopt, Date(100), at, 1, false},
        {Status::failed, "网络超时", Date(100), at, 1, false},
        {Status::superseded, "replaced", Date(100), at, 1, false},
    };
    for (const Case &c : cases) {
        const TavikAnalysisJob after = before.transitioning(c.to, at, c.error);
        const std::string name(toString(c.to));
        EXPECT_EQ(after.status, c.to) << name;
        EXPECT_EQ(after.startedAt, c.startedAt) << name;
        EXPECT_EQ(after.finishedAt, c.finishedAt) << name;
        EXPECT_EQ(after.attempt, c.attempt) << name;
        EXPECT_EQ(after.lastError, c.error) << name;
        EXPECT_EQ(after.requestSnapshot.has_value(), c.keepsSnapshot) << name;
        EXPECT_EQ(after.requestFingerprint, std::optional<std::string>("fp")) << name;

        // Everything else is copied.
        TavikAnalysisJob untouched = after;
        untouched.status = before.status;
        untouched.startedAt = before.startedAt;
        untouched.finishedAt = before.finishedAt;
        untouched.attempt = before.attempt;
        untouched.lastError = before.lastError;
        untouched.requestSnapshot = before.requestSnapshot;
        EXPECT_EQ(untouched, before) << name;
    }
    EXPECT_EQ(before.status, Status::running);
}

TEST(AnalysisJobTransitionTest, SequencesOfTransitions) {
    const TavikAnalysisJob twice =
        job().transitioning(Status::running, Date(10)).transitioning(Status::running, Date(20));
    EXPECT_EQ(twice.attempt, 2);
    EXPECT_EQ(twice.startedAt, Date(20));
    EXPECT_EQ(twice.finishedAt, std::nullopt);

    // A succeeded job moved back to queued loses finishedAt only; its
    // snapshot stays gone.
    const TavikAnalysisJob done = twice.transitioning(Status::succeeded, Date(30));
    const TavikAnalysisJob requeued = done.transitioning(Status::queued, Date(40));
    EXPECT_EQ(requeued.finishedAt, std::nullopt);
    EXPECT_EQ(requeued.startedAt, Date(20));
    EXPECT_EQ(requeued.attempt, 2);
    EXPECT_EQ(requeued.requestSnapshot, std::nullopt);
    EXPECT_EQ(requeued.requestFingerprint, std::optional<std::string>("fp"));
}

TEST(AnalysisJobJsonTest, RoundTripAndStrictDecoding) {
    TavikAnalysisJob running = job().transitioning(Status::running, Date(736214460.25), "first");
    const Json json = toJson(running);
    EXPECT_EQ(json.at("id"), "5D1C1F4A-0B7E-5C3D-9E2F-0A1B2C3D4E5F");
    EXPECT_EQ(json.at("artifactType"), "dailyReview");
    EXPECT_EQ(json.at("status"), "running");
    EXPECT_EQ(json.at("startedAt"), 736214460.25);
    EXPECT_EQ(json.at("requestSnapshot"), "eyJtZXNzYWdlcyI6W119");
    EXPECT_EQ(json.at("originDeviceID"), "mac_x");
    EXPECT_FALSE(json.contains("finishedAt"));
    EXPECT_EQ(TavikAnalysisJob::fromJson(parseJson(encodeJson(json))), running);

    TavikAnalysisJob bare = job();
    bare.requestSnapshot = std::nullopt;
    bare.requestFingerprint = std::nullopt;
    const Json bareJson = toJson(bare);
    EXPECT_EQ(bareJson.size(), 11u);
    EXPECT_EQ(TavikAnalysisJob::fromJson(bareJson), bare);

    Json nulls = bareJson;
    for (const char *key : {"startedAt", "finishedAt", "lastError", "requestSnapshot", "requestFingerprint"}) {
        nulls[key] = nullptr;
    }
    nulls["extra"] = "ignored";
    EXPECT_EQ(TavikAnalysisJob::fromJson(nulls), bare);

    const auto changed = [&](const std::string &key, const Json &value) {
        Json broken = json;
        broken[key] = value;
        return broken;
    };
    Json missingAttempt = json;
    missingAttempt.erase("attempt");
    const std::vector<std::pair<std::string, Json>> broken = {
        {"missing attempt", missingAttempt},
        {"status outside the enumeration", changed("status", "cancelled")},
        {"artifact type outside the enumeration", changed("artifactType", "review")},
        {"id not a UUID", changed("id", "job-1")},
        {"priority as text", changed("priority", "10")},
        {"snapshot not base64", changed("requestSnapshot", "***")},
        {"error of the wrong type", changed("lastError", 5)},
        {"created at null", changed("createdAt", nullptr)},
    };
    for (const auto &[name, value] : broken) {
        EXPECT_THROW(TavikAnalysisJob::fromJson(value), JsonError) << name;
    }
}

// MARK: Scheduler

TEST(AnalysisJobSchedulerTest, JobIDs) {
    const auto id = [](const TavikDeviceID &device, std::optional<std::string> fingerprint) {
        return TavikAnalysisJobScheduler::jobID(device, "daily-review:2024-05-01", TavikArtifactKind::dailyReview,
                                                frontier, "1.0", "1", fingerprint);
    };
    EXPECT_EQ(id(mac, std::nullopt), id(mac, ""));
    EXPECT_NE(id(mac, "fp"), id(mac, std::nullopt));
    EXPECT_NE(id(TavikDeviceID("ios_y"), "fp"), id(mac, "fp"));
    EXPECT_EQ(id(mac, "fp"), TavikStableIdentifier::uuid("analysis-job.mac_x",
                                                         "daily-review:2024-05-01|dailyReview|"
                                                         "e:ios_y=4;e:mac_x=12;o:mac_x=3|1.0|1|fp"));
    EXPECT_NE(TavikAnalysisJobScheduler::jobID(mac, "daily-review:2024-05-01", TavikArtifactKind::insight, frontier,
                                               "1.0", "1", "fp"),
              id(mac, "fp"));
}

TEST(AnalysisJobSchedulerTest, CanResume) {
    TavikAnalysisJob resumable = job();
    resumable.status = Status::running;
    resumable.attempt = 2;
    resumable.promptVersion = "9";
    EXPECT_TRUE(TavikAnalysisJobScheduler::canResume(resumable, frontier, "1.0", "fp"));

    struct Case {
        const char *name;
        TavikAnalysisJob job;
        bool expected;
    };
    std::vector<Case> cases;
    const auto variant = [&](const char *name, bool expected, auto change) {
        TavikAnalysisJob changed = resumable;
        change(changed);
        cases.push_back({name, changed, expected});
    };
    variant("attempt 3", false, [](TavikAnalysisJob &j) { j.attempt = 3; });
    variant("negative attempt", true, [](TavikAnalysisJob &j) { j.attempt = -1; });
    variant("queued", true, [](TavikAnalysisJob &j) { j.status = Status::queued; });
    variant("succeeded", false, [](TavikAnalysisJob &j) { j.status = Status::succeeded; });
    variant("failed", false, [](TavikAnalysisJob &j) { j.status = Status::failed; });
    variant("other frontier", false, [](TavikAnalysisJob &j) { j.inputFrontier = laterFrontier; });
    variant("other pipeline", false, [](TavikAnalysisJob &j) { j.pipelineVersion = "1.1"; });
    variant("no snapshot", false, [](TavikAnalysisJob &j) { j.requestSnapshot = std::nullopt; });
    variant("empty snapshot", true, [](TavikAnalysisJob &j) { j.requestSnapshot = Bytes(); });
    variant("other fingerprint", false, [](TavikAnalysisJob &j) { j.requestFingerprint = "fp2"; });
    variant("no fingerprint", false, [](TavikAnalysisJob &j) { j.requestFingerprint = std::nullopt; });
    for (const Case &c : cases) {
        EXPECT_EQ(TavikAnalysisJobScheduler::canResume(c.job, frontier, "1.0", "fp"), c.expected) << c.name;
    }

    TavikAnalysisJob noFingerprint = resumable;
    noFingerprint.requestFingerprint = std::nullopt;
    EXPECT_FALSE(TavikAnalysisJobScheduler::canResume(noFingerprint, frontier, "1.0", ""));
}

TEST(AnalysisJobSchedulerTest, NextQueuedJob) {
    const auto withID = [](const char *id, std::int64_t priority, double created, Status status = Status::queued) {
        TavikAnalysisJob j = job();
        j.id = uuidFromText(id);
        j.priority = priority;
        j.createdAt = Date(created);
        j.status = status;
        return j;
    };
    const char *letterID = "A0000000-0000-4000-8000-000000000000";
    const char *digitID = "90000000-0000-4000-8000-000000000000";

    EXPECT_EQ(TavikAnalysisJobScheduler::nextQueuedJob({}), std::nullopt);
    EXPECT_EQ(TavikAnalysisJobScheduler::nextQueuedJob(
                  {withID(letterID, 99, 0, Status::running), withID(digitID, 99, 0, Status::succeeded),
                   withID(digitID, 99, 0, Status::failed), withID(digitID, 99, 0, Status::superseded)}),
              std::nullopt);

    struct Case {
        const char *name;
        std::vector<TavikAnalysisJob> jobs;
        TavikAnalysisJob expected;
    };
    const std::vector<Case> cases = {
        {"higher priority", {withID(digitID, 1, 0), withID(letterID, 5, 9)}, withID(letterID, 5, 9)},
        {"earlier creation", {withID(digitID, 5, 9), withID(letterID, 5, 3)}, withID(letterID, 5, 3)},
        {"smaller id text: digit before letter",
         {withID(letterID, 5, 3), withID(digitID, 5, 3)},
         withID(digitID, 5, 3)},
        {"running ignored", {withID(digitID, 9, 0, Status::running), withID(letterID, 1, 0)}, withID(letterID, 1, 0)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TavikAnalysisJobScheduler::nextQueuedJob(c.jobs), c.expected) << c.name;
    }

    // A full tie keeps the earlier job of the list.
    TavikAnalysisJob first = withID(digitID, 5, 3);
    first.lastError = "first";
    TavikAnalysisJob second = withID(digitID, 5, 3);
    second.lastError = "second";
    EXPECT_EQ(TavikAnalysisJobScheduler::nextQueuedJob({first, second}), first);
    EXPECT_EQ(TavikAnalysisJobScheduler::nextQueuedJob({second, first}), second);
}

TEST(AnalysisJobSchedulerTest, CanonicalArtifactSatisfies) {
    const TavikAnalysisJob j = job();
    EXPECT_FALSE(TavikAnalysisJobScheduler::canonicalArtifactSatisfies(j, std::nullopt));

    struct Case {
        const char *name;
        void (*change)(TavikArtifactRevision &);
        bool expected;
    };
    const std::vector<Case> cases = {
        {"current", [](TavikArtifactRevision &) {}, true},
        {"provisional", [](TavikArtifactRevision &a) { a.status = ArtifactStatus::provisional; }, true},
        {"superseded", [](TavikArtifactRevision &a) { a.status = ArtifactStatus::superseded; }, true},
        {"stale", [](TavikArtifactRevision &a) { a.status = ArtifactStatus::stale; }, false},
        {"other key", [](TavikArtifactRevision &a) { a.logicalKey = "daily-review:2024-05-02"; }, false},
        {"other kind", [](TavikArtifactRevision &a) { a.kind = TavikArtifactKind::insight; }, false},
        {"other frontier", [](TavikArtifactRevision &a) { a.inputFrontier = laterFrontier; }, false},
        {"other pipeline", [](TavikArtifactRevision &a) { a.pipelineVersion = "2.0"; }, false},
        {"other prompt", [](TavikArtifactRevision &a) { a.promptVersion = "2"; }, false},
        {"edited by the user", [](TavikArtifactRevision &a) { a.userState = ArtifactUserState::edited; }, true},
    };
    for (const Case &c : cases) {
        TavikArtifactRevision artifact = artifactFor(j);
        c.change(artifact);
        EXPECT_EQ(TavikAnalysisJobScheduler::canonicalArtifactSatisfies(j, artifact), c.expected) << c.name;
    }
}

TEST(AnalysisJobSchedulerTest, NeedsCurrentInputRebuild) {
    const std::string key = TavikCanonicalArtifactKey::dailyReview("2024-05-01");
    const auto needs = [&](const std::vector<TavikAnalysisJob> &jobs, bool hasCurrentArtifact = false) {
        return TavikAnalysisJobScheduler::needsCurrentInputRebuild(jobs, key, laterFrontier, "1.0", hasCurrentArtifact);
    };
    const TavikAnalysisJob outdated = job();  // built from the earlier frontier
    TavikAnalysisJob upToDate = job();
    upToDate.inputFrontier = laterFrontier;
    TavikAnalysisJob terminal = outdated;
    terminal.status = Status::failed;
    TavikAnalysisJob otherKey = outdated;
    otherKey.logicalKey = TavikCanonicalArtifactKey::dailyReview("2024-05-02");
    TavikAnalysisJob otherPipeline = outdated;
    otherPipeline.pipelineVersion = "0.9";
    TavikAnalysisJob running = outdated;
    running.status = Status::running;

    EXPECT_FALSE(needs({}));
    EXPECT_FALSE(needs({terminal}));
    EXPECT_FALSE(needs({otherKey, otherPipeline, upToDate}));
    EXPECT_TRUE(needs({outdated}));
    EXPECT_TRUE(needs({upToDate, running}));
    EXPECT_FALSE(needs({outdated, running}, true));
}

TEST(CanonicalArtifactKeyTest, DailyReview) {
    EXPECT_EQ(TavikCanonicalArtifactKey::dailyReview("2024-05-01"), "daily-review:2024-05-01");
    EXPECT_EQ(TavikCanonicalArtifactKey::dailyReview(""), "daily-review:");
}
