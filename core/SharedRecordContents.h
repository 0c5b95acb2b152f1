#pragma once

// The typed contents of the user's replicated state: what a journal day, a
// monthly letter and its draft, a quick note's attributes and a question put
// to the user hold (carried as the payload text of a shared record), and the
// mood score, timeline annotation and memory decision carried directly as
// operation payloads. Every device reads what every other device wrote, so
// the JSON forms are part of the replication format. Decoders are strict:
// they throw ZurevEdavePlatform::JsonError and build nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveCore {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;

// The journal of one diary day.
struct TavikJournalEntryContent {
    std::string dayKey;
    std::string body;
    std::optional<std::int64_t> moodScore;
    std::optional<std::int64_t> energyScore;
    std::optional<std::int64_t> focusScore;
    std::optional<std::int64_t> outputScore;
    std::optional<std::string> category;
    std::vector<std::string> tags;
    // Only "legacy-data.json" has an effect: an entry taken over from a legacy
    // data file, which yields to every other version of its day.
    std::optional<std::string> source;
    Date updatedAt;

    TavikJournalEntryContent(std::string dayKey, std::string body, std::optional<std::int64_t> moodScore,
                             std::optional<std::int64_t> energyScore, std::optional<std::int64_t> focusScore,
                             std::optional<std::int64_t> outputScore, std::optional<std::string> category,
                             std::vector<std::string> tags, std::optional<std::string> source, Date updatedAt);

    static TavikJournalEntryContent fromJson(const Json &json);
    friend bool operator==(const TavikJournalEntryContent &a, const TavikJournalEntryContent &b);
};
Json toJson(const TavikJournalEntryContent &content);

// One monthly letter to oneself; every field is required.
struct TavikMonthlyLetterContent {
    std::string monthKey;
    std::string title;
    std::string body;
    std::string evidence;
    Date createdAt;
    Date updatedAt;
    bool isFavorite;

    TavikMonthlyLetterContent(std::string monthKey, std::string title, std::string body, std::string evidence,
                              Date createdAt, Date updatedAt, bool isFavorite);

    static TavikMonthlyLetterContent fromJson(const Json &json);
    friend bool operator==(const TavikMonthlyLetterContent &a, const TavikMonthlyLetterContent &b);
};
Json toJson(const TavikMonthlyLetterContent &content);

// The unfinished draft of one month's letter (empty body when deleted).
struct TavikMonthlyLetterDraftContent {
    std::string monthKey;
    std::string body;
    Date updatedAt;

    TavikMonthlyLetterDraftContent(std::string monthKey, std::string body, Date updatedAt);

    static TavikMonthlyLetterDraftContent fromJson(const Json &json);
    friend bool operator==(const TavikMonthlyLetterDraftContent &a, const TavikMonthlyLetterDraftContent &b);
};
Json toJson(const TavikMonthlyLetterDraftContent &content);

// The user-set attributes of one quick note; `eventID` is also the id of the
// note's raw event.
struct TavikQuickCaptureMetadata {
    Uuid eventID;
    std::optional<std::string> tag;
    bool isPinned;
    Date updatedAt;

    TavikQuickCaptureMetadata(Uuid eventID, std::optional<std::string> tag, bool isPinned, Date updatedAt);

    static TavikQuickCaptureMetadata fromJson(const Json &json);
    friend bool operator==(const TavikQuickCaptureMetadata &a, const TavikQuickCaptureMetadata &b);
};
Json toJson(const TavikQuickCaptureMetadata &content);

// The user's answer to a pending question; the record's status takes the
// same text once answered.
enum class TavikPendingConfirmationResolution { confirmed, rejected, corrected, dismissed };

std::string_view toString(TavikPendingConfirmationResolution resolution);
// Exactly one of the four raw texts (case-sensitive, untrimmed); else nothing.
std::optional<TavikPendingConfirmationResolution> parsePendingConfirmationResolution(std::string_view text);
Json toJson(TavikPendingConfirmationResolution resolution);
TavikPendingConfirmationResolution pendingConfirmationResolutionFromJson(const Json &json);

// A question put to the user about something the system inferred, and the
// user's answer. A reopened question keeps its earlier answer: it is told
// apart by `userReopenedAt` together with the record status "pending".
struct TavikPendingConfirmationContent {
    std::string title;
    std::string question;
    std::string detail;
    std::optional<std::string> candidate;
    std::optional<std::vector<std::string>> evidenceRefs;
    std::optional<std::string> targetType;
    std::optional<std::string> targetID;
    std::optional<TavikPendingConfirmationResolution> resolution;
    std::optional<std::string> correction;
    std::optional<Date> resolvedAt;
    // Once set, never cleared.
    std::optional<Date> userReopenedAt;

    TavikPendingConfirmationContent(std::string title, std::string question, std::string detail,
                                    std::optional<std::string> candidate,
                                    std::optional<std::vector<std::string>> evidenceRefs,
                                    std::optional<std::string> targetType, std::optional<std::string> targetID,
                                    std::optional<TavikPendingConfirmationResolution> resolution,
                                    std::optional<std::string> correction, std::optional<Date> resolvedAt,
                                    std::optional<Date> userReopenedAt);

