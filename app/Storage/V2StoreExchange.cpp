// The replication exchange: this Mac's events and operations cut into
// batches for publication, other devices' batches imported one transaction
// each, and this Mac's own batches taken back after its database was lost.

#include <algorithm>
#include <map>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/StoredPayloadText.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreInternal.h"
#include "core/ReplicationObjectSize.h"
#include "platform/Crypto.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Uuid;
namespace Keys = V2StoreKeys;
namespace Text = V2StoreText;

namespace {

constexpr std::int64_t exportBatchLimit = 128;
constexpr std::int64_t replicationProtocolVersion = 1;
constexpr std::int64_t replicationSchemaVersion = 1;

// Records of one device in rising sequence, cut before every break in the
// numbering, whenever a chunk is full and before its encoded size would
// outgrow what one object may hold; a chunk the batch type refuses is left
// out. The cuts depend only on the records before them, so a batch once
// published keeps its id and content as the log grows.
template <class Batch, class Record, class Make>
std::vector<Batch> cutIntoBatches(std::vector<Record> records, std::int64_t limit, const Make &make) {
    std::vector<Batch> batches;
    const std::vector<std::size_t> starts =
        ReplicationObjectSize::batchStarts(records, static_cast<std::size_t>(limit));
    for (std::size_t run = 0; run < starts.size(); ++run) {
        const std::size_t end = run + 1 < starts.size() ? starts[run + 1] : records.size();
        std::vector<Record> chunk(std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(starts[run])),
                                  std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(end)));
        try {
            batches.push_back(make(std::move(chunk)));
        } catch (const TavikProtocolError &) {
        }
    }
    return batches;
}

bool sameEventContent(const RawEvent &stored, const RawEvent &incoming) {
    return stored.timestamp == incoming.timestamp && stored.persistedSource() == incoming.persistedSource() &&
           stored.persistedKind() == incoming.persistedKind() && stored.payload == incoming.payload &&
           stored.sourceHash == incoming.sourceHash && stored.originDeviceID == incoming.originDeviceID &&
           stored.originSequence == incoming.originSequence;
}

bool validSequence(std::uint64_t sequence) {
    return sequence >= 1 && sequence <= Text::largestSignedSequence;
}

// The replica of a stored row, made from its columns: exactly what the row's
// event as read would give (RawEvent::replica), with the payload as the
// writer's text, without reading the payload into a record and writing it
// again. Rows the replicas leave out stay out.
std::optional<TavikEvent> replicaOfRow(const SQLiteStatement &row) {
    const auto device = row.textView(1);
    const std::uint64_t sequence = Text::nonNegative(row.int64(2));
    if (!device || device->empty() || sequence == 0) return std::nullopt;
    std::string buffer;
    const std::optional<std::string_view> payload =
        StoredPayloadText::writersText(row.textView(8).value_or(std::string_view("{}")), buffer);
    if (!payload) return std::nullopt;
    TavikEvent event;
    event.payload.assign(payload->begin(), payload->end());
    const auto storedID = row.textView(0);
    const auto id = storedID ? Uuid::parse(*storedID) : std::nullopt;
    event.id = id ? *id : Uuid::random();
    event.originDeviceID = TavikDeviceID(std::string(*device));
    event.originSequence = sequence;
    event.observedAt = ZurevEdavePlatform::Date::fromUnix(row.real(3));
    event.recordedAt = ZurevEdavePlatform::Date::fromUnix(row.real(4));
    event.observedTimeZoneIdentifier = row.text(5);
    event.source = row.textOr(6, "");
    event.kind = row.textOr(7, "");
    event.sourceHash = row.textOr(9, "");
    return event;
}

}  // namespace

// MARK: Export

std::vector<TavikEventBatch> V2Store::exportableRawEventBatches(std::int64_t maximumEvents) {
    Lock lock(mutex_);
    // What is handed out must outlast a power cut: its sequence numbers are never given again.
    makeDurable();
    auto device = localDeviceID();
    if (!device || maximumEvents < 1) return {};
    // Only this Mac's rows are read; within one device the sequence is unique,
    // so the order is the one the whole table sorted by sequence would give.
    SQLiteStatement rows = queryStatement(
        "SELECT id, origin_device_id, origin_sequence, timestamp, recorded_at, observed_timezone,\n"
        "       source, kind, payload_json, source_hash FROM raw_events\n"
        "WHERE origin_device_id = ? ORDER BY origin_sequence, timestamp");
    if (!rows.ok()) return {};
    rows.bind(1, device->rawValue);
    std::vector<TavikEvent> replicas;
    while (rows.stepRow())
        if (std::optional<TavikEvent> replica = replicaOfRow(rows)) replicas.push_back(std::move(*replica));
    std::stable_sort(replicas.begin(), replicas.end(),
                     [](const TavikEvent &a, const TavikEvent &b) { return a.originSequence < b.originSequence; });
    return cutIntoBatches<TavikEventBatch>(std::move(replicas), maximumEvents, [&](std::vector<TavikEvent> chunk) {
        return TavikEventBatch(std::nullopt, *device, replicationProtocolVersion, replicationSchemaVersion,
                               std::move(chunk));
    });
}

