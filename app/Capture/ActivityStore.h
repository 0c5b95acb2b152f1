#pragma once

// The live recorder of what the user does on this computer. It follows the
// frontmost application through the workspace, keeps the running session,
// and when the user switches away, the machine sleeps, the screens sleep or
// the session is switched away, closes it, cuts it at local midnights and
// stores the pieces: in memory, in the sealed day files and as evidence in the
// fact store. It also samples window titles, honours a nightly pause window,
// runs the automatic sync, applies the user's categories, replicates quick
// notes, restores a backup's sessions and answers the pages' questions.
//
// Main thread only. Status reaches the user through storageSummary().

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "app/Capture/ActivityDayFiles.h"
#include "app/Capture/ActivityFusionEngine.h"
#include "app/Capture/WindowTitleSampling.h"
#include "app/Capture/Workspace.h"
#include "app/Domain/RawEvent.h"
#include "app/Capture/IngestionActivitySource.h"
#include "app/Capture/QuickCaptureHandover.h"
#include "app/Models/ActivitySession.h"
#include "app/Models/DailyCaptureRecord.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "platform/Date.h"
#include "platform/UserDefaults.h"

class QTimer;

namespace ZurevEdaveMac {

class ActivityDayFileWriter;

class V2Store;

// A restore that cannot start: the activity folder is unavailable.
class ActivityRestoreError : public std::runtime_error {
public:
    static constexpr const char *domain = "ZurevEdaveMac";
    static constexpr int code = 21;
    using std::runtime_error::runtime_error;
};

// The sync controller as the automatic sync timer drives it.
class AutomaticSyncTarget {
public:
    virtual ~AutomaticSyncTarget() = default;
    // The chosen replication folder's name; absent while none is chosen.
    virtual std::optional<std::string> folderName() const = 0;
    // One sync run (a request during a run is served once afterwards).
    virtual void synchronize() = 0;
};

// A place visit shown as a timeline row.
struct ActivityTimelinePlaceMarker {
    ZurevEdavePlatform::Uuid id;
    ZurevEdavePlatform::Date time;
    std::string title;
    std::string detail;
    std::optional<std::string> originDeviceID;
    friend bool operator==(const ActivityTimelinePlaceMarker &, const ActivityTimelinePlaceMarker &) = default;
};

// One application the user may give a category, with its recorded time.
struct CategoryAppOption {
    std::string bundleID;  // lower-cased
    std::string appName;
    double duration = 0;
    friend bool operator==(const CategoryAppOption &, const CategoryAppOption &) = default;
};

class ActivityStore : public QObject, public IngestionActivitySource {
    Q_OBJECT

public:
    struct Environment {
        std::optional<std::filesystem::path> activityDirectory;         // the default folder when absent
        std::shared_ptr<ZurevEdavePlatform::UserDefaults> preferences;  // the standard defaults when null
        V2Store *v2Store = nullptr;                                     // created on first use when null
        Workspace *workspace = nullptr;                                 // the system's when null
        std::function<ZurevEdavePlatform::Date()> clock;                // the system clock when empty
        // Makes the sync controller on first use; without one there is no sync.
        std::function<std::shared_ptr<AutomaticSyncTarget>(V2Store &)> makeSyncController;
        // Called on the day files' writer thread as each write begins.
        std::function<void()> dayFileWriteStarts;
    };

    static constexpr const char *enabledKey = "activity.enabled";
    static constexpr const char *capturesTitlesKey = "activity.capturesTitles";
    static constexpr const char *pauseEnabledKey = "activity.pauseScheduleEnabled";
    static constexpr const char *pauseStartKey = "activity.pauseStart";
    static constexpr const char *pauseEndKey = "activity.pauseEnd";
    static constexpr const char *categoryOverridesKey = "activity.categoryOverrides";

    static constexpr int titleSampleInterval = 25;  // seconds
    static constexpr int pauseCheckInterval = 60;   // seconds
    static constexpr int syncInterval = 300;        // seconds
    static constexpr int firstSyncDelayMs = 2000;
    // Room kept beyond the loaded year for the sessions of the days to come.
    static constexpr std::size_t spareSessions = 8192;

    explicit ActivityStore(Environment environment, QObject *parent = nullptr);
    ~ActivityStore() override;

