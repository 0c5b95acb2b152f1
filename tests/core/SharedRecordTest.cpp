#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/PlaceResolver.h"
#include "core/SharedUserState.h"
#include "core/StableIdentifier.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;
using ZurevEdavePlatform::stringOf;

namespace {

using Kind = TavikSharedStateRecordKind;
using Resolution = TavikPendingConfirmationResolution;

const Uuid recordID = *Uuid::parse("0A1B2C3D-4E5F-4061-8273-9485A6B7C8D9");
const Uuid eventID = *Uuid::parse("6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8");

TavikSharedStateRecord recordOf(Kind kind, std::string status = "current", std::string payload = "{}") {
    return TavikSharedStateRecord(recordID, std::move(kind), std::move(status), "key", std::move(payload), Date(1),
                                  Date(2), std::nullopt, std::nullopt);
}

TavikJournalEntryContent journal(std::string dayKey, Date updatedAt) {
    return TavikJournalEntryContent(std::move(dayKey), "body", 70, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, {"a"}, std::nullopt, updatedAt);
}

TavikSharedStateRecord pendingTimelineQuestion() {
    return *TavikSharedStateRecord::timelineClarification("cand-1", std::nullopt, "在写代码", "这段时间你在做什么？",
                                                          {"event:b", "event:a"}, Date(100));
}

TavikPlace visitedPlace(std::optional<std::string> mapName, std::int64_t visits = 2) {
    TavikPlace place;
    place.id = "place:6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8";
    place.mapName = std::move(mapName);
    place.mapAddress = "上海市徐汇区";
    place.poiCategory = "cafe";
    place.visitCount = visits;
    place.firstSeen = Date(1000);
    place.lastSeen = Date(9000);
    return place;
}

std::optional<TavikSharedStateRecord> decodeText(std::string_view text) {
    return decodeSharedStateRecord(bytesOf(text));
}

}  // namespace

TEST(SharedRecordKind, NamesDecodeToTheirCasesAndOtherTextsAreCarriedUnchanged) {
    EXPECT_EQ(Kind::fromRawValue("habitRule"), Kind::habitRule);
    EXPECT_EQ(Kind::fromRawValue("quickCaptureMetadata"), Kind::quickCaptureMetadata);

    struct Case {
        const char *text;
        const char *targetPrefix;
    };
    for (const Case &c :
         {Case{"HabitRule", "user-record:HabitRule:"}, Case{"habit_rule", "user-record:habit_rule:"},
          Case{"QuickCaptureMetadata", "user-record:QuickCaptureMetadata:"}, Case{"", "user-record::"}}) {
        const Kind kind = Kind::fromJson(Json(c.text));
        EXPECT_EQ(kind.caseValue(), Kind::unknown) << c.text;
        EXPECT_EQ(toJson(kind), Json(c.text));
        const TavikSharedStateRecord record = recordOf(kind);
        EXPECT_EQ(record.targetID(), std::string(c.targetPrefix) + "0a1b2c3d-4e5f-4061-8273-9485a6b7c8d9");
        EXPECT_EQ(decodeText(encodeJson(toJson(record)))->kind.rawValue(), c.text);
    }
}

TEST(SharedRecordKind, EqualityAndHashing) {
    // An unknown made directly with a name is not that named case.
    EXPECT_NE(Kind::unknownKind("memory"), Kind::memory);
    EXPECT_EQ(Kind::unknownKind("x"), Kind::fromRawValue("x"));
    EXPECT_NE(Kind::unknownKind("x"), Kind::unknownKind("y"));
    EXPECT_EQ(Kind(Kind::unknown), Kind::fromRawValue(""));
    EXPECT_EQ(hashValue(Kind::unknownKind("caf\u00e9")), hashValue(Kind::unknownKind("cafe\u0301")));
    EXPECT_THROW(Kind::fromJson(Json(3)), JsonError);
}

