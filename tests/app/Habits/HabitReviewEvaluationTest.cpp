// When a batch of question cards is due, how the model's proposals become
// stored cards and a batch, the expiry of old cards and the first opening of
// a batch: a real fact store and the loopback chat server.

#include <memory>

#include "HabitStoreTestSupport.h"
#include "app/AI/AIPromptContext.h"
#include "core/StableIdentifier.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

// Sunday evening after the weekly review hour: the week "w-2026-03-01" is due.
const Date kDue = at("2026-03-01T21:00:00Z");

std::string proposal(const std::string &topic, const std::string &first, const std::string &second) {
    return R"({"topic":")" + topic +
           R"(","observation":"你最近几个晚上都在写作","opening":"这是固定安排吗？",)"
           R"("suggestedReplies":["是的"],"evidenceRefs":[")" +
           first + R"(",")" + second + R"("]})";
}

class HabitReviewEvaluationTest : public HabitStoreTest {};

}  // namespace

TEST_F(HabitReviewEvaluationTest, AnAnswerWithoutQuestionsClosesThePeriodWithAnEmptyBatch) {
    storeWritingEvidence();
    server.enqueueAnswer(R"({"conversations":[]})");
    evaluate(kDue);
    ASSERT_EQ(server.chatRequests().size(), 1u);
    HabitReviewStore &habits = store();
    ASSERT_EQ(habits.batches().size(), 1u);
    const HabitReviewBatch &batch = habits.batches()[0];
    EXPECT_EQ(batch.id, ZurevEdaveCore::TavikStableIdentifier::uuid("habit-review-batch", "w-2026-03-01"));
    EXPECT_EQ(batch.periodKey, "w-2026-03-01");
    EXPECT_TRUE(batch.cardIDs.empty());
    EXPECT_EQ(batch.introTitle, "我还没有发现值得打扰你的新问题");
    EXPECT_EQ(batch.introDetail, "我会继续理解每天的活动；有真正值得确认的模式时再和你聊。");
    EXPECT_EQ(batch.estimatedSeconds, 0);
    EXPECT_EQ(batch.createdAt, kDue);
    EXPECT_EQ(habits.lastEvaluatedAt(), kDue);
    EXPECT_FALSE(habits.lastError());

    evaluate(kDue.addingSeconds(60));
    EXPECT_EQ(server.chatRequests().size(), 1u) << "the period already has its batch";
    EXPECT_EQ(reopen().batches().size(), 1u);
}

TEST_F(HabitReviewEvaluationTest, ProposalsBecomeCardsWithStableIdsStoredBeforeTheirBatch) {
    storeWritingEvidence();
    // The second proposal asks the same question (same topic in other case,
    // same references): one card, the first.
    server.enqueueAnswer(R"({"conversations":[)" + proposal("Evening 写作", raw(20), raw(22)) + "," +
                         proposal("evening 写作", raw(22), raw(20)) + "]}");
    evaluate(kDue);
    ASSERT_EQ(server.chatRequests().size(), 1u);
    const auto request = server.chatRequests()[0];
    EXPECT_DOUBLE_EQ(request.temperature, 0.35);
    EXPECT_EQ(request.maxTokens, 2400);
    EXPECT_NE(request.content("user").find("近期相关回顾：\n暂无"), std::string::npos);
    EXPECT_NE(request.content("user").find("2026-02-22 当天概览：2026-02-22 的概览"), std::string::npos);

    HabitReviewStore &habits = store();
    ASSERT_EQ(habits.cards().size(), 1u);
    const HabitReviewCard &card = habits.cards()[0];
    const std::string dedupKey = "ai:" + AIPromptContext::stableDigest("evening 写作") + "|" + raw(20) + "|" + raw(22);
    EXPECT_EQ(card.dedupKey, dedupKey);
    EXPECT_EQ(card.id, ZurevEdaveCore::TavikStableIdentifier::uuid("habit-review-card", "w-2026-03-01|" + dedupKey));
    EXPECT_EQ(card.status, HabitCardStatus::bundled);
    EXPECT_EQ(card.question, "这是固定安排吗？");
    ASSERT_EQ(card.evidence.size(), 2u);
    EXPECT_EQ(card.evidence[0].footnote, "来自 2 个不同日期：2026-02-20、2026-02-22");
    ASSERT_TRUE(card.contextExamples);
    ASSERT_EQ(card.contextExamples->size(), 2u);
    EXPECT_EQ((*card.contextExamples)[0].dateText, "2/20");
    EXPECT_EQ(card.modelName, "test-model");
    ASSERT_EQ(habits.batches().size(), 1u);
    EXPECT_EQ(habits.batches()[0].cardIDs, std::vector<Uuid>{card.id});
    EXPECT_EQ(habits.batches()[0].introTitle, "我最近留意到一些和你有关的事");
    EXPECT_EQ(habits.batches()[0].estimatedSeconds, 30);
    EXPECT_EQ(habits.pendingCards().size(), 1u);

    const std::vector<HabitReviewCard> cards = habits.cards();
    const std::vector<HabitReviewBatch> batches = habits.batches();
    HabitReviewStore &reopened = reopen();
    EXPECT_EQ(reopened.cards(), cards);
    EXPECT_EQ(reopened.batches(), batches);
}

