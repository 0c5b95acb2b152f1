// AI artifact revisions: storing immutable revisions with their dependencies,
// reading them with the status that replicated invalidations give them, and
// the one canonical revision per logical key and kind.

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/ReplicationSizeLimit.h"
#include "app/Storage/V2StoreInternal.h"
#include "core/ReplicationObjectSize.h"
#include "core/StateOperationResolver.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
namespace Text = V2StoreText;

namespace {

constexpr std::string_view artifactColumns =
    "SELECT artifact_id, logical_key, artifact_type, revision_number, origin_device_id, logical_millis,\n"
    "       logical_counter, input_frontier_json, input_snapshot_hash, pipeline_version, prompt_version,\n"
    "       model_provider, model_identifier, content, content_hash, status, user_state, supersedes_revision_id\n"
    "FROM artifacts";

constexpr std::string_view dependencySelect =
    "SELECT dependency_type, dependency_id, range_start, range_end FROM artifact_dependencies\n"
    "WHERE artifact_id = ? ORDER BY dependency_type, dependency_id";

constexpr const char *invalidRevisionText = "Artifact 内容摘要或输入 frontier 无效";

void bindText(sqlite3_stmt *statement, int index, std::string_view text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::vector<ArtifactDependency> dependencyRows(SQLiteStatement &select) {
    std::vector<ArtifactDependency> dependencies;
    while (select.stepRow()) {
        auto type = select.text(0);
        auto id = select.text(1);
        if (!type || !id) continue;
        ArtifactDependency dependency{std::move(*type), std::move(*id), std::nullopt, std::nullopt};
        if (!select.isNull(2)) dependency.rangeStart = Date::fromUnix(select.real(2));
        if (!select.isNull(3)) dependency.rangeEnd = Date::fromUnix(select.real(3));
        dependencies.push_back(std::move(dependency));
    }
    return dependencies;
}

// A row as a revision without its dependencies; nothing for a row that the
// readers skip (a kind or status this version lacks, an unreadable frontier,
// empty content).
std::optional<TavikArtifactRevision> artifactRow(const SQLiteStatement &row) {
    auto id = row.text(0);
    auto logicalKey = row.text(1);
    auto origin = row.text(4);
    if (!id || !logicalKey || !origin) return std::nullopt;
    auto kind = parseTavikArtifactKind(row.textOr(2, ""));
    if (!kind) return std::nullopt;
    auto frontierText = row.text(7);
    if (!frontierText) return std::nullopt;
    TavikArtifactRevision revision;
    try {
        revision.inputFrontier = InputFrontier::fromJson(ZurevEdavePlatform::parseJson(*frontierText));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    auto content = row.blob(13);
    if (!content || content->empty()) return std::nullopt;
    auto status = parseArtifactStatus(row.textOr(15, ""));
    if (!status) return std::nullopt;

    revision.id = std::move(*id);
    revision.logicalKey = std::move(*logicalKey);
    revision.kind = *kind;
    revision.revisionNumber = Text::nonNegative(row.int64(3));
    revision.originDeviceID = TavikDeviceID(*origin);
    // Counters beyond 32 bits are never written; such a row reads with the
    // largest counter rather than a wrapped one.
    std::uint64_t counter = Text::nonNegative(row.int64(6));
    revision.clock = HybridLogicalClock(
        Text::nonNegative(row.int64(5)),
        static_cast<std::uint32_t>(std::min<std::uint64_t>(counter, std::numeric_limits<std::uint32_t>::max())),
        revision.originDeviceID);
    revision.inputSnapshotHash = row.textOr(8, "");
    revision.pipelineVersion = row.textOr(9, "");
    revision.promptVersion = row.textOr(10, "");
    revision.modelProvider = row.textOr(11, "");
    revision.modelIdentifier = row.textOr(12, "");
    revision.content = std::move(*content);
    revision.contentHash = row.textOr(14, "");
    revision.status = *status;
    std::int64_t userState = row.int64(16);
    revision.userState = userState == 1   ? ArtifactUserState::approved
                         : userState == 2 ? ArtifactUserState::edited
                                          : ArtifactUserState::generated;
    revision.supersedesRevisionID = row.text(17);
    return revision;
}

// Of the ASCII characters only ';', '`' and 'K' have another spelling that
// normalises to them (U+037E, U+1FEF, U+212A): a text of ASCII without them
// is spelled one way only, and an index on its column finds every row whose
// text equals it.
bool spelledOneWay(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != ';' && c != '`' && c != 'K'; });
}

std::vector<TavikArtifactRevision> withInvalidations(std::vector<TavikArtifactRevision> revisions,
                                                     const TavikTextSet &invalidated) {
    for (auto &revision : revisions)
        if (revision.userState == ArtifactUserState::generated && invalidated.count(revision.id) > 0)
            revision = revision.replacingStatus(ArtifactStatus::stale);
    return revisions;
}

// An earlier import of this object; false without a connection or statement.
bool importRecorded(sqlite3 *db, const std::string &objectID) {
    if (db == nullptr) return false;
    SQLiteStatement select(db, "SELECT 1 FROM sync_imports WHERE object_id = ?");
    if (!select.ok()) return false;
    select.bind(1, objectID);
    return select.stepRow();
}

}  // namespace