TEST(SharedRecord, JsonFormEmbedsThePayloadAsAStringAndLeavesAbsentOptionalsOut) {
    const TavikSharedStateRecord record = recordOf(Kind::journalEntry, "current", R"({"a":"x/y"})");
    const std::string text = stringOf(*encodeSharedStateRecord(record));
    EXPECT_EQ(text, R"({"createdAt":1,"id":"0A1B2C3D-4E5F-4061-8273-9485A6B7C8D9","kind":"journalEntry",)"
                    R"("logicalKey":"key","payloadJSON":"{\"a\":\"x\/y\"}","status":"current","updatedAt":2})");
    EXPECT_EQ(decodeText(text), record);
    EXPECT_EQ(record.targetID(), "user-record:journalEntry:0a1b2c3d-4e5f-4061-8273-9485a6b7c8d9");

    TavikSharedStateRecord card = recordOf(Kind::habitCard, "shown");
    card.batchID = eventID;
    card.shownAt = Date(3.5);
    const std::string cardText = stringOf(*encodeSharedStateRecord(card));
    EXPECT_NE(cardText.find(R"("batchID":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8")"), std::string::npos);
    EXPECT_NE(cardText.find(R"("shownAt":3.5)"), std::string::npos);
    EXPECT_EQ(decodeText(cardText), card);
}

TEST(SharedRecord, DecodingIsStrict) {
    const std::string base = R"("id":"0A1B2C3D-4E5F-4061-8273-9485A6B7C8D9","kind":"memory","status":"candidate",)"
                             R"("payloadJSON":"{}","createdAt":1,"updatedAt":2)";
    const auto withNulls = decodeText("{" + base + R"(,"logicalKey":"k","batchID":null,"shownAt":null,"x":1})");
    ASSERT_TRUE(withNulls);
    EXPECT_FALSE(withNulls->batchID);
    EXPECT_FALSE(withNulls->shownAt);

    EXPECT_FALSE(decodeText("{" + base + "}")) << "logicalKey is required";
    EXPECT_FALSE(decodeText("{" + base + R"(,"logicalKey":"k","kind":5})"));
    EXPECT_FALSE(decodeText(R"({"id":"0A1B2C3D-4E5F-4061-8273-9485A6B7C8D9","kind":4,"status":"s","logicalKey":"k",)"
                            R"("payloadJSON":"{}","createdAt":1,"updatedAt":2})"));
    EXPECT_FALSE(decodeText("{" + base + R"(,"logicalKey":"k","batchID":"nope"})"));
    EXPECT_FALSE(decodeText("not json"));
    // The payload text is never parsed while the record is read.
    EXPECT_TRUE(decodeText(R"({"id":"0A1B2C3D-4E5F-4061-8273-9485A6B7C8D9","kind":"journalEntry","status":"s",)"
                           R"("logicalKey":"k","payloadJSON":"{oops","createdAt":1,"updatedAt":2})"));
}

TEST(SharedRecord, EqualityComparesAllNineFields) {
    const TavikSharedStateRecord a = recordOf(Kind::memory);
    TavikSharedStateRecord later = a;
    later.updatedAt = Date(3);
    EXPECT_NE(a, later);
    TavikSharedStateRecord batched = a;
    batched.batchID = eventID;
    EXPECT_NE(a, batched);
    EXPECT_EQ(hashValue(a), hashValue(recordOf(Kind::memory)));
}

TEST(SharedRecord, TypedViewsNeedTheirKindAndADecodablePayload) {
    const TavikSharedStateRecord entry =
        *TavikSharedStateRecord::journalEntry(journal("2024-05-01", Date(5)), "current");
    EXPECT_EQ(entry.journalEntryContent(), journal("2024-05-01", Date(5)));
    EXPECT_FALSE(entry.monthlyLetterContent());
    EXPECT_FALSE(entry.pendingConfirmationContent());

    // Same payload under another kind: nothing.
    TavikSharedStateRecord letter = entry;
    letter.kind = Kind::monthlyLetter;
    EXPECT_FALSE(letter.journalEntryContent());

    TavikSharedStateRecord broken = entry;
    broken.payloadJSON = R"({"dayKey":"2024-05-01","body":"b","updatedAt":1})";
    EXPECT_FALSE(broken.journalEntryContent());
}

TEST(SharedRecord, DiaryFactoriesDeriveIdsAndDatesFromTheNaturalKey) {
    const auto entry = TavikSharedStateRecord::journalEntry(journal("2024-05-01", Date(5)), "deleted");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, TavikStableIdentifier::uuid("journal-entry", "2024-05-01"));
    EXPECT_EQ(entry->kind, Kind::journalEntry);
    EXPECT_EQ(entry->status, "deleted");
    EXPECT_EQ(entry->logicalKey, "2024-05-01");
    EXPECT_EQ(entry->createdAt, Date(5));
    EXPECT_EQ(entry->updatedAt, Date(5));
    EXPECT_FALSE(entry->batchID);
    EXPECT_FALSE(entry->shownAt);
    EXPECT_EQ(entry->payloadJSON, R"({"body":"body","dayKey":"2024-05-01","moodScore":70,"tags":["a"],"updatedAt":5})");

    const auto letter = TavikSharedStateRecord::monthlyLetter(
        TavikMonthlyLetterContent("2024-05", "五月", "b", "e", Date(1), Date(9), false));
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->id, TavikStableIdentifier::uuid("monthly-letter", "2024-05"));
    EXPECT_EQ(letter->status, "current");
    EXPECT_EQ(letter->createdAt, Date(1));
    EXPECT_EQ(letter->updatedAt, Date(9));

    const auto draft =
        TavikSharedStateRecord::monthlyLetterDraft(TavikMonthlyLetterDraftContent("2024-05", "", Date(4)), "deleted");
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->id, TavikStableIdentifier::uuid("monthly-letter-draft", "2024-05"));
    EXPECT_EQ(draft->logicalKey, "2024-05");
    EXPECT_EQ(draft->createdAt, Date(4));
    EXPECT_EQ(draft->monthlyLetterDraftContent()->body, "");
}

