// A card's conversation with the model, saving its suggested rule, retiring
// rules and undoing answers: a real fact store and the loopback chat server.

#include <sqlite3.h>

#include "HabitStoreTestSupport.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class HabitReviewConversationsTest : public HabitStoreTest {
protected:
    // One open card in the current batch, as the page shows it.
    HabitReviewCard openCard() {
        HabitReviewCard card = reviewCard("ai:evening", at("2026-02-28T10:00:00Z"));
        card.status = HabitCardStatus::shown;
        const HabitReviewBatch batch = batchOf("w-2026-03-01", {card}, at("2026-02-28T09:00:00Z"));
        storeCardRow(card, batch.id);
        storeBatchRow(batch);
        return reopen().cards().at(0);
    }
    const HabitReviewCard &published() { return store().cards().at(0); }
    void execute(const char *sql) {
        ASSERT_EQ(sqlite3_exec(facts().db(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
};

}  // namespace

TEST_F(HabitReviewConversationsTest, WithoutAModelTheTrimmedTurnIsKeptAndTheCardTakesMessagesAgain) {
    const HabitReviewCard card = openCard();
    disconnectModel();
    send("  在家写作  ", card, kNow);
    EXPECT_TRUE(server.chatRequests().empty());
    EXPECT_EQ(store().lastError(), "需要连接已验证的 AI 模型才能继续这段交流。");
    EXPECT_TRUE(store().respondingCardIDs().empty());
    for (HabitReviewStore *habits = &store(); habits != nullptr; habits = nextLaunch()) {
        const HabitReviewCard &kept = habits->cards().at(0);
        ASSERT_EQ(kept.conversation->size(), 1u);
        EXPECT_EQ((*kept.conversation)[0].text, "在家写作");
        EXPECT_EQ((*kept.conversation)[0].role, HabitReviewTurn::Role::user);
        EXPECT_EQ((*kept.conversation)[0].createdAt, kNow);
        EXPECT_TRUE(kept.isPending());
    }
}

TEST_F(HabitReviewConversationsTest, BlankMessagesAndAnsweredCardsChangeNothing) {
    HabitReviewCard card = openCard();
    send(" \n\t ", card, kNow);
    card.status = HabitCardStatus::answered;
    send("你好", card, kNow);
    EXPECT_TRUE(server.chatRequests().empty());
    EXPECT_TRUE(published().conversation->empty());
    EXPECT_FALSE(store().lastError());
}

TEST_F(HabitReviewConversationsTest, AResolvedReplyWithoutRuleAnswersTheCardAtTheTimeOfTheReply) {
    const HabitReviewCard card = openCard();
    server.enqueueAnswer(replyJSON("明白了，谢谢你的补充。", "null", true));
    clock = at("2026-03-01T12:00:30Z");
    send("在家写作", card, kNow);
    ASSERT_EQ(server.chatRequests().size(), 1u);
    const auto request = server.chatRequests()[0];
    EXPECT_DOUBLE_EQ(request.temperature, 0.45);
    EXPECT_EQ(request.maxTokens, 1200);
    EXPECT_EQ(occurrences(request.content("user"), "用户：在家写作"), 1u)
        << "the earlier turns go without the new one, which the prompt adds once";
    EXPECT_NE(request.content("user").find("本轮对话：\n用户：在家写作"), std::string::npos);

    for (HabitReviewStore *habits = &store(); habits != nullptr; habits = nextLaunch()) {
        const HabitReviewCard &answered = habits->cards().at(0);
        EXPECT_EQ(answered.status, HabitCardStatus::answered);
        EXPECT_EQ(answered.answerKind, HabitAnswerKind::conversation);
        EXPECT_EQ(answered.answerScopeText, "这段交流已整理；你可以随时撤销或继续补充。");
        EXPECT_EQ(answered.answeredAt, clock);
        EXPECT_EQ(answered.conversationResolved, true);
        EXPECT_EQ(answered.suggestedReplies, std::vector<std::string>{}) << "an empty list clears the old replies";
        ASSERT_EQ(answered.conversation->size(), 2u);
        EXPECT_EQ((*answered.conversation)[0].createdAt, kNow);
        EXPECT_EQ((*answered.conversation)[1].role, HabitReviewTurn::Role::assistant);
        EXPECT_EQ((*answered.conversation)[1].text, "明白了，谢谢你的补充。");
        EXPECT_EQ((*answered.conversation)[1].createdAt, clock);
    }
    EXPECT_FALSE(store().lastError());
}

TEST_F(HabitReviewConversationsTest, AnAcceptedRuleIsRememberedAndUndoingRetiresIt) {
    const HabitReviewCard card = openCard();
    server.enqueueAnswer(replyJSON("好的，我记下了。", R"("  晚上在家写作都算创作  ")", true, R"(["还有周末"])"));
    send("以后晚上在家写作都算创作", card, kNow);
    const HabitReviewCard suggested = published();
    EXPECT_TRUE(suggested.isPending()) << "a suggestion waits for the user to save it";
    EXPECT_EQ(suggested.ruleSuggestion, "晚上在家写作都算创作");
    EXPECT_EQ(suggested.suggestedReplies, std::vector<std::string>{"还有周末"});

    const Date accepted = at("2026-03-01T12:05:00Z");
    store().acceptRuleSuggestion(suggested, accepted);
    ASSERT_EQ(store().rules().size(), 1u);
    const HabitPersonalRule rule = store().rules()[0];
    EXPECT_EQ(rule.naturalLanguageRule, "晚上在家写作都算创作");
    EXPECT_EQ(rule.createdFromCardID, card.id);
    EXPECT_EQ(rule.supportingExampleKeys.size(), 2u);
    for (HabitReviewStore *habits = &store(); habits != nullptr; habits = nextLaunch()) {
        EXPECT_EQ(habits->rules(), std::vector<HabitPersonalRule>{rule});
        const HabitReviewCard &answered = habits->cards().at(0);
        EXPECT_EQ(answered.status, HabitCardStatus::answered);
        EXPECT_EQ(answered.answerKind, HabitAnswerKind::longTermRule);
        EXPECT_EQ(answered.answerScopeText, "已记住：晚上在家写作都算创作");
        EXPECT_EQ(answered.createdRuleID, rule.id);
        EXPECT_EQ(answered.answeredAt, accepted);
    }

    const Date undone = at("2026-03-02T08:00:00Z");
    store().undoAnswer(published(), undone);
    for (HabitReviewStore *habits = &store(); habits != nullptr; habits = nextLaunch()) {
        const HabitReviewCard &reopened = habits->cards().at(0);
        EXPECT_EQ(reopened.status, HabitCardStatus::shown);
        EXPECT_EQ(reopened.userReopenedAt, undone);
        EXPECT_FALSE(reopened.answeredAt);
        EXPECT_FALSE(reopened.answerKind);
        EXPECT_FALSE(reopened.answerScopeText);
        EXPECT_FALSE(reopened.createdRuleID);
        EXPECT_EQ(reopened.conversation->size(), 2u) << "the conversation stays";
        EXPECT_EQ(reopened.ruleSuggestion, "晚上在家写作都算创作");
        EXPECT_EQ(habits->rules().at(0).status, HabitPersonalRule::Status::retired);
        EXPECT_EQ(habits->rules().at(0).validTo, undone);
    }

    // Retiring an already retired rule keeps its first end.
    store().retireRule(store().rules()[0], at("2026-03-03T08:00:00Z"));
    EXPECT_EQ(reopen().rules().at(0).validTo, undone);
}

TEST_F(HabitReviewConversationsTest, ABlankSuggestionKeepsTheCardOpenAndCannotBeSaved) {
    const HabitReviewCard card = openCard();
    server.enqueueAnswer(replyJSON("嗯。", R"("   ")", true));
    send("就这样", card, kNow);
    EXPECT_TRUE(published().isPending());
    EXPECT_EQ(published().ruleSuggestion, "");
    store().acceptRuleSuggestion(published(), kNow);
    EXPECT_TRUE(store().rules().empty());
    EXPECT_TRUE(published().isPending());
}

TEST_F(HabitReviewConversationsTest, ARuleThatCannotBeStoredIsNotReportedAsRemembered) {
    const HabitReviewCard card = openCard();
    server.enqueueAnswer(replyJSON("好的。", R"("晚上写作算创作")", false));
    send("以后都这样", card, kNow);
    execute("DROP TABLE habit_rules");
    store().acceptRuleSuggestion(published(), kNow);
    ASSERT_TRUE(store().lastError());
    EXPECT_NE(store().lastError()->find("habit_rules"), std::string::npos) << *store().lastError();
    EXPECT_TRUE(store().rules().empty());
    EXPECT_TRUE(published().isPending());
    EXPECT_FALSE(published().answerScopeText);
    EXPECT_TRUE(reopen().cards().at(0).isPending());
}

TEST_F(HabitReviewConversationsTest, ATurnThatCannotBeStoredIsNotSent) {
    const HabitReviewCard card = openCard();
    execute("DROP TABLE habit_cards");
    send("在家写作", card, kNow);
    EXPECT_TRUE(server.chatRequests().empty());
    ASSERT_TRUE(store().lastError());
    EXPECT_NE(store().lastError()->find("habit_cards"), std::string::npos) << *store().lastError();
    EXPECT_TRUE(store().respondingCardIDs().empty());
    EXPECT_TRUE(published().conversation->empty());
}

TEST_F(HabitReviewConversationsTest, OneReplyAwaitedPerCardAndAnErrorClearedBeforeTheTurnIsStored) {
    const HabitReviewCard card = openCard();
    disconnectModel();
    send("第一次", card, kNow);
    ASSERT_TRUE(store().lastError());
    connectModel();
    ai.reset();

    server.enqueueAnswer(replyJSON("我在听。", "null", false), std::chrono::milliseconds(300));
    bool finished = false;
    store().sendMessage("第二次", published(), assistant(), kNow, [&] { finished = true; });
    EXPECT_FALSE(store().lastError()) << "cleared once the turn is stored";
    EXPECT_TRUE(store().respondingCardIDs().contains(card.id));
    bool dropped = false;
    store().sendMessage("第三次", published(), assistant(), kNow, [&] { dropped = true; });
    EXPECT_TRUE(dropped);
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_EQ(server.chatRequests().size(), 1u);
    std::vector<std::string> texts;
    for (const auto &turn : *published().conversation) texts.push_back(turn.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"第一次", "第二次", "我在听。"}));
    EXPECT_TRUE(store().respondingCardIDs().empty());
}

