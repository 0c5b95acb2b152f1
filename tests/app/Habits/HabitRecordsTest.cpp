// Habit review cards, batches and personal rules: their stored JSON form and
// the rules of pending cards and rules in force.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/Models/HabitPersonalRule.h"
#include "app/Models/HabitReviewModels.h"
#include "platform/Json.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::Uuid;

namespace {

Date at(const char *iso) {
    return *ZurevEdavePlatform::parseIso8601(iso);
}

// A review's card before any answer, as the stored JSON of another device.
Json reviewCardJson() {
    return ZurevEdavePlatform::parseJson(R"({
        "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "kind": "pattern", "dedupKey": "ai:0123456789abcdef",
        "question": "晚上在家写作是固定安排吗？", "lead": "最近三个晚上都在家写作。",
        "examples": [], "evidence": [
            {"id": "observed", "title": "看到的", "headline": "三天晚上写作", "footnote": "3 天：3/1、3/2、3/3"},
            {"id": "unknown", "title": "不知道的", "headline": "是否固定", "footnote": ""}],
        "contextExamples": [{"dayKey": "2026-03-01", "dateText": "3/1", "timeText": "20:10", "title": "写作",
                             "summary": "在家写作", "evidenceRefs": ["raw:6F9619FF-8B86-D011-B42D-00C04FC964FF"]}],
        "evidenceRefs": ["raw:6F9619FF-8B86-D011-B42D-00C04FC964FF"], "suggestedReplies": ["是的"],
        "conversation": [], "modelName": "llama3.2", "proposedCategory": "", "appName": "", "bundleID": "",
        "status": "bundled", "createdAt": "2026-03-01T08:00:00Z", "markedExampleKeys": []})");
}

HabitReviewCard answeredLegacyCard() {
    HabitReviewCard card;
    card.kind = HabitCardKind::fact;
    card.dedupKey = "legacy:com.apple.Safari";
    card.examples = {HabitExample{Uuid::random(), "2026-01-02", "1/2", 1800.5, "家", "Safari", "raw:x"}};
    card.conversation = std::vector<HabitReviewTurn>{
        {Uuid::random(), HabitReviewTurn::Role::assistant, "好的", at("2026-01-02T10:00:00Z")}};
    card.ruleSuggestion = "";
    card.conversationResolved = true;
    card.proposedCategory = "工作";
    card.appName = "Safari";
    card.bundleID = "com.apple.Safari";
    card.placeKey = "home";
    card.status = HabitCardStatus::answered;
    card.createdAt = at("2026-01-01T00:00:00Z");
    card.answeredAt = at("2026-01-02T00:00:00Z");
    card.userReopenedAt = at("2026-01-03T00:00:00Z");
    card.answerKind = HabitAnswerKind::longTermRule;
    card.answerScopeText = "已记住：晚上写作";
    card.createdRuleID = Uuid::random();
    card.markedExampleKeys = {"k1"};
    return card;
}

}  // namespace

TEST(HabitReviewCardTest, ReviewCardRoundTripsWithItsDatesAndAbsentKeysExactly) {
    const Json stored = reviewCardJson();
    HabitReviewCard card = HabitReviewCard::fromJson(stored);
    EXPECT_FALSE(card.isLegacy());
    EXPECT_EQ(card.createdAt, at("2026-03-01T08:00:00Z"));
    EXPECT_EQ(card.conversation, std::vector<HabitReviewTurn>{});
    EXPECT_EQ(card.answeredAt, std::nullopt);
    // Written back, the object is the stored one: same keys, same date text.
    EXPECT_EQ(card.toJson(), stored);
    EXPECT_EQ(HabitJson::decodeCard(HabitJson::encode(card)), card);

    HabitReviewCard other = answeredLegacyCard();
    EXPECT_EQ(HabitJson::decodeCard(HabitJson::encode(other)), other);
    EXPECT_EQ(other.toJson()["createdRuleID"], other.createdRuleID->uuidString());
    EXPECT_EQ(other.toJson()["userReopenedAt"], "2026-01-03T00:00:00Z");
}