TEST_F(HabitReviewEvaluationTest, WhatStopsAnEvaluationAndWhatItReports) {
    struct Case {
        const char *name;
        bool evidence;
        bool configured;
        std::optional<std::string> answer;
        std::size_t requests;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"unreadable answer", true, true, "我觉得你最近挺忙的。", 1, "暂时无法整理习惯回顾；已有记录仍保留。"},
        {"unverified answer", true, true, "[未核验的 AI 结果] 无法核对", 1, "暂时无法整理习惯回顾；已有记录仍保留。"},
        {"no model", true, false, std::nullopt, 0, "连接并验证 AI 模型后，习惯回顾才能理解跨天活动。"},
        {"too little evidence", false, true, std::nullopt, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.evidence) storeWritingEvidence();
        if (!c.configured) disconnectModel();
        if (c.answer) server.enqueueAnswer(*c.answer);
        const std::size_t before = server.chatRequests().size();
        evaluate(kDue);
        EXPECT_EQ(server.chatRequests().size() - before, c.requests);
        EXPECT_EQ(store().lastError(), c.error);
        EXPECT_TRUE(store().batches().empty());
        EXPECT_FALSE(store().lastEvaluatedAt());
    }
}

TEST_F(HabitReviewEvaluationTest, OnlyADueCadenceAsksTheModel) {
    struct Case {
        HabitReviewCadence cadence;
        Date now;
        bool manual;
        bool asks;
        const char *periodKey;
    };
    const std::vector<Case> cases = {
        {HabitReviewCadence::weekly, at("2026-03-01T19:59:59Z"), true, false, ""},
        {HabitReviewCadence::weekly, at("2026-03-01T20:00:00Z"), false, true, "w-2026-03-01"},
        {HabitReviewCadence::monthly, at("2026-02-28T20:00:00Z"), false, true, "m-2026-02"},
        {HabitReviewCadence::manual, kDue, false, false, ""},
        {HabitReviewCadence::manual, kDue, true, true, "manual-2026-03-01"},
        {HabitReviewCadence::smart, kDue, false, true, "smart-2026-03-01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(toString(c.cadence)) + " " + ZurevEdavePlatform::iso8601(c.now));
        TearDown();
        SetUp();
        storeWritingEvidence();
        store().setCadence(c.cadence);
        server.setAnswerer([](const CapturedChat &) { return std::string(R"({"conversations":[]})"); });
        const std::size_t before = server.chatRequests().size();
        evaluate(c.now, c.manual);
        EXPECT_EQ(server.chatRequests().size() - before, c.asks ? 1u : 0u);
        if (c.asks) {
            ASSERT_EQ(store().batches().size(), 1u);
            EXPECT_EQ(store().batches()[0].periodKey, c.periodKey);
            EXPECT_EQ(store().batches()[0].cadence, c.cadence);
        }
    }
}

TEST_F(HabitReviewEvaluationTest, SmartCadenceWaitsSevenDaysAfterTheNewestBatch) {
    storeWritingEvidence();
    store().setCadence(HabitReviewCadence::smart);
    for (const char *created : {"2026-02-23T21:00:01Z", "2026-03-02T00:00:00Z"}) {
        SCOPED_TRACE(created);
        storeBatchRow(batchOf(std::string("smart-") + created, {}, at(created)));
        reopen();
        evaluate(kDue);
        EXPECT_TRUE(server.chatRequests().empty()) << "less than seven days, or a batch from the future";
    }
}

TEST_F(HabitReviewEvaluationTest, OneEvaluationAtATime) {
    storeWritingEvidence();
    server.enqueueAnswer(R"({"conversations":[]})", std::chrono::milliseconds(300));
    bool first = false;
    bool second = false;
    store().evaluateWithAIIfNeeded(assistant(), kDue, false, [&] { first = true; });
    EXPECT_TRUE(store().isEvaluating());
    store().evaluateWithAIIfNeeded(assistant(), kDue, true, [&] { second = true; });
    EXPECT_TRUE(second) << "the second call returns at once";
    EXPECT_FALSE(store().lastError()) << "and reports no failure";
    ASSERT_TRUE(spinUntil([&] { return first; }));
    EXPECT_FALSE(store().isEvaluating());
    EXPECT_EQ(server.chatRequests().size(), 1u);
    EXPECT_EQ(store().batches().size(), 1u);
    EXPECT_FALSE(store().lastError());
}

TEST_F(HabitReviewEvaluationTest, AnIncompleteBatchOfThePeriodIsTakenUpAgain) {
    storeWritingEvidence();
    HabitReviewCard lost = reviewCard("ai:lost", at("2026-02-27T10:00:00Z"));
    HabitReviewBatch earlier = batchOf("w-2026-03-01", {lost}, at("2026-02-27T09:00:00Z"));
    earlier.id = Uuid::random();
    earlier.cadence = HabitReviewCadence::everyThreeDays;
    storeBatchRow(earlier);
    EXPECT_TRUE(store().batches().empty());

    server.enqueueAnswer(R"({"conversations":[]})");
    evaluate(kDue);
    ASSERT_EQ(store().batches().size(), 1u);
    const HabitReviewBatch &batch = store().batches()[0];
    EXPECT_EQ(batch.id, earlier.id);
    EXPECT_EQ(batch.cadence, HabitReviewCadence::everyThreeDays);
    EXPECT_EQ(batch.createdAt, earlier.createdAt);
    EXPECT_TRUE(batch.cardIDs.empty());
    EXPECT_EQ(reopen().batches().size(), 1u);
}

TEST_F(HabitReviewEvaluationTest, ExpiryClosesOldAndLegacyCardsButNotReopenedOnes) {
    const Date now = at("2026-03-01T12:00:00Z");
    const Date limit = now.addingSeconds(-3'024'000);
    struct Case {
        const char *name;
        HabitReviewCard card;
        HabitCardStatus status;
        std::optional<std::string> scope;
    };
    HabitReviewCard exactly = reviewCard("ai:exactly", limit);
    HabitReviewCard older = reviewCard("ai:older", limit.addingSeconds(-1));
    HabitReviewCard answered = reviewCard("ai:answered", limit.addingSeconds(-1));
    answered.status = HabitCardStatus::answered;
    HabitReviewCard reopened = reviewCard("ai:reopened", limit.addingSeconds(-86'400));
    reopened.status = HabitCardStatus::shown;
    reopened.userReopenedAt = limit.addingSeconds(1);
    HabitReviewCard legacy = reviewCard("legacy:app", now);
    legacy.contextExamples.reset();
    HabitReviewCard reopenedLegacy = legacy;
    reopenedLegacy.id = Uuid::random();
    reopenedLegacy.status = HabitCardStatus::shown;
    reopenedLegacy.userReopenedAt = now;
    const std::vector<Case> cases = {
        {"35 days exactly", exactly, HabitCardStatus::bundled, std::nullopt},
        {"a second older", older, HabitCardStatus::expired, std::nullopt},
        {"answered", answered, HabitCardStatus::answered, std::nullopt},
        {"reopened within 35 days", reopened, HabitCardStatus::shown, std::nullopt},
        {"legacy", legacy, HabitCardStatus::expired, "旧版应用分类问题已关闭；原有确认规则仍保留。"},
        {"reopened legacy", reopenedLegacy, HabitCardStatus::shown, std::nullopt},
    };
    for (const Case &c : cases) storeCardRow(c.card, std::nullopt);
    store().setCadence(HabitReviewCadence::manual);
    evaluate(now);
    for (HabitReviewStore *habits = &store(); habits != nullptr; habits = nextLaunch())
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            auto found = std::find_if(habits->cards().begin(), habits->cards().end(),
                                      [&](const HabitReviewCard &card) { return card.id == c.card.id; });
            ASSERT_NE(found, habits->cards().end());
            EXPECT_EQ(found->status, c.status);
            EXPECT_EQ(found->answerScopeText, c.scope);
        }
    EXPECT_TRUE(server.chatRequests().empty());
}

TEST_F(HabitReviewEvaluationTest, TheFirstOpeningStampsTheBatchOnce) {
    HabitReviewCard open = reviewCard("ai:open", at("2026-02-28T10:00:00Z"));
    HabitReviewCard answered = reviewCard("ai:answered", at("2026-02-28T10:00:01Z"));
    answered.status = HabitCardStatus::answered;
    const HabitReviewBatch batch = batchOf("w-2026-03-01", {open, answered}, at("2026-02-28T09:00:00Z"));
    storeCardRow(open, batch.id);
    storeCardRow(answered, batch.id);
    storeBatchRow(batch);

    clock = at("2026-03-01T08:00:00Z");
    store().markBatchShownIfFirstOpen();
    clock = at("2026-03-02T08:00:00Z");
    store().markBatchShownIfFirstOpen();
    for (HabitReviewStore *habits = &store(); habits != nullptr; habits = nextLaunch()) {
        EXPECT_EQ(habits->currentBatch()->shownAt, at("2026-03-01T08:00:00Z"));
        EXPECT_EQ(habits->cards()[0].status, HabitCardStatus::shown);
        EXPECT_EQ(habits->cards()[1].status, HabitCardStatus::answered);
    }
}

TEST_F(HabitReviewEvaluationTest, ACardReopenedOnOneDeviceOutlivesItsExpiryOnAnother) {
    const std::filesystem::path shared = root / "shared";
    std::filesystem::create_directories(shared);
    auto a = std::make_shared<V2Store>(root / "a" / "tavik-v2.db", kHabitMacA);
    auto b = std::make_shared<V2Store>(root / "b" / "tavik-v2.db", kHabitMacB);
    ZurevEdaveCore::SyncEncryptionKey key;
    const auto sync = [&](const std::shared_ptr<V2Store> &facts) {
        ZurevEdaveCore::TavikSyncCoordinator(facts, ZurevEdaveCore::ReplicationDirectory(shared), key).synchronize();
    };
    const auto habitsOf = [&](V2Store &facts) {
        return std::make_unique<HabitReviewStore>(facts, ZurevEdavePlatform::Calendar::withTimeZone("UTC"),
                                                  [this] { return clock; });
    };

    HabitReviewCard card = reviewCard("ai:both", at("2026-01-01T10:00:00Z"));
    card.status = HabitCardStatus::shown;
    ASSERT_TRUE(
        a->upsertHabitCard(card.id, std::nullopt, card.dedupKey, "shown", HabitJson::encode(card), card.createdAt));
    sync(a);
    sync(b);
    ASSERT_EQ(habitsOf(*b)->cards().size(), 1u);

    // On A the user answers and then undoes the answer; B, not yet told,
    // expires the old card afterwards.
    card.status = HabitCardStatus::answered;
    card.answerKind = HabitAnswerKind::conversation;
    clock = at("2026-02-20T10:00:00Z");
    ASSERT_TRUE(a->upsertHabitCard(card.id, std::nullopt, card.dedupKey, "answered", HabitJson::encode(card), clock));
    habitsOf(*a)->undoAnswer(card, clock);
    clock = at("2026-03-01T12:00:00Z");
    {
        auto onB = habitsOf(*b);
        onB->expireStaleCards(clock);
        ASSERT_EQ(onB->cards()[0].status, HabitCardStatus::expired);
    }
    sync(a);
    sync(b);
    sync(a);
    for (V2Store *facts : {a.get(), b.get()}) {
        auto habits = habitsOf(*facts);
        ASSERT_EQ(habits->cards().size(), 1u);
        EXPECT_EQ(habits->cards()[0].status, HabitCardStatus::shown);
        EXPECT_EQ(habits->cards()[0].userReopenedAt, at("2026-02-20T10:00:00Z"));
    }
}

TEST_F(HabitReviewEvaluationTest, AProposedCardReplacesTheShownCardOfItsId) {
    storeWritingEvidence();
    const std::string dedupKey = "ai:" + AIPromptContext::stableDigest("写作") + "|" + raw(20) + "|" + raw(22);
    HabitReviewCard earlier = reviewCard(dedupKey, at("2026-02-27T10:00:00Z"));
    earlier.id = ZurevEdaveCore::TavikStableIdentifier::uuid("habit-review-card", "w-2026-03-01|" + dedupKey);
    earlier.status = HabitCardStatus::answered;
    storeCardRow(earlier, std::nullopt);
    ASSERT_EQ(store().cards().size(), 1u);

    server.enqueueAnswer(R"({"conversations":[)" + proposal("写作", raw(20), raw(22)) + "]}");
    evaluate(kDue);
    ASSERT_EQ(store().cards().size(), 1u);
    EXPECT_EQ(store().cards()[0].id, earlier.id);
    EXPECT_EQ(store().cards()[0].status, HabitCardStatus::bundled);
    EXPECT_EQ(reopen().cards().size(), 1u);
}
