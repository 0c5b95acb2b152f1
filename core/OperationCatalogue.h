#pragma once

// The vocabulary of replicated user-state changes: for each operation type
// the form of its target, its field key, its payload, how its writer picks
// the operation id and decides that nothing changed, and the tables that turn
// a user's answer into a decision. The stores call these and append the
// drafts; nothing here stores or sends anything.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/PlaceResolver.h"
#include "core/SharedUserState.h"
#include "core/StateAndArtifacts.h"

namespace ZurevEdaveCore {

// What a writer hands to the fact store's atomic append, which stamps the
// actor device, the next sequence, a clock tick and the causal frontier.
struct StateOperationDraft {
    Uuid id;
    std::string targetID;
    std::string fieldKey;
    std::string operationType;
    Bytes payload;

    friend bool operator==(const StateOperationDraft &, const StateOperationDraft &) = default;
};

namespace OperationCatalogue {

namespace FieldKey {
inline constexpr std::string_view record = "record";
inline constexpr std::string_view deleted = "deleted";
inline constexpr std::string_view freshness = "freshness";
// Memory decisions, and a place's bare Boolean confirmation.
inline constexpr std::string_view confirmation = "confirmation";
inline constexpr std::string_view value = "value";
inline constexpr std::string_view score = "score";
inline constexpr std::string_view identity = "identity";
inline constexpr std::string_view annotation = "annotation";
inline constexpr std::string_view lifecycle = "lifecycle";
// Read on place targets when no "identity" decision decodes; no writer here.
inline constexpr std::string_view userDefinedName = "userDefinedName";
inline constexpr std::string_view semanticType = "semanticType";
}  // namespace FieldKey

// MARK: Targets. The case of the UUID text differs per kind on purpose.

inline constexpr std::string_view eventTargetPrefix = "event:";
inline constexpr std::string_view memoryTargetPrefix = "memory:";
inline constexpr std::string_view habitPreferenceTargetPrefix = "habit:preference:";
inline constexpr std::string_view moodTargetPrefix = "mood:";
inline constexpr std::string_view deviceTargetPrefix = "device:";

// "event:" + upper-case UUID text.
std::string eventTarget(const Uuid &eventID);
// "memory:" + lower-case UUID text.
std::string memoryTarget(const Uuid &memoryID);
std::string habitPreferenceTarget(std::string_view key);
std::string moodTarget(std::string_view dayKey);
std::string deviceTarget(const TavikDeviceID &deviceID);

// The habit review's rhythm, carried by "habit.preference.set".
namespace HabitPreference {
inline constexpr std::string_view cadenceKey = "habit.review.cadence";
inline constexpr std::string_view timePresetKey = "habit.review.timePreset";
inline constexpr std::string_view cadences[] = {"everyThreeDays", "weekly", "monthly", "smart", "manual"};
inline constexpr std::string_view timePresets[] = {"morning", "afternoon", "evening"};
}  // namespace HabitPreference

// MARK: Stable operation ids

// Namespace prefixes; the local device id text follows each, so a decision
// repeated on one device gives one operation while devices never share ids.
namespace IDPrefix {
inline constexpr std::string_view moodScoreSet = "mood.score.set.";
inline constexpr std::string_view moodScoreReset = "mood.score.reset.";
inline constexpr std::string_view quickCaptureTombstone = "quick-capture.tombstone.";
inline constexpr std::string_view artifactStale = "artifact-stale.";
inline constexpr std::string_view placeAnswer = "pending-confirmation.place.identity.";
inline constexpr std::string_view timelineAnswer = "pending-confirmation.timeline.annotation.";
inline constexpr std::string_view answeredRecord = "shared.record.upsert.";
}  // namespace IDPrefix

// The stable id with namespace prefix + device id text and the given key.
Uuid stableOperationID(std::string_view prefix, const TavikDeviceID &device, std::string_view key);

// day key + "|" + U + "|" + score, where U is the decimal of the 64 bits of
// the update time as seconds since 1970 (the bit pattern, not the seconds).
std::string moodScoreSetKey(std::string_view dayKey, Date updatedAt, std::int64_t score);
// day key + "|" + U.
std::string moodScoreResetKey(std::string_view dayKey, Date updatedAt);
// Lower-case UUID text of the event.
std::string quickCaptureTombstoneKey(const Uuid &eventID);
// artifact id + "|" + cause.
std::string artifactStaleKey(std::string_view artifactID, std::string_view cause);
// "place:" + the question's target id (unchanged, even when it already starts
// with "place:") + "|" + SHA-256 hex of the decision payload.
std::string placeAnswerKey(std::string_view questionTargetID, const Bytes &decisionPayload);
// The question's target id + "|" + SHA-256 hex of the annotation payload.
std::string timelineAnswerKey(std::string_view questionTargetID, const Bytes &annotationPayload);
// Lower-case record id + "|" + SHA-256 hex of the record payload.
std::string answeredRecordKey(const Uuid &recordID, const Bytes &recordPayload);

// MARK: Stale-artifact causes

// "operation:" + lower-case UUID text of a state operation.
std::string operationCause(const Uuid &operationID);
// "event:" + lower-case UUID text of a newly stored raw event.
std::string eventCause(const Uuid &eventID);
// dependency type + ":" + dependency id.
std::string dependencyCause(std::string_view dependencyType, std::string_view dependencyID);
// Clearing the activity: type "event" and the upper-case UUID text.
std::string clearedEventCause(const Uuid &eventID);
inline constexpr std::string_view developerDiagnosticsCause = "developer-diagnostics.manual";

// MARK: Payload codecs. Payloads are compared byte for byte as written.

// The compact JSON text of a value; nothing when it cannot be written.
std::optional<Bytes> encodePayload(const Json &value);
// Strict decoding of a JSON payload into T; nothing on any failure. Defined
// for the contents carried by operations, TavikSharedStateRecord,
// TavikPlaceUserDecision and DeviceLifecyclePayload.
template <class T>
std::optional<T> decodePayload(const Bytes &payload);

// The four bytes "true" of a tombstone.
Bytes tombstonePayload();
// A bare JSON string / Boolean, as habit preferences and place fields carry.
std::optional<Bytes> stringPayload(std::string_view value);
std::optional<std::string> decodeStringPayload(const Bytes &payload);
std::optional<bool> decodeBooleanPayload(const Bytes &payload);
// The cause text's UTF-8 bytes, not JSON.
Bytes artifactStalePayload(std::string_view cause);

// MARK: Checks

// Only 0 to 100 are written; negative scores fail the same unsigned test.
bool isWritableMoodScore(std::int64_t score);

// Nothing to append for an ordinary record write: the current winner of the
// record's field decodes as a record equal in id, kind, status, logical key,
// payload text, batch and shown time (the dates are not compared).
bool sharedRecordUnchanged(const StateOperation *currentWinner, const TavikSharedStateRecord &record);
// The comparison above, of a record already decoded.
bool sharedRecordsEqual(const TavikSharedStateRecord &current, const TavikSharedStateRecord &record);
// Nothing to append when the winner has this type and these payload bytes
// (habit preferences, mood scores and resets).
bool winnerHolds(const StateOperation *currentWinner, std::string_view operationType, const Bytes &payload);
// Nothing to append when the winner decodes as a memory decision with the
// same flag and note. The decoded note is always a text, so an absent note
// never matches.
bool memoryConfirmationUnchanged(const StateOperation *currentWinner, bool confirmed,
                                 const std::optional<std::string> &note);

// MARK: Answering a pending question

// The decision a place question's answer writes. A confirmation takes the
// candidate as stored and the point-of-interest category of the stored place
// the question is about ("place" without one); a correction the trimmed
// correction and "userDefined". Nothing for a confirmation without candidate
// or a correction that is absent or blank once trimmed.
std::optional<TavikPlaceUserDecision> placeAnswerDecision(TavikPendingConfirmationResolution answer,
                                                          const TavikPendingConfirmationContent &question,
                                                          const std::optional<std::string> &correction,
                                                          const std::vector<TavikPlace> &storedPlaces);

// The decision a timeline question's answer writes; nothing for a correction
// that is absent or blank once trimmed.
std::optional<TavikTimelineAnnotation> timelineAnswerAnnotation(TavikPendingConfirmationResolution answer,
                                                                const TavikPendingConfirmationContent &question,
                                                                const std::optional<std::string> &correction, Date at);

// MARK: Draft builders. Drafts with a "fresh" id get a random one.

// Everything one answer appends, in one call so that it is stored together:
// the place or timeline decision when the question names one, then the
// resolved record; ids stable per answer and device. Nothing when the record
// cannot be answered, the decision is refused or a payload cannot be written.
std::optional<std::vector<StateOperationDraft>> pendingConfirmationAnswerDrafts(
    const TavikSharedStateRecord &pending, TavikPendingConfirmationResolution answer,
    const std::optional<std::string> &correction, Date at, const TavikDeviceID &device,
    const std::vector<TavikPlace> &storedPlaces);
// The user names a place and its kind in the settings: both trimmed,
// confirmed, fresh id.
std::optional<StateOperationDraft> placeIdentityDraft(std::string_view placeID, std::string_view name,
                                                      std::string_view semanticType);

// An ordinary record write: fresh id, sorted-key payload.
std::optional<StateOperationDraft> sharedRecordDraft(const TavikSharedStateRecord &record);
// Nothing for a score outside 0 to 100.
std::optional<StateOperationDraft> moodScoreSetDraft(std::string_view dayKey, std::int64_t score, Date updatedAt,
                                                     const TavikDeviceID &device);
std::optional<StateOperationDraft> moodScoreResetDraft(std::string_view dayKey, Date updatedAt,
                                                       const TavikDeviceID &device);
// The user deletes a quick note: stable id per event and device.
StateOperationDraft quickCaptureTombstoneDraft(const Uuid &eventID, const TavikDeviceID &device);
// The user clears the recorded activity: fresh id per event.
StateOperationDraft clearedEventTombstoneDraft(const Uuid &eventID);
StateOperationDraft artifactStaleDraft(std::string_view artifactID, std::string_view cause,
                                       const TavikDeviceID &device);
// An absent note is written as the empty text.
std::optional<StateOperationDraft> memoryConfirmationDraft(const Uuid &memoryID, bool confirmed,
                                                           const std::optional<std::string> &note, Date updatedAt);
std::optional<StateOperationDraft> habitPreferenceDraft(std::string_view key, std::string_view value);
std::optional<StateOperationDraft> timelineAnnotationDraft(std::string_view annotationKey,
                                                           const TavikTimelineAnnotation &annotation);
// Nothing for this device itself or for a device without registration.
std::optional<StateOperationDraft> deviceRetirementDraft(const TavikDeviceID &device, const TavikDeviceID &localDevice,
                                                         const std::vector<DeviceRegistration> &registrations);

}  // namespace OperationCatalogue

}  // namespace ZurevEdaveCore