TEST(HabitReviewCardTest, ContextExamplesAbsentMarkALegacyCardAndEmptyOnesDoNot) {
    Json legacy = reviewCardJson();
    legacy.erase("contextExamples");
    legacy.erase("conversation");
    HabitReviewCard card = HabitReviewCard::fromJson(legacy);
    EXPECT_TRUE(card.isLegacy());
    EXPECT_EQ(card.conversation, std::nullopt);
    EXPECT_FALSE(card.toJson().contains("contextExamples"));
    EXPECT_FALSE(card.toJson().contains("conversation"));

    Json empty = reviewCardJson();
    empty["contextExamples"] = Json::array();
    card = HabitReviewCard::fromJson(empty);
    EXPECT_FALSE(card.isLegacy());
    EXPECT_EQ(card.contextExamples, std::vector<HabitContextExample>{});
    EXPECT_EQ(card.toJson()["contextExamples"], Json::array());

    // Optional keys written as null read as absent and are left out again.
    Json nulls = reviewCardJson();
    nulls["answeredAt"] = nullptr;
    nulls["placeKey"] = nullptr;
    card = HabitReviewCard::fromJson(nulls);
    EXPECT_EQ(card.answeredAt, std::nullopt);
    EXPECT_FALSE(card.toJson().contains("answeredAt"));
    EXPECT_FALSE(card.toJson().contains("placeKey"));
}

TEST(HabitReviewCardTest, AnyBadPartFailsTheWholeRecord) {
    const struct {
        const char *what;
        std::function<void(Json &)> spoil;
    } cases[] = {
        {"status with a capital letter", [](Json &card) { card["status"] = "Bundled"; }},
        {"unknown status", [](Json &card) { card["status"] = "pending"; }},
        {"missing markedExampleKeys", [](Json &card) { card.erase("markedExampleKeys"); }},
        {"required key null", [](Json &card) { card["lead"] = nullptr; }},
        {"date with a numeric form", [](Json &card) { card["createdAt"] = 794044800.0; }},
        {"date with an offset", [](Json &card) { card["createdAt"] = "2026-03-01T08:00:00+08:00"; }},
        {"unknown answer kind", [](Json &card) { card["answerKind"] = "rule"; }},
        {"bad UUID", [](Json &card) { card["id"] = "not-a-uuid"; }},
        {"one bad turn",
         [](Json &card) {
             card["conversation"] = Json::array({Json{{"id", Uuid::random().uuidString()},
                                                      {"role", "system"},
                                                      {"text", "x"},
                                                      {"createdAt", "2026-03-01T08:00:00Z"}}});
         }},
        {"one bad context example", [](Json &card) { card["contextExamples"][0].erase("timeText"); }},
        {"evidence section of the wrong type", [](Json &card) { card["evidence"][0]["footnote"] = 3; }},
        {"a bool as text", [](Json &card) { card["conversationResolved"] = "true"; }},
    };
    for (const auto &sample : cases) {
        Json card = reviewCardJson();
        sample.spoil(card);
        EXPECT_THROW(HabitJson::decodeCard(ZurevEdavePlatform::encodeJson(card)), JsonError) << sample.what;
    }
    EXPECT_THROW(HabitJson::decodeCard("{\"id\":"), JsonError);
}

TEST(HabitReviewCardTest, ACardWithANonFiniteDurationCannotBeWritten) {
    HabitReviewCard card = answeredLegacyCard();
    for (double duration : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        card.examples[0].duration = duration;
        try {
            HabitJson::encode(card);
            FAIL() << "encoded a duration of " << duration;
        } catch (const HabitJson::EncodingError &error) {
            EXPECT_STREQ(error.what(), "问题卡序列化失败");
        }
    }
}

