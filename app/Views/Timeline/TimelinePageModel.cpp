#include "app/Views/Timeline/TimelinePageModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityPlaces.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Support/WorkerArrival.h"
#include "app/Storage/V2Store.h"
#include "app/Support/UserFacingError.h"
#include "app/Timeline/DayTimelines.h"
#include "app/Timeline/FragmentRunShape.h"
#include "app/Timeline/WorkerRelease.h"
#include "app/Presentation/TimelineDisplayList.h"
#include "app/Views/Timeline/TimelineDayOverview.h"
#include "platform/Calendar.h"
#include "platform/DateFormat.h"
#include "platform/Notifier.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <sqlcipher/sqlite3.h>

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

std::string decimal(std::int64_t value) {
    return std::to_string(value);
}

// The worker's reads of the day's places wait this long for a lock held
// elsewhere; a store found locked is read again after the pause.
constexpr int factsBusyMs = 250;
constexpr int lockedRetryMs = 1000;

}  // namespace

// The worker's connection to the fact store, kept from build to build (its
// opening derives the key) and used by one build at a time; a sync, or a
// lock met, starts a fresh one.
struct TimelinePageModel::FactsReader {
    std::mutex mutex;
    std::unique_ptr<V2Store> store;
};

namespace {

std::set<std::string> composedFragmentIDs(const ActivityTimeline &timeline) {
    std::set<std::string> ids;
    for (const ActivityTimelineItem &item : timeline.foldedItems) {
        if (item.fragments.empty()) continue;
        if (FragmentRunShape::classify(item).kind != FragmentRunShape::Case::composedWork) continue;
        for (const ActivityTimelineItem &fragment : item.fragments) ids.insert(fragment.id);
    }
    return ids;
}

}  // namespace

// One build handed to the worker, with copies of what it is made of.
struct TimelinePageModel::Build {
    std::uint64_t number = 0;
    // The overview's flags when the build started.
    bool today = false;
    bool written = false;
    std::shared_ptr<const DayTimelines::DayInputs> inputs;
    std::optional<std::filesystem::path> facts;
    std::shared_ptr<FactsReader> reader;
    // The digest shown when the build started: the digest view's rows are
    // made with the day's timeline. None in raw mode.
    std::optional<std::optional<TimelineDigest>> digest;

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // None for a build overtaken before it started.
    std::shared_ptr<const ActivityTimeline> timeline;
    std::shared_ptr<const DigestLayout> layout;
    std::shared_ptr<const std::set<std::string>> composed;
    std::shared_ptr<const TimelineDayOverviewTexts> overview;
    bool factsLocked = false;

    // On the worker.
    void run(const std::atomic<std::uint64_t> &latest) {
        std::shared_ptr<const ActivityTimeline> built;
        bool locked = false;
        if (latest.load() == number) {
            std::vector<ActivityTimelinePlaceMarker> markers;
            if (facts && reader) {
                const std::lock_guard lock(reader->mutex);
                const SQLiteWaitLimit::Scope limit(factsBusyMs);
                std::unique_ptr<V2Store> &store = reader->store;
                if (!store) store = V2Store::openReader(*facts, factsBusyMs);
                if (sqlite3 *db = store->db()) {
                    try {
                        markers = ActivityPlaces::dayMarkers(*store, inputs->day);
                    } catch (const std::exception &) {
                        markers.clear();
                    }
                    const int code = sqlite3_extended_errcode(db) & 0xff;
                    locked = code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_PROTOCOL;
                } else {
                    const std::string busy = storageFailureText(SQLITE_BUSY, 0).value_or("");
                    locked = !busy.empty() && store->lastError().value_or("").find(busy) != std::string::npos;
                    store.reset();
                }
                // A day read without its places is read again once the store answers.
                if (locked) {
                    markers.clear();
                    store.reset();
                }
            }
            built = DayTimelines::timeline(*inputs, markers);
        }
        std::shared_ptr<const DigestLayout> made;
        if (built && digest)
            made = TimelineDigestLayout::layout(*digest, SharedTimelineItems(built, &built->foldedItems),
                                                inputs->calendar);
        // What the page draws from the day's rows alone is read from them here, not on its turn.
        std::shared_ptr<const std::set<std::string>> madeComposed;
        std::shared_ptr<const TimelineDayOverviewTexts> madeOverview;
        if (built) {
            madeComposed = std::make_shared<const std::set<std::string>>(composedFragmentIDs(*built));
            madeOverview = std::make_shared<const TimelineDayOverviewTexts>(
                TimelineDayOverviewTexts::make(inputs->day, today, *built, written, inputs->calendar));
        }
        {
            const std::lock_guard lock(mutex);
            timeline = std::move(built);
            layout = std::move(made);
            composed = std::move(madeComposed);
            overview = std::move(madeOverview);
            factsLocked = locked;
            done = true;
        }
        finished.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done; });
    }
};

