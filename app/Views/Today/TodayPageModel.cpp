#include "app/Views/Today/TodayPageModel.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>

#include <filesystem>
#include <future>
#include <mutex>
#include <utility>

#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIAssistantStoreRestore.h"
#include "app/AI/AIPromptContext.h"
#include "app/AI/TimelineDigestInputs.h"
#include "app/Analysis/ContextAssembler.h"
#include "app/Capture/ActivityFusionEngine.h"
#include "app/Diary/SnapshotMerge.h"
#include "app/Presentation/DayFigureKeeper.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Support/WorkerArrival.h"
#include "app/Timeline/WorkerRelease.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Support/UserFacingError.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::DateInterval;
namespace Text = ZurevEdavePlatform::Text;

// The worker's connection to the fact store, kept from build to build (its
// opening derives the key) and used by one build at a time; a sync, or a
// lock met, starts a fresh one.
struct TodayPageModel::FactsReader {
    std::mutex mutex;
    std::optional<std::filesystem::path> file;
    std::unique_ptr<V2Store> store;

    // A reader of the AI store's facts, none when they live nowhere on disk.
    // The last one is kept for the next page over the same store, so that a
    // page opened again does not derive the key again; `fresh` starts anew.
    // Window's thread only.
    static std::shared_ptr<FactsReader> of(AIAssistantStore *ai, bool fresh) {
        static std::shared_ptr<FactsReader> &kept = *new std::shared_ptr<FactsReader>;
        std::optional<std::filesystem::path> file;
        if (ai != nullptr && ai->analysisStore().db() != nullptr) file = ai->analysisStore().databaseURL();
        if (!fresh && file && kept && kept->file == file) return kept;
        auto reader = std::make_shared<FactsReader>();
        reader->file = std::move(file);
        if (reader->file) kept = reader;
        return reader;
    }
};

// The browser visits' database, read through its own serialised connection;
// the model's going takes it from the worker.
struct TodayPageModel::Legacy {
    std::mutex mutex;
    AppDatabase *database = nullptr;
};

// One build handed to the worker, with copies of what it is made of.
struct TodayPageModel::Build {
    std::uint64_t number = 0;
    std::shared_ptr<const DayTimelines::DayInputs> inputs;
    std::string dayKey;
    // The diary as the day sees it: its entry (or the blank one carrying the
    // key), the first entry of the key for the statistics, all of the key's.
    ZazarEntry entry;
    std::optional<ZazarEntry> statsEntry;
    std::vector<ZazarEntry> entries;
    std::optional<AITaskState> daily;
    // The digest of the day the AI store holds in memory, if any.
    std::optional<TimelineDigest> liveDigest;
    AIPromptContext::TimelineFingerprintSwitches switches;
    Date aiNow;
    std::shared_ptr<FactsReader> reader;
    std::shared_ptr<Legacy> legacy;

    std::promise<void> done;
    std::shared_future<void> finished = done.get_future().share();
    // None for a build overtaken before it started.
    std::optional<TodayRenderData> data;
    bool factsLocked = false;

    void run(const std::atomic<std::uint64_t> &latest);
};