// MARK: Reading

std::vector<ArtifactDependency> V2Store::artifactDependencies(const std::string &artifactID) {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement select = cachedStatement(dependencySelect);
    if (!select.ok()) return {};
    select.bind(1, artifactID);
    return dependencyRows(select);
}

std::vector<TavikArtifactRevision> V2Store::queryArtifactRevisions(std::string_view tail, const Binder &binds) {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement select = queryStatement(std::string(artifactColumns) + std::string(tail));
    if (!select.ok()) return {};
    if (binds) binds(select.handle());
    std::vector<TavikArtifactRevision> revisions;
    while (select.stepRow())
        if (auto revision = artifactRow(select)) revisions.push_back(std::move(*revision));
    artifactRevisionsRead_ += revisions.size();
    if (revisions.empty()) return revisions;

    // One dependency statement for the whole read, rebound per revision.
    SQLiteStatement dependencies = cachedStatement(dependencySelect);
    if (!dependencies.ok()) return {};
    for (auto &revision : revisions) {
        sqlite3_reset(dependencies.handle());
        dependencies.bind(1, revision.id);
        revision.dependencies = dependencyRows(dependencies);
    }
    return revisions;
}

std::vector<TavikArtifactRevision> V2Store::allArtifactRevisions() {
    return queryArtifactRevisions(" ORDER BY logical_key, artifact_type, artifact_id", {});
}

// Generated is every user state but approved (1) and edited (2), as the
// row reader maps them.
constexpr std::string_view generatedOnly = " AND user_state NOT IN (1, 2)";
constexpr std::string_view revisionOrder = " ORDER BY logical_key, artifact_type, artifact_id";

std::vector<std::string> V2Store::unperiodedArtifactIDs() {
    const std::uint64_t artifacts = tableRevision(V2Table::artifacts);
    const std::uint64_t dependencies = tableRevision(V2Table::artifactDependencies);
    if (unperiodedArtifacts_ && unperiodedArtifacts_->artifacts == artifacts &&
        unperiodedArtifacts_->dependencies == dependencies)
        return unperiodedArtifacts_->ids;
    unperiodedArtifacts_.reset();
    SQLiteStatement select = cachedStatement(
        "SELECT artifact_id FROM artifacts WHERE artifact_id NOT IN (SELECT artifact_id FROM artifact_dependencies "
        "WHERE range_end IS NOT NULL AND range_start IS NOT NULL) AND user_state NOT IN (1, 2)");
    UnperiodedArtifacts read{artifacts, dependencies, {}};
    int step = select.ok() ? SQLITE_ROW : SQLITE_ERROR;
    while (select.ok() && (step = sqlite3_step(select.handle())) == SQLITE_ROW)
        if (auto id = select.text(0)) read.ids.push_back(std::move(*id));
    // A read cut short is not kept: the next change reads again. Results
    // and dependencies are only ever added, so a write rolled back after
    // this read leaves at most an id that is no longer stored.
    if (step == SQLITE_DONE) unperiodedArtifacts_ = read;
    return std::move(read.ids);
}

