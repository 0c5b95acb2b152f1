#pragma once

// The V2 fact store: one SQLCipher file ("tavik-v2.db", purpose
// "v2-facts-v1") holding captured raw events, the replicated state-operation
// log, the device registry, replication bookkeeping and the local AI and habit
// tables. Failures end as false, none, 0 or an empty list with the text in
// lastError(); only the snapshot operations and the sync-side reads throw.
// Multi-statement writes are single BEGIN IMMEDIATE transactions. One
// connection per store; every public operation holds the store's lock, so
// lastError and open transactions are never shared between two threads.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "app/Domain/Activity.h"
#include "app/Domain/AnalysisRun.h"
#include "app/Domain/Episode.h"
#include "app/Domain/Memory.h"
#include "app/Domain/RawEvent.h"
#include "app/Models/TimelineAnnotation.h"
#include "app/Storage/SQLiteStatement.h"
#include "core/AnalysisJobs.h"
#include "core/ArtifactRevisions.h"
#include "core/CanonicalDigest.h"
#include "core/IdentityAndEvents.h"
#include "core/OperationCatalogue.h"
#include "core/PlaceResolver.h"
#include "core/SharedUserState.h"
#include "core/StateAndArtifacts.h"
#include "core/SyncLocalStore.h"
#include "core/SyncRunReport.h"
#include "platform/Bytes.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ZurevEdavePlatform {
class KeychainBackend;
}  // namespace ZurevEdavePlatform

namespace ZurevEdaveMac {

class V2StoreLogCopies;

// The 21 tables, in catalogue order.
enum class V2Table {
    rawEvents,
    activities,
    episodes,
    memories,
    places,
    contextSnapshots,
    analysisRuns,
    analysisJobs,
    episodeAnnotations,
    memoryConfirmations,
    userPrefs,
    habitRules,
    habitCards,
    habitBatches,
    devices,
    stateOperations,
    artifacts,
    artifactDependencies,
    syncImports,
    syncExports,
    syncState,
};

inline constexpr std::array<V2Table, 21> allV2Tables = {
    V2Table::rawEvents,
    V2Table::activities,
    V2Table::episodes,
    V2Table::memories,
    V2Table::places,
    V2Table::contextSnapshots,
    V2Table::analysisRuns,
    V2Table::analysisJobs,
    V2Table::episodeAnnotations,
    V2Table::memoryConfirmations,
    V2Table::userPrefs,
    V2Table::habitRules,
    V2Table::habitCards,
    V2Table::habitBatches,
    V2Table::devices,
    V2Table::stateOperations,
    V2Table::artifacts,
    V2Table::artifactDependencies,
    V2Table::syncImports,
    V2Table::syncExports,
    V2Table::syncState,
};

// The table name (also the table's id).
std::string_view toString(V2Table table);
std::optional<V2Table> parseV2Table(std::string_view rawValue);
// The caption of the database overview page.
std::string_view title(V2Table table);

class V2Store : public ZurevEdaveCore::TavikSyncLocalStore {
public:
    using StateOperationDraft = ZurevEdaveCore::StateOperationDraft;

    // One stored AI answer with its local bookkeeping.
    struct AnalysisRunRecord {
        AnalysisRun run;
        std::string dedupKey;
        std::string rangeKey;
        std::vector<std::string> evidenceRefs;
        std::optional<std::string> digestJSON;

        friend bool operator==(const AnalysisRunRecord &, const AnalysisRunRecord &) = default;
    };

    // One row of any habit table, as the common reader builds it.
    struct HabitPayloadRow {
        ZurevEdavePlatform::Uuid id;
        std::string status;
        std::string dedupKey;
        std::optional<ZurevEdavePlatform::Uuid> batchID;
        std::string periodKey;
        std::string payloadJSON;
        ZurevEdavePlatform::Date createdAt;
        std::optional<ZurevEdavePlatform::Date> shownAt;

        friend bool operator==(const HabitPayloadRow &, const HabitPayloadRow &) = default;
    };

    // The user's stored decision on one memory.
    struct MemoryConfirmationState {
        bool confirmed = false;
        std::string note;

        friend bool operator==(const MemoryConfirmationState &, const MemoryConfirmationState &) = default;
    };

    static constexpr std::string_view purpose = "v2-facts-v1";
    static constexpr int schemaVersion = 2;

    // Never fails: without a connection lastError() says why. Without a URL
    // the default location is used; a fixed device identity replaces the
    // keychain identity everywhere (tests).
    explicit V2Store(std::optional<std::filesystem::path> databaseURL = std::nullopt,
                     std::optional<ZurevEdaveCore::TavikDeviceID> testDeviceID = std::nullopt);
    ~V2Store();
    V2Store(const V2Store &) = delete;
    V2Store &operator=(const V2Store &) = delete;

    // A connection of its own to the file at `databaseURL`, for one reader
    // off the window's thread: the schema is neither made nor changed and the
    // file is never created; a lock another connection or process holds is
    // waited on for at most `busyMilliseconds`, so a locked or damaged file
    // ends soon in lastError() (and a file that does not open in a reader
    // without connection). Not one of the live stores a restore reopens.
    static std::unique_ptr<V2Store> openReader(const std::filesystem::path &databaseURL, int busyMilliseconds);
    // What a reader of this store's file needs to also know this store's
    // device identity, for the reads of this device's own records. Taken on
    // the store's thread, so the reader can be opened on a worker (opening
    // derives the file's key) that never touches this store. None without a
    // file.
    struct ReaderOrigin {
        std::filesystem::path databaseURL;
        std::optional<ZurevEdaveCore::TavikDeviceID> deviceID;
    };
    std::optional<ReaderOrigin> readerOrigin() const;
    static std::unique_ptr<V2Store> openReader(const ReaderOrigin &origin, int busyMilliseconds);

