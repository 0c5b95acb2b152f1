#pragma once

// The inputs of one day's timeline digest as the stores hold them now, and
// their fingerprint. Every caller that compares a stored digest with the day
// (the timeline page, the Today inbox, the evidence console) and the digest
// task itself go through here, so that equal days give equal fingerprints.
// The day's diary entries are the diary's entries of that day key only: a day
// without an entry hands no entry at all, never the diary's blank placeholder.
//
// gather() and the fingerprint over the AI store read SQL where they are
// called. A page on the window's thread copies what lives in memory
// (gatherInMemory) and has TimelineDigestReads read the rest on a worker.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/AI/AIPromptContext.h"
#include "app/Ingestion/DailyAnalysisRunner.h"
#include "app/Timeline/TimelineDigest.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveCore {
struct TavikSharedStateRecord;
}

namespace ZurevEdaveMac {

class AIAssistantStore;
class AppDatabase;
class V2Store;
class ZazarStore;

namespace TimelineDigestInputs {

// The day containing `day`: its key, `day` itself, the diary's entries of that
// key in store order, the live sessions (running one clipped to now), the
// day's quick notes in store order, the browser visits of the day and every
// timeline annotation. Without an activity source the sessions are empty;
// without a legacy database the visits are.
DailyAnalysisEvidence gather(const ZazarStore &diary, IngestionActivitySource *activity, AppDatabase *legacy,
                             ZurevEdavePlatform::Date day);
// The same without the browser visits, which alone are read over SQL.
DailyAnalysisEvidence gatherInMemory(const ZazarStore &diary, IngestionActivitySource *activity,
                                     ZurevEdavePlatform::Date day);

// The day interval of `day` in the calendar, or `day` to `day` + 86,400 s when
// the calendar cannot place it.
ZurevEdavePlatform::DateInterval dayInterval(ZurevEdavePlatform::Date day,
                                             const ZurevEdavePlatform::Calendar &calendar);

// What the fingerprint hashes: sessions normalised to the day, place samples
// of the day (only while place names may be sent: named, accuracy 0…500 m),
// notes pinned first then oldest first, and the digest of the rules in force.
AIPromptContext::TimelineFingerprintInput fingerprintInput(
    AIAssistantStore &ai, const DailyAnalysisEvidence &inputs,
    const ZurevEdavePlatform::Calendar &calendar = ZurevEdavePlatform::Calendar::current());

std::string fingerprint(AIAssistantStore &ai, const DailyAnalysisEvidence &inputs,
                        const ZurevEdavePlatform::Calendar &calendar = ZurevEdavePlatform::Calendar::current());

// What the fingerprint takes of the AI store's settings, copied on the
// window's thread for a worker.
struct FingerprintSettings {
    AIPromptContext::TimelineFingerprintSwitches switches;
    ZurevEdavePlatform::Date now;
};
FingerprintSettings fingerprintSettings(const AIAssistantStore &ai);
// The fingerprint read over `facts`, a connection to the AI store's fact
// store (a worker's reader): equal to fingerprint() over the same store.
std::string fingerprint(V2Store &facts, const FingerprintSettings &settings, const DailyAnalysisEvidence &inputs,
                        const ZurevEdavePlatform::Calendar &calendar);

// The digest of the day as `facts` keeps it: its canonical revision of the
// day, else the latest run's, never an unverified answer.
std::optional<TimelineDigest> storedDigest(V2Store &facts, const std::string &dayKey);

// A digest of the day is shown and its source fingerprint is no longer the
// day's; false without a digest.
bool isStale(AIAssistantStore &ai, const DailyAnalysisEvidence &inputs,
             const ZurevEdavePlatform::Calendar &calendar = ZurevEdavePlatform::Calendar::current());
// The same with the day's fingerprint already made.
bool isStale(const AIAssistantStore &ai, const std::string &dayKey, const std::string &currentFingerprint);

}  // namespace TimelineDigestInputs

// Reads what a day's digest is compared with off the window's thread: the
// browser visits of the day (through the older database's serialised
// connection) and the fingerprint (over a reader of the fact store of the
// read's own, whose waits for locks are bounded). The caller hands the day's
// inputs as gatherInMemory() copied them.
//
// Only the newest ask is answered: an older read still out is dropped when it
// arrives, and one that has not started does no work. A read that met a lock
// another process holds is told as the window's own would be and read again
// a second later. Main thread only.
class TimelineDigestReads : public QObject {
    Q_OBJECT
public:
    struct Answer {
        std::uint64_t number = 0;
        // As asked, with the day's browser visits.
        DailyAnalysisEvidence inputs;
        std::string fingerprint;
        // Read with the digest too: the day's digest (the AI store's live
        // one, else the fact store's) and the user's records its questions
        // are checked against. The fingerprint and the records are read
        // only for a digest that asks something.
        std::optional<TimelineDigest> digest;
        std::shared_ptr<const std::vector<ZurevEdaveCore::TavikSharedStateRecord>> userRecords;
    };

    // Without `legacy` the day has no browser visits.
    TimelineDigestReads(AIAssistantStore *ai, AppDatabase *legacy, QObject *parent = nullptr);
    // Every answer from now on carries the day's digest as well.
    void readDigestToo() { readsDigest_ = true; }
    ~TimelineDigestReads() override;

    // The number the answer will carry.
    std::uint64_t ask(DailyAnalysisEvidence inputs);
    // The ask out is not answered.
    void cancel();
    bool isReading() const { return asked_.has_value(); }
    // Reads handed to the worker (retries included).
    int readCount() const { return reads_; }

Q_SIGNALS:
    // The newest ask was read.
    void delivered(const ZurevEdaveMac::TimelineDigestReads::Answer &answer);

private:
    struct Shared;
    void start();
    void back(std::uint64_t number, std::shared_ptr<Answer> answer, bool read, bool locked);

    QPointer<AIAssistantStore> ai_;
    std::shared_ptr<Shared> shared_;
    // The newest ask, kept for a read again after a lock.
    std::optional<Answer> asked_;
    bool retryPending_ = false;
    bool readsDigest_ = false;
    int reads_ = 0;
};

}  // namespace ZurevEdaveMac
