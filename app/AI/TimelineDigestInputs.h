#pragma once

// The inputs of one day's timeline digest as the stores hold them now, and
// their fingerprint. Every caller that compares a stored digest with the day
// (the timeline page, the Today inbox, the evidence console) and the digest
// task itself go through here, so that equal days give equal fingerprints.
// The day's diary entries are the diary's entries of that day key only: a day
// without an entry hands no entry at all, never the diary's blank placeholder.
// Main thread only.

#include <optional>
#include <string>

#include "app/AI/AIPromptContext.h"
#include "app/Ingestion/DailyAnalysisRunner.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class AIAssistantStore;
class AppDatabase;
class ZazarStore;

namespace TimelineDigestInputs {

// The day containing `day`: its key, `day` itself, the diary's entries of that
// key in store order, the live sessions (running one clipped to now), the
// day's quick notes in store order, the browser visits of the day and every
// timeline annotation. Without an activity source the sessions are empty;
// without a legacy database the visits are.
DailyAnalysisEvidence gather(const ZazarStore &diary, IngestionActivitySource *activity, AppDatabase *legacy,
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

// A digest of the day is shown and its source fingerprint is no longer the
// day's; false without a digest.
bool isStale(AIAssistantStore &ai, const DailyAnalysisEvidence &inputs,
             const ZurevEdavePlatform::Calendar &calendar = ZurevEdavePlatform::Calendar::current());

}  // namespace TimelineDigestInputs
}  // namespace ZurevEdaveMac
