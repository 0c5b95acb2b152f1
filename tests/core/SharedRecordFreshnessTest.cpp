#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/AnalyticalFreshness.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using namespace ZurevEdaveCore::TavikStateOperationFreshness;
using ZurevEdavePlatform::bytesOf;

namespace {

using Kind = TavikSharedStateRecordKind;

const Uuid recordID = *Uuid::parse("0A1B2C3D-4E5F-4061-8273-9485A6B7C8D9");

TavikSharedStateRecord recordOf(Kind kind, std::string status, std::string payload = "{}") {
    return TavikSharedStateRecord(recordID, std::move(kind), std::move(status), "key", std::move(payload), Date(1),
                                  Date(2), std::nullopt, std::nullopt);
}

StateOperation operation(std::string_view type, std::string fieldKey, Bytes payload) {
    StateOperation op;
    op.id = recordID;
    op.actorDeviceID = TavikDeviceID("mac_1");
    op.originSequence = 1;
    op.targetID = "target";
    op.fieldKey = std::move(fieldKey);
    op.operationType = std::string(type);
    op.payload = std::move(payload);
    return op;
}

StateOperation upsert(const TavikSharedStateRecord &record, std::string fieldKey = "record") {
    return operation(StateOperationType::sharedRecordUpsert, std::move(fieldKey), *encodeSharedStateRecord(record));
}

std::string journalPayload(std::optional<std::string> source) {
    const TavikJournalEntryContent content("2024-05-01", "b", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, {}, std::move(source), Date(1));
    return ZurevEdavePlatform::encodeJson(toJson(content));
}

const std::string reopenedQuestion =
    R"({"title":"t","question":"q","detail":"d","resolution":"dismissed","userReopenedAt":5})";
const std::string plainQuestion = R"({"title":"t","question":"q","detail":"d"})";

}  // namespace

TEST(SharedRecordFreshness, OperationTypesOutsideUpsertsAreDecidedByTypeAlone) {
    EXPECT_FALSE(changesAnalyticalState(operation(StateOperationType::artifactStale, "freshness", bytesOf("x"))));
    EXPECT_FALSE(changesAnalyticalState(operation(StateOperationType::artifactStale, "record",
                                                  *encodeSharedStateRecord(recordOf(Kind::memory, "deleted")))));
    for (std::string_view type :
         {StateOperationType::memoryConfirmationSet, StateOperationType::habitPreferenceSet,
          StateOperationType::moodScoreSet, StateOperationType::moodScoreReset, StateOperationType::placeIdentitySet,
          StateOperationType::placeRename, StateOperationType::placeConfirm, StateOperationType::timelineAnnotationSet,
          StateOperationType::objectTombstone, StateOperationType::deviceLifecycleSet}) {
        EXPECT_TRUE(changesAnalyticalState(operation(type, "anything", {}))) << type;
        EXPECT_FALSE(defersAnalyticalInvalidation(operation(type, "record", {}))) << type;
    }
    EXPECT_FALSE(changesAnalyticalState(operation("note.pin.set", "value", bytesOf("true"))));
    EXPECT_FALSE(changesAnalyticalState(operation("Mood.score.set", "score", {})));
}

TEST(SharedRecordFreshness, UndecodableUpsertChangesStateButNeverDefers) {
    const StateOperation op = operation(StateOperationType::sharedRecordUpsert, "record", bytesOf("not json"));
    EXPECT_TRUE(changesAnalyticalState(op));
    EXPECT_FALSE(defersAnalyticalInvalidation(op));
}

