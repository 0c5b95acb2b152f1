#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/OperationCatalogue.h"
#include "core/StableIdentifier.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using namespace ZurevEdaveCore::OperationCatalogue;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::stringOf;

namespace {

using Resolution = TavikPendingConfirmationResolution;
using Kind = TavikSharedStateRecordKind;

const Uuid someID = *Uuid::parse("6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8");
const TavikDeviceID mac("mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b");
const TavikDeviceID phone("ios_0a1b2c3d-0000-4000-8000-000000000000");

StateOperation winnerWith(std::string_view type, Bytes payload) {
    StateOperation op;
    op.operationType = std::string(type);
    op.payload = std::move(payload);
    return op;
}

TavikPendingConfirmationContent timelineQuestion(std::optional<std::string> candidate) {
    return TavikPendingConfirmationContent("时间线理解", "q", "d", std::move(candidate), std::vector<std::string>{},
                                           "timelineCandidate", "annotation-1", std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt);
}

}  // namespace

TEST(OperationCatalogue, TargetsKeepTheirOwnUuidCase) {
    EXPECT_EQ(eventTarget(someID), "event:6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8");
    EXPECT_EQ(memoryTarget(someID), "memory:6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8");
    EXPECT_EQ(habitPreferenceTarget(HabitPreference::cadenceKey), "habit:preference:habit.review.cadence");
    EXPECT_EQ(moodTarget("2024-05-01"), "mood:2024-05-01");
    EXPECT_EQ(deviceTarget(phone), "device:ios_0a1b2c3d-0000-4000-8000-000000000000");
}

TEST(OperationCatalogue, StableKeysAndCauses) {
    const Date halfPastEpoch = Date::fromUnix(1.5);
    EXPECT_EQ(moodScoreSetKey("2024-05-01", halfPastEpoch, 70), "2024-05-01|4609434218613702656|70");
    EXPECT_EQ(moodScoreResetKey("2024-05-01", halfPastEpoch), "2024-05-01|4609434218613702656");
    EXPECT_EQ(quickCaptureTombstoneKey(someID), "6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8");
    EXPECT_EQ(artifactStaleKey("daily-review:2024-05-01", "developer-diagnostics.manual"),
              "daily-review:2024-05-01|developer-diagnostics.manual");

    const Bytes payload = bytesOf("{}");
    const std::string digest = ZurevEdavePlatform::Crypto::sha256Hex(payload);
    EXPECT_EQ(digest, "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
    // A place id that already starts with "place:" gets a second one.
    EXPECT_EQ(placeAnswerKey("place:abc", payload), "place:place:abc|" + digest);
    EXPECT_EQ(timelineAnswerKey("annotation-1", payload), "annotation-1|" + digest);
    EXPECT_EQ(answeredRecordKey(someID, payload), "6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8|" + digest);

    EXPECT_EQ(operationCause(someID), "operation:6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8");
    EXPECT_EQ(eventCause(someID), "event:6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8");
    EXPECT_EQ(clearedEventCause(someID), "event:6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8");
    EXPECT_EQ(dependencyCause("session", "s-1"), "session:s-1");

    EXPECT_EQ(stableOperationID(IDPrefix::moodScoreSet, mac, "k"),
              TavikStableIdentifier::uuid("mood.score.set." + mac.rawValue, "k"));
}

TEST(OperationCatalogue, MoodScoreDraftsAreStablePerDecisionAndDevice) {
    const Date at = Date::fromUnix(1.5);
    const auto set = moodScoreSetDraft("2024-05-01", 70, at, mac);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->id, stableOperationID(IDPrefix::moodScoreSet, mac, "2024-05-01|4609434218613702656|70"));
    EXPECT_EQ(set->targetID, "mood:2024-05-01");
    EXPECT_EQ(set->fieldKey, "score");
    EXPECT_EQ(set->operationType, "mood.score.set");
    EXPECT_EQ(stringOf(set->payload), R"({"day":"2024-05-01","score":70})");

    EXPECT_EQ(moodScoreSetDraft("2024-05-01", 70, at, mac), set) << "the same decision twice is one operation";
    EXPECT_NE(moodScoreSetDraft("2024-05-01", 70, at.addingSeconds(1), mac)->id, set->id);
    EXPECT_NE(moodScoreSetDraft("2024-05-01", 70, at, phone)->id, set->id);

    const auto reset = moodScoreResetDraft("2024-05-01", at, mac);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->id, stableOperationID(IDPrefix::moodScoreReset, mac, "2024-05-01|4609434218613702656"));
    EXPECT_EQ(reset->targetID, set->targetID);
    EXPECT_EQ(reset->fieldKey, set->fieldKey);
    EXPECT_EQ(reset->operationType, "mood.score.reset");
    EXPECT_EQ(stringOf(reset->payload), R"({"day":"2024-05-01"})");
}

