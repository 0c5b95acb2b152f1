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

namespace {

TavikPlace storedPlace(std::string id, std::optional<std::string> poiCategory) {
    TavikPlace place;
    place.id = std::move(id);
    place.mapName = "咖啡馆";
    place.poiCategory = std::move(poiCategory);
    place.visitCount = 3;
    place.firstSeen = Date(100);
    return place;
}

TavikPendingConfirmationContent placeQuestion(std::optional<std::string> candidate) {
    return TavikPendingConfirmationContent("地点候选", "q", "d", std::move(candidate), std::nullopt, "place",
                                           "place:p1", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

TavikSharedStateRecord pendingRecordWith(const TavikPendingConfirmationContent &content) {
    return TavikSharedStateRecord(someID, TavikSharedStateRecordKind::pendingConfirmation, "pending", "k",
                                  ZurevEdavePlatform::encodeJson(toJson(content)), Date(1), Date(1), std::nullopt,
                                  std::nullopt);
}

}  // namespace

TEST(OperationCatalogue, PlaceAnswersBecomeDecisions) {
    const std::vector<TavikPlace> places = {storedPlace("place:p0", "bank"), storedPlace("place:p1", "cafe"),
                                            storedPlace("place:p2", std::nullopt)};
    struct Case {
        const char *name;
        Resolution answer;
        std::optional<std::string> candidate;
        std::optional<std::string> correction;
        std::vector<TavikPlace> stored;
        std::optional<TavikPlaceUserDecision> expected;
    };
    const Case cases[] = {
        {"confirmed, stored place with a category", Resolution::confirmed, " 咖啡馆", std::nullopt, places,
         TavikPlaceUserDecision(" 咖啡馆", "cafe", true)},
        {"confirmed, no stored place",
         Resolution::confirmed,
         "咖啡馆",
         std::nullopt,
         {},
         TavikPlaceUserDecision("咖啡馆", "place", true)},
        {"confirmed, stored place without category",
         Resolution::confirmed,
         "咖啡馆",
         std::nullopt,
         {storedPlace("place:p1", std::nullopt)},
         TavikPlaceUserDecision("咖啡馆", "place", true)},
        {"confirmed without candidate", Resolution::confirmed, std::nullopt, std::nullopt, places, std::nullopt},
        {"confirmed with an empty candidate", Resolution::confirmed, "", std::nullopt, places, std::nullopt},
        {"corrected", Resolution::corrected, "咖啡馆", "\u3000 家\n", places,
         TavikPlaceUserDecision("家", "userDefined", true)},
        {"corrected with a blank text", Resolution::corrected, "咖啡馆", " \u3000", places, std::nullopt},
        {"corrected without text", Resolution::corrected, "咖啡馆", std::nullopt, places, std::nullopt},
        {"rejected", Resolution::rejected, "咖啡馆", "x", places, TavikPlaceUserDecision("", "", false)},
        {"dismissed", Resolution::dismissed, std::nullopt, std::nullopt, {}, TavikPlaceUserDecision("", "", false)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(placeAnswerDecision(c.answer, placeQuestion(c.candidate), c.correction, c.stored), c.expected)
            << c.name;
    }
}

TEST(OperationCatalogue, AnsweringAPlaceQuestionWritesTheDecisionThenTheRecord) {
    TavikPlace place = storedPlace("place:p1", "cafe");
    const TavikSharedStateRecord question = *TavikSharedStateRecord::placeCandidate(place);

    const auto drafts =
        pendingConfirmationAnswerDrafts(question, Resolution::dismissed, std::nullopt, Date(500), mac, {place});
    ASSERT_TRUE(drafts);
    ASSERT_EQ(drafts->size(), 2U);

    const StateOperationDraft &decision = (*drafts)[0];
    EXPECT_EQ(decision.targetID, "place:p1");
    EXPECT_EQ(decision.fieldKey, "identity");
    EXPECT_EQ(decision.operationType, "place.identity.set");
    EXPECT_EQ(decodePayload<TavikPlaceUserDecision>(decision.payload), TavikPlaceUserDecision("", "", false));
    EXPECT_EQ(decision.id, stableOperationID(IDPrefix::placeAnswer, mac, placeAnswerKey("place:p1", decision.payload)));

    const StateOperationDraft &record = (*drafts)[1];
    const auto resolved = decodePayload<TavikSharedStateRecord>(record.payload);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved, question.resolving(Resolution::dismissed, std::nullopt, Date(500)));
    EXPECT_EQ(record.targetID, question.targetID());
    EXPECT_EQ(record.fieldKey, "record");
    EXPECT_EQ(record.operationType, "shared.record.upsert");
    EXPECT_EQ(record.id,
              stableOperationID(IDPrefix::answeredRecord, mac, answeredRecordKey(question.id, record.payload)));

    // The same answer on the same device is the same operations; another
    // device never shares them.
    EXPECT_EQ(pendingConfirmationAnswerDrafts(question, Resolution::dismissed, std::nullopt, Date(500), mac, {place}),
              drafts);
    const auto elsewhere =
        pendingConfirmationAnswerDrafts(question, Resolution::dismissed, std::nullopt, Date(500), phone, {place});
    EXPECT_NE((*elsewhere)[0].id, decision.id);
    EXPECT_NE((*elsewhere)[1].id, record.id);

    const auto confirmed =
        pendingConfirmationAnswerDrafts(question, Resolution::confirmed, std::nullopt, Date(500), mac, {place});
    EXPECT_EQ(decodePayload<TavikPlaceUserDecision>((*confirmed)[0].payload),
              TavikPlaceUserDecision("咖啡馆", "cafe", true));
}

TEST(OperationCatalogue, AnsweringATimelineQuestionWritesAnAnnotation) {
    const TavikSharedStateRecord question = *TavikSharedStateRecord::timelineClarification(
        "cand-1", "annotation-1", "在写代码", "这段时间你在做什么？", {}, Date(100));
    const auto drafts =
        pendingConfirmationAnswerDrafts(question, Resolution::corrected, " 在开会 ", Date(200), mac, {});
    ASSERT_TRUE(drafts);
    ASSERT_EQ(drafts->size(), 2U);
    const StateOperationDraft &annotation = (*drafts)[0];
    EXPECT_EQ(annotation.targetID, "annotation-1");
    EXPECT_EQ(annotation.fieldKey, "annotation");
    EXPECT_EQ(annotation.operationType, "timeline.annotation.set");
    EXPECT_EQ(
        decodePayload<TavikTimelineAnnotation>(annotation.payload),
        TavikTimelineAnnotation("在开会", "用户修正了 AI 的时间线观察。", "", "", false, true, Date(200), Date(200)));
    EXPECT_EQ(annotation.id,
              stableOperationID(IDPrefix::timelineAnswer, mac, timelineAnswerKey("annotation-1", annotation.payload)));
    // The record keeps the correction as the user gave it.
    EXPECT_EQ(decodePayload<TavikSharedStateRecord>((*drafts)[1].payload)->pendingConfirmationContent()->correction,
              " 在开会 ");
}

TEST(OperationCatalogue, AnswersThatCannotBeWrittenGiveNothing) {
    const TavikSharedStateRecord timeline = *TavikSharedStateRecord::timelineClarification(
        "cand-1", std::nullopt, "在写代码", "这段时间你在做什么？", {}, Date(100));
    EXPECT_FALSE(pendingConfirmationAnswerDrafts(timeline, Resolution::corrected, "  ", Date(1), mac, {}));
    const TavikSharedStateRecord answered = *timeline.resolving(Resolution::confirmed, std::nullopt, Date(2));
    EXPECT_FALSE(pendingConfirmationAnswerDrafts(answered, Resolution::confirmed, std::nullopt, Date(3), mac, {}));
    EXPECT_FALSE(pendingConfirmationAnswerDrafts(pendingRecordWith(placeQuestion(std::nullopt)), Resolution::confirmed,
                                                 std::nullopt, Date(3), mac, {}));

    // A question about nothing the catalogue knows: only the record.
    TavikPendingConfirmationContent other = placeQuestion("x");
    other.targetType = "habit";
    const auto drafts = pendingConfirmationAnswerDrafts(pendingRecordWith(other), Resolution::confirmed, std::nullopt,
                                                        Date(3), mac, {});
    ASSERT_TRUE(drafts);
    ASSERT_EQ(drafts->size(), 1U);
    EXPECT_EQ((*drafts)[0].operationType, "shared.record.upsert");
    other.targetType = "place";
    other.targetID.reset();
    EXPECT_EQ(
        pendingConfirmationAnswerDrafts(pendingRecordWith(other), Resolution::confirmed, std::nullopt, Date(3), mac, {})
            ->size(),
        1U);
}

TEST(OperationCatalogue, PlaceDecisionsFromTheSettingsAreTrimmedAndConfirmed) {
    const auto draft = placeIdentityDraft("place:p1", "\u3000家 ", "\nhome\t");
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->targetID, "place:p1");
    EXPECT_EQ(draft->fieldKey, "identity");
    EXPECT_EQ(draft->operationType, "place.identity.set");
    EXPECT_EQ(decodePayload<TavikPlaceUserDecision>(draft->payload), TavikPlaceUserDecision("家", "home", true));
}
