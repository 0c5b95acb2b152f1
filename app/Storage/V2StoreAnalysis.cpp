// Local AI bookkeeping: stored analysis runs and the persisted job queue.
// Neither is replicated.

#include <sqlcipher/sqlite3.h>

#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreInternal.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;

namespace {

constexpr std::string_view runColumns =
    "SELECT id, task, context_ref, output_text, evidence_ids, model, created_at,\n"
    "       dedup_key, range_key, evidence_refs, digest_json\n";

V2Store::AnalysisRunRecord analysisRunRecord(const SQLiteStatement &row) {
    V2Store::AnalysisRunRecord record;
    auto id = row.text(0) ? Uuid::parse(*row.text(0)) : std::nullopt;
    record.run.id = id ? *id : Uuid::random();
    record.run.task = parseTavikTaskKind(row.textOr(1, "")).value_or(TavikTaskKind::query);
    if (auto context = row.text(2)) record.run.inputContextReference = Uuid::parse(*context);
    record.run.outputText = row.textOr(3, "");
    record.run.evidenceIDs = V2Store::decodeUUIDs(row.text(4));
    record.run.model = row.textOr(5, "");
    record.run.createdAt = Date::fromUnix(row.real(6));
    record.dedupKey = row.textOr(7, "");
    record.rangeKey = row.textOr(8, "");
    if (auto refs = row.text(9)) {
        try {
            Json value = ZurevEdavePlatform::parseJson(*refs);
            if (value.is_array() &&
                std::all_of(value.begin(), value.end(), [](const Json &item) { return item.is_string(); }))
                for (const auto &item : value) record.evidenceRefs.push_back(item.get<std::string>());
        } catch (const std::exception &) {
        }
    }
    record.digestJSON = row.text(10);
    return record;
}

std::string evidenceRefsText(const std::vector<std::string> &refs) {
    try {
        return ZurevEdavePlatform::encodeJson(Json(refs));
    } catch (const std::exception &) {
        return "[]";
    }
}

}  // namespace

std::vector<V2Store::AnalysisRunRecord> V2Store::queryAnalysisRuns(std::string_view tail, const Binder &binds) {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement statement = cachedStatement(std::string(runColumns) + std::string(tail));
    if (!statement.ok()) return {};
    if (binds) binds(statement.handle());
    std::vector<AnalysisRunRecord> records;
    while (statement.stepRow()) records.push_back(analysisRunRecord(statement));
    return records;
}

std::vector<AnalysisRun> V2Store::analysisRuns() {
    std::vector<AnalysisRun> runs;
    for (auto &record : queryAnalysisRuns("FROM analysis_runs ORDER BY created_at", {}))
        runs.push_back(std::move(record.run));
    return runs;
}

std::vector<AnalysisRun> V2Store::analysisRuns(Date start, Date end) {
    std::vector<AnalysisRun> runs;
    for (auto &record : queryAnalysisRuns("FROM analysis_runs WHERE created_at >= ? AND created_at <= ? ORDER BY created_at",
                                          [&](sqlite3_stmt *statement) {
                                              sqlite3_bind_double(statement, 1, start.unixSeconds());
                                              sqlite3_bind_double(statement, 2, end.unixSeconds());
                                          }))
        runs.push_back(std::move(record.run));
    return runs;
}