std::vector<StateOperationBatch> V2Store::exportableStateOperationBatches(std::int64_t maximumOperations) {
    Lock lock(mutex_);
    // What is handed out must outlast a power cut: its sequence numbers are never given again.
    makeDurable();
    auto device = localDeviceID();
    if (!device || maximumOperations < 1) return {};
    auto operations = queryStateOperations(
        "SELECT operation_id, actor_device_id, origin_sequence, logical_millis, logical_counter,\n"
        "       target_id, field_key, operation_type, payload, causal_frontier_json\n"
        "FROM state_operations WHERE actor_device_id = ? ORDER BY origin_sequence",
        [&](sqlite3_stmt *statement) {
            sqlite3_bind_text(statement, 1, device->rawValue.c_str(), -1, SQLITE_TRANSIENT);
        });
    return cutIntoBatches<StateOperationBatch>(
        std::move(operations), maximumOperations, [&](std::vector<StateOperation> chunk) {
            return StateOperationBatch(std::nullopt, *device, replicationProtocolVersion, std::move(chunk));
        });
}

std::vector<TavikEventBatch> V2Store::localEventBatches() {
    return exportableRawEventBatches(exportBatchLimit);
}

std::vector<StateOperationBatch> V2Store::localStateOperationBatches() {
    return exportableStateOperationBatches(exportBatchLimit);
}

// MARK: Import

bool V2Store::importedObjectExists(const std::string &objectID) {
    Lock lock(mutex_);
    if (db_ == nullptr) return false;
    SQLiteStatement statement = cachedStatement("SELECT 1 FROM sync_imports WHERE object_id = ?");
    if (!statement.ok()) return false;
    statement.bind(1, objectID);
    return statement.stepRow();
}

std::optional<TavikSyncLocalStore::ImportedObject> V2Store::importedObject(const std::string &objectID) {
    Lock lock(mutex_);
    if (db_ == nullptr) return std::nullopt;
    SQLiteStatement statement =
        cachedStatement("SELECT source_device_id, object_type, ciphertext_hash FROM sync_imports WHERE object_id = ?");
    if (!statement.ok()) return std::nullopt;
    statement.bind(1, objectID);
    if (!statement.stepRow()) return std::nullopt;
    return ImportedObject{TavikDeviceID(statement.textOr(0, "")), statement.textOr(1, ""), statement.textOr(2, "")};
}

bool V2Store::recordSyncImport(const std::string &objectID, const TavikDeviceID &source, std::string_view objectType,
                               const std::string &ciphertextHash) {
    if (db_ == nullptr) return false;
    // Two object types: two kept statements.
    SQLiteStatement insert = cachedStatement(
        "INSERT INTO sync_imports(object_id, source_device_id, object_type, ciphertext_hash, imported_at) VALUES (?, "
        "?, '" +
        std::string(objectType) + "', ?, ?)");
    if (!insert.ok()) {
        recordSQLiteError("prepare");
        return false;
    }
    insert.bind(1, objectID);
    insert.bind(2, source.rawValue);
    insert.bind(3, ciphertextHash);
    insert.bind(4, Text::unixNow());
    return stepDone(insert.handle());
}

