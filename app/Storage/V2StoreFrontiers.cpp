// Per-device frontiers, missing sequence ranges and the device registry.

#include <algorithm>
#include <limits>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreInternal.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
namespace Keys = V2StoreKeys;
namespace Text = V2StoreText;

std::uint64_t V2Store::ownedEventFrontier() {
    Lock lock(mutex_);
    auto device = localDeviceID();
    return device ? syncCounter(Keys::ownedEventSequence(*device)) : 0;
}

std::uint64_t V2Store::importedEventFrontier(const TavikDeviceID &device) {
    Lock lock(mutex_);
    return syncCounter(Keys::importedEventPrefix(device));
}

std::uint64_t V2Store::importedOperationFrontier(const TavikDeviceID &device) {
    Lock lock(mutex_);
    return syncCounter(Keys::importedOperationPrefix(device));
}

StreamFrontier V2Store::ownedFrontier() {
    Lock lock(mutex_);
    auto device = localDeviceIdentifier();
    if (!device) throw TavikSyncCoordinatorError(TavikSyncCoordinatorError::Kind::deviceIdentityUnavailable);
    return StreamFrontier{ownedEventFrontier(), syncCounter(Keys::ownedOperationSequence(*device))};
}

StreamFrontierMap V2Store::importedFrontiers(const TavikDeviceIDSet &devices) {
    Lock lock(mutex_);
    StreamFrontierMap frontiers;
    for (const auto &device : devices)
        frontiers[device.rawValue] = StreamFrontier{importedEventFrontier(device), importedOperationFrontier(device)};
    return frontiers;
}

bool V2Store::refreshImportedEventFrontier(const TavikDeviceID &device) {
    return refreshImportedFrontier(
        // The two always-true terms after the bound let SQLite use the partial
        // unique index on (device, sequence). The bound comes first: SQLite
        // starts the index range at the first lower bound it meets, and with
        // "> 0" first every refresh stepped through all the device's rows.
        "SELECT origin_sequence FROM raw_events WHERE origin_device_id = ? AND origin_sequence > ? AND "
        "origin_device_id != '' AND origin_sequence > 0 ORDER BY origin_sequence",
        Keys::importedEventPrefix(device), device, "prepare imported frontier");
}

bool V2Store::refreshImportedOperationFrontier(const TavikDeviceID &device) {
    return refreshImportedFrontier(
        "SELECT origin_sequence FROM state_operations WHERE actor_device_id = ? AND origin_sequence > ? ORDER BY "
        "origin_sequence",
        Keys::importedOperationPrefix(device), device, "prepare operation frontier");
}

bool V2Store::refreshImportedFrontier(std::string_view sql, const std::string &key, const TavikDeviceID &device,
                                      std::string_view prepareFallback) {
    Lock lock(mutex_);
    if (db_ == nullptr) return false;
    std::uint64_t prefix = syncCounter(key);
    std::vector<std::uint64_t> sequences;
    {
        // Only numbers above the stored prefix matter: the prefix never moves back.
        SQLiteStatement statement = cachedStatement(sql);
        if (!statement.ok()) {
            recordSQLiteError(prepareFallback);
            return false;
        }
        statement.bind(1, device.rawValue);
        statement.bind(2, static_cast<std::int64_t>(std::min<std::uint64_t>(prefix, Text::largestSignedSequence)));
        while (statement.stepRow()) sequences.push_back(Text::nonNegative(statement.int64(0)));
    }
    SequenceScan scan(sequences, prefix);
    return saveSyncValue(std::to_string(scan.contiguousThrough), key);
}

std::vector<std::uint64_t> V2Store::syncSequences(std::string_view table, std::string_view ownerColumn,
                                                  const std::string &owner) {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement statement(db_, "SELECT origin_sequence FROM " + std::string(table) + " WHERE " +
                                       std::string(ownerColumn) + " = ? ORDER BY origin_sequence");
    if (!statement.ok()) throw TavikSyncStoreError::persistence(sqliteMessage(db_, "读取同步序号失败"));
    statement.bind(1, owner);
    std::vector<std::uint64_t> sequences;
    while (statement.stepRow()) sequences.push_back(Text::nonNegative(statement.int64(0)));
    return sequences;
}

InputFrontier V2Store::currentInputFrontier() {
    Lock lock(mutex_);
    auto registrations = allDeviceRegistrations();
    auto local = localDeviceID();
    DeviceSequenceMap events, operations;
    for (const auto &registration : registrations) {
        if (registration.lifecycle != DeviceLifecycle::active) continue;
        const auto &id = registration.id;
        if (local && *local == id) {
            events[id.rawValue] = ownedEventFrontier();
            operations[id.rawValue] = syncCounter(Keys::ownedOperationSequence(id));
        } else {
            events[id.rawValue] = importedEventFrontier(id);
            operations[id.rawValue] = importedOperationFrontier(id);
        }
    }
    return InputFrontier(std::move(events), std::move(operations));
}

TavikDeviceIDSet V2Store::sequenceGapDevices(const StreamFrontierMap &expectedFrontiers) {
    Lock lock(mutex_);
    TavikDeviceIDSet devices;
    for (const auto &[device, expected] : expectedFrontiers) {
        auto events = syncSequences("raw_events", "origin_device_id", device);
        auto operations = syncSequences("state_operations", "actor_device_id", device);
        if (SequenceScan(events, 0).contiguousThrough < expected.events ||
            SequenceScan(operations, 0).contiguousThrough < expected.operations)
            devices.insert(TavikDeviceID(device));
    }
    return devices;
}

