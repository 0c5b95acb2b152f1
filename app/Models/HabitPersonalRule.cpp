#include "app/Models/HabitPersonalRule.h"

#include <algorithm>

#include "app/Models/HabitReviewModels.h"
#include "app/Models/RecordJson.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;
namespace JsonRead = ZurevEdavePlatform::JsonRead;

constexpr std::array<std::string_view, 5> statusNames = {"candidate", "observing", "active", "challenged", "retired"};
constexpr std::array<std::string_view, 2> originNames = {"userConfirmed", "autoObserved"};

}  // namespace

std::string_view toString(HabitPersonalRule::Status status) {
    return statusNames[static_cast<std::size_t>(status)];
}
std::optional<HabitPersonalRule::Status> parseHabitRuleStatus(std::string_view text) {
    return RecordJson::parseCase(HabitPersonalRule::allStatuses, text);
}
std::string_view toString(HabitPersonalRule::Origin origin) {
    return originNames[static_cast<std::size_t>(origin)];
}
std::optional<HabitPersonalRule::Origin> parseHabitRuleOrigin(std::string_view text) {
    return RecordJson::parseCase(HabitPersonalRule::allOrigins, text);
}

HabitPersonalRule HabitPersonalRule::fromAcceptedSuggestion(const HabitReviewCard &card, const std::string &ruleText,
                                                            Date now) {
    HabitPersonalRule rule;
    rule.dedupKey = card.dedupKey;
    rule.conditionBundleID = card.bundleID;
    rule.conditionAppName = card.appName;
    rule.conditionPlaceKey = card.placeKey;
    rule.naturalLanguageRule = ruleText;
    rule.supportingEvidenceRefs = card.evidenceRefs.value_or(std::vector<std::string>{});
    rule.conclusionCategory = std::string(personalHabitCategory);
    rule.scopeText = ruleText;
    rule.status = Status::active;
    rule.origin = Origin::userConfirmed;
    rule.recordedAt = now;
    rule.validFrom = now;
    if (card.contextExamples) {
        for (const HabitContextExample &example : *card.contextExamples)
            rule.supportingExampleKeys.push_back(example.id());
    }
    rule.createdFromCardID = card.id;
    return rule;
}

bool HabitPersonalRule::isInForce(Date t) const {
    return status == Status::active && origin == Origin::userConfirmed && validFrom <= t && (!validTo || *validTo >= t);
}

HabitPersonalRule HabitPersonalRule::retired(Date at) const {
    HabitPersonalRule copy = *this;
    copy.status = Status::retired;
    copy.validTo = at;
    return copy;
}

Json HabitPersonalRule::toJson() const {
    Json json = Json::object();
    json["id"] = id.uuidString();
    json["dedupKey"] = dedupKey;
    json["conditionBundleID"] = conditionBundleID;
    json["conditionAppName"] = conditionAppName;
    ZurevEdavePlatform::putOptional(json, "conditionPlaceKey", conditionPlaceKey);
    ZurevEdavePlatform::putOptional(json, "naturalLanguageRule", naturalLanguageRule);
    if (supportingEvidenceRefs) json["supportingEvidenceRefs"] = Json(*supportingEvidenceRefs);
    json["conclusionCategory"] = conclusionCategory;
    json["scopeText"] = scopeText;
    json["status"] = toString(status);
    json["origin"] = toString(origin);
    json["recordedAt"] = HabitJson::date(recordedAt);
    json["validFrom"] = HabitJson::date(validFrom);
    HabitJson::putDate(json, "validTo", validTo);
    ZurevEdavePlatform::putOptional(json, "supersededBy", supersededBy);
    json["supportingExampleKeys"] = Json(supportingExampleKeys);
    ZurevEdavePlatform::putOptional(json, "createdFromCardID", createdFromCardID);
    return json;
}

HabitPersonalRule HabitPersonalRule::fromJson(const Json &json) {
    JsonRead::object(json, "rule");
    HabitPersonalRule rule;
    rule.id = JsonRead::required<Uuid>(json, "id");
    rule.dedupKey = JsonRead::required<std::string>(json, "dedupKey");
    rule.conditionBundleID = JsonRead::required<std::string>(json, "conditionBundleID");
    rule.conditionAppName = JsonRead::required<std::string>(json, "conditionAppName");
    rule.conditionPlaceKey = JsonRead::optional<std::string>(json, "conditionPlaceKey");
    rule.naturalLanguageRule = JsonRead::optional<std::string>(json, "naturalLanguageRule");
    rule.supportingEvidenceRefs = JsonRead::optionalWith(json, "supportingEvidenceRefs", RecordJson::texts);
    rule.conclusionCategory = JsonRead::required<std::string>(json, "conclusionCategory");
    rule.scopeText = JsonRead::required<std::string>(json, "scopeText");
    rule.status = RecordJson::requiredCase<Status>(json, "status", parseHabitRuleStatus);
    rule.origin = RecordJson::requiredCase<Origin>(json, "origin", parseHabitRuleOrigin);
    rule.recordedAt = HabitJson::requiredDate(json, "recordedAt");
    rule.validFrom = HabitJson::requiredDate(json, "validFrom");
    rule.validTo = HabitJson::optionalDate(json, "validTo");
    rule.supersededBy = JsonRead::optional<Uuid>(json, "supersededBy");
    rule.supportingExampleKeys = JsonRead::requiredWith(json, "supportingExampleKeys", RecordJson::texts);
    rule.createdFromCardID = JsonRead::optional<Uuid>(json, "createdFromCardID");
    return rule;
}

std::string HabitPersonalRule::encoded() const {
    return HabitJson::encodeText(toJson());
}

HabitPersonalRule HabitPersonalRule::decode(std::string_view text) {
    return HabitJson::decodeText(text, fromJson);
}

namespace HabitPersonalRules {

std::vector<HabitPersonalRule> decodeAll(const std::vector<std::string> &payloads) {
    std::vector<HabitPersonalRule> rules;
    for (const std::string &payload : payloads) {
        try {
            rules.push_back(HabitPersonalRule::decode(payload));
        } catch (const std::exception &) {
        }
    }
    return rules;
}

std::vector<HabitPersonalRule> inForce(const std::vector<HabitPersonalRule> &rules, Date now) {
    std::vector<HabitPersonalRule> result;
    std::copy_if(rules.begin(), rules.end(), std::back_inserter(result),
                 [&](const HabitPersonalRule &rule) { return rule.isInForce(now); });
    std::stable_sort(result.begin(), result.end(),
                     [](const HabitPersonalRule &a, const HabitPersonalRule &b) { return a.validFrom < b.validFrom; });
    return result;
}

}  // namespace HabitPersonalRules

}  // namespace ZurevEdaveMac
