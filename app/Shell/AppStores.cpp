#include "app/Shell/AppStores.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <future>

#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIAssistantStoreRestore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Habits/HabitReviewStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Shell/ReplicationHooks.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/V2Store.h"
#include "app/Support/FirstFrame.h"
#include "app/Sync/SyncControllerTarget.h"
#include "app/Sync/SyncSettingsStore.h"
#include "platform/Calendar.h"
#include "platform/Notifier.h"

namespace ZurevEdaveMac {

AppStores::AppStores(AppStoresOptions options, AppServices &services, QObject *parent)
    : QObject(parent), services_(services) {
    // The fact store's key derivation and the diary's state file are read at
    // once: neither needs the other.
    std::future<std::unique_ptr<V2Store>> opening =
        std::async(std::launch::async, [url = options.v2DatabaseURL, deviceID = options.deviceID] {
            return std::make_unique<V2Store>(url, deviceID);
        });
    store_ = std::make_unique<ZazarStore>(options.supportDirectory);
    if (options.whileFactStoreOpens) options.whileFactStoreOpens();
    v2Store_ = opening.get();
    // Several stores read the shared records right after the first frame.
    // What waits for that frame waits for this read too, rather than for
    // its end on the window's thread.
    readAheadWait_ = std::make_unique<FirstFrame::Hold>();
    v2Store_->prefetchSharedUserRecords([stores = QPointer<AppStores>(this)] {
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [stores] {
                    if (stores) stores->readAheadWait_.reset();
                },
                Qt::QueuedConnection);
    });
    services_.v2Store = v2Store_.get();
    services_.store = store_.get();
    // The diary writes behind its edits: a write that fails later is told at
    // once, whichever page or sheet made the edit and went on.
    if (FeedbackCenter *feedback = services_.feedback)
        connect(store_.get(), &ZazarStore::stateWriteFailed, this, [feedback](const QString &message) {
            feedback->show(QStringLiteral("保存失败：") + message, FeedbackKind::error);
        });
    // Capture runs from launch, before any sign-in. It owns the sync
    // controller and makes it on first use: the automatic sync that the
    // signed-in services start, once the hooks and the after-sync reaction
    // are in place.
    ActivityStore::Environment activityEnvironment;
    activityEnvironment.activityDirectory = options.activityDirectory;
    activityEnvironment.preferences = options.defaults;
    activityEnvironment.v2Store = v2Store_.get();
    activityEnvironment.workspace = options.workspace;
    activityEnvironment.clock = options.activityClock;
    activityEnvironment.makeSyncController = syncControllerFactory(
        options.defaults, [this](SyncSettingsStore &controller) { services_.sync = &controller; },
        options.lanLinkFactory);
    activity_ = std::make_unique<ActivityStore>(std::move(activityEnvironment));
    services_.activity = activity_.get();

    QuickCaptureReplication quickCaptures;
    // The event of a note carries the day the note is filed under.
    quickCaptures.replicate = [this](const QuickCapture &note, const std::string &day) {
        return activity_->replicateQuickCapture(note, day);
    };
    quickCaptures.tombstone = [this](const QuickCapture &note) { return activity_->tombstoneQuickCapture(note); };
    // Asked on the hand-over's thread over the fact store's own connection.
    quickCaptures.stored = [this](const std::vector<QuickCapture> &notes) {
        SQLiteWaitLimit::Scope limit(SQLiteWaitLimit::sharedConnectionWorkerMilliseconds);
        return activity_->quickCapturesStoredUnderTheirIDs(notes);
    };
    installReplicationHooks(*store_, *v2Store_, quickCaptures);
    // The launch's hand-over of local notes runs on a thread of its own and
    // touches only the fact store.
    store_->onQuickCapturesMigrated = [activity = activity_.get()](
                                          const std::vector<QuickCaptureHandover> &notes,
                                          const std::function<bool(const ZurevEdavePlatform::Uuid &)> &skip) {
        SQLiteWaitLimit::Scope limit(SQLiteWaitLimit::sharedConnectionWorkerMilliseconds);
        return activity->replicateQuickCaptures(notes, skip);
    };
    store_->reloadSharedTimelineAnnotations();

    DataIngestionStore::Environment ingestionEnvironment = std::move(options.ingestion);
    ingestionEnvironment.v2Store = v2Store_.get();
    if (ingestionEnvironment.database == nullptr) ingestionEnvironment.database = options.legacyDatabase;
    ingestion_ = std::make_unique<DataIngestionStore>(std::move(ingestionEnvironment));
    services_.ingestion = ingestion_.get();
    AIAssistantStore::Environment aiEnvironment;
    aiEnvironment.v2Store = v2Store_.get();
    aiEnvironment.userDefaults = options.defaults;
    aiEnvironment.legacyDatabase = options.legacyDatabase;
    ai_ = std::make_unique<AIAssistantStore>(std::move(aiEnvironment));
    services_.ai = ai_.get();
    habits_ = std::make_unique<HabitReviewStore>(*v2Store_, ZurevEdavePlatform::Calendar::current());
    services_.habits = habits_.get();
    location_ = std::make_unique<LocationSourceStore>(v2Store_.get());
    services_.location = location_.get();

