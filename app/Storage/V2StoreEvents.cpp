// Raw events: numbering this Mac's own events, storing events of any origin,
// reading them back and hiding events that a replicated tombstone removed.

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
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
namespace Keys = V2StoreKeys;
namespace Text = V2StoreText;

namespace {

constexpr std::string_view eventColumns =
    "SELECT id, origin_device_id, origin_sequence, timestamp, recorded_at, observed_timezone,\n"
    "       source, kind, payload_json, source_hash FROM raw_events";

using V2StoreSQL::parameterChunk;
using V2StoreSQL::placeholders;

RawEvent eventRow(const SQLiteStatement &row) {
    RawEvent event;
    auto id = row.text(0) ? Uuid::parse(*row.text(0)) : std::nullopt;
    event.id = id ? *id : Uuid::random();
    auto origin = row.text(1);
    if (origin && !origin->empty()) event.originDeviceID = TavikDeviceID(*origin);
    event.originSequence = Text::nonNegative(row.int64(2));
    event.timestamp = Date::fromUnix(row.real(3));
    event.recordedAt = Date::fromUnix(row.real(4));
    event.observedTimeZoneIdentifier = row.text(5);
    event.setPersistedSource(row.textOr(6, ""));
    event.setPersistedKind(row.textOr(7, ""));
    if (auto payload = row.text(8)) {
        try {
            event.payload = RawEventPayload::fromJson(ZurevEdavePlatform::parseJson(*payload));
        } catch (const std::exception &) {
            event.payload = RawEventPayload{};
        }
    }
    event.sourceHash = row.textOr(9, "");
    return event;
}

std::string eventTarget(const Uuid &id) {
    return OperationCatalogue::eventTarget(id);
}

}  // namespace

std::vector<RawEvent> V2Store::queryRawEvents(std::string_view sql, const Binder &binds) {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement statement = queryStatement(sql);
    if (!statement.ok()) return {};
    if (binds) binds(statement.handle());
    std::vector<RawEvent> events;
    while (statement.stepRow()) events.push_back(eventRow(statement));
    return events;
}

