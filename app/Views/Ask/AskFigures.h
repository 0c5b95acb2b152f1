#pragma once

// What the Ask page computes from a local answer without widgets: the
// candidate records of a question (all of them for the evidence of the
// answer, a bounded and ordered set for the model request), their evidence
// rows, the counts under the summary, the name of a saved question and the
// place hint of an answer without evidence. Pure functions.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/AI/AIAssistantStore.h"
#include "app/Library/AskEvidence.h"

namespace ZurevEdaveMac::AskFigures {

using CandidateSet = AIAssistantStore::AskCandidateSet;
using SourceEpisodes = AIAssistantStore::SourceEpisodes;

struct CandidateLimits {
    std::size_t entries = 24;
    std::size_t captures = 12;
    std::size_t memories = 12;
    std::size_t reflections = 12;
    std::size_t manualNotes = 24;
};

// Every candidate of the answer, in the answer's own order.
CandidateSet answerCandidates(const MemoryAnswer &answer);
// Days oldest first (ties by page id), notes oldest first (ties by UUID
// text), memories and letters newest first, manual notes newest day first
// (ties by id), each cut to its limit.
CandidateSet modelCandidates(const MemoryAnswer &answer, const CandidateLimits &limits = {});

// The day's overview when present and not empty, else its daily text.
const std::string &writtenText(const ZazarEntry &entry);

// One row per record: days, quick notes, memories, letters, manual notes.
std::vector<AskEvidence> evidenceItems(const CandidateSet &candidates, const SourceEpisodes &sourceEpisodes);

// The count row: the days always, then each non-zero count of notes, quick
// notes, memories and letters, as (number, label).
std::vector<std::pair<std::string, std::string>> countStats(const MemoryAnswer &answer);
inline constexpr std::string_view emptySummaryText = "找到了与这个问题相关的记录。";

// The chip label of a saved question: at most 16 characters as a person
// sees them, else the first 16 and "…".
std::string savedQueryName(std::string_view trimmedQuestion);

inline constexpr std::string_view noEvidenceMessage =
    "没有证据能回答这个问题。换一种说法，或试试点击下面的已保存查询。";
// The message of a place question without evidence: whether location data
// has arrived decides which reason it gives.
std::string_view locationEmptyMessage(bool hasLocationData);

inline constexpr const char *suggestedQuestions[][2] = {
    {"今天做了什么？", "sun.max"},
    {"上周主要做了什么？", "calendar"},
    {"本月提到工作了吗？", "briefcase"},
    {"哪天去了图书馆？", "books.vertical"},
    {"哪天主要在学习？", "graduationcap"},
};

}  // namespace ZurevEdaveMac::AskFigures
