#pragma once

// What the habit review page shows, derived from the habit store's published
// state without widgets: the listed cards and their position texts, the
// overview headline, the remembered and legacy rules, the empty state and the
// texts of the review rhythm.

#include <QString>

#include <optional>
#include <vector>

#include "app/Models/HabitPersonalRule.h"
#include "app/Models/HabitReviewCadence.h"
#include "app/Models/HabitReviewModels.h"

namespace ZurevEdaveMac {

class HabitReviewStore;

namespace HabitReviewFigures {

inline constexpr double railWidth = 280;
inline constexpr double railThreshold = railWidth + 998;
inline constexpr double narrowContentWidth = 920;
inline constexpr std::size_t ruleLimit = 4;

// The rail stands beside the main column from 1278 points on.
bool showsRail(double width);

// The batch's cards that are not expired: pending ones first, then answered
// and skipped ones, each group in published order.
std::vector<HabitReviewCard> displayedCards(const std::vector<HabitReviewCard> &cards,
                                            const std::optional<HabitReviewBatch> &batch);
// "第 N 个观察 / 共 M 个" for a pending card of the batch, else nothing.
std::optional<QString> positionText(const HabitReviewCard &card, const std::vector<HabitReviewCard> &cards,
                                    const std::optional<HabitReviewBatch> &batch);
// The batch's own title until one of its cards is closed, then what is left.
QString overviewHeadline(const std::vector<HabitReviewCard> &cards, const HabitReviewBatch &batch,
                         std::size_t pendingCount);

// Active rules the user confirmed, with a sentence (remembered) or without
// (legacy), newest validFrom first, stable.
std::vector<HabitPersonalRule> rememberedRules(const std::vector<HabitPersonalRule> &rules);
std::vector<HabitPersonalRule> legacyRules(const std::vector<HabitPersonalRule> &rules);

QString emptyStateTitle(bool aiConfigured);
QString emptyStateMessage(bool aiConfigured, const std::optional<std::string> &lastError,
                          const std::optional<std::string> &nextReviewText);

// "每周日 20:00", "智能积累", "仅手动".
QString cadenceLine(HabitReviewCadence cadence, HabitReviewTimePreset time);
QString cadenceHint(HabitReviewCadence cadence);
QString cadenceMenuLabel(HabitReviewCadence cadence);
QString timeMenuLabel(HabitReviewTimePreset time);

// A label for a button, chip or menu item: "&" doubled so no character is
// taken for a keyboard mnemonic.
QString escapedLabel(const QString &text);

}  // namespace HabitReviewFigures

}  // namespace ZurevEdaveMac