TEST(HabitReviewCardTest, PendingStatusesAndEqualityOverEveryField) {
    for (HabitCardStatus status : allHabitCardStatuses) {
        HabitReviewCard card;
        card.status = status;
        EXPECT_EQ(card.isPending(), status == HabitCardStatus::bundled || status == HabitCardStatus::shown)
            << toString(status);
    }
    HabitReviewCard a = HabitReviewCard::fromJson(reviewCardJson());
    HabitReviewCard b = a;
    b.modelName = "another";
    EXPECT_NE(a, b);

    HabitContextExample example{"2026-03-01", "3/1", "", "写作", "x", {}};
    EXPECT_EQ(example.id(), "2026-03-01|写作|");
    example.evidenceRefs = {"raw:A", "raw:B"};
    EXPECT_EQ(example.id(), "2026-03-01|写作|raw:A");
}

TEST(HabitReviewBatchTest, RoundTripWithUpperCaseCardIDsAndStrictKeys) {
    const std::string stored =
        R"({"id":"0a0b0c0d-0000-4000-8000-000000000001","periodKey":"w-2026-03-01","cadence":"weekly",)"
        R"("createdAt":"2026-02-25T12:00:00Z","cardIDs":["6f9619ff-8b86-d011-b42d-00c04fc964ff"],)"
        R"("introTitle":"本周 1 个问题","introDetail":"大约 30 秒","estimatedSeconds":30})";
    HabitReviewBatch batch = HabitJson::decodeBatch(stored);
    EXPECT_EQ(batch.cadence, HabitReviewCadence::weekly);
    EXPECT_EQ(batch.shownAt, std::nullopt);
    Json written = batch.toJson();
    EXPECT_EQ(written["cardIDs"][0], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(written["id"], "0A0B0C0D-0000-4000-8000-000000000001");
    EXPECT_FALSE(written.contains("shownAt"));
    EXPECT_EQ(HabitJson::decodeBatch(HabitJson::encode(batch)), batch);

    for (const auto &[key, value] : std::vector<std::pair<std::string, Json>>{
             {"introDetail", nullptr}, {"cadence", "Weekly"}, {"estimatedSeconds", 30.5}, {"cardIDs", "x"}}) {
        Json spoiled = ZurevEdavePlatform::parseJson(stored);
        if (value.is_null())
            spoiled.erase(key);
        else
            spoiled[key] = value;
        EXPECT_THROW(HabitReviewBatch::fromJson(spoiled), JsonError) << key;
    }
}

TEST(HabitPersonalRuleTest, InForceAndListedRules) {
    HabitPersonalRule rule;
    rule.validFrom = at("2026-01-05T09:30:00Z");
    rule.validTo = at("2026-02-01T00:00:00Z");
    const Date t = at("2026-02-01T00:00:00Z");

    const struct {
        const char *what;
        std::function<void(HabitPersonalRule &)> change;
        bool inForce;
        bool listed;
    } cases[] = {
        {"validTo equal to t", [](HabitPersonalRule &) {}, true, true},
        {"validTo before t", [](HabitPersonalRule &r) { r.validTo = r.validTo->addingSeconds(-1); }, false, true},
        {"open end", [](HabitPersonalRule &r) { r.validTo.reset(); }, true, true},
        {"validFrom after t", [&](HabitPersonalRule &r) { r.validFrom = t.addingSeconds(1); }, false, true},
        {"auto observed", [](HabitPersonalRule &r) { r.origin = HabitPersonalRule::Origin::autoObserved; }, false,
         false},
        {"challenged", [](HabitPersonalRule &r) { r.status = HabitPersonalRule::Status::challenged; }, false, false},
        {"retired", [&](HabitPersonalRule &r) { r = r.retired(t); }, false, false},
    };
    for (const auto &sample : cases) {
        HabitPersonalRule changed = rule;
        sample.change(changed);
        EXPECT_EQ(changed.isInForce(t), sample.inForce) << sample.what;
        EXPECT_EQ(changed.isListed(), sample.listed) << sample.what;
    }

    // In force at now, oldest first, ties in the given order.
    HabitPersonalRule early = rule, late = rule, tie = rule, out = rule;
    early.validFrom = at("2026-01-01T00:00:00Z");
    late.validFrom = at("2026-01-20T00:00:00Z");
    tie.validFrom = late.validFrom;
    out.status = HabitPersonalRule::Status::retired;
    std::vector<HabitPersonalRule> inForce = HabitPersonalRules::inForce({late, out, early, tie}, t);
    ASSERT_EQ(inForce.size(), 3u);
    EXPECT_EQ(inForce[0].id, early.id);
    EXPECT_EQ(inForce[1].id, late.id);
    EXPECT_EQ(inForce[2].id, tie.id);
}

TEST(HabitPersonalRuleTest, RuleFromAnAcceptedSuggestionAndItsStoredForm) {
    HabitReviewCard card = HabitReviewCard::fromJson(reviewCardJson());
    card.evidenceRefs.reset();
    const Date now = at("2026-03-02T10:00:00Z");
    HabitPersonalRule rule = HabitPersonalRule::fromAcceptedSuggestion(card, "晚上在家写作", now);
    EXPECT_EQ(rule.dedupKey, card.dedupKey);
    EXPECT_EQ(rule.naturalLanguageRule, "晚上在家写作");
    EXPECT_EQ(rule.scopeText, "晚上在家写作");
    EXPECT_EQ(rule.conclusionCategory, "个人习惯");
    EXPECT_EQ(rule.status, HabitPersonalRule::Status::active);
    EXPECT_EQ(rule.origin, HabitPersonalRule::Origin::userConfirmed);
    EXPECT_EQ(rule.recordedAt, now);
    EXPECT_EQ(rule.validFrom, now);
    EXPECT_EQ(rule.createdFromCardID, card.id);
    EXPECT_EQ(rule.supportingExampleKeys,
              std::vector<std::string>{"2026-03-01|写作|raw:6F9619FF-8B86-D011-B42D-00C04FC964FF"});

    Json written = ZurevEdavePlatform::parseJson(rule.encoded());
    // No references on the card: an empty list, not a missing key.
    EXPECT_EQ(written["supportingEvidenceRefs"], Json::array());
    for (const char *absent : {"conditionPlaceKey", "validTo", "supersededBy"})
        EXPECT_FALSE(written.contains(absent)) << absent;
    EXPECT_EQ(written["recordedAt"], "2026-03-02T10:00:00Z");
    EXPECT_EQ(HabitPersonalRule::decode(rule.encoded()), rule);

    // Stored dates keep whole seconds.
    HabitPersonalRule fractional = rule;
    fractional.validFrom = now.addingSeconds(0.25);
    EXPECT_NE(HabitPersonalRule::decode(fractional.encoded()), fractional);
    EXPECT_EQ(HabitPersonalRule::decode(fractional.encoded()).validFrom, now);
}

TEST(HabitPersonalRuleTest, UnreadableRulesAreSkippedAndTheRestRead) {
    HabitPersonalRule good;
    good.conclusionCategory = "工作";
    good.scopeText = "Xcode";
    good.validFrom = good.recordedAt = at("2026-01-01T00:00:00Z");
    Json minimal = ZurevEdavePlatform::parseJson(good.encoded());
    ASSERT_FALSE(minimal.contains("naturalLanguageRule"));
    ASSERT_FALSE(minimal.contains("supportingEvidenceRefs"));
    ASSERT_FALSE(minimal.contains("createdFromCardID"));

    Json badStatus = minimal, badOrigin = minimal, badDate = minimal;
    badStatus["status"] = "paused";
    badOrigin["origin"] = "imported";
    badDate["validFrom"] = "2026-01-01T00:00:00.500Z";
    std::vector<HabitPersonalRule> read = HabitPersonalRules::decodeAll(
        {ZurevEdavePlatform::encodeJson(badStatus), good.encoded(), "{", ZurevEdavePlatform::encodeJson(badOrigin),
         ZurevEdavePlatform::encodeJson(badDate)});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], good);
    EXPECT_EQ(read[0].naturalLanguageRule, std::nullopt);
}
