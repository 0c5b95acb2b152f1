#include "app/AI/AIDailyAnalysisRunner.h"

#include <QTimer>

#include "app/AI/AIAssistantStore.h"

namespace ZurevEdaveMac {

namespace {

AIAssistantStore::DayRecords recordsOf(const DailyAnalysisEvidence &evidence) {
    return {evidence.entries, evidence.sessions, evidence.captures, evidence.browserVisits, evidence.annotations};
}

// The ingestion store goes on from a later turn of the event loop, also when
// a task ends before its request.
AIAssistantStore::ResultCompletion later(DailyAnalysisRunner::Done done) {
    return [done = std::move(done)](bool result) {
        QTimer::singleShot(0, [done, result] {
            if (done) done(result);
        });
    };
}

}  // namespace

DailyAnalysisRunner *AIAssistantStore::dailyAnalysisRunner() {
    if (!dailyAnalysisRunner_) dailyAnalysisRunner_ = new AIDailyAnalysisRunner(this);
    return dailyAnalysisRunner_;
}

AIDailyAnalysisRunner::AIDailyAnalysisRunner(AIAssistantStore *store) : QObject(store), store_(store) {}

bool AIDailyAnalysisRunner::hasVerifiedConnection() const {
    return store_ && store_->hasVerifiedConnection();
}

std::optional<std::string> AIDailyAnalysisRunner::lastAutomaticAnalysisDate() const {
    return store_ ? store_->lastAutomaticAnalysisDate() : std::nullopt;
}

void AIDailyAnalysisRunner::setLastAutomaticAnalysisDate(const std::string &dayKey) {
    if (store_) store_->setLastAutomaticAnalysisDate(dayKey);
}

void AIDailyAnalysisRunner::organizeTimeline(const DailyAnalysisEvidence &evidence, Done done) {
    if (!store_) return later(std::move(done))(false);
    store_->organizeTimeline(evidence.day, recordsOf(evidence), evidence.sourceSummary, later(std::move(done)));
}

void AIDailyAnalysisRunner::runAnalysisDaily(const DailyAnalysisEvidence &evidence, Done done) {
    if (!store_) return later(std::move(done))(false);
    store_->runAnalysisDaily(recordsOf(evidence), evidence.dayKey, evidence.dayKey, evidence.sourceSummary,
                             later(std::move(done)));
}

void AIDailyAnalysisRunner::generateMemoryCandidates(const DailyAnalysisEvidence &evidence, Done done) {
    if (!store_) return later(std::move(done))(false);
    store_->generateMemoryCandidates(evidence.day, recordsOf(evidence), later(std::move(done)));
}

}  // namespace ZurevEdaveMac