    // The open connection, for components that prepare their own statements
    // (finish writes with stepDone). Null when closed.
    sqlite3 *db() const { return db_; }
    std::optional<std::string> lastError() const;
    const std::optional<std::filesystem::path> &databaseURL() const { return databaseURL_; }
    bool stepDone(sqlite3_stmt *statement);
    // Runs the body's writes as one transaction: committed together when it
    // returns true, none of them otherwise. Inside it every operation that
    // writes its own transaction writes a savepoint instead, so one refused
    // write is undone alone. Holds the store's lock throughout.
    bool writeTogether(const std::function<bool()> &body);
    // While one lives on a thread, the local state changes that thread's
    // writes make are not announced to the pages; heldBack() tells whether
    // one was. For a long background write that announces at its own pace.
    class QuietChanges {
    public:
        QuietChanges();
        ~QuietChanges();
        QuietChanges(const QuietChanges &) = delete;
        QuietChanges &operator=(const QuietChanges &) = delete;
        bool heldBack() const;

    private:
        bool outer_;
    };
    // Syncs every commit to the disk. Commits are written to the log without
    // waiting for the disk; what this Mac hands to other devices must not be
    // taken back by a power cut, so the export reads call this first.
    void makeDurable();
    // How many times the log was copied into the file off the committing
    // thread since the connection opened.
    std::uint64_t logCopiesMade() const;
    // The connection's message, or the fallback, into lastError: for
    // components whose own statement could not be prepared.
    void recordStatementError(std::string_view fallback);

    // MARK: Small key-value reads and writes

    std::optional<std::string> userPref(const std::string &key);
    bool setUserPref(const std::string &key, const std::string &value);
    bool contextSnapshotExists(const ZurevEdavePlatform::Uuid &id);
    std::int64_t countRows(V2Table table);
    // Moves on whenever a row of the table is inserted, changed or deleted
    // through this store, and when the file is opened or replaced: a reader
    // that kept what it read can tell whether to read again.
    std::uint64_t tableRevision(V2Table table) const;
    // Every table's, in allV2Tables' order, with one look at the file.
    std::array<std::uint64_t, allV2Tables.size()> tableRevisions() const;
    // Moves every table on, as opening the file does: what readers kept from
    // a time the file could not be read is read again.
    void markAllTablesChanged();
    std::int64_t databaseSchemaVersion();

    std::optional<ZurevEdaveCore::TavikDeviceID> localDeviceIdentifier();
    std::optional<ZurevEdaveCore::TavikDeviceID> syncDeviceID() const override;

    // MARK: Snapshots

    // Throws DatabaseCipherError unless the bytes are a database the purpose key opens.
    void validateEncryptedSnapshot(const ZurevEdavePlatform::Bytes &snapshot);
    // Replaces the file with the snapshot and reopens every live store.
    void restoreEncryptedSnapshot(const ZurevEdavePlatform::Bytes &snapshot);
    // Reopens every live store of that file after someone else replaced it.
    static void reopenConnectionsAfterFileReplacement(const std::filesystem::path &url);

    // MARK: Frontiers, sequence gaps and device registry

    // Throws TavikSyncCoordinatorError without a device identity.
    ZurevEdaveCore::StreamFrontier ownedFrontier() override;
    ZurevEdaveCore::StreamFrontierMap importedFrontiers(const ZurevEdaveCore::TavikDeviceIDSet &devices) override;
    // Throw TavikSyncStoreError when the stored sequences cannot be read.
    ZurevEdaveCore::TavikDeviceIDSet sequenceGapDevices(
        const ZurevEdaveCore::StreamFrontierMap &expectedFrontiers) override;
    std::vector<ZurevEdaveCore::SyncSequenceGap> sequenceGaps(
        const ZurevEdaveCore::StreamFrontierMap &expectedFrontiers) override;
    std::vector<ZurevEdaveCore::DeviceRegistration> allDeviceRegistrations() override;
    void mergeDeviceRegistrations(const std::vector<ZurevEdaveCore::DeviceRegistration> &registrations) override;
    ZurevEdaveCore::InputFrontier currentInputFrontier();
    std::uint64_t ownedEventFrontier();
    std::uint64_t importedEventFrontier(const ZurevEdaveCore::TavikDeviceID &device);
    std::uint64_t importedOperationFrontier(const ZurevEdaveCore::TavikDeviceID &device);

    // MARK: State operations and local decisions

