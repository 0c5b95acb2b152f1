#include "app/Views/Habit/HabitReviewFigures.h"

#include <algorithm>

namespace ZurevEdaveMac::HabitReviewFigures {

namespace {

bool inBatch(const HabitReviewCard &card, const HabitReviewBatch &batch) {
    return std::find(batch.cardIDs.begin(), batch.cardIDs.end(), card.id) != batch.cardIDs.end();
}

std::vector<HabitPersonalRule> confirmedActive(const std::vector<HabitPersonalRule> &rules, bool withSentence) {
    std::vector<HabitPersonalRule> result;
    for (const HabitPersonalRule &rule : rules)
        if (rule.status == HabitPersonalRule::Status::active && rule.origin == HabitPersonalRule::Origin::userConfirmed &&
            rule.naturalLanguageRule.has_value() == withSentence)
            result.push_back(rule);
    std::stable_sort(result.begin(), result.end(),
                     [](const HabitPersonalRule &a, const HabitPersonalRule &b) { return a.validFrom > b.validFrom; });
    return result;
}

}  // namespace

bool showsRail(double width) {
    return width >= railThreshold;
}

std::vector<HabitReviewCard> displayedCards(const std::vector<HabitReviewCard> &cards,
                                            const std::optional<HabitReviewBatch> &batch) {
    if (!batch) return {};
    std::vector<HabitReviewCard> pending;
    std::vector<HabitReviewCard> settled;
    for (const HabitReviewCard &card : cards) {
        if (!inBatch(card, *batch) || card.status == HabitCardStatus::expired) continue;
        (card.isPending() ? pending : settled).push_back(card);
    }
    pending.insert(pending.end(), settled.begin(), settled.end());
    return pending;
}

std::optional<QString> positionText(const HabitReviewCard &card, const std::vector<HabitReviewCard> &cards,
                                    const std::optional<HabitReviewBatch> &batch) {
    if (!card.isPending() || !batch) return std::nullopt;
    std::size_t index = 0;
    std::size_t total = 0;
    bool found = false;
    for (const HabitReviewCard &candidate : cards) {
        if (!candidate.isPending() || !inBatch(candidate, *batch)) continue;
        ++total;
        if (candidate.id == card.id) {
            found = true;
            index = total;
        }
    }
    if (!found) return std::nullopt;
    return QStringLiteral("第 %1 个观察 / 共 %2 个").arg(index).arg(total);
}

QString overviewHeadline(const std::vector<HabitReviewCard> &cards, const HabitReviewBatch &batch,
                         std::size_t pendingCount) {
    const bool anyClosed = std::any_of(cards.begin(), cards.end(), [&](const HabitReviewCard &card) {
        return inBatch(card, batch) && !card.isPending();
    });
    if (anyClosed) return QStringLiteral("还有 %1 件我想和你聊聊").arg(pendingCount);
    return QString::fromStdString(batch.introTitle);
}

std::vector<HabitPersonalRule> rememberedRules(const std::vector<HabitPersonalRule> &rules) {
    return confirmedActive(rules, true);
}

std::vector<HabitPersonalRule> legacyRules(const std::vector<HabitPersonalRule> &rules) {
    return confirmedActive(rules, false);
}

QString emptyStateTitle(bool aiConfigured) {
    return aiConfigured ? QStringLiteral("我还没有发现值得打扰你的新问题")
                        : QStringLiteral("连接模型后，我可以更懂你的日常");
}

QString emptyStateMessage(bool aiConfigured, const std::optional<std::string> &lastError,
                          const std::optional<std::string> &nextReviewText) {
    if (!aiConfigured)
        return QStringLiteral("接入 AI 后，我会结合时间线和你确认过的习惯，理解每天发生的事；有真正值得确认的模式时再来和你聊。");
    if (lastError) return QString::fromStdString(*lastError);
    if (nextReviewText)
        return QStringLiteral("我会继续留意新的活动脉络，不重复问已经熟悉的情境。下一次回顾在 ") +
               QString::fromStdString(*nextReviewText) + QStringLiteral("。");
    return QStringLiteral("我会继续理解每天的活动；出现值得记住的新模式时，再和你聊。");
}

QString cadenceLine(HabitReviewCadence cadence, HabitReviewTimePreset time) {
    QString clock;
    switch (time) {
        case HabitReviewTimePreset::morning: clock = QStringLiteral("9:00"); break;
        case HabitReviewTimePreset::afternoon: clock = QStringLiteral("14:00"); break;
        case HabitReviewTimePreset::evening: clock = QStringLiteral("20:00"); break;
    }
    switch (cadence) {
        case HabitReviewCadence::everyThreeDays: return QStringLiteral("每 3 天 ") + clock;
        case HabitReviewCadence::weekly: return QStringLiteral("每周日 ") + clock;
        case HabitReviewCadence::monthly: return QStringLiteral("每月末 ") + clock;
        case HabitReviewCadence::smart: return QStringLiteral("智能积累");
        case HabitReviewCadence::manual: return QStringLiteral("仅手动");
    }
    return {};
}

QString cadenceHint(HabitReviewCadence cadence) {
    switch (cadence) {
        case HabitReviewCadence::everyThreeDays: return QStringLiteral("每周、每月、智能积累也可选");
        case HabitReviewCadence::weekly: return QStringLiteral("每三天、每月、智能积累也可选");
        case HabitReviewCadence::monthly: return QStringLiteral("每三天、每周、智能积累也可选");
        case HabitReviewCadence::smart: return QStringLiteral("每三天、每周、每月也可选");
        case HabitReviewCadence::manual: return QStringLiteral("其余节奏在更改频率里可选");
    }
    return {};
}

QString cadenceMenuLabel(HabitReviewCadence cadence) {
    switch (cadence) {
        case HabitReviewCadence::everyThreeDays: return QStringLiteral("每 3 天");
        case HabitReviewCadence::weekly: return QStringLiteral("每周固定时间");
        case HabitReviewCadence::monthly: return QStringLiteral("每月固定时间");
        case HabitReviewCadence::smart: return QStringLiteral("智能积累");
        case HabitReviewCadence::manual: return QStringLiteral("仅手动");
    }
    return {};
}

QString timeMenuLabel(HabitReviewTimePreset time) {
    return QString::fromUtf8(HabitReviewTimePresets::label(time).data(),
                             static_cast<qsizetype>(HabitReviewTimePresets::label(time).size()));
}

QString escapedLabel(const QString &text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

}  // namespace ZurevEdaveMac::HabitReviewFigures