std::string TimelinePageTexts::monthDay(Date date) {
    return ZurevEdavePlatform::DateFormat::monthDay(date);
}
std::string TimelinePageTexts::weekday(Date date) {
    return ZurevEdavePlatform::DateFormat::formatSkeleton(date, "EEEE", ZurevEdavePlatform::DateFormat::userLocaleId(),
                                                          Calendar::current().timeZoneIdentifier());
}

TimelinePageModel::TimelinePageModel(Environment environment, Date selectedDate, QObject *parent)
    : QObject(parent),
      environment_(std::move(environment)),
      store_(environment_.store),
      activity_(environment_.activity),
      ingestion_(environment_.ingestion),
      ai_(environment_.ai),
      editor_(environment_.editor),
      feedback_(environment_.feedback),
      selectedDate_(selectedDate) {
    rebuild_ = new CoalescedRefresh([this] { evaluate(); }, this);
    nowTimer_ = new QTimer(this);
    nowTimer_->setInterval(environment_.timing.nowRefreshInterval);
    connect(nowTimer_, &QTimer::timeout, this, [this] { requestRebuild(); });

    if (store_) connect(store_, &ZazarStore::dataChanged, this, &TimelinePageModel::storesChanged);
    if (store_) connect(store_, &ZazarStore::localStateChanged, this, &TimelinePageModel::storesChanged);
    if (activity_) connect(activity_, &ActivityStore::changed, this, &TimelinePageModel::storesChanged);
    if (ingestion_) connect(ingestion_, &DataIngestionStore::changed, this, [this] { Q_EMIT digestChanged(); });
    if (ai_) connect(ai_, &AIAssistantStore::changed, this, [this] { Q_EMIT digestChanged(); });
    if (editor_) {
        // Typing changes the buffer and the draft status: only the journal
        // card follows; the written text is watched through the diary.
        connect(editor_, &JournalEditorStore::buffersChanged, this, [this] { Q_EMIT journalChanged(); });
        connect(editor_, &JournalEditorStore::persistenceStatusChanged, this, [this] { Q_EMIT journalChanged(); });
    }
    // A sync may bring the day's places, or a store read again after a
    // restore: the next build opens the store anew.
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::canonicalSyncDidChange, this,
            [this] {
                reader_.reset();
                requestRebuild();
            });
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::analysisRunDidChange, this,
            [this] {
                if (!showsRawTimeline_ && !digest()) restoreAndRefreshDigest();
            });
    watched_ = watchedInputs();
    armNowTimer();
}

TimelinePageModel::~TimelinePageModel() {
    cancelRefreshTask();
    // A build still on the worker finds itself overtaken and its arrival has no page.
    latestBuild_->fetch_add(1);
    // Closing the reader frees its page cache and may wait for SQLite's
    // memory lock while workers read.
    releaseOnWorker(std::move(reader_));
}

Date TimelinePageModel::now() const {
    return environment_.clock ? environment_.clock() : Date::now();
}

ZurevEdavePlatform::UserDefaults &TimelinePageModel::defaults() const {
    return environment_.defaults ? *environment_.defaults : *ZurevEdavePlatform::UserDefaults::standard();
}

// MARK: Inputs and lifecycle

void TimelinePageModel::setSelectedDate(Date date) {
    if (date == selectedDate_) return;
    selectedDate_ = date;
    dayChanged();
}

void TimelinePageModel::dayChanged() {
    journalError_.reset();
    isJournalExpanded_ = journalBuffer().isDirty;
    expandedRunIDs_.clear();
    materializeTimelineForFocus_ = false;
    // The stale flag belongs to the day it was computed for.
    isDigestStale_ = false;
    watched_ = watchedInputs();
    armNowTimer();
    requestRebuild();
    Q_EMIT loadingChanged();
    Q_EMIT journalChanged();
    Q_EMIT digestChanged();
    restoreAndRefreshDigest();
}

void TimelinePageModel::setRequestedFocusItemID(std::optional<std::string> id) {
    if (id == requestedFocusItemID_) return;
    requestedFocusItemID_ = std::move(id);
    if (requestedFocusItemID_ && onScreen_) openRequestedTimelineItem();
}

void TimelinePageModel::setShouldExpandJournalEditor(bool value) {
    if (value == shouldExpandJournalEditor_) return;
    shouldExpandJournalEditor_ = value;
    if (value && onScreen_) openRequestedJournalEditor();
}