TEST(OperationCatalogue, OnlyScoresFromZeroToHundredAreWritten) {
    struct Case {
        std::int64_t score;
        bool writable;
    };
    for (const Case &c : {Case{0, true}, Case{100, true}, Case{55, true}, Case{101, false}, Case{-1, false},
                          Case{std::numeric_limits<std::int64_t>::min(), false}}) {
        EXPECT_EQ(isWritableMoodScore(c.score), c.writable) << c.score;
        EXPECT_EQ(moodScoreSetDraft("d", c.score, Date(1), mac).has_value(), c.writable) << c.score;
    }
}

TEST(OperationCatalogue, HabitPreferencePayloadIsABareJsonString) {
    const auto draft = habitPreferenceDraft(HabitPreference::cadenceKey, "weekly");
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->payload, bytesOf("\"weekly\""));
    EXPECT_EQ(draft->payload.size(), 8U);
    EXPECT_EQ(draft->targetID, "habit:preference:habit.review.cadence");
    EXPECT_EQ(draft->fieldKey, "value");
    EXPECT_EQ(draft->operationType, "habit.preference.set");
    EXPECT_NE(habitPreferenceDraft(HabitPreference::cadenceKey, "weekly")->id, draft->id) << "fresh ids";
    EXPECT_EQ(decodeStringPayload(draft->payload), "weekly");
    EXPECT_FALSE(habitPreferenceDraft(HabitPreference::timePresetKey, "\xff"));
}

TEST(OperationCatalogue, TombstoneAndStaleDrafts) {
    const StateOperationDraft quickNote = quickCaptureTombstoneDraft(someID, mac);
    EXPECT_EQ(quickNote.id,
              stableOperationID(IDPrefix::quickCaptureTombstone, mac, "6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8"));
    EXPECT_EQ(quickNote.targetID, "event:6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8");
    EXPECT_EQ(quickNote.fieldKey, "deleted");
    EXPECT_EQ(quickNote.operationType, "object.tombstone");
    EXPECT_EQ(quickNote.payload, bytesOf("true"));

    const StateOperationDraft cleared = clearedEventTombstoneDraft(someID);
    EXPECT_EQ(cleared.targetID, quickNote.targetID);
    EXPECT_EQ(cleared.payload, quickNote.payload);
    EXPECT_NE(cleared.id, clearedEventTombstoneDraft(someID).id);

    const std::string cause = operationCause(someID);
    const StateOperationDraft stale = artifactStaleDraft("artifact-1", cause, mac);
    EXPECT_EQ(stale.id, stableOperationID(IDPrefix::artifactStale, mac, "artifact-1|" + cause));
    EXPECT_EQ(stale.targetID, "artifact-1");
    EXPECT_EQ(stale.fieldKey, "freshness");
    EXPECT_EQ(stale.operationType, "artifact.stale");
    EXPECT_EQ(stringOf(stale.payload), cause) << "the cause text itself, not JSON";
}