    // This Mac's operations for the drafts, stamped and stored in one
    // transaction; a draft whose identical decision is stored comes back as
    // stored. Nothing on failure.
    std::optional<std::vector<ZurevEdaveCore::StateOperation>> appendStateOperationsAtomically(
        const std::vector<StateOperationDraft> &drafts);
    std::vector<ZurevEdaveCore::StateOperation> allStateOperations();
    // The operations of one field key on every target that starts with the
    // prefix, in allStateOperations' order: resolving them gives those
    // fields' winners as resolving every operation would.
    std::vector<ZurevEdaveCore::StateOperation> stateOperations(std::string_view targetPrefix,
                                                                std::string_view fieldKey);
    bool setMoodScore(const std::string &dayKey, std::int64_t score, ZurevEdavePlatform::Date updatedAt);
    bool resetMoodScore(const std::string &dayKey, ZurevEdavePlatform::Date updatedAt);
    bool setSharedHabitPreference(const std::string &key, const std::string &value);

    // MARK: Raw events and tombstones

    bool insertRawEvent(const RawEvent &event);
    std::vector<RawEvent> allRawEvents();
    std::vector<RawEvent> effectiveRawEvents();
    std::vector<RawEvent> rawEvents(ZurevEdavePlatform::Date start, ZurevEdavePlatform::Date end);
    std::vector<RawEvent> rawEvents(const std::vector<ZurevEdavePlatform::Uuid> &ids);
    // rawEvents(start, end) without the rows whose origin device is spelled
    // exactly `device` (read through the device and time index).
    std::vector<RawEvent> rawEventsFromOtherDevices(ZurevEdavePlatform::Date start, ZurevEdavePlatform::Date end,
                                                    const std::string &device);
    std::optional<RawEvent> latestRawEvent(RawEventSource source, RawEventKind kind);
    // rawEvents(start, end) of one origin device whose stored source and kind
    // texts are these (read through the device and time index).
    std::vector<RawEvent> rawEventsOfDevice(ZurevEdavePlatform::Date start, ZurevEdavePlatform::Date end,
                                            const std::string &device, const std::string &source,
                                            const std::string &kind);
    // Every stored row whose stored kind text is one of these, removed ones
    // included, in allRawEvents' order; read through the kind index. With
    // bounds, only rows whose timestamp lies strictly between them, read
    // through the time index: only the window's rows are walked.
    std::vector<RawEvent> storedRawEventsOfKinds(
        const std::vector<std::string> &kinds,
        std::optional<std::pair<ZurevEdavePlatform::Date, ZurevEdavePlatform::Date>> between = std::nullopt);
    // The targets ("event:" and the upper-case id) of removed events: those
    // whose winning "deleted" field is true.
    ZurevEdaveCore::TavikTextSet removedEventTargets();
    // The same among the events of `ids` (the targets of all removed events
    // when they are many, as one read of the log answers that best).
    ZurevEdaveCore::TavikTextSet removedEventTargets(const std::vector<ZurevEdavePlatform::Uuid> &ids);
    // The latest recording time of a stored event whose target is not among
    // `removed`; none without one.
    std::optional<ZurevEdavePlatform::Date> latestRecordedAt(const ZurevEdaveCore::TavikTextSet &removed);
    bool clearActivityEvidence();
    // As above, tombstoning only the session events the filter selects.
    bool clearActivityEvidence(const std::function<bool(const RawEvent &)> &selects);

    // MARK: Shared user records and habit rows

    bool persistSharedUserRecord(const ZurevEdaveCore::TavikSharedStateRecord &record);
    std::vector<ZurevEdaveCore::TavikSharedStateRecord> sharedUserRecords();
    // The same records without a copy: one immutable list per revision of the
    // operation log, shared by every reader until the log changes.
    using SharedRecords = std::shared_ptr<const std::vector<ZurevEdaveCore::TavikSharedStateRecord>>;
    SharedRecords sharedUserRecordList();
    // Reads and resolves the shared records on a thread and connection of
    // their own, once, so that the first reader here finds them resolved: a
    // launch starts it while the window is built. The store's lock is taken
    // only to learn the log's revision, so the store serves the window's
    // thread meanwhile. A reader that comes before that reads them itself;
    // one that comes after waits for the read. `ended` is called on the
    // read's thread once it has ended, whatever it found.
    void prefetchSharedUserRecords(std::function<void()> ended = {});
    // Whether a read ahead has ended with records no reader has taken yet.
    bool sharedRecordsReadAhead() const;
    // Whether a reader on `thread` (on any thread, without one) waited for a
    // read ahead to end.
    bool waitedForSharedRecordsReadAhead(std::optional<std::thread::id> thread = std::nullopt) const;
    // How often the records were resolved from the whole log (the others
    // were brought forward from the last answer).
    std::uint64_t fullSharedRecordResolutionCount() const;
    // How many artifact revisions were read from their rows since the store
    // was made.
    std::uint64_t artifactRevisionsReadCount() const;
    bool upsertHabitRule(const ZurevEdavePlatform::Uuid &id, const std::string &status, const std::string &payloadJSON,
                         ZurevEdavePlatform::Date updatedAt);
    bool upsertHabitBatch(const ZurevEdavePlatform::Uuid &id, const std::string &periodKey,
                          const std::string &payloadJSON, ZurevEdavePlatform::Date createdAt,
                          std::optional<ZurevEdavePlatform::Date> shownAt);
    // Publishes the card as a habitCard record (status, dedup key as logical
    // key, payload unchanged, created and updated at `updatedAt`, the batch id)
    // and then writes its habit_cards row; true only when both succeed.
    bool upsertHabitCard(const ZurevEdavePlatform::Uuid &id, const std::optional<ZurevEdavePlatform::Uuid> &batchID,
                         const std::string &dedupKey, const std::string &status, const std::string &payloadJSON,
                         ZurevEdavePlatform::Date updatedAt);
    std::vector<HabitPayloadRow> queryHabitRows(const std::string &sql);