std::vector<RawEvent> V2Store::storedRawEvents(const std::vector<Uuid> &ids) {
    std::vector<RawEvent> events;
    for (const auto &texts : V2StoreSQL::idTextChunks(ids)) {
        auto chunk = queryRawEvents(std::string(eventColumns) + " WHERE id IN (" + placeholders(texts.size()) + ")",
                                    [&](sqlite3_stmt *statement) {
                                        for (std::size_t index = 0; index < texts.size(); ++index)
                                            sqlite3_bind_text(statement, static_cast<int>(index + 1),
                                                              texts[index].c_str(), -1, SQLITE_TRANSIENT);
                                    });
        events.insert(events.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
    }
    return events;
}

std::vector<RawEvent> V2Store::withoutTombstones(std::vector<RawEvent> events) {
    if (events.empty()) return events;
    std::vector<Uuid> ids;
    ids.reserve(events.size());
    for (const auto &event : events) ids.push_back(event.id);
    const TavikTextSet tombstoned = removedEventTargets(ids);
    if (tombstoned.empty()) return events;
    std::erase_if(events, [&](const RawEvent &event) { return tombstoned.count(eventTarget(event.id)) > 0; });
    return events;
}

TavikTextSet V2Store::removedEventTargets(const std::vector<Uuid> &ids) {
    Lock lock(mutex_);
    TavikTextSet tombstoned;
    if (ids.empty()) return tombstoned;
    if (ids.size() <= parameterChunk) {
        // A few events: only their own "deleted" fields decide.
        std::vector<std::string> targets;
        for (const Uuid &id : ids) targets.push_back(eventTarget(id));
        tombstoned = StateOperationResolver::tombstonedObjectIDs(queryStateOperations(
            "SELECT operation_id, actor_device_id, origin_sequence, logical_millis, logical_counter,\n"
            "       target_id, field_key, operation_type, payload, causal_frontier_json\n"
            "FROM state_operations WHERE field_key = 'deleted' AND target_id IN (" +
                placeholders(targets.size()) + ") ORDER BY actor_device_id, origin_sequence",
            [&](sqlite3_stmt *statement) {
                for (std::size_t index = 0; index < targets.size(); ++index)
                    sqlite3_bind_text(statement, static_cast<int>(index + 1), targets[index].c_str(), -1,
                                      SQLITE_TRANSIENT);
            }));
    } else {
        tombstoned = tombstonedObjectIDs();
    }
    return tombstoned;
}

std::uint64_t V2Store::maximumEventSequence(const TavikDeviceID &device) {
    Lock lock(mutex_);
    // The conditions of the partial unique index let SQLite answer from it.
    SQLiteStatement statement = cachedStatement(
        "SELECT MAX(origin_sequence) FROM raw_events WHERE origin_device_id = ? AND "
        "origin_device_id != '' AND origin_sequence > 0");
    if (!statement.ok()) return 0;
    statement.bind(1, device.rawValue);
    if (!statement.stepRow() || statement.isNull(0)) return 0;
    return Text::nonNegative(statement.int64(0));
}

bool V2Store::insertRawEventStatement(const RawEvent &event) {
    Lock lock(mutex_);
    if (db_ == nullptr || !event.originDeviceID || static_cast<std::int64_t>(event.originSequence) < 1) return false;
    std::string payload;
    try {
        payload = ZurevEdavePlatform::encodeJson(toJson(event.payload));
    } catch (const std::exception &) {
        payload = "{}";
    }
    SQLiteStatement insert = cachedStatement(
        "INSERT OR IGNORE INTO raw_events(\n"
        "    id, origin_device_id, origin_sequence, timestamp, recorded_at, observed_timezone,\n"
        "    source, kind, payload_json, source_hash\n"
        ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.ok()) {
        recordSQLiteError("prepare raw insert");
        return false;
    }
    insert.bind(1, event.id.uuidString());
    insert.bind(2, event.originDeviceID->rawValue);
    insert.bind(3, static_cast<std::int64_t>(event.originSequence));
    insert.bind(4, event.timestamp.unixSeconds());
    insert.bind(5, event.recordedAt.unixSeconds());
    insert.bind(6, event.observedTimeZoneIdentifier);
    insert.bind(7, event.persistedSource());
    insert.bind(8, event.persistedKind());
    insert.bind(9, payload);
    insert.bind(10, event.sourceHash);
    if (!stepDone(insert.handle())) return false;
    if (sqlite3_changes(db_) != 1) {
        setLastError("远端事件来源序号已被另一 Event ID 使用：" + event.originDeviceID->rawValue + "#" +
                     std::to_string(event.originSequence));
        return false;
    }
    return true;
}

bool V2Store::insertRawEvent(const RawEvent &event) {
    Lock lock(mutex_);
    if (db_ == nullptr) return false;
    bool checkArtifacts = false;
    // The event as stored: what the check after the commit and the change
    // notice need, so the row is not read back.
    std::optional<RawEvent> stored;
    // Asked inside the write: after the commit the probe would open a read
    // of its own.
    bool deletedField = false;
    bool committed = transaction([&] {
        // The identity check sees every stored row, tombstoned ones included:
        // an event already stored is the same event whether or not it was
        // removed since.
        if (auto existing = rawEventIDStored(event.id) ? storedRawEvents({event.id}) : std::vector<RawEvent>();
            !existing.empty()) {
            const RawEvent &old = existing.front();
            if (old.timestamp == event.timestamp && old.persistedSource() == event.persistedSource() &&
                old.persistedKind() == event.persistedKind() && old.payload == event.payload &&
                old.sourceHash == event.sourceHash) {
                stored = old;
                deletedField = hasDeletedField(event.id);
                return true;
            }
            setLastError("同一 Event ID 对应了不同内容：" + event.id.uuidString());
            return false;
        }
        RawEvent numbered = event;
        if (event.originSequence != 0) {
            if (event.originSequence > Text::largestSignedSequence || !event.originDeviceID) {
                setLastError("导入事件缺少有效来源设备或序号");
                return false;
            }
        } else {
            auto device = localDeviceID();
            if (!device || (event.originDeviceID && !(*event.originDeviceID == *device))) {
                setLastError("本机事件缺少有效设备身份或序号");
                return false;
            }
            const std::string key = Keys::ownedEventSequence(*device);
            auto counter = Text::parseDecimal<std::uint64_t>(syncValue(key).value_or("0"));
            std::uint64_t highest = maximumEventSequence(*device);
            std::uint64_t base = counter ? std::max(*counter, highest) : highest;
            if (base > Text::largestSignedSequence - 1) {
                setLastError(Text::sequenceExhausted);
                return false;
            }
            numbered.originDeviceID = *device;
            numbered.originSequence = base + 1;
            // Never an event that no batch could carry to the other devices.
            if (const auto replica = numbered.replica(); replica && !ReplicationObjectSize::fitsOneObject(*replica)) {
                setLastError(ReplicationSizeLimit::recordRefusal(ReplicationObjectSize::encodedLengthBound(*replica)));
                return false;
            }
            if (!saveSyncValue(std::to_string(numbered.originSequence), key)) return false;
        }
        if (!insertRawEventStatement(numbered)) return false;
        // Without any artifact revision there is nothing the event could make
        // stale: no check after the commit, so the event costs one commit.
        // Otherwise the flag is raised in this write, so a crash before the
        // check leaves it for reconciliation.
        checkArtifacts = hasArtifactRevisions();
        if (checkArtifacts && !saveSyncValue("1", Keys::pendingEventInvalidation)) return false;
        if (numbered.persistedKind().starts_with("location.") && !saveSyncValue("1", Keys::syncRebuildRequired))
            return false;
        deletedField = hasDeletedField(event.id);
        stored = std::move(numbered);
        return true;
    });
    if (!committed || !stored) return committed;
    // A removed event stays quiet: only an event with a "deleted" field at
    // all needs the resolver's answer.
    if (deletedField && rawEvents(std::vector<Uuid>{event.id}).empty()) return true;
    if (checkArtifacts) checkArtifactsAfterStoringRawEvent(*stored);
    QVariant origin;
    if (stored->originDeviceID) origin = QString::fromStdString(stored->originDeviceID->rawValue);
    announceLocalStateChange(origin);
    return true;
}

bool V2Store::rawEventIDStored(const Uuid &id) {
    SQLiteStatement probe = cachedStatement("SELECT 1 FROM raw_events WHERE id = ?");
    if (!probe.ok()) return true;  // the full read decides
    probe.bind(1, id.uuidString());
    return probe.stepRow();
}

bool V2Store::hasDeletedField(const Uuid &event) {
    SQLiteStatement probe =
        cachedStatement("SELECT 1 FROM state_operations WHERE target_id = ? AND field_key = 'deleted' LIMIT 1");
    if (!probe.ok()) return true;  // the full read decides
    probe.bind(1, eventTarget(event));
    return probe.stepRow();
}

std::vector<RawEvent> V2Store::allRawEvents() {
    return queryRawEvents(std::string(eventColumns) + "\nORDER BY timestamp, origin_device_id, origin_sequence", {});
}

std::vector<V2Store::EventMoment> V2Store::allEventMoments() {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement statement(db_,
                              "SELECT id, origin_device_id, origin_sequence, timestamp, kind FROM raw_events\n"
                              "ORDER BY timestamp, origin_device_id, origin_sequence");
    if (!statement.ok()) return {};
    std::vector<EventMoment> events;
    while (statement.stepRow()) {
        EventMoment event;
        auto id = statement.text(0) ? Uuid::parse(*statement.text(0)) : std::nullopt;
        event.id = id ? *id : Uuid::random();
        auto origin = statement.text(1);
        if (origin && !origin->empty()) event.originDeviceID = TavikDeviceID(*origin);
        event.originSequence = Text::nonNegative(statement.int64(2));
        event.timestamp = Date::fromUnix(statement.real(3));
        event.kind = statement.text(4).value_or("");
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<RawEvent> V2Store::effectiveLocatedRawEvents() {
    Lock lock(mutex_);
    // Every payload naming both coordinates, plus any payload with an escape
    // (a key could be spelled with one); the place engine reads the rest.
    return withoutTombstones(
        queryRawEvents(std::string(eventColumns) +
                           "\nWHERE (instr(payload_json, 'latitude') > 0 AND instr(payload_json, 'longitude') > 0)"
                           " OR instr(payload_json, '\\') > 0\nORDER BY timestamp, origin_device_id, origin_sequence",
                       {}));
}

std::vector<RawEvent> V2Store::effectiveRawEvents() {
    Lock lock(mutex_);
    return withoutTombstones(allRawEvents());
}

std::vector<RawEvent> V2Store::rawEvents(Date start, Date end) {
    Lock lock(mutex_);
    return withoutTombstones(
        queryRawEvents(std::string(eventColumns) + " WHERE timestamp >= ? AND timestamp <= ? ORDER BY timestamp",
                       [&](sqlite3_stmt *statement) {
                           sqlite3_bind_double(statement, 1, start.unixSeconds());
                           sqlite3_bind_double(statement, 2, end.unixSeconds());
                       }));
}

std::vector<RawEvent> V2Store::rawEventsFromOtherDevices(Date start, Date end, const std::string &device) {
    Lock lock(mutex_);
    return withoutTombstones(queryRawEvents(
        std::string(eventColumns) +
            " WHERE timestamp >= ? AND timestamp <= ? AND origin_device_id IS NOT ? ORDER BY timestamp",
        [&](sqlite3_stmt *statement) {
            sqlite3_bind_double(statement, 1, start.unixSeconds());
            sqlite3_bind_double(statement, 2, end.unixSeconds());
            sqlite3_bind_text(statement, 3, device.c_str(), -1, SQLITE_TRANSIENT);
        }));
}

std::vector<RawEvent> V2Store::rawEventsOfDevice(Date start, Date end, const std::string &device,
                                                const std::string &source, const std::string &kind) {
    Lock lock(mutex_);
    return withoutTombstones(queryRawEvents(
        std::string(eventColumns) +
            " WHERE origin_device_id = ? AND timestamp >= ? AND timestamp <= ? AND source = ? AND kind = ?"
            " ORDER BY timestamp",
        [&](sqlite3_stmt *statement) {
            sqlite3_bind_text(statement, 1, device.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(statement, 2, start.unixSeconds());
            sqlite3_bind_double(statement, 3, end.unixSeconds());
            sqlite3_bind_text(statement, 4, source.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, 5, kind.c_str(), -1, SQLITE_TRANSIENT);
        }));
}

std::vector<RawEvent> V2Store::rawEvents(const std::vector<Uuid> &ids) {
    Lock lock(mutex_);
    if (ids.empty()) return {};
    return withoutTombstones(storedRawEvents(ids));
}

std::optional<RawEvent> V2Store::latestRawEvent(RawEventSource source, RawEventKind kind) {
    Lock lock(mutex_);
    auto events =
        queryRawEvents(std::string(eventColumns) + " WHERE source = ? AND kind = ? ORDER BY timestamp DESC LIMIT 1",
                       [&](sqlite3_stmt *statement) {
                           std::string sourceText(toString(source)), kindText(toString(kind));
                           sqlite3_bind_text(statement, 1, sourceText.c_str(), -1, SQLITE_TRANSIENT);
                           sqlite3_bind_text(statement, 2, kindText.c_str(), -1, SQLITE_TRANSIENT);
                       });
    events = withoutTombstones(std::move(events));
    if (events.empty()) return std::nullopt;
    return events.front();
}

std::vector<RawEvent> V2Store::storedRawEventsOfKinds(const std::vector<std::string> &kinds,
                                                     std::optional<std::pair<Date, Date>> between) {
    Lock lock(mutex_);
    if (kinds.empty()) return {};
    // Within a window (a note's minute, a day's places) the time index walks
    // only the window; the kind index would walk every record of the kinds in
    // the history, and the planner takes it when it may. A new index on both
    // would be built over every stored event at the next launch.
    return queryRawEvents(std::string(eventColumns) + (between ? " WHERE +kind IN (" : " WHERE kind IN (") +
                              placeholders(kinds.size()) + ")" +
                              (between ? " AND timestamp > ? AND timestamp < ?" : "") +
                              "\nORDER BY timestamp, origin_device_id, origin_sequence",
                          [&](sqlite3_stmt *statement) {
                              int index = 0;
                              for (const std::string &kind : kinds)
                                  sqlite3_bind_text(statement, ++index, kind.c_str(), -1, SQLITE_TRANSIENT);
                              if (!between) return;
                              sqlite3_bind_double(statement, ++index, between->first.unixSeconds());
                              sqlite3_bind_double(statement, ++index, between->second.unixSeconds());
                          });
}

TavikTextSet V2Store::removedEventTargets() {
    Lock lock(mutex_);
    return StateOperationResolver::tombstonedObjectIDs(stateOperations(OperationCatalogue::eventTargetPrefix, "deleted"));
}

std::optional<Date> V2Store::latestRecordedAt(const TavikTextSet &removed) {
    Lock lock(mutex_);
    if (db_ == nullptr) return std::nullopt;
    SQLiteStatement select(db_, "SELECT id, recorded_at FROM raw_events ORDER BY recorded_at DESC");
    if (!select.ok()) return std::nullopt;
    while (select.stepRow()) {
        const std::optional<std::string_view> id = select.textView(0);
        if (id && removed.count(std::string(OperationCatalogue::eventTargetPrefix) + std::string(*id)) > 0) continue;
        return Date::fromUnix(select.real(1));
    }
    return std::nullopt;
}

bool V2Store::clearActivityEvidence() {
    return clearActivityEvidence([](const RawEvent &) { return true; });
}

bool V2Store::clearActivityEvidence(const std::function<bool(const RawEvent &)> &selects) {
    Lock lock(mutex_);
    for (const auto &event : effectiveRawEvents()) {
        if (event.persistedSource() != "systemApp" || event.persistedKind() != "appForeground") continue;
        if (!selects(event)) continue;
        auto appended = appendStateOperationsAtomically({OperationCatalogue::clearedEventTombstoneDraft(event.id)});
        if (!appended || appended->empty()) return false;
        // Best effort: a failed invalidation must not undo the clearing.
        (void)invalidateArtifactsDependingOn("event", event.id.uuidString());
    }
    if (db_ == nullptr) return false;
    return transaction([&] {
        if (!execute("DELETE FROM activities") || !execute("DELETE FROM episodes")) return false;
        // What the projection wrote is gone: no day counts as projected.
        SQLiteStatement forget(db_, "DELETE FROM sync_state WHERE key >= ? AND key < ?");
        if (!forget.ok()) {
            recordSQLiteError("prepare");
            return false;
        }
        forget.bind(1, Keys::activityProjectionPrefix);
        forget.bind(2, Keys::activityProjectionEnd);
        return stepDone(forget.handle());
    });
}

}  // namespace ZurevEdaveMac
