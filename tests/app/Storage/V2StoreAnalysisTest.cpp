#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/V2Store.h"
#include "V2StoreTestSupport.h"

using namespace V2StoreTest;

namespace {

AnalysisRun run(TavikTaskKind task, double unixSeconds, std::string output) {
    AnalysisRun value;
    value.id = Uuid::random();
    value.task = task;
    value.outputText = std::move(output);
    value.evidenceIDs = {Uuid::random()};
    value.model = "m";
    value.createdAt = Date::fromUnix(unixSeconds);
    return value;
}

TavikAnalysisJob job(const char *id, std::int64_t priority, double createdUnix) {
    TavikAnalysisJob value;
    value.id = *Uuid::parse(id);
    value.logicalKey = "day:2024-05-01";
    value.artifactType = TavikArtifactKind::dailyReview;
    value.inputFrontier = InputFrontier({{kMac.rawValue, 3}}, {});
    value.priority = priority;
    value.createdAt = Date::fromUnix(createdUnix);
    value.originDeviceID = kMac;
    value.pipelineVersion = "1";
    value.promptVersion = "1";
    return value;
}

class V2StoreAnalysisTest : public V2StoreFixture {
protected:
    V2StoreAnalysisTest() : V2StoreFixture("v2-analysis") {}
};

}  // namespace

TEST_F(V2StoreAnalysisTest, RunsReplaceOlderAnswersOfTheirDedupKeyOnly) {
    AnalysisRun first = run(TavikTaskKind::dailyOverview, 1000, "first");
    AnalysisRun second = run(TavikTaskKind::weeklyReview, 2000, "second");
    ASSERT_TRUE(store_->storeAnalysisRun(first, "day:1", "2024-05-01", {"event:1"}, std::nullopt));
    ASSERT_TRUE(store_->storeAnalysisRun(second, "day:1", std::nullopt, {}, "{\"a\":1}"));
    auto latest = store_->latestAnalysisRun("day:1");
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->run, second);
    EXPECT_EQ(latest->rangeKey, "");
    EXPECT_EQ(latest->digestJSON, "{\"a\":1}");
    EXPECT_EQ(store_->analysisRuns(), std::vector<AnalysisRun>{second});

    // No key or an empty key removes nothing; the same id replaces its row.
    AnalysisRun loose = run(TavikTaskKind::dailyOverview, 1500, "loose");
    ASSERT_TRUE(store_->storeAnalysisRun(loose, std::nullopt, std::nullopt, {}, std::nullopt));
    AnalysisRun empty = run(TavikTaskKind::dailyOverview, 3000, "empty");
    ASSERT_TRUE(store_->storeAnalysisRun(empty, "", std::nullopt, {"a", "b"}, ""));
    loose.outputText = "loose again";
    ASSERT_TRUE(store_->storeAnalysisRun(loose, std::nullopt, std::nullopt, {}, std::nullopt));
    EXPECT_EQ(store_->analysisRuns(), (std::vector<AnalysisRun>{loose, second, empty}));
    EXPECT_EQ(single(store_->db(), "SELECT dedup_key FROM analysis_runs WHERE output_text = 'loose again'"), "NULL");
    auto byEmpty = store_->latestAnalysisRun("");
    ASSERT_TRUE(byEmpty);
    EXPECT_EQ(byEmpty->run.id, empty.id);
    EXPECT_EQ(byEmpty->evidenceRefs, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(byEmpty->digestJSON, "");

    // Both ends of the range are included.
    auto inRange = store_->analysisRunRecords(TavikTaskKind::dailyOverview, Date::fromUnix(1500), Date::fromUnix(3000));
    ASSERT_EQ(inRange.size(), 2u);
    EXPECT_EQ(inRange[0].run.id, loose.id);
    EXPECT_EQ(inRange[1].run.id, empty.id);
}

TEST_F(V2StoreAnalysisTest, UnreadableRunColumnsReadWithFallbacks) {
    ASSERT_EQ(sqlite3_exec(store_->db(),
                           "INSERT INTO analysis_runs(id, task, context_ref, evidence_ids, created_at, evidence_refs) "
                           "VALUES ('bad', 'dreaming', 'nope', '[\"x\"]', 5, '{\"a\":1}')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto records = store_->analysisRunRecords(TavikTaskKind::query, Date::fromUnix(0), Date::fromUnix(10));
    EXPECT_TRUE(records.empty());  // the stored task text is not "query"
    auto runs = store_->analysisRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].task, TavikTaskKind::query);
    EXPECT_EQ(runs[0].inputContextReference, std::nullopt);
    EXPECT_TRUE(runs[0].evidenceIDs.empty());
    EXPECT_NE(store_->analysisRuns()[0].id, runs[0].id);
}