void TimelinePageModel::appear() {
    onScreen_ = true;
    armNowTimer();
    openRequestedJournalEditor();
    restoreAndRefreshDigest();
    if (requestedFocusItemID_)
        openRequestedTimelineItem();
    else
        materializeTimelineForFocus_ = false;
}

void TimelinePageModel::disappear() {
    onScreen_ = false;
    nowTimer_->stop();
    cancelRefreshTask();
}

void TimelinePageModel::armNowTimer() {
    if (onScreen_ && isToday())
        nowTimer_->start();
    else
        nowTimer_->stop();
}

// MARK: The day

std::string TimelinePageModel::dayKey() const {
    return ZazarEntry::dateFormatter().string(selectedDate_);
}

bool TimelinePageModel::isToday() const {
    return Calendar::current().isDateInToday(selectedDate_, now());
}

void TimelinePageModel::requestRebuild() {
    timelineStale_ = true;
    // A build on the worker that has not started yet does no work.
    latestBuild_->fetch_add(1);
    rebuild_->request();
}

bool TimelinePageModel::isLoadingDay() const {
    return !evaluated_ || ZazarEntry::dateFormatter().string(timeline_->date) != dayKey();
}

void TimelinePageModel::requestFilter() {
    rebuild_->request();
}

void TimelinePageModel::requestRedraw() {
    redrawWanted_ = true;
    rebuild_->request();
}

void TimelinePageModel::startPending() {
    if (rebuild_->isPending()) rebuild_->flush();
    if (!evaluated_ && !building_) evaluate();
}

void TimelinePageModel::flush() {
    startPending();
    if (!building_) return;
    const std::shared_ptr<Build> build = building_;
    build->wait();
    arrive(build);
}

void TimelinePageModel::evaluate() {
    if (!timelineStale_ && (evaluated_ || building_)) {
        // A keystroke in the search field must not read and fold the day again.
        chooseDisplayed();
        if (std::exchange(redrawWanted_, false))
            Q_EMIT timelineChanged();
        else
            Q_EMIT displayedChanged();
        return;
    }
    startBuild();
}

DayTimelines::DayInputs TimelinePageModel::dayInputsNow() const {
    std::vector<QuickCapture> captures;
    SharedTimelineAnnotations annotations;
    if (store_) {
        captures = store_->captures(store_->entry(selectedDate_));
        annotations = store_->sharedTimelineAnnotations();
    }
    return DayTimelines::inputs(activity_, selectedDate_, std::move(captures), std::move(annotations),
                                lastInputs_.get());
}

void TimelinePageModel::startBuild() {
    timelineStale_ = false;
    redrawWanted_ = false;
    auto build = std::make_shared<Build>();
    build->number = latestBuild_->fetch_add(1) + 1;
    lastInputs_ = std::make_shared<const DayTimelines::DayInputs>(dayInputsNow());
    build->inputs = lastInputs_;
    if (!showsRawTimeline_) build->digest = digest();
    // The day's places are read on the worker, never here: the store is
    // named by its file, which a reader there opens.
    if (activity_ && activity_->v2Store().db() != nullptr && activity_->v2Store().databaseURL()) {
        build->facts = activity_->v2Store().databaseURL();
        if (!reader_) reader_ = std::make_shared<FactsReader>();
        build->reader = reader_;
    }
    build->today = isToday();
    build->written = !writtenText().empty();
    building_ = build;
    runThenArrive(
        this, [build, latest = latestBuild_] { build->run(*latest); },
        [build](TimelinePageModel &page) { page.arrive(build); });
}

void TimelinePageModel::arrive(const std::shared_ptr<Build> &build) {
    // Another day or newer inputs were asked for since: their build follows.
    if (build != building_) return;
    building_.reset();
    if (timelineStale_ || !build->timeline) return;
    if (build->factsLocked) {
        reader_.reset();
        SQLiteWaitLimit::reportLockMet();
        if (!lockedRetry_) {
            lockedRetry_ = true;
            QTimer::singleShot(lockedRetryMs, this, [this] {
                lockedRetry_ = false;
                requestRebuild();
            });
        }
    }
    apply(build);
}

