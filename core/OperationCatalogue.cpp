#include "core/OperationCatalogue.h"

#include <utility>

#include "core/StableIdentifier.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveCore::OperationCatalogue {

using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::JsonError;
namespace Crypto = ZurevEdavePlatform::Crypto;
namespace Text = ZurevEdavePlatform::Text;

namespace {

std::optional<Json> parsePayload(const Bytes &payload) {
    try {
        return ZurevEdavePlatform::parseJson(
            std::string_view(reinterpret_cast<const char *>(payload.data()), payload.size()));
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

StateOperationDraft draft(Uuid id, std::string targetID, std::string_view fieldKey, std::string_view type,
                          Bytes payload) {
    return StateOperationDraft{id, std::move(targetID), std::string(fieldKey), std::string(type), std::move(payload)};
}

std::optional<std::string> trimmedNonEmpty(const std::optional<std::string> &text) {
    if (!text) return std::nullopt;
    std::string trimmed = Text::trimmed(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace

// MARK: Targets

std::string eventTarget(const Uuid &eventID) {
    return std::string(eventTargetPrefix) + eventID.uuidString();
}

std::string memoryTarget(const Uuid &memoryID) {
    return std::string(memoryTargetPrefix) + memoryID.lowercaseString();
}

std::string habitPreferenceTarget(std::string_view key) {
    return std::string(habitPreferenceTargetPrefix) + std::string(key);
}

std::string moodTarget(std::string_view dayKey) {
    return std::string(moodTargetPrefix) + std::string(dayKey);
}

std::string deviceTarget(const TavikDeviceID &deviceID) {
    return std::string(deviceTargetPrefix) + deviceID.rawValue;
}

// MARK: Stable ids

Uuid stableOperationID(std::string_view prefix, const TavikDeviceID &device, std::string_view key) {
    return TavikStableIdentifier::uuid(std::string(prefix) + device.rawValue, key);
}

std::string moodScoreResetKey(std::string_view dayKey, Date updatedAt) {
    return std::string(dayKey) + "|" + ZurevEdavePlatform::doubleBitsDecimal(updatedAt.unixSeconds());
}

std::string moodScoreSetKey(std::string_view dayKey, Date updatedAt, std::int64_t score) {
    return moodScoreResetKey(dayKey, updatedAt) + "|" + std::to_string(score);
}

std::string quickCaptureTombstoneKey(const Uuid &eventID) {
    return eventID.lowercaseString();
}

std::string artifactStaleKey(std::string_view artifactID, std::string_view cause) {
    return std::string(artifactID) + "|" + std::string(cause);
}

std::string placeAnswerKey(std::string_view questionTargetID, const Bytes &decisionPayload) {
    return "place:" + std::string(questionTargetID) + "|" + Crypto::sha256Hex(decisionPayload);
}

std::string timelineAnswerKey(std::string_view questionTargetID, const Bytes &annotationPayload) {
    return std::string(questionTargetID) + "|" + Crypto::sha256Hex(annotationPayload);
}

std::string answeredRecordKey(const Uuid &recordID, const Bytes &recordPayload) {
    return recordID.lowercaseString() + "|" + Crypto::sha256Hex(recordPayload);
}

// MARK: Causes

std::string operationCause(const Uuid &operationID) {
    return "operation:" + operationID.lowercaseString();
}

std::string eventCause(const Uuid &eventID) {
    return "event:" + eventID.lowercaseString();
}

std::string dependencyCause(std::string_view dependencyType, std::string_view dependencyID) {
    return std::string(dependencyType) + ":" + std::string(dependencyID);
}

std::string clearedEventCause(const Uuid &eventID) {
    return dependencyCause("event", eventID.uuidString());
}

// MARK: Payload codecs

std::optional<Bytes> encodePayload(const Json &value) {
    try {
        return bytesOf(ZurevEdavePlatform::encodeJson(value));
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

template <class T>
std::optional<T> decodePayload(const Bytes &payload) {
    const std::optional<Json> json = parsePayload(payload);
    if (!json) return std::nullopt;
    try {
        return T::fromJson(*json);
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

template std::optional<TavikSharedStateRecord> decodePayload<TavikSharedStateRecord>(const Bytes &);
template std::optional<TavikMemoryConfirmation> decodePayload<TavikMemoryConfirmation>(const Bytes &);
template std::optional<TavikMoodScoreDecision> decodePayload<TavikMoodScoreDecision>(const Bytes &);
template std::optional<TavikMoodScoreReset> decodePayload<TavikMoodScoreReset>(const Bytes &);
template std::optional<TavikTimelineAnnotation> decodePayload<TavikTimelineAnnotation>(const Bytes &);
template std::optional<DeviceLifecyclePayload> decodePayload<DeviceLifecyclePayload>(const Bytes &);
template std::optional<TavikPlaceUserDecision> decodePayload<TavikPlaceUserDecision>(const Bytes &);

Bytes tombstonePayload() {
    return bytesOf("true");
}

std::optional<Bytes> stringPayload(std::string_view value) {
    return encodePayload(Json(std::string(value)));
}

std::optional<std::string> decodeStringPayload(const Bytes &payload) {
    const std::optional<Json> json = parsePayload(payload);
    if (!json || !json->is_string()) return std::nullopt;
    return json->get<std::string>();
}

std::optional<bool> decodeBooleanPayload(const Bytes &payload) {
    const std::optional<Json> json = parsePayload(payload);
    if (!json || !json->is_boolean()) return std::nullopt;
    return json->get<bool>();
}

Bytes artifactStalePayload(std::string_view cause) {
    return bytesOf(cause);
}

// MARK: Checks

bool isWritableMoodScore(std::int64_t score) {
    return static_cast<std::uint64_t>(score) <= 100;
}

bool sharedRecordUnchanged(const StateOperation *currentWinner, const TavikSharedStateRecord &record) {
    if (!currentWinner) return false;
    const std::optional<TavikSharedStateRecord> current = decodeSharedStateRecord(currentWinner->payload);
    return current && sharedRecordsEqual(*current, record);
}

bool sharedRecordsEqual(const TavikSharedStateRecord &current, const TavikSharedStateRecord &record) {
    return current.id == record.id && current.kind == record.kind && Text::equal(current.status, record.status) &&
           Text::equal(current.logicalKey, record.logicalKey) && Text::equal(current.payloadJSON, record.payloadJSON) &&
           current.batchID == record.batchID && current.shownAt == record.shownAt;
}

bool winnerHolds(const StateOperation *currentWinner, std::string_view operationType, const Bytes &payload) {
    return currentWinner && currentWinner->operationType == operationType && currentWinner->payload == payload;
}

bool memoryConfirmationUnchanged(const StateOperation *currentWinner, bool confirmed,
                                 const std::optional<std::string> &note) {
    if (!currentWinner) return false;
    const auto current = decodePayload<TavikMemoryConfirmation>(currentWinner->payload);
    return current && current->confirmed == confirmed && note && Text::equal(current->note, *note);
}

// MARK: Answers

std::optional<TavikPlaceUserDecision> placeAnswerDecision(TavikPendingConfirmationResolution answer,
                                                          const TavikPendingConfirmationContent &question,
                                                          const std::optional<std::string> &correction,
                                                          const std::vector<TavikPlace> &storedPlaces) {
    switch (answer) {
        case TavikPendingConfirmationResolution::confirmed: {
            if (!question.candidate || question.candidate->empty()) return std::nullopt;
            std::string semanticType = "place";
            if (question.targetID) {
                for (const TavikPlace &place : storedPlaces) {
                    if (!Text::equal(place.id, *question.targetID)) continue;
                    if (place.poiCategory) semanticType = *place.poiCategory;
                    break;
                }
            }
            return TavikPlaceUserDecision(*question.candidate, std::move(semanticType), true);
        }
        case TavikPendingConfirmationResolution::corrected: {
            std::optional<std::string> name = trimmedNonEmpty(correction);
            if (!name) return std::nullopt;
            return TavikPlaceUserDecision(std::move(*name), "userDefined", true);
        }
        case TavikPendingConfirmationResolution::rejected:
        case TavikPendingConfirmationResolution::dismissed:
            return TavikPlaceUserDecision("", "", false);
    }
    return std::nullopt;
}

std::optional<TavikTimelineAnnotation> timelineAnswerAnnotation(TavikPendingConfirmationResolution answer,
                                                                const TavikPendingConfirmationContent &question,
                                                                const std::optional<std::string> &correction, Date at) {
    std::string title;
    std::string note;
    switch (answer) {
        case TavikPendingConfirmationResolution::confirmed:
            title = question.candidate.value_or("");
            note = "用户确认了这条时间线观察。";
            break;
        case TavikPendingConfirmationResolution::rejected:
            note = "用户标记这条时间线观察不准确。";
            break;
        case TavikPendingConfirmationResolution::corrected: {
            std::optional<std::string> trimmed = trimmedNonEmpty(correction);
            if (!trimmed) return std::nullopt;
            title = std::move(*trimmed);
            note = "用户修正了 AI 的时间线观察。";
            break;
        }
        case TavikPendingConfirmationResolution::dismissed:
            note = "用户已查看这段记录，暂不需要补充。";
            break;
    }
    return TavikTimelineAnnotation(std::move(title), std::move(note), "", "", false, true, at, at);
}

// MARK: Drafts

std::optional<std::vector<StateOperationDraft>> pendingConfirmationAnswerDrafts(
    const TavikSharedStateRecord &pending, TavikPendingConfirmationResolution answer,
    const std::optional<std::string> &correction, Date at, const TavikDeviceID &device,
    const std::vector<TavikPlace> &storedPlaces) {
    const std::optional<TavikSharedStateRecord> resolved = pending.resolving(answer, correction, at);
    if (!resolved) return std::nullopt;
    // Resolving decoded the same content; its question fields are unchanged.
    const std::optional<TavikPendingConfirmationContent> question = pending.pendingConfirmationContent();
    if (!question) return std::nullopt;

    std::vector<StateOperationDraft> drafts;
    if (question->targetType == "place" && question->targetID) {
        const std::optional<TavikPlaceUserDecision> decision =
            placeAnswerDecision(answer, *question, correction, storedPlaces);
        if (!decision) return std::nullopt;
        std::optional<Bytes> payload = encodePayload(toJson(*decision));
        if (!payload) return std::nullopt;
        const Uuid id = stableOperationID(IDPrefix::placeAnswer, device, placeAnswerKey(*question->targetID, *payload));
        drafts.push_back(draft(id, *question->targetID, FieldKey::identity, StateOperationType::placeIdentitySet,
                               std::move(*payload)));
    } else if (question->targetType == "timelineCandidate" && question->targetID) {
        const std::optional<TavikTimelineAnnotation> annotation =
            timelineAnswerAnnotation(answer, *question, correction, at);
        if (!annotation) return std::nullopt;
        std::optional<Bytes> payload = encodePayload(toJson(*annotation));
        if (!payload) return std::nullopt;
        const Uuid id =
            stableOperationID(IDPrefix::timelineAnswer, device, timelineAnswerKey(*question->targetID, *payload));
        drafts.push_back(draft(id, *question->targetID, FieldKey::annotation, StateOperationType::timelineAnnotationSet,
                               std::move(*payload)));
    }

    std::optional<Bytes> recordPayload = encodeSharedStateRecord(*resolved);
    if (!recordPayload) return std::nullopt;
    const Uuid recordOperationID =
        stableOperationID(IDPrefix::answeredRecord, device, answeredRecordKey(resolved->id, *recordPayload));
    drafts.push_back(draft(recordOperationID, resolved->targetID(), FieldKey::record,
                           StateOperationType::sharedRecordUpsert, std::move(*recordPayload)));
    return drafts;
}

std::optional<StateOperationDraft> placeIdentityDraft(std::string_view placeID, std::string_view name,
                                                      std::string_view semanticType) {
    const TavikPlaceUserDecision decision(Text::trimmed(name), Text::trimmed(semanticType), true);
    std::optional<Bytes> payload = encodePayload(toJson(decision));
    if (!payload) return std::nullopt;
    return draft(Uuid::random(), std::string(placeID), FieldKey::identity, StateOperationType::placeIdentitySet,
                 std::move(*payload));
}

std::optional<StateOperationDraft> sharedRecordDraft(const TavikSharedStateRecord &record) {
    std::optional<Bytes> payload = encodeSharedStateRecord(record);
    if (!payload) return std::nullopt;
    return draft(Uuid::random(), record.targetID(), FieldKey::record, StateOperationType::sharedRecordUpsert,
                 std::move(*payload));
}

std::optional<StateOperationDraft> moodScoreSetDraft(std::string_view dayKey, std::int64_t score, Date updatedAt,
                                                     const TavikDeviceID &device) {
    if (!isWritableMoodScore(score)) return std::nullopt;
    std::optional<Bytes> payload = encodePayload(toJson(TavikMoodScoreDecision(std::string(dayKey), score)));
    if (!payload) return std::nullopt;
    return draft(stableOperationID(IDPrefix::moodScoreSet, device, moodScoreSetKey(dayKey, updatedAt, score)),
                 moodTarget(dayKey), FieldKey::score, StateOperationType::moodScoreSet, std::move(*payload));
}

std::optional<StateOperationDraft> moodScoreResetDraft(std::string_view dayKey, Date updatedAt,
                                                       const TavikDeviceID &device) {
    std::optional<Bytes> payload = encodePayload(toJson(TavikMoodScoreReset(std::string(dayKey))));
    if (!payload) return std::nullopt;
    return draft(stableOperationID(IDPrefix::moodScoreReset, device, moodScoreResetKey(dayKey, updatedAt)),
                 moodTarget(dayKey), FieldKey::score, StateOperationType::moodScoreReset, std::move(*payload));
}

StateOperationDraft quickCaptureTombstoneDraft(const Uuid &eventID, const TavikDeviceID &device) {
    return draft(stableOperationID(IDPrefix::quickCaptureTombstone, device, quickCaptureTombstoneKey(eventID)),
                 eventTarget(eventID), FieldKey::deleted, StateOperationType::objectTombstone, tombstonePayload());
}

StateOperationDraft clearedEventTombstoneDraft(const Uuid &eventID) {
    return draft(Uuid::random(), eventTarget(eventID), FieldKey::deleted, StateOperationType::objectTombstone,
                 tombstonePayload());
}

StateOperationDraft artifactStaleDraft(std::string_view artifactID, std::string_view cause,
                                       const TavikDeviceID &device) {
    return draft(stableOperationID(IDPrefix::artifactStale, device, artifactStaleKey(artifactID, cause)),
                 std::string(artifactID), FieldKey::freshness, StateOperationType::artifactStale,
                 artifactStalePayload(cause));
}

std::optional<StateOperationDraft> memoryConfirmationDraft(const Uuid &memoryID, bool confirmed,
                                                           const std::optional<std::string> &note, Date updatedAt) {
    std::optional<Bytes> payload =
        encodePayload(toJson(TavikMemoryConfirmation(memoryID, confirmed, note.value_or(""), updatedAt)));
    if (!payload) return std::nullopt;
    return draft(Uuid::random(), memoryTarget(memoryID), FieldKey::confirmation,
                 StateOperationType::memoryConfirmationSet, std::move(*payload));
}

std::optional<StateOperationDraft> habitPreferenceDraft(std::string_view key, std::string_view value) {
    std::optional<Bytes> payload = stringPayload(value);
    if (!payload) return std::nullopt;
    return draft(Uuid::random(), habitPreferenceTarget(key), FieldKey::value, StateOperationType::habitPreferenceSet,
                 std::move(*payload));
}

std::optional<StateOperationDraft> timelineAnnotationDraft(std::string_view annotationKey,
                                                           const TavikTimelineAnnotation &annotation) {
    std::optional<Bytes> payload = encodePayload(toJson(annotation));
    if (!payload) return std::nullopt;
    return draft(Uuid::random(), std::string(annotationKey), FieldKey::annotation,
                 StateOperationType::timelineAnnotationSet, std::move(*payload));
}

std::optional<StateOperationDraft> deviceRetirementDraft(const TavikDeviceID &device, const TavikDeviceID &localDevice,
                                                         const std::vector<DeviceRegistration> &registrations) {
    if (device == localDevice) return std::nullopt;
    for (const DeviceRegistration &registration : registrations) {
        if (!(registration.id == device)) continue;
        const DeviceLifecyclePayload retired{registration.displayName, registration.platform, DeviceLifecycle::retired};
        std::optional<Bytes> payload = encodePayload(toJson(retired));
        if (!payload) return std::nullopt;
        return draft(Uuid::random(), deviceTarget(device), FieldKey::lifecycle, StateOperationType::deviceLifecycleSet,
                     std::move(*payload));
    }
    return std::nullopt;
}

}  // namespace ZurevEdaveCore::OperationCatalogue
