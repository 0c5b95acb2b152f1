// Shared user records published through the operation log, and the local
// habit tables written beside them.

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreInternal.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
namespace Catalogue = OperationCatalogue;

bool V2Store::persistSharedUserRecord(const TavikSharedStateRecord &record) {
    Lock lock(mutex_);
    auto draft = Catalogue::sharedRecordDraft(record);
    if (!draft) {
        setLastError("共享回顾记录序列化失败");
        return false;
    }
    auto winner = currentOperation(draft->targetID, Catalogue::FieldKey::record);
    if (Catalogue::sharedRecordUnchanged(winner ? &*winner : nullptr, record)) return true;
    auto appended = appendStateOperationsAtomically({*draft});
    return appended && !appended->empty();
}

std::vector<TavikSharedStateRecord> V2Store::sharedUserRecords() {
    return *sharedUserRecordList();
}

V2Store::SharedRecords V2Store::sharedUserRecordList() {
    Lock lock(mutex_);
    // Inside a transaction what is read may still be rolled back: it is
    // neither served from nor kept as the last answer.
    const bool settled = db_ != nullptr && sqlite3_get_autocommit(db_) != 0;
    const std::uint64_t revision = tableRevision(V2Table::stateOperations);
    takePrefetchedSharedRecords(settled, revision);
    if (!settled) return resolvedSharedRecords(sharedRecordOperations())->list;
    if (sharedRecords_ && sharedRecords_->revision == revision) return sharedRecords_->list;
    if (sharedRecords_ && operationsRewrittenAt_ <= sharedRecords_->revision)
        if (auto patched = patchedSharedRecords(*sharedRecords_, revision)) {
            keepSharedRecords(patched);
            return patched->list;
        }
    auto resolved = resolvedSharedRecords(sharedRecordOperations());
    resolved->revision = revision;
    ++fullSharedRecordResolutions_;
    keepSharedRecords(resolved);
    return sharedRecords_->list;
}

std::uint64_t V2Store::fullSharedRecordResolutionCount() const {
    Lock lock(mutex_);
    return fullSharedRecordResolutions_;
}

void V2Store::keepSharedRecords(std::shared_ptr<const ResolvedSharedRecords> resolved) {
    sharedRecords_ = std::move(resolved);
    // Rows up to the kept revision are in it.
    const std::uint64_t kept = sharedRecords_->revision;
    std::erase_if(insertedOperationRows_, [kept](const auto &row) { return row.first <= kept; });
}

namespace {

constexpr std::string_view sharedRecordColumns =
    "SELECT operation_id, actor_device_id, origin_sequence, logical_millis, logical_counter,\n"
    "       target_id, field_key, operation_type, payload, causal_frontier_json\n"
    "FROM state_operations";

bool sharedRecordsBefore(const TavikSharedStateRecord &a, const TavikSharedStateRecord &b) {
    if (a.kind.rawValue() != b.kind.rawValue()) return a.kind.rawValue() < b.kind.rawValue();
    if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
    return a.id.uuidString() < b.id.uuidString();
}

// Only what a record upsert or a note's event tombstone writes changes the
// resolved records.
bool changesSharedRecords(std::string_view target, std::string_view field) {
    return field == Catalogue::FieldKey::record ||
           (field == "deleted" && target.starts_with(Catalogue::eventTargetPrefix));
}

}  // namespace