TEST(OperationCatalogue, BarePayloadDecoders) {
    EXPECT_EQ(decodeBooleanPayload(bytesOf("true")), true);
    EXPECT_EQ(decodeBooleanPayload(bytesOf("false")), false);
    EXPECT_FALSE(decodeBooleanPayload(bytesOf("\"true\"")));
    EXPECT_FALSE(decodeBooleanPayload(bytesOf("1")));
    EXPECT_EQ(decodeStringPayload(bytesOf("\"家\"")), "家");
    EXPECT_FALSE(decodeStringPayload(bytesOf("家")));
    EXPECT_FALSE(decodeStringPayload(bytesOf("null")));

    EXPECT_EQ(decodePayload<TavikMoodScoreDecision>(bytesOf(R"({"score":150,"day":"d"})")),
              TavikMoodScoreDecision("d", 150));
    EXPECT_FALSE(decodePayload<TavikMoodScoreDecision>(bytesOf(R"({"day":"d"})")));
    EXPECT_FALSE(decodePayload<TavikMoodScoreReset>(bytesOf("not json")));
}

TEST(OperationCatalogue, MemoryConfirmationDraftAndItsUnchangedTest) {
    const auto draft = memoryConfirmationDraft(someID, true, std::nullopt, Date(10));
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->targetID, "memory:6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8");
    EXPECT_EQ(draft->fieldKey, "confirmation");
    EXPECT_EQ(draft->operationType, "memory.confirmation.set");
    EXPECT_EQ(decodePayload<TavikMemoryConfirmation>(draft->payload),
              TavikMemoryConfirmation(someID, true, "", Date(10)));

    const StateOperation winner = winnerWith(StateOperationType::memoryConfirmationSet,
                                             memoryConfirmationDraft(someID, true, "好", Date(10))->payload);
    EXPECT_TRUE(memoryConfirmationUnchanged(&winner, true, "好"));
    EXPECT_FALSE(memoryConfirmationUnchanged(&winner, true, "另一个"));
    EXPECT_FALSE(memoryConfirmationUnchanged(&winner, false, "好"));
    EXPECT_FALSE(memoryConfirmationUnchanged(&winner, true, std::nullopt));
    EXPECT_FALSE(memoryConfirmationUnchanged(nullptr, true, "好"));
    const StateOperation undecodable = winnerWith(StateOperationType::memoryConfirmationSet, bytesOf("{}"));
    EXPECT_FALSE(memoryConfirmationUnchanged(&undecodable, true, "好"));
}

TEST(OperationCatalogue, SharedRecordDraftAndItsUnchangedTestIgnoreTheDates) {
    const auto record = TavikSharedStateRecord::journalEntry(
        TavikJournalEntryContent("2024-05-01", "b", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, {}, std::nullopt, Date(5)),
        "current");
    const auto draft = sharedRecordDraft(*record);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->targetID, record->targetID());
    EXPECT_EQ(draft->fieldKey, "record");
    EXPECT_EQ(draft->operationType, "shared.record.upsert");
    EXPECT_EQ(draft->payload, *encodeSharedStateRecord(*record));
    EXPECT_EQ(decodePayload<TavikSharedStateRecord>(draft->payload), record);

    const StateOperation winner = winnerWith(StateOperationType::sharedRecordUpsert, draft->payload);
    TavikSharedStateRecord later = *record;
    later.createdAt = Date(50);
    later.updatedAt = Date(60);
    EXPECT_TRUE(sharedRecordUnchanged(&winner, later));
    TavikSharedStateRecord deleted = *record;
    deleted.status = "deleted";
    EXPECT_FALSE(sharedRecordUnchanged(&winner, deleted));
    TavikSharedStateRecord shown = *record;
    shown.shownAt = Date(1);
    EXPECT_FALSE(sharedRecordUnchanged(&winner, shown));
    EXPECT_FALSE(sharedRecordUnchanged(nullptr, *record));
}

