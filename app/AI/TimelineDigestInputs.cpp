#include "app/AI/TimelineDigestInputs.h"

#include "app/AI/AIAssistantStore.h"
#include "app/Analysis/ContextAssembler.h"
#include "app/Capture/ActivityFusionEngine.h"
#include "app/Diary/SnapshotMerge.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"

namespace ZurevEdaveMac::TimelineDigestInputs {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::DateInterval;

DailyAnalysisEvidence gather(const ZazarStore &diary, IngestionActivitySource *activity, AppDatabase *legacy,
                             Date day) {
    DailyAnalysisEvidence inputs;
    inputs.day = day;
    inputs.dayKey = ZazarEntry::dateFormatter().string(day);
    for (const ZazarEntry &entry : diary.entries())
        if (entry.date == inputs.dayKey) inputs.entries.push_back(entry);
    if (activity) inputs.sessions = activity->liveSessions(day);
    // The captures of the day's entry, or of the placeholder entry that
    // carries the day key when the diary has no entry.
    inputs.captures = diary.captures(diary.entry(day));
    if (legacy) inputs.browserVisits = legacy->chromeVisits(inputs.dayKey);
    inputs.annotations = diary.timelineAnnotations();
    return inputs;
}

DateInterval dayInterval(Date day, const Calendar &calendar) {
    DateInterval interval = calendar.dayInterval(day);
    if (!(interval.end > interval.start)) interval = {day, Date(day.secondsSince2001() + 86'400)};
    return interval;
}

AIPromptContext::TimelineFingerprintInput fingerprintInput(AIAssistantStore &ai, const DailyAnalysisEvidence &inputs,
                                                           const Calendar &calendar) {
    const DateInterval interval = dayInterval(inputs.day, calendar);
    AIPromptContext::TimelineFingerprintInput input;
    input.dayKey = inputs.dayKey;
    input.normalizedSessions = ActivityTimelineEngine::normalizedSessions(inputs.sessions, interval);
    input.entries = inputs.entries;
    input.captures = SnapshotMerge::sortedForDisplay(inputs.captures);
    input.annotations = inputs.annotations;
    input.browserVisits = inputs.browserVisits;
    if (ai.includePlaceNames()) {
        for (RawEvent &event : ai.analysisStore().rawEvents(interval.start, interval.end)) {
            if (event.kind != RawEventKind::locationUpdate) continue;
            if (!event.payload.locationName || event.payload.locationName->empty()) continue;
            const std::optional<double> accuracy = event.payload.horizontalAccuracy;
            if (!accuracy || !(*accuracy >= 0 && *accuracy <= 500)) continue;
            input.locationEvents.push_back(std::move(event));
        }
    }
    std::string rules;
    bool first = true;
    for (const std::string &line : ContextAssembler::activeRuleLines(ai.analysisStore(), ai.now())) {
        if (!first) rules += "|";
        rules += line;
        first = false;
    }
    input.ruleFingerprint = AIPromptContext::stableDigest(rules);
    return input;
}

std::string fingerprint(AIAssistantStore &ai, const DailyAnalysisEvidence &inputs, const Calendar &calendar) {
    return ai.makeTimelineFingerprint(fingerprintInput(ai, inputs, calendar));
}

bool isStale(AIAssistantStore &ai, const DailyAnalysisEvidence &inputs, const Calendar &calendar) {
    const std::optional<TimelineDigest> digest = ai.timelineDigest(inputs.dayKey);
    if (!digest) return false;
    return digest->sourceFingerprint != fingerprint(ai, inputs, calendar);
}

}  // namespace ZurevEdaveMac::TimelineDigestInputs
