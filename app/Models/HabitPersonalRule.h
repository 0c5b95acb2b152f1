#pragma once

// Something the user confirmed about a habit of their own, so later AI
// requests take it as known. A rule with a natural-language text is a
// remembered habit; one without is an app-category rule of the earlier kind
// (read and shown, never made). Its JSON is both the payload_json of its
// habit_rules row and the payload of its replicated habitRule record, with
// the date and UUID forms of the other habit records.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

struct HabitReviewCard;

struct HabitPersonalRule {
    // Only active and retired are ever written here; the others are carried.
    enum class Status { candidate, observing, active, challenged, retired };
    static constexpr std::array<Status, 5> allStatuses = {Status::candidate, Status::observing, Status::active,
                                                          Status::challenged, Status::retired};
    // Only userConfirmed is ever written here; autoObserved rules are carried
    // and never in force or listed.
    enum class Origin { userConfirmed, autoObserved };
    static constexpr std::array<Origin, 2> allOrigins = {Origin::userConfirmed, Origin::autoObserved};

    static constexpr std::string_view personalHabitCategory = "个人习惯";

    ZurevEdavePlatform::Uuid id = ZurevEdavePlatform::Uuid::random();
    std::string dedupKey;
    std::string conditionBundleID;
    std::string conditionAppName;
    std::optional<std::string> conditionPlaceKey;
    std::optional<std::string> naturalLanguageRule;
    std::optional<std::vector<std::string>> supportingEvidenceRefs;
    std::string conclusionCategory;
    std::string scopeText;
    Status status = Status::active;
    Origin origin = Origin::userConfirmed;
    ZurevEdavePlatform::Date recordedAt;
    ZurevEdavePlatform::Date validFrom;
    // The moment of retirement once retired.
    std::optional<ZurevEdavePlatform::Date> validTo;
    std::optional<ZurevEdavePlatform::Uuid> supersededBy;
    // HabitContextExample ids of the card the rule came from.
    std::vector<std::string> supportingExampleKeys;
    std::optional<ZurevEdavePlatform::Uuid> createdFromCardID;

    // The rule made when the user accepts the card's rule suggestion (trimmed,
    // not blank) at `now`.
    static HabitPersonalRule fromAcceptedSuggestion(const HabitReviewCard &card, const std::string &ruleText,
                                                    ZurevEdavePlatform::Date now);

    // Active, confirmed by the user, and validFrom ≤ t ≤ validTo (open end).
    bool isInForce(ZurevEdavePlatform::Date t) const;
    // Shown on the habit page: active and confirmed by the user, whatever the dates.
    bool isListed() const { return status == Status::active && origin == Origin::userConfirmed; }
    // Status retired and validTo the moment; everything else unchanged.
    HabitPersonalRule retired(ZurevEdavePlatform::Date at) const;

    ZurevEdavePlatform::Json toJson() const;
    static HabitPersonalRule fromJson(const ZurevEdavePlatform::Json &json);
    // The stored text; throws JsonError when the text is no readable rule.
    std::string encoded() const;
    static HabitPersonalRule decode(std::string_view text);

    friend bool operator==(const HabitPersonalRule &, const HabitPersonalRule &) = default;
};

std::string_view toString(HabitPersonalRule::Status status);
std::optional<HabitPersonalRule::Status> parseHabitRuleStatus(std::string_view text);
std::string_view toString(HabitPersonalRule::Origin origin);
std::optional<HabitPersonalRule::Origin> parseHabitRuleOrigin(std::string_view text);

namespace HabitPersonalRules {
// The readable rules of stored payload texts, in their order; unreadable
// ones are skipped.
std::vector<HabitPersonalRule> decodeAll(const std::vector<std::string> &payloads);
// The rules in force at `now`, oldest validFrom first, ties in input order.
std::vector<HabitPersonalRule> inForce(const std::vector<HabitPersonalRule> &rules, ZurevEdavePlatform::Date now);
}  // namespace HabitPersonalRules

}  // namespace ZurevEdaveMac
