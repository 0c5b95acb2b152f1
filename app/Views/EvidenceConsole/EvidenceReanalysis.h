#pragma once

// The understanding of a day again after the user explained a stretch of it:
// the day's timeline is organised, then its daily report rebuilt. A run holds
// the AI store and the lists gathered at the save, never the page that asked
// (the inspector may replace that page while the model answers). One run per
// day is in flight; a request during it queues a single rerun with the latest
// lists. The lists come as the page copied them from memory; the day's
// browser visits join them on a worker before the run is asked for (the
// newest lists of a day win there too). The object belongs to the AI store
// and lives as long as it does.

#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/AI/AIAssistantStore.h"
#include "app/Ingestion/DailyAnalysisRunner.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class AppDatabase;
class TimelineDigestReads;

class EvidenceReanalysis : public QObject {
    Q_OBJECT
public:
    struct Job {
        ZurevEdavePlatform::Date day;
        std::string dayKey;
        AIAssistantStore::DayRecords records;
    };
    // The two steps; each calls its completion once, on the main thread.
    struct Steps {
        std::function<void(const Job &, std::function<void(bool)>)> organize;
        std::function<void(const Job &, std::function<void(bool)>)> daily;
    };

    // The store's own, made on first use.
    static EvidenceReanalysis &of(AIAssistantStore &ai);

    // Runs the job now, or, while the day's run is in flight, keeps it as the
    // one rerun (replacing a rerun kept before).
    void request(Job job);
    // The job of the day's lists once its browser visits, read from
    // `legacy` on a worker, are added.
    void request(DailyAnalysisEvidence inputs, AppDatabase *legacy);
    // The browser visits of a request are being read.
    bool isReading(const std::string &dayKey) const;
    bool isRunning(const std::string &dayKey) const;
    bool hasQueuedRerun(const std::string &dayKey) const;
    // Replaces the AI store's steps (tests).
    void setSteps(Steps steps);

    static std::string organizeSummary(const std::string &dayKey) { return "用户补充时间线 · " + dayKey; }
    static std::string dailySummary(const std::string &dayKey) { return "用户补充后重新理解当天 · " + dayKey; }

private:
    explicit EvidenceReanalysis(AIAssistantStore &ai);
    void start(Job job);
    void finish(const std::string &dayKey);

    AIAssistantStore &ai_;
    Steps steps_;
    struct DayState {
        bool running = false;
        std::optional<Job> rerun;
    };
    std::map<std::string, DayState> days_;
    std::map<std::string, TimelineDigestReads *> reads_;
};

}  // namespace ZurevEdaveMac
