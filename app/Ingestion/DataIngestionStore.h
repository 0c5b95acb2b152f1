#pragma once

// The one ingestion store of the process: the daily capture settings, the last
// capture's record and status texts, and the daily schedule. Once a day at the
// chosen time (and whenever asked) a capture run reads the phone export, the
// phone data replicated into the fact store, today's browser history, today's
// notes and the Mac's screen time, builds the day's DailyCaptureRecord, seals
// it, hands it to the legacy database and the diary store and may start the
// day's automatic AI analysis. Confined to the main thread; reading the
// browser and notes databases, writing the phone history and the run's writes
// of the day (record file, snapshot event, legacy database, purge) run on a
// worker thread one at a time while the main thread stays free.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include "app/Ingestion/ChromeHistoryReader.h"
#include "app/Domain/RawEvent.h"
#include "app/Ingestion/DailyAnalysisRunner.h"
#include "app/Models/DailyCaptureRecord.h"
#include "app/Models/IngestedUserData.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"

class QTimer;

namespace ZurevEdaveMac {

class ActivityStore;
class AppDatabase;
class V2Store;
class ZazarStore;

// Retention values are whole days; 0 or less keeps everything; above 3650
// counts as 3650.
namespace RetentionPolicy {
inline constexpr int maximumDays = 3650;
// True exactly when the requested period is shorter than the current one.
bool requiresConfirmation(int currentDays, int requestedDays);
}  // namespace RetentionPolicy

class DataIngestionStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view errorDomain = "ZurevEdaveMac.ingestion";
    static constexpr int exportNotJsonCode = 20;
    static constexpr int databaseRefusedCode = 21;
    static constexpr int noStorageFolderCode = 30;
    static constexpr std::string_view exportFileName = "tavik-diary-user-data.json";
    // The phone export is refused above this size, unread.
    static constexpr std::size_t exportByteLimit = std::size_t{64} << 20;
    // Where the sync controller keeps the shared replication folder the user
    // chose (a folder bookmark); the phone writes its export there.
    static constexpr std::string_view syncFolderBookmarkKey = "tavik.sync.directory.bookmark.v1";
    static constexpr std::string_view recordFileName = "daily-capture.bin";
    static constexpr std::string_view legacyRecordFileName = "health-snapshot.bin";
    static constexpr int checkIntervalSeconds = 60;
    static constexpr double captureWindowSeconds = 7200;
    // The source of a quick note that reached the fact store as an event.
    static constexpr std::string_view replicatedNoteSource = "Tavik Zazar 事件";

    // The phone export as one capture run read it.
    struct ExportRead {
        IngestedUserData data;
        std::optional<std::string> warning;
    };

    // Everything the store would otherwise take from the process. Tests
    // replace what they need; the application passes only the fact store.
    struct Environment {
        V2Store *v2Store = nullptr;                                  // created on first use when null
        AppDatabase *database = nullptr;                             // AppDatabase::shared() when null
        std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults;  // UserDefaults::standard() when null
        // The folder holding "ZurevEdaveMac"; Paths::applicationSupport() when absent.
        std::optional<std::filesystem::path> applicationSupport;
        // The folder of the application ("bundle"); the executable's folder when absent.
        std::optional<std::filesystem::path> bundleFolder;
        std::function<ZurevEdavePlatform::Date()> clock;              // Date::now when empty
        std::function<ChromeHistoryReader::ReadResult()> readChrome;  // readTodaysVisits when empty
        std::function<std::vector<DailyNoteEntry>()> readNotes;       // readTodaysNotes when empty
        // readIOSExport when empty; called on the worker thread.
        std::function<ExportRead(const std::optional<std::filesystem::path> &, ZurevEdavePlatform::Date)> readExport;
    };

    explicit DataIngestionStore(V2Store *v2Store = nullptr, QObject *parent = nullptr);
    explicit DataIngestionStore(Environment environment, QObject *parent = nullptr);
    ~DataIngestionStore() override;

    // MARK: Settings (each setter stores its "ingestion." key at once)