std::shared_ptr<const V2Store::ResolvedSharedRecords> V2Store::patchedSharedRecords(
    const ResolvedSharedRecords &known, std::uint64_t revision) {
    // The targets the rows inserted since name. A note's tombstone can hide
    // metadata resolved under another target: that one is resolved whole.
    std::set<std::string> targets;
    SQLiteStatement row(db_, "SELECT target_id, field_key FROM state_operations WHERE rowid = ?");
    if (!row.ok()) return nullptr;
    for (const auto &[rowRevision, rowid] : insertedOperationRows_) {
        if (rowRevision <= known.revision) continue;
        sqlite3_reset(row.handle());
        row.bind(1, rowid);
        // A row rolled back since changed nothing.
        if (!row.stepRow()) continue;
        const std::string target = row.text(0).value_or("");
        const std::string field = row.text(1).value_or("");
        if (!changesSharedRecords(target, field)) continue;
        if (field != Catalogue::FieldKey::record) return nullptr;
        targets.insert(target);
    }
    auto patched = std::make_shared<ResolvedSharedRecords>();
    patched->revision = revision;
    patched->tombstoned = known.tombstoned;
    if (targets.empty()) {
        patched->list = known.list;
        return patched;
    }
    std::vector<StateOperation> operations;
    for (const std::string &target : targets) {
        std::vector<StateOperation> ofTarget = queryStateOperations(
            std::string(sharedRecordColumns) + " WHERE target_id = ? AND field_key = 'record'",
            [&target](sqlite3_stmt *statement) {
                sqlite3_bind_text(statement, 1, target.c_str(), static_cast<int>(target.size()), SQLITE_TRANSIENT);
            });
        std::move(ofTarget.begin(), ofTarget.end(), std::back_inserter(operations));
    }
    const auto resolved = resolvedSharedRecords(std::move(operations), &known.tombstoned);
    // The unchanged targets' records keep their order; the new winners are
    // merged in by the same order.
    // A record's target ends in its id: only records with a named id have
    // their target text made.
    std::set<Uuid> namedIDs;
    for (const std::string &target : targets)
        if (const auto id = Uuid::parse(target.substr(target.rfind(':') + 1))) namedIDs.insert(*id);
    // The last list is held by the store alone once its readers let it go
    // (this lock keeps any new one from taking it): it is about to be
    // replaced, so its records are moved, not copied, into the new one. The
    // lists are made as plain vectors and handed out as constant ones.
    const bool alone = known.list.use_count() == 1;
    if (alone) std::atomic_thread_fence(std::memory_order_acquire);
    auto &lastRecords = const_cast<std::vector<TavikSharedStateRecord> &>(*known.list);
    std::vector<TavikSharedStateRecord> kept;
    kept.reserve(lastRecords.size() + resolved->list->size());
    for (TavikSharedStateRecord &record : lastRecords) {
        if (namedIDs.contains(record.id) && targets.contains(record.targetID())) continue;
        if (alone)
            kept.push_back(std::move(record));
        else
            kept.push_back(record);
    }
    std::vector<TavikSharedStateRecord> merged;
    merged.reserve(kept.size() + resolved->list->size());
    std::merge(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
               resolved->list->begin(), resolved->list->end(), std::back_inserter(merged), sharedRecordsBefore);
    patched->list = std::make_shared<std::vector<TavikSharedStateRecord>>(std::move(merged));
    return patched;
}

std::vector<StateOperation> V2Store::sharedRecordOperations(bool *complete) {
    // Only "record" fields can hold records and only "deleted" fields can
    // tombstone; no other field changes either answer. They are most of the
    // log, so it is read in one pass in its stored order and sorted after:
    // a walk along an index would fetch (and decrypt) its pages again and again.
    return queryStateOperations(
        std::string(sharedRecordColumns) + " NOT INDEXED WHERE field_key IN ('record', 'deleted')", {}, complete);
}

std::shared_ptr<V2Store::ResolvedSharedRecords> V2Store::resolvedSharedRecords(
    std::vector<StateOperation> operations, const std::set<std::string> *knownTombstones) {
    std::sort(operations.begin(), operations.end(), [](const StateOperation &a, const StateOperation &b) {
        if (a.actorDeviceID.rawValue != b.actorDeviceID.rawValue)
            return a.actorDeviceID.rawValue < b.actorDeviceID.rawValue;
        return a.originSequence < b.originSequence;
    });
    // Each record is decoded once: for its priority and, if it wins, for the
    // answer; one resolution gives both the winners and the tombstones.
    std::vector<std::optional<TavikSharedStateRecord>> decoded(operations.size());
    std::map<Uuid, std::size_t> firstWithID;
    for (std::size_t index = 0; index < operations.size(); ++index) {
        const StateOperation &operation = operations[index];
        firstWithID.try_emplace(operation.id, index);
        if (operation.operationType == StateOperationType::sharedRecordUpsert &&
            operation.fieldKey == Catalogue::FieldKey::record)
            decoded[index] = decodeSharedStateRecord(operation.payload);
    }
    const auto decodedOf = [&](const StateOperation &operation) -> std::optional<TavikSharedStateRecord> & {
        return decoded[static_cast<std::size_t>(&operation - operations.data())];
    };
    const auto resolution = StateOperationResolver::resolve(operations, [&](const StateOperation &operation) {
        const auto &record = decodedOf(operation);
        return record ? StateOperationResolver::recordPriority(*record) : std::int64_t{0};
    });
    auto result = std::make_shared<ResolvedSharedRecords>();
    if (knownTombstones != nullptr) {
        result->tombstoned = *knownTombstones;
    } else {
        for (const std::string &target : StateOperationResolver::tombstonedObjectIDsIn(resolution))
            result->tombstoned.insert(target);
    }
    const std::set<std::string> &tombstoned = result->tombstoned;
    std::vector<TavikSharedStateRecord> records;
    for (const auto &[key, winner] : resolution.currentByField) {
        if (winner.operationType != StateOperationType::sharedRecordUpsert ||
            winner.fieldKey != Catalogue::FieldKey::record)
            continue;
        // The winner is a copy; copies of one operation carry one payload.
        std::optional<TavikSharedStateRecord> &record = decoded[firstWithID.at(winner.id)];
        if (!record || record->targetID() != winner.targetID) continue;
        if (record->kind.caseValue() == TavikSharedStateRecordKind::quickCaptureMetadata) {
            if (auto metadata = record->quickCaptureMetadata();
                metadata && tombstoned.count(Catalogue::eventTarget(metadata->eventID)) > 0)
                continue;
        }
        records.push_back(std::move(*record));
    }
    std::stable_sort(records.begin(), records.end(), sharedRecordsBefore);
    result->list = std::make_shared<std::vector<TavikSharedStateRecord>>(std::move(records));
    return result;
}