    // MARK: Activities, episodes, places and memories

    // Range reads return every row overlapping the closed range, by start time.
    bool insertActivity(const Activity &activity);
    bool insertEpisode(const Episode &episode);
    // What the activity projection last wrote for each day: a digest of the
    // day's sessions per day key. Local bookkeeping beside the rows it
    // describes; clearing the activity evidence clears it too.
    std::map<std::string, std::string> activityProjectionDigests();
    std::optional<std::string> activityProjectionDigest(const std::string &dayKey);
    bool setActivityProjectionDigest(const std::string &dayKey, const std::string &digest);
    std::vector<Activity> activities(ZurevEdavePlatform::Date start, ZurevEdavePlatform::Date end);
    std::vector<Episode> episodes(ZurevEdavePlatform::Date start, ZurevEdavePlatform::Date end);
    std::vector<Episode> episodes(const std::vector<ZurevEdavePlatform::Uuid> &ids);
    std::vector<ZurevEdaveCore::TavikPlace> places();
    // The places of every stored located event and the user's decisions,
    // read and clustered without writing.
    std::vector<ZurevEdaveCore::TavikPlace> placesFromStoredFacts();
    // The table revisions the places are made of.
    struct PlacesInputs {
        std::uint64_t events;
        std::uint64_t operations;
        friend bool operator==(const PlacesInputs &, const PlacesInputs &) = default;
    };
    PlacesInputs placesInputs() const;
    // Places another connection made while this store's inputs stood at `inputs`.
    struct PlacesReadApart {
        PlacesInputs inputs;
        std::vector<ZurevEdaveCore::TavikPlace> places;
    };
    // Replaces the whole place table with the clustering of the located
    // events and the replicated place decisions; all or nothing. Those read
    // apart are written when nothing they were made of moved since.
    bool rebuildPlaces(const std::optional<PlacesReadApart> &readApart = std::nullopt);
    std::vector<Memory> memories();
    // Publishes the memory as a shared record, then writes its row.
    bool insertMemory(const Memory &memory);
    std::map<ZurevEdavePlatform::Uuid, MemoryConfirmationState> memoryConfirmations(
        const std::vector<ZurevEdavePlatform::Uuid> &ids);
    // Publishes the decision unless the replicated one already says the same,
    // then mirrors it into the local tables.
    bool setMemoryConfirmation(const ZurevEdavePlatform::Uuid &memoryID, bool confirmed, const std::string &note);

    // MARK: Analysis runs and jobs

    std::vector<AnalysisRun> analysisRuns();
    // The runs created between the two times, both included, oldest first.
    std::vector<AnalysisRun> analysisRuns(ZurevEdavePlatform::Date start, ZurevEdavePlatform::Date end);
    std::vector<AnalysisRunRecord> analysisRunRecords(TavikTaskKind task, ZurevEdavePlatform::Date start,
                                                      ZurevEdavePlatform::Date end);
    std::optional<AnalysisRunRecord> latestAnalysisRun(const std::string &dedupKey);
    bool storeAnalysisRun(const AnalysisRun &run, const std::optional<std::string> &dedupKey,
                          const std::optional<std::string> &rangeKey, const std::vector<std::string> &evidenceRefs,
                          const std::optional<std::string> &digestJSON);
    std::vector<ZurevEdaveCore::TavikAnalysisJob> analysisJobs();
    bool saveAnalysisJob(const ZurevEdaveCore::TavikAnalysisJob &job);
    std::optional<ZurevEdaveCore::TavikAnalysisJob> latestAnalysisJob();

    // MARK: Pending confirmations and timeline annotations

    // (confirmations)

    // The user's answer to a pending question: the decision on the place or
    // timeline item the question names and the answered record, appended
    // together under ids derived from the answer; the places are rebuilt
    // afterwards. A refusal leaves the question pending and the log unchanged.
    bool resolvePendingConfirmation(const ZurevEdaveCore::TavikSharedStateRecord &record,
                                    ZurevEdaveCore::TavikPendingConfirmationResolution resolution,
                                    const std::optional<std::string> &correction);
    // Closes the pending question about a timeline item once the user has
    // reviewed it; true also when there was nothing to close.
    bool resolvePendingTimelineConfirmation(const std::string &annotationKey, const TimelineAnnotation &annotation);
    // The winning replicated annotation of every key; undecodable ones are left out.
    std::map<std::string, TimelineAnnotation> timelineAnnotationsFromOperations();

    // MARK: Artifact revisions, canonical pointers and invalidation

    // (artifacts)