std::vector<TavikArtifactRevision> V2Store::generatedArtifactRevisionsMeeting(Date start, Date end, bool unbounded) {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    // The ids come from the dependencies' range index, and only their rows
    // are read: a pass over the artifacts' rows would read every result's
    // content through the cipher.
    std::vector<TavikArtifactRevision> read = queryArtifactRevisions(
        " WHERE artifact_id IN (SELECT artifact_id FROM artifact_dependencies WHERE range_end IS NOT NULL AND "
        "range_start IS NOT NULL AND range_end >= ? AND range_start <= ?)" +
            std::string(generatedOnly) + std::string(revisionOrder),
        [&](sqlite3_stmt *statement) {
            sqlite3_bind_double(statement, 1, start.unixSeconds());
            sqlite3_bind_double(statement, 2, end.unixSeconds());
        });
    if (!unbounded) return read;
    // Those tied to no period are kept between changes and read by id. A
    // result with a range meeting the time has one, so none is read twice.
    const std::vector<std::string> unperioded = unperiodedArtifactIDs();
    if (unperioded.empty()) return read;
    for (const std::string &id : unperioded)
        if (auto revision = artifactRevision(id)) read.push_back(std::move(*revision));
    std::sort(read.begin(), read.end(), [](const TavikArtifactRevision &left, const TavikArtifactRevision &right) {
        return std::tuple(std::string_view(left.logicalKey), toString(left.kind), std::string_view(left.id)) <
               std::tuple(std::string_view(right.logicalKey), toString(right.kind), std::string_view(right.id));
    });
    return read;
}

std::uint64_t V2Store::artifactRevisionsReadCount() const {
    Lock lock(mutex_);
    return artifactRevisionsRead_;
}

bool V2Store::hasArtifactRevisions() {
    Lock lock(mutex_);
    if (db_ == nullptr) return false;
    SQLiteStatement probe = cachedStatement("SELECT 1 FROM artifacts LIMIT 1");
    return !probe.ok() || probe.stepRow();
}

