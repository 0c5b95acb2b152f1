// The replicated state-operation log: this Mac's atomic append, the shared
// single-row insert, reading the log and the local decision writers.

#include <limits>
#include <set>

#include <QString>
#include <QVariant>
#include <sqlcipher/sqlite3.h>

#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/ReplicationSizeLimit.h"
#include "app/Storage/V2StoreInternal.h"
#include "core/ReplicationObjectSize.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Uuid;
namespace Keys = V2StoreKeys;
namespace Text = V2StoreText;
namespace Catalogue = OperationCatalogue;

namespace {

using V2StoreSQL::operationColumns;

// A row as an operation; nothing for a row that cannot be read whole.
std::optional<StateOperation> operationRow(const SQLiteStatement &row) {
    auto idText = row.text(0);
    auto actor = row.text(1);
    auto target = row.text(5);
    auto field = row.text(6);
    auto type = row.text(7);
    auto payload = row.blob(8);
    auto frontierText = row.text(9);
    if (!idText || !actor || !target || !field || !type || !payload || payload->empty() || !frontierText)
        return std::nullopt;
    auto id = Uuid::parse(*idText);
    if (!id) return std::nullopt;
    StateOperation operation;
    try {
        operation.causalFrontier = InputFrontier::fromJson(ZurevEdavePlatform::parseJson(*frontierText));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    operation.id = *id;
    operation.actorDeviceID = TavikDeviceID(*actor);
    operation.originSequence = Text::nonNegative(row.int64(2));
    // Counters beyond 32 bits are never written; such a row reads with the
    // largest counter instead of a wrapped one.
    std::uint64_t counter = Text::nonNegative(row.int64(4));
    operation.clock = HybridLogicalClock(
        Text::nonNegative(row.int64(3)),
        static_cast<std::uint32_t>(std::min<std::uint64_t>(counter, std::numeric_limits<std::uint32_t>::max())),
        operation.actorDeviceID);
    operation.targetID = std::move(*target);
    operation.fieldKey = std::move(*field);
    operation.operationType = std::move(*type);
    operation.payload = std::move(*payload);
    return operation;
}

std::uint64_t wallClockMilliseconds() {
    double milliseconds = Text::unixNow() * 1000.0;
    if (!(milliseconds > 0)) return 0;
    if (milliseconds >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(milliseconds);
}

}  // namespace

std::vector<StateOperation> V2Store::queryStateOperations(std::string_view sql, const Binder &binds,
                                                          bool *complete) {
    Lock lock(mutex_);
    if (complete != nullptr) *complete = false;
    if (db_ == nullptr) return {};
    SQLiteStatement statement = queryStatement(sql);
    if (!statement.ok()) return {};
    if (binds) binds(statement.handle());
    std::vector<StateOperation> operations;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.handle())) == SQLITE_ROW)
        if (auto operation = operationRow(statement)) operations.push_back(std::move(*operation));
    if (complete != nullptr) *complete = step == SQLITE_DONE;
    return operations;
}

std::vector<StateOperation> V2Store::allStateOperations() {
    return queryStateOperations(std::string(operationColumns) + " ORDER BY actor_device_id, origin_sequence", {});
}

std::vector<StateOperation> V2Store::stateOperations(std::string_view targetPrefix, std::string_view fieldKey) {
    const std::string from(targetPrefix), to = V2StoreSQL::prefixEnd(targetPrefix), field(fieldKey);
    return queryStateOperations(std::string(operationColumns) +
                                    " WHERE target_id >= ? AND target_id < ? AND field_key = ? ORDER BY "
                                    "actor_device_id, origin_sequence",
                                [&](sqlite3_stmt *statement) {
                                    sqlite3_bind_text(statement, 1, from.c_str(), -1, SQLITE_TRANSIENT);
                                    sqlite3_bind_text(statement, 2, to.c_str(), -1, SQLITE_TRANSIENT);
                                    sqlite3_bind_text(statement, 3, field.c_str(), -1, SQLITE_TRANSIENT);
                                });
}

std::vector<StateOperation> V2Store::storedStateOperations(const std::vector<Uuid> &ids) {
    std::vector<StateOperation> operations;
    for (const auto &texts : V2StoreSQL::idTextChunks(ids)) {
        auto chunk = queryStateOperations(
            std::string(operationColumns) + " WHERE operation_id IN (" + V2StoreSQL::placeholders(texts.size()) + ")",
            [&](sqlite3_stmt *statement) {
                for (std::size_t index = 0; index < texts.size(); ++index)
                    sqlite3_bind_text(statement, static_cast<int>(index + 1), texts[index].c_str(), -1,
                                      SQLITE_TRANSIENT);
            });
        operations.insert(operations.end(), std::make_move_iterator(chunk.begin()),
                          std::make_move_iterator(chunk.end()));
    }
    return operations;
}