    // Stores one immutable revision with its dependencies and re-points its
    // key's canonical revision; storing it again re-applies both and records
    // a new import object id. Imports pass the object id and ciphertext hash.
    bool persistArtifactRevision(const ZurevEdaveCore::TavikArtifactRevision &revision,
                                 const std::optional<std::string> &importedObjectID = std::nullopt,
                                 const std::optional<std::string> &ciphertextHash = std::nullopt);
    // Reads give the effective status (invalidated generated revisions read as
    // stale) except where they say "as stored".
    std::vector<ZurevEdaveCore::TavikArtifactRevision> canonicalArtifactRevisions();
    // Trusts the stored pointer.
    std::optional<ZurevEdaveCore::TavikArtifactRevision> canonicalArtifactRevision(
        const std::string &logicalKey, ZurevEdaveCore::TavikArtifactKind kind);
    // As stored, by revision number then id.
    std::vector<ZurevEdaveCore::TavikArtifactRevision> artifactRevisions(const std::string &logicalKey,
                                                                         ZurevEdaveCore::TavikArtifactKind kind);
    std::uint64_t nextArtifactRevisionNumber(const std::string &logicalKey, ZurevEdaveCore::TavikArtifactKind kind);
    std::int64_t staleArtifactRevisionCount();
    std::vector<ZurevEdaveCore::TavikArtifactRevision> applyingArtifactInvalidations(
        const std::vector<ZurevEdaveCore::TavikArtifactRevision> &revisions);
    bool rebuildCanonicalArtifactPointers();
    // The same for the logical keys (and kinds) of `revisions` alone, writing
    // only the rows whose pointer changes.
    bool rebuildCanonicalArtifactPointers(const std::vector<ZurevEdaveCore::TavikArtifactRevision> &revisions);
    // As stored.
    std::optional<ZurevEdaveCore::TavikArtifactRevision> artifactRevision(const std::string &id);
    std::vector<ZurevEdaveCore::ArtifactDependency> artifactDependencies(const std::string &artifactID);

    // What the event checks need of a stored or arriving event.
    struct EventMoment {
        ZurevEdavePlatform::Uuid id;
        std::optional<ZurevEdaveCore::TavikDeviceID> originDeviceID;
        std::uint64_t originSequence = 0;
        ZurevEdavePlatform::Date timestamp;
        // The kind as stored.
        std::string kind;
        static EventMoment of(const RawEvent &event) {
            return {event.id, event.originDeviceID, event.originSequence, event.timestamp, event.persistedKind()};
        }
    };
    // Invalidation: replicated "artifact.stale" operations naming generated
    // revisions. Each recorded invalidation ends with a pointer rebuild.
    // A stored event of a kind a request can send, inside a dependency's
    // [start, end) that the revision's frontier has not seen.
    bool invalidateArtifacts(const RawEvent &event);
    // An analytically relevant operation beyond the revision's frontier.
    bool invalidateArtifacts(const ZurevEdaveCore::StateOperation &operation);
    // A removed input, by exact dependency type and id.
    bool invalidateArtifactsDependingOn(const std::string &dependencyType, const std::string &dependencyID);
    // Every generated revision not yet stale; how many were invalidated.
    std::int64_t invalidateGeneratedArtifactsForDiagnostics();
    bool markArtifactsStale(const std::vector<ZurevEdaveCore::TavikArtifactRevision> &revisions,
                            const std::string &cause);
    // The derived-state steps after the places, and the flags cleared.
    void reconcileDerivedStateAfterPlaces();
    // Late data: stored events and winning operations that a generated
    // revision's frontier does not include although they bear on it.
    bool reconcileLateArtifactEvents();
    bool reconcileLateArtifactOperations();

    // MARK: Shared-record projections

    // (projections)
    // What the last projection of the shared records skipped because this
    // version cannot read it (a record or decision that does not decode, a
    // memory of an unknown kind): one text per skipped winner, naming it. The
    // other winners were projected; the skipped rows keep what they held.
    std::vector<std::string> skippedSharedProjections() const;

    // MARK: Reconciliation, device retirement, digest, manifests and verification

    // (reconciliation)
    // Rebuilds places, late artifact invalidations and the shared-record
    // projections unless both derived flags are stored as "0", then clears
    // the flags; throws TavikSyncStoreError naming the failed step, which
    // leaves the flags set so the next call repeats everything.
    void reconcileDerivedStateIfNeeded() override;
    // The same, with the places read and clustered over `reader` before this
    // store's lock is taken: the lock is then held for the writes, and for
    // the read again only when the events or decisions moved meanwhile.
    void reconcileDerivedStateIfNeeded(V2Store &reader);
    void rebuildDerivedState() override;
    // Rewrites the registry from the winning "device.lifecycle.set" operations.
    void reconcileDeviceRegistryFromOperations() override;
    // The lower-case SHA-256 text over every event, operation, canonical
    // artifact and registered device frontier; equal on devices holding the
    // same replicated facts.
    std::string canonicalStateDigest() override;
    // Throws TavikSyncCoordinatorError without a device identity.
    ZurevEdaveCore::ManifestStamp nextManifestStamp(
        std::uint64_t after, const std::optional<ZurevEdaveCore::HybridLogicalClock> &observing) override;
    std::optional<std::string> lastPublishedManifestKey(const std::string &directoryID) override;
    void savePublishedManifestKey(const std::string &key, const std::string &directoryID) override;
    void recordVerification(bool isVerified, const std::string &digest) override;
    // True with fewer than two active devices; else whether the last recorded
    // verification holds the digest of the state as it is now.
    bool isCurrentStateVerified();
    // Appends the retirement of another registered device and re-derives the
    // registry; never throws.
    bool retireDevice(const ZurevEdaveCore::TavikDeviceID &device);

    // MARK: Replication exchange