void TodayPageModel::Build::run(const std::atomic<std::uint64_t> &latest) {
    if (latest.load() != number) {
        done.set_value();
        return;
    }
    const DayTimelines::DayInputs &day = *inputs;
    TodayRenderData made;
    made.dayKey = dayKey;
    made.sessions = DayTimelines::liveSessions(day);
    made.recorded = TodayFigures::recordedDuration(made.sessions);
    const std::shared_ptr<const ActivityTimeline> timeline = DayTimelines::timeline(day, {});
    made.snapshot = TodayFigures::makeSnapshot(
        entry, day.captures, ActivityFusionEngine::dayStats(dayKey, statsEntry, made.sessions, day.calendar), timeline,
        day.calendar);
    {
        const std::lock_guard lock(legacy->mutex);
        if (legacy->database != nullptr) made.visits = legacy->database->chromeVisits(dayKey);
    }
    made.daily = daily;
    made.report = TodayReport::dailyReport(daily);
    made.judgment = TodayReport::dailyJudgment(daily);
    const std::string answer = daily && daily->answer ? *daily->answer : std::string();

    std::vector<TimelineDigestClarification> open;
    std::optional<std::vector<RawEvent>> dayEvents;
    bool locked = false;
    std::unique_lock hold(reader->mutex, std::defer_lock);
    V2Store *facts = nullptr;
    std::optional<SQLiteWaitLimit::Scope> limit;
    if (reader->file) {
        hold.lock();
        limit.emplace(factsReaderBusyMilliseconds);
        if (!reader->store) reader->store = V2Store::openReader(*reader->file, factsReaderBusyMilliseconds);
        locked = factsReaderMetLock(*reader->store);
        if (!locked && reader->store->db() != nullptr) facts = reader->store.get();
    }
    // The day's raw events are read at most once, for the titles of the
    // cited places.
    const auto events = [&]() -> const std::vector<RawEvent> & {
        if (!dayEvents) {
            const auto interval = TimelineDigestInputs::dayInterval(day.day, day.calendar);
            dayEvents = facts != nullptr ? facts->rawEvents(interval.start, interval.end) : std::vector<RawEvent>{};
            if (facts != nullptr) locked = locked || factsReaderMetLock(*facts);
        }
        return *dayEvents;
    };
    std::optional<TimelineDigest> digest = liveDigest;
    if (!digest && facts != nullptr) {
        digest = TimelineDigestInputs::storedDigest(*facts, dayKey);
        // A run kept under the day's key that names another day is not the day's.
        if (digest && digest->dayKey != dayKey) digest.reset();
        locked = locked || factsReaderMetLock(*facts);
    }
    if (facts != nullptr && digest && digest->clarifications && !digest->clarifications->empty()) {
        // The day's inputs as the digest task reads them, its fingerprint
        // made over this worker's reader.
        DailyAnalysisEvidence inputs;
        inputs.day = day.day;
        inputs.dayKey = dayKey;
        inputs.entries = entries;
        inputs.sessions = made.sessions;
        inputs.captures = day.captures;
        inputs.annotations = *day.annotations;
        inputs.browserVisits = made.visits;
        const std::string fingerprint =
            TimelineDigestInputs::fingerprint(*facts, {switches, aiNow}, inputs, day.calendar);
        open = TodayInbox::openClarifications(digest, fingerprint, *facts->sharedUserRecordList());
        locked = locked || factsReaderMetLock(*facts);
    }
    made.inbox = TodayInbox::rows(made.snapshot.timeline->foldedItems, open);
    const auto locationTitle = [&](const ZurevEdavePlatform::Uuid &id) -> std::optional<std::string> {
        return AIPromptContext::locationEvidenceTitle(id, events());
    };
    if (made.report)
        made.evidence = TodayReport::evidenceTargets(answer, *made.snapshot.timeline, made.visits, locationTitle);
    made.places = TodayFigures::annotatedPlaces(*made.snapshot.timeline, answer, locationTitle);
    // A day read without what the store held is read again once it answers.
    if (locked) reader->store.reset();
    limit.reset();
    if (hold.owns_lock()) hold.unlock();
    data = std::move(made);
    factsLocked = locked;
    done.set_value();
}


TodayPageModel::TodayPageModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent),
      stores_(std::move(stores)),
      selectedDate_(selectedDate),
      dayKey_(TodayFigures::dayKey(selectedDate)),
      reader_(FactsReader::of(stores_.ai, false)),
      legacy_(std::make_shared<Legacy>()) {
    legacy_->database = stores_.legacy != nullptr ? stores_.legacy : &AppDatabase::shared();
    // Every change of what a render reads reads the day again.
    const auto changedStores = [this] { invalidate(); };
    if (stores_.store != nullptr) {
        connect(stores_.store, &ZazarStore::dataChanged, this, changedStores);
        connect(stores_.store, &ZazarStore::localStateChanged, this, changedStores);
    }
    if (stores_.activity != nullptr) connect(stores_.activity, &ActivityStore::changed, this, changedStores);
    if (stores_.ai != nullptr) connect(stores_.ai, &AIAssistantStore::changed, this, changedStores);
    if (stores_.ingestion != nullptr) connect(stores_.ingestion, &DataIngestionStore::changed, this, changedStores);
    // The fact store's own changes (a place sample, a stored analysis run) come
    // without a store's signal: the page is drawn again over the day read anew.
    const auto changedFacts = [this] {
        invalidate();
        Q_EMIT changed();
    };
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::localCanonicalStateDidChange,
            this, changedFacts);
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::analysisRunDidChange, this,
            changedFacts);
    // A sync brings other devices' facts, and a restore replaces the store:
    // the next build opens it anew.
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::canonicalSyncDidChange, this,
            [this, changedFacts] {
                reader_ = FactsReader::of(stores_.ai, true);
                changedFacts();
            });
}

Date TodayPageModel::now() const {
    return stores_.clock ? stores_.clock() : Date::now();
}

bool TodayPageModel::isToday() const {
    return ZurevEdavePlatform::Calendar::current().isDateInToday(selectedDate_, now());
}