void TimelinePageModel::apply(const std::shared_ptr<Build> &build) {
    if (replaced_.empty()) QTimer::singleShot(0, this, [this] { releaseOnWorker(std::exchange(replaced_, {})); });
    replaced_.push_back(std::exchange(timeline_, std::move(build->timeline)));
    releaseOnWorker(std::exchange(digestLayout_, std::move(build->layout)));
    layingOut_.reset();
    releaseOnWorker(std::exchange(shownComposed_, std::move(build->composed)));
    shownOverview_ = std::move(build->overview);
    shownOverviewDay_ = ZazarEntry::dateFormatter().string(build->inputs->day);
    shownOverviewToday_ = build->today;
    shownOverviewWritten_ = build->written;
    chooseDisplayed();
    evaluated_ = true;
    ++evaluations_;
    // Midnight turns the day on screen from today into yesterday without any
    // store changing: the journal card names the day anew and the clock stops.
    const bool today = isToday();
    const bool todayChanged = evaluatedToday_.has_value() && *evaluatedToday_ != today;
    evaluatedToday_ = today;
    if (todayChanged) armNowTimer();
    Q_EMIT loadingChanged();
    Q_EMIT timelineChanged();
    // The day's entry may have changed with the stores (another device, a
    // restore), and midnight renames the card: the card is read again.
    Q_EMIT journalChanged();
    // What waited for the day's build.
    if (isLoading()) return;
    if (requestedFocusItemID_ && onScreen_) openRequestedTimelineItem();
    if (scrollTarget_) QTimer::singleShot(0, this, [this] { reactToScrollTarget(); });
}

struct TimelinePageModel::DigestLayoutJob {
    std::optional<TimelineDigest> digest;
    SharedTimelineItems items;
    ZurevEdavePlatform::Calendar calendar;
    std::shared_ptr<const DigestLayout> layout;
};

std::shared_ptr<const DigestLayout> TimelinePageModel::digestLayoutFor(const std::optional<TimelineDigest> &digest) {
    const SharedTimelineItems items = sharedFoldedItems();
    auto calendar = ZurevEdavePlatform::Calendar::current();
    if (digestLayout_ && digestLayout_->isOf(digest, items, calendar)) return digestLayout_;
    if (layingOut_ && layingOut_->digest == digest && layingOut_->items == items &&
        layingOut_->calendar.timeZoneIdentifier() == calendar.timeZoneIdentifier())
        return nullptr;
    // A busy day's rows take a while: never on the window's thread.
    auto job = std::make_shared<DigestLayoutJob>(DigestLayoutJob{digest, items, std::move(calendar), nullptr});
    layingOut_ = job;
    runThenArrive(
        this, [job] { job->layout = TimelineDigestLayout::layout(job->digest, job->items, job->calendar); },
        [job](TimelinePageModel &page) {
            // Overtaken by a newer digest or the next day's build.
            if (job != page.layingOut_) return;
            page.layingOut_.reset();
            releaseOnWorker(std::exchange(page.digestLayout_, std::move(job->layout)));
            Q_EMIT page.digestChanged();
        });
    return nullptr;
}

const ActivityTimeline &TimelinePageModel::timeline() {
    if (!evaluated_ || isLoading() || rebuild_->isPending()) flush();
    return *timeline_;
}

const std::vector<ActivityTimelineItem> &TimelinePageModel::displayed() {
    timeline();
    return displayedFiltered_ ? rowsOf(displayed_) : timeline_->foldedItems;
}

std::shared_ptr<const ActivityTimeline> TimelinePageModel::sharedTimeline() {
    startPending();
    return timeline_;
}

SharedTimelineItems TimelinePageModel::sharedItems() {
    startPending();
    return {timeline_, &timeline_->items};
}

SharedTimelineItems TimelinePageModel::sharedFoldedItems() {
    startPending();
    return {timeline_, &timeline_->foldedItems};
}

const std::vector<ActivityTimelineItem> &TimelinePageModel::shownDisplayed() {
    startPending();
    return displayedFiltered_ ? rowsOf(displayed_) : timeline_->foldedItems;
}

SharedTimelineItems TimelinePageModel::sharedDisplayed() {
    startPending();
    if (displayedFiltered_) return displayed_;
    return {timeline_, &timeline_->foldedItems};
}

void TimelinePageModel::chooseDisplayed() {
    // Without a filter every folded item shows: the day's own list, not a copy of it.
    displayedFiltered_ = hasActiveFilter();
    releaseOnWorker(std::exchange(displayed_, displayedFiltered_ ? shareRows(displayedItems(*timeline_)) : nullptr));
}

void TimelinePageModel::storesChanged() {
    requestRebuild();
    // The journal card reads the diary itself: it need not wait for the day's build.
    Q_EMIT journalChanged();
    const WatchedInputs current = watchedInputs();
    if (current == watched_) return;
    watched_ = current;
    scheduleDigestRefresh();
}

TimelinePageModel::WatchedInputs TimelinePageModel::watchedInputs() const {
    WatchedInputs watched;
    if (activity_) {
        watched.sessionCount = activity_->sessions().size();
        watched.lastSavedAt = activity_->lastSavedAt();
    }
    if (store_) {
        if (const auto found = store_->quickCaptures().find(dayKey()); found != store_->quickCaptures().end())
            watched.noteCount = found->second.size();
        for (const auto &[key, annotation] : store_->timelineAnnotations())
            if (!watched.latestAnnotation || annotation.updatedAt > *watched.latestAnnotation)
                watched.latestAnnotation = annotation.updatedAt;
    }
    watched.writtenText = writtenText();
    return watched;
}

