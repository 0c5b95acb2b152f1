#pragma once

// Reads the chat model's answers of the habit review: the proposals of a
// review and one reply inside a card's conversation. The JSON object is cut
// from the first "{" to the last "}" of the answer; every text is trimmed and
// cut to its limit in characters as a person sees them; a proposal must rest
// on at least two distinct raw, browser or location references that the
// request offered. Pure; never throws.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ZurevEdaveMac {

struct HabitAIReviewProposal {
    std::string topic;
    std::string observation;
    std::string opening;
    std::vector<std::string> suggestedReplies;
    std::vector<std::string> evidenceRefs;
    friend bool operator==(const HabitAIReviewProposal &, const HabitAIReviewProposal &) = default;
};

struct HabitAIReplyPayload {
    std::string reply;
    std::vector<std::string> suggestedReplies;
    // Absent for a missing key or null; a blank suggestion stays as "".
    std::optional<std::string> ruleSuggestion;
    bool resolved = false;
    friend bool operator==(const HabitAIReplyPayload &, const HabitAIReplyPayload &) = default;
};

namespace HabitAIResponseParser {

inline constexpr std::size_t proposalsConsidered = 3;
inline constexpr std::size_t topicLimit = 80;
inline constexpr std::size_t observationLimit = 360;
inline constexpr std::size_t suggestedReplyLimit = 120;
inline constexpr std::size_t suggestedReplyCount = 4;
inline constexpr std::size_t replyLimit = 800;
inline constexpr std::size_t ruleSuggestionLimit = 400;

// {"conversations":[{topic, observation, opening, suggestedReplies,
// evidenceRefs}]}: the accepted ones of the first three, in order. Nothing
// for an unreadable answer; an empty list when nothing was accepted.
std::optional<std::vector<HabitAIReviewProposal>> proposals(std::string_view answer,
                                                            const std::set<std::string> &allowedRefs);

// {reply, suggestedReplies, ruleSuggestion?, resolved}; nothing for an
// unreadable answer or a blank reply.
std::optional<HabitAIReplyPayload> reply(std::string_view answer);

}  // namespace HabitAIResponseParser

}  // namespace ZurevEdaveMac