void TodayPageModel::setSelectedDate(Date date) {
    selectedDate_ = date;
    const std::string key = TodayFigures::dayKey(date);
    if (key == dayKey_) return;
    dayKey_ = key;
    invalidate();
    reportError_.reset();
    isBriefExpanded_ = false;
    correctionSaved_ = false;
    Q_EMIT changed();
    runDayHook();
}

void TodayPageModel::appear() {
    runDayHook();
}

std::optional<AITaskState> TodayPageModel::dailyState() const {
    if (stores_.ai == nullptr) return std::nullopt;
    return TodayReport::dayState(stores_.ai->state(AITask::analysisDaily), dayKey_);
}

void TodayPageModel::setBriefExpanded(bool expanded) {
    if (expanded == isBriefExpanded_) return;
    isBriefExpanded_ = expanded;
    Q_EMIT changed();
}

void TodayPageModel::setShowsCorrectionSheet(bool shows) {
    if (shows == showsCorrectionSheet_) return;
    showsCorrectionSheet_ = shows;
    Q_EMIT changed();
}

void TodayPageModel::setCorrectionItemID(std::string id) {
    correctionItemID_ = std::move(id);
    Q_EMIT changed();
}

void TodayPageModel::setCorrectionDraft(std::string draft) {
    correctionDraft_ = std::move(draft);
    Q_EMIT changed();
}

TodayPageModel::~TodayPageModel() {
    // A build still on the worker finds itself overtaken and its arrival has no page.
    latestBuild_->fetch_add(1);
    // A read of the browser visits under way ends first; none begins after.
    const std::lock_guard lock(legacy_->mutex);
    legacy_->database = nullptr;
}

void TodayPageModel::invalidate() {
    stale_ = true;
    // A build on the worker that has not started yet does no work.
    latestBuild_->fetch_add(1);
}

bool TodayPageModel::isLoadingDay() const {
    return !arrived_ || shown_.dayKey != dayKey_;
}

void TodayPageModel::startBuild() {
    stale_ = false;
    auto build = std::make_shared<Build>();
    build->number = latestBuild_->fetch_add(1) + 1;
    build->dayKey = dayKey_;
    build->legacy = legacy_;
    build->reader = reader_;
    std::vector<QuickCapture> captures;
    SharedTimelineAnnotations annotations;
    if (stores_.store != nullptr) {
        ZazarStore &store = *stores_.store;
        build->entry = store.entry(selectedDate_);
        captures = store.captures(build->entry);
        annotations = store.sharedTimelineAnnotations();
        for (const ZazarEntry &entry : store.entries())
            if (entry.date == dayKey_) build->entries.push_back(entry);
        if (!build->entries.empty()) build->statsEntry = build->entries.front();
    }
    lastInputs_ = std::make_shared<const DayTimelines::DayInputs>(DayTimelines::inputs(
        *stores_.activity, selectedDate_, std::move(captures), std::move(annotations), lastInputs_.get()));
    build->inputs = lastInputs_;
    AIAssistantStore &ai = *stores_.ai;
    build->daily = dailyState();
    build->liveDigest = ai.timelineDigest(dayKey_);
    build->switches = {ai.includeTitles(), ai.includeBrowserHistory(), ai.includePlaceNames()};
    build->aiNow = ai.now();
    building_ = build;
    runThenArrive(
        this, [build, latest = latestBuild_] { build->run(*latest); },
        [build](TodayPageModel &page) { page.arrive(build); });
}

void TodayPageModel::arrive(const std::shared_ptr<Build> &build) {
    // A busy day's render data takes milliseconds to free: what is not
    // shown (an overtaken build's, or the data a newer one replaces) is freed
    // on a worker.
    auto unshown = std::make_shared<std::optional<TodayRenderData>>(std::exchange(build->data, std::nullopt));
    const auto release = qScopeGuard([&unshown] { releaseOnWorker(std::move(unshown)); });
    // Another day or newer inputs were asked for since: their build follows.
    if (build != building_) return;
    building_.reset();
    if (stale_ || !*unshown) return;
    if (build->factsLocked) {
        SQLiteWaitLimit::reportLockMet();
        if (!lockedRetry_) {
            lockedRetry_ = true;
            QTimer::singleShot(factsLockedRetryMilliseconds, this, [this] {
                lockedRetry_ = false;
                invalidate();
                Q_EMIT changed();
            });
        }
    }
    std::swap(shown_, **unshown);
    arrived_ = true;
    ++builds_;
    Q_EMIT changed();
}