std::vector<ActivityTimelineItem> TimelinePageModel::displayedItems(const ActivityTimeline &timeline) const {
    if (!hasActiveFilter()) return timeline.foldedItems;
    std::vector<ActivityTimelineItem> result;
    for (ActivityTimelineItem &item : ActivityTimelineEngine::flattenFragments(timeline.foldedItems)) {
        bool kept = false;
        if (timelineFavoritesOnly_)
            kept = item.annotation && item.annotation->isFavorite && item.matches(query_, std::nullopt);
        else if (timelineNeedsReviewOnly_)
            kept = item.needsReviewReason().has_value() && item.matches(query_, std::nullopt);
        else
            kept = item.matches(query_, timelineCategory_);
        if (kept) result.push_back(std::move(item));
    }
    return result;
}

std::set<std::string> TimelinePageModel::composedWorkItemIDs(const ActivityTimeline &timeline) const {
    return composedFragmentIDs(timeline);
}

std::shared_ptr<const TimelineDayOverviewTexts> TimelinePageModel::shownOverviewTexts(Date date, bool today,
                                                                                     bool written) const {
    if (today != shownOverviewToday_ || written != shownOverviewWritten_) return nullptr;
    if (ZazarEntry::dateFormatter().string(date) != shownOverviewDay_) return nullptr;
    return shownOverview_;
}

std::string TimelinePageModel::subheadline(const ActivityTimeline &timeline) const {
    const std::string day = TimelinePageTexts::monthDay(selectedDate_);
    if (isToday()) {
        if (timeline.totalDuration() > 0) return day + " · 已记录 " + ActivityFormatter::time(timeline.totalDuration());
        return day + " · 正在记录，时间线会随着今天展开";
    }
    return day + " · " + TimelinePageTexts::weekday(selectedDate_);
}

std::string TimelinePageModel::writtenText() const {
    if (!store_) return {};
    const ZazarEntry day = store_->entry(selectedDate_);
    if (day.overview && !day.overview->empty()) return *day.overview;
    return day.daily.value_or("");
}

std::optional<ActivitySession> TimelinePageModel::nowSession() const {
    if (!activity_ || !isToday()) return std::nullopt;
    return activity_->activeSession();
}

// MARK: Filters

bool TimelinePageModel::hasActiveFilter() const {
    return timelineCategory_ || timelineFavoritesOnly_ || timelineNeedsReviewOnly_ ||
           !ZurevEdavePlatform::Text::trimmed(query_).empty();
}

void TimelinePageModel::setQuery(std::string text) {
    if (text == query_) return;
    query_ = std::move(text);
    requestFilter();
}

void TimelinePageModel::applyCategory(const std::string &category) {
    if (timelineCategory_ == category) {
        timelineCategory_.reset();
    } else {
        timelineCategory_ = category;
        timelineFavoritesOnly_ = false;
        timelineNeedsReviewOnly_ = false;
    }
    requestFilter();
}

void TimelinePageModel::toggleFavoritesOnly() {
    timelineFavoritesOnly_ = !timelineFavoritesOnly_;
    timelineCategory_.reset();
    timelineNeedsReviewOnly_ = false;
    requestFilter();
}

void TimelinePageModel::toggleNeedsReviewOnly() {
    timelineNeedsReviewOnly_ = !timelineNeedsReviewOnly_;
    timelineCategory_.reset();
    timelineFavoritesOnly_ = false;
    requestFilter();
}

void TimelinePageModel::clearFilters() {
    timelineCategory_.reset();
    timelineFavoritesOnly_ = false;
    timelineNeedsReviewOnly_ = false;
    query_.clear();
    requestFilter();
}

bool TimelinePageModel::hasFavorite(const ActivityTimeline &timeline) {
    return std::any_of(timeline.items.begin(), timeline.items.end(),
                       [](const ActivityTimelineItem &item) { return item.annotation && item.annotation->isFavorite; });
}

bool TimelinePageModel::hasNeedsReview(const ActivityTimeline &timeline) {
    return std::any_of(timeline.items.begin(), timeline.items.end(),
                       [](const ActivityTimelineItem &item) { return item.needsReviewReason().has_value(); });
}

// MARK: Timeline card

void TimelinePageModel::showDigest() {
    showsRawTimeline_ = false;
    requestRedraw();
    restoreAndRefreshDigest();
}