TEST_F(HabitReviewConversationsTest, AReplyToACardAnsweredMeanwhileIsDropped) {
    const HabitReviewCard card = openCard();
    server.enqueueAnswer(replyJSON("好的。", R"("晚上写作算创作")", false));
    send("以后都这样", card, kNow);
    server.enqueueAnswer(replyJSON("还有别的吗？", "null", false), std::chrono::milliseconds(300));
    bool finished = false;
    store().sendMessage("补充一句", published(), assistant(), kNow, [&] { finished = true; });
    store().acceptRuleSuggestion(published(), kNow);
    EXPECT_EQ(published().status, HabitCardStatus::answered);
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_EQ(published().conversation->size(), 3u) << "the late reply is not added";
    EXPECT_EQ(published().status, HabitCardStatus::answered);
    EXPECT_EQ(reopen().cards().at(0).conversation->back().text, "补充一句");
}

TEST_F(HabitReviewConversationsTest, AFailedRequestKeepsTheTurnWithTheRetryText) {
    const HabitReviewCard card = openCard();
    server.enqueueAnswer("这不是 JSON");
    send("在家写作", card, kNow);
    EXPECT_EQ(store().lastError(), "刚才没能接上这段交流，内容已保留，可以稍后重试。");
    EXPECT_EQ(reopen().cards().at(0).conversation->size(), 1u);
    EXPECT_TRUE(store().respondingCardIDs().empty());
}
