#pragma once

// What the ingestion store needs of the AI store, as a small interface: its
// three daily tasks. The ingestion store holds it weakly: a store that is
// gone is simply not asked. (The activity store's side is
// IngestionActivitySource, owned by capture.)

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Capture/IngestionActivitySource.h"
#include "app/Models/ActivitySession.h"
#include "app/Models/DailyCaptureRecord.h"
#include "app/Models/TimelineAnnotation.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

// The evidence of one day handed to the three daily tasks.
struct DailyAnalysisEvidence {
    ZurevEdavePlatform::Date day;  // start of the day
    std::string dayKey;
    std::vector<ZazarEntry> entries;  // the day's last diary entry, or none
    std::vector<ActivitySession> sessions;
    std::vector<QuickCapture> captures;
    std::vector<ChromeVisit> browserVisits;
    std::map<std::string, TimelineAnnotation> annotations;
    std::string sourceSummary;
};

// The AI store's side of the automatic daily analysis. The tasks are
// asynchronous: each calls `done` once, on the main thread, with its success.
class DailyAnalysisRunner {
public:
    using Done = std::function<void(bool succeeded)>;

    virtual ~DailyAnalysisRunner() = default;
    virtual bool hasVerifiedConnection() const = 0;
    // Day key of the last day whose automatic analysis ran to its end.
    virtual std::optional<std::string> lastAutomaticAnalysisDate() const = 0;
    virtual void setLastAutomaticAnalysisDate(const std::string &dayKey) = 0;

    // The timeline digest of the day.
    virtual void organizeTimeline(const DailyAnalysisEvidence &evidence, Done done) = 0;
    // The daily report; the day key is both archive start and end.
    virtual void runAnalysisDaily(const DailyAnalysisEvidence &evidence, Done done) = 0;
    virtual void generateMemoryCandidates(const DailyAnalysisEvidence &evidence, Done done) = 0;
};

}  // namespace ZurevEdaveMac