void TimelinePageModel::showRawTimeline() {
    if (showsRawTimeline_) return;
    showsRawTimeline_ = true;
    requestRedraw();
}

void TimelinePageModel::toggleRun(const ActivityTimelineItem &item) {
    if (!expandedRunIDs_.erase(item.id)) expandedRunIDs_.insert(item.id);
    requestRedraw();
}

void TimelinePageModel::selectItem(const ActivityTimelineItem &item, const std::string &focusID) {
    selectedItemID_ = item.id;
    Q_EMIT selectionChanged();
    if (environment_.onSelectTimelineItem) environment_.onSelectTimelineItem(item, focusID);
}

void TimelinePageModel::selectFromList(const ActivityTimelineItem &item, const std::string &focusID) {
    selectItem(item, focusID);
}

void TimelinePageModel::selectFromDigest(const ActivityTimelineItem &item) {
    selectItem(item, "timeline:" + item.id);
}

std::optional<std::string> TimelinePageModel::cardTrailingText(const ActivityTimeline &timeline) const {
    if (!showsRawTimeline_) return std::nullopt;
    return decimal(timeline.recordedNodeCount()) + " 条原始记录";
}

std::optional<std::string> TimelinePageModel::foldingNote(const ActivityTimeline &timeline) const {
    const std::int64_t folded = timeline.fragmentNodeCount();
    if (folded < 1 || hasActiveFilter()) return std::nullopt;
    const auto runs = std::count_if(timeline.foldedItems.begin(), timeline.foldedItems.end(),
                                    [](const ActivityTimelineItem &item) { return !item.fragments.empty(); });
    return "另有 " + decimal(folded) + " 段不足 3 分钟的碎片折进 " + decimal(runs) +
           " 条碎片带，逐条证据仍在导出、搜索和证据库里。";
}

std::pair<std::string, std::string> TimelinePageModel::noMatches(const ActivityTimeline &timeline) const {
    if (!timeline.items.empty())
        return {"没有符合条件的节点。",
                "换一个关键词，或清除筛选查看全部 " + decimal(timeline.recordedNodeCount()) + " 个节点。"};
    return {"这一天还没有记录。", "使用身边的应用后，带来源的事实会在这里出现。"};
}

bool TimelinePageModel::automaticAnalysisEnabled() const {
    return ingestion_ && ingestion_->enabled();
}

bool TimelinePageModel::hasVerifiedConnection() const {
    return ai_ && ai_->hasVerifiedConnection();
}

std::optional<TimelineDigest> TimelinePageModel::digest() const {
    if (!ai_) return std::nullopt;
    return ai_->timelineDigest(dayKey());
}

bool TimelinePageModel::isGenerating() const {
    // The store knows every digest run of the day, also those another page started.
    return organisingDayKey_ == dayKey() || (ai_ && ai_->isOrganizingTimeline(dayKey()));
}

std::optional<std::string> TimelinePageModel::digestError() const {
    if (!ai_ || isGenerating()) return std::nullopt;
    return ai_->timelineDigestError(dayKey());
}

std::optional<Date> TimelinePageModel::digestUpdatedAt() const {
    if (!ai_) return std::nullopt;
    const std::optional<AITaskState> state = ai_->state(AITask::timelineDigest);
    return state ? state->updatedAt : std::nullopt;
}

bool TimelinePageModel::showsPendingOrganise() const {
    if (showsRawTimeline_ || !automaticAnalysisEnabled() || !hasVerifiedConnection() || digest()) return false;
    const std::optional<AITaskState> state = ai_->state(AITask::timelineDigest);
    return !state || !state->isLoading;
}

std::optional<std::string> TimelinePageModel::titleCaptureNotice() const {
    if (!activity_ || !activity_->capturesTitles() || activity_->accessibilityGranted()) return std::nullopt;
    if (defaults().boolValue(TimelinePageTexts::titleNoticeDismissedKey).value_or(false)) return std::nullopt;
    return std::string(TimelinePageTexts::titleNotice);
}

void TimelinePageModel::dismissTitleCaptureNotice() {
    defaults().set(TimelinePageTexts::titleNoticeDismissedKey, true);
    requestRedraw();
}

void TimelinePageModel::requestTitlePermission() {
    if (activity_) activity_->requestAccessibilityPermission();
    requestRedraw();
}

void TimelinePageModel::openJournalFromDigest() {
    shouldExpandJournalEditor_ = true;
    openRequestedJournalEditor();
}

// MARK: Scrubbing and requests