TEST(SharedRecordFreshness, RecordUpsertsFollowTheKindAndStatusTable) {
    struct Case {
        Kind kind;
        const char *status;
        bool expected;
    };
    const Case cases[] = {
        {Kind::habitRule, "active", true},
        {Kind::habitRule, "retired", true},
        {Kind::habitRule, "challenged", true},
        {Kind::habitRule, "candidate", false},
        {Kind::habitRule, "observing", false},
        {Kind::habitCard, "answered", true},
        {Kind::habitCard, "skipped", true},
        {Kind::habitCard, "expired", true},
        {Kind::habitCard, "bundled", false},
        {Kind::habitCard, "shown", false},
        {Kind::habitBatch, "shown", false},
        {Kind::habitBatch, "current", false},
        {Kind::memory, "confirmed", true},
        {Kind::memory, "deleted", true},
        {Kind::memory, "candidate", false},
        {Kind::pendingConfirmation, "confirmed", true},
        {Kind::pendingConfirmation, "rejected", true},
        {Kind::pendingConfirmation, "corrected", true},
        {Kind::pendingConfirmation, "dismissed", true},
        {Kind::pendingConfirmation, "pending", false},
        {Kind::journalEntry, "current", true},
        {Kind::journalEntry, "deleted", true},
        {Kind::journalEntry, "Current", false},
        {Kind::monthlyLetter, "current", true},
        {Kind::monthlyLetter, "deleted", false},
        {Kind::monthlyLetterDraft, "deleted", true},
        {Kind::monthlyLetterDraft, "current", true},
        {Kind::quickCaptureMetadata, "deleted", true},
        {Kind::quickCaptureMetadata, "pinned", false},
        {Kind::fromRawValue("journal"), "confirmed", true},
        {Kind::fromRawValue("journal"), "current", true},
        {Kind::fromRawValue("journal"), "active", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(changesAnalyticalState(upsert(recordOf(c.kind, c.status))), c.expected)
            << c.kind.rawValue() << " " << c.status;
    }
    // The field key is not read: the payload alone decides.
    EXPECT_TRUE(changesAnalyticalState(upsert(recordOf(Kind::memory, "deleted"), "value")));
}

TEST(SharedRecordFreshness, HabitCardsReopenedByTheUserCountWhateverTheirStatus) {
    struct Case {
        const char *payload;
        bool reopened;
    };
    const Case cases[] = {
        {R"({"userReopenedAt":"2024-05-01T08:00:00Z"})", true},
        {R"({"userReopenedAt":"x","question":"q"})", true},
        {R"({"userReopenedAt":""})", false},
        {R"({"userReopenedAt":12})", false},
        {R"({"userReopenedAt":null})", false},
        {R"({"userReopenedAt":["x"]})", false},
        {R"({})", false},
        {R"([{"userReopenedAt":"x"}])", false},
        {R"("userReopenedAt")", false},
        {R"(not json)", false},
    };
    for (const Case &c : cases) {
        const TavikSharedStateRecord shown = recordOf(Kind::habitCard, "shown", c.payload);
        EXPECT_EQ(isUserReopenedHabitCard(shown), c.reopened) << c.payload;
        EXPECT_EQ(changesAnalyticalState(upsert(shown)), c.reopened) << c.payload;
        EXPECT_EQ(isUserReopenedHabitCard(recordOf(Kind::habitCard, "answered", c.payload)), c.reopened) << c.payload;
    }
    // An answered card counts without its JSON being read.
    EXPECT_TRUE(changesAnalyticalState(upsert(recordOf(Kind::habitCard, "answered", "not json"))));
    EXPECT_FALSE(isUserReopenedHabitCard(recordOf(Kind::pendingConfirmation, "pending", R"({"userReopenedAt":"x"})")));
}

TEST(SharedRecordFreshness, PendingQuestionsCountOnceAnsweredOrReopened) {
    EXPECT_TRUE(isUserReopened(recordOf(Kind::pendingConfirmation, "pending", reopenedQuestion)));
    EXPECT_TRUE(changesAnalyticalState(upsert(recordOf(Kind::pendingConfirmation, "pending", reopenedQuestion))));
    EXPECT_FALSE(isUserReopened(recordOf(Kind::pendingConfirmation, "pending", plainQuestion)));
    EXPECT_FALSE(changesAnalyticalState(upsert(recordOf(Kind::pendingConfirmation, "pending", plainQuestion))));
    // Answered again: no longer "reopened", yet an answer changes state anyway.
    EXPECT_FALSE(isUserReopened(recordOf(Kind::pendingConfirmation, "dismissed", reopenedQuestion)));
    EXPECT_TRUE(changesAnalyticalState(upsert(recordOf(Kind::pendingConfirmation, "dismissed", plainQuestion))));
    // A content that does not decode is never reopened.
    EXPECT_FALSE(isUserReopened(recordOf(Kind::pendingConfirmation, "pending", R"({"userReopenedAt":5})")));
    EXPECT_FALSE(isUserReopened(recordOf(Kind::habitCard, "pending", reopenedQuestion)));
}

TEST(SharedRecordFreshness, OnlyCurrentLegacyJournalEntriesInTheRecordFieldDefer) {
    const StateOperation legacy = upsert(recordOf(Kind::journalEntry, "current", journalPayload("legacy-data.json")));
    EXPECT_TRUE(defersAnalyticalInvalidation(legacy));
    EXPECT_TRUE(changesAnalyticalState(legacy));

    EXPECT_FALSE(defersAnalyticalInvalidation(upsert(recordOf(Kind::journalEntry, "current", journalPayload({})))));
    EXPECT_FALSE(defersAnalyticalInvalidation(
        upsert(recordOf(Kind::journalEntry, "deleted", journalPayload("legacy-data.json")))));
    EXPECT_FALSE(defersAnalyticalInvalidation(
        upsert(recordOf(Kind::journalEntry, "current", journalPayload("Legacy-data.json")))));
    EXPECT_FALSE(defersAnalyticalInvalidation(
        upsert(recordOf(Kind::monthlyLetterDraft, "current", journalPayload("legacy-data.json")))));
    EXPECT_FALSE(defersAnalyticalInvalidation(
        upsert(recordOf(Kind::journalEntry, "current", R"({"source":"legacy-data.json"})"))));

    const StateOperation valueField =
        upsert(recordOf(Kind::journalEntry, "current", journalPayload("legacy-data.json")), "value");
    EXPECT_TRUE(changesAnalyticalState(valueField));
    EXPECT_FALSE(defersAnalyticalInvalidation(valueField));
}
