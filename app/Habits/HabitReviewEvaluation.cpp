// When a new batch of question cards is due and how the model's proposals
// become stored cards and a stored batch; the expiry of old cards; the first
// opening of a batch.

#include <algorithm>
#include <set>

#include <QPointer>

#include "app/AI/AIAssistantStore.h"
#include "app/Habits/HabitReviewStore.h"
#include "app/Models/ZazarData.h"
#include "core/StableIdentifier.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::CalendarComponent;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

constexpr std::string_view cardNamespace = "habit-review-card";
constexpr std::string_view batchNamespace = "habit-review-batch";

}  // namespace

void HabitReviewStore::evaluateWithAIIfNeeded(AIAssistantStore &ai, Date now, bool allowManualGeneration,
                                              std::function<void()> done) {
    const auto finish = [&done] {
        if (done) done();
    };
    // The shell's activation and the page's showing both start evaluations;
    // a second one while the first waits would store the batch twice.
    if (isEvaluating_) return finish();
    expireStaleCards(now);
    expireLegacyPendingCards();
    if (!pendingCards().empty()) return finish();

    switch (cadence_) {
        case HabitReviewCadence::everyThreeDays:
        case HabitReviewCadence::weekly:
        case HabitReviewCadence::monthly:
            if (now < HabitReviewCadences::currentPeriod(cadence_, now, timePreset_, calendar_).due) return finish();
            break;
        case HabitReviewCadence::smart:
            if (auto interval = lastBatchIntervalDays(now); interval && *interval < smartMinimumGapDays)
                return finish();
            break;
        case HabitReviewCadence::manual:
            if (!allowManualGeneration) return finish();
            break;
    }

    const std::string periodKey = HabitReviewCadences::currentPeriod(cadence_, now, timePreset_, calendar_).key;
    if (std::any_of(batches_.begin(), batches_.end(),
                    [&](const HabitReviewBatch &batch) { return batch.periodKey == periodKey; }))
        return finish();
    std::optional<HabitReviewBatch> reusable;
    if (auto found = incompleteBatchesByPeriod_.find(periodKey); found != incompleteBatchesByPeriod_.end())
        reusable = found->second;

    // The 14 whole days before today, oldest first.
    const std::optional<Date> windowStart =
        calendar_.dateByAdding(CalendarComponent::day, -evidenceWindowDays, calendar_.startOfDay(now));
    if (!windowStart) return finish();
    std::vector<std::string> dayKeys;
    const auto formatter = ZazarEntry::dateFormatter();
    for (int i = 0; i < evidenceWindowDays; ++i)
        if (auto day = calendar_.dateByAdding(CalendarComponent::day, i, *windowStart))
            dayKeys.push_back(formatter.string(*day));

    if (!ai.hasEnoughHabitEvidence(dayKeys)) {
        lastError_.reset();
        publish();
        return finish();
    }

    isEvaluating_ = true;
    publish();
    QPointer<HabitReviewStore> self(this);
    QPointer<AIAssistantStore> service(&ai);
    ai.generateHabitReviewProposals(periodKey, dayKeys, cards_,
                                    [self, service, now, periodKey, reusable,
                                     done = std::move(done)](std::optional<std::vector<HabitReviewCard>> proposals) {
                                        if (!self) return;
                                        self->isEvaluating_ = false;
                                        if (service)
                                            self->finishEvaluation(*service, now, periodKey, reusable,
                                                                   std::move(proposals));
                                        self->publish();
                                        if (done) done();
                                    });
}