void TimelinePageModel::scrub(Date time, bool commit) {
    const bool hasNowRow = nowSession().has_value();
    // The rows on screen, also while another day's are on their way.
    const std::vector<TimelineDisplayList::Row> rows =
        TimelineDisplayList::rows(shownDisplayed(), expandedRunIDs_, hasNowRow);
    const std::optional<TimelineDisplayList::ScrubTarget> target = TimelineDisplayList::scrubTarget(time, rows);
    if (!target) return;
    if (target->expandsRunID) {
        expandedRunIDs_.insert(*target->expandsRunID);
        materializeTimelineForFocus_ = true;
        requestRedraw();
    }
    const TimelineScrollTarget row = TimelineScrollTarget::row(target->rowID);
    if (scrollTarget_ == row) scrollTarget_.reset();
    setScrollTarget(row);
    if (commit) selectItem(target->item, "timeline:" + target->item.id);
}

void TimelinePageModel::openRequestedTimelineItem() {
    if (!requestedFocusItemID_) return;
    // The item is looked for in the day's build: the request waits for it.
    startPending();
    if (isLoading()) return;
    const std::string id = *requestedFocusItemID_;
    const ActivityTimeline &day = *timeline_;
    const auto found = std::find_if(day.items.begin(), day.items.end(),
                                    [&](const ActivityTimelineItem &item) { return item.id == id; });
    if (found == day.items.end()) {
        requestedFocusItemID_.reset();
        if (environment_.setRequestedFocusItemID) environment_.setRequestedFocusItemID(std::nullopt);
        return;
    }
    materializeTimelineForFocus_ = true;
    timelineCategory_.reset();
    timelineFavoritesOnly_ = false;
    timelineNeedsReviewOnly_ = false;
    query_.clear();
    std::string rowID = id;
    for (const ActivityTimelineItem &candidate : day.foldedItems) {
        if (!candidate.holds(id)) continue;
        if (!candidate.fragments.empty() && candidate.id != id) {
            expandedRunIDs_.insert(candidate.id);
            rowID = TimelineDisplayList::rowID(id, true);
        }
        break;
    }
    pendingFocusItemID_ = id;
    pendingFocusID_ = "timeline:" + id;
    pendingFocusRowID_ = rowID;
    requestRedraw();
    setScrollTarget(TimelineScrollTarget::timelinePanel());
    requestedFocusItemID_.reset();
    if (environment_.setRequestedFocusItemID) environment_.setRequestedFocusItemID(std::nullopt);
}

void TimelinePageModel::setScrollTarget(std::optional<TimelineScrollTarget> target) {
    if (target == scrollTarget_) return;
    scrollTarget_ = std::move(target);
    Q_EMIT scrollTargetChanged();
    if (scrollTarget_) QTimer::singleShot(0, this, [this] { reactToScrollTarget(); });
}

void TimelinePageModel::reactToScrollTarget() {
    if (!scrollTarget_) return;
    // The rows a scroll goes to are those of the latest inputs: a build on
    // its way is waited for (its arrival reacts again).
    startPending();
    if (isLoading()) return;
    const TimelineScrollTarget target = *scrollTarget_;
    const bool animated = !reduceMotion_;
    switch (target.kind) {
        case TimelineScrollTarget::Kind::row:
        case TimelineScrollTarget::Kind::journal:
            if (scroller_) scroller_(target, animated);
            setScrollTarget(std::nullopt);
            return;
        case TimelineScrollTarget::Kind::timelinePanel:
            if (scroller_) scroller_(target, false);
            if (!pendingFocusRowID_) {
                setScrollTarget(std::nullopt);
                return;
            }
            if (focusTaskPending_) return;
            focusTaskPending_ = true;
            runFocusTask(*pendingFocusRowID_, {timeline_, &timeline_->items});
            return;
    }
}

void TimelinePageModel::runFocusTask(std::string rowID, SharedTimelineItems captured) {
    QTimer::singleShot(
        environment_.timing.focusDelay, this, [this, rowID = std::move(rowID), captured = std::move(captured)] {
            focusTaskPending_ = false;
            // Newer inputs on their way: the scroll target stays and their arrival runs the task again.
            startPending();
            if (isLoading()) return;
            if (scroller_) scroller_(TimelineScrollTarget::row(rowID), !reduceMotion_);
            if (pendingFocusItemID_) {
                const std::string id = *pendingFocusItemID_;
                const auto &items = rowsOf(captured);
                const auto found = std::find_if(items.begin(), items.end(),
                                                [&](const ActivityTimelineItem &item) { return item.id == id; });
                if (found != items.end()) {
                    const std::string focusID = pendingFocusID_.value_or("timeline:" + id);
                    if (environment_.setInspectorSourceFocusID) environment_.setInspectorSourceFocusID(focusID);
                    selectItem(*found, focusID);
                }
            }
            pendingFocusItemID_.reset();
            pendingFocusID_.reset();
            pendingFocusRowID_.reset();
            setScrollTarget(std::nullopt);
        });
}

