#pragma once

// The record lines the analysis tasks send instead of raw records: diary
// days, sessions, quick notes, browser visits and place samples as bounded
// one-line texts that carry the evidence identifier the model must cite; the
// even sampling of long days, the shared day-range filter, the short digest,
// and the timeline fingerprint that tells whether a day's digest is current.
// Pure functions: the caller hands in the consent switches it holds.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Domain/RawEvent.h"
#include "app/Models/ActivitySession.h"
#include "app/Models/DailyCaptureRecord.h"
#include "app/Models/TimelineAnnotation.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac::AIPromptContext {

inline constexpr std::size_t browserSampleLimit = 240;
inline constexpr std::size_t locationSampleLimit = 120;

// The calendar of the diary's day keys.
ZurevEdavePlatform::Calendar diaryCalendar();

// The first 16 lower-case hexadecimal digits of the SHA-256 of the text.
std::string stableDigest(std::string_view text);

// "yyyy-MM-dd HH:mm" in the diary's time zone.
std::string contextDateTime(ZurevEdavePlatform::Date date);

// Line breaks to spaces, runs of spaces to one, trimmed, then the first
// `limit` characters.
std::string singleLine(std::string_view text, std::size_t limit);

// Inclusive day-key bounds; both absent keeps everything. Entries by their
// date text, sessions by the day of their start.
std::vector<ZazarEntry> dateScoped(const std::vector<ZazarEntry> &entries, const std::optional<std::string> &start,
                                   const std::optional<std::string> &end);
std::vector<ActivitySession> dateScoped(const std::vector<ActivitySession> &sessions,
                                        const std::optional<std::string> &start, const std::optional<std::string> &end);

// "[" + one record per entry joined by ",\n" + "]" over the last `limit`.
std::string zazarContext(const std::vector<ZazarEntry> &entries, std::size_t limit,
                         const std::optional<std::string> &startDate, const std::optional<std::string> &endDate,
                         bool includeEvidenceReferences);
// One line per session; titles only with `includeTitles`.
std::string activityContext(const std::vector<ActivitySession> &sessions, std::size_t limit,
                            const std::optional<std::string> &startDate, const std::optional<std::string> &endDate,
                            bool includeEvidenceReferences, bool includeTitles);
std::string captureContext(const std::vector<QuickCapture> &captures, std::size_t limit,
                           const std::optional<std::string> &startDate, const std::optional<std::string> &endDate,
                           bool includeEvidenceReferences);
// "{id=capture:…; time=…; text=…}" with the text cut to `limit`.
std::string timedCaptureLine(const QuickCapture &capture, std::size_t limit);

// At most 240, spread evenly over the list, first and last included.
std::vector<ChromeVisit> sampledBrowserVisits(const std::vector<ChromeVisit> &visits);
std::string browserContext(const std::vector<ChromeVisit> &visits, std::string_view dayKey, std::size_t totalCount);
// In time order, at most 120 spread evenly.
std::vector<RawEvent> sampledLocationEvents(std::vector<RawEvent> events);
std::string locationContext(const std::vector<RawEvent> &events, std::size_t totalCount);

// The label of a "location:" reference: "<place>附近 · <time>" or
// "位置样本 · <time>"; `events` are the raw events of that day.
std::optional<std::string> locationEvidenceTitle(const ZurevEdavePlatform::Uuid &id,
                                                 const std::vector<RawEvent> &events);

// Everything a day's timeline digest was made from.
struct TimelineFingerprintInput {
    std::string dayKey;
    std::vector<ActivitySession> normalizedSessions;
    std::vector<ZazarEntry> entries;
    std::vector<QuickCapture> captures;
    std::map<std::string, TimelineAnnotation> annotations;
    std::vector<ChromeVisit> browserVisits;
    std::vector<RawEvent> locationEvents;
    std::string ruleFingerprint;
};

struct TimelineFingerprintSwitches {
    bool includeTitles = false;
    bool includeBrowserHistory = false;
    bool includePlaceNames = false;
};

// The text that is hashed; exposed for tests and diagnostics.
std::string timelineFingerprintText(const TimelineFingerprintInput &input, TimelineFingerprintSwitches switches,
                                    const std::vector<std::string> &confirmedMemoryLines);
// SHA-256 of that text as 64 lower-case hexadecimal digits.
std::string timelineFingerprint(const TimelineFingerprintInput &input, TimelineFingerprintSwitches switches,
                                const std::vector<std::string> &confirmedMemoryLines);

}  // namespace ZurevEdaveMac::AIPromptContext