    bool enabled() const { return enabled_; }
    void setEnabled(bool value);
    int captureHour() const { return captureHour_; }
    void setCaptureHour(int value);
    int captureMinute() const { return captureMinute_; }
    void setCaptureMinute(int value);
    const std::optional<std::filesystem::path> &sourceURL() const { return sourceURL_; }
    void setSourceURL(const std::optional<std::filesystem::path> &value);
    const std::optional<std::filesystem::path> &exportURL() const { return exportURL_; }
    void setExportURL(const std::optional<std::filesystem::path> &value);
    bool collectsHealth() const { return collectsHealth_; }
    void setCollectsHealth(bool value);
    bool collectsChrome() const { return collectsChrome_; }
    void setCollectsChrome(bool value);
    bool collectsNotes() const { return collectsNotes_; }
    void setCollectsNotes(bool value);
    bool collectsScreenTime() const { return collectsScreenTime_; }
    void setCollectsScreenTime(bool value);
    int retentionDays() const { return retentionDays_; }
    void setRetentionDays(int value);

    // MARK: Published state

    const std::optional<std::string> &lastCaptureDate() const { return lastCaptureDate_; }
    const std::optional<DailyCaptureRecord> &dailyRecord() const { return dailyRecord_; }
    const std::optional<ZurevEdavePlatform::Date> &lastIngestedAt() const { return lastIngestedAt_; }
    const std::optional<ZurevEdavePlatform::Date> &lastSourceModifiedAt() const { return lastSourceModifiedAt_; }
    const std::string &sourceHash() const { return sourceHash_; }
    const std::string &lastStatus() const { return lastStatus_; }
    // Settings pages also write the status line ("数据源设置已更新。").
    void setLastStatus(const std::string &text);
    const std::optional<std::string> &lastError() const { return lastError_; }
    bool isRunning() const { return isRunning_; }
    const std::optional<std::string> &exportMessage() const { return exportMessage_; }
    // "%02d:%02d" of the capture time.
    std::string captureTimeLabel() const;

    // MARK: Wiring, schedule and captures

    // Keeps the three neighbours weakly (any of them may be null), stores an
    // already loaded record in the legacy database again and hands it to the
    // diary store. A runner that is a QObject is dropped when it is destroyed;
    // any other must outlive the store or be attached anew.
    void attach(ZazarStore *store, ActivityStore *activity, DailyAnalysisRunner *ai);
    // Starts the schedule and captures at once (with the AI analysis only when
    // the schedule is on, today's capture time has passed and today's analysis
    // has not run).
    void start();
    // Stops the schedule and cancels a running capture.
    void stop();
    // (Re)creates or removes the 60-second check according to `enabled`.
    void restartSchedule();
    bool hasSchedule() const;
    // One tick of the schedule.
    void checkCaptureTime();
    // Starts one capture run unless one is running. `written` runs once the
    // run that is going on or starting has stored its day (or ended without);
    // never before this call has returned.
    void captureNow(bool runsAIAnalysis, std::function<void()> written = {});
    // Chooses the phone export file and captures at once.
    void connectSource(const std::filesystem::path &url);

    // MARK: Retention, export and hand-offs

    // Queued on the capture's worker, ahead of any later step of a capture:
    // the window's thread never waits for the legacy database's lock.
    void saveToDatabase(const DailyCaptureRecord &record);
    void applyToStore();
    // The purge of the days past retention, on the capture's worker; the
    // status tells the days kept (unless a capture is running), and `done`
    // hears whether anything was purged.
    void pruneRetention(std::function<void(bool)> done = {});
    void setExportPath(const std::filesystem::path &url);
    void clearExportPath();
    void exportDailyRecord();
    // "data/ios-user-data.json" beside the application's folder when that
    // "data" folder exists.
    std::optional<std::filesystem::path> projectExportURL() const;

    // MARK: The daily capture record and its file

    static DailyCaptureRecord buildDailyRecord(const std::string &date, const IngestedUserData &ios,
                                               const std::vector<ChromeVisit> &chrome,
                                               const std::vector<DailyNoteEntry> &notes,
                                               const std::optional<ScreenTimeSnapshot> &screen,
                                               ZurevEdavePlatform::Date now = ZurevEdavePlatform::Date::now());
    static std::string generateMixedOverview(std::optional<std::int64_t> mood, std::optional<double> sleep,
                                             std::optional<std::int64_t> steps,
                                             const std::vector<ChromeVisit> &chromeVisits,
                                             const std::vector<DailyNoteEntry> &notes,
                                             const std::optional<ScreenTimeSnapshot> &screen);
    // "<support>/ZurevEdaveMac/Ingestion/daily-capture.bin"; creates the folder.
    std::optional<std::filesystem::path> dataURL() const;
    // "health-snapshot.bin" in the same folder; creates nothing.
    std::optional<std::filesystem::path> legacyDataURL() const;
    // Seals one record into "daily-capture.bin"; throws on failure.
    void persist(const DailyCaptureRecord &record);
    // Appends the record's snapshot event unless the last one this device
    // stored for the day holds the same figures and source hash.
    void persistV2Snapshot(const DailyCaptureRecord &record, const std::string &sourceHash);

