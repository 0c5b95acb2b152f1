#pragma once

// The AI store's side of the automatic daily analysis: the digest, the daily
// report and the memory candidates of the captured day. A child of the store,
// so it ends with it and the ingestion store stops asking.

#include <QObject>
#include <QPointer>

#include "app/Ingestion/DailyAnalysisRunner.h"

namespace ZurevEdaveMac {

class AIAssistantStore;

class AIDailyAnalysisRunner : public QObject, public DailyAnalysisRunner {
public:
    explicit AIDailyAnalysisRunner(AIAssistantStore *store);

    bool hasVerifiedConnection() const override;
    std::optional<std::string> lastAutomaticAnalysisDate() const override;
    void setLastAutomaticAnalysisDate(const std::string &dayKey) override;

    void organizeTimeline(const DailyAnalysisEvidence &evidence, Done done) override;
    void runAnalysisDaily(const DailyAnalysisEvidence &evidence, Done done) override;
    void generateMemoryCandidates(const DailyAnalysisEvidence &evidence, Done done) override;

private:
    QPointer<AIAssistantStore> store_;
};

}  // namespace ZurevEdaveMac