void V2Store::prefetchSharedUserRecords(std::function<void()> ended) {
    using Phase = SharedRecordsPrefetch::Phase;
    std::lock_guard guard(prefetch_->lock);
    if (prefetch_->thread.joinable()) {
        if (ended) ended();
        return;
    }
    prefetch_->phase = Phase::queued;
    prefetch_->thread = std::thread([this, ended = std::move(ended)] {
        readAheadSharedRecords();
        if (ended) ended();
    });
}

void V2Store::readAheadSharedRecords() {
    using Phase = SharedRecordsPrefetch::Phase;
    const auto end = [this](std::shared_ptr<const ResolvedSharedRecords> result) {
        std::lock_guard guard(prefetch_->lock);
        prefetch_->result = std::move(result);
        prefetch_->phase = Phase::none;
        prefetch_->ended.notify_all();
    };
    try {
        std::uint64_t revision = 0;
        {
            Lock lock(mutex_);
            {
                std::lock_guard guard(prefetch_->lock);
                // A reader came first and read them itself.
                if (prefetch_->phase != Phase::queued) return;
            }
            if (db_ == nullptr || !databaseURL_ || sqlite3_get_autocommit(db_) == 0) return end(nullptr);
            revision = tableRevision(V2Table::stateOperations);
            if (sharedRecords_ && sharedRecords_->revision == revision) return end(nullptr);
            std::lock_guard guard(prefetch_->lock);
            prefetch_->phase = Phase::resolving;
        }
        // Read on a connection of its own, after the revision was taken: it
        // sees at least the rows up to it, and a row committed since is among
        // those brought forward, whose targets are resolved again.
        SQLiteWaitLimit::Scope limit(SharedRecordsPrefetch::busyMilliseconds);
        const std::unique_ptr<V2Store> reader = openReader(*databaseURL_, SharedRecordsPrefetch::busyMilliseconds);
        if (reader->db() != nullptr)
            sqlite3_progress_handler(
                reader->db(), 1000,
                [](void *closing) { return static_cast<std::atomic<bool> *>(closing)->load() ? 1 : 0; },
                &prefetch_->closing);
        bool complete = false;
        std::vector<StateOperation> operations = reader->sharedRecordOperations(&complete);
        // A read cut short (or stopped by a close) would stand for records
        // that are there.
        if (!complete || prefetch_->closing) return end(nullptr);
        auto resolved = resolvedSharedRecords(std::move(operations));
        resolved->revision = revision;
        end(std::move(resolved));
    } catch (...) {
        end(nullptr);
    }
}

bool V2Store::sharedRecordsReadAhead() const {
    std::lock_guard guard(prefetch_->lock);
    return prefetch_->phase == SharedRecordsPrefetch::Phase::none && prefetch_->result != nullptr;
}

bool V2Store::waitedForSharedRecordsReadAhead(std::optional<std::thread::id> thread) const {
    std::lock_guard guard(prefetch_->lock);
    return thread ? prefetch_->waiters.contains(*thread) : !prefetch_->waiters.empty();
}

void V2Store::takePrefetchedSharedRecords(bool settled, std::uint64_t revision) {
    using Phase = SharedRecordsPrefetch::Phase;
    std::unique_lock guard(prefetch_->lock);
    // Not begun: this reader holds the store's lock, so the read cannot
    // begin before it is called off.
    if (prefetch_->phase == Phase::queued) prefetch_->phase = Phase::none;
    if (prefetch_->phase == Phase::resolving) prefetch_->waiters.insert(std::this_thread::get_id());
    prefetch_->ended.wait(guard, [this] { return prefetch_->phase == Phase::none; });
    // A read older than the log is still worth keeping when it is newer
    // than the last answer: what was inserted since is brought forward.
    if (prefetch_->result && settled && prefetch_->result->revision <= revision &&
        (!sharedRecords_ || sharedRecords_->revision < prefetch_->result->revision))
        keepSharedRecords(std::move(prefetch_->result));
    prefetch_->result.reset();
}

