// The model's side of the habit review: proposals over stored timeline
// digests and the next turn of a card's conversation, against the loopback
// chat server and a real fact store.

#include "app/AI/AIPromptContext.h"
#include "app/Habits/HabitStoreTestSupport.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

std::vector<std::string> fortnight() {
    std::vector<std::string> days;
    for (int day = 1; day <= 14; ++day) {
        char text[16];
        std::snprintf(text, sizeof text, "2026-03-%02d", day);
        days.push_back(text);
    }
    return days;
}

class AIHabitReviewTasksTest : public HabitStoreTest {
protected:
    // Each call with other earlier cards makes a request of its own (the same
    // input would reuse the stored answer).
    std::optional<std::vector<HabitReviewCard>> propose(const std::vector<HabitReviewCard> &previous = {}) {
        bool finished = false;
        std::optional<std::vector<HabitReviewCard>> result;
        assistant().generateHabitReviewProposals("w-2026-03-15", fortnight(), previous, [&](auto cards) {
            result = std::move(cards);
            finished = true;
        });
        EXPECT_TRUE(spinUntil([&] { return finished; }));
        return result;
    }

    std::optional<HabitAIReplyPayload> respond(const HabitReviewCard &card, const std::vector<HabitReviewTurn> &earlier,
                                               const std::string &message) {
        bool finished = false;
        std::optional<HabitAIReplyPayload> result;
        assistant().respondToHabitReview(card, earlier, message, [&](auto reply) {
            result = std::move(reply);
            finished = true;
        });
        EXPECT_TRUE(spinUntil([&] { return finished; }));
        return result;
    }

    static std::string answer(const std::string &topic, const std::vector<std::string> &references) {
        std::string list;
        for (const auto &reference : references) list += (list.empty() ? "\"" : ",\"") + reference + "\"";
        return R"({"conversations":[{"topic":")" + topic +
               R"(","observation":"你常在晚上写作","opening":"这是固定安排吗？","suggestedReplies":[],"evidenceRefs":[)" +
               list + "]}]}";
    }
};

}  // namespace