    // The answer replaces resolution, correction (an absent one clears it) and
    // resolvedAt; everything else, the reopening time included, stays.
    TavikPendingConfirmationContent resolving(TavikPendingConfirmationResolution resolution,
                                              std::optional<std::string> correction, Date at) const;
    // Sets userReopenedAt only; the earlier answer stays in the content.
    TavikPendingConfirmationContent reopening(Date at) const;

    static TavikPendingConfirmationContent fromJson(const Json &json);
    friend bool operator==(const TavikPendingConfirmationContent &a, const TavikPendingConfirmationContent &b);
};
Json toJson(const TavikPendingConfirmationContent &content);

// The user's mood score of one day. Any integer decodes; only the writer
// refuses scores outside 0 to 100.
struct TavikMoodScoreDecision {
    std::string day;
    std::int64_t score;

    TavikMoodScoreDecision(std::string day, std::int64_t score);

    static TavikMoodScoreDecision fromJson(const Json &json);
    friend bool operator==(const TavikMoodScoreDecision &a, const TavikMoodScoreDecision &b);
};
Json toJson(const TavikMoodScoreDecision &decision);

// The withdrawal of one day's mood score.
struct TavikMoodScoreReset {
    std::string day;

    explicit TavikMoodScoreReset(std::string day);

    static TavikMoodScoreReset fromJson(const Json &json);
    friend bool operator==(const TavikMoodScoreReset &a, const TavikMoodScoreReset &b);
};
Json toJson(const TavikMoodScoreReset &reset);

// The user's annotation of one timeline item.
struct TavikTimelineAnnotation {
    std::string title;
    std::string note;
    std::string placeName;
    std::string activityLabel;
    bool isFavorite;
    bool isReviewed;
    std::optional<Date> reviewedAt;
    Date updatedAt;

    TavikTimelineAnnotation(std::string title, std::string note, std::string placeName, std::string activityLabel,
                            bool isFavorite, bool isReviewed, std::optional<Date> reviewedAt, Date updatedAt);

    static TavikTimelineAnnotation fromJson(const Json &json);
    friend bool operator==(const TavikTimelineAnnotation &a, const TavikTimelineAnnotation &b);
};
Json toJson(const TavikTimelineAnnotation &annotation);

// The user's decision about one remembered fact: confirmed, or the
// confirmation withdrawn.
struct TavikMemoryConfirmation {
    Uuid memoryID;
    bool confirmed;
    std::string note;
    Date updatedAt;

    TavikMemoryConfirmation(Uuid memoryID, bool confirmed, std::string note, Date updatedAt);

    static TavikMemoryConfirmation fromJson(const Json &json);
    friend bool operator==(const TavikMemoryConfirmation &a, const TavikMemoryConfirmation &b);
};
Json toJson(const TavikMemoryConfirmation &confirmation);

// Hash values consistent with the equalities above (texts by NFC form, points
// in time by their exact value).
std::size_t hashValue(const TavikJournalEntryContent &content);
std::size_t hashValue(const TavikMonthlyLetterContent &content);
std::size_t hashValue(const TavikMonthlyLetterDraftContent &content);
std::size_t hashValue(const TavikQuickCaptureMetadata &content);
std::size_t hashValue(const TavikPendingConfirmationContent &content);
std::size_t hashValue(const TavikMoodScoreDecision &decision);
std::size_t hashValue(const TavikMoodScoreReset &reset);
std::size_t hashValue(const TavikTimelineAnnotation &annotation);
std::size_t hashValue(const TavikMemoryConfirmation &confirmation);

}  // namespace ZurevEdaveCore

template <>
struct std::hash<ZurevEdaveCore::TavikJournalEntryContent> {
    std::size_t operator()(const ZurevEdaveCore::TavikJournalEntryContent &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikMonthlyLetterContent> {
    std::size_t operator()(const ZurevEdaveCore::TavikMonthlyLetterContent &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikMonthlyLetterDraftContent> {
    std::size_t operator()(const ZurevEdaveCore::TavikMonthlyLetterDraftContent &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikQuickCaptureMetadata> {
    std::size_t operator()(const ZurevEdaveCore::TavikQuickCaptureMetadata &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikPendingConfirmationContent> {
    std::size_t operator()(const ZurevEdaveCore::TavikPendingConfirmationContent &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikMoodScoreDecision> {
    std::size_t operator()(const ZurevEdaveCore::TavikMoodScoreDecision &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikMoodScoreReset> {
    std::size_t operator()(const ZurevEdaveCore::TavikMoodScoreReset &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikTimelineAnnotation> {
    std::size_t operator()(const ZurevEdaveCore::TavikTimelineAnnotation &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikMemoryConfirmation> {
    std::size_t operator()(const ZurevEdaveCore::TavikMemoryConfirmation &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