TEST(SharedRecord, QuickCaptureKeysAreLowerCaseWhileThePayloadKeepsUpperCase) {
    const TavikQuickCaptureMetadata metadata(eventID, "idea", true, Date(8));
    const auto current = TavikSharedStateRecord::quickCaptureMetadata(metadata, "current");
    const auto deleted = TavikSharedStateRecord::quickCaptureMetadata(metadata, "deleted");
    ASSERT_TRUE(current && deleted);
    EXPECT_EQ(current->id, deleted->id);
    EXPECT_EQ(current->logicalKey, deleted->logicalKey);
    EXPECT_EQ(current->id,
              TavikStableIdentifier::uuid("quick-capture-metadata", "6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8"));
    EXPECT_EQ(current->logicalKey, "6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8");
    EXPECT_NE(current->payloadJSON.find("6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8"), std::string::npos);
    EXPECT_EQ(current->quickCaptureMetadata(), metadata);
}

TEST(SharedRecord, FactoriesGiveNothingWhenTheContentCannotBeWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(TavikSharedStateRecord::journalEntry(journal("2024-05-01", Date(nan)), "current"));
    EXPECT_FALSE(TavikSharedStateRecord::monthlyLetterDraft(
        TavikMonthlyLetterDraftContent("2024-05", std::string("\xff\xfe"), Date(1)), "current"));
    TavikSharedStateRecord record = recordOf(Kind::memory);
    record.updatedAt = Date(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(encodeSharedStateRecord(record));
}

TEST(SharedRecord, TimelineClarificationSortsEvidenceAndTargetsTheAnnotationKeyWhenGiven) {
    const auto record = TavikSharedStateRecord::timelineClarification("cand-1", std::nullopt, "观察", "开场",
                                                                      {"b", "a", "b"}, Date(100));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, TavikStableIdentifier::uuid("timeline-confirmation", "cand-1"));
    EXPECT_EQ(record->kind, Kind::pendingConfirmation);
    EXPECT_EQ(record->status, "pending");
    EXPECT_EQ(record->logicalKey, "timeline-confirmation:cand-1");
    EXPECT_EQ(record->createdAt, Date(100));
    EXPECT_EQ(record->updatedAt, Date(100));
    const auto content = record->pendingConfirmationContent();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title, "时间线理解");
    EXPECT_EQ(content->question, "开场");
    EXPECT_EQ(content->detail, "观察");
    EXPECT_EQ(content->candidate, "观察");
    EXPECT_EQ(content->evidenceRefs, (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_EQ(content->targetType, "timelineCandidate");
    EXPECT_EQ(content->targetID, "cand-1");

    const auto keyed = TavikSharedStateRecord::timelineClarification("cand-1", "", "观察", "开场", {}, Date(100));
    EXPECT_EQ(keyed->pendingConfirmationContent()->targetID, "");
    EXPECT_NE(keyed->payloadJSON.find(R"("evidenceRefs":[])"), std::string::npos);
}

TEST(SharedRecord, ConfirmationLifeCycleKeepsTheReopeningTime) {
    const TavikSharedStateRecord asked = pendingTimelineQuestion();

    const auto corrected = asked.resolving(Resolution::corrected, "在开会", Date(110));
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->status, "corrected");
    EXPECT_EQ(corrected->updatedAt, Date(110));
    EXPECT_EQ(corrected->createdAt, Date(100));
    EXPECT_EQ(corrected->id, asked.id);
    EXPECT_EQ(corrected->logicalKey, asked.logicalKey);
    EXPECT_EQ(corrected->pendingConfirmationContent()->correction, "在开会");
    EXPECT_FALSE(corrected->resolving(Resolution::confirmed, std::nullopt, Date(111))) << "answered once";
    EXPECT_FALSE(asked.reopened(Date(111))) << "a pending question cannot be reopened";

    const auto reopened = corrected->reopened(Date(120));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->status, "pending");
    EXPECT_EQ(reopened->updatedAt, Date(120));
    const auto reopenedContent = reopened->pendingConfirmationContent();
    EXPECT_EQ(reopenedContent->userReopenedAt, Date(120));
    EXPECT_EQ(reopenedContent->resolution, Resolution::corrected);
    EXPECT_EQ(reopenedContent->correction, "在开会");
    EXPECT_EQ(reopenedContent->resolvedAt, Date(110));

    const auto dismissed = reopened->resolving(Resolution::dismissed, std::nullopt, Date(130));
    ASSERT_TRUE(dismissed);
    EXPECT_EQ(dismissed->status, "dismissed");
    const auto dismissedContent = dismissed->pendingConfirmationContent();
    EXPECT_EQ(dismissedContent->resolution, Resolution::dismissed);
    EXPECT_FALSE(dismissedContent->correction);
    EXPECT_EQ(dismissedContent->resolvedAt, Date(130));
    EXPECT_EQ(dismissedContent->userReopenedAt, Date(120));
}