TEST_F(AIHabitReviewTasksTest, NothingIsSentWithoutAModelThreeDigestsOrCitedDays) {
    struct Case {
        const char *name;
        bool configured;
        int digests;
        bool cited;
        bool someResult;
    };
    const std::vector<Case> cases = {
        {"no model", false, 3, true, false},
        {"two digests", true, 2, true, false},
        {"three digests without references", true, 3, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (!c.configured) disconnectModel();
        for (int day = 1; day <= c.digests; ++day)
            storeDigest("2026-03-0" + std::to_string(day),
                        {segment("写作", c.cited ? std::vector<std::string>{raw(day)} : std::vector<std::string>{})});
        const std::size_t before = server.chatRequests().size();
        const auto result = propose();
        EXPECT_EQ(server.chatRequests().size(), before);
        EXPECT_EQ(result.has_value(), c.someResult);
        if (result) {
            EXPECT_TRUE(result->empty());
        }
    }
}

TEST_F(AIHabitReviewTasksTest, TheProposalPromptSpreadsLongDaysAndListsEarlierCards) {
    // 13 segments on 03-01: the first eleven and the last are shown.
    std::vector<TimelineDigestSegment> busy;
    for (int i = 0; i < 13; ++i) {
        const Date start = at("2026-03-01T08:00:00Z").addingSeconds(i * 1800.0);
        busy.push_back(segment("片段" + std::to_string(i), {raw(100 + i)}, start));
        busy.back().end = start.addingSeconds(1200);
    }
    storeDigest("2026-03-01", busy);
    TimelineDigestSegment untimed = segment("无时间", {raw(2)});
    TimelineDigestSegment started = segment("只有开始", {raw(3)}, at("2026-03-02T09:00:00Z"));
    storeDigest("2026-03-02", {started, untimed});
    storeDigest("2026-03-03", {segment("写作", {raw(4)}, at("2026-03-03T21:00:00Z"))});

    HabitReviewCard skipped = reviewCard("ai:skipped", at("2026-02-20T10:00:00Z"));
    skipped.status = HabitCardStatus::skipped;
    skipped.conversation =
        std::vector<HabitReviewTurn>{{Uuid::random(), HabitReviewTurn::Role::assistant, "最早", clock},
                                     {Uuid::random(), HabitReviewTurn::Role::assistant, "问你", clock},
                                     {Uuid::random(), HabitReviewTurn::Role::user, "不是", clock}};
    server.enqueueAnswer(R"({"conversations":[]})");
    const auto result = propose({skipped});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    ASSERT_EQ(server.chatRequests().size(), 1u);
    const auto request = server.chatRequests()[0];
    const std::string prompt = request.content("user");
    EXPECT_TRUE(request.content("system").starts_with("你是有记忆、细心而克制的个人管家。"));
    EXPECT_DOUBLE_EQ(request.temperature, 0.35);
    EXPECT_EQ(request.maxTokens, 2400);
    for (int i : {0, 10, 12}) EXPECT_NE(prompt.find("片段" + std::to_string(i) + "："), std::string::npos) << i;
    EXPECT_EQ(prompt.find("片段11："), std::string::npos);
    EXPECT_NE(prompt.find("2026-03-02 当天概览：2026-03-02 的概览\n  - 时间未记录 · 无时间：无时间的摘要 · evidence=" +
                          raw(2) + "\n  - 2026-03-02 09:00 · 只有开始："),
              std::string::npos)
        << prompt;
    EXPECT_NE(prompt.find("  - 2026-03-01 08:00–"), std::string::npos) << "start and end joined by a dash";
    EXPECT_NE(prompt.find("近期相关回顾：\n- 用户暂缓：最近几个晚上都在家写作。 · 晚上在家写作是固定安排吗？ · "
                          "assistant：问你 / user：不是"),
              std::string::npos)
        << prompt;
    EXPECT_NE(prompt.find("最近 14 个完整本地日的 AI 时间线理解"), std::string::npos);
    EXPECT_NE(prompt.find("用户已确认的个人规则：\n无已确认的个人规则。"), std::string::npos);
}

TEST_F(AIHabitReviewTasksTest, AProposalBecomesACardOnlyWhenItSpansTwoDaysAndTwoMoments) {
    // raw(1) is cited on 03-02 and again on 03-05: it belongs to 03-02.
    storeDigest("2026-03-02", {segment("早写作", {raw(1)}, at("2026-03-02T21:00:00Z"))});
    storeDigest("2026-03-03", {segment("写作三", {raw(3)}), segment("读书三", {raw(33)})});
    storeDigest("2026-03-04", {segment("写作四", {raw(4)})});
    storeDigest("2026-03-05", {segment("又写作", {raw(1), raw(5)}), segment("写作五", {raw(5)})});

    struct Case {
        const char *name;
        std::vector<std::string> references;
        std::size_t examples;
    };
    const std::vector<Case> cases = {
        {"one day only", {raw(3), raw(33)}, 0},
        {"the earliest day of a reference counts", {raw(1), raw(4)}, 3},
        {"five moments keep the first three by day", {raw(1), raw(3), raw(4), raw(5)}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueueAnswer(answer("Evening Writing", c.references));
        HabitReviewCard earlier = reviewCard("ai:earlier", at("2026-02-01T10:00:00Z"));
        earlier.answerScopeText = c.name;
        const auto cards = propose({earlier});
        ASSERT_TRUE(cards);
        ASSERT_EQ(cards->size(), c.examples > 0 ? 1u : 0u);
        if (c.examples == 0) continue;
        const HabitReviewCard &card = (*cards)[0];
        ASSERT_EQ(card.contextExamples->size(), c.examples);
        std::vector<std::string> days;
        for (const auto &example : *card.contextExamples) days.push_back(example.dayKey);
        EXPECT_TRUE(std::is_sorted(days.begin(), days.end()));
        EXPECT_EQ(days.front(), "2026-03-02");
        EXPECT_EQ((*card.contextExamples)[0].dateText, "3/2");
        EXPECT_EQ((*card.contextExamples)[0].timeText, "2026-03-02 21:00");
        EXPECT_EQ((*card.contextExamples)[0].evidenceRefs, std::vector<std::string>{raw(1)});
        std::vector<std::string> sorted = c.references;
        std::sort(sorted.begin(), sorted.end());
        std::string joined;
        for (const auto &reference : sorted) joined += "|" + reference;
        EXPECT_EQ(card.dedupKey, "ai:" + AIPromptContext::stableDigest("evening writing") + joined);
        EXPECT_EQ(card.evidence[0].title, "我留意到");
        EXPECT_EQ(card.evidence[1].headline, "这些记录不能替你决定当时的目的");
        EXPECT_EQ(card.conversation, std::vector<HabitReviewTurn>{});
        EXPECT_EQ(card.modelName, "test-model");
        EXPECT_FALSE(card.placeKey);
    }
}

TEST_F(AIHabitReviewTasksTest, AReplySendsTheLatestTurnsUnderAKeyOfItsTurnNumber) {
    HabitReviewCard card = reviewCard("ai:evening", at("2026-02-28T10:00:00Z"));
    std::vector<HabitReviewTurn> earlier;
    for (int i = 1; i <= 15; ++i)
        earlier.push_back({Uuid::random(), i % 2 ? HabitReviewTurn::Role::user : HabitReviewTurn::Role::assistant,
                           "第" + std::to_string(i) + "句", clock});
    server.enqueueAnswer(R"(好的 {"reply":"  我明白了  ","suggestedReplies":[" ","好的","","a","b","c"],)"
                         R"("ruleSuggestion":null,"resolved":false})");
    const auto reply = respond(card, earlier, "新的一句");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->reply, "我明白了");
    EXPECT_EQ(reply->suggestedReplies, (std::vector<std::string>{"好的", "a", "b", "c"}));
    ASSERT_EQ(server.chatRequests().size(), 1u);
    const auto request = server.chatRequests()[0];
    const std::string prompt = request.content("user");
    EXPECT_DOUBLE_EQ(request.temperature, 0.45);
    EXPECT_EQ(request.maxTokens, 1200);
    EXPECT_EQ(prompt.find("第4句"), std::string::npos);
    EXPECT_NE(prompt.find("本轮对话：\n用户：第5句\n你：第6句"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("用户：第15句\n用户：新的一句\n\n用户已确认的其他个人规则："), std::string::npos);
    EXPECT_NE(prompt.find("- 2026-02-20 2026-02-20 21:00 · 写作：在家写小说 · evidence=raw:"), std::string::npos);
    EXPECT_TRUE(prompt.ends_with("resolved 表示这段交流已经可以结束，不代表长期规则已获确认。"));
    EXPECT_TRUE(facts().latestAnalysisRun("habitReview|conversation|" + card.id.uuidString() + "|16"))
        << "stored under the turn number, archived over the examples' days";
}

TEST_F(AIHabitReviewTasksTest, AReplyToACardWithoutMomentsOrAnswerIsNothing) {
    HabitReviewCard card = reviewCard("legacy", at("2026-02-28T10:00:00Z"));
    card.contextExamples.reset();
    server.enqueueAnswer(R"({"reply":"   ","suggestedReplies":[],"resolved":true})");
    EXPECT_FALSE(respond(card, {}, "你好"));
    const std::string prompt = server.chatRequests().at(0).content("user");
    EXPECT_NE(prompt.find("支持该观察的时间线例子：\n无额外片段摘要"), std::string::npos);
    EXPECT_FALSE(assistant().state(AITask::habitReview)->isArchived);

    disconnectModel();
    ai.reset();
    EXPECT_FALSE(respond(card, {}, "你好"));
    EXPECT_EQ(server.chatRequests().size(), 1u);
}