std::vector<SyncSequenceGap> V2Store::sequenceGaps(const StreamFrontierMap &expectedFrontiers) {
    Lock lock(mutex_);
    std::vector<SyncSequenceGap> gaps;
    for (const auto &[device, expected] : expectedFrontiers) {
        auto events = syncSequences("raw_events", "origin_device_id", device);
        auto operations = syncSequences("state_operations", "actor_device_id", device);
        // Named apart: clang 14 (the fuzz build) cannot capture a structured binding.
        const TavikDeviceID owner(device);
        auto scan = [&](const char *stream, std::vector<std::uint64_t> stored, std::uint64_t frontier) {
            if (frontier == 0) return;
            std::erase_if(stored, [&](std::uint64_t value) { return value > frontier; });
            std::sort(stored.begin(), stored.end());
            stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
            std::uint64_t next = 1;
            for (std::uint64_t value : stored) {
                if (value > next) gaps.emplace_back(owner, stream, next, value - 1);
                if (value + 1 > next) next = value + 1;
            }
            if (next <= frontier) gaps.emplace_back(owner, stream, next, frontier);
        };
        scan("Events", std::move(events), expected.events);
        scan("Operations", std::move(operations), expected.operations);
    }
    return gaps;
}

std::vector<DeviceRegistration> V2Store::allDeviceRegistrations() {
    Lock lock(mutex_);
    if (db_ == nullptr) return {};
    SQLiteStatement statement =
        cachedStatement("SELECT device_id, display_name, platform, lifecycle, logical_millis, logical_counter FROM devices");
    if (!statement.ok()) throw TavikSyncStoreError::persistence(sqliteMessage(db_, "读取设备登记失败"));
    std::vector<DeviceRegistration> registrations;
    while (statement.stepRow()) {
        auto id = statement.text(0);
        if (!id) continue;
        auto lifecycle = parseDeviceLifecycle(statement.textOr(3, "active"));
        if (!lifecycle) continue;
        DeviceRegistration registration;
        registration.id = TavikDeviceID(*id);
        registration.displayName = statement.textOr(1, *id);
        registration.platform = statement.textOr(2, "unknown");
        registration.lifecycle = *lifecycle;
        // A counter beyond 32 bits was never written by this system; it reads
        // as the largest counter rather than wrapping to a smaller one.
        std::uint64_t counter = Text::nonNegative(statement.int64(5));
        registration.clock = HybridLogicalClock(
            Text::nonNegative(statement.int64(4)),
            static_cast<std::uint32_t>(std::min<std::uint64_t>(counter, std::numeric_limits<std::uint32_t>::max())),
            registration.id);
        registrations.push_back(std::move(registration));
    }
    return registrations;
}

DeviceSequenceMap V2Store::knownOperationFrontiers(std::uint64_t localNextSequence) {
    Lock lock(mutex_);
    auto local = localDeviceID();
    if (!local) return {};
    DeviceSequenceMap frontiers;
    frontiers[local->rawValue] = localNextSequence;
    std::vector<DeviceRegistration> registrations;
    try {
        registrations = allDeviceRegistrations();
    } catch (const TavikSyncStoreError &) {
        return frontiers;
    }
    for (const auto &registration : registrations)
        if (!(registration.id == *local))
            frontiers[registration.id.rawValue] = importedOperationFrontier(registration.id);
    return frontiers;
}

void V2Store::mergeDeviceRegistrations(const std::vector<DeviceRegistration> &registrations) {
    Lock lock(mutex_);
    auto all = allDeviceRegistrations();
    all.insert(all.end(), registrations.begin(), registrations.end());
    auto merged = DeviceRegistry::merge(all);
    bool written =
        db_ != nullptr && transaction([&] {
            for (const auto &registration : merged) {
                SQLiteStatement insert(db_,
                                       "INSERT OR REPLACE INTO devices(device_id, display_name, platform, lifecycle, "
                                       "logical_millis, logical_counter, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
                if (!insert.ok()) {
                    recordSQLiteError("prepare");
                    return false;
                }
                insert.bind(1, registration.id.rawValue);
                insert.bind(2, registration.displayName);
                insert.bind(3, registration.platform);
                insert.bind(4, std::string(toString(registration.lifecycle)));
                // A physical time beyond the signed range cannot be stored; it is
                // kept at the largest storable value rather than turning negative.
                insert.bind(5, static_cast<std::int64_t>(std::min<std::uint64_t>(
                                   registration.clock.physicalMilliseconds, Text::largestSignedSequence)));
                insert.bind(6, static_cast<std::int64_t>(registration.clock.logicalCounter));
                insert.bind(7, Text::unixNow());
                if (insert.step() != SQLITE_DONE) {
                    recordSQLiteError("step");
                    return false;
                }
            }
            return true;
        });
    if (!written) {
        std::string message = lastError_.value_or("");
        throw TavikSyncStoreError::persistence(message.empty() ? "合并设备登记失败" : message);
    }
}

}  // namespace ZurevEdaveMac
