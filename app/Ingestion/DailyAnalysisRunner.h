#pragma once

// What the ingestion store needs of its neighbours, as small interfaces: the
// activity store's sessions and screen time, and the AI store's three daily
// tasks. The ingestion store holds both weakly: a neighbour that is gone is
// simply not asked.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/ActivitySession.h"
#include "app/Models/DailyCaptureRecord.h"
#include "app/Models/TimelineAnnotation.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

// The activity store as ingestion reads it.
class IngestionActivitySource {
public:
    virtual ~IngestionActivitySource() = default;
    // Today's recorded time and top applications; nothing without sessions.
    virtual std::optional<ScreenTimeSnapshot> screenTimeSnapshot() = 0;
    // The Mac's sessions of the day containing `day`, the running one included.
    virtual std::vector<ActivitySession> liveSessions(ZurevEdavePlatform::Date day) = 0;
};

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
