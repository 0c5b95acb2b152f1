#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/V2Store.h"
#include "core/OperationCatalogue.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "V2StoreTestSupport.h"

using namespace V2StoreTest;
using Resolution = TavikPendingConfirmationResolution;

namespace {

TavikSharedStateRecord question(std::optional<std::string> targetType, std::optional<std::string> targetID,
                                std::optional<std::string> candidate, std::string status = "pending") {
    TavikPendingConfirmationContent content("标题", "这是哪里？", "细节", std::move(candidate), std::nullopt,
                                            std::move(targetType), std::move(targetID), std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt);
    const Uuid id = Uuid::random();
    return TavikSharedStateRecord(id, TavikSharedStateRecordKind::pendingConfirmation, std::move(status),
                                  id.lowercaseString(), ZurevEdavePlatform::encodeJson(toJson(content)),
                                  Date::fromUnix(1'700'000'000), Date::fromUnix(1'700'000'000), std::nullopt,
                                  std::nullopt);
}

TimelineAnnotation annotation(std::string title, std::string note, std::string placeName, std::string activityLabel,
                              bool reviewed, std::optional<Date> reviewedAt) {
    TimelineAnnotation value;
    value.title = std::move(title);
    value.note = std::move(note);
    value.placeName = std::move(placeName);
    value.activityLabel = std::move(activityLabel);
    value.isReviewed = reviewed;
    value.reviewedAt = reviewedAt;
    value.updatedAt = Date::fromUnix(1'700'000'500);
    return value;
}

class V2StoreConfirmationsTest : public V2StoreFixture {
protected:
    V2StoreConfirmationsTest() : V2StoreFixture("v2-confirmations") {}

    void publish(const TavikSharedStateRecord &record) {
        ASSERT_TRUE(store_->persistSharedUserRecord(record)) << store_->lastError().value_or("");
    }

    // A stored place the next rebuild would remove (no located events here).
    void storePlace(const std::string &id, const std::optional<std::string> &category) {
        exec(db(),
             "INSERT OR REPLACE INTO places(place_id, latitude, longitude, radius_meters, poi_category, "
             "first_seen, last_seen) VALUES ('" +
                 id + "', 1, 2, 30, " + (category ? "'" + *category + "'" : "NULL") + ", 0, 0)");
    }

    std::optional<TavikSharedStateRecord> current(const Uuid &id) {
        for (auto &record : store_->sharedUserRecords())
            if (record.id == id) return record;
        return std::nullopt;
    }

    std::vector<StateOperation> operationsAfter(std::size_t count) {
        auto all = store_->allStateOperations();
        return std::vector<StateOperation>(all.begin() + static_cast<std::ptrdiff_t>(count), all.end());
    }
};

}  // namespace

TEST_F(V2StoreConfirmationsTest, PlaceAnswersWriteTheDecisionAndTheAnsweredRecordTogether) {
    struct Case {
        const char *name;
        std::optional<std::string> candidate;
        bool placeStored;
        std::optional<std::string> category;  // of the stored place
        Resolution resolution;
        std::optional<std::string> correction;
        std::optional<TavikPlaceUserDecision> decision;  // nothing: refused with `refusal`
        const char *refusal;
    };
    const Case cases[] = {
        {"confirmed with a category", "咖啡馆", true, "cafe", Resolution::confirmed, std::nullopt,
         TavikPlaceUserDecision("咖啡馆", "cafe", true), ""},
        {"confirmed, place without category", " 公园 ", true, std::nullopt, Resolution::confirmed, std::nullopt,
         TavikPlaceUserDecision(" 公园 ", "place", true), ""},
        {"confirmed, place not stored", "家", false, std::nullopt, Resolution::confirmed, std::nullopt,
         TavikPlaceUserDecision("家", "place", true), ""},
        {"corrected, trimmed", "咖啡馆", true, "cafe", Resolution::corrected, std::string("  公司 \n"),
         TavikPlaceUserDecision("公司", "userDefined", true), ""},
        {"rejected", "咖啡馆", true, "cafe", Resolution::rejected, std::nullopt, TavikPlaceUserDecision("", "", false),
         ""},
        {"dismissed", "咖啡馆", true, "cafe", Resolution::dismissed, std::string("x"),
         TavikPlaceUserDecision("", "", false), ""},
        {"confirmed without candidate", std::string(""), true, "cafe", Resolution::confirmed, std::nullopt,
         std::nullopt, "地点候选名称为空，不能确认"},
        {"corrected with spaces only", "咖啡馆", true, "cafe", Resolution::corrected, std::string(" \n "), std::nullopt,
         "请填写地点名称后再保存"},
    };
    int index = 0;
    for (const auto &testCase : cases) {
        const std::string placeID = "place:" + std::to_string(index++);
        auto record = question("place", placeID, testCase.candidate);
        publish(record);
        if (testCase.placeStored) storePlace(placeID, testCase.category);
        const std::size_t before = store_->allStateOperations().size();

        bool result = store_->resolvePendingConfirmation(record, testCase.resolution, testCase.correction);
        if (!testCase.decision) {
            EXPECT_FALSE(result) << testCase.name;
            EXPECT_EQ(store_->lastError(), testCase.refusal) << testCase.name;
            EXPECT_EQ(store_->allStateOperations().size(), before) << testCase.name;
            EXPECT_EQ(current(record.id)->status, "pending") << testCase.name;
            continue;
        }
        ASSERT_TRUE(result) << testCase.name << ": " << store_->lastError().value_or("");
        auto appended = operationsAfter(before);
        ASSERT_EQ(appended.size(), 2u) << testCase.name;

        const StateOperation &decision = appended[0];
        EXPECT_EQ(decision.operationType, "place.identity.set");
        EXPECT_EQ(decision.targetID, placeID);
        EXPECT_EQ(decision.fieldKey, "identity");
        EXPECT_EQ(Catalogue::decodePayload<TavikPlaceUserDecision>(decision.payload), testCase.decision)
            << testCase.name;
        EXPECT_EQ(decision.id, Catalogue::stableOperationID(
                                   "pending-confirmation.place.identity.", kMac,
                                   "place:" + placeID + "|" + ZurevEdavePlatform::Crypto::sha256Hex(decision.payload)));

        const StateOperation &answered = appended[1];
        EXPECT_EQ(answered.operationType, "shared.record.upsert");
        EXPECT_EQ(answered.targetID, record.targetID());
        EXPECT_EQ(answered.fieldKey, "record");
        EXPECT_EQ(answered.id,
                  Catalogue::stableOperationID(
                      "shared.record.upsert.", kMac,
                      record.id.lowercaseString() + "|" + ZurevEdavePlatform::Crypto::sha256Hex(answered.payload)));
        auto resolved = current(record.id);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->status, std::string(toString(testCase.resolution))) << testCase.name;
        // The answered record is replicated in its sorted-key form.
        EXPECT_EQ(encodeSharedStateRecord(*resolved), answered.payload);
        auto content = resolved->pendingConfirmationContent();
        ASSERT_TRUE(content);
        EXPECT_EQ(content->correction, testCase.correction) << testCase.name;  // untrimmed
        EXPECT_TRUE(content->resolvedAt.has_value());
        // The places were rebuilt from the (absent) located events.
        EXPECT_TRUE(store_->places().empty()) << testCase.name;
    }
}