std::optional<TavikArtifactRevision> V2Store::artifactRevision(const std::string &id) {
    auto found = queryArtifactRevisions(" WHERE artifact_id = ? LIMIT 1",
                                        [&](sqlite3_stmt *statement) { bindText(statement, 1, id); });
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<TavikArtifactRevision> V2Store::artifactRevisions(const std::string &logicalKey, TavikArtifactKind kind) {
    return queryArtifactRevisions(" WHERE logical_key = ? AND artifact_type = ? ORDER BY revision_number, artifact_id",
                                  [&](sqlite3_stmt *statement) {
                                      bindText(statement, 1, logicalKey);
                                      bindText(statement, 2, toString(kind));
                                  });
}

TavikTextSet V2Store::invalidatedArtifactIDs() {
    // Only "artifact.stale" operations can invalidate, so only they are read.
    return StateOperationResolver::invalidatedArtifactIDs(
        queryStateOperations(std::string(V2StoreSQL::operationColumns) +
                                 " WHERE operation_type = 'artifact.stale' AND field_key = 'freshness'",
                             {}));
}

TavikTextSet V2Store::invalidatedAmong(const std::vector<TavikArtifactRevision> &revisions) {
    Lock lock(mutex_);
    // Every invalidation of the history is one or more a day for years: a
    // few results read only the operations naming them, through the
    // target's index. Many, or an id with another spelling that the set
    // would match, read them all.
    constexpr std::size_t readApart = 32;
    if (revisions.size() > readApart ||
        !std::all_of(revisions.begin(), revisions.end(),
                     [](const TavikArtifactRevision &revision) { return spelledOneWay(revision.id); }))
        return invalidatedArtifactIDs();
    std::vector<StateOperation> naming;
    for (const TavikArtifactRevision &revision : revisions) {
        std::vector<StateOperation> read = queryStateOperations(
            std::string(V2StoreSQL::operationColumns) +
                " WHERE target_id = ? AND field_key = 'freshness' AND operation_type = 'artifact.stale'",
            [&](sqlite3_stmt *statement) { bindText(statement, 1, revision.id); });
        std::move(read.begin(), read.end(), std::back_inserter(naming));
    }
    return StateOperationResolver::invalidatedArtifactIDs(naming);
}

std::vector<TavikArtifactRevision> V2Store::applyingArtifactInvalidations(
    const std::vector<TavikArtifactRevision> &revisions) {
    Lock lock(mutex_);
    if (revisions.empty()) return revisions;
    return withInvalidations(revisions, invalidatedAmong(revisions));
}

std::vector<TavikArtifactRevision> V2Store::canonicalArtifactRevisions() {
    Lock lock(mutex_);
    return applyingArtifactInvalidations(
        queryArtifactRevisions(" WHERE is_canonical = 1 ORDER BY logical_key, artifact_type", {}));
}

std::optional<TavikArtifactRevision> V2Store::canonicalArtifactRevision(const std::string &logicalKey,
                                                                        TavikArtifactKind kind) {
    Lock lock(mutex_);
    if (db_ == nullptr) return std::nullopt;
    // The keys find the revision, and only its row is read whole: every
    // day's digest and review with their contents would be megabytes.
    std::vector<std::string> matching;
    {
        const bool oneSpelling = spelledOneWay(logicalKey);
        SQLiteStatement keys = cachedStatement(
            oneSpelling ? "SELECT artifact_id, logical_key FROM artifacts WHERE is_canonical = 1 AND artifact_type = ? "
                          "AND logical_key = ?"
                        : "SELECT artifact_id, logical_key FROM artifacts WHERE is_canonical = 1 AND artifact_type = ? "
                          "ORDER BY logical_key");
        if (!keys.ok()) return std::nullopt;
        keys.bind(1, toString(kind));
        if (oneSpelling) keys.bind(2, logicalKey);
        while (keys.stepRow())
            if (ZurevEdavePlatform::Text::equal(keys.textOr(1, ""), logicalKey)) matching.push_back(keys.textOr(0, ""));
    }
    for (const std::string &id : matching) {
        std::vector<TavikArtifactRevision> found = queryArtifactRevisions(
            " WHERE artifact_id = ?", [&](sqlite3_stmt *statement) { bindText(statement, 1, id); });
        for (TavikArtifactRevision &revision : found)
            if (revision.kind == kind) return std::move(applyingArtifactInvalidations({std::move(revision)}).front());
    }
    return std::nullopt;
}

std::uint64_t V2Store::nextArtifactRevisionNumber(const std::string &logicalKey, TavikArtifactKind kind) {
    Lock lock(mutex_);
    std::uint64_t highest = 0;
    for (const auto &revision : artifactRevisions(logicalKey, kind))
        highest = std::max(highest, revision.revisionNumber);
    // Stored numbers are signed 64-bit, so one more always fits.
    return highest + 1;
}

std::int64_t V2Store::staleArtifactRevisionCount() {
    Lock lock(mutex_);
    auto revisions = applyingArtifactInvalidations(allArtifactRevisions());
    return std::count_if(revisions.begin(), revisions.end(),
                         [](const auto &revision) { return revision.status == ArtifactStatus::stale; });
}

// MARK: Storing

bool V2Store::persistArtifactRevision(const TavikArtifactRevision &revision,
                                      const std::optional<std::string> &importedObjectID,
                                      const std::optional<std::string> &ciphertextHash) {
    Lock lock(mutex_);
    std::string frontier;
    bool valid = db_ != nullptr && ZurevEdavePlatform::Crypto::sha256Hex(revision.content) == revision.contentHash;
    if (valid) {
        try {
            frontier = ZurevEdavePlatform::encodeJson(toJson(revision.inputFrontier));
        } catch (const std::exception &) {
            valid = false;
        }
    }
    if (!valid) {
        setLastError(invalidRevisionText);
        return false;
    }
    // A revision of this device is an object of its own: never one no device could read.
    if (!importedObjectID && !ReplicationObjectSize::fitsOneObject(revision)) {
        setLastError(ReplicationSizeLimit::artifactRefusal(revision.content.size()));
        return false;
    }
    // The columns are signed 64-bit; a larger number would read back as another revision.
    if (revision.revisionNumber > Text::largestSignedSequence ||
        revision.clock.physicalMilliseconds > Text::largestSignedSequence) {
        setLastError("Artifact 修订号或时钟超出支持范围：" + revision.id);
        return false;
    }

    return transaction([&] {
        if (auto stored = artifactRevision(revision.id)) {
            if (!(*stored == revision)) {
                setLastError("Artifact 修订 ID 对应不同内容：" + revision.id);
                return false;
            }
        } else {
            SQLiteStatement insert(db_,
                                   "INSERT INTO artifacts(\n"
                                   "    artifact_id, logical_key, artifact_type, revision_number, origin_device_id,\n"
                                   "    logical_millis, logical_counter, input_frontier_json, input_snapshot_hash,\n"
                                   "    pipeline_version, prompt_version, model_provider, model_identifier, content,\n"
                                   "    content_hash, status, user_state, is_canonical, supersedes_revision_id, "
                                   "created_at\n"
                                   ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)");
            if (!insert.ok()) {
                recordSQLiteError("prepare");
                return false;
            }
            insert.bind(1, revision.id);
            insert.bind(2, revision.logicalKey);
            insert.bind(3, toString(revision.kind));
            insert.bind(4, static_cast<std::int64_t>(revision.revisionNumber));
            insert.bind(5, revision.originDeviceID.rawValue);
            insert.bind(6, static_cast<std::int64_t>(revision.clock.physicalMilliseconds));
            insert.bind(7, static_cast<std::int64_t>(revision.clock.logicalCounter));
            insert.bind(8, frontier);
            insert.bind(9, revision.inputSnapshotHash);
            insert.bind(10, revision.pipelineVersion);
            insert.bind(11, revision.promptVersion);
            insert.bind(12, revision.modelProvider);
            insert.bind(13, revision.modelIdentifier);
            insert.bindBlob(14, revision.content);
            insert.bind(15, revision.contentHash);
            insert.bind(16, toString(revision.status));
            insert.bind(17, rawValue(revision.userState));
            insert.bind(18, revision.supersedesRevisionID);
            insert.bind(19, static_cast<double>(revision.clock.physicalMilliseconds) / 1000.0);
            if (!stepDone(insert.handle())) return false;
        }

        for (const auto &dependency : revision.dependencies) {
            SQLiteStatement insert(db_,
                                   "INSERT OR IGNORE INTO artifact_dependencies(artifact_id, dependency_type, "
                                   "dependency_id, range_start, range_end) VALUES (?, ?, ?, ?, ?)");
            if (!insert.ok()) {
                recordSQLiteError("prepare");
                return false;
            }
            insert.bind(1, revision.id);
            insert.bind(2, dependency.type);
            insert.bind(3, dependency.id);
            insert.bind(
                4, dependency.rangeStart ? std::optional<double>(dependency.rangeStart->unixSeconds()) : std::nullopt);
            insert.bind(5,
                        dependency.rangeEnd ? std::optional<double>(dependency.rangeEnd->unixSeconds()) : std::nullopt);
            if (!stepDone(insert.handle())) return false;
        }

        // The pointer of this key: the new row takes part like every other.
        bool pointed = false;
        try {
            auto canonical = ArtifactResolver::resolve(
                applyingArtifactInvalidations(artifactRevisions(revision.logicalKey, revision.kind)));
            SQLiteStatement clear(db_,
                                  "UPDATE artifacts SET is_canonical = 0 WHERE logical_key = ? AND artifact_type = ?");
            SQLiteStatement set(db_, "UPDATE artifacts SET is_canonical = 1 WHERE artifact_id = ?");
            if (clear.ok() && set.ok()) {
                clear.bind(1, revision.logicalKey);
                clear.bind(2, toString(revision.kind));
                set.bind(1, canonical.canonical.id);
                pointed = clear.step() == SQLITE_DONE && set.step() == SQLITE_DONE;
            }
        } catch (const std::exception &) {
            pointed = false;
        }
        if (!pointed) {
            setLastError("Artifact canonical 指针切换失败：" + revision.logicalKey);
            return false;
        }

        if (!importedObjectID || !ciphertextHash || importRecorded(db_, *importedObjectID)) return true;
        SQLiteStatement record(db_,
                               "INSERT INTO sync_imports(object_id, source_device_id, object_type, ciphertext_hash, "
                               "imported_at) VALUES (?, ?, 'artifact_revision', ?, ?)");
        if (!record.ok()) {
            recordSQLiteError("prepare");
            return false;
        }
        record.bind(1, *importedObjectID);
        record.bind(2, revision.originDeviceID.rawValue);
        record.bind(3, *ciphertextHash);
        record.bind(4, Text::unixNow());
        return stepDone(record.handle());
    });
}

bool V2Store::rebuildCanonicalArtifactPointers() {
    Lock lock(mutex_);
    std::map<std::string, std::vector<TavikArtifactRevision>> groups;
    for (auto &revision : applyingArtifactInvalidations(allArtifactRevisions())) {
        std::string key = revision.logicalKey + "\x1f" + std::string(toString(revision.kind));
        groups[std::move(key)].push_back(std::move(revision));
    }
    if (db_ == nullptr) return false;
    return transaction([&] {
        if (!execute("UPDATE artifacts SET is_canonical = 0")) return false;
        for (const auto &[key, revisions] : groups) {
            std::string canonicalID;
            try {
                canonicalID = ArtifactResolver::resolve(revisions).canonical.id;
            } catch (const std::exception &) {
                return false;
            }
            SQLiteStatement update(db_, "UPDATE artifacts SET is_canonical = 1 WHERE artifact_id = ?");
            if (!update.ok()) {
                recordSQLiteError("prepare");
                return false;
            }
            update.bind(1, canonicalID);
            if (!stepDone(update.handle())) return false;
        }
        return true;
    });
}

bool V2Store::rebuildCanonicalArtifactPointers(const std::vector<TavikArtifactRevision> &revisions) {
    Lock lock(mutex_);
    std::set<std::pair<std::string, TavikArtifactKind>> keys;
    for (const auto &revision : revisions) keys.emplace(revision.logicalKey, revision.kind);
    std::vector<std::pair<std::pair<std::string, TavikArtifactKind>, std::string>> canonical;
    for (const auto &key : keys) {
        const auto group = applyingArtifactInvalidations(artifactRevisions(key.first, key.second));
        std::string id;
        try {
            // A key whose rows are all unreadable keeps no pointer.
            if (!group.empty()) id = ArtifactResolver::resolve(group).canonical.id;
        } catch (const std::exception &) {
            return false;
        }
        canonical.emplace_back(key, std::move(id));
    }
    if (db_ == nullptr) return false;
    return transaction([&] {
        SQLiteStatement update = cachedStatement(
            "UPDATE artifacts SET is_canonical = (artifact_id = ?1) WHERE logical_key = ?2 AND artifact_type = ?3 "
            "AND is_canonical != (artifact_id = ?1)");
        if (!update.ok()) {
            recordSQLiteError("prepare");
            return false;
        }
        for (const auto &[key, id] : canonical) {
            sqlite3_reset(update.handle());
            update.bind(1, id);
            update.bind(2, key.first);
            update.bind(3, std::string(toString(key.second)));
            if (!stepDone(update.handle())) return false;
        }
        return true;
    });
}

}  // namespace ZurevEdaveMac
