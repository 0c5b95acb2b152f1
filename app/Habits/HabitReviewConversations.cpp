// The user's actions on cards and rules: a turn of a card's conversation,
// saving the suggested rule, retiring a rule and undoing an answer.

#include <algorithm>

#include <QPointer>

#include "app/AI/AIAssistantStore.h"
#include "app/Habits/HabitReviewStore.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

void HabitReviewStore::sendMessage(const std::string &text, const HabitReviewCard &card, AIAssistantStore &ai, Date now,
                                   std::function<void()> done) {
    const auto finish = [&done] {
        if (done) done();
    };
    const std::string message = ZurevEdavePlatform::Text::trimmed(text);
    if (message.empty() || !card.isPending() || respondingCardIDs_.contains(card.id)) return finish();
    const HabitReviewCard *current = currentCard(card.id);
    if (current == nullptr) return finish();

    HabitReviewCard updated = *current;
    const std::vector<HabitReviewTurn> earlier = updated.conversation.value_or(std::vector<HabitReviewTurn>{});
    HabitReviewTurn turn;
    turn.role = HabitReviewTurn::Role::user;
    turn.text = message;
    turn.createdAt = now;
    std::vector<HabitReviewTurn> turns = earlier;
    turns.push_back(turn);
    updated.conversation = std::move(turns);

    // The user's words are stored before the model is asked; a turn that
    // could not be stored is not sent.
    lastError_.reset();
    if (!persistCard(updated, owningBatchID(updated.id))) {
        publish();
        return finish();
    }
    *currentCard(card.id) = updated;
    respondingCardIDs_.insert(card.id);
    publish();

    QPointer<HabitReviewStore> self(this);
    QPointer<AIAssistantStore> service(&ai);
    ai.respondToHabitReview(
        updated, earlier, message,
        [self, service, id = card.id, done = std::move(done)](std::optional<HabitAIReplyPayload> reply) {
            if (!self) return;
            self->handleReply(id, service && service->isConfigured(), reply);
            if (done) done();
        });
}

void HabitReviewStore::handleReply(const Uuid &cardID, bool configured,
                                   const std::optional<HabitAIReplyPayload> &reply) {
    const auto release = [&] {
        respondingCardIDs_.erase(cardID);
        publish();
    };
    if (!reply) {
        lastError_ = std::string(configured ? replyFailedText : replyNeedsModelText);
        return release();
    }
    // The lists may have been replaced during the wait: the reply goes to the
    // card as it is now, and only while it still waits for an answer.
    const HabitReviewCard *current = currentCard(cardID);
    if (current == nullptr || !current->isPending()) return release();

    HabitReviewCard updated = *current;
    const Date handledAt = currentTime();
    HabitReviewTurn turn;
    turn.role = HabitReviewTurn::Role::assistant;
    turn.text = reply->reply;
    turn.createdAt = handledAt;
    if (!updated.conversation) updated.conversation.emplace();
    updated.conversation->push_back(turn);
    updated.suggestedReplies = reply->suggestedReplies;
    updated.ruleSuggestion = reply->ruleSuggestion;
    updated.conversationResolved = reply->resolved;
    if (reply->resolved && !reply->ruleSuggestion) {
        updated.answerKind = HabitAnswerKind::conversation;
        updated.status = HabitCardStatus::answered;
        updated.answeredAt = handledAt;
        updated.answerScopeText = std::string(conversationClosedText);
    }
    lastError_.reset();
    storeCard(updated);
    release();
}

void HabitReviewStore::acceptRuleSuggestion(const HabitReviewCard &card, Date now) {
    if (!card.isPending() || !card.ruleSuggestion) return;
    const std::string ruleText = ZurevEdavePlatform::Text::trimmed(*card.ruleSuggestion);
    if (ruleText.empty()) return;
    const HabitReviewCard *current = currentCard(card.id);
    if (current == nullptr) return;

    const HabitPersonalRule rule = HabitPersonalRule::fromAcceptedSuggestion(card, ruleText, now);
    // A rule that is not stored would vanish at the next load: the card is
    // not answered with it and the error stays.
    if (!persistRule(rule)) {
        publish();
        return;
    }
    rules_.push_back(rule);

    HabitReviewCard updated = *current;
    updated.createdRuleID = rule.id;
    updated.answerKind = HabitAnswerKind::longTermRule;
    updated.answerScopeText = std::string(rememberedPrefix) + ruleText;
    updated.status = HabitCardStatus::answered;
    updated.answeredAt = now;
    lastError_.reset();
    storeCard(updated);
    publish();
}

void HabitReviewStore::retireRule(const HabitPersonalRule &rule, Date now) {
    auto found = std::find_if(rules_.begin(), rules_.end(), [&](const auto &held) { return held.id == rule.id; });
    if (found == rules_.end() || found->status != HabitPersonalRule::Status::active) return;
    *found = found->retired(now);
    persistRule(*found);
    publish();
}

void HabitReviewStore::undoAnswer(const HabitReviewCard &card, Date now) {
    if (card.isPending()) return;
    const HabitReviewCard *current = currentCard(card.id);
    if (current == nullptr) return;
    HabitReviewCard updated = *current;
    if (updated.createdRuleID) {
        auto found = std::find_if(rules_.begin(), rules_.end(),
                                  [&](const auto &held) { return held.id == *updated.createdRuleID; });
        if (found != rules_.end()) {
            *found = found->retired(now);
            persistRule(*found);
        }
    }
    updated.status = HabitCardStatus::shown;
    updated.userReopenedAt = now;
    updated.answeredAt.reset();
    updated.answerKind.reset();
    updated.answerScopeText.reset();
    updated.createdRuleID.reset();
    updated.markedExampleKeys.clear();
    storeCard(updated);
    publish();
}

}  // namespace ZurevEdaveMac
