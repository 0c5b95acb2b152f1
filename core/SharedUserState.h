#pragma once

// The generic replicated user record: journal days, monthly letters and their
// drafts, quick-note attributes, habit rules, cards and batches, memories and
// questions waiting for the user. A record travels as the payload of a
// "shared.record.upsert" operation with field "record" whose target is the
// record's targetID; the resolver picks the current version per target. Ids
// come from each kind's natural key, so every device derives the same record
// for the same thing. Everything here is pure value code.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/SharedRecordContents.h"
#include "platform/Bytes.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveCore {

using ZurevEdavePlatform::Bytes;

struct TavikPlace;

// What a record is. A kind text this device does not name is carried as
// `unknown` and written back unchanged.
class TavikSharedStateRecordKind {
public:
    // Declaration order is the hashing position.
    enum Case : std::uint8_t {
        habitRule,
        habitCard,
        habitBatch,
        memory,
        pendingConfirmation,
        journalEntry,
        monthlyLetter,
        monthlyLetterDraft,
        quickCaptureMetadata,
        unknown,
    };

    // A named case; `unknown` here carries the empty text.
    TavikSharedStateRecordKind(Case namedCase) : case_(namedCase) {}  // NOLINT: implicit on purpose
    // `unknown` carrying `text` as given, even when it is one of the nine names
    // (such a kind is not equal to the named case).
    static TavikSharedStateRecordKind unknownKind(std::string text);
    // Never fails: one of the nine names (exact, case-sensitive) gives that
    // case, every other text, the empty one included, `unknown` carrying it.
    static TavikSharedStateRecordKind fromRawValue(std::string_view rawValue);

    Case caseValue() const { return case_; }
    std::string rawValue() const;

    // A bare JSON string read through fromRawValue; anything else fails.
    static TavikSharedStateRecordKind fromJson(const Json &json);

    friend bool operator==(const TavikSharedStateRecordKind &a, const TavikSharedStateRecordKind &b);

private:
    Case case_;
    std::string unknownText_;
};
Json toJson(const TavikSharedStateRecordKind &kind);

// One version of one replicated user record. The record never parses its
// payload text: the typed views decode it on every call.
struct TavikSharedStateRecord {
    Uuid id;
    TavikSharedStateRecordKind kind;
    std::string status;
    std::string logicalKey;
    std::string payloadJSON;
    Date createdAt;
    Date updatedAt;
    std::optional<Uuid> batchID;
    std::optional<Date> shownAt;

    TavikSharedStateRecord(Uuid id, TavikSharedStateRecordKind kind, std::string status, std::string logicalKey,
                           std::string payloadJSON, Date createdAt, Date updatedAt, std::optional<Uuid> batchID,
                           std::optional<Date> shownAt);

    // "user-record:" + kind text + ":" + lower-case id, for every kind.
    std::string targetID() const;

    // The content when the kind matches and payloadJSON decodes; else nothing.
    std::optional<TavikJournalEntryContent> journalEntryContent() const;
    std::optional<TavikMonthlyLetterContent> monthlyLetterContent() const;
    std::optional<TavikMonthlyLetterDraftContent> monthlyLetterDraftContent() const;
    std::optional<TavikQuickCaptureMetadata> quickCaptureMetadata() const;
    std::optional<TavikPendingConfirmationContent> pendingConfirmationContent() const;

    // The user's answer to a "pending" question; nothing for any other kind or
    // status, or when the content does not decode. An absent correction
    // removes an earlier one; a reopening time stays.
    std::optional<TavikSharedStateRecord> resolving(TavikPendingConfirmationResolution resolution,
                                                    const std::optional<std::string> &correction, Date at) const;
    // Puts an answered question back as "pending" with userReopenedAt = at,
    // keeping the earlier answer in the content; nothing unless answered.
    std::optional<TavikSharedStateRecord> reopened(Date at) const;

    // Factories: ids derived from the natural key; nothing when the content
    // cannot be encoded.
    static std::optional<TavikSharedStateRecord> journalEntry(const TavikJournalEntryContent &content,
                                                              std::string status);
    static std::optional<TavikSharedStateRecord> monthlyLetter(const TavikMonthlyLetterContent &content);
    static std::optional<TavikSharedStateRecord> monthlyLetterDraft(const TavikMonthlyLetterDraftContent &content,
                                                                    std::string status);
    static std::optional<TavikSharedStateRecord> quickCaptureMetadata(const TavikQuickCaptureMetadata &content,
                                                                      std::string status);
    // Asks whether a place visited at least twice is the place the map lookup
    // named; nothing for a confirmed place, fewer than 2 visits, or a map
    // name that is absent or blank.
    static std::optional<TavikSharedStateRecord> placeCandidate(const TavikPlace &place);
    // Asks about an AI observation on a stretch of the timeline. Evidence
    // references are sorted; the target is the annotation key when given.
    static std::optional<TavikSharedStateRecord> timelineClarification(
        const std::string &candidateID, const std::optional<std::string> &annotationKey, const std::string &observation,
        const std::string &opening, std::vector<std::string> evidenceRefs, Date createdAt);

    // "batchID" and "shownAt" may be missing or null; the payload text is not
    // parsed.
    static TavikSharedStateRecord fromJson(const Json &json);
    friend bool operator==(const TavikSharedStateRecord &a, const TavikSharedStateRecord &b);
};
// "batchID" and "shownAt" are left out when absent.
Json toJson(const TavikSharedStateRecord &record);

// The record's sorted-key compact JSON bytes, identical for equal values on
// every device; nothing when a value cannot be written (a non-finite date,
// text that is not UTF-8).
std::optional<Bytes> encodeSharedStateRecord(const TavikSharedStateRecord &record);
// The record an operation payload carries; nothing when the bytes are not a
// record.
std::optional<TavikSharedStateRecord> decodeSharedStateRecord(const Bytes &payload);

std::size_t hashValue(const TavikSharedStateRecordKind &kind);
std::size_t hashValue(const TavikSharedStateRecord &record);

}  // namespace ZurevEdaveCore

template <>
struct std::hash<ZurevEdaveCore::TavikSharedStateRecordKind> {
    std::size_t operator()(const ZurevEdaveCore::TavikSharedStateRecordKind &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikSharedStateRecord> {
    std::size_t operator()(const ZurevEdaveCore::TavikSharedStateRecord &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};

#include "core/AnalyticalFreshness.h"
