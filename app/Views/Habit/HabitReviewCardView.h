#pragma once

// One question of the current batch: the observation, the days it rests on,
// a short conversation, the rule the model proposes and, once settled, what
// was recorded with an undo. It calls no store: every action leaves through a
// callback. Its only own state is the unsent reply, kept while the page hands
// it new values of the same card.

#include <functional>
#include <optional>

#include "app/Design/Panels.h"
#include "app/Models/HabitReviewModels.h"

namespace ZurevEdaveMac {

class HabitReplyBox;
class HabitReplyChip;
class TavikButton;
class TavikText;

class HabitReviewCardView : public TavikPanel {
    Q_OBJECT
public:
    struct Inputs {
        HabitReviewCard card;
        std::optional<QString> positionText;
        bool showsInlineEvidence = false;
        bool isResponding = false;
        std::optional<std::string> errorText;
    };
    struct Actions {
        std::function<void(const QString &)> onSendMessage;
        std::function<void()> onAcceptRuleSuggestion;
        std::function<void()> onUndo;
        std::function<void()> onToggleEvidence;
        std::function<void()> onOpenTimeline;
    };

    HabitReviewCardView(Inputs inputs, Actions actions, QWidget *parent = nullptr);
    // New values of the same card; the unsent reply stays.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }

    // The button and Return: trimmed, refused while blank or while a reply is awaited.
    void sendCustomText();

    HabitReplyBox *replyBox() const { return reply_; }
    TavikButton *sendButton() const { return send_; }
    std::vector<HabitReplyChip *> chips() const;
    // Texts a person reads on the card, in order.
    QStringList visibleTexts() const;
    TavikButton *button(const QString &text) const;

private:
    void rebuild();
    void updateSendButton();
    QWidget *exampleWell(QWidget *parent);
    QWidget *transcript(QWidget *parent);
    QWidget *answeredBlock(QWidget *parent);

    Inputs inputs_;
    Actions actions_;
    QWidget *top_;
    QWidget *replyGroup_;
    HabitReplyBox *reply_;
    TavikButton *send_;
    QWidget *bottom_;
};

}  // namespace ZurevEdaveMac
