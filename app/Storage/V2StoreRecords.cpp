// Shared user records published through the operation log, and the local
// habit tables written beside them.

#include <algorithm>
#include <map>
#include <thread>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/SQLiteStatement.h"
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
    if (settled && sharedRecords_ && sharedRecords_->first == revision) return sharedRecords_->second;
    SharedRecords list = resolvedSharedRecords(sharedRecordOperations());
    if (settled) sharedRecords_.emplace(revision, list);
    return list;
}

std::vector<StateOperation> V2Store::sharedRecordOperations() {
    // Only "record" fields can hold records and only "deleted" fields can
    // tombstone; no other field changes either answer. They are most of the
    // log, so it is read in one pass in its stored order and sorted after:
    // a walk along an index would fetch (and decrypt) its pages again and again.
    return queryStateOperations(
        "SELECT operation_id, actor_device_id, origin_sequence, logical_millis, logical_counter,\n"
        "       target_id, field_key, operation_type, payload, causal_frontier_json\n"
        "FROM state_operations NOT INDEXED WHERE field_key IN ('record', 'deleted')",
        {});
}

V2Store::SharedRecords V2Store::resolvedSharedRecords(std::vector<StateOperation> operations) {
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
    const auto tombstoned = StateOperationResolver::tombstonedObjectIDsIn(resolution);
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
    std::stable_sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
        std::string kindA = a.kind.rawValue(), kindB = b.kind.rawValue();
        if (kindA != kindB) return kindA < kindB;
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        return a.id.uuidString() < b.id.uuidString();
    });
    return std::make_shared<const std::vector<TavikSharedStateRecord>>(std::move(records));
}

void V2Store::prefetchSharedUserRecords() {
    using Phase = SharedRecordsPrefetch::Phase;
    std::lock_guard guard(prefetch_->lock);
    if (prefetch_->thread.joinable()) return;
    prefetch_->phase = Phase::queued;
    prefetch_->thread = std::thread([this] {
        const auto end = [this](std::optional<std::pair<std::uint64_t, SharedRecords>> result) {
            std::lock_guard guard(prefetch_->lock);
            prefetch_->result = std::move(result);
            prefetch_->phase = Phase::none;
            prefetch_->ended.notify_all();
        };
        try {
            std::vector<StateOperation> operations;
            std::uint64_t revision = 0;
            {
                Lock lock(mutex_);
                {
                    std::lock_guard guard(prefetch_->lock);
                    // A reader came first and read them itself.
                    if (prefetch_->phase != Phase::queued) return;
                }
                if (db_ == nullptr || sqlite3_get_autocommit(db_) == 0) return end(std::nullopt);
                revision = tableRevision(V2Table::stateOperations);
                if (sharedRecords_ && sharedRecords_->first == revision) return end(std::nullopt);
                operations = sharedRecordOperations();
                std::lock_guard guard(prefetch_->lock);
                prefetch_->phase = Phase::resolving;
            }
            // Resolved without the store's lock: the store serves others meanwhile.
            end(std::pair(revision, resolvedSharedRecords(std::move(operations))));
        } catch (...) {
            end(std::nullopt);
        }
    });
}

void V2Store::takePrefetchedSharedRecords(bool settled, std::uint64_t revision) {
    using Phase = SharedRecordsPrefetch::Phase;
    std::unique_lock guard(prefetch_->lock);
    // Not begun: this reader holds the store's lock, so the read cannot
    // begin before it is called off.
    if (prefetch_->phase == Phase::queued) prefetch_->phase = Phase::none;
    prefetch_->ended.wait(guard, [this] { return prefetch_->phase == Phase::none; });
    if (prefetch_->result && settled && prefetch_->result->first == revision &&
        (!sharedRecords_ || sharedRecords_->first != revision))
        sharedRecords_ = std::move(prefetch_->result);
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
    SQLiteStatement statement(db_, sql);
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