void TodayPageModel::fillLive(TodayRenderData &data) const {
    data.isToday = isToday();
    if (stores_.activity == nullptr || stores_.ai == nullptr) return;
    const ActivityStore &activity = *stores_.activity;
    data.isTracking = activity.isTracking();
    data.isRecordingPaused = activity.isCurrentlyPaused();
    // Today's recorded time is of today's sessions only.
    data.recordingDetail.clear();
    if (data.isToday && data.dayKey == dayKey_)
        data.recordingDetail =
            TodayFigures::recordingStatusDetail(activity.activeSession(), data.recorded, activity.lastSavedAt(), now());
    data.aiConfigured = stores_.ai->isConfigured();
    data.aiVerified = stores_.ai->hasVerifiedConnection();
}

const TodayRenderData &TodayPageModel::shown() {
    if (stores_.store == nullptr || stores_.activity == nullptr || stores_.ai == nullptr) {
        shown_ = {};
        shown_.dayKey = dayKey_;
        shown_.isToday = isToday();
        return shown_;
    }
    if (stale_) startBuild();
    if (!arrived_) shown_.dayKey = dayKey_;
    fillLive(shown_);
    return shown_;
}

void TodayPageModel::flush() {
    shown();
    if (!building_) return;
    const std::shared_ptr<Build> build = building_;
    build->finished.wait();
    arrive(build);
}

TodayRenderData TodayPageModel::render() {
    flush();
    return shown();
}

void TodayPageModel::startTracking() {
    if (stores_.activity) stores_.activity->startTracking(true);
}

void TodayPageModel::runDayHook() {
    if (stores_.ai == nullptr) return;
    if (restoreReads_ == nullptr) {
        restoreReads_ = new StoredAnalysisReads(stores_.ai, this);
        connect(restoreReads_, &StoredAnalysisReads::delivered, this,
                [this](const AIAssistantStore::StoredAnalysisResults &read) {
                    // Read for a day the page has left: the day shown has its own read out.
                    if (stores_.ai == nullptr || read.startDate != dayKey_) return;
                    stores_.ai->restoreAnalysisResults(read);
                    generateIfMissing();
                });
    }
    restoreReads_->ask(dayKey_, dayKey_);
}

bool TodayPageModel::isRestoring() const {
    return restoreReads_ != nullptr && restoreReads_->isReading();
}

void TodayPageModel::generateIfMissing() {
    AIAssistantStore &ai = *stores_.ai;
    // Whether the day has a report is known only once it is restored.
    const bool collects = stores_.ingestion == nullptr || stores_.ingestion->enabled();
    const std::optional<AITaskState> state = dailyState();
    const bool hasAnswer = state && state->answer;
    if (collects && ai.hasVerifiedConnection() && !hasAnswer) generateDailyReport();
}

// The records of a generation: what lives in memory is copied on the
// window's thread, the day's timeline (often the one the page's build already
// made) and its browser visits are made and read on a worker.
struct TodayPageModel::ReportGathering {
    DailyAnalysisEvidence evidence;
    std::shared_ptr<const DayTimelines::DayInputs> inputs;
    std::shared_ptr<Legacy> legacy;

    void run() {
        if (inputs) {
            const std::shared_ptr<const ActivityTimeline> timeline = DayTimelines::timeline(*inputs, {});
            // The day's recordable sessions, clipped and sorted, not the raw live ones.
            evidence.sessions = timeline->sessions;
            {
                const std::lock_guard lock(legacy->mutex);
                if (legacy->database != nullptr)
                    evidence.browserVisits = legacy->database->chromeVisits(evidence.dayKey);
            }
            evidence.sourceSummary = "Today · " + std::to_string(evidence.sessions.size()) + " 段实时片段 · " +
                                     std::to_string(evidence.captures.size()) + " 条快记";
        }
    }
};

