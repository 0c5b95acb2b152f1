#include "app/AI/HabitAIResponseParser.h"

#include "app/Analysis/EvidenceReference.h"
#include "app/Models/RecordJson.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::HabitAIResponseParser {

namespace {

using ZurevEdavePlatform::Json;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

std::string cut(std::string_view text, std::size_t limit) {
    return Text::characterPrefix(text, limit);
}

std::string trimmedCut(std::string_view text, std::size_t limit) {
    return cut(Text::trimmed(text), limit);
}

// Each trimmed and cut, blanks dropped, then the first four.
std::vector<std::string> cleanReplies(const std::vector<std::string> &replies) {
    std::vector<std::string> result;
    for (const std::string &reply : replies) {
        std::string cleaned = trimmedCut(reply, suggestedReplyLimit);
        if (cleaned.empty()) continue;
        result.push_back(std::move(cleaned));
        if (result.size() == suggestedReplyCount) break;
    }
    return result;
}

// The object from the first "{" to the last "}" of the trimmed answer,
// decoded; nothing on any failure.
template <class Decode>
auto decode(std::string_view answer, Decode decodeObject) -> std::optional<decltype(decodeObject(Json()))> {
    std::string text = Text::trimmed(answer);
    std::size_t open = text.find('{');
    std::size_t close = text.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    try {
        return decodeObject(ZurevEdavePlatform::parseJson(std::string_view(text).substr(open, close - open + 1)));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

HabitAIReviewProposal decodeProposal(const Json &json) {
    JsonRead::object(json, "conversation");
    HabitAIReviewProposal proposal;
    proposal.topic = JsonRead::required<std::string>(json, "topic");
    proposal.observation = JsonRead::required<std::string>(json, "observation");
    proposal.opening = JsonRead::required<std::string>(json, "opening");
    proposal.suggestedReplies = JsonRead::requiredWith(json, "suggestedReplies", RecordJson::texts);
    proposal.evidenceRefs = JsonRead::requiredWith(json, "evidenceRefs", RecordJson::texts);
    return proposal;
}

std::optional<HabitAIReviewProposal> cleaned(const HabitAIReviewProposal &proposal,
                                             const std::set<std::string> &allowedRefs) {
    using EvidenceReference::Kind;
    std::string observation = Text::trimmed(proposal.observation);
    std::string opening = Text::trimmed(proposal.opening);
    std::vector<std::string> kept = EvidenceReference::sanitize(proposal.evidenceRefs, allowedRefs).kept;
    // Only what the timeline itself recorded counts as ground for a question.
    std::set<std::string> groundValues;
    for (const std::string &reference : kept) {
        std::optional<EvidenceReference::Parsed> parsed = EvidenceReference::parse(reference);
        if (parsed && (parsed->kind == Kind::raw || parsed->kind == Kind::browser || parsed->kind == Kind::location))
            groundValues.insert(parsed->value);
    }
    if (observation.empty() || opening.empty() || groundValues.size() < 2) return std::nullopt;
    return HabitAIReviewProposal{trimmedCut(proposal.topic, topicLimit), cut(observation, observationLimit),
                                 cut(opening, observationLimit), cleanReplies(proposal.suggestedReplies),
                                 std::move(kept)};
}

}  // namespace

std::optional<std::vector<HabitAIReviewProposal>> proposals(std::string_view answer,
                                                            const std::set<std::string> &allowedRefs) {
    auto decoded = decode(answer, [](const Json &json) {
        JsonRead::object(json, "review");
        return JsonRead::requiredWith(json, "conversations", [](const Json &value) {
            return JsonRead::arrayOf<HabitAIReviewProposal>(value, decodeProposal);
        });
    });
    if (!decoded) return std::nullopt;
    std::vector<HabitAIReviewProposal> accepted;
    for (std::size_t index = 0; index < decoded->size() && index < proposalsConsidered; ++index) {
        if (std::optional<HabitAIReviewProposal> proposal = cleaned((*decoded)[index], allowedRefs))
            accepted.push_back(std::move(*proposal));
    }
    return accepted;
}

std::optional<HabitAIReplyPayload> reply(std::string_view answer) {
    auto decoded = decode(answer, [](const Json &json) {
        JsonRead::object(json, "reply");
        HabitAIReplyPayload payload;
        payload.reply = JsonRead::required<std::string>(json, "reply");
        payload.suggestedReplies = JsonRead::requiredWith(json, "suggestedReplies", RecordJson::texts);
        payload.ruleSuggestion = JsonRead::optional<std::string>(json, "ruleSuggestion");
        payload.resolved = JsonRead::required<bool>(json, "resolved");
        return payload;
    });
    if (!decoded) return std::nullopt;
    std::string text = Text::trimmed(decoded->reply);
    if (text.empty()) return std::nullopt;
    HabitAIReplyPayload result;
    result.reply = cut(text, replyLimit);
    result.suggestedReplies = cleanReplies(decoded->suggestedReplies);
    if (decoded->ruleSuggestion) result.ruleSuggestion = trimmedCut(*decoded->ruleSuggestion, ruleSuggestionLimit);
    result.resolved = decoded->resolved;
    return result;
}

}  // namespace ZurevEdaveMac::HabitAIResponseParser