std::vector<V2Store::AnalysisRunRecord> V2Store::analysisRunRecords(TavikTaskKind task, Date start, Date end) {
    return queryAnalysisRuns(
        "FROM analysis_runs WHERE task = ? AND created_at >= ? AND created_at <= ? ORDER BY created_at",
        [&](sqlite3_stmt *statement) {
            std::string taskText(toString(task));
            sqlite3_bind_text(statement, 1, taskText.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(statement, 2, start.unixSeconds());
            sqlite3_bind_double(statement, 3, end.unixSeconds());
        });
}

std::optional<V2Store::AnalysisRunRecord> V2Store::latestAnalysisRun(const std::string &dedupKey) {
    auto records = queryAnalysisRuns(
        "FROM analysis_runs WHERE dedup_key = ? ORDER BY created_at DESC LIMIT 1",
        [&](sqlite3_stmt *statement) { sqlite3_bind_text(statement, 1, dedupKey.c_str(), -1, SQLITE_TRANSIENT); });
    if (records.empty()) return std::nullopt;
    return records.front();
}

bool V2Store::storeAnalysisRun(const AnalysisRun &run, const std::optional<std::string> &dedupKey,
                               const std::optional<std::string> &rangeKey, const std::vector<std::string> &evidenceRefs,
                               const std::optional<std::string> &digestJSON) {
    Lock lock(mutex_);
    if (db_ == nullptr) return false;
    const std::string refs = evidenceRefsText(evidenceRefs);
    return transaction([&] {
        if (dedupKey && !dedupKey->empty()) {
            SQLiteStatement remove(db_, "DELETE FROM analysis_runs WHERE dedup_key = ?");
            if (!remove.ok()) {
                recordSQLiteError("prepare");
                return false;
            }
            remove.bind(1, *dedupKey);
            if (!stepDone(remove.handle())) return false;
        }
        SQLiteStatement insert(db_,
                               "INSERT OR REPLACE INTO analysis_runs(id, task, context_ref, output_text, "
                               "evidence_ids, model, created_at,\n"
                               "                                    dedup_key, range_key, evidence_refs, "
                               "digest_json)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!insert.ok()) {
            recordSQLiteError("prepare");
            return false;
        }
        insert.bind(1, run.id.uuidString());
        insert.bind(2, std::string(toString(run.task)));
        insert.bind(3, run.inputContextReference ? std::optional<std::string>(run.inputContextReference->uuidString())
                                                 : std::nullopt);
        insert.bind(4, run.outputText);
        insert.bind(5, encodeUUIDs(run.evidenceIDs));
        insert.bind(6, run.model);
        insert.bind(7, run.createdAt.unixSeconds());
        insert.bind(8, dedupKey);
        insert.bind(9, rangeKey);
        insert.bind(10, refs);
        insert.bind(11, digestJSON);
        return stepDone(insert.handle());
    });
}

std::vector<TavikAnalysisJob> V2Store::analysisJobs() {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement statement =
        cachedStatement("SELECT payload_json FROM analysis_jobs ORDER BY priority DESC, created_at, job_id");
    if (!statement.ok()) return {};
    std::vector<TavikAnalysisJob> jobs;
    while (statement.stepRow()) {
        auto payload = statement.text(0);
        if (!payload) continue;
        try {
            jobs.push_back(TavikAnalysisJob::fromJson(ZurevEdavePlatform::parseJson(*payload)));
        } catch (const std::exception &) {
        }
    }
    return jobs;
}

bool V2Store::saveAnalysisJob(const TavikAnalysisJob &job) {
    Lock lock(mutex_);
    std::string payload, frontier;
    try {
        payload = ZurevEdavePlatform::encodeJson(toJson(job));
        frontier = ZurevEdavePlatform::encodeJson(toJson(job.inputFrontier));
    } catch (const std::exception &) {
        return false;
    }
    if (db_ == nullptr) return false;
    // No UPSERT in SQLite 3.15: update the mutable columns of a stored job,
    // insert only when nothing was updated. The first save's priority,
    // creation time and versions stay, as the queue order relies on them.
    return transaction([&] {
        {
            SQLiteStatement update(db_,
                                   "UPDATE analysis_jobs SET status=?, started_at=?, finished_at=?, attempt=?, "
                                   "last_error=?, payload_json=? WHERE job_id=?");
            if (!update.ok()) {
                recordSQLiteError("prepare");
                return false;
            }
            update.bind(1, std::string(toString(job.status)));
            update.bind(2, job.startedAt ? std::optional<double>(job.startedAt->unixSeconds()) : std::nullopt);
            update.bind(3, job.finishedAt ? std::optional<double>(job.finishedAt->unixSeconds()) : std::nullopt);
            update.bind(4, job.attempt);
            update.bind(5, job.lastError);
            update.bind(6, payload);
            update.bind(7, job.id.lowercaseString());
            if (!stepDone(update.handle())) return false;
            if (sqlite3_changes(db_) > 0) return true;
        }
        SQLiteStatement insert(db_,
                               "INSERT INTO analysis_jobs(job_id, logical_key, artifact_type, input_frontier_json, "
                               "priority, status, created_at, started_at, finished_at, attempt, origin_device_id, "
                               "pipeline_version, prompt_version, last_error, payload_json)\n"
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!insert.ok()) {
            recordSQLiteError("prepare");
            return false;
        }
        insert.bind(1, job.id.lowercaseString());
        insert.bind(2, job.logicalKey);
        insert.bind(3, std::string(toString(job.artifactType)));
        insert.bind(4, frontier);
        insert.bind(5, job.priority);
        insert.bind(6, std::string(toString(job.status)));
        insert.bind(7, job.createdAt.unixSeconds());
        insert.bind(8, job.startedAt ? std::optional<double>(job.startedAt->unixSeconds()) : std::nullopt);
        insert.bind(9, job.finishedAt ? std::optional<double>(job.finishedAt->unixSeconds()) : std::nullopt);
        insert.bind(10, job.attempt);
        insert.bind(11, job.originDeviceID.rawValue);
        insert.bind(12, job.pipelineVersion);
        insert.bind(13, job.promptVersion);
        insert.bind(14, job.lastError);
        insert.bind(15, payload);
        return stepDone(insert.handle());
    });
}

std::optional<TavikAnalysisJob> V2Store::latestAnalysisJob() {
    std::optional<TavikAnalysisJob> latest;
    for (auto &job : analysisJobs())
        if (!latest || job.createdAt > latest->createdAt) latest = std::move(job);
    return latest;
}

}  // namespace ZurevEdaveMac
