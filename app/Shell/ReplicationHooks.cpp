#include "app/Shell/ReplicationHooks.h"

#include <QPointer>

#include <memory>
#include <mutex>

#include "app/Diary/ZazarStore.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/V2Store.h"
#include "core/OperationCatalogue.h"
#include "core/SyncRunReport.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

using ZurevEdaveCore::TavikMonthlyLetterDraftContent;
using ZurevEdaveCore::TavikQuickCaptureMetadata;
using ZurevEdaveCore::TavikSharedStateRecord;
using ZurevEdaveCore::TavikSharedStateRecordKind;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

// A failed write of the annotation hook: the fact store's own text when it
// has one.
[[noreturn]] void failPersistence(V2Store &facts, const char *fallback) {
    throw ZurevEdaveCore::TavikSyncStoreError::persistence(facts.lastError().value_or(fallback));
}

}  // namespace

void installReplicationHooks(ZazarStore &store, V2Store &facts, QuickCaptureReplication quickCaptures) {
    V2Store *f = &facts;
    if (quickCaptures.replicate) store.onQuickCaptureSaved = quickCaptures.replicate;
    if (quickCaptures.tombstone) store.onQuickCaptureRemoved = quickCaptures.tombstone;
    if (quickCaptures.stored) store.storedQuickCaptures = quickCaptures.stored;
    const auto persist = [f](const TavikSharedStateRecord &record) { return f->persistSharedUserRecord(record); };
    store.onQuickCaptureMetadataChanged = persist;
    // Decoded once per list of shared records: a capture lays the notes'
    // attributes over them every time, and the list rarely changed since.
    struct MetadataCache {
        std::mutex lock;
        std::weak_ptr<const std::vector<TavikSharedStateRecord>> list;
        ZazarStore::SharedQuickCaptureMetadata decoded;
    };
    store.loadSharedQuickCaptureMetadata = [f, cache = std::make_shared<MetadataCache>()] {
        const V2Store::SharedRecords records = f->sharedUserRecordList();
        std::lock_guard lock(cache->lock);
        if (cache->decoded && records && cache->list.lock() == records) return cache->decoded;
        auto loaded = std::make_shared<std::map<Uuid, TavikQuickCaptureMetadata>>();
        if (records)
            for (const TavikSharedStateRecord &record : *records)
                if (record.kind == TavikSharedStateRecordKind::quickCaptureMetadata && record.status == "current")
                    if (const auto metadata = record.quickCaptureMetadata()) loaded->emplace(metadata->eventID, *metadata);
        // Held weakly: the store moves an unshared list's records into the next one.
        cache->list = records;
        cache->decoded = std::move(loaded);
        return cache->decoded;
    };
    store.onSharedJournalEntryChanged = persist;
    store.onSharedMonthlyLetterChanged = persist;
    store.onSharedMonthlyLetterDraftChanged = persist;
    // Deleted drafts too: the diary compares the times of local and shared
    // drafts, deletions included.
    store.loadSharedMonthlyLetterDrafts = [f] { return ZazarStore::monthlyLetterDraftsIn(*f->sharedUserRecordList()); };
    store.onMoodScoreChanged = [f](const std::string &dayKey, std::int64_t score, Date at) {
        return f->setMoodScore(dayKey, score, at);
    };
    store.onMoodScoreReset = [f](const std::string &dayKey, Date at) { return f->resetMoodScore(dayKey, at); };
    // Also asked on the hand-over's thread, over the fact store's own connection.
    store.loadSharedUserRecords = [f] {
        SQLiteWaitLimit::Scope limit(SQLiteWaitLimit::sharedConnectionWorkerMilliseconds);
        return f->sharedUserRecordList();
    };
    QPointer<ZazarStore> weakStore(&store);
    // Shared records first: what another device wrote later is merged before
    // local state is weighed against it and offered.
    store.onZazarDataReady = [weakStore, f] {
        if (!weakStore) return;
        // One read for both: the notes handed over meanwhile change neither
        // journal entries nor letters.
        const V2Store::SharedRecords records = f->sharedUserRecordList();
        weakStore->applySharedZazarRecords(*records);
        weakStore->migrateLocalJournalStateToSharedOperations(records);
    };
    store.onTimelineAnnotationChanged = [f](const TimelineAnnotation &annotation, const std::string &key) {
        const ZurevEdaveCore::StateOperationDraft draft{
            Uuid::random(), key, "annotation", "timeline.annotation.set",
            ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(toJson(annotation)))};
        const auto stored = f->appendStateOperationsAtomically({draft});
        if (!stored || stored->empty()) failPersistence(*f, "同步用户修改失败");
        // The operation above stays stored when this fails.
        if (!f->resolvePendingTimelineConfirmation(key, annotation)) failPersistence(*f, "待确认决定尚未加入共享队列");
    };
    store.loadSharedTimelineAnnotations = [f] { return f->timelineAnnotationsFromOperations(); };
}

}  // namespace ZurevEdaveMac