void TodayPageModel::generateDailyReport() {
    if (stores_.ai != nullptr) {
        if (const auto state = stores_.ai->state(AITask::analysisDaily); state && state->isLoading) return;
    }
    // This day's records are already on their way to a run.
    if (gatheringDay_ == dayKey_) return;
    reportError_.reset();
    Q_EMIT changed();
    if (!stores_.runDaily) {
        finishGeneration(dayKey_, false);
        return;
    }
    ++generations_;
    auto gathering = std::make_shared<ReportGathering>();
    DailyAnalysisEvidence &evidence = gathering->evidence;
    evidence.dayKey = dayKey_;
    evidence.day = ZurevEdavePlatform::Calendar::current().startOfDay(selectedDate_);
    if (stores_.store != nullptr && stores_.activity != nullptr) {
        ZazarStore &store = *stores_.store;
        for (const ZazarEntry &entry : store.entries())
            if (entry.date == dayKey_) evidence.entries.push_back(entry);
        evidence.captures = store.captures(store.entry(selectedDate_));
        evidence.annotations = store.timelineAnnotations();
        gathering->inputs = std::make_shared<const DayTimelines::DayInputs>(DayTimelines::inputs(
            *stores_.activity, selectedDate_, evidence.captures, store.sharedTimelineAnnotations(), lastInputs_.get()));
        gathering->legacy = legacy_;
    }
    const std::string day = dayKey_;
    gatheringDay_ = day;
    runThenArrive(
        this, [gathering] { gathering->run(); },
        [gathering, day](TodayPageModel &page) mutable {
            if (page.gatheringDay_ == day) page.gatheringDay_.reset();
            // The run is of the day asked for; its outcome counts only while that day is shown.
            QPointer<TodayPageModel> self(&page);
            page.stores_.runDaily(gathering->evidence, [self, day](bool succeeded) {
                if (self) self->finishGeneration(day, succeeded);
            });
            // A busy day's sessions take a while to free.
            releaseOnWorker(std::move(gathering));
        });
}

void TodayPageModel::finishGeneration(const std::string &day, bool succeeded) {
    // The page has moved on: this outcome belongs to a day no longer shown.
    if (day != dayKey_) return;
    const std::optional<AITaskState> raw =
        stores_.ai != nullptr ? stores_.ai->state(AITask::analysisDaily) : std::nullopt;
    const std::optional<AITaskState> state = TodayReport::dayState(raw, day);
    if (succeeded) {
        if (state && state->answer && TodayReport::isUnverified(*state->answer))
            reportError_ = std::string(unverifiedError);
        else
            reportError_.reset();
    } else {
        reportError_ = raw && raw->error ? *raw->error : std::string(failedError);
    }
    Q_EMIT changed();
}

std::vector<const ActivityTimelineItem *> TodayPageModel::correctionCandidates(const TodaySnapshot &snapshot) {
    std::vector<const ActivityTimelineItem *> candidates;
    for (const ActivityTimelineItem &item : snapshot.timeline->items)
        if (item.kind == ActivityTimelineItem::Kind::activity && item.annotationKey) candidates.push_back(&item);
    return candidates;
}

void TodayPageModel::openCorrection(const TodaySnapshot &snapshot) {
    const ActivityTimelineItem *chosen = nullptr;
    for (const ActivityTimelineItem *item : correctionCandidates(snapshot))
        if (chosen == nullptr || item->duration() > chosen->duration()) chosen = item;
    correctionItemID_ = chosen != nullptr ? chosen->id : std::string();
    correctionDraft_.clear();
    showsCorrectionSheet_ = true;
    Q_EMIT changed();
}

void TodayPageModel::saveCorrection(const TodaySnapshot &snapshot) {
    if (stores_.store == nullptr) return;
    const ActivityTimelineItem *item = nullptr;
    for (const ActivityTimelineItem &candidate : snapshot.timeline->items)
        if (candidate.id == correctionItemID_) {
            item = &candidate;
            break;
        }
    if (item == nullptr || !item->annotationKey) return;
    const std::string text = Text::trimmed(correctionDraft_);
    if (text.empty()) return;
    ZazarStore &store = *stores_.store;
    const std::string &key = *item->annotationKey;
    TimelineAnnotation annotation;
    annotation.updatedAt = now();
    if (auto found = store.timelineAnnotations().find(key); found != store.timelineAnnotations().end())
        annotation = found->second;
    const std::string line = std::string(correctionLinePrefix) + text;
    annotation.note = Text::trimmed(annotation.note).empty() ? line : annotation.note + "\n" + line;
    annotation.isReviewed = true;
    annotation.reviewedAt = now();
    try {
        store.saveTimelineAnnotation(annotation, key);
    } catch (const std::exception &error) {
        reportError_ = std::string(correctionPrefix) + UserFacingError::message(error);
        Q_EMIT changed();
        return;
    }
    showsCorrectionSheet_ = false;
    correctionSaved_ = true;
    Q_EMIT changed();
    // The new understanding of the day starts on the next turn; saving does
    // not wait for it. It is that day's: another day shown by then has its own.
    QPointer<TodayPageModel> self(this);
    const std::string day = dayKey_;
    QTimer::singleShot(0, this, [self, day] {
        if (self && self->dayKey_ == day) self->generateDailyReport();
    });
}

}  // namespace ZurevEdaveMac
