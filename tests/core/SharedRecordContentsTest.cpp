#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/SharedRecordContents.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;

namespace {

using Resolution = TavikPendingConfirmationResolution;

const Uuid eventID = *Uuid::parse("6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8");

template <class T>
T decode(std::string_view text) {
    return T::fromJson(parseJson(text));
}

template <class T>
T roundTrip(const T &value) {
    return T::fromJson(parseJson(encodeJson(toJson(value))));
}

template <class T>
bool fails(std::string_view text) {
    try {
        decode<T>(text);
    } catch (const JsonError &) {
        return true;
    }
    return false;
}

TavikJournalEntryContent minimalJournal() {
    return TavikJournalEntryContent("2024-05-01", "晴，散步", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, {}, std::nullopt, Date(700000000));
}

TavikPendingConfirmationContent placeQuestion() {
    return TavikPendingConfirmationContent("地点候选", "这里是「X」吗？", "detail", "X", std::nullopt, "place",
                                           "place:abc", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace

TEST(SharedRecordContents, JournalEntryWritesSortedKeysAndLeavesAbsentOptionalsOut) {
    EXPECT_EQ(encodeJson(toJson(minimalJournal())),
              R"({"body":"晴，散步","dayKey":"2024-05-01","tags":[],"updatedAt":700000000})");

    const TavikJournalEntryContent full("2024-05-01", "b", 70, 60, 50, 40, "work", {"x", "y"}, "legacy-data.json",
                                        Date(1.5));
    EXPECT_EQ(encodeJson(toJson(full)),
              R"({"body":"b","category":"work","dayKey":"2024-05-01","energyScore":60,"focusScore":50,)"
              R"("moodScore":70,"outputScore":40,"source":"legacy-data.json","tags":["x","y"],"updatedAt":1.5})");
    EXPECT_EQ(roundTrip(full), full);
}

TEST(SharedRecordContents, JournalEntryTagsAreRequiredAndScoresOptional) {
    EXPECT_TRUE(fails<TavikJournalEntryContent>(R"({"dayKey":"d","body":"b","updatedAt":1})"));
    EXPECT_TRUE(fails<TavikJournalEntryContent>(R"({"dayKey":"d","body":"b","tags":null,"updatedAt":1})"));
    EXPECT_TRUE(decode<TavikJournalEntryContent>(R"({"dayKey":"d","body":"b","tags":[],"updatedAt":1})").tags.empty());

    const auto nullScore =
        decode<TavikJournalEntryContent>(R"({"dayKey":"d","body":"b","tags":[],"moodScore":null,"updatedAt":1})");
    EXPECT_FALSE(nullScore.moodScore);
    EXPECT_EQ(encodeJson(toJson(nullScore)).find("moodScore"), std::string::npos);
}

TEST(SharedRecordContents, WrongTypesAndMissingKeysFailTheWholeContent) {
    // Each a single fault in an otherwise valid payload.
    EXPECT_TRUE(
        fails<TavikJournalEntryContent>(R"({"dayKey":"d","body":"b","tags":[],"moodScore":"70","updatedAt":1})"));
    EXPECT_TRUE(fails<TavikJournalEntryContent>(R"({"dayKey":"d","body":"b","tags":[1],"updatedAt":1})"));
    EXPECT_TRUE(fails<TavikJournalEntryContent>(R"({"dayKey":"d","body":"b","tags":"x","updatedAt":1})"));
    EXPECT_TRUE(fails<TavikJournalEntryContent>(R"({"dayKey":"d","body":"b","tags":[],"updatedAt":"1"})"));
    EXPECT_TRUE(fails<TavikMonthlyLetterContent>(
        R"({"monthKey":"2024-05","title":"t","body":"b","evidence":"e","createdAt":1,"updatedAt":2})"));
    EXPECT_TRUE(fails<TavikMonthlyLetterContent>(
        R"({"monthKey":"2024-05","title":"t","body":"b","evidence":"e","createdAt":1,"updatedAt":2,"isFavorite":1})"));
    EXPECT_TRUE(fails<TavikMonthlyLetterDraftContent>(R"({"monthKey":"2024-05","updatedAt":2})"));
    EXPECT_TRUE(fails<TavikQuickCaptureMetadata>(R"({"eventID":"not-a-uuid","isPinned":true,"updatedAt":1})"));
    EXPECT_TRUE(fails<TavikQuickCaptureMetadata>(
        R"({"eventID":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","isPinned":"yes","updatedAt":1})"));
    EXPECT_TRUE(fails<TavikPendingConfirmationContent>(R"({"title":"t","question":"q"})"));
    EXPECT_TRUE(
        fails<TavikPendingConfirmationContent>(R"({"title":"t","question":"q","detail":"d","evidenceRefs":["a",2]})"));
    EXPECT_TRUE(fails<TavikMoodScoreDecision>(R"({"day":"2024-05-01"})"));
    EXPECT_TRUE(fails<TavikMoodScoreReset>(R"({"day":3})"));
    EXPECT_TRUE(fails<TavikTimelineAnnotation>(
        R"({"title":"","note":"","placeName":"","isFavorite":false,"isReviewed":true,"updatedAt":1})"));
    EXPECT_TRUE(fails<TavikMemoryConfirmation>(
        R"({"memoryID":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","confirmed":true,"updatedAt":1})"));
    EXPECT_TRUE(fails<TavikMemoryConfirmation>(R"([])"));
}

TEST(SharedRecordContents, PendingConfirmationWithOnlyItsRequiredKeysDecodes) {
    const auto content = decode<TavikPendingConfirmationContent>(R"({"title":"t","question":"q","detail":"d"})");
    EXPECT_EQ(content,
              TavikPendingConfirmationContent("t", "q", "d", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(encodeJson(toJson(content)), R"({"detail":"d","question":"q","title":"t"})");
}

TEST(SharedRecordContents, ResolutionTextsMatchExactly) {
    for (Resolution resolution :
         {Resolution::confirmed, Resolution::rejected, Resolution::corrected, Resolution::dismissed}) {
        EXPECT_EQ(parsePendingConfirmationResolution(toString(resolution)), resolution);
    }
    for (const char *text : {"Confirmed", "confirmed ", "", "deleted"}) {
        EXPECT_FALSE(parsePendingConfirmationResolution(text)) << text;
    }
    // A resolution off by letter case fails the whole content.
    EXPECT_TRUE(fails<TavikPendingConfirmationContent>(
        R"({"title":"t","question":"q","detail":"d","resolution":"Confirmed"})"));
}

TEST(SharedRecordContents, ConfirmationLifeCycleKeepsTheReopeningTime) {
    const TavikPendingConfirmationContent asked = placeQuestion();

    const auto corrected = asked.resolving(Resolution::corrected, "Y", Date(10));
    EXPECT_EQ(corrected.resolution, Resolution::corrected);
    EXPECT_EQ(corrected.correction, "Y");
    EXPECT_EQ(corrected.resolvedAt, Date(10));
    EXPECT_FALSE(corrected.userReopenedAt);
    EXPECT_EQ(asked.resolution, std::nullopt) << "the receiver is unchanged";

    const auto reopened = corrected.reopening(Date(20));
    EXPECT_EQ(reopened.resolution, Resolution::corrected);
    EXPECT_EQ(reopened.correction, "Y");
    EXPECT_EQ(reopened.resolvedAt, Date(10));
    EXPECT_EQ(reopened.userReopenedAt, Date(20));

    // No correction this time: the earlier one goes, the reopening time stays.
    const auto dismissed = reopened.resolving(Resolution::dismissed, std::nullopt, Date(30));
    EXPECT_EQ(dismissed.resolution, Resolution::dismissed);
    EXPECT_FALSE(dismissed.correction);
    EXPECT_EQ(dismissed.resolvedAt, Date(30));
    EXPECT_EQ(dismissed.userReopenedAt, Date(20));
    EXPECT_EQ(roundTrip(dismissed), dismissed);
}

TEST(SharedRecordContents, UnlistedKeysAreIgnoredAndNotWrittenBack) {
    const auto draft =
        decode<TavikMonthlyLetterDraftContent>(R"({"monthKey":"2024-05","body":"b","updatedAt":2,"extra":{"x":1}})");
    EXPECT_EQ(encodeJson(toJson(draft)), R"({"body":"b","monthKey":"2024-05","updatedAt":2})");
}

TEST(SharedRecordContents, QuickCaptureEventIDReadsEitherCaseAndWritesUpperCase) {
    const auto metadata = decode<TavikQuickCaptureMetadata>(
        R"({"eventID":"6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8","isPinned":true,"updatedAt":5})");
    EXPECT_EQ(metadata.eventID, eventID);
    EXPECT_FALSE(metadata.tag);
    EXPECT_EQ(encodeJson(toJson(metadata)),
              R"({"eventID":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","isPinned":true,"updatedAt":5})");

    const TavikQuickCaptureMetadata later(eventID, std::nullopt, true, Date(6));
    EXPECT_NE(metadata, later);
}

TEST(SharedRecordContents, EqualityAndHashFollowTheTextRules) {
    // "é" precomposed and decomposed are one text.
    const TavikMoodScoreReset composed("caf\u00e9");
    const TavikMoodScoreReset decomposed("cafe\u0301");
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(hashValue(composed), hashValue(decomposed));

    const TavikMemoryConfirmation a(eventID, true, "", Date(1));
    EXPECT_NE(a, TavikMemoryConfirmation(eventID, false, "", Date(1)));
    EXPECT_NE(a, TavikMemoryConfirmation(eventID, true, "n", Date(1)));
    EXPECT_EQ(std::hash<TavikMemoryConfirmation>{}(a), std::hash<TavikMemoryConfirmation>{}(a));
}

TEST(SharedRecordContents, OperationPayloadContentsRoundTrip) {
    // Any integer decodes; only the writer keeps scores within 0 to 100.
    EXPECT_EQ(decode<TavikMoodScoreDecision>(R"({"score":150,"day":"2024-05-01"})").score, 150);
    EXPECT_EQ(roundTrip(TavikMoodScoreDecision("2024-05-01", -3)), TavikMoodScoreDecision("2024-05-01", -3));
    EXPECT_EQ(encodeJson(toJson(TavikMoodScoreReset("2024-05-01"))), R"({"day":"2024-05-01"})");

    const TavikTimelineAnnotation unreviewed("t", "", "", "", true, false, std::nullopt, Date(7));
    EXPECT_EQ(encodeJson(toJson(unreviewed)),
              R"({"activityLabel":"","isFavorite":true,"isReviewed":false,"note":"","placeName":"","title":"t",)"
              R"("updatedAt":7})");
    const TavikTimelineAnnotation reviewed("t", "n", "p", "a", false, true, Date(8), Date(8));
    EXPECT_EQ(roundTrip(reviewed), reviewed);

    const TavikMemoryConfirmation confirmation(eventID, true, "记得", Date(9.25));
    EXPECT_EQ(roundTrip(confirmation), confirmation);
    EXPECT_EQ(roundTrip(TavikMonthlyLetterContent("2024-05", "t", "b", "e", Date(1), Date(2), true)),
              TavikMonthlyLetterContent("2024-05", "t", "b", "e", Date(1), Date(2), true));
}
