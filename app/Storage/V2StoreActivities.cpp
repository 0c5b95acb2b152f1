// Local projections (activities, episodes), the rebuilt place table, and
// memories with the user's confirmations of them.

#include <algorithm>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/ActivityProjectionDigests.h"
#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreInternal.h"
#include "core/OperationCatalogue.h"
#include "core/PlaceResolver.h"
#include "core/StateOperationResolver.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;
namespace Catalogue = OperationCatalogue;
namespace Keys = V2StoreKeys;

namespace {

constexpr double clusterRadiusMeters = 250;

constexpr std::string_view episodeColumns =
    "SELECT id, start_time, end_time, title, summary, category, confidence,\n"
    "       confidence_factors, activity_ids, evidence_ids\n"
    "FROM episodes";

Uuid idOrRandom(const std::optional<std::string> &text) {
    auto id = text ? Uuid::parse(*text) : std::nullopt;
    return id ? *id : Uuid::random();
}

std::optional<Json> parsedOrNothing(const std::optional<std::string> &text) {
    if (!text) return std::nullopt;
    try {
        return ZurevEdavePlatform::parseJson(*text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

Activity activityRow(const SQLiteStatement &row) {
    Activity activity;
    activity.id = idOrRandom(row.text(0));
    activity.startTime = Date::fromUnix(row.real(1));
    activity.endTime = Date::fromUnix(row.real(2));
    activity.groupKey = row.textOr(3, "");
    activity.primaryApp = row.text(4);
    activity.category = parseActivityCategory(row.textOr(5, "")).value_or(ActivityCategory::other);
    activity.evidenceIDs = V2Store::decodeUUIDs(row.text(6));
    return activity;
}

Episode episodeRow(const SQLiteStatement &row) {
    Episode episode;
    episode.id = idOrRandom(row.text(0));
    episode.startTime = Date::fromUnix(row.real(1));
    episode.endTime = Date::fromUnix(row.real(2));
    episode.title = row.textOr(3, "");
    episode.summary = row.textOr(4, "");
    episode.category = parseEpisodeCategory(row.textOr(5, "")).value_or(EpisodeCategory::other);
    episode.confidence = row.int64(6);
    if (auto factors = parsedOrNothing(row.text(7))) {
        try {
            episode.confidenceFactors = confidenceFactorsFromJson(*factors);
        } catch (const std::exception &) {
            episode.confidenceFactors.clear();
        }
    }
    episode.activityIDs = V2Store::decodeUUIDs(row.text(8));
    episode.evidenceIDs = V2Store::decodeUUIDs(row.text(9));
    return episode;
}

Memory memoryRow(const SQLiteStatement &row) {
    Memory memory;
    memory.id = idOrRandom(row.text(0));
    memory.title = row.textOr(1, "");
    memory.body = row.textOr(2, "");
    memory.kind = parseMemoryKind(row.textOr(3, "")).value_or(MemoryKind::other);
    memory.confidence = row.int64(4);
    memory.sourceEpisodeIDs = V2Store::decodeUUIDs(row.text(5));
    std::vector<std::string> references;
    if (auto json = parsedOrNothing(row.text(6)); json && json->is_array()) {
        bool allTexts = true;
        for (const auto &element : *json) {
            if (!element.is_string()) {
                allTexts = false;
                break;
            }
            references.push_back(element.get<std::string>());
        }
        if (!allTexts) references.clear();
    }
    memory.evidenceRefs = std::move(references);
    memory.createdAt = Date::fromUnix(row.real(7));
    if (!row.isNull(8)) memory.lastConfirmedAt = Date::fromUnix(row.real(8));
    memory.isUserConfirmed = row.int64(9) != 0;
    return memory;
}

std::optional<std::string> optionalText(const SQLiteStatement &row, int column) {
    return row.text(column);
}

TavikPlace placeRow(const SQLiteStatement &row) {
    return TavikPlace(row.textOr(0, ""), row.real(1), row.real(2), row.real(3), optionalText(row, 4),
                      optionalText(row, 5), optionalText(row, 6), optionalText(row, 7), optionalText(row, 8),
                      optionalText(row, 9), optionalText(row, 10), row.int64(11) != 0, row.real(12),
                      Date::fromUnix(row.real(13)), Date::fromUnix(row.real(14)), row.int64(15), row.real(16));
}

std::string confidenceFactorsText(const std::vector<ConfidenceFactor> &factors) {
    try {
        return ZurevEdavePlatform::encodeJson(toJson(factors));
    } catch (const std::exception &) {
        return "[]";
    }
}

std::string evidenceRefsText(const std::optional<std::vector<std::string>> &references) {
    try {
        return ZurevEdavePlatform::encodeJson(Json(references.value_or(std::vector<std::string>{})));
    } catch (const std::exception &) {
        return "[]";
    }
}

}  // namespace

// MARK: Activities and episodes

bool V2Store::insertActivity(const Activity &activity) {
    Lock lock(mutex_);
    if (db_ == nullptr) return false;
    // Kept compiled: a day's rebuild writes one row per session.
    SQLiteStatement insert = cachedStatement(
        "INSERT OR REPLACE INTO activities(id, start_time, end_time, group_key, primary_app, "
        "category, evidence_ids)\nVALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!insert.ok()) {
        recordSQLiteError("prepare activity insert");
        return false;
    }
    insert.bind(1, activity.id.uuidString());
    insert.bind(2, activity.startTime.unixSeconds());
    insert.bind(3, activity.endTime.unixSeconds());
    insert.bind(4, activity.groupKey);
    insert.bind(5, activity.primaryApp);
    insert.bind(6, toString(activity.category));
    insert.bind(7, encodeUUIDs(activity.evidenceIDs));
    return stepDone(insert.handle());
}

bool V2Store::insertEpisode(const Episode &episode) {
    Lock lock(mutex_);
    const std::string factors = confidenceFactorsText(episode.confidenceFactors);
    if (db_ == nullptr) return false;
    SQLiteStatement insert = cachedStatement(
        "INSERT OR REPLACE INTO episodes(id, start_time, end_time, title, summary, category, "
        "confidence,\n                                confidence_factors, activity_ids, "
        "evidence_ids)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.ok()) {
        recordSQLiteError("prepare episode insert");
        return false;
    }
    insert.bind(1, episode.id.uuidString());
    insert.bind(2, episode.startTime.unixSeconds());
    insert.bind(3, episode.endTime.unixSeconds());
    insert.bind(4, episode.title);
    insert.bind(5, episode.summary);
    insert.bind(6, toString(episode.category));
    insert.bind(7, episode.confidence);
    insert.bind(8, factors);
    insert.bind(9, encodeUUIDs(episode.activityIDs));
    insert.bind(10, encodeUUIDs(episode.evidenceIDs));
    return stepDone(insert.handle());
}

std::optional<std::map<std::string, std::string>> readActivityProjectionDigests(sqlite3 *db) {
    if (db == nullptr) return std::nullopt;
    SQLiteStatement select(db, "SELECT key, value FROM sync_state WHERE key >= ? AND key < ?");
    if (!select.ok()) return std::nullopt;
    select.bind(1, Keys::activityProjectionPrefix);
    select.bind(2, Keys::activityProjectionEnd);
    std::map<std::string, std::string> digests;
    int result = SQLITE_ROW;
    while ((result = select.step()) == SQLITE_ROW)
        digests[select.textOr(0, "").substr(Keys::activityProjectionPrefix.size())] = select.textOr(1, "");
    if (result != SQLITE_DONE) return std::nullopt;
    return digests;
}

std::map<std::string, std::string> V2Store::activityProjectionDigests() {
    Lock lock(mutex_);
    return readActivityProjectionDigests(db_).value_or(std::map<std::string, std::string>{});
}

std::optional<std::string> V2Store::activityProjectionDigest(const std::string &dayKey) {
    Lock lock(mutex_);
    if (db_ == nullptr) return std::nullopt;
    return syncValue(std::string(Keys::activityProjectionPrefix) + dayKey);
}

bool V2Store::setActivityProjectionDigest(const std::string &dayKey, const std::string &digest) {
    Lock lock(mutex_);
    return saveSyncValue(digest, std::string(Keys::activityProjectionPrefix) + dayKey);
}

std::vector<Activity> V2Store::activities(Date start, Date end) {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement select(db_,
                           "SELECT id, start_time, end_time, group_key, primary_app, category, evidence_ids\n"
                           "FROM activities WHERE end_time >= ? AND start_time <= ? ORDER BY start_time");
    if (!select.ok()) return {};
    select.bind(1, start.unixSeconds());
    select.bind(2, end.unixSeconds());
    std::vector<Activity> result;
    while (select.stepRow()) result.push_back(activityRow(select));
    return result;
}

std::vector<Episode> V2Store::episodes(Date start, Date end) {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement select(
        db_, std::string(episodeColumns) + " WHERE end_time >= ? AND start_time <= ? ORDER BY start_time");
    if (!select.ok()) return {};
    select.bind(1, start.unixSeconds());
    select.bind(2, end.unixSeconds());
    std::vector<Episode> result;
    while (select.stepRow()) result.push_back(episodeRow(select));
    return result;
}

std::vector<Episode> V2Store::episodes(const std::vector<Uuid> &ids) {
    Lock lock(mutex_);
    if (ids.empty() || db_ == nullptr) return {};
    std::vector<Episode> result;
    for (const auto &chunk : V2StoreSQL::idTextChunks(ids)) {
        SQLiteStatement select(db_, std::string(episodeColumns) + " WHERE id IN (" +
                                        V2StoreSQL::placeholders(chunk.size()) + ") ORDER BY start_time");
        if (!select.ok()) return {};
        for (std::size_t index = 0; index < chunk.size(); ++index)
            select.bind(static_cast<int>(index + 1), chunk[index]);
        while (select.stepRow()) result.push_back(episodeRow(select));
    }
    // Each chunk came back in start order; so must the whole list.
    std::stable_sort(result.begin(), result.end(),
                     [](const Episode &a, const Episode &b) { return a.startTime < b.startTime; });
    return result;
}

// MARK: Places

std::vector<TavikPlace> V2Store::places() {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement select(
        db_,
        "SELECT place_id, latitude, longitude, radius_meters, map_name, map_address, poi_category, map_provider, "
        "map_result_identifier, user_defined_name, semantic_type, is_user_confirmed, confidence, first_seen, "
        "last_seen, visit_count, total_duration_seconds FROM places ORDER BY first_seen, place_id");
    if (!select.ok()) return {};
    std::vector<TavikPlace> result;
    while (select.stepRow())
        if (!select.isNull(0)) result.push_back(placeRow(select));
    return result;
}

std::vector<TavikPlace> V2Store::placesFromStoredFacts() {
    Lock lock(mutex_);
    std::vector<TavikEvent> events;
    for (const auto &event : effectiveLocatedRawEvents()) {
        if (!event.originDeviceID || event.originSequence == 0) continue;
        if (auto replica = event.replica()) events.push_back(std::move(*replica));
    }
    return PlaceClusterEngine::build(events, allStateOperations(), clusterRadiusMeters);
}

V2Store::PlacesInputs V2Store::placesInputs() const {
    Lock lock(mutex_);
    return {tableRevision(V2Table::rawEvents), tableRevision(V2Table::stateOperations)};
}

bool V2Store::rebuildPlaces(const std::optional<PlacesReadApart> &readApart) {
    Lock lock(mutex_);
    // Places read elsewhere stand only while neither of their inputs moved.
    const std::vector<TavikPlace> built =
        readApart && readApart->inputs == placesInputs() ? readApart->places : placesFromStoredFacts();
    if (db_ == nullptr) return false;
    return transaction([&] {
        if (!execute("DELETE FROM places")) return false;
        for (const auto &place : built) {
            SQLiteStatement insert(db_,
                                   "INSERT INTO places(\n"
                                   "    place_id, latitude, longitude, radius_meters, map_name, map_address, "
                                   "poi_category,\n"
                                   "    map_provider, map_result_identifier, user_defined_name, semantic_type,\n"
                                   "    is_user_confirmed, confidence, first_seen, last_seen, visit_count, "
                                   "total_duration_seconds\n"
                                   ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            if (!insert.ok()) {
                recordSQLiteError("prepare");
                return false;
            }
            insert.bind(1, place.id);
            insert.bind(2, place.latitude);
            insert.bind(3, place.longitude);
            insert.bind(4, place.radiusMeters);
            insert.bind(5, place.mapName);
            insert.bind(6, place.mapAddress);
            insert.bind(7, place.poiCategory);
            insert.bind(8, place.mapProvider);
            insert.bind(9, place.mapResultIdentifier);
            insert.bind(10, place.userDefinedName);
            insert.bind(11, place.semanticType);
            insert.bind(12, static_cast<std::int64_t>(place.isUserConfirmed ? 1 : 0));
            insert.bind(13, place.confidence);
            insert.bind(14, place.firstSeen.unixSeconds());
            insert.bind(15, place.lastSeen.unixSeconds());
            insert.bind(16, place.visitCount);
            insert.bind(17, place.totalDurationSeconds);
            if (insert.step() != SQLITE_DONE) {
                recordSQLiteError("step");
                return false;
            }
        }
        return true;
    });
}

// MARK: Memories

std::vector<Memory> V2Store::memories() {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement select(db_,
                           "SELECT id, title, body, kind, confidence, source_episode_ids, evidence_refs_json,\n"
                           "       created_at, last_confirmed_at, is_user_confirmed\n"
                           "FROM memories ORDER BY created_at");
    if (!select.ok()) return {};
    std::vector<Memory> result;
    while (select.stepRow()) result.push_back(memoryRow(select));
    return result;
}

bool V2Store::insertMemory(const Memory &memory) {
    Lock lock(mutex_);
    std::string payload;
    try {
        payload = ZurevEdavePlatform::encodeJson(toJson(memory));
    } catch (const std::exception &) {
        setLastError("记忆无法序列化为共享状态");
        return false;
    }
    TavikSharedStateRecord record(memory.id, TavikSharedStateRecordKind::memory,
                                  memory.isUserConfirmed ? "confirmed" : "candidate", memory.id.lowercaseString(),
                                  payload, memory.createdAt, memory.lastConfirmedAt.value_or(memory.createdAt),
                                  std::nullopt, std::nullopt);
    if (!persistSharedUserRecord(record)) return false;

    if (db_ == nullptr) return false;
    SQLiteStatement insert(db_,
                           "INSERT OR REPLACE INTO memories(id, title, body, kind, confidence, source_episode_ids, "
                           "evidence_refs_json,\n                                created_at, last_confirmed_at, "
                           "is_user_confirmed)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.ok()) {
        recordSQLiteError("prepare memory insert");
        return false;
    }
    insert.bind(1, memory.id.uuidString());
    insert.bind(2, memory.title);
    insert.bind(3, memory.body);
    insert.bind(4, toString(memory.kind));
    insert.bind(5, memory.confidence);
    insert.bind(6, encodeUUIDs(memory.sourceEpisodeIDs));
    insert.bind(7, evidenceRefsText(memory.evidenceRefs));
    insert.bind(8, memory.createdAt.unixSeconds());
    insert.bind(9,
                memory.lastConfirmedAt ? std::optional<double>(memory.lastConfirmedAt->unixSeconds()) : std::nullopt);
    insert.bind(10, static_cast<std::int64_t>(memory.isUserConfirmed ? 1 : 0));
    return stepDone(insert.handle());
}

std::map<Uuid, V2Store::MemoryConfirmationState> V2Store::memoryConfirmations(const std::vector<Uuid> &ids) {
    Lock lock(mutex_);
    if (ids.empty() || db_ == nullptr) return {};
    std::map<Uuid, MemoryConfirmationState> result;
    for (const auto &chunk : V2StoreSQL::idTextChunks(ids)) {
        SQLiteStatement select(db_,
                               "SELECT memory_id, is_confirmed, note FROM memory_confirmations WHERE memory_id IN (" +
                                   V2StoreSQL::placeholders(chunk.size()) + ")");
        if (!select.ok()) return {};
        for (std::size_t index = 0; index < chunk.size(); ++index)
            select.bind(static_cast<int>(index + 1), chunk[index]);
        while (select.stepRow()) {
            auto id = select.text(0) ? Uuid::parse(*select.text(0)) : std::nullopt;
            if (!id) continue;
            result[*id] = MemoryConfirmationState{select.int64(1) != 0, select.textOr(2, "")};
        }
    }
    return result;
}

bool V2Store::setMemoryConfirmation(const Uuid &memoryID, bool confirmed, const std::string &note) {
    Lock lock(mutex_);
    const Date now = Date::now();
    auto winner = currentOperation(Catalogue::memoryTarget(memoryID), Catalogue::FieldKey::confirmation);
    if (!Catalogue::memoryConfirmationUnchanged(winner ? &*winner : nullptr, confirmed, note)) {
        auto draft = Catalogue::memoryConfirmationDraft(memoryID, confirmed, note, now);
        if (!draft) return false;
        auto appended = appendStateOperationsAtomically({*draft});
        if (!appended || appended->empty()) return false;
    }

    if (db_ == nullptr) return false;
    return transaction([&] {
        SQLiteStatement insert(db_,
                               "INSERT OR REPLACE INTO memory_confirmations(memory_id, confirmed_at, is_confirmed, "
                               "note)\nVALUES (?, ?, ?, ?)");
        if (!insert.ok()) {
            recordSQLiteError("prepare");
            return false;
        }
        insert.bind(1, memoryID.uuidString());
        insert.bind(2, now.unixSeconds());
        insert.bind(3, static_cast<std::int64_t>(confirmed ? 1 : 0));
        insert.bind(4, note);
        if (!stepDone(insert.handle())) return false;

        SQLiteStatement update(db_, "UPDATE memories SET is_user_confirmed = ?, last_confirmed_at = ? WHERE id = ?");
        if (!update.ok()) {
            recordSQLiteError("prepare");
            return false;
        }
        update.bind(1, static_cast<std::int64_t>(confirmed ? 1 : 0));
        update.bind(2, now.unixSeconds());
        update.bind(3, memoryID.uuidString());
        return stepDone(update.handle());
    });
}

}  // namespace ZurevEdaveMac
