#pragma once

// What the fact store tests share: this Mac and the other devices, the
// events they write, and a store opened for each test in a folder of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/V2Store.h"
#include "core/OperationCatalogue.h"
#include "support/SQLiteTestQueries.h"
#include "support/TestFolder.h"

namespace V2StoreTest {

// The vocabulary of every fact store test.
namespace fs = std::filesystem;
using namespace ZurevEdaveMac;
using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
namespace Catalogue = OperationCatalogue;

inline const TavikDeviceID kMac("mac_2a2a2a2a-0000-4000-8000-000000000001");
inline const TavikDeviceID kPhone("iphone_2b2b2b2b-0000-4000-8000-000000000002");
inline const TavikDeviceID kPad("ipad_2c2c2c2c-0000-4000-8000-000000000003");
// Later than any wall clock, so another device's operations win their fields.
constexpr std::int64_t kFuture = 99999999999999;

// A raw_events row written straight into the table, as an older file or a
// hand edit may hold it: every column as given, nothing checked.
struct StoredRow {
    std::string payload;
    std::string device;
    std::int64_t sequence = 0;
    std::string source;
    std::string kind;
    std::string id = Uuid::random().uuidString();
};
inline void insertStoredRow(sqlite3 *db, const StoredRow &row, const char *timeZone) {
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT INTO raw_events(id, origin_device_id, origin_sequence, timestamp, "
                                 "recorded_at, observed_timezone, source, kind, payload_json, source_hash) "
                                 "VALUES (?, ?, ?, 1700000100.5, 1700000101.25, ?, ?, ?, ?, 'h')",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(statement, 1, row.id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, row.device.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 3, row.sequence);
    if (timeZone != nullptr) {
        sqlite3_bind_text(statement, 4, timeZone, -1, SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(statement, 4);
    }
    sqlite3_bind_text(statement, 5, row.source.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 6, row.kind.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 7, row.payload.c_str(), static_cast<int>(row.payload.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
}

// An event of `kind` from `source` at `unixSeconds`, recorded as it happened.
inline RawEvent eventAt(double unixSeconds, RawEventSource source, RawEventKind kind) {
    RawEvent value;
    value.id = Uuid::random();
    value.timestamp = Date::fromUnix(unixSeconds);
    value.recordedAt = value.timestamp;
    value.source = source;
    value.kind = kind;
    value.sourceHash = "hash";
    return value;
}

// A quick note typed at `unixSeconds`, with no origin: the store numbers it
// as this Mac's own.
inline RawEvent noteEvent(double unixSeconds, std::optional<std::string> text = std::nullopt) {
    RawEvent value = eventAt(unixSeconds, RawEventSource::manual, RawEventKind::quickCapture);
    value.payload.text = std::move(text);
    return value;
}

// A location update at `unixSeconds`.
inline RawEvent locatedEvent(double unixSeconds, double latitude, double longitude) {
    RawEvent value = eventAt(unixSeconds, RawEventSource::location, RawEventKind::locationUpdate);
    value.payload.latitude = latitude;
    value.payload.longitude = longitude;
    return value;
}

// A store file of this Mac's at `url` that a newer version wrote: this build
// refuses it and leaves the store closed.
inline void writeNewerStoreFile(const std::filesystem::path &url) {
    V2Store newer(url, kMac);
    ASSERT_NE(newer.db(), nullptr);
    exec(newer.db(), "PRAGMA user_version = 3");
}

// A store of this Mac's, opened before each test in
// <test home>/<area>/<test name>, emptied first.
class V2StoreFixture : public ::testing::Test {
protected:
    explicit V2StoreFixture(std::string area) : area_(std::move(area)) {}

    void SetUp() override {
        folder_ = ZurevEdaveTest::freshTestFolder(area_);
        store_ = std::make_unique<ZurevEdaveMac::V2Store>(folder_ / "tavik-v2.db", kMac);
        ASSERT_NE(store_->db(), nullptr) << store_->lastError().value_or("");
    }

    sqlite3 *db() { return store_->db(); }
    std::string syncState(const std::string &key) {
        return single(db(), "SELECT value FROM sync_state WHERE key = '" + key + "'");
    }
    void setSyncState(const std::string &key, const std::string &value) {
        exec(db(), "INSERT OR REPLACE INTO sync_state(key, value) VALUES ('" + key + "', '" + value + "')");
    }
    std::string count(const std::string &table) { return single(db(), "SELECT COUNT(*) FROM " + table); }

    std::vector<ZurevEdaveCore::StateOperation> operationsOfType(std::string_view type) {
        std::vector<ZurevEdaveCore::StateOperation> result;
        for (auto &operation : store_->allStateOperations())
            if (operation.operationType == type) result.push_back(operation);
        return result;
    }

    // Another device's operation, stored as an import would store it.
    void insertForeignOperation(const TavikDeviceID &actor, std::int64_t sequence, const std::string &target,
                                const std::string &field, std::string_view type, const std::string &payload,
                                std::int64_t millis = kFuture) {
        sqlite3_stmt *statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db(),
                                     "INSERT INTO state_operations VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, "
                                     "'{\"operationSequences\":{},\"sequences\":{}}', 0)",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(statement, 1, ZurevEdavePlatform::Uuid::random().uuidString().c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, actor.rawValue.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 3, sequence);
        sqlite3_bind_int64(statement, 4, millis);
        sqlite3_bind_text(statement, 5, target.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 6, field.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 7, std::string(type).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(statement, 8, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db());
        sqlite3_finalize(statement);
    }

    std::filesystem::path folder_;
    std::unique_ptr<ZurevEdaveMac::V2Store> store_;

private:
    std::string area_;
};

}  // namespace V2StoreTest