    // (exchange)

    // This Mac's events and operations cut into gap-free batches of at most
    // the limit, rebuilt from the whole tables on every call; tombstoned
    // events go out like any other. A limit below 1 gives nothing.
    std::vector<ZurevEdaveCore::TavikEventBatch> exportableRawEventBatches(std::int64_t maximumEvents);
    std::vector<ZurevEdaveCore::StateOperationBatch> exportableStateOperationBatches(std::int64_t maximumOperations);
    std::vector<ZurevEdaveCore::TavikEventBatch> localEventBatches() override;
    std::vector<ZurevEdaveCore::StateOperationBatch> localStateOperationBatches() override;
    // Another device's batch in one transaction, remembered under the object
    // id; an object id seen before succeeds without writing. Never throw.
    bool importEventBatch(const ZurevEdaveCore::TavikEventBatch &batch, const std::string &objectID,
                          const std::string &ciphertextHash) override;
    bool importStateOperationBatch(const ZurevEdaveCore::StateOperationBatch &batch, const std::string &objectID,
                                   const std::string &ciphertextHash) override;
    // This Mac's own batch found in the folder: imported, then the owned
    // counter (and for operations the clock) set from what is now stored.
    // False for a batch of another device; throw TavikSyncStoreError when the
    // counters cannot be read or written.
    bool restoreOwnedEventBatch(const ZurevEdaveCore::TavikEventBatch &batch, const std::string &objectID,
                                const std::string &ciphertextHash) override;
    bool restoreOwnedStateOperationBatch(const ZurevEdaveCore::StateOperationBatch &batch, const std::string &objectID,
                                         const std::string &ciphertextHash) override;
    bool importedObjectExists(const std::string &objectID) override;
    std::optional<ImportedObject> importedObject(const std::string &objectID) override;
    // This Mac's stored revisions, by clock then id, with their stored status.
    std::vector<ZurevEdaveCore::TavikArtifactRevision> localArtifactRevisions() override;
    // Throws TavikSyncStoreError when the content does not match its hash or
    // cannot be stored; true otherwise.
    bool importArtifactRevision(const ZurevEdaveCore::TavikArtifactRevision &revision, const std::string &objectID,
                                const std::string &ciphertextHash) override;
    // False for a revision of another device or without a device identity.
    bool restoreOwnedArtifactRevision(const ZurevEdaveCore::TavikArtifactRevision &revision,
                                      const std::string &objectID, const std::string &ciphertextHash) override;

    // UUID lists as the JSON text of their upper-case texts; the reader skips
    // what is not a UUID text and gives an empty list for anything but an
    // array of texts.
    static std::string encodeUUIDs(const std::vector<ZurevEdavePlatform::Uuid> &ids);
    static std::vector<ZurevEdavePlatform::Uuid> decodeUUIDs(const std::optional<std::string> &text);

private:
    friend struct V2StoreTestAccess;
    using Lock = std::lock_guard<std::recursive_mutex>;
    using Binder = std::function<void(sqlite3_stmt *)>;

    static std::optional<std::filesystem::path> defaultDatabaseURL();
    struct ReaderConnection {};
    V2Store(ReaderConnection, const std::filesystem::path &databaseURL, int busyMilliseconds);
    // A writer's connection creates the file and sets its journal; a reader's
    // does neither.
    void open(bool writer = true, int busyMilliseconds = 5000);
    void close();
    void createSchema();
    void addColumnIfMissing(const std::string &table, const std::string &column, const std::string &definition);
    void backfillLegacyEventIdentity();
    void registerLocalDeviceIfNeeded();
    void reopen();

    bool execute(std::string_view sql);
    // `kept`: through the connection's kept statement (fixed texts only).
    bool execute(std::string_view sql, bool kept);
    // Steps the kept statement `sql` with its two parameters bound.
    bool writeTwoTexts(std::string_view sql, const std::string &first, const std::string &second);
    // The connection's kept statement for `sql`: for statements run per row
    // or per batch (fixed texts only; a text built per call would grow the
    // cache without end).
    SQLiteStatement cachedStatement(std::string_view sql) const { return SQLiteStatement(db_, statements_, sql); }
    // The statement of a shared query helper: the kept one for a text with
    // few parameters (the fixed queries, short id lists), else compiled for
    // this use. Compiling costs more than most of the store's reads.
    SQLiteStatement queryStatement(std::string_view sql);
    // ROLLBACK without touching lastError: the failure that led here keeps its text.
    void rollback();
    // BEGIN IMMEDIATE, body, COMMIT; a false body or COMMIT rolls back.
    bool transaction(const std::function<bool()> &body);
    void setLastError(std::string text);
    // SQLite's message, or the fallback, into lastError.
    void recordSQLiteError(std::string_view fallback);

    std::optional<std::string> syncValue(const std::string &key);
    bool saveSyncValue(const std::string &value, const std::string &key);
    // A stored decimal counter; absent or unreadable counts as 0.
    std::uint64_t syncCounter(const std::string &key);

    std::optional<ZurevEdaveCore::TavikDeviceID> localDeviceID();