bool V2Store::importEventBatchBody(const TavikEventBatch &batch, const std::string &objectID,
                                   const std::string &ciphertextHash) {
    if (importedObjectExists(objectID)) return true;

    // One look-up for the whole batch. It sees removed events too: a removed
    // event is still the stored event, and a device's growing batch keeps
    // carrying it (removals travel as operations), so hiding it here would
    // make every later batch of that device collide with its own row.
    // Events added earlier in this batch are seen through `added`, so a
    // repeated id behaves as it would with a look-up per event.
    std::vector<Uuid> ids;
    ids.reserve(batch.events().size());
    for (const auto &event : batch.events()) ids.push_back(event.id);
    std::map<Uuid, RawEvent> stored;
    for (auto &event : storedRawEvents(ids)) {
        Uuid id = event.id;
        stored.emplace(id, std::move(event));
    }
    std::map<Uuid, RawEvent> added;
    for (const auto &replica : batch.events()) {
        RawEvent event = RawEvent::fromReplica(replica);
        const RawEvent *known = nullptr;
        if (auto found = stored.find(event.id); found != stored.end()) known = &found->second;
        if (auto found = added.find(event.id); found != added.end()) known = &found->second;
        if (known != nullptr) {
            if (sameEventContent(*known, event)) continue;
            setLastError("远端 Event ID 与本地内容冲突：" + event.id.uuidString());
            return false;
        }
        if (!event.originDeviceID || event.originDeviceID->rawValue.empty() ||
            !(*event.originDeviceID == batch.deviceID()) || !validSequence(event.originSequence))
            return false;
        if (!insertRawEventStatement(event)) return false;
        added.emplace(event.id, std::move(event));
    }
    if (!added.empty() && !saveSyncValue("1", Keys::syncRebuildRequired)) return false;
    if (!refreshImportedEventFrontier(batch.deviceID())) return false;
    return recordSyncImport(objectID, batch.deviceID(), ImportedObject::eventsType, ciphertextHash);
}

bool V2Store::importEventBatch(const TavikEventBatch &batch, const std::string &objectID,
                               const std::string &ciphertextHash) {
    Lock lock(mutex_);
    if (db_ == nullptr) return false;
    if (!transaction([&] { return importEventBatchBody(batch, objectID, ciphertextHash); })) return false;
    // Late events may fall into what an artifact was generated from; also
    // for an object imported before, whose check may not have completed.
    std::vector<EventMoment> moments;
    moments.reserve(batch.events().size());
    for (const auto &replica : batch.events())
        moments.push_back(
            {replica.id, replica.originDeviceID, replica.originSequence, replica.observedAt, replica.kind});
    invalidateArtifacts(moments);
    return true;
}

bool V2Store::importStateOperationBatchBody(const StateOperationBatch &batch, const std::string &objectID,
                                            const std::string &ciphertextHash) {
    if (importedObjectExists(objectID)) return true;
    // Operation ids are the table's key: the stored row with this id is the
    // only one the whole log could name. One look-up for the whole batch;
    // operations added earlier in this batch count as stored.
    std::vector<Uuid> ids;
    ids.reserve(batch.operations().size());
    for (const auto &operation : batch.operations()) ids.push_back(operation.id);
    std::map<Uuid, StateOperation> stored;
    for (auto &operation : storedStateOperations(ids)) {
        Uuid id = operation.id;
        stored.emplace(id, std::move(operation));
    }
    bool addedAny = false;
    for (const auto &operation : batch.operations()) {
        if (!(operation.actorDeviceID == batch.deviceID()) || !validSequence(operation.originSequence)) {
            setLastError("导入的用户状态操作来源或序号无效");
            return false;
        }
        if (auto found = stored.find(operation.id); found != stored.end()) {
            if (found->second == operation) continue;
            setLastError("远端操作 ID 与本地内容冲突：" + operation.id.uuidString());
            return false;
        }
        if (!insertStateOperationStatement(operation)) return false;
        stored.emplace(operation.id, operation);
        addedAny = true;
    }
    if (addedAny && !saveSyncValue("1", Keys::syncRebuildRequired)) return false;
    if (!refreshImportedOperationFrontier(batch.deviceID())) return false;
    return recordSyncImport(objectID, batch.deviceID(), ImportedObject::operationsType, ciphertextHash);
}

bool V2Store::importStateOperationBatch(const StateOperationBatch &batch, const std::string &objectID,
                                        const std::string &ciphertextHash) {
    Lock lock(mutex_);
    if (db_ == nullptr) return false;
    return transaction([&] { return importStateOperationBatchBody(batch, objectID, ciphertextHash); });
}

// MARK: Owned restore

void V2Store::restoreOwnedCounter(std::string_view table, std::string_view ownerColumn, const std::string &key,
                                  const TavikDeviceID &device, const char *failure) {
    auto sequences = syncSequences(table, ownerColumn, device.rawValue);
    SequenceScan scan(sequences, 0);
    if (!saveSyncValue(std::to_string(scan.contiguousThrough), key)) {
        std::string message = lastError_.value_or("");
        throw TavikSyncStoreError::persistence(message.empty() ? failure : message);
    }
}

