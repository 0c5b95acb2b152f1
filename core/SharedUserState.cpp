#include "core/SharedUserState.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "core/PlaceResolver.h"
#include "core/StableIdentifier.h"
#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::jsonValue;
using ZurevEdavePlatform::putOptional;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

namespace {

constexpr std::array<std::string_view, 9> namedKinds = {
    "habitRule",     "habitCard",          "habitBatch",           "memory", "pendingConfirmation", "journalEntry",
    "monthlyLetter", "monthlyLetterDraft", "quickCaptureMetadata",
};

// Content text with ascending keys, compact; the writer refuses non-finite
// numbers and text that is not UTF-8, and so does this.
std::optional<std::string> encodeContent(const Json &content) {
    try {
        return ZurevEdavePlatform::encodeJson(content);
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

template <class Content>
std::optional<Content> decodeContent(const TavikSharedStateRecord &record, TavikSharedStateRecordKind::Case kind) {
    if (record.kind.caseValue() != kind) return std::nullopt;
    try {
        return Content::fromJson(ZurevEdavePlatform::parseJson(record.payloadJSON));
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

bool isResolutionStatus(std::string_view status) {
    return status == "confirmed" || status == "rejected" || status == "corrected" || status == "dismissed";
}

}  // namespace

// MARK: Kind

TavikSharedStateRecordKind TavikSharedStateRecordKind::unknownKind(std::string text) {
    TavikSharedStateRecordKind kind(unknown);
    kind.unknownText_ = std::move(text);
    return kind;
}

TavikSharedStateRecordKind TavikSharedStateRecordKind::fromRawValue(std::string_view rawValue) {
    for (std::size_t position = 0; position < namedKinds.size(); ++position) {
        if (namedKinds[position] == rawValue) return TavikSharedStateRecordKind(static_cast<Case>(position));
    }
    return unknownKind(std::string(rawValue));
}

std::string TavikSharedStateRecordKind::rawValue() const {
    if (case_ == unknown) return unknownText_;
    return std::string(namedKinds[case_]);
}

bool operator==(const TavikSharedStateRecordKind &a, const TavikSharedStateRecordKind &b) {
    if (a.case_ != b.case_) return false;
    return a.case_ != TavikSharedStateRecordKind::unknown || Text::equal(a.unknownText_, b.unknownText_);
}

Json toJson(const TavikSharedStateRecordKind &kind) {
    return Json(kind.rawValue());
}

TavikSharedStateRecordKind TavikSharedStateRecordKind::fromJson(const Json &json) {
    return fromRawValue(JsonRead::as<std::string>(json));
}

// MARK: Record

TavikSharedStateRecord::TavikSharedStateRecord(Uuid id, TavikSharedStateRecordKind kind, std::string status,
                                               std::string logicalKey, std::string payloadJSON, Date createdAt,
                                               Date updatedAt, std::optional<Uuid> batchID, std::optional<Date> shownAt)
    : id(id),
      kind(std::move(kind)),
      status(std::move(status)),
      logicalKey(std::move(logicalKey)),
      payloadJSON(std::move(payloadJSON)),
      createdAt(createdAt),
      updatedAt(updatedAt),
      batchID(batchID),
      shownAt(shownAt) {}

std::string TavikSharedStateRecord::targetID() const {
    return "user-record:" + kind.rawValue() + ":" + id.lowercaseString();
}

bool operator==(const TavikSharedStateRecord &a, const TavikSharedStateRecord &b) {
    return a.id == b.id && a.kind == b.kind && Text::equal(a.status, b.status) &&
           Text::equal(a.logicalKey, b.logicalKey) && Text::equal(a.payloadJSON, b.payloadJSON) &&
           a.createdAt == b.createdAt && a.updatedAt == b.updatedAt && a.batchID == b.batchID && a.shownAt == b.shownAt;
}

Json toJson(const TavikSharedStateRecord &record) {
    Json json = Json::object();
    json["id"] = jsonValue(record.id);
    json["kind"] = toJson(record.kind);
    json["status"] = record.status;
    json["logicalKey"] = record.logicalKey;
    // Embedded as a string value: the content's own bytes stay as written.
    json["payloadJSON"] = record.payloadJSON;
    json["createdAt"] = jsonValue(record.createdAt);
    json["updatedAt"] = jsonValue(record.updatedAt);
    putOptional(json, "batchID", record.batchID);
    putOptional(json, "shownAt", record.shownAt);
    return json;
}

TavikSharedStateRecord TavikSharedStateRecord::fromJson(const Json &json) {
    JsonRead::object(json, "shared state record");
    return TavikSharedStateRecord(
        JsonRead::required<Uuid>(json, "id"),
        JsonRead::requiredWith(json, "kind", TavikSharedStateRecordKind::fromJson),
        JsonRead::required<std::string>(json, "status"), JsonRead::required<std::string>(json, "logicalKey"),
        JsonRead::required<std::string>(json, "payloadJSON"), JsonRead::required<Date>(json, "createdAt"),
        JsonRead::required<Date>(json, "updatedAt"), JsonRead::optional<Uuid>(json, "batchID"),
        JsonRead::optional<Date>(json, "shownAt"));
}

std::optional<Bytes> encodeSharedStateRecord(const TavikSharedStateRecord &record) {
    const std::optional<std::string> text = encodeContent(toJson(record));
    if (!text) return std::nullopt;
    return ZurevEdavePlatform::bytesOf(*text);
}

std::optional<TavikSharedStateRecord> decodeSharedStateRecord(const Bytes &payload) {
    try {
        const std::string_view text(reinterpret_cast<const char *>(payload.data()), payload.size());
        return TavikSharedStateRecord::fromJson(ZurevEdavePlatform::parseJson(text));
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

// MARK: Typed views

std::optional<TavikJournalEntryContent> TavikSharedStateRecord::journalEntryContent() const {
    return decodeContent<TavikJournalEntryContent>(*this, TavikSharedStateRecordKind::journalEntry);
}

std::optional<TavikMonthlyLetterContent> TavikSharedStateRecord::monthlyLetterContent() const {
    return decodeContent<TavikMonthlyLetterContent>(*this, TavikSharedStateRecordKind::monthlyLetter);
}

std::optional<TavikMonthlyLetterDraftContent> TavikSharedStateRecord::monthlyLetterDraftContent() const {
    return decodeContent<TavikMonthlyLetterDraftContent>(*this, TavikSharedStateRecordKind::monthlyLetterDraft);
}

std::optional<TavikQuickCaptureMetadata> TavikSharedStateRecord::quickCaptureMetadata() const {
    return decodeContent<TavikQuickCaptureMetadata>(*this, TavikSharedStateRecordKind::quickCaptureMetadata);
}

std::optional<TavikPendingConfirmationContent> TavikSharedStateRecord::pendingConfirmationContent() const {
    return decodeContent<TavikPendingConfirmationContent>(*this, TavikSharedStateRecordKind::pendingConfirmation);
}

// MARK: Pending confirmation transitions

std::optional<TavikSharedStateRecord> TavikSharedStateRecord::resolving(TavikPendingConfirmationResolution resolution,
                                                                        const std::optional<std::string> &correction,
                                                                        Date at) const {
    if (kind.caseValue() != TavikSharedStateRecordKind::pendingConfirmation) return std::nullopt;
    if (status != "pending") return std::nullopt;
    const std::optional<TavikPendingConfirmationContent> content = pendingConfirmationContent();
    if (!content) return std::nullopt;
    const std::optional<std::string> text = encodeContent(toJson(content->resolving(resolution, correction, at)));
    if (!text) return std::nullopt;

    TavikSharedStateRecord next = *this;
    next.status = std::string(toString(resolution));
    next.payloadJSON = *text;
    next.updatedAt = at;
    return next;
}

std::optional<TavikSharedStateRecord> TavikSharedStateRecord::reopened(Date at) const {
    if (kind.caseValue() != TavikSharedStateRecordKind::pendingConfirmation) return std::nullopt;
    if (!isResolutionStatus(status)) return std::nullopt;
    const std::optional<TavikPendingConfirmationContent> content = pendingConfirmationContent();
    if (!content) return std::nullopt;
    const std::optional<std::string> text = encodeContent(toJson(content->reopening(at)));
    if (!text) return std::nullopt;

    TavikSharedStateRecord next = *this;
    next.status = "pending";
    next.payloadJSON = *text;
    next.updatedAt = at;
    return next;
}

// MARK: Factories

std::optional<TavikSharedStateRecord> TavikSharedStateRecord::journalEntry(const TavikJournalEntryContent &content,
                                                                           std::string status) {
    const std::optional<std::string> text = encodeContent(toJson(content));
    if (!text) return std::nullopt;
    return TavikSharedStateRecord(TavikStableIdentifier::uuid("journal-entry", content.dayKey),
                                  TavikSharedStateRecordKind::journalEntry, std::move(status), content.dayKey, *text,
                                  content.updatedAt, content.updatedAt, std::nullopt, std::nullopt);
}

std::optional<TavikSharedStateRecord> TavikSharedStateRecord::monthlyLetter(const TavikMonthlyLetterContent &content) {
    const std::optional<std::string> text = encodeContent(toJson(content));
    if (!text) return std::nullopt;
    return TavikSharedStateRecord(TavikStableIdentifier::uuid("monthly-letter", content.monthKey),
                                  TavikSharedStateRecordKind::monthlyLetter, "current", content.monthKey, *text,
                                  content.createdAt, content.updatedAt, std::nullopt, std::nullopt);
}

std::optional<TavikSharedStateRecord> TavikSharedStateRecord::monthlyLetterDraft(
    const TavikMonthlyLetterDraftContent &content, std::string status) {
    const std::optional<std::string> text = encodeContent(toJson(content));
    if (!text) return std::nullopt;
    return TavikSharedStateRecord(TavikStableIdentifier::uuid("monthly-letter-draft", content.monthKey),
                                  TavikSharedStateRecordKind::monthlyLetterDraft, std::move(status), content.monthKey,
                                  *text, content.updatedAt, content.updatedAt, std::nullopt, std::nullopt);
}

std::optional<TavikSharedStateRecord> TavikSharedStateRecord::quickCaptureMetadata(
    const TavikQuickCaptureMetadata &content, std::string status) {
    const std::optional<std::string> text = encodeContent(toJson(content));
    if (!text) return std::nullopt;
    // The key is lower-case; inside the content the event id stays upper-case.
    const std::string key = content.eventID.lowercaseString();
    return TavikSharedStateRecord(TavikStableIdentifier::uuid("quick-capture-metadata", key),
                                  TavikSharedStateRecordKind::quickCaptureMetadata, std::move(status), key, *text,
                                  content.updatedAt, content.updatedAt, std::nullopt, std::nullopt);
}

std::optional<TavikSharedStateRecord> TavikSharedStateRecord::placeCandidate(const TavikPlace &place) {
    if (place.isUserConfirmed) return std::nullopt;
    if (place.visitCount < 2) return std::nullopt;
    if (!place.mapName) return std::nullopt;
    std::string name = Text::trimmed(*place.mapName);
    if (name.empty()) return std::nullopt;

    // The address is shown as stored: an empty one stays empty.
    const TavikPendingConfirmationContent content(
        "地点候选", "这里是「" + name + "」吗？", place.mapAddress.value_or("你已经多次到访这个地点。"), name,
        std::nullopt, "place", place.id, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const std::optional<std::string> text = encodeContent(toJson(content));
    if (!text) return std::nullopt;
    // The first visit, not the latest, dates the question on every device.
    return TavikSharedStateRecord(TavikStableIdentifier::uuid("place-confirmation", place.id),
                                  TavikSharedStateRecordKind::pendingConfirmation, "pending",
                                  "place-confirmation:" + place.id, *text, place.firstSeen, place.firstSeen,
                                  std::nullopt, std::nullopt);
}

std::optional<TavikSharedStateRecord> TavikSharedStateRecord::timelineClarification(
    const std::string &candidateID, const std::optional<std::string> &annotationKey, const std::string &observation,
    const std::string &opening, std::vector<std::string> evidenceRefs, Date createdAt) {
    std::stable_sort(evidenceRefs.begin(), evidenceRefs.end(), Text::Less{});
    const TavikPendingConfirmationContent content(
        "时间线理解", opening, observation, observation, std::move(evidenceRefs), "timelineCandidate",
        annotationKey ? *annotationKey : candidateID, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const std::optional<std::string> text = encodeContent(toJson(content));
    if (!text) return std::nullopt;
    return TavikSharedStateRecord(TavikStableIdentifier::uuid("timeline-confirmation", candidateID),
                                  TavikSharedStateRecordKind::pendingConfirmation, "pending",
                                  "timeline-confirmation:" + candidateID, *text, createdAt, createdAt, std::nullopt,
                                  std::nullopt);
}

// MARK: Hashes

std::size_t hashValue(const TavikSharedStateRecordKind &kind) {
    std::size_t seed = std::hash<int>{}(kind.caseValue());
    if (kind.caseValue() == TavikSharedStateRecordKind::unknown) {
        ZurevEdavePlatform::hashCombine(seed, Text::hash(kind.rawValue()));
    }
    return seed;
}

std::size_t hashValue(const TavikSharedStateRecord &record) {
    std::size_t seed = 0;
    for (std::uint8_t byte : record.id.bytes) ZurevEdavePlatform::hashCombine(seed, byte);
    ZurevEdavePlatform::hashCombine(seed, hashValue(record.kind));
    ZurevEdavePlatform::hashCombine(seed, Text::hash(record.status));
    ZurevEdavePlatform::hashCombine(seed, Text::hash(record.logicalKey));
    ZurevEdavePlatform::hashCombine(seed, Text::hash(record.payloadJSON));
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(record.createdAt.t2001));
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(record.updatedAt.t2001));
    ZurevEdavePlatform::hashCombine(seed, record.batchID.has_value());
    if (record.batchID) {
        for (std::uint8_t byte : record.batchID->bytes) ZurevEdavePlatform::hashCombine(seed, byte);
    }
    ZurevEdavePlatform::hashCombine(seed, record.shownAt.has_value());
    if (record.shownAt) ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(record.shownAt->t2001));
    return seed;
}

}  // namespace ZurevEdaveCore