    // Events.
    std::uint64_t maximumEventSequence(const ZurevEdaveCore::TavikDeviceID &device);
    bool insertRawEventStatement(const RawEvent &event);
    // Cheap probes by key before a full read: a stored row with this id, a
    // "deleted" field of this event.
    bool rawEventIDStored(const ZurevEdavePlatform::Uuid &id);
    bool hasDeletedField(const ZurevEdavePlatform::Uuid &event);
    std::vector<RawEvent> queryRawEvents(std::string_view sql, const Binder &binds);
    // Every stored row with one of the ids, tombstoned ones included.
    std::vector<RawEvent> storedRawEvents(const std::vector<ZurevEdavePlatform::Uuid> &ids);
    std::vector<RawEvent> withoutTombstones(std::vector<RawEvent> events);
    // effectiveRawEvents narrowed to those whose payload may hold a position.
    std::vector<RawEvent> effectiveLocatedRawEvents();
    std::optional<RawEvent> insertRawEventBody(const RawEvent &event);

    // Operations.
    bool insertStateOperationStatement(const ZurevEdaveCore::StateOperation &operation);
    // With `complete`, tells whether the read reached the last row (a lock
    // held elsewhere or a damaged page can end it early).
    std::vector<ZurevEdaveCore::StateOperation> queryStateOperations(std::string_view sql, const Binder &binds,
                                                                     bool *complete = nullptr);
    std::optional<ZurevEdaveCore::StateOperation> storedStateOperation(const ZurevEdavePlatform::Uuid &id);
    // Every stored operation with one of the ids, in no particular order.
    std::vector<ZurevEdaveCore::StateOperation> storedStateOperations(const std::vector<ZurevEdavePlatform::Uuid> &ids);
    // Targets whose winning "deleted" field is true; only the "deleted" fields
    // take part, so only those rows are read.
    ZurevEdaveCore::TavikTextSet tombstonedObjectIDs();
    const ZurevEdaveCore::StateOperation *currentWinner(const ZurevEdaveCore::StateResolution &resolution,
                                                        std::string_view targetID, std::string_view fieldKey) const;
    std::optional<ZurevEdaveCore::StateOperation> currentOperation(std::string_view targetID,
                                                                   std::string_view fieldKey);
    bool appendSingleDecision(const std::optional<StateOperationDraft> &draft, std::string_view operationType);

    // Frontiers.
    bool refreshImportedEventFrontier(const ZurevEdaveCore::TavikDeviceID &device);
    bool refreshImportedOperationFrontier(const ZurevEdaveCore::TavikDeviceID &device);
    bool refreshImportedFrontier(std::string_view sql, const std::string &key,
                                 const ZurevEdaveCore::TavikDeviceID &device, std::string_view prepareFallback);
    ZurevEdaveCore::DeviceSequenceMap knownOperationFrontiers(std::uint64_t localNextSequence);
    std::vector<std::uint64_t> syncSequences(std::string_view table, std::string_view ownerColumn,
                                             const std::string &owner);

    // Analysis.
    std::vector<AnalysisRunRecord> queryAnalysisRuns(std::string_view tail, const Binder &binds);

    // Confirmations and annotations.

    // (confirmations-private)

    // Artifacts.

    // (artifacts-private)

    std::vector<ZurevEdaveCore::TavikArtifactRevision> queryArtifactRevisions(std::string_view tail,
                                                                              const Binder &binds);
    // Every readable row, as stored, by logical key, kind and id.
    std::vector<ZurevEdaveCore::TavikArtifactRevision> allArtifactRevisions();
    // In the same order, the generated revisions with a dependency range
    // meeting [start, end] (ends included) and, when `unbounded`, those with
    // no bounded range: what a change inside that time can make stale, read
    // without the history's other results.
    std::vector<ZurevEdaveCore::TavikArtifactRevision> generatedArtifactRevisionsMeeting(ZurevEdavePlatform::Date start,
                                                                                       ZurevEdavePlatform::Date end,
                                                                                       bool unbounded);
    // Whether any revision is stored at all, without reading one.
    bool hasArtifactRevisions();
    // Every stored event (tombstoned ones included) in allRawEvents' order,
    // without reading the payloads.
    std::vector<EventMoment> allEventMoments();
    // The event check for many events: the revisions are read once, each
    // event invalidates what it bears on in turn. False when any append failed.
    bool invalidateArtifacts(const std::vector<EventMoment> &events);
    // Targets of every "artifact.stale" operation, winning or not.
    ZurevEdaveCore::TavikTextSet invalidatedArtifactIDs();
    // Of `revisions`, those an invalidation names; a few read only the
    // operations naming them.
    ZurevEdaveCore::TavikTextSet invalidatedAmong(const std::vector<ZurevEdaveCore::TavikArtifactRevision> &revisions);
    // The checks the writers run after their COMMIT: a stored raw event (clears
    // the pending-invalidation flag when the check completes) and newly
    // inserted operations (deferred ones wait for the late pass).
    void checkArtifactsAfterStoringRawEvent(const RawEvent &stored);
    void checkArtifactsAfterAppending(const std::vector<ZurevEdaveCore::StateOperation> &inserted);

    // Projections.

