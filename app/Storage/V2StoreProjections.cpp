// Local copies of replicated user records: habit rules, cards and batches,
// memories with their confirmations, and the habit-review preferences. Local
// rows the log has never seen are published first; then the winning
// operations are written back into the tables, so that decisions taken on
// other devices become visible here.

#include <algorithm>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreInternal.h"
#include "core/OperationCatalogue.h"
#include "core/StateOperationResolver.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;
namespace Catalogue = OperationCatalogue;

namespace {

using V2StoreSQL::operationColumns;

constexpr const char *rulesQuery = "SELECT id, status, '' , NULL, '', payload_json, updated_at, NULL FROM habit_rules";
constexpr const char *cardsQuery =
    "SELECT id, status, dedup_key, batch_id, '', payload_json, updated_at, NULL\nFROM habit_cards ORDER BY updated_at";
constexpr const char *batchesQuery =
    "SELECT id, '', '', NULL, period_key, payload_json, created_at, shown_at FROM habit_batches ORDER BY created_at";

std::string evidenceRefsText(const std::optional<std::vector<std::string>> &references) {
    try {
        return ZurevEdavePlatform::encodeJson(Json(references.value_or(std::vector<std::string>{})));
    } catch (const std::exception &) {
        return "[]";
    }
}

std::optional<Memory> decodeMemory(const std::string &payloadJSON) {
    try {
        return Memory::fromJson(ZurevEdavePlatform::parseJson(payloadJSON));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

TavikSharedStateRecord habitRuleRecord(const V2Store::HabitPayloadRow &row) {
    return TavikSharedStateRecord(row.id, TavikSharedStateRecordKind::habitRule, row.status, row.id.lowercaseString(),
                                  row.payloadJSON, row.createdAt, row.createdAt, std::nullopt, std::nullopt);
}

TavikSharedStateRecord habitCardRecord(const V2Store::HabitPayloadRow &row) {
    return TavikSharedStateRecord(row.id, TavikSharedStateRecordKind::habitCard, row.status, row.dedupKey,
                                  row.payloadJSON, row.createdAt, row.createdAt, row.batchID, std::nullopt);
}

TavikSharedStateRecord habitBatchRecord(const V2Store::HabitPayloadRow &row) {
    return TavikSharedStateRecord(row.id, TavikSharedStateRecordKind::habitBatch, row.shownAt ? "shown" : "created",
                                  row.periodKey, row.payloadJSON, row.createdAt, row.shownAt.value_or(row.createdAt),
                                  std::nullopt, row.shownAt);
}

TavikSharedStateRecord memoryRecord(const Memory &memory) {
    std::string payload;
    try {
        payload = ZurevEdavePlatform::encodeJson(toJson(memory));
    } catch (const std::exception &) {
        payload = "{}";
    }
    return TavikSharedStateRecord(memory.id, TavikSharedStateRecordKind::memory,
                                  memory.isUserConfirmed ? "confirmed" : "candidate", memory.id.lowercaseString(),
                                  std::move(payload), memory.createdAt,
                                  memory.lastConfirmedAt.value_or(memory.createdAt), std::nullopt, std::nullopt);
}

std::optional<double> unixOrNull(const std::optional<Date> &date) {
    if (!date) return std::nullopt;
    return date->unixSeconds();
}

}  // namespace

std::vector<std::string> V2Store::skippedSharedProjections() const {
    Lock lock(mutex_);
    return skippedSharedProjections_;
}

std::set<std::string> V2Store::operationTargets(std::string_view operationType,
                                                std::optional<std::string_view> fieldKey) {
    std::set<std::string> targets;
    if (db_ == nullptr) return targets;
    std::string sql = "SELECT DISTINCT target_id FROM state_operations WHERE operation_type = ?";
    if (fieldKey) sql += " AND field_key = ?";
    SQLiteStatement select = cachedStatement(sql);
    if (!select.ok()) return targets;
    select.bind(1, operationType);
    if (fieldKey) select.bind(2, *fieldKey);
    while (select.stepRow())
        if (auto target = select.text(0)) targets.insert(std::move(*target));
    return targets;
}

bool V2Store::reconcileSharedUserRecordsFromOperations() {
    Lock lock(mutex_);
    skippedSharedProjections_.clear();
    return publishLocalHabitPreferences() && projectHabitPreferences() && publishUnpublishedSharedRecords() &&
           publishUnpublishedMemoryConfirmations() && projectSharedRecords() && projectMemoryConfirmations();
}

bool V2Store::publishLocalHabitPreferences() {
    const auto published = operationTargets(StateOperationType::habitPreferenceSet, std::nullopt);
    for (std::string_view key : {Catalogue::HabitPreference::cadenceKey, Catalogue::HabitPreference::timePresetKey}) {
        if (published.count(Catalogue::habitPreferenceTarget(key)) > 0) continue;
        auto value = userPref(std::string(key));
        if (value && !setSharedHabitPreference(std::string(key), *value)) return false;
    }
    return true;
}

bool V2Store::projectHabitPreferences() {
    // Winners are decided per target and field, so reading every operation of
    // the preference targets (and no others) gives the same winners as the
    // whole log. The range holds exactly the texts beginning with the prefix.
    const std::string prefix(Catalogue::habitPreferenceTargetPrefix);
    std::string end = prefix;
    end.back() = static_cast<char>(end.back() + 1);
    auto operations =
        queryStateOperations(std::string(operationColumns) +
                                 " WHERE target_id >= ? AND target_id < ? ORDER BY actor_device_id, origin_sequence",
                             [&](sqlite3_stmt *statement) {
                                 sqlite3_bind_text(statement, 1, prefix.c_str(), -1, SQLITE_TRANSIENT);
                                 sqlite3_bind_text(statement, 2, end.c_str(), -1, SQLITE_TRANSIENT);
                             });
    const auto resolution = StateOperationResolver::resolve(operations);
    auto writeWinners = [&] {
        for (const auto &[field, operation] : resolution.currentByField) {
            if (operation.operationType != StateOperationType::habitPreferenceSet ||
                !operation.targetID.starts_with(prefix))
                continue;
            auto value = Catalogue::decodeStringPayload(operation.payload);
            if (!value) continue;
            if (!setUserPref(operation.targetID.substr(prefix.size()), *value)) return false;
        }
        return true;
    };
    // One transaction: a commit per preference would wait for the disk each time.
    if (db_ == nullptr) return false;
    return sqlite3_get_autocommit(db_) != 0 ? transaction(writeWinners) : writeWinners();
}

bool V2Store::publishUnpublishedSharedRecords() {
    const auto published = operationTargets(StateOperationType::sharedRecordUpsert, Catalogue::FieldKey::record);
    std::vector<TavikSharedStateRecord> records;
    for (const auto &row : queryHabitRows(rulesQuery)) records.push_back(habitRuleRecord(row));
    for (const auto &row : queryHabitRows(cardsQuery)) records.push_back(habitCardRecord(row));
    for (const auto &row : queryHabitRows(batchesQuery)) records.push_back(habitBatchRecord(row));
    for (const auto &memory : memories()) records.push_back(memoryRecord(memory));
    for (const auto &record : records) {
        if (published.count(record.targetID()) > 0) continue;
        if (!persistSharedUserRecord(record)) return false;
    }
    return true;
}

bool V2Store::publishUnpublishedMemoryConfirmations() {
    const auto published =
        operationTargets(StateOperationType::memoryConfirmationSet, Catalogue::FieldKey::confirmation);
    const auto stored = memories();
    std::vector<Uuid> ids;
    ids.reserve(stored.size());
    for (const auto &memory : stored) ids.push_back(memory.id);
    const std::map<Uuid, MemoryConfirmationState> rows = memoryConfirmations(ids);
    for (const auto &memory : stored) {
        if (published.count(Catalogue::memoryTarget(memory.id)) > 0) continue;
        bool written = true;
        if (auto row = rows.find(memory.id); row != rows.end())
            written = setMemoryConfirmation(memory.id, row->second.confirmed, row->second.note);
        else if (memory.isUserConfirmed)
            written = setMemoryConfirmation(memory.id, true, "");
        if (!written) return false;
    }
    return true;
}

bool V2Store::projectSharedRecords() {
    auto operations = queryStateOperations(
        std::string(operationColumns) + " WHERE field_key = 'record' ORDER BY actor_device_id, origin_sequence", {});
    const auto resolution = StateOperationResolver::resolve(operations);
    std::vector<TavikSharedStateRecord> winners;
    for (const auto &[field, operation] : resolution.currentByField) {
        if (operation.operationType != StateOperationType::sharedRecordUpsert ||
            operation.fieldKey != Catalogue::FieldKey::record)
            continue;
        auto record = decodeSharedStateRecord(operation.payload);
        if (!record || record->targetID() != operation.targetID) {
            skippedSharedProjections_.push_back("共享习惯/复盘操作无法解码：" + operation.id.uuidString());
            continue;
        }
        switch (record->kind.caseValue()) {
            case TavikSharedStateRecordKind::habitRule:
            case TavikSharedStateRecordKind::habitCard:
            case TavikSharedStateRecordKind::habitBatch:
            case TavikSharedStateRecordKind::memory:
                winners.push_back(std::move(*record));
                break;
            default:
                break;
        }
    }
    if (winners.empty()) return true;
    if (db_ == nullptr) return false;
    // One transaction for the speed of a single journal sync; a failing row
    // still leaves the rows before it written, as separate statements would.
    if (!execute("BEGIN IMMEDIATE")) return false;
    for (const auto &record : winners) {
        if (!writeProjectedRecord(record)) {
            if (!execute("COMMIT")) rollback();
            return false;
        }
    }
    if (execute("COMMIT")) return true;
    rollback();
    return false;
}

bool V2Store::writeProjectedRecord(const TavikSharedStateRecord &record) {
    auto run = [this](SQLiteStatement &statement) {
        if (!statement.ok()) {
            recordSQLiteError("prepare");
            return false;
        }
        return stepDone(statement.handle());
    };
    switch (record.kind.caseValue()) {
        case TavikSharedStateRecordKind::habitRule: {
            SQLiteStatement insert(
                db_, "INSERT OR REPLACE INTO habit_rules(id, status, payload_json, updated_at) VALUES (?, ?, ?, ?)");
            insert.bind(1, record.id.uuidString());
            insert.bind(2, record.status);
            insert.bind(3, record.payloadJSON);
            insert.bind(4, record.updatedAt.unixSeconds());
            return run(insert);
        }
        case TavikSharedStateRecordKind::habitCard: {
            SQLiteStatement insert(db_,
                                   "INSERT OR REPLACE INTO habit_cards(id, batch_id, dedup_key, status, payload_json, "
                                   "updated_at) VALUES (?, ?, ?, ?, ?, ?)");
            insert.bind(1, record.id.uuidString());
            insert.bind(2, record.batchID ? std::optional<std::string>(record.batchID->uuidString()) : std::nullopt);
            insert.bind(3, record.logicalKey);
            insert.bind(4, record.status);
            insert.bind(5, record.payloadJSON);
            insert.bind(6, record.updatedAt.unixSeconds());
            return run(insert);
        }
        case TavikSharedStateRecordKind::habitBatch: {
            SQLiteStatement insert(db_,
                                   "INSERT OR REPLACE INTO habit_batches(id, period_key, payload_json, created_at, "
                                   "shown_at) VALUES (?, ?, ?, ?, ?)");
            insert.bind(1, record.id.uuidString());
            insert.bind(2, record.logicalKey);
            insert.bind(3, record.payloadJSON);
            insert.bind(4, record.createdAt.unixSeconds());
            insert.bind(5, unixOrNull(record.shownAt));
            return run(insert);
        }
        case TavikSharedStateRecordKind::memory: {
            if (record.status == "deleted") {
                SQLiteStatement remove(db_, "DELETE FROM memories WHERE id = ?");
                remove.bind(1, record.id.uuidString());
                return run(remove);
            }
            auto memory = decodeMemory(record.payloadJSON);
            if (!memory) {
                // A memory this version cannot read (an unknown kind, say) is left
                // as it is rather than blocking every later sync run.
                skippedSharedProjections_.push_back("共享记忆记录无法解码：" + record.id.uuidString());
                return true;
            }
            SQLiteStatement insert(db_,
                                   "INSERT OR REPLACE INTO memories(id, title, body, kind, confidence, "
                                   "source_episode_ids, evidence_refs_json, created_at, last_confirmed_at, "
                                   "is_user_confirmed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            insert.bind(1, memory->id.uuidString());
            insert.bind(2, memory->title);
            insert.bind(3, memory->body);
            insert.bind(4, toString(memory->kind));
            insert.bind(5, memory->confidence);
            insert.bind(6, encodeUUIDs(memory->sourceEpisodeIDs));
            insert.bind(7, evidenceRefsText(memory->evidenceRefs));
            insert.bind(8, memory->createdAt.unixSeconds());
            insert.bind(9, unixOrNull(memory->lastConfirmedAt));
            insert.bind(10, static_cast<std::int64_t>(memory->isUserConfirmed ? 1 : 0));
            return run(insert);
        }
        default:
            return true;
    }
}

bool V2Store::projectMemoryConfirmations() {
    auto operations = queryStateOperations(
        std::string(operationColumns) + " WHERE field_key = 'confirmation' ORDER BY actor_device_id, origin_sequence",
        {});
    const auto resolution = StateOperationResolver::resolve(operations);
    for (const auto &[field, operation] : resolution.currentByField) {
        if (operation.operationType != StateOperationType::memoryConfirmationSet ||
            operation.fieldKey != Catalogue::FieldKey::confirmation)
            continue;
        auto confirmation = Catalogue::decodePayload<TavikMemoryConfirmation>(operation.payload);
        if (!confirmation || operation.targetID != Catalogue::memoryTarget(confirmation->memoryID)) {
            skippedSharedProjections_.push_back("共享记忆决定无法解码：" + operation.id.uuidString());
            continue;
        }
        if (db_ == nullptr) return false;
        const std::string id = confirmation->memoryID.uuidString();
        const double at = confirmation->updatedAt.unixSeconds();
        const auto flag = static_cast<std::int64_t>(confirmation->confirmed ? 1 : 0);
        bool written = transaction([&] {
            SQLiteStatement insert(db_,
                                   "INSERT OR REPLACE INTO memory_confirmations(memory_id, confirmed_at, "
                                   "is_confirmed, note) VALUES (?, ?, ?, ?)");
            if (!insert.ok()) {
                recordSQLiteError("prepare");
                return false;
            }
            insert.bind(1, id);
            insert.bind(2, at);
            insert.bind(3, flag);
            insert.bind(4, confirmation->note);
            if (!stepDone(insert.handle())) return false;
            SQLiteStatement update(db_,
                                   "UPDATE memories SET is_user_confirmed = ?, last_confirmed_at = ? WHERE id = ?");
            if (!update.ok()) {
                recordSQLiteError("prepare");
                return false;
            }
            update.bind(1, flag);
            update.bind(2, at);
            update.bind(3, id);
            return stepDone(update.handle());
        });
        if (!written) return false;
    }
    return true;
}

}  // namespace ZurevEdaveMac