    // Every run of this device's controller; a run of another device's
    // controller in the same process is that device's own.
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::canonicalSyncDidChange, this,
            [this](const QVariant &report, const QVariantMap &userInfo) {
                const QVariant poster = userInfo.value(QString::fromLatin1(SyncSettingsStore::postingDeviceKey));
                if (poster.isValid()) {
                    const auto device = v2Store_->localDeviceIdentifier();
                    if (!device || poster.toString() != QString::fromStdString(device->rawValue)) return;
                }
                runAfterSyncPipeline(report);
            });
}

AppStores::~AppStores() {
    // The reverse of the order they were made in; the entries go first so
    // nothing reaches a store that is ending.
    // A hand-over of notes still running stops after its batch; the rest
    // goes at the next start.
    if (store_) store_->stopQuickCaptureMigration();
    services_.location = nullptr;
    services_.habits = nullptr;
    services_.ai = nullptr;
    services_.ingestion = nullptr;
    services_.sync = nullptr;
    services_.activity = nullptr;
    services_.store = nullptr;
    services_.v2Store = nullptr;
    location_.reset();
    activity_.reset();
    habits_.reset();
    ai_.reset();
    ingestion_.reset();
    store_.reset();
    v2Store_.reset();
}

void startIngestion(AppServices &services) {
    if (services.store == nullptr) return;
    // Local notes the fact store lacks are handed over in the background:
    // the capture only adds what it reads there, so one not handed over yet
    // stays as it is in the diary.
    services.store->startQuickCaptureMigration();
    if (services.ingestion == nullptr) return;
    services.ingestion->attach(services.store, services.activity,
                               services.ai != nullptr ? services.ai->dailyAnalysisRunner() : nullptr);
    services.ingestion->start();
}

namespace {

// The fact store's input frontier; nothing when it cannot be read.
std::optional<ZurevEdaveCore::InputFrontier> inputFrontier(V2Store &store) {
    try {
        return store.currentInputFrontier();
    } catch (...) {
        return std::nullopt;
    }
}

// The AI store's child that reads today's stored results after a sync; it
// goes with the AI store.
constexpr char afterSyncRestoreName[] = "afterSyncRestoreReads";

}  // namespace

void AppStores::runAfterSyncPipeline(const QVariant &report) {
    // A run that brought anything in refreshes today's capture (without AI).
    // What that capture writes is part of what this pipeline hands on: the
    // decision on one more run waits for it, or its snapshot would leave only
    // with the next automatic run and the device would stay unverified.
    struct FollowUp {
        std::function<void()> decide;
        bool captureWritten = false;
    };
    const auto followUp = std::make_shared<FollowUp>();
    bool capturing = false;
    if (const SyncRunReportHandle handle = syncRunReport(report))
        if (handle->importedEventBatches() > 0 || handle->importedOperationBatches() > 0) {
            capturing = true;
            ingestion_->captureNow(false, [followUp] {
                followUp->captureWritten = true;
                if (followUp->decide) followUp->decide();
            });
        }
    store_->reloadSharedTimelineAnnotations();
    const std::optional<ZurevEdaveCore::InputFrontier> before = inputFrontier(*v2Store_);
    // What arrived is merged first: local state another device has since
    // replaced is then no longer offered, and only what is missing from the
    // shared records or newer here leaves.
    const V2Store::SharedRecords records = v2Store_->sharedUserRecordList();
    store_->applySharedZazarRecords(*records);
    store_->migrateLocalJournalStateToSharedOperations(records);
    const std::optional<ZurevEdaveCore::InputFrontier> after = inputFrontier(*v2Store_);
    const bool movedAnnotations = store_->migrateLegacyTimelineAnnotationsToOperations();
    ai_->reconcilePendingTimelineConfirmations();
    const std::string today = ZazarEntry::dateFormatter().string(ZurevEdavePlatform::Date::now());
    // Today's stored results as the sync left them, read on a worker and
    // restored when they arrive; a later sync's read overtakes this one's.
    auto *restoreReads = ai_->findChild<StoredAnalysisReads *>(afterSyncRestoreName, Qt::FindDirectChildrenOnly);
    if (restoreReads == nullptr) {
        restoreReads = new StoredAnalysisReads(ai_.get(), ai_.get());
        restoreReads->setObjectName(afterSyncRestoreName);
        connect(restoreReads, &StoredAnalysisReads::delivered, ai_.get(),
                [ai = ai_.get()](const AIAssistantStore::StoredAnalysisResults &read) {
                    ai->restoreAnalysisResults(read);
                });
    }
    restoreReads->ask(today, today);
    ai_->rebuildCurrentDayAfterSync(today, [this, today] {
        AIAssistantStore::DayRecords records;
        for (const ZazarEntry &entry : store_->entries())
            if (entry.date == today) records.entries.push_back(entry);
        if (auto notes = store_->quickCaptures().find(today); notes != store_->quickCaptures().end())
            records.captures = notes->second;
        records.annotations = store_->timelineAnnotations();
        records.sessions = activity_->liveSessions(ZurevEdavePlatform::Date::now());
        return records;
    });
    // What the migrations (and the capture) wrote leaves with one more run,
    // after this one has returned.
    const bool wrote = before != after || movedAnnotations;
    followUp->decide = [this, before, wrote] {
        if (!wrote && inputFrontier(*v2Store_) == before) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (const auto controller = activity_->syncSettingsStore()) controller->synchronize();
            },
            Qt::QueuedConnection);
    };
    if (!capturing || followUp->captureWritten) followUp->decide();
    ++afterSyncRuns_;
}

}  // namespace ZurevEdaveMac