bool V2Store::restoreOwnedEventBatch(const TavikEventBatch &batch, const std::string &objectID,
                                     const std::string &ciphertextHash) {
    Lock lock(mutex_);
    auto device = localDeviceID();
    if (!device || !(batch.deviceID() == *device)) return false;
    if (db_ == nullptr) return false;
    if (!transaction([&] { return importEventBatchBody(batch, objectID, ciphertextHash); })) return false;
    restoreOwnedCounter("raw_events", "origin_device_id", Keys::ownedEventSequence(*device), *device,
                        "无法恢复本机 Event 前沿");
    std::vector<Uuid> ids;
    ids.reserve(batch.events().size());
    for (const auto &event : batch.events()) ids.push_back(event.id);
    std::vector<EventMoment> moments;
    for (const auto &event : rawEvents(ids)) moments.push_back(EventMoment::of(event));
    invalidateArtifacts(moments);
    return true;
}

bool V2Store::restoreOwnedStateOperationBatch(const StateOperationBatch &batch, const std::string &objectID,
                                              const std::string &ciphertextHash) {
    Lock lock(mutex_);
    auto device = localDeviceID();
    if (!device || !(batch.deviceID() == *device) || db_ == nullptr) return false;
    if (!transaction([&] { return importStateOperationBatchBody(batch, objectID, ciphertextHash); })) return false;
    restoreOwnedCounter("state_operations", "actor_device_id", Keys::ownedOperationSequence(*device), *device,
                        "无法恢复本机 State Operation 前沿");
    if (batch.operations().empty()) return true;

    // The stored clock must not fall behind a stamp this Mac already gave out.
    const StateOperation *newest = &batch.operations().front();
    for (const auto &operation : batch.operations())
        if (newest->clock < operation.clock) newest = &operation;
    const std::string physicalKey = Keys::hlcPhysical(*device);
    const std::string logicalKey = Keys::hlcLogical(*device);
    std::uint64_t storedPhysical = syncCounter(physicalKey);
    std::optional<std::uint32_t> storedLogical;
    if (auto text = syncValue(logicalKey)) storedLogical = Text::parseDecimal<std::uint32_t>(*text);
    std::uint32_t logical = newest->clock.physicalMilliseconds < storedPhysical
                                ? storedLogical.value_or(0)
                                : std::max(storedLogical.value_or(0), newest->clock.logicalCounter);
    std::uint64_t physical = std::max(storedPhysical, newest->clock.physicalMilliseconds);
    if (!saveSyncValue(std::to_string(physical), physicalKey) || !saveSyncValue(std::to_string(logical), logicalKey)) {
        std::string message = lastError_.value_or("");
        throw TavikSyncStoreError::persistence(message.empty() ? "无法恢复本机逻辑时钟" : message);
    }
    return true;
}

// MARK: Artifact revisions

std::vector<TavikArtifactRevision> V2Store::localArtifactRevisions() {
    Lock lock(mutex_);
    auto device = localDeviceIdentifier();
    if (!device) return {};
    return queryArtifactRevisions(" WHERE origin_device_id = ? ORDER BY logical_millis, logical_counter, artifact_id",
                                  [&](sqlite3_stmt *statement) {
                                      sqlite3_bind_text(statement, 1, device->rawValue.c_str(), -1, SQLITE_TRANSIENT);
                                  });
}

bool V2Store::importArtifactRevision(const TavikArtifactRevision &revision, const std::string &objectID,
                                     const std::string &ciphertextHash) {
    Lock lock(mutex_);
    if (ZurevEdavePlatform::Crypto::sha256Hex(revision.content) != revision.contentHash)
        throw TavikSyncStoreError::persistence("Artifact 内容摘要不匹配：" + revision.id);
    if (!persistArtifactRevision(revision, objectID, ciphertextHash)) {
        std::string message = lastError_.value_or("");
        throw TavikSyncStoreError::persistence(message.empty() ? "无法原子保存 Artifact 修订" : message);
    }
    return true;
}

bool V2Store::restoreOwnedArtifactRevision(const TavikArtifactRevision &revision, const std::string &objectID,
                                           const std::string &ciphertextHash) {
    Lock lock(mutex_);
    auto device = localDeviceIdentifier();
    if (!device || !(revision.originDeviceID == *device)) return false;
    return importArtifactRevision(revision, objectID, ciphertextHash);
}

}  // namespace ZurevEdaveMac