TEST_F(V2StoreConfirmationsTest, TimelineAnswersAnnotateTheItemAndOtherQuestionsOnlyResolve) {
    auto confirmed = question("timelineCandidate", "1700000000|com.apple.Safari|Safari", "阅读文档");
    auto refused = question("timelineCandidate", "1700000100|x|X", "写作");
    auto untargeted = question("timelineCandidate", std::nullopt, "无目标");
    auto otherType = question("habit", "habit:1", "其他");
    for (const auto &record : {confirmed, refused, untargeted, otherType}) publish(record);

    const Date before = Date::now();
    ASSERT_TRUE(store_->resolvePendingConfirmation(confirmed, Resolution::confirmed, std::nullopt));
    auto annotations = store_->timelineAnnotationsFromOperations();
    ASSERT_EQ(annotations.count("1700000000|com.apple.Safari|Safari"), 1u);
    const TimelineAnnotation &written = annotations.at("1700000000|com.apple.Safari|Safari");
    EXPECT_EQ(written.title, "阅读文档");
    EXPECT_EQ(written.note, "用户确认了这条时间线观察。");
    EXPECT_TRUE(written.isReviewed);
    EXPECT_FALSE(written.isFavorite);
    EXPECT_EQ(written.placeName, "");
    EXPECT_EQ(written.reviewedAt, written.updatedAt);
    EXPECT_GE(written.updatedAt, before);

    const std::size_t count = store_->allStateOperations().size();
    EXPECT_FALSE(store_->resolvePendingConfirmation(refused, Resolution::corrected, std::string("\t")));
    EXPECT_EQ(store_->lastError(), "请填写时间线说明后再保存");
    EXPECT_EQ(store_->allStateOperations().size(), count);

    for (const auto &record : {untargeted, otherType}) {
        storePlace("place:kept-until-rebuild", std::nullopt);
        const std::size_t start = store_->allStateOperations().size();
        ASSERT_TRUE(store_->resolvePendingConfirmation(record, Resolution::rejected, std::nullopt));
        auto appended = operationsAfter(start);
        ASSERT_EQ(appended.size(), 1u);
        EXPECT_EQ(appended[0].operationType, "shared.record.upsert");
        EXPECT_EQ(current(record.id)->status, "rejected");
        EXPECT_TRUE(store_->places().empty());
    }
    EXPECT_EQ(store_->timelineAnnotationsFromOperations().size(), 1u);
}