    // (projections-private)
    // Publishes local habit rows, memories, confirmations and preferences the
    // log has never seen, then writes the winning records and decisions back
    // into the local tables. False at the first failure; earlier writes stay.
    bool reconcileSharedUserRecordsFromOperations();
    bool publishLocalHabitPreferences();
    bool projectHabitPreferences();
    bool publishUnpublishedSharedRecords();
    bool publishUnpublishedMemoryConfirmations();
    bool projectSharedRecords();
    bool projectMemoryConfirmations();
    bool writeProjectedRecord(const ZurevEdaveCore::TavikSharedStateRecord &record);
    // Targets of every stored operation of the type (and field, when given), winners or not.
    std::set<std::string> operationTargets(std::string_view operationType, std::optional<std::string_view> fieldKey);
    std::vector<std::string> skippedSharedProjections_;

    // Reconciliation.
    void addDigestEvents(ZurevEdaveCore::CanonicalStateDigest::Builder &builder);
    void addDigestOperations(ZurevEdaveCore::CanonicalStateDigest::Builder &builder);

    // (reconciliation-private)
    // TavikSyncStoreError with lastError, or the fallback when it holds no text.
    [[noreturn]] void throwPersistence(std::string_view fallback);

    // Exchange.

    // (exchange-private)

    // The import bodies, run inside the caller's transaction.
    bool importEventBatchBody(const ZurevEdaveCore::TavikEventBatch &batch, const std::string &objectID,
                              const std::string &ciphertextHash);
    bool importStateOperationBatchBody(const ZurevEdaveCore::StateOperationBatch &batch, const std::string &objectID,
                                       const std::string &ciphertextHash);
    bool recordSyncImport(const std::string &objectID, const ZurevEdaveCore::TavikDeviceID &source,
                          std::string_view objectType, const std::string &ciphertextHash);
    // Sets the owned counter to the contiguous prefix of this Mac's stored sequences.
    void restoreOwnedCounter(std::string_view table, std::string_view ownerColumn, const std::string &key,
                             const ZurevEdaveCore::TavikDeviceID &device, const char *failure);

    int savepointDepth_ = 0;
    mutable std::array<std::uint64_t, allV2Tables.size()> tableRevisions_{};
    mutable std::int64_t dataVersion_ = -1;
    // The shared records as last resolved, with the operations' revision they
    // were read at: several stores read them at every launch.
    struct ResolvedSharedRecords;
    std::shared_ptr<const ResolvedSharedRecords> sharedRecords_;
    // The log's rows inserted since (revision after each insert, row id), as
    // long as inserts are all that changed it: a reader then resolves only
    // the targets those rows name. Any other change, or too many rows,
    // moves `operationsRewrittenAt_` on and the next reader resolves all.
    mutable std::vector<std::pair<std::uint64_t, std::int64_t>> insertedOperationRows_;
    mutable std::uint64_t operationsRewrittenAt_ = 0;
    std::uint64_t fullSharedRecordResolutions_ = 0;
    std::uint64_t artifactRevisionsRead_ = 0;
    // The ids of the generated results tied to no period, as of the results'
    // and their dependencies' table revisions it was read at: every change
    // reads those results, and finding them takes a pass over all.
    struct UnperiodedArtifacts {
        std::uint64_t artifacts = 0;
        std::uint64_t dependencies = 0;
        std::vector<std::string> ids;
    };
    std::optional<UnperiodedArtifacts> unperiodedArtifacts_;
    std::vector<std::string> unperiodedArtifactIDs();
    struct SharedRecordsPrefetch;
    std::unique_ptr<SharedRecordsPrefetch> prefetch_;
    void readAheadSharedRecords();
    std::vector<ZurevEdaveCore::StateOperation> sharedRecordOperations(bool *complete = nullptr);
    // With `knownTombstones`, the tombstones are taken as given, not found.
    static std::shared_ptr<ResolvedSharedRecords> resolvedSharedRecords(
        std::vector<ZurevEdaveCore::StateOperation> operations,
        const std::set<std::string> *knownTombstones = nullptr);
    std::shared_ptr<const ResolvedSharedRecords> patchedSharedRecords(const ResolvedSharedRecords &known,
                                                                      std::uint64_t revision);
    void keepSharedRecords(std::shared_ptr<const ResolvedSharedRecords> resolved);
    void moveAllTablesOn() const;
    // Moves every table on when another connection committed since the last look.
    void followOtherConnections() const;
    // Under the store's lock: takes what a prefetch read at `revision`,
    // waiting for it when it is being resolved.
    void takePrefetchedSharedRecords(bool settled, std::uint64_t revision);
    static void noteRowChange(void *store, int operation, const char *database, const char *table,
                              std::int64_t rowid);
    mutable std::recursive_mutex mutex_;
    // The writer's log copied into the file off the committing thread.
    std::unique_ptr<V2StoreLogCopies> logCopies_;
    // The copier ended, its connection closed, and the log's notice back
    // with the library.
    void stopLogCopies();
    sqlite3 *db_ = nullptr;
    // Compiled statements are no part of what the store holds.
    mutable SQLiteStatementCache statements_;
    std::optional<std::string> lastError_;
    std::optional<std::filesystem::path> databaseURL_;
    std::optional<ZurevEdaveCore::TavikDeviceID> testDeviceID_;
    // This device's identity as the keychain gave it, and that keychain: read
    // once, as every write stamps it.
    std::optional<ZurevEdaveCore::TavikDeviceID> deviceID_;
    std::weak_ptr<ZurevEdavePlatform::KeychainBackend> deviceIDKeychain_;
};

}  // namespace ZurevEdaveMac