    // MARK: The phone export

    // "tavik-diary-user-data.json" in the shared replication folder the user
    // chose for sync; nothing while none is chosen (or its bookmark no longer
    // leads to a folder).
    std::optional<std::filesystem::path> defaultSource() const;
    void refreshSourceMetadata();
    // The phone export at `source` read through the guarded reader (a regular
    // file of at most exportByteLimit bytes) and cleaned; nothing and no
    // warning when no source is set or nothing is there. Never throws: a file
    // that cannot be read or is not a JSON object gives empty data and the
    // capture's warning. Runs on any thread.
    static ExportRead readIOSExport(const std::optional<std::filesystem::path> &source,
                                    ZurevEdavePlatform::Date syncedAt);
    // The file's parsed top-level object cleaned into phone data; never fails.
    static IngestedUserData cleanIOSPayload(const ZurevEdavePlatform::Json &payload, ZurevEdavePlatform::Date syncedAt);
    // The same cleaning read straight from the export's text, one element at
    // a time. `isObject` is false (and the data empty) when the text is JSON
    // but not an object; invalid JSON throws JsonError.
    static IngestedUserData cleanIOSExport(std::string_view text, ZurevEdavePlatform::Date syncedAt, bool &isObject);
    // A note's creation time: ISO 8601 with or without fractional seconds,
    // "yyyy-MM-dd HH:mm:ss" local, or a bare day key meaning its noon.
    static std::optional<ZurevEdavePlatform::Date> parseDate(const ZurevEdavePlatform::Json *value);
    // ISO 8601 date and time with a zone designator and no fraction.
    static std::optional<ZurevEdavePlatform::Date> parseISODate(std::string_view text);
    // Day key, "-" and the first 16 hex digits of SHA-256("<day>|<text>").
    static std::string stableNoteID(const std::string &date, const std::string &text);
    // The day key of a moment in the named zone (the current one when absent or unknown).
    static std::string localDayKey(ZurevEdavePlatform::Date moment,
                                   const std::optional<std::string> &timezoneIdentifier);
    // The cleaned export data with the phone data of the fact store laid over it.
    IngestedUserData replicatedIOSUserData(const IngestedUserData &data);
    // The same from a given fact store: safe on the worker, as the store locks.
    static IngestedUserData replicatedIOSUserData(V2Store &store, const IngestedUserData &data);

    // MARK: The automatic daily analysis

    // Organises the day's timeline, writes its daily report and proposes
    // memory candidates, then marks the day; reports through lastStatus.
    // `finished` runs when it has ended (at once when it does not start).
    void runAutomaticDailyAnalysis(const DailyCaptureRecord &record, std::function<void()> finished = {});
    bool isAnalysisInFlight() const { return analysisInFlight_; }

    V2Store &v2Store();

Q_SIGNALS:
    // Any published value changed.
    void changed();

private:
    struct CaptureRun;

    ZurevEdavePlatform::Date now() const;
    // The snapshot event of the same day this device stored last, if any.
    static std::optional<RawEvent> lastOwnSnapshot(V2Store &store, const RawEvent &snapshot);

    // The writes of a capture, each made ready on the main thread from what
    // only it may read (settings, clock, attached neighbours) and then run on
    // any thread; the public write functions run them in place.
    struct SnapshotRefusal {
        std::optional<std::string> error;  // the fact store's own text, if it gave one
    };
    // Seals a record into the record file; throws like persist.
    std::function<void(const DailyCaptureRecord &)> recordWrite() const;
    // Stores the record's snapshot event unless it would say nothing new; a
    // refusal comes back. Empty when the record holds no figure.
    std::function<std::optional<SnapshotRefusal>()> snapshotWrite(const DailyCaptureRecord &record,
                                                                  const std::string &sourceHash);
    // Saves a record of `day` with the day's live sessions as they are now.
    std::function<bool(const DailyCaptureRecord &)> databaseSave(const std::string &day) const;
    // Purges what the retention period no longer keeps; empty without a period.
    std::function<bool()> retentionPurge() const;
    void showSnapshotRefusal(const SnapshotRefusal &refusal);
    void showRetention(int days);
    // The attached neighbours while they live; null otherwise.
    IngestionActivitySource *activity() const;
    DailyAnalysisRunner *ai() const;
    ZurevEdavePlatform::UserDefaults &defaults() const;
    AppDatabase &database() const;
    std::optional<std::filesystem::path> ingestionFolder(bool create) const;
    std::string dayKey(ZurevEdavePlatform::Date date) const;
    bool isPastCaptureTime(ZurevEdavePlatform::Date date) const;
    ZurevEdavePlatform::Date isCaptureTimeToday(ZurevEdavePlatform::Date date) const;
    void loadSettings();
    // The user's own choice of export file, while a file is there.
    std::optional<std::filesystem::path> chosenSource() const;
    void loadPersistedRecord();