TEST_F(V2StoreConfirmationsTest, AnsweredMissingAndUnreadableQuestionsWriteNothing) {
    auto answeredElsewhere = question("place", "place:a", "咖啡馆", "confirmed");
    auto unreadable = question("place", "place:b", "咖啡馆");
    unreadable.payloadJSON = "{\"title\":1}";
    for (const auto &record : {answeredElsewhere, unreadable}) publish(record);
    const auto log = store_->allStateOperations();

    storePlace("place:a", "cafe");
    EXPECT_TRUE(store_->resolvePendingConfirmation(answeredElsewhere, Resolution::confirmed, std::nullopt));
    EXPECT_TRUE(store_->places().empty());  // only the rebuild ran

    EXPECT_FALSE(
        store_->resolvePendingConfirmation(question("place", "place:c", "x"), Resolution::confirmed, std::nullopt));
    EXPECT_EQ(store_->lastError(), "这条待确认事项已在本机处理或已同步更新");

    EXPECT_FALSE(store_->resolvePendingConfirmation(unreadable, Resolution::confirmed, std::nullopt));
    EXPECT_EQ(store_->lastError(), "待确认事项缺少有效内容");
    EXPECT_EQ(store_->allStateOperations(), log);

    // Answering again once the first answer is stored finds nothing pending.
    auto pending = question("place", "place:d", "家");
    publish(pending);
    ASSERT_TRUE(store_->resolvePendingConfirmation(pending, Resolution::rejected, std::nullopt));
    const auto afterFirst = store_->allStateOperations();
    ASSERT_TRUE(store_->resolvePendingConfirmation(pending, Resolution::rejected, std::nullopt));
    EXPECT_EQ(store_->allStateOperations(), afterFirst);
}

TEST_F(V2StoreConfirmationsTest, ReviewingATimelineItemClosesItsPendingQuestion) {
    const Date reviewed = Date::fromUnix(1'700'000'300);
    struct Case {
        const char *name;
        TimelineAnnotation annotation;
        std::string status;  // of the question afterwards
        std::optional<std::string> correction;
        std::optional<Date> resolvedAt;
    };
    const Case cases[] = {
        {"not reviewed", annotation("标题", "", "", "", false, reviewed), "pending", std::nullopt, std::nullopt},
        {"blank texts", annotation(" ", "\n", "", " \t", true, reviewed), "dismissed", std::nullopt, reviewed},
        {"title and note", annotation(" 午饭 ", "和同事\n", "", "", true, std::nullopt), "corrected",
         std::string("午饭 · 和同事"), Date::fromUnix(1'700'000'500)},
        {"all four in order", annotation("T", "N", "P", "A", true, reviewed), "corrected", std::string("T · A · N · P"),
         reviewed},
    };
    int index = 0;
    for (const auto &testCase : cases) {
        const std::string key = "key-" + std::to_string(index++);
        auto record = question("timelineCandidate", key, "候选");
        publish(record);
        publish(question("timelineCandidate", "unrelated-" + key, "别的"));

        ASSERT_TRUE(store_->resolvePendingTimelineConfirmation(key, testCase.annotation)) << testCase.name;
        auto stored = current(record.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status, testCase.status) << testCase.name;
        auto content = stored->pendingConfirmationContent();
        ASSERT_TRUE(content);
        EXPECT_EQ(content->correction, testCase.correction) << testCase.name;
        EXPECT_EQ(content->resolvedAt, testCase.resolvedAt) << testCase.name;
    }
    // Only the answer was written: no annotation, no other question touched.
    EXPECT_TRUE(store_->timelineAnnotationsFromOperations().empty());
    EXPECT_TRUE(store_->resolvePendingTimelineConfirmation("no-question", annotation("T", "", "", "", true, reviewed)));
    for (const auto &record : store_->sharedUserRecords()) {
        auto content = record.pendingConfirmationContent();
        ASSERT_TRUE(content && content->targetID);
        if (content->targetID->starts_with("unrelated")) {
            EXPECT_EQ(record.status, "pending");
        }
    }
}

TEST_F(V2StoreConfirmationsTest, AnnotationsAreReadFromTheWinningOperationsOfTheirField) {
    auto draft = [](std::string target, std::string field, std::string payload) {
        return StateOperationDraft{Uuid::random(), std::move(target), std::move(field), "timeline.annotation.set",
                                   ZurevEdavePlatform::bytesOf(payload)};
    };
    auto older = Catalogue::timelineAnnotationDraft(
        "k1", TavikTimelineAnnotation("旧", "", "", "", false, true, std::nullopt, Date::fromUnix(1)));
    auto newer = Catalogue::timelineAnnotationDraft(
        "k1", TavikTimelineAnnotation("新", "", "", "", true, false, std::nullopt, Date::fromUnix(2)));
    ASSERT_TRUE(older && newer);
    ASSERT_TRUE(store_->appendStateOperationsAtomically({*older}));
    ASSERT_TRUE(store_->appendStateOperationsAtomically({*newer}));
    ASSERT_TRUE(store_->appendStateOperationsAtomically(
        {draft("k2", "note", "{\"title\":\"其他字段\"}"), draft("k3", "annotation", "{\"title\":3}")}));

    auto annotations = store_->timelineAnnotationsFromOperations();
    ASSERT_EQ(annotations.size(), 1u);
    EXPECT_EQ(annotations.at("k1").title, "新");
    EXPECT_TRUE(annotations.at("k1").isFavorite);
}