    // Published state. The stored sessions of the year: a launch reads today's
    // day files at once and the rest on another thread; whatever needs more
    // than what is loaded waits for the rest (finishLoading).
    const std::vector<ActivitySession> &sessions() {
        finishLoading();
        return sessions_;
    }
    bool isTracking() const { return isTracking_; }
    const std::optional<ActivitySession> &activeSession() const { return activeSession_; }
    const std::optional<ZurevEdavePlatform::Date> &lastSavedAt() const { return lastSavedAt_; }
    const std::optional<std::string> &lastSavedApp() const { return lastSavedApp_; }
    bool capturesTitles() const { return capturesTitles_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    const std::string &storageSummary() const { return storageSummary_; }
    // Why the last session could not be written to its day file (the
    // folder cannot be made or used, the file cannot be written); cleared by
    // the next write that succeeds.
    const std::optional<std::string> &writeFailure() const { return writeFailure_; }
    // Waits for the day files' writes handed over so far and takes what they
    // came to: before the folder is replaced or removed, and at a quit.
    void flushDayFiles();
    bool pauseScheduleEnabled() const { return pauseScheduleEnabled_; }
    int pauseStartMinutes() const { return pauseStartMinutes_; }
    int pauseEndMinutes() const { return pauseEndMinutes_; }
    bool isCurrentlyPaused() const { return isCurrentlyPaused_; }
    std::string trackingSummary() const;

    // Recording.
    void startTracking(bool showPermissionPrompt);
    void stopTracking();
    void startSessionAfterWake();

    // Window titles.
    void setCapturesTitles(bool enabled);
    void refreshAccessibility();
    void requestAccessibilityPermission();
    void sampleActiveWindowTitle();
    bool isTitleSamplingScheduled() const;

    // Pause schedule.
    void setPauseSchedule(bool enabled, std::optional<int> startMinutes, std::optional<int> endMinutes);
    std::string pauseWindowLabel() const;
    void refreshPauseState();

    // Automatic sync; every call after the first does nothing.
    void startAutomaticSync();
    bool isAutomaticSyncScheduled() const;
    // One sync step: synchronize when a folder is chosen.
    void runAutomaticSyncStep();
    // The controller, made on first use; null without a factory.
    std::shared_ptr<AutomaticSyncTarget> syncSettingsStore();

    // Category overrides.
    std::optional<std::string> categoryOverride(const std::string &bundleID) const;
    void setCategoryOverride(const std::optional<std::string> &category, const std::string &bundleID);
    // The applications by recorded time, longest first, at most `limit`.
    // Every stored session of the year is summed on a worker, after the
    // launch's read of the earlier days has joined and again after every
    // change of the sessions: none until the first sum arrives, then the
    // last one while the next is made. categoryAppOptionsChanged() tells an
    // arrival.
    std::optional<std::vector<CategoryAppOption>> categoryAppOptions(std::size_t limit);
    bool isSummingCategoryAppOptions() const { return categoryOptionsSumming_.has_value(); }
    // The sum's copy of the sessions is made a slice per turn of the event
    // loop: how many sessions the pending sum has copied so far.
    static constexpr std::size_t categorySliceSessions = 4096;
    std::size_t categoryOptionsCopied() const { return categoryParts_ ? categoryParts_->size() : 0; }

    // Evidence.
    void rebuildV2EvidenceAfterRestore();
    void clearActivity();

    // Quick notes. `filedDay` is the day the note is filed under; an event
    // for a note filed under another day than the one it was written on
    // carries that day.
    bool replicateQuickCapture(const QuickCapture &capture, const std::optional<std::string> &filedDay = std::nullopt);
    bool tombstoneQuickCapture(const QuickCapture &capture);
    // The notes among `captures` whose event is stored under the note's id
    // (the first test replicateQuickCapture makes), in one read of those not
    // found stored at an earlier call.
    std::set<ZurevEdavePlatform::Uuid> quickCapturesStoredUnderTheirIDs(const std::vector<QuickCapture> &captures);
    static constexpr std::string_view storedNoteMarksKey = "quickCapture.storedMarks";
    // Hands a batch of notes over in one transaction: each note's event
    // (unless known stored) and its shared record, leaving out the notes
    // `skip` names when asked inside the transaction. The ids handed over
    // whole. Safe on a worker thread: it touches only the fact store.
    std::set<ZurevEdavePlatform::Uuid> replicateQuickCaptures(
        const std::vector<QuickCaptureHandover> &notes,
        const std::function<bool(const ZurevEdavePlatform::Uuid &)> &skip);
    bool generateDiagnosticTestEvent();
    // Throws TavikSyncStoreError.
    std::int64_t rebuildDiagnosticProjections();

    // Restore: replaces the whole activity folder with these sessions. Throws.
    void restoreBackup(const std::vector<ActivitySession> &sessions);

    // Queries.
    std::vector<ActivitySession> liveSessions(ZurevEdavePlatform::Date day) override;
    // Every session between the two moments, cut to them, by start: this
    // computer's stored and running ones and other devices' from the fact store.
    std::vector<ActivitySession> sessions(ZurevEdavePlatform::Date from, ZurevEdavePlatform::Date to);
    // The same without other devices' sessions and unsorted: read from memory
    // alone, for work on another thread that reads the rest itself.
    std::vector<ActivitySession> localSessionCopies(ZurevEdavePlatform::Date from, ZurevEdavePlatform::Date to);
    // Other devices' sessions between the two moments, cut to them, as the
    // fact store `facts` holds their events (this device is `localDevice`).
    // Safe on any thread over a store of that thread's own (a reader).
    static std::vector<ActivitySession> otherDeviceSessions(V2Store &facts, const std::string &localDevice,
                                                            ZurevEdavePlatform::Date from, ZurevEdavePlatform::Date to);
    // This computer's copies and other devices' sessions as `sessions` gives
    // them: recordable ones only, by start.
    static std::vector<ActivitySession> joinedSessions(std::vector<ActivitySession> local,
                                                       std::vector<ActivitySession> others);
    std::vector<ActivitySession> allSessionsIncludingActive();
    // The same sessions, only those reaching into `interval` (not cut to it).
    std::vector<ActivitySession> localSessionsIncludingActive(const ZurevEdavePlatform::DateInterval &interval);
    std::optional<ScreenTimeSnapshot> screenTimeSnapshot() override;
    FusedDayStats dayStats(const std::vector<ZazarEntry> &entries, ZurevEdavePlatform::Date date);
    // The figures of the `days` days up to `around`; the days and the range
    // come without their sessions (no reader of a range lists them).
    FusedRangeStats summary(const std::vector<ZazarEntry> &entries, int days, ZurevEdavePlatform::Date around);
    // The day figures kept for dayStats and summary: at most both periods of
    // 365 days and a month, and of those at most a week with their sessions;
    // the least recently asked go first.
    static constexpr std::size_t dayStatsKeptDays = 2 * 365 + 31;
    static constexpr std::size_t dayStatsKeptWithSessions = 7;
    std::size_t dayStatsCacheSize() const { return dayStatsCache_.size(); }
    // A page was left: the figures kept for the days it showed go, but for
    // today's, which the next page and every session switch ask for again.
    void releaseDayStats();
    std::size_t dayStatsCachedWithSessions() const;
    // The days of `summary`: the key and the start of each of the `days` days up to `around`.
    static std::vector<std::pair<std::string, ZurevEdavePlatform::Date>> rangeDays(
        int days, ZurevEdavePlatform::Date around, const ZurevEdavePlatform::Calendar &calendar);
    // The running session as it counts on the day of `interval`, in whole
    // seconds; empty when it does not reach into it.
    std::string runningFingerprint(const ZurevEdavePlatform::DateInterval &interval, ZurevEdavePlatform::Date now) const;
    static std::string pipelineFingerprint(const std::optional<ZazarEntry> &entry);
    static std::string pipelineFingerprint(const ZazarEntry *entry);
    // Moves on whenever the stored sessions change (a closed session, a load,
    // a restore, a category change, a clear): caches of a day's views key on it.
    std::uint64_t sessionsRevision() const { return sessionsRevision_; }
    // Moves on for one day (a key "yyyy-MM-dd") whenever its stored sessions
    // may have changed: a session stored on it, or all of them replaced or
    // relabelled. A day's figures key on it, so a new session leaves the
    // figures of every other day as they are.
    std::uint64_t dayRevision(const std::string &dayKey) const;
    // False while the days before `from` are still being read after the launch.
    bool hasLoaded(ZurevEdavePlatform::Date from) const { return !backgroundLoad_ || !(from < loadedFrom_); }
    // Copies of the stored sessions reaching into `interval` (not cut to it),
    // by start, for work on another thread. Waits for the days not loaded yet.
    std::vector<ActivitySession> storedSessionCopies(const ZurevEdavePlatform::DateInterval &interval);
    // What the day's live sessions are made of: equal keys, equal sessions.
    struct LiveDayKey {
        ZurevEdavePlatform::Date date;
        ZurevEdavePlatform::DateInterval interval;
        std::size_t stored = 0;                  // the digest of the day's stored sessions
        std::optional<ActivitySession> running;  // only when it reaches into the day, ending now
        friend bool operator==(const LiveDayKey &, const LiveDayKey &) = default;
    };
    LiveDayKey liveDayKey(ZurevEdavePlatform::Date day);
    std::vector<ActivityTimelinePlaceMarker> locationMarkers(ZurevEdavePlatform::Date day);

    // The fact store's activity and episode rows are brought up to the loaded
    // sessions after the launch, a few milliseconds per event-loop turn: only
    // the days whose sessions differ from what was last projected are written.
    // The check starts once every stored session is loaded; what was last
    // projected is read on a worker that waits at most a quarter of a second
    // for a lock held elsewhere, and asks again a second later while the store
    // is taken, so a store held by another process never holds the window.
    bool isCheckingProjection() const { return projectionCheck_.has_value() || isLoading(); }
    // The fact store may have missed writes (another process held it locked):
    // its days are compared with the day files again, as after a launch, and
    // what differs is written again. Nothing new starts while a check runs.
    void checkProjectionAgain();
    // Checks the days still waiting, now.
    void finishProjectionCheck();

    // True while the days before today are still being read after the launch.
    bool isLoading() const { return backgroundLoad_ != nullptr; }
    // Waits for them and joins them to the sessions, now (the store does so
    // by itself when they are read).
    void finishLoading();

    V2Store &v2Store();
    const std::optional<std::filesystem::path> &activityDirectory();

Q_SIGNALS:
    // Any published value changed.
    void changed();
    // Only the status line or the write failure changed: a day file's write
    // behind a switch landed or failed. The sessions are as they were.
    void storageChanged();
    // A sum of categoryAppOptions() arrived.
    void categoryAppOptionsChanged();

private:
    // Tells the pages of notes handed over in the background, at most once a
    // second: every batch's own announcement would rebuild them over and over.
    void announceHandOverSoon();
    std::shared_ptr<std::atomic<bool>> handOverAnnouncement_ = std::make_shared<std::atomic<bool>>(false);

    // Leaves the mark of a note found or written under its own id.
    void markStoredQuickCapture(const std::string &sourceHash);
    // Adds the marks not there yet, with one read and one write.
    void markStoredQuickCaptures(const std::vector<std::string> &marks);
    static RawEvent quickCaptureEvent(const QuickCapture &capture, const std::optional<std::string> &filedDay);
    // A day's statistics with what they were made of: the imported day, the
    // stored sessions (their digest, known good for one revision), the running
    // session in whole seconds and the time zone.
    struct CachedDayStats {
        std::string pipeline;
        std::string running;
        std::string timeZone;
        std::size_t storedDigest = 0;
        std::uint64_t revision = 0;
        // False for a day made for a range: its figures only, without the
        // day's sessions, so a year of days does not hold a copy of them all.
        bool withSessions = false;
        FusedDayStats stats;
        std::uint64_t lastAsked = 0;
    };
    // The launch's check of the projected days, from one day key onwards.
    struct ProjectionCheck {
        std::string nextDay;  // the first day key not yet checked
        // As the fact store held them; nothing until the worker has read them.
        std::optional<std::map<std::string, std::string>> digests;
        std::size_t failedDays = 0;
        std::size_t quarantinedFiles = 0;
        std::string loadSummary;  // the status text the load left
        std::uint64_t generation = 0;
        // The days the load trimmed at the year's edge, as the launch before loaded them.
        std::map<std::string, std::vector<ActivitySession>> trimmedDays;
    };

    ZurevEdavePlatform::Date now() const;
    void publish();

    // Lifecycle.
    void registerObservers();
    void removeObservers();
    void handleActivation(const RunningApplication &application);
    void handleDeactivation(const RunningApplication &application);
    void handleTermination(const RunningApplication &application);
    void switchTo(const RunningApplication &application);
    std::optional<ActivitySession> newSession(const RunningApplication &application);
    void closeActiveSession();
    std::vector<ActivitySession> splitAtDayBoundary(const ActivitySession &session) const;
    void appendSegments(const std::vector<ActivitySession> &segments);
    void loadStoredSessions();
    // Before a question that reaches back to `from`: the days before today loaded.
    void waitForSessionsFrom(ZurevEdavePlatform::Date from);
    // The sessions the background read brought, joined to those kept meanwhile.
    struct BackgroundLoad;
    void joinLoadedSessions(BackgroundLoad &load, std::size_t quarantinedFiles);
    void startProjectionCheck(std::size_t quarantinedFiles, const std::string &loadSummary,
                              std::map<std::string, std::vector<ActivitySession>> trimmedDays = {});
    // The session handed to the day files' writer (its evidence is written
    // by the caller); false when there is no folder to write it to.
    bool persistDayFile(const ActivitySession &session);
    // What the writes made since the last call came to, in the status line.
    void takeDayFileOutcomes();
    std::string savedSummary() const;

    // Sessions by day: sessions_ is kept in start order, so a day is one run of it.
    // The positions [first, last) of the sessions whose start has the day key.
    std::pair<std::size_t, std::size_t> dayRange(const std::string &dayKey, std::size_t from = 0) const;
    // Inserts after every stored session starting at or before it.
    void insertByStart(const ActivitySession &session);
    void sessionsReplaced();

    // Projection.
    std::string projectionTimeZone() const;
    // One transaction: the day's evidence (missing events) when asked, its rows and digest.
    bool projectDay(const std::string &dayKey, const std::vector<ActivitySession> &day, bool withEvidence);
    // After the day's sessions changed from `previous`: only the rows that
    // differ when the stored digest says the store holds `previous`'s rows,
    // else the whole day. Inside the caller's transaction.
    // `previousDigest`: the day digest of `previous` when already known;
    // `digest`, when given, receives the digest stored for the day.
    bool reprojectDay(const std::string &dayKey, const std::vector<ActivitySession> &previous,
                      const std::string *previousDigest = nullptr, std::optional<std::string> *digest = nullptr);
    // The digests the last switch stored for its days, as of sessionsRevision_
    // `revision`: while nothing changed since, they are the next switch's
    // days as they were, and a busy day is not hashed twice at every switch.
    struct ProjectedDays {
        std::uint64_t revision = 0;
        std::string zone;
        std::map<std::string, std::string> digests;
    };
    std::optional<ProjectedDays> projectedDays_;
    // The digests of the check read on a worker, then its days checked here.
    struct ProjectionDigestsRead;
    void readProjectionDigests();
    void projectionDigestsRead(std::uint64_t generation, const ProjectionDigestsRead &read);
    void scheduleProjectionCheck();
    // Checks days until the budget is spent (negative: all of them).
    void continueProjectionCheck(double budgetSeconds);
    void endProjectionCheck();

    // Titles.
    void startTitleSampling();
    std::optional<std::string> currentTitle(const RunningApplication &application) const;
    std::optional<std::string> readWindowTitle(std::int64_t processIdentifier) const;
    void applySampledTitle(const std::optional<std::string> &title, ZurevEdavePlatform::Date sampledAt);
    void splitActiveSession(ZurevEdavePlatform::Date at, const std::string &windowTitle);

    // Pause.
    bool isWithinPauseWindow() const;
    void startPauseTimer();

    // Categories.
    void loadCategoryOverrides();
    std::string categoryOf(const ActivitySession &session) const;
    // The desktop entry's category where the names tell nothing (`category` is "other").
    std::string desktopFallback(const std::string &bundleID, std::string category) const;
    ActivitySession effectiveSession(ActivitySession session) const;
    void relabelSessions();

    // Evidence.
    // False (and the status says why) when the session's event was not stored.
    bool persistV2Evidence(const ActivitySession &session);
    // The current fact store error or "未知错误".
    std::string v2ErrorText();
    // The session's event when the store lacks it; a stored one stays (no status text).
    void ensureV2Evidence(const ActivitySession &session);
    // Tombstones this device's session events (except `keep`) and clears the
    // activity and episode rows.
    bool clearOwnActivityEvidence(const std::vector<ZurevEdavePlatform::Uuid> &keep);

    // Quick notes.
    std::optional<RawEvent> matchingQuickCaptureEvent(const QuickCapture &capture);

    // Queries.
    void sessionsChanged() {
        allDaysRevision_ = ++sessionsRevision_;
        dayRevisions_.clear();
    }
    // Only these days' stored sessions changed.
    void daysChanged(const std::set<std::string> &dayKeys);
    // Stored sessions overlapping the interval, by start (equal starts in stored order).
    std::vector<const ActivitySession *> storedSessions(const ZurevEdavePlatform::DateInterval &interval);
    const FusedDayStats &cachedDayStats(const std::vector<ZazarEntry> &entries, ZurevEdavePlatform::Date date);
    const FusedDayStats &cachedDayStats(const ZazarEntry *entry, const std::string &key, ZurevEdavePlatform::Date date,
                                        bool withSessions,
                                        const ZurevEdavePlatform::Calendar &calendar);
    std::vector<ActivitySession> synchronizedPhoneSessions(ZurevEdavePlatform::Date from, ZurevEdavePlatform::Date to);

    Environment environment_;
    std::shared_ptr<ZurevEdavePlatform::UserDefaults> preferences_;
    std::unique_ptr<V2Store> ownedV2Store_;
    V2Store *v2Store_ = nullptr;
    std::unique_ptr<Workspace> ownedWorkspace_;
    Workspace *workspace_ = nullptr;
    // What a title read on a worker reaches. The store's end waits for a
    // read under way and lets none begin after: the workspace it reads, and
    // the store its answer goes to, are never gone under it.
    struct TitleReads {
        std::mutex mutex;
        Workspace *workspace = nullptr;
    };
    std::shared_ptr<TitleReads> titleReads_ = std::make_shared<TitleReads>();
    bool directoryResolved_ = false;
    std::optional<std::filesystem::path> activityDirectory_;
    std::optional<std::string> directoryFailure_;
    std::optional<std::string> writeFailure_;
    // The status line as the last switch left it, while its day files are written.
    std::optional<std::string> awaitedSummary_;

    std::vector<ActivitySession> sessions_;
    bool isTracking_ = false;
    std::optional<ActivitySession> activeSession_;
    std::optional<ZurevEdavePlatform::Date> lastSavedAt_;
    std::optional<std::string> lastSavedApp_;
    bool capturesTitles_ = false;
    bool accessibilityGranted_ = false;
    std::string storageSummary_ = "尚未开始 macOS 实时记录";
    bool pauseScheduleEnabled_ = false;
    int pauseStartMinutes_ = 1320;
    int pauseEndMinutes_ = 420;
    bool isCurrentlyPaused_ = false;

    std::uint64_t sessionsRevision_ = 0;
    // The revision of the last change of every day, and of the days changed since.
    std::uint64_t allDaysRevision_ = 0;
    std::map<std::string, std::uint64_t> dayRevisions_;
    // The digests of the last days' stored sessions, each at the revision it was taken.
    struct StoredDigest {
        ZurevEdavePlatform::DateInterval interval;
        std::uint64_t revision = 0;
        std::size_t digest = 0;
    };
    std::vector<StoredDigest> storedDigests_;
    // The last sum of the applications' times with the sessions' revision it
    // was made of, and the revision of a sum under way.
    std::vector<CategoryAppOption> categoryOptions_;
    std::optional<std::uint64_t> categoryOptionsRevision_;
    std::optional<std::uint64_t> categoryOptionsSumming_;
    struct CategoryPart {
        std::string bundleID, appName;
        double seconds;
    };
    std::shared_ptr<std::vector<CategoryPart>> categoryParts_;
    void sumCategoryOptions();
    void copyCategoryParts();
    // At least the longest stored session's length: a session starting this
    // long before an interval may still reach into it.
    double longestStored_ = 0;
    std::optional<ProjectionCheck> projectionCheck_;
    std::unique_ptr<BackgroundLoad> backgroundLoad_;
    // The start of the first day loaded at once; earlier days come with the background read.
    ZurevEdavePlatform::Date loadedFrom_;
    std::size_t quarantinedAtLaunch_ = 0;
    std::uint64_t projectionGeneration_ = 0;
    // The worker's wait for a lock held elsewhere, and the pause before it asks a taken store again.
    static constexpr int projectionReadBusyMilliseconds = 250;
    static constexpr int projectionReadRetryMilliseconds = 1000;
    std::map<std::string, CachedDayStats> dayStatsCache_;
    std::uint64_t dayStatsAsked_ = 0;
    // Keeps the cache within its bounds, never dropping `keep`.
    void boundDayStatsCache(const std::string &keep);
    std::vector<QMetaObject::Connection> observers_;
    QTimer *pauseTimer_ = nullptr;
    QTimer *titleTimer_ = nullptr;
    QTimer *syncTimer_ = nullptr;
    std::optional<WindowTitleSampling::Pending> titleSamplePending_;
    std::map<std::string, std::string> categoryOverrides_;
    std::shared_ptr<AutomaticSyncTarget> syncSettingsStore_;
    // Writes the day files behind the switches. Declared last, so it is gone
    // before anything its outcomes reach.
    std::unique_ptr<ActivityDayFileWriter> dayFileWriter_;
};

}  // namespace ZurevEdaveMac