TEST_F(V2StoreAnalysisTest, ResavedJobKeepsItsFirstPriorityForOrderingButReturnsTheNewPayload) {
    TavikAnalysisJob low = job("00000000-0000-4000-8000-0000000000AA", 1, 100);
    TavikAnalysisJob high = job("00000000-0000-4000-8000-0000000000BB", 5, 100);
    ASSERT_TRUE(store_->saveAnalysisJob(low));
    ASSERT_TRUE(store_->saveAnalysisJob(high));
    TavikAnalysisJob raised = low.transitioning(TavikAnalysisJobStatus::running, Date::fromUnix(200));
    raised.priority = 9;
    ASSERT_TRUE(store_->saveAnalysisJob(raised));

    EXPECT_EQ(
        single(store_->db(), "SELECT priority FROM analysis_jobs WHERE job_id = '" + low.id.lowercaseString() + "'"),
        "1");
    EXPECT_EQ(
        single(store_->db(), "SELECT status FROM analysis_jobs WHERE job_id = '" + low.id.lowercaseString() + "'"),
        "running");
    auto jobs = store_->analysisJobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], high);
    EXPECT_EQ(jobs[1], raised);
    EXPECT_EQ(jobs[1].priority, 9);
    // Equal creation times: the first listed (higher stored priority) is the latest.
    EXPECT_EQ(store_->latestAnalysisJob(), high);

    TavikAnalysisJob newer = job("00000000-0000-4000-8000-0000000000CC", 0, 150);
    ASSERT_TRUE(store_->saveAnalysisJob(newer));
    EXPECT_EQ(store_->latestAnalysisJob(), newer);
    ASSERT_EQ(sqlite3_exec(store_->db(), "UPDATE analysis_jobs SET payload_json = 'x' WHERE priority = 0", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(store_->analysisJobs().size(), 2u);
}

TEST_F(V2StoreAnalysisTest, TheReadsRepeatedAtEverySwitchKeepTheirStatementsCompiled) {
    // A page asks for the day's latest answer and a preference at every
    // application switch: compiling their text each time costs more than the
    // read. The connection keeps one compiled statement per text.
    ASSERT_TRUE(store_->storeAnalysisRun(run(TavikTaskKind::dailyOverview, 1000, "a"), "day:1", std::nullopt, {},
                                         std::nullopt));
    ASSERT_TRUE(store_->setUserPref("pref", "v"));
    const auto compiled = [&] {
        int count = 0;
        for (sqlite3_stmt *s = sqlite3_next_stmt(store_->db(), nullptr); s; s = sqlite3_next_stmt(store_->db(), s))
            ++count;
        return count;
    };
    const auto readAll = [&] {
        EXPECT_TRUE(store_->latestAnalysisRun("day:1"));
        EXPECT_EQ(store_->userPref("pref"), "v");
        EXPECT_FALSE(store_->contextSnapshotExists(Uuid::random()));
        EXPECT_EQ(store_->analysisJobs().size(), 0u);
    };
    readAll();
    const int afterFirst = compiled();
    for (int i = 0; i < 5; ++i) readAll();
    EXPECT_EQ(compiled(), afterFirst);
    // Each of them is among the kept ones, not compiled and thrown away.
    for (const std::string_view part : {"FROM analysis_runs WHERE dedup_key = ?", "FROM user_prefs WHERE key = ?",
                                        "FROM context_snapshots WHERE id = ?", "FROM analysis_jobs"}) {
        bool kept = false;
        for (sqlite3_stmt *s = sqlite3_next_stmt(store_->db(), nullptr); s; s = sqlite3_next_stmt(store_->db(), s))
            kept = kept || std::string_view(sqlite3_sql(s)).find(part) != std::string_view::npos;
        EXPECT_TRUE(kept) << part;
    }
    EXPECT_EQ(store_->latestAnalysisRun("day:1")->run.outputText, "a");
}
