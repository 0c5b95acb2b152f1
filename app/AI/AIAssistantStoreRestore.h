#pragma once

// Reads a range's stored AI results (the daily report, the periodic review
// and the timeline digest, from the fact store and the older database) off
// the window's thread, for the AI store to restore when they arrive. Every
// page that restores the day it opens on goes through here.
//
// The fact store is read over a reader of the read's own, whose waits for
// locks are bounded; the older database through its own serialised
// connection, which the reads' going takes from the worker. Only the newest
// ask is answered: an older read still out is dropped when it arrives, and
// one that has not started does no work. A read that met a lock another
// process holds is told as the window's own would be and read again a
// second later. The caller applies what arrives only while it still shows
// the range. Main thread only.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/AI/AIAssistantStore.h"

namespace ZurevEdaveMac {

class StoredAnalysisReads : public QObject {
    Q_OBJECT
public:
    explicit StoredAnalysisReads(AIAssistantStore *ai, QObject *parent = nullptr);
    ~StoredAnalysisReads() override;

    // Reads the range; an earlier ask still out is not answered.
    void ask(const std::string &startDate, const std::string &endDate);
    // The ask out is not answered.
    void cancel();
    bool isReading() const { return asked_.has_value(); }
    // Reads handed to the worker (retries included).
    int readCount() const { return reads_; }

Q_SIGNALS:
    // The newest ask was read.
    void delivered(const ZurevEdaveMac::AIAssistantStore::StoredAnalysisResults &read);

private:
    struct Shared;
    struct Asked {
        std::uint64_t number = 0;
        std::string startDate;
        std::string endDate;
    };
    void start();
    void back(std::uint64_t number, std::shared_ptr<AIAssistantStore::StoredAnalysisResults> read, bool locked);

    QPointer<AIAssistantStore> ai_;
    std::shared_ptr<Shared> shared_;
    std::optional<Asked> asked_;
    bool retryPending_ = false;
    int reads_ = 0;
};

}  // namespace ZurevEdaveMac
