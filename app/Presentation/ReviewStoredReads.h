#pragma once

// What the review page shows of the stored AI readings, read on a worker
// thread, never on the window's: the headline of the newest weekly reading of
// the letter's month (which the letter quotes), the checked references of the
// period's stored reading (its evidence chips) and, when asked, the period's
// stored readings for the AI store to restore.
//
// The fact store is read over a connection of the worker's own, kept from
// read to read and opened anew after a sync or a lock met; the older results
// database through its own serialised connection.
//
// One read at a time: what is asked while one is out is read when it is back,
// and the result of the older read is dropped. A read that met a lock another
// process holds is told as the window's own would be, delivers nothing and is
// read again a second later; the page keeps what it shows meanwhile.

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AI/AIAssistantStore.h"
#include "platform/Calendar.h"

namespace ZurevEdaveMac {

class ReviewStoredReads : public QObject {
    Q_OBJECT
public:
    struct Ask {
        // Equal keys ask for the same reads of the same store.
        std::string key;
        // The letter's month up to now; none when there is nothing of it.
        std::optional<ZurevEdavePlatform::DateInterval> month;
        // The period's first and last day.
        std::string startKey;
        std::string endKey;
        bool restore = false;
    };
    struct Read {
        std::string key;
        std::optional<std::string> summary;
        std::vector<std::string> references;
        // When the ask wanted the restore.
        std::optional<AIAssistantStore::StoredAnalysisResults> restored;
    };

    explicit ReviewStoredReads(AIAssistantStore *ai, QObject *parent = nullptr);
    ~ReviewStoredReads() override;

    // Reads unless this ask was read last (a restore is always read).
    void ask(Ask ask);
    // A read is out or waits for one.
    bool isReading() const { return inFlight_ || next_.has_value(); }
    // The last read delivered.
    const std::optional<Read> &read() const { return read_; }
    // Reads started, for the tests of what the page reads when.
    int readCount() const { return reads_; }

Q_SIGNALS:
    // A read of the newest ask arrived.
    void delivered();

private:
    struct Reader;
    struct Legacy;
    void start(Ask ask);
    void back(const std::shared_ptr<Read> &read, bool locked, const Ask &asked);

    AIAssistantStore *ai_;
    std::shared_ptr<Reader> reader_;
    std::shared_ptr<Legacy> legacy_;
    bool inFlight_ = false;
    std::optional<Ask> next_;
    std::optional<Ask> lastAsk_;
    std::optional<Read> read_;
    bool retryPending_ = false;
    int reads_ = 0;
};

}  // namespace ZurevEdaveMac
