#pragma once

// The understanding of a day again after the user explained a stretch of it:
// the day's timeline is organised, then its daily report rebuilt. A run holds
// the AI store and the lists gathered at the save, never the page that asked
// (the inspector may replace that page while the model answers). One run per
// day is in flight; a request during it queues a single rerun with the latest
// lists. The object belongs to the AI store and lives as long as it does.

#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/AI/AIAssistantStore.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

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
};

}  // namespace ZurevEdaveMac