TEST(SharedRecord, TransitionsRefuseOtherKindsStatusesAndUndecodableContents) {
    const TavikSharedStateRecord pendingJournal = recordOf(Kind::journalEntry, "pending");
    EXPECT_FALSE(pendingJournal.resolving(Resolution::confirmed, std::nullopt, Date(1)));

    TavikSharedStateRecord undecodable = pendingTimelineQuestion();
    undecodable.payloadJSON = R"({"title":"t"})";
    EXPECT_FALSE(undecodable.resolving(Resolution::confirmed, std::nullopt, Date(1)));
    undecodable.status = "confirmed";
    EXPECT_FALSE(undecodable.reopened(Date(1)));

    TavikSharedStateRecord oddStatus = pendingTimelineQuestion();
    oddStatus.status = "Pending";
    EXPECT_FALSE(oddStatus.resolving(Resolution::confirmed, std::nullopt, Date(1)));
    oddStatus.status = "answered";
    EXPECT_FALSE(oddStatus.reopened(Date(1)));
}

TEST(SharedRecord, PlaceCandidateAsksAboutPlacesVisitedTwiceWithAMapName) {
    EXPECT_FALSE(TavikSharedStateRecord::placeCandidate(visitedPlace("X", 1)));
    EXPECT_FALSE(TavikSharedStateRecord::placeCandidate(visitedPlace(std::nullopt)));
    EXPECT_FALSE(TavikSharedStateRecord::placeCandidate(visitedPlace(" \n\u3000\t")));
    TavikPlace confirmed = visitedPlace("X", 10);
    confirmed.isUserConfirmed = true;
    EXPECT_FALSE(TavikSharedStateRecord::placeCandidate(confirmed));

    const TavikPlace place = visitedPlace("\u3000X ");
    const auto record = TavikSharedStateRecord::placeCandidate(place);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, TavikStableIdentifier::uuid("place-confirmation", place.id));
    EXPECT_EQ(record->kind, Kind::pendingConfirmation);
    EXPECT_EQ(record->status, "pending");
    EXPECT_EQ(record->logicalKey, "place-confirmation:place:6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8");
    EXPECT_EQ(record->createdAt, Date(1000));
    EXPECT_EQ(record->updatedAt, Date(1000)) << "the first visit, not the latest";
    EXPECT_EQ(record->payloadJSON,
              R"({"candidate":"X","detail":"上海市徐汇区","question":"这里是「X」吗？",)"
              R"("targetID":"place:6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8","targetType":"place","title":"地点候选"})");
    // Every device derives the identical record from the same place.
    EXPECT_EQ(TavikSharedStateRecord::placeCandidate(visitedPlace("\u3000X ")), record);
}

TEST(SharedRecord, PlaceCandidateDetailIsTheAddressAsStored) {
    TavikPlace place = visitedPlace("X");
    place.mapAddress.reset();
    EXPECT_EQ(TavikSharedStateRecord::placeCandidate(place)->pendingConfirmationContent()->detail,
              "你已经多次到访这个地点。");
    place.mapAddress = "";
    EXPECT_EQ(TavikSharedStateRecord::placeCandidate(place)->pendingConfirmationContent()->detail, "");
    place.mapAddress = " 路口 ";
    EXPECT_EQ(TavikSharedStateRecord::placeCandidate(place)->pendingConfirmationContent()->detail, " 路口 ");
}