bool V2Store::upsertHabitRule(const Uuid &id, const std::string &status, const std::string &payloadJSON,
                              Date updatedAt) {
    Lock lock(mutex_);
    TavikSharedStateRecord record(id, TavikSharedStateRecordKind::habitRule, status, id.lowercaseString(), payloadJSON,
                                  updatedAt, updatedAt, std::nullopt, std::nullopt);
    if (!persistSharedUserRecord(record)) return false;
    if (db_ == nullptr) return false;
    SQLiteStatement insert(
        db_, "INSERT OR REPLACE INTO habit_rules(id, status, payload_json, updated_at) VALUES (?, ?, ?, ?)");
    if (!insert.ok()) {
        recordSQLiteError("prepare");
        return false;
    }
    insert.bind(1, id.uuidString());
    insert.bind(2, status);
    insert.bind(3, payloadJSON);
    insert.bind(4, updatedAt.unixSeconds());
    return stepDone(insert.handle());
}

bool V2Store::upsertHabitBatch(const Uuid &id, const std::string &periodKey, const std::string &payloadJSON,
                               Date createdAt, std::optional<Date> shownAt) {
    Lock lock(mutex_);
    TavikSharedStateRecord record(id, TavikSharedStateRecordKind::habitBatch, shownAt ? "shown" : "created", periodKey,
                                  payloadJSON, createdAt, shownAt.value_or(createdAt), std::nullopt, shownAt);
    if (!persistSharedUserRecord(record)) return false;
    if (db_ == nullptr) return false;
    SQLiteStatement insert(db_,
                           "INSERT OR REPLACE INTO habit_batches(id, period_key, payload_json, created_at, shown_at) "
                           "VALUES (?, ?, ?, ?, ?)");
    if (!insert.ok()) {
        recordSQLiteError("prepare");
        return false;
    }
    insert.bind(1, id.uuidString());
    insert.bind(2, periodKey);
    insert.bind(3, payloadJSON);
    insert.bind(4, createdAt.unixSeconds());
    insert.bind(5, shownAt ? std::optional<double>(shownAt->unixSeconds()) : std::nullopt);
    return stepDone(insert.handle());
}

bool V2Store::upsertHabitCard(const Uuid &id, const std::optional<Uuid> &batchID, const std::string &dedupKey,
                              const std::string &status, const std::string &payloadJSON, Date updatedAt) {
    Lock lock(mutex_);
    TavikSharedStateRecord record(id, TavikSharedStateRecordKind::habitCard, status, dedupKey, payloadJSON, updatedAt,
                                  updatedAt, batchID, std::nullopt);
    if (!persistSharedUserRecord(record)) return false;
    if (db_ == nullptr) return false;
    SQLiteStatement insert(db_,
                           "INSERT OR REPLACE INTO habit_cards(id, batch_id, dedup_key, status, payload_json, "
                           "updated_at) VALUES (?, ?, ?, ?, ?, ?)");
    if (!insert.ok()) {
        recordSQLiteError("prepare");
        return false;
    }
    insert.bind(1, id.uuidString());
    insert.bind(2, batchID ? std::optional<std::string>(batchID->uuidString()) : std::nullopt);
    insert.bind(3, dedupKey);
    insert.bind(4, status);
    insert.bind(5, payloadJSON);
    insert.bind(6, updatedAt.unixSeconds());
    return stepDone(insert.handle());
}

std::vector<V2Store::HabitPayloadRow> V2Store::queryHabitRows(const std::string &sql) {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement statement = cachedStatement(sql);
    if (!statement.ok()) return {};
    std::vector<HabitPayloadRow> rows;
    while (statement.stepRow()) {
        HabitPayloadRow row;
        auto id = statement.text(0) ? Uuid::parse(*statement.text(0)) : std::nullopt;
        row.id = id ? *id : Uuid::random();
        row.status = statement.textOr(1, "");
        row.dedupKey = statement.textOr(2, "");
        if (auto batch = statement.text(3)) row.batchID = Uuid::parse(*batch);
        row.periodKey = statement.textOr(4, "");
        row.payloadJSON = statement.textOr(5, "{}");
        row.createdAt = Date::fromUnix(statement.real(6));
        if (!statement.isNull(7)) row.shownAt = Date::fromUnix(statement.real(7));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace ZurevEdaveMac
