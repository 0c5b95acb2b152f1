#pragma once

// The legacy ("compatibility") database of daily capture results:
// <store folder>/Database/tavik-zazar.db, a SQLCipher file keyed for the
// purpose "legacy-records-v1". One connection, used only while holding the
// database's serial lock, so a capture, an import and a purge never
// interleave. Writes are single BEGIN IMMEDIATE transactions; failures end as
// false or empty results, or as DatabaseCipherError from the snapshot
// operations.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Storage/LegacyDatabaseModels.h"
#include "app/Models/ActivitySession.h"
#include "app/Models/DailyCaptureRecord.h"
#include "app/Models/IngestedUserData.h"
#include "platform/Bytes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ZurevEdaveMac {

class AppDatabase {
public:
    using Body = std::function<bool(sqlite3 *)>;
    using Binder = std::function<void(sqlite3_stmt *)>;
    using RowReader = std::function<void(sqlite3_stmt *)>;

    // The one instance the application uses, at the default location.
    static AppDatabase &shared();

    // Opens (creating and migrating the tables) the file at the given
    // location, or at the default location without one.
    explicit AppDatabase(std::optional<std::filesystem::path> databaseURL = std::nullopt);
    ~AppDatabase();
    AppDatabase(const AppDatabase &) = delete;
    AppDatabase &operator=(const AppDatabase &) = delete;

    // BEGIN IMMEDIATE, the body, COMMIT; a body that returns false or a failed
    // COMMIT rolls back. False when not open.
    bool transaction(const Body &body);
    // One statement inside a transaction body: true when it ran to completion.
    bool execute(const std::string &sql, const Binder &bindings, sqlite3 *database);

    // An encrypted copy of the open database.
    ZurevEdavePlatform::Bytes encryptedSnapshot();
    // Throws unless the bytes are a database that the legacy key opens.
    void validateEncryptedSnapshot(const ZurevEdavePlatform::Bytes &snapshot);
    // Closes the connection, puts the snapshot in place and reopens.
    void restoreEncryptedSnapshot(const ZurevEdavePlatform::Bytes &snapshot);
    // Reopens when the file at `url` is this database's file.
    void reopenAfterFileReplacementIfNecessary(const std::filesystem::path &url);

    // Daily capture records, history import and queries.
    bool saveDailyCapture(const DailyCaptureRecord &record, const std::vector<ActivitySession> &sessions,
                          bool collectedChrome, bool collectedNotes, bool collectedHealth, bool collectedScreenTime);
    bool upsertDailyRecord(const DailyCaptureRecord &record, std::optional<std::int64_t> moodScore,
                           std::optional<double> sleepHours, std::optional<std::int64_t> exerciseSteps,
                           std::optional<std::int64_t> screenTimeMinutes, std::int64_t chromeCount,
                           std::int64_t notesCount, std::int64_t sessionCount, std::int64_t quickCaptureCount,
                           sqlite3 *database);
    std::optional<DBDailyRecord> existingDailyRecord(const std::string &date, sqlite3 *database);
    void saveIOSHistory(const IngestedUserData &data, const std::optional<std::string> &excluding);
    std::vector<ChromeVisit> chromeVisits(const std::string &day);
    std::vector<DBAIResult> queryAIResults(const std::string &startDate, const std::string &endDate);
    bool purgeData(const std::string &before);

private:
    friend struct AppDatabaseTestAccess;

    std::optional<std::filesystem::path> databasePath();
    void open();
    void configureConnection();
    void createTables();
    void migrateTables();
    bool addColumnIfMissing(const std::string &column, const std::string &definition, const std::string &table,
                            sqlite3 *database);
    void query(const std::string &sql, const Binder &bindings, const RowReader &read);

    std::optional<std::string> lastError();
    void setLastError(std::optional<std::string> text);

    sqlite3 *db_ = nullptr;
    std::mutex queue_;  // serialises every use of db_ after the initial open
    std::mutex lastErrorLock_;
    std::optional<std::string> lastErrorStorage_;
    std::optional<std::filesystem::path> configuredDatabaseURL_;
};

}  // namespace ZurevEdaveMac
