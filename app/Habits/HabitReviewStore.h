#pragma once

// The habit review of the running application: personal rules, question
// cards and their batches, the open pending confirmations, the review cadence
// and hour, and the cards whose model reply is awaited. Everything is read
// from and written to the fact store: a card, batch or rule is published as a
// replicated record first and written to its own table second. The store
// reloads after every sync run. Main thread only; every change of the
// published state is announced by changed().

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "app/AI/HabitAIResponseParser.h"
#include "app/Models/HabitPersonalRule.h"
#include "app/Models/HabitReviewCadence.h"
#include "app/Models/HabitReviewModels.h"
#include "core/SharedRecordContents.h"
#include "core/SharedUserState.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

class V2Store;
class AIAssistantStore;

class HabitReviewStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view cadenceKey = "habit.review.cadence";
    static constexpr std::string_view timePresetKey = "habit.review.timePreset";

    // Failure texts of the store's own writes.
    static constexpr std::string_view cardEncodingFailedText = "问题卡序列化失败";
    static constexpr std::string_view cardSaveFailedText = "问题卡保存失败";
    static constexpr std::string_view batchEncodingFailedText = "问题包序列化失败";
    static constexpr std::string_view batchSaveFailedText = "问题包保存失败";
    static constexpr std::string_view ruleEncodingFailedText = "规则序列化失败";
    static constexpr std::string_view ruleSaveFailedText = "规则保存失败";
    static constexpr std::string_view confirmationSaveFailedText = "待确认事项保存失败";
    static constexpr std::string_view preferenceSaveFailedText = "回顾偏好保存失败";

    // Evaluation texts.
    static constexpr std::string_view noAnswerText = "暂时无法整理习惯回顾；已有记录仍保留。";
    static constexpr std::string_view notConnectedText = "连接并验证 AI 模型后，习惯回顾才能理解跨天活动。";
    static constexpr std::string_view batchTitle = "我最近留意到一些和你有关的事";
    static constexpr std::string_view batchDetail =
        "我结合最近的活动记录整理了这些观察。你可以补充、纠正，也可以直接用自己的话回答。";
    static constexpr std::string_view emptyBatchTitle = "我还没有发现值得打扰你的新问题";
    static constexpr std::string_view emptyBatchDetail = "我会继续理解每天的活动；有真正值得确认的模式时再和你聊。";
    static constexpr std::string_view legacyClosedText = "旧版应用分类问题已关闭；原有确认规则仍保留。";

    // Conversation texts.
    static constexpr std::string_view replyFailedText = "刚才没能接上这段交流，内容已保留，可以稍后重试。";
    static constexpr std::string_view replyNeedsModelText = "需要连接已验证的 AI 模型才能继续这段交流。";
    static constexpr std::string_view conversationClosedText = "这段交流已整理；你可以随时撤销或继续补充。";
    static constexpr std::string_view rememberedPrefix = "已记住：";

    // A pending card older than this (counted from its last reopening, else
    // from its creation) expires.
    static constexpr double staleCardAge = 3'024'000;
    static constexpr int evidenceWindowDays = 14;
    static constexpr double smartMinimumGapDays = 7;
    static constexpr std::int64_t secondsPerCard = 30;

    // The fact store's own text of a failed write, else the operation's.
    static std::string failureText(const std::optional<std::string> &storeError, std::string_view fallback);

    // `clock` gives the time of writes and of reply handling (Date::now when empty).
    HabitReviewStore(V2Store &v2Store, ZurevEdavePlatform::Calendar calendar,
                     std::function<ZurevEdavePlatform::Date()> clock = {}, QObject *parent = nullptr);
    ~HabitReviewStore() override;

    // MARK: Published state

    // Every readable stored rule, oldest recordedAt first.
    const std::vector<HabitPersonalRule> &rules() const { return rules_; }
    // The visible cards, oldest createdAt first.
    const std::vector<HabitReviewCard> &cards() const { return cards_; }
    // The complete batches, oldest createdAt first.
    const std::vector<HabitReviewBatch> &batches() const { return batches_; }
    // Read when first asked after a load: only the habit page shows them, and
    // finding them reads every shared record, which the start must not wait for.
    const std::vector<ZurevEdaveCore::TavikSharedStateRecord> &pendingConfirmations() const;
    HabitReviewCadence cadence() const { return cadence_; }
    HabitReviewTimePreset timePreset() const { return timePreset_; }
    const std::optional<ZurevEdavePlatform::Date> &lastEvaluatedAt() const { return lastEvaluatedAt_; }
    const std::optional<std::string> &lastError() const { return lastError_; }
    const std::set<ZurevEdavePlatform::Uuid> &respondingCardIDs() const { return respondingCardIDs_; }
    bool isEvaluating() const { return isEvaluating_; }

    // MARK: Derived values

    // The newest batch.
    std::optional<HabitReviewBatch> currentBatch() const;
    // The current batch's cards still waiting for an answer, in card order.
    std::vector<HabitReviewCard> pendingCards() const;
    std::optional<std::string> nextReviewText(ZurevEdavePlatform::Date now) const;

    // MARK: Preferences and confirmations

    // Published at once, then stored locally and as a shared preference; a
    // failed write sets lastError.
    void setCadence(HabitReviewCadence cadence);
    void setTimePreset(HabitReviewTimePreset preset);
    bool resolvePendingConfirmation(const ZurevEdaveCore::TavikSharedStateRecord &record,
                                    ZurevEdaveCore::TavikPendingConfirmationResolution resolution,
                                    const std::optional<std::string> &correction);

    // MARK: Evaluation and expiry

    // Expires old cards, then, when the cadence is due, the current batch has
    // no open card, the period has no batch yet and the 14 days before today
    // hold enough evidence, asks the model for the period's questions and
    // stores them with their batch. One evaluation at a time: a call while one
    // waits for the model returns at once. `done` runs when the call ends.
    void evaluateWithAIIfNeeded(AIAssistantStore &ai, ZurevEdavePlatform::Date now, bool allowManualGeneration,
                                std::function<void()> done = {});
    void expireStaleCards(ZurevEdavePlatform::Date now);
    // The first opening of the current batch: stamps it and marks its bundled cards shown.
    void markBatchShownIfFirstOpen();

    // MARK: Conversations and rules

    // One turn of the card's conversation: the user's turn is stored before
    // the model is asked. `done` runs when the call ends.
    void sendMessage(const std::string &text, const HabitReviewCard &card, AIAssistantStore &ai,
                     ZurevEdavePlatform::Date now, std::function<void()> done = {});
    void acceptRuleSuggestion(const HabitReviewCard &card, ZurevEdavePlatform::Date now);
    void retireRule(const HabitPersonalRule &rule, ZurevEdavePlatform::Date now);
    void undoAnswer(const HabitReviewCard &card, ZurevEdavePlatform::Date now);

