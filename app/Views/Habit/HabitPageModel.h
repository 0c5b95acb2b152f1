#pragma once

// The habit review page without its widgets: the current batch and its
// cards, the open confirmations with the refusals of the user's decisions,
// the remembered and legacy rules, the review rhythm and the empty state's
// inputs, read again from the habit and AI stores once per turn of the event
// loop after either published. Every intent (a reply, a remembered
// suggestion, an undo, a retired rule, a decision, a cadence) is a habit
// store operation.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Models/HabitPersonalRule.h"
#include "app/Models/HabitReviewCadence.h"
#include "app/Models/HabitReviewModels.h"
#include "core/SharedRecordContents.h"
#include "core/SharedUserState.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

class AIAssistantStore;
class CoalescedRefresh;
class HabitReviewStore;

class HabitPageModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        HabitReviewStore *habits = nullptr;
        AIAssistantStore *ai = nullptr;                   // may be missing: nothing is evaluated or sent
        std::function<ZurevEdavePlatform::Date()> clock;  // Date::now when empty
    };
    // What the page shows, as the stores published it.
    struct Figures {
        std::optional<HabitReviewBatch> batch;
        // Every visible card, the current batch's cards waiting for an answer,
        // and the batch's cards the column lists.
        std::vector<HabitReviewCard> cards;
        std::vector<HabitReviewCard> pending;
        std::vector<HabitReviewCard> displayed;
        std::set<ZurevEdavePlatform::Uuid> responding;
        std::vector<ZurevEdaveCore::TavikSharedStateRecord> confirmations;
        // A refused decision's text, by record.
        std::map<ZurevEdavePlatform::Uuid, QString> confirmationErrors;
        std::vector<HabitPersonalRule> remembered;
        std::vector<HabitPersonalRule> legacy;
        std::optional<std::string> lastError;
        bool aiConfigured = false;
        HabitReviewCadence cadence = HabitReviewCadence::weekly;
        HabitReviewTimePreset timePreset = HabitReviewTimePreset::evening;
        std::optional<std::string> nextReviewText;
    };

    explicit HabitPageModel(Stores stores, QObject *parent = nullptr);
    ~HabitPageModel() override;

    const Figures &figures() const { return figures_; }
    // The figures again on the next turn (after a change of the page's own view state).
    void requestRefresh();
    // Makes pending figures now (before a screenshot, in tests).
    void flush();
    int refreshCount() const { return refreshes_; }

    // Starts a due review once per model (the shell builds the page anew for
    // each entry). The batch counts as seen only if `stillShown` holds when
    // the evaluation ends.
    void evaluateOnEntry(std::function<bool()> stillShown);
    int evaluationCount() const { return evaluations_; }

    // The user's intents.
    void sendMessage(const QString &text, const HabitReviewCard &card);
    void acceptRuleSuggestion(const ZurevEdavePlatform::Uuid &cardID);
    void undoAnswer(const ZurevEdavePlatform::Uuid &cardID);
    void retireRule(const HabitPersonalRule &rule);
    // Only a correction carries the typed name. False when the store refused;
    // its text is then kept for the record until a decision on it succeeds.
    bool resolveConfirmation(const ZurevEdaveCore::TavikSharedStateRecord &record,
                             ZurevEdaveCore::TavikPendingConfirmationResolution resolution,
                             const std::optional<std::string> &typedName);
    void setCadence(HabitReviewCadence cadence);
    void setTimePreset(HabitReviewTimePreset preset);

Q_SIGNALS:
    // The figures were made again; the page renders.
    void changed();

private:
    void rebuild();
    ZurevEdavePlatform::Date now() const;
    // The store's present value of the card with this id.
    std::optional<HabitReviewCard> currentCard(const ZurevEdavePlatform::Uuid &id) const;

    Stores stores_;
    CoalescedRefresh *updates_;
    Figures figures_;
    std::map<ZurevEdavePlatform::Uuid, QString> confirmationErrors_;
    bool evaluated_ = false;
    int evaluations_ = 0;
    int refreshes_ = 0;
};

}  // namespace ZurevEdaveMac