    // The capture run, step by step (continuations resumed on the main thread).
    void captureDaily(const std::shared_ptr<CaptureRun> &run);
    void captureAfterExport(const std::shared_ptr<CaptureRun> &run);
    void captureAfterHistory(const std::shared_ptr<CaptureRun> &run);
    void captureAfterChrome(const std::shared_ptr<CaptureRun> &run);
    void captureAfterNotes(const std::shared_ptr<CaptureRun> &run);
    void captureAfterWrites(const std::shared_ptr<CaptureRun> &run);
    void finishCapture(const std::shared_ptr<CaptureRun> &run, std::optional<std::string> failure, bool cancelled);
    // Runs and forgets what waited for the current capture's writes.
    void releaseCaptureWaiters();
    // Runs `work` on the worker thread, then `then` on the main thread.
    void inBackground(std::function<void()> work, std::function<void()> then);
    void analysisStep(const std::shared_ptr<DailyAnalysisEvidence> &evidence, const DailyCaptureRecord &record,
                      std::function<void()> finished);

    // Assigns a setting and stores it under its key at once.
    template <class T>
    void storeSetting(T &field, T value, const char *key);
    void setStatus(std::string text);
    void setError(std::optional<std::string> text);
    void setRunning(bool value);
    // `status` followed by every source the last run refused, so that no
    // later step's text hides a refusal.
    std::string withRefusals(std::string status) const;

    Environment environment_;
    std::unique_ptr<V2Store> ownedV2Store_;

    bool enabled_ = true;
    int captureHour_ = 22;
    int captureMinute_ = 30;
    std::optional<std::filesystem::path> sourceURL_;
    std::optional<std::filesystem::path> exportURL_;
    bool collectsHealth_ = true;
    bool collectsChrome_ = true;
    bool collectsNotes_ = true;
    bool collectsScreenTime_ = true;
    int retentionDays_ = 0;
    // The record read at construction, handed to the database when the
    // capture starts rather than before the window is shown.
    std::optional<DailyCaptureRecord> recordToHandOn_;
    std::optional<std::string> lastCaptureDate_;
    std::optional<DailyCaptureRecord> dailyRecord_;
    std::optional<ZurevEdavePlatform::Date> lastIngestedAt_;
    std::optional<ZurevEdavePlatform::Date> lastSourceModifiedAt_;
    std::string sourceHash_;
    std::string lastStatus_ = "尚未采集";
    std::optional<std::string> lastError_;
    // The texts of the sources the current or last run refused, in the order
    // met; they stay named in its status and error to its end.
    std::vector<std::string> runRefusals_;
    bool isRunning_ = false;
    std::optional<std::string> exportMessage_;

    // The quick notes of the last capture's phone data that reached the fact
    // store as events and are filed under another day than the record's: the
    // diary files them under their own day.
    std::vector<IngestedQuickNote> notesOfOtherDays_;
    QPointer<ZazarStore> targetStore_;
    QPointer<ActivityStore> targetActivity_;
    DailyAnalysisRunner *targetAI_ = nullptr;
    // Set for a runner that is a QObject: its end ends targetAI_.
    QPointer<QObject> targetAIObject_;
    bool targetAIIsObject_ = false;

    QTimer *checkTimer_ = nullptr;
    std::shared_ptr<CaptureRun> ingestTask_;
    std::vector<std::function<void()>> captureWaiters_;
    bool analysisInFlight_ = false;
    // One worker: the background steps of a run never overlap.
    QThreadPool worker_;
};

}  // namespace ZurevEdaveMac