Q_SIGNALS:
    void changed();

private:
    void loadCadence();
    void load();
    bool persistCard(const HabitReviewCard &card, const std::optional<ZurevEdavePlatform::Uuid> &batchID);
    bool persistBatch(const HabitReviewBatch &batch);
    bool persistRule(const HabitPersonalRule &rule);
    std::optional<ZurevEdavePlatform::Uuid> owningBatchID(const ZurevEdavePlatform::Uuid &cardID) const;
    // Persists the card with its owning batch and puts it in place of the
    // published card with its id; the persist result.
    bool storeCard(const HabitReviewCard &card);
    void expireLegacyPendingCards();
    std::optional<double> lastBatchIntervalDays(ZurevEdavePlatform::Date now) const;
    void finishEvaluation(AIAssistantStore &ai, ZurevEdavePlatform::Date now, const std::string &periodKey,
                          const std::optional<HabitReviewBatch> &reusable,
                          std::optional<std::vector<HabitReviewCard>> proposals);
    void handleReply(const ZurevEdavePlatform::Uuid &cardID, bool configured,
                     const std::optional<HabitAIReplyPayload> &reply);
    HabitReviewCard *currentCard(const ZurevEdavePlatform::Uuid &id);
    void storeFailure(std::string_view fallback);
    void writePreference(std::string_view key, std::string_view value);
    ZurevEdavePlatform::Date currentTime() const;
    void publish() { Q_EMIT changed(); }

    V2Store &v2Store_;
    ZurevEdavePlatform::Calendar calendar_;
    std::function<ZurevEdavePlatform::Date()> clock_;

    std::vector<HabitPersonalRule> rules_;
    std::vector<HabitReviewCard> cards_;
    std::vector<HabitReviewBatch> batches_;
    mutable std::optional<std::vector<ZurevEdaveCore::TavikSharedStateRecord>> pendingConfirmations_;
    HabitReviewCadence cadence_ = HabitReviewCadence::weekly;
    HabitReviewTimePreset timePreset_ = HabitReviewTimePreset::evening;
    std::optional<ZurevEdavePlatform::Date> lastEvaluatedAt_;
    std::optional<std::string> lastError_;
    std::set<ZurevEdavePlatform::Uuid> respondingCardIDs_;
    bool isEvaluating_ = false;

    // Per period, the newest stored batch that load did not publish because
    // one of its cards is missing or names another batch.
    std::map<std::string, HabitReviewBatch> incompleteBatchesByPeriod_;
    QMetaObject::Connection syncChangeObserver_;
};

}  // namespace ZurevEdaveMac
