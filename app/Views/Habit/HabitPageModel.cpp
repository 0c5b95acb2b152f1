#include "app/Views/Habit/HabitPageModel.h"

#include <QPointer>

#include "app/AI/AIAssistantStore.h"
#include "app/Habits/HabitReviewStore.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Views/Habit/HabitReviewFigures.h"

namespace ZurevEdaveMac {

using ZurevEdaveCore::TavikPendingConfirmationResolution;
using ZurevEdaveCore::TavikSharedStateRecord;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

HabitPageModel::HabitPageModel(Stores stores, QObject *parent) : QObject(parent), stores_(std::move(stores)) {
    updates_ = new CoalescedRefresh([this] { rebuild(); }, this);
    // Store signals fire inside the clicks that caused them: the figures are
    // made on the next turn, never under the clicked button.
    connect(stores_.habits, &HabitReviewStore::changed, updates_, &CoalescedRefresh::request);
    if (stores_.ai) connect(stores_.ai, &AIAssistantStore::changed, updates_, &CoalescedRefresh::request);
    rebuild();
}

HabitPageModel::~HabitPageModel() = default;

Date HabitPageModel::now() const {
    return stores_.clock ? stores_.clock() : Date::now();
}

void HabitPageModel::requestRefresh() {
    updates_->request();
}

void HabitPageModel::flush() {
    updates_->flush();
}

void HabitPageModel::rebuild() {
    ++refreshes_;
    const HabitReviewStore &habits = *stores_.habits;
    Figures next;
    next.batch = habits.currentBatch();
    next.cards = habits.cards();
    next.pending = habits.pendingCards();
    next.displayed = HabitReviewFigures::displayedCards(next.cards, next.batch);
    next.responding = habits.respondingCardIDs();
    next.confirmations = habits.pendingConfirmations();
    next.confirmationErrors = confirmationErrors_;
    next.remembered = HabitReviewFigures::rememberedRules(habits.rules());
    next.legacy = HabitReviewFigures::legacyRules(habits.rules());
    next.lastError = habits.lastError();
    next.aiConfigured = stores_.ai && stores_.ai->isConfigured();
    next.cadence = habits.cadence();
    next.timePreset = habits.timePreset();
    next.nextReviewText = habits.nextReviewText(now());
    figures_ = std::move(next);
    Q_EMIT changed();
}

void HabitPageModel::evaluateOnEntry(std::function<bool()> stillShown) {
    if (evaluated_ || stores_.ai == nullptr) return;
    evaluated_ = true;
    ++evaluations_;
    HabitReviewStore *store = stores_.habits;
    stores_.habits->evaluateWithAIIfNeeded(*stores_.ai, now(), true, [store, stillShown = std::move(stillShown)] {
        if (stillShown && stillShown()) store->markBatchShownIfFirstOpen();
    });
}

std::optional<HabitReviewCard> HabitPageModel::currentCard(const Uuid &id) const {
    for (const HabitReviewCard &held : stores_.habits->cards())
        if (held.id == id) return held;
    return std::nullopt;
}

void HabitPageModel::sendMessage(const QString &text, const HabitReviewCard &card) {
    // The reply runs on in the store after the page is gone.
    if (stores_.ai == nullptr) return;
    stores_.habits->sendMessage(text.toStdString(), card, *stores_.ai, now());
}

void HabitPageModel::acceptRuleSuggestion(const Uuid &cardID) {
    if (const auto card = currentCard(cardID)) stores_.habits->acceptRuleSuggestion(*card, now());
}

void HabitPageModel::undoAnswer(const Uuid &cardID) {
    if (const auto card = currentCard(cardID)) stores_.habits->undoAnswer(*card, now());
}

void HabitPageModel::retireRule(const HabitPersonalRule &rule) {
    stores_.habits->retireRule(rule, now());
}

bool HabitPageModel::resolveConfirmation(const TavikSharedStateRecord &record,
                                         TavikPendingConfirmationResolution resolution,
                                         const std::optional<std::string> &typedName) {
    // A confirmed or rejected record must not replicate a name the user never saved.
    const std::optional<std::string> correction =
        resolution == TavikPendingConfirmationResolution::corrected ? typedName : std::nullopt;
    HabitReviewStore &habits = *stores_.habits;
    const bool resolved = habits.resolvePendingConfirmation(record, resolution, correction);
    if (resolved) {
        confirmationErrors_.erase(record.id);
    } else {
        confirmationErrors_[record.id] = QString::fromStdString(
            habits.lastError().value_or(std::string(HabitReviewStore::confirmationSaveFailedText)));
    }
    updates_->request();
    return resolved;
}

void HabitPageModel::setCadence(HabitReviewCadence cadence) {
    stores_.habits->setCadence(cadence);
}

void HabitPageModel::setTimePreset(HabitReviewTimePreset preset) {
    stores_.habits->setTimePreset(preset);
}

}  // namespace ZurevEdaveMac