TEST(OperationCatalogue, WinnerHoldsNeedsTypeAndBytes) {
    const Bytes payload = bytesOf(R"({"day":"d","score":5})");
    const StateOperation winner = winnerWith(StateOperationType::moodScoreSet, payload);
    EXPECT_TRUE(winnerHolds(&winner, StateOperationType::moodScoreSet, payload));
    EXPECT_FALSE(winnerHolds(&winner, StateOperationType::moodScoreReset, payload));
    EXPECT_FALSE(winnerHolds(&winner, StateOperationType::moodScoreSet, bytesOf(R"({"score":5,"day":"d"})")));
    EXPECT_FALSE(winnerHolds(nullptr, StateOperationType::moodScoreSet, payload));
}

TEST(OperationCatalogue, TimelineAnswersBecomeReviewedAnnotations) {
    struct Case {
        Resolution answer;
        std::optional<std::string> candidate;
        std::optional<std::string> correction;
        std::optional<std::string> title;  // absent: refused
        const char *note;
    };
    const Case cases[] = {
        {Resolution::confirmed, "在写代码", std::nullopt, "在写代码", "用户确认了这条时间线观察。"},
        {Resolution::confirmed, std::nullopt, std::nullopt, "", "用户确认了这条时间线观察。"},
        {Resolution::rejected, "在写代码", "x", "", "用户标记这条时间线观察不准确。"},
        {Resolution::corrected, "在写代码", "\u3000在开会\n", "在开会", "用户修正了 AI 的时间线观察。"},
        {Resolution::corrected, "在写代码", " \n\u3000", std::nullopt, ""},
        {Resolution::corrected, "在写代码", std::nullopt, std::nullopt, ""},
        {Resolution::dismissed, "在写代码", std::nullopt, "", "用户已查看这段记录，暂不需要补充。"},
    };
    for (const Case &c : cases) {
        const auto annotation =
            timelineAnswerAnnotation(c.answer, timelineQuestion(c.candidate), c.correction, Date(9));
        ASSERT_EQ(annotation.has_value(), c.title.has_value()) << toString(c.answer);
        if (!annotation) continue;
        EXPECT_EQ(*annotation, TavikTimelineAnnotation(*c.title, c.note, "", "", false, true, Date(9), Date(9)));
    }
}

TEST(OperationCatalogue, TimelineAnnotationDraft) {
    const TavikTimelineAnnotation annotation("t", "n", "", "", true, false, std::nullopt, Date(3));
    const auto draft = timelineAnnotationDraft("session:abc", annotation);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->targetID, "session:abc");
    EXPECT_EQ(draft->fieldKey, "annotation");
    EXPECT_EQ(draft->operationType, "timeline.annotation.set");
    EXPECT_EQ(decodePayload<TavikTimelineAnnotation>(draft->payload), annotation);
}

TEST(OperationCatalogue, RetiringADeviceNeedsAnotherRegisteredDevice) {
    const std::vector<DeviceRegistration> registry = {
        DeviceRegistration{mac, "Mac", "macOS", DeviceLifecycle::active, HybridLogicalClock(1, 0, mac)},
        DeviceRegistration{phone, "iPhone", "iOS", DeviceLifecycle::active, HybridLogicalClock(1, 0, phone)},
    };
    EXPECT_FALSE(deviceRetirementDraft(mac, mac, registry)) << "never this device";
    EXPECT_FALSE(deviceRetirementDraft(TavikDeviceID("ios_unknown"), mac, registry));

    const auto draft = deviceRetirementDraft(phone, mac, registry);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->targetID, "device:" + phone.rawValue);
    EXPECT_EQ(draft->fieldKey, "lifecycle");
    EXPECT_EQ(draft->operationType, "device.lifecycle.set");
    EXPECT_EQ(decodePayload<DeviceLifecyclePayload>(draft->payload),
              (DeviceLifecyclePayload{"iPhone", "iOS", DeviceLifecycle::retired}));
}