void HabitReviewStore::finishEvaluation(AIAssistantStore &ai, Date now, const std::string &periodKey,
                                        const std::optional<HabitReviewBatch> &reusable,
                                        std::optional<std::vector<HabitReviewCard>> proposals) {
    if (!proposals) {
        lastError_ = std::string(ai.isConfigured() ? noAnswerText : notConnectedText);
        return;
    }
    // Stable ids, so every device names the same question of a period alike;
    // two proposals of one question make one card (the first).
    std::vector<HabitReviewCard> newCards;
    std::set<Uuid> seen;
    for (HabitReviewCard &card : *proposals) {
        card.id = ZurevEdaveCore::TavikStableIdentifier::uuid(cardNamespace, periodKey + "|" + card.dedupKey);
        if (seen.insert(card.id).second) newCards.push_back(std::move(card));
    }

    HabitReviewBatch batch;
    batch.id = reusable ? reusable->id : ZurevEdaveCore::TavikStableIdentifier::uuid(batchNamespace, periodKey);
    batch.periodKey = periodKey;
    batch.cadence = reusable ? reusable->cadence : cadence_;
    batch.createdAt = reusable ? reusable->createdAt : now;
    batch.shownAt.reset();
    for (const HabitReviewCard &card : newCards) batch.cardIDs.push_back(card.id);
    const bool hasCards = !newCards.empty();
    batch.introTitle = std::string(hasCards ? batchTitle : emptyBatchTitle);
    batch.introDetail = std::string(hasCards ? batchDetail : emptyBatchDetail);
    batch.estimatedSeconds = secondsPerCard * static_cast<std::int64_t>(newCards.size());

    // Cards before their batch: a batch is only read back once all its cards are there.
    for (const HabitReviewCard &card : newCards)
        if (!persistCard(card, batch.id)) return;
    if (!persistBatch(batch)) return;

    batches_.push_back(batch);
    for (HabitReviewCard &card : newCards) {
        if (HabitReviewCard *published = currentCard(card.id))
            *published = std::move(card);
        else
            cards_.push_back(std::move(card));
    }
    incompleteBatchesByPeriod_.erase(periodKey);
    lastEvaluatedAt_ = now;
    lastError_.reset();
}

void HabitReviewStore::expireStaleCards(Date now) {
    const Date cutoff = now.addingSeconds(-staleCardAge);
    bool changedAny = false;
    const std::size_t count = cards_.size();
    for (std::size_t i = 0; i < count && i < cards_.size(); ++i) {
        HabitReviewCard &card = cards_[i];
        // A card the user reopened is as old as its reopening.
        if (!card.isPending() || !(card.userReopenedAt.value_or(card.createdAt) < cutoff)) continue;
        card.status = HabitCardStatus::expired;
        persistCard(card, owningBatchID(card.id));
        changedAny = true;
    }
    if (changedAny) publish();
}

void HabitReviewStore::expireLegacyPendingCards() {
    bool changedAny = false;
    const std::size_t count = cards_.size();
    for (std::size_t i = 0; i < count && i < cards_.size(); ++i) {
        HabitReviewCard &card = cards_[i];
        // An answer the user undid stays open, legacy or not.
        if (!card.isPending() || !card.isLegacy() || card.userReopenedAt) continue;
        card.status = HabitCardStatus::expired;
        card.answerScopeText = std::string(legacyClosedText);
        persistCard(card, owningBatchID(card.id));
        changedAny = true;
    }
    if (changedAny) publish();
}

std::optional<double> HabitReviewStore::lastBatchIntervalDays(Date now) const {
    if (batches_.empty()) return std::nullopt;
    return now.secondsSince(batches_.back().createdAt) / 86'400.0;
}

void HabitReviewStore::markBatchShownIfFirstOpen() {
    if (batches_.empty() || batches_.back().shownAt) return;
    HabitReviewBatch batch = batches_.back();
    batch.shownAt = currentTime();
    persistBatch(batch);
    for (auto it = batches_.rbegin(); it != batches_.rend(); ++it)
        if (it->id == batch.id) {
            *it = batch;
            break;
        }
    for (HabitReviewCard &card : cards_) {
        if (card.status != HabitCardStatus::bundled ||
            std::find(batch.cardIDs.begin(), batch.cardIDs.end(), card.id) == batch.cardIDs.end())
            continue;
        card.status = HabitCardStatus::shown;
        persistCard(card, batch.id);
    }
    publish();
}

}  // namespace ZurevEdaveMac
