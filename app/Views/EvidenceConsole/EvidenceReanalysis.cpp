#include "app/Views/EvidenceConsole/EvidenceReanalysis.h"

#include <QPointer>

#include "app/AI/TimelineDigestInputs.h"

namespace ZurevEdaveMac {

EvidenceReanalysis &EvidenceReanalysis::of(AIAssistantStore &ai) {
    if (auto *existing = ai.findChild<EvidenceReanalysis *>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
    return *new EvidenceReanalysis(ai);
}

EvidenceReanalysis::EvidenceReanalysis(AIAssistantStore &ai) : QObject(&ai), ai_(ai) {
    steps_.organize = [this](const Job &job, std::function<void(bool)> done) {
        ai_.organizeTimeline(job.day, job.records, organizeSummary(job.dayKey), std::move(done));
    };
    steps_.daily = [this](const Job &job, std::function<void(bool)> done) {
        ai_.runAnalysisDaily(job.records, job.dayKey, job.dayKey, dailySummary(job.dayKey), std::move(done));
    };
}

void EvidenceReanalysis::setSteps(Steps steps) {
    steps_ = std::move(steps);
}

bool EvidenceReanalysis::isRunning(const std::string &dayKey) const {
    const auto found = days_.find(dayKey);
    return found != days_.end() && found->second.running;
}

bool EvidenceReanalysis::hasQueuedRerun(const std::string &dayKey) const {
    const auto found = days_.find(dayKey);
    return found != days_.end() && found->second.rerun.has_value();
}

void EvidenceReanalysis::request(Job job) {
    DayState &day = days_[job.dayKey];
    if (day.running) {
        day.rerun = std::move(job);
        return;
    }
    start(std::move(job));
}

void EvidenceReanalysis::request(DailyAnalysisEvidence inputs, AppDatabase *legacy) {
    TimelineDigestReads *&reads = reads_[inputs.dayKey];
    if (reads == nullptr) {
        reads = new TimelineDigestReads(&ai_, legacy, this);
        connect(reads, &TimelineDigestReads::delivered, this, [this](const TimelineDigestReads::Answer &answer) {
            const DailyAnalysisEvidence &read = answer.inputs;
            Job job;
            job.day = read.day;
            job.dayKey = read.dayKey;
            job.records.entries = read.entries;
            job.records.sessions = read.sessions;
            job.records.captures = read.captures;
            job.records.browserVisits = read.browserVisits;
            job.records.annotations = read.annotations;
            request(std::move(job));
        });
    }
    reads->ask(std::move(inputs));
}

bool EvidenceReanalysis::isReading(const std::string &dayKey) const {
    const auto found = reads_.find(dayKey);
    return found != reads_.end() && found->second->isReading();
}

void EvidenceReanalysis::start(Job job) {
    days_[job.dayKey].running = true;
    auto shared = std::make_shared<Job>(std::move(job));
    QPointer<EvidenceReanalysis> self(this);
    // The report follows the organised timeline, whatever its result.
    steps_.organize(*shared, [self, shared](bool) {
        if (!self) return;
        self->steps_.daily(*shared, [self, shared](bool) {
            if (self) self->finish(shared->dayKey);
        });
    });
}

void EvidenceReanalysis::finish(const std::string &dayKey) {
    DayState &day = days_[dayKey];
    day.running = false;
    if (!day.rerun) return;
    Job next = std::move(*day.rerun);
    day.rerun.reset();
    start(std::move(next));
}

}  // namespace ZurevEdaveMac
