#include "app/Views/Today/TodayPageModel.h"

#include <QTimer>

#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIPromptContext.h"
#include "app/AI/TimelineDigestInputs.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Support/UserFacingError.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;
namespace Text = ZurevEdavePlatform::Text;

TodayPageModel::TodayPageModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent),
      stores_(std::move(stores)),
      selectedDate_(selectedDate),
      dayKey_(TodayFigures::dayKey(selectedDate)) {}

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

TodayRenderData TodayPageModel::render() const {
    TodayRenderData data;
    data.dayKey = dayKey_;
    data.isToday = isToday();
    if (stores_.store == nullptr || stores_.activity == nullptr || stores_.ai == nullptr) return data;
    ZazarStore &store = *stores_.store;
    AIAssistantStore &ai = *stores_.ai;
    data.sessions = stores_.activity->liveSessions(selectedDate_);
    data.snapshot = TodayFigures::makeSnapshot(store, *stores_.activity, selectedDate_, data.sessions);

    // The digest's inputs, its fingerprint and the confirmation records are
    // read once, however many questions the digest asks; the sessions are
    // the ones read above.
    DailyAnalysisEvidence inputs = TimelineDigestInputs::gather(
        store, nullptr, stores_.legacy != nullptr ? stores_.legacy : &AppDatabase::shared(), selectedDate_);
    data.visits = inputs.browserVisits;
    const std::optional<TimelineDigest> digest = ai.storedTimelineDigest(dayKey_);
    std::vector<TimelineDigestClarification> open;
    if (digest && digest->clarifications && !digest->clarifications->empty()) {
        // Lent to the fingerprint, not copied.
        inputs.sessions = std::move(data.sessions);
        const std::string fingerprint = TimelineDigestInputs::fingerprint(ai, inputs);
        data.sessions = std::move(inputs.sessions);
        open = TodayInbox::openClarifications(digest, fingerprint, *ai.analysisStore().sharedUserRecordList());
    }
    data.inbox = TodayInbox::rows(data.snapshot.timeline.foldedItems, open);

    data.daily = dailyState();
    data.report = TodayReport::dailyReport(data.daily);
    data.judgment = TodayReport::dailyJudgment(data.daily);
    const std::string answer = data.daily && data.daily->answer ? *data.daily->answer : std::string();
    // The day's raw events are read at most once, for the first cited sample.
    std::optional<std::vector<RawEvent>> dayEvents;
    const auto locationTitle = [&](const ZurevEdavePlatform::Uuid &id) -> std::optional<std::string> {
        if (!dayEvents) {
            const auto interval =
                TimelineDigestInputs::dayInterval(selectedDate_, ZurevEdavePlatform::Calendar::current());
            dayEvents = ai.analysisStore().rawEvents(interval.start, interval.end);
        }
        return AIPromptContext::locationEvidenceTitle(id, *dayEvents);
    };
    if (data.report)
        data.evidence = TodayReport::evidenceTargets(answer, data.snapshot.timeline, data.visits, locationTitle);
    data.places = TodayFigures::annotatedPlaces(data.snapshot.timeline, answer, locationTitle);

    const ActivityStore &activity = *stores_.activity;
    data.isTracking = activity.isTracking();
    data.isRecordingPaused = activity.isCurrentlyPaused();
    if (data.isToday)
        data.recordingDetail =
            TodayFigures::recordingStatusDetail(activity.activeSession(), TodayFigures::recordedDuration(data.sessions),
                                                activity.lastSavedAt(), now());
    data.aiConfigured = ai.isConfigured();
    data.aiVerified = ai.hasVerifiedConnection();
    return data;
}

void TodayPageModel::startTracking() {
    if (stores_.activity) stores_.activity->startTracking(true);
}

void TodayPageModel::runDayHook() {
    if (stores_.ai == nullptr) return;
    AIAssistantStore &ai = *stores_.ai;
    ai.restoreAnalysisResults(dayKey_, dayKey_);
    const bool collects = stores_.ingestion == nullptr || stores_.ingestion->enabled();
    const std::optional<AITaskState> state = dailyState();
    const bool hasAnswer = state && state->answer;
    if (collects && ai.hasVerifiedConnection() && !hasAnswer) generateDailyReport();
}

DailyAnalysisEvidence TodayPageModel::reportEvidence() const {
    DailyAnalysisEvidence evidence;
    evidence.dayKey = dayKey_;
    evidence.day = ZurevEdavePlatform::Calendar::current().startOfDay(selectedDate_);
    if (stores_.store == nullptr || stores_.activity == nullptr) return evidence;
    ZazarStore &store = *stores_.store;
    for (const ZazarEntry &entry : store.entries())
        if (entry.date == dayKey_) evidence.entries.push_back(entry);
    evidence.captures = store.captures(store.entry(selectedDate_));
    const ActivityTimeline timeline =
        ActivityTimelineEngine::build(selectedDate_, stores_.activity->liveSessions(selectedDate_), evidence.captures,
                                      {}, true, ZurevEdavePlatform::Calendar::current(), store.timelineAnnotations());
    // The day's recordable sessions, clipped and sorted, not the raw live ones.
    evidence.sessions = timeline.sessions;
    AppDatabase &legacy = stores_.legacy != nullptr ? *stores_.legacy : AppDatabase::shared();
    evidence.browserVisits = legacy.chromeVisits(dayKey_);
    evidence.annotations = store.timelineAnnotations();
    evidence.sourceSummary = "Today · " + std::to_string(timeline.sessions.size()) + " 段实时片段 · " +
                             std::to_string(evidence.captures.size()) + " 条快记";
    return evidence;
}

void TodayPageModel::generateDailyReport() {
    if (stores_.ai != nullptr) {
        if (const auto state = stores_.ai->state(AITask::analysisDaily); state && state->isLoading) return;
    }
    reportError_.reset();
    Q_EMIT changed();
    if (!stores_.runDaily) {
        finishGeneration(dayKey_, false);
        return;
    }
    ++generations_;
    const std::string day = dayKey_;
    QPointer<TodayPageModel> self(this);
    stores_.runDaily(reportEvidence(), [self, day](bool succeeded) {
        if (self) self->finishGeneration(day, succeeded);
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
    for (const ActivityTimelineItem &item : snapshot.timeline.items)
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
    for (const ActivityTimelineItem &candidate : snapshot.timeline.items)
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