std::optional<StateOperation> V2Store::storedStateOperation(const Uuid &id) {
    auto found =
        queryStateOperations(std::string(operationColumns) + " WHERE operation_id = ?", [&](sqlite3_stmt *statement) {
            std::string text = id.uuidString();
            sqlite3_bind_text(statement, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        });
    if (found.empty()) return std::nullopt;
    return found.front();
}

TavikTextSet V2Store::tombstonedObjectIDs() {
    return StateOperationResolver::tombstonedObjectIDs(queryStateOperations(
        std::string(operationColumns) + " WHERE field_key = 'deleted' ORDER BY actor_device_id, origin_sequence", {}));
}

const StateOperation *V2Store::currentWinner(const StateResolution &resolution, std::string_view targetID,
                                             std::string_view fieldKey) const {
    auto found = resolution.currentByField.find(StateOperationResolver::fieldKeyText(targetID, fieldKey));
    return found == resolution.currentByField.end() ? nullptr : &found->second;
}

std::optional<StateOperation> V2Store::currentOperation(std::string_view targetID, std::string_view fieldKey) {
    // The winner of one field depends only on the operations of that field.
    auto operations = queryStateOperations(
        std::string(operationColumns) +
            " WHERE target_id = ? AND field_key = ? ORDER BY actor_device_id, "
            "origin_sequence",
        [&](sqlite3_stmt *statement) {
            sqlite3_bind_text(statement, 1, targetID.data(), static_cast<int>(targetID.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, 2, fieldKey.data(), static_cast<int>(fieldKey.size()), SQLITE_TRANSIENT);
        });
    auto resolution = StateOperationResolver::resolve(operations);
    const StateOperation *winner = currentWinner(resolution, targetID, fieldKey);
    if (winner == nullptr) return std::nullopt;
    return *winner;
}

bool V2Store::insertStateOperationStatement(const StateOperation &operation) {
    Lock lock(mutex_);
    if (db_ == nullptr) return false;
    std::string frontier;
    try {
        frontier = ZurevEdavePlatform::encodeJson(toJson(operation.causalFrontier));
    } catch (const std::exception &) {
        return false;
    }
    if (operation.originSequence == 0 || operation.originSequence > Text::largestSignedSequence) return false;
    SQLiteStatement insert = cachedStatement(
        "INSERT OR IGNORE INTO state_operations(\n"
        "    operation_id, actor_device_id, origin_sequence, logical_millis, logical_counter,\n"
        "    target_id, field_key, operation_type, payload, causal_frontier_json, created_at\n"
        ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.ok()) {
        recordSQLiteError("prepare state operation");
        return false;
    }
    insert.bind(1, operation.id.uuidString());
    insert.bind(2, operation.actorDeviceID.rawValue);
    insert.bind(3, static_cast<std::int64_t>(operation.originSequence));
    insert.bind(4, static_cast<std::int64_t>(
                       std::min<std::uint64_t>(operation.clock.physicalMilliseconds, Text::largestSignedSequence)));
    insert.bind(5, static_cast<std::int64_t>(operation.clock.logicalCounter));
    insert.bind(6, operation.targetID);
    insert.bind(7, operation.fieldKey);
    insert.bind(8, operation.operationType);
    insert.bindBlob(9, operation.payload);
    insert.bind(10, frontier);
    insert.bind(11, Text::unixNow());
    if (!stepDone(insert.handle()) || sqlite3_changes(db_) != 1) {
        setLastError("操作 ID 或来源序号发生冲突：" + operation.id.uuidString());
        return false;
    }
    return true;
}

std::optional<std::vector<StateOperation>> V2Store::appendStateOperationsAtomically(
    const std::vector<StateOperationDraft> &drafts) {
    Lock lock(mutex_);
    if (drafts.empty()) return std::vector<StateOperation>{};
    auto device = localDeviceID();
    if (!device) return std::nullopt;
    {
        std::set<Uuid> ids;
        for (const auto &draft : drafts)
            if (!ids.insert(draft.id).second) {
                setLastError("同一原子状态更新包含重复操作 ID。");
                return std::nullopt;
            }
    }
    if (db_ == nullptr) return std::nullopt;

    std::vector<StateOperation> result, inserted;
    bool committed = transaction([&] {
        // Counter, clock and the other devices' prefixes are read once under
        // the write lock and carried forward draft by draft; they are saved
        // once before COMMIT, which leaves the same committed state as saving
        // after every draft.
        const std::string counterKey = Keys::ownedOperationSequence(*device);
        const std::string physicalKey = Keys::hlcPhysical(*device);
        const std::string logicalKey = Keys::hlcLogical(*device);
        std::uint64_t counter = syncCounter(counterKey);
        std::uint64_t physical = syncCounter(physicalKey);
        std::uint32_t logical = 0;
        if (auto text = syncValue(logicalKey)) logical = Text::parseDecimal<std::uint32_t>(*text).value_or(0);
        std::optional<DeviceSequenceMap> known;

        for (const auto &draft : drafts) {
            if (auto stored = storedStateOperation(draft.id)) {
                bool same = stored->actorDeviceID == *device && stored->targetID == draft.targetID &&
                            stored->fieldKey == draft.fieldKey && stored->operationType == draft.operationType &&
                            stored->payload == draft.payload;
                if (!same) {
                    setLastError("同一操作 ID 对应了不同用户决定：" + draft.id.uuidString());
                    return false;
                }
                result.push_back(std::move(*stored));
                continue;
            }
            if (counter >= Text::largestSignedSequence) {
                setLastError("用户状态操作序号超出支持范围");
                return false;
            }
            std::uint64_t wall = wallClockMilliseconds();
            if (wall > physical) {
                physical = wall;
                logical = 0;
            } else if (logical == std::numeric_limits<std::uint32_t>::max()) {
                // The counter is 32 bits: move on by one millisecond instead of wrapping.
                ++physical;
                logical = 0;
            } else {
                ++logical;
            }
            if (!known) known = knownOperationFrontiers(counter);
            if (known->empty()) {
                setLastError("无法生成用户状态因果 frontier");
                return false;
            }
            DeviceSequenceMap operationSequences = *known;
            operationSequences[device->rawValue] = counter;
            StateOperation operation;
            operation.id = draft.id;
            operation.actorDeviceID = *device;
            operation.originSequence = counter + 1;
            operation.clock = HybridLogicalClock(physical, logical, *device);
            operation.causalFrontier = InputFrontier({}, std::move(operationSequences));
            operation.targetID = draft.targetID;
            operation.fieldKey = draft.fieldKey;
            operation.operationType = draft.operationType;
            operation.payload = draft.payload;
            // Never a record that no batch could carry to the other devices.
            if (!ReplicationObjectSize::fitsOneObject(operation)) {
                setLastError(ReplicationSizeLimit::recordRefusal(ReplicationObjectSize::encodedLengthBound(operation)));
                return false;
            }
            if (!insertStateOperationStatement(operation)) return false;
            counter = operation.originSequence;
            result.push_back(operation);
            inserted.push_back(std::move(operation));
        }
        if (inserted.empty()) return true;
        return saveSyncValue(std::to_string(counter), counterKey) &&
               saveSyncValue(std::to_string(physical), physicalKey) &&
               saveSyncValue(std::to_string(logical), logicalKey) && saveSyncValue("1", Keys::syncRebuildRequired);
    });
    if (!committed) return std::nullopt;
    if (!inserted.empty())
        announceLocalStateChange(QVariant(QString::fromStdString(device->rawValue)));
    if (!inserted.empty()) checkArtifactsAfterAppending(inserted);
    return result;
}

bool V2Store::appendSingleDecision(const std::optional<StateOperationDraft> &draft, std::string_view operationType) {
    if (!draft) return false;
    auto winner = currentOperation(draft->targetID, draft->fieldKey);
    if (Catalogue::winnerHolds(winner ? &*winner : nullptr, operationType, draft->payload)) return true;
    auto appended = appendStateOperationsAtomically({*draft});
    return appended && !appended->empty();
}

bool V2Store::setMoodScore(const std::string &dayKey, std::int64_t score, ZurevEdavePlatform::Date updatedAt) {
    Lock lock(mutex_);
    if (!Catalogue::isWritableMoodScore(score)) return false;
    auto device = localDeviceID();
    if (!device) return false;
    return appendSingleDecision(Catalogue::moodScoreSetDraft(dayKey, score, updatedAt, *device),
                                StateOperationType::moodScoreSet);
}

bool V2Store::resetMoodScore(const std::string &dayKey, ZurevEdavePlatform::Date updatedAt) {
    Lock lock(mutex_);
    auto device = localDeviceID();
    if (!device) return false;
    return appendSingleDecision(Catalogue::moodScoreResetDraft(dayKey, updatedAt, *device),
                                StateOperationType::moodScoreReset);
}

bool V2Store::setSharedHabitPreference(const std::string &key, const std::string &value) {
    Lock lock(mutex_);
    return appendSingleDecision(Catalogue::habitPreferenceDraft(key, value), StateOperationType::habitPreferenceSet);
}

}  // namespace ZurevEdaveMac