// MARK: Journal card

ZazarEntry TimelinePageModel::entry() const {
    if (store_) return store_->entry(selectedDate_);
    ZazarEntry blank;
    blank.date = dayKey();
    return blank;
}

JournalEditingBuffer TimelinePageModel::journalBuffer() const {
    if (editor_) return editor_->buffer(entry());
    return JournalEditingBuffer{writtenText(), std::nullopt, false};
}

bool TimelinePageModel::showsJournalEditor() const {
    return isJournalExpanded_ || journalBuffer().isDirty;
}

void TimelinePageModel::setJournalExpanded(bool value) {
    if (value == isJournalExpanded_) return;
    isJournalExpanded_ = value;
    Q_EMIT journalChanged();
}

std::string TimelinePageModel::journalTitle() const {
    if (isToday()) return "今天想留下什么？";
    return TimelinePageTexts::monthDay(selectedDate_) + "想留下什么？";
}

std::optional<std::string> TimelinePageModel::journalDetail() const {
    const JournalEditingBuffer buffer = journalBuffer();
    if (buffer.isDirty) return std::string("草稿未保存");
    if (!buffer.text.empty())
        return "已保存 " + decimal(static_cast<std::int64_t>(ZurevEdavePlatform::Text::characterCount(buffer.text))) +
               " 字";
    return std::nullopt;
}

std::string TimelinePageModel::journalCountText() const {
    return decimal(static_cast<std::int64_t>(ZurevEdavePlatform::Text::characterCount(journalBuffer().text))) + " 字";
}

std::optional<std::string> TimelinePageModel::journalStatus() const {
    if (!journalBuffer().isDirty) return std::nullopt;
    if (editor_) {
        const auto &statuses = editor_->persistenceStatus();
        if (const auto found = statuses.find(dayKey()); found != statuses.end()) return found->second;
    }
    return std::string("停止输入后自动加密保存");
}

std::optional<std::string> TimelinePageModel::journalChangedNotice() const {
    if (!editor_) return std::nullopt;
    const JournalEditingBuffer buffer = journalBuffer();
    if (!buffer.isDirty) return std::nullopt;
    const std::optional<std::string> base = editor_->baseText(dayKey());
    const std::string saved = writtenText();
    if (!base || *base == saved || buffer.text == saved) return std::nullopt;
    return std::string(TimelinePageTexts::journalChangedElsewhere);
}

void TimelinePageModel::takeSavedJournal() {
    if (!editor_) return;
    editor_->discarded(dayKey());
    journalError_.reset();
    Q_EMIT journalChanged();
}

void TimelinePageModel::setJournalText(const std::string &text) {
    if (editor_) editor_->recordEdit(entry(), text);
}

void TimelinePageModel::saveJournal() {
    if (!store_) return;
    const ZazarEntry day = entry();
    const JournalEditingBuffer buffer = journalBuffer();
    try {
        store_->saveWriting(store_->entry(selectedDate_), buffer.text, buffer.mood);
    } catch (const std::exception &error) {
        journalError_ = UserFacingError::message(error);
        if (feedback_) feedback_->show(QString::fromStdString("保存失败：" + *journalError_), FeedbackKind::error);
        Q_EMIT journalChanged();
        return;
    }
    if (editor_) editor_->saved(day.date);
    journalError_.reset();
    if (feedback_)
        feedback_->show(
            QString::fromStdString(isToday() ? std::string("已保存今天的记录")
                                             : "已保存" + TimelinePageTexts::monthDay(selectedDate_) + "的记录"),
            FeedbackKind::success);
    Q_EMIT journalChanged();
}

void TimelinePageModel::askToDiscard() {
    showsDiscardConfirmation_ = true;
    Q_EMIT journalChanged();
}

void TimelinePageModel::confirmDiscard() {
    showsDiscardConfirmation_ = false;
    if (editor_) editor_->discarded(entry().date);
    journalError_.reset();
    Q_EMIT journalChanged();
}

void TimelinePageModel::cancelDiscard() {
    showsDiscardConfirmation_ = false;
    Q_EMIT journalChanged();
}

void TimelinePageModel::openRequestedJournalEditor() {
    if (!shouldExpandJournalEditor_) return;
    isJournalExpanded_ = true;
    shouldExpandJournalEditor_ = false;
    if (environment_.setShouldExpandJournalEditor) environment_.setShouldExpandJournalEditor(false);
    Q_EMIT journalChanged();
    setScrollTarget(TimelineScrollTarget::journal());
}

}  // namespace ZurevEdaveMac
