// The automatic refresh of the shown day's AI digest: the stored results of
// the day are read on a worker whenever the day is shown and restored when
// they arrive, if the day is still shown; the refresh waits for them, as the
// stale flag compares with what they restore. The stored digest is marked
// stale when the day's inputs moved on, and the AI store is asked to organise
// the day a moment after a restore or after the inputs stopped changing. The
// day's browser visits and fingerprint are read on a worker: the stale flag
// and the refresh wait for them, and an answer for a day the user left or
// overtaken by a newer ask is dropped. What
// an organise brings back belongs to the day it was started for; whether the
// day is being organised and the last error come from the AI store, which
// knows every run of the day, whoever started it.

#include <QTimer>

#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIAssistantStoreRestore.h"
#include "app/AI/TimelineDigestInputs.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Views/Timeline/TimelinePageModel.h"

namespace ZurevEdaveMac {

struct TimelinePageModel::RefreshTask {
    QTimer timer;
    bool cancelled = false;
    std::string summary;
    DailyAnalysisEvidence inputs;
};

DailyAnalysisEvidence TimelinePageModel::dayInputs() const {
    if (!store_) {
        DailyAnalysisEvidence none;
        none.day = selectedDate_;
        none.dayKey = dayKey();
        return none;
    }
    return TimelineDigestInputs::gatherInMemory(*store_, activity_.data(), selectedDate_);
}

void TimelinePageModel::askDigestInputs(int delay, std::string summary, DailyAnalysisEvidence inputs) {
    if (!digestReads_) {
        digestReads_ = new TimelineDigestReads(ai_, environment_.legacy, this);
        connect(digestReads_, &TimelineDigestReads::delivered, this, [this](const TimelineDigestReads::Answer &answer) {
            digestInputsArrived(answer.inputs, answer.number, answer.fingerprint);
        });
    }
    digestAsked_ = AskedRefresh{0, delay, std::move(summary)};
    digestAsked_->number = digestReads_->ask(std::move(inputs));
}

void TimelinePageModel::digestInputsArrived(const DailyAnalysisEvidence &inputs, std::uint64_t number,
                                            const std::string &fingerprint) {
    if (!digestAsked_ || digestAsked_->number != number) return;
    AskedRefresh asked = std::move(*digestAsked_);
    digestAsked_.reset();
    // The user left the day meanwhile: its inputs are not this day's.
    if (!ai_ || inputs.dayKey != dayKey()) return;
    const bool stale = TimelineDigestInputs::isStale(*ai_, inputs.dayKey, fingerprint);
    if (stale != isDigestStale_) {
        isDigestStale_ = stale;
        Q_EMIT digestChanged();
    }
    startRefreshTask(asked.delay, std::move(asked.summary), inputs);
}

bool TimelinePageModel::hasPendingDigestRefresh() const {
    const bool restoring = isRestoring() && automaticAnalysisEnabled() && hasVerifiedConnection();
    return restoring || digestAsked_.has_value() ||
           (digestDebounceTask_ && !digestDebounceTask_->cancelled && digestDebounceTask_->timer.isActive());
}

void TimelinePageModel::cancelRefreshTask() {
    if (digestAsked_) {
        digestAsked_.reset();
        digestReads_->cancel();
    }
    if (!digestDebounceTask_) return;
    digestDebounceTask_->cancelled = true;
    digestDebounceTask_->timer.stop();
}

void TimelinePageModel::restoreAndRefreshDigest() {
    if (!ai_) return;
    if (!restoreReads_) {
        restoreReads_ = new StoredAnalysisReads(ai_, this);
        connect(restoreReads_, &StoredAnalysisReads::delivered, this,
                [this](const AIAssistantStore::StoredAnalysisResults &read) {
                    // The user left the day meanwhile: its results are not this day's.
                    if (!ai_ || read.startDate != dayKey()) return;
                    ai_->restoreAnalysisResults(read);
                    refreshRestoredDigest();
                });
    }
    // A refresh of the day left never runs.
    cancelRefreshTask();
    restoreReads_->ask(dayKey(), dayKey());
}

bool TimelinePageModel::isRestoring() const {
    return restoreReads_ && restoreReads_->isReading();
}

void TimelinePageModel::refreshRestoredDigest() {
    if (!automaticAnalysisEnabled() || !hasVerifiedConnection()) return;
    // A change since the ask already asked for a refresh over newer inputs.
    if (digestAsked_ || (digestDebounceTask_ && !digestDebounceTask_->cancelled && digestDebounceTask_->timer.isActive()))
        return;
    DailyAnalysisEvidence inputs = dayInputs();
    cancelRefreshTask();
    std::string summary = "时间线自动整理 · " + std::to_string(inputs.sessions.size()) + " 段活动 · " +
                          std::to_string(inputs.captures.size()) + " 条快记";
    askDigestInputs(environment_.timing.restoreDelay, std::move(summary), std::move(inputs));
}

void TimelinePageModel::scheduleDigestRefresh() {
    if (showsRawTimeline_) return;
    if (!automaticAnalysisEnabled() || !hasVerifiedConnection()) return;
    cancelRefreshTask();
    DailyAnalysisEvidence inputs = dayInputs();
    std::string summary = "活动更新后自动整理 · " + std::to_string(inputs.sessions.size()) + " 段活动";
    askDigestInputs(environment_.timing.changeDelay, std::move(summary), std::move(inputs));
}

void TimelinePageModel::startRefreshTask(int delay, std::string summary, DailyAnalysisEvidence inputs) {
    auto task = std::make_shared<RefreshTask>();
    task->summary = std::move(summary);
    task->inputs = std::move(inputs);
    task->inputs.sourceSummary = task->summary;
    task->timer.setSingleShot(true);
    task->timer.setInterval(delay);
    std::weak_ptr<RefreshTask> weak = task;
    connect(&task->timer, &QTimer::timeout, this, [this, weak] {
        if (const auto running = weak.lock()) runRefreshTask(running);
    });
    digestDebounceTask_ = task;
    task->timer.start();
}

void TimelinePageModel::runRefreshTask(const std::shared_ptr<RefreshTask> &task) {
    if (task->cancelled) return;
    const std::string key = task->inputs.dayKey;
    if (dayKey() != key) return;
    organisingDayKey_ = key;
    Q_EMIT digestChanged();
    QPointer<TimelinePageModel> self(this);
    organize(task->inputs, [self, key](bool organised) {
        if (!self) return;
        if (self->organisingDayKey_ == key) self->organisingDayKey_.reset();
        // A day the user has left keeps its flag: the day on screen is another.
        if (organised && self->dayKey() == key) self->isDigestStale_ = false;
        Q_EMIT self->digestChanged();
    });
}

void TimelinePageModel::organize(const DailyAnalysisEvidence &inputs, std::function<void(bool)> done) {
    if (environment_.organize) {
        environment_.organize(inputs, std::move(done));
        return;
    }
    if (DailyAnalysisRunner *runner = ai_ ? ai_->dailyAnalysisRunner() : nullptr) {
        runner->organizeTimeline(inputs, std::move(done));
        return;
    }
    done(false);
}

}  // namespace ZurevEdaveMac
