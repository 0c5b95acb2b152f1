#pragma once

// The local answer to a free question about the diary, without a model: the
// question's time range, score threshold and topic words narrow the diary
// days, quick notes, durable memories, letters, timeline annotations and
// daily goals; the answer sums up what was kept and shows up to 12 notes.
// Pure and safe on any thread (the Ask page runs it off the main thread).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Domain/Episode.h"
#include "app/Domain/Memory.h"
#include "app/Library/AskEvidence.h"
#include "app/Library/QuestionScope.h"
#include "app/Models/ActivitySession.h"
#include "app/Models/MonthlyLetter.h"
#include "app/Models/TimelineAnnotation.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"

namespace ZurevEdaveMac::MemorySearchEngine {

inline constexpr std::string_view nothingFound = "没有找到完全匹配的记录。换个关键词，或看看最近 90 天。";

MemoryAnswer search(std::string_view question, const std::vector<ZazarEntry> &entries,
                    const std::vector<QuickCapture> &quickCaptures, const std::vector<Memory> &memories,
                    const std::vector<MonthlyLetter> &reflections,
                    const std::map<std::string, std::vector<Episode>> &sourceEpisodes,
                    const std::map<std::string, TimelineAnnotation> &timelineAnnotations,
                    const std::vector<ActivitySession> &sessions, ZurevEdavePlatform::Date referenceDate,
                    const std::map<std::string, DailyGoal> &dailyGoals,
                    ZurevEdavePlatform::Date now = ZurevEdavePlatform::Date::now());

// The known topic words the question holds, else its remaining words of at
// least two characters with synonyms folded ("很累" → "疲惫").
std::vector<std::string> normalizedTopicWords(std::string_view question);
// The day's texts and the words of its mood signals, one per line.
std::string searchableText(const ZazarEntry &entry);

// One note per non-blank text part of each day.
std::vector<MemoryNote> makeNotes(const std::vector<ZazarEntry> &entries);
MemoryNote makeCaptureNote(const QuickCapture &capture);
// The user's annotations of sessions in scope that match the topic words.
std::vector<MemoryNote> makeManualNotes(const std::vector<ActivitySession> &sessions,
                                        const std::map<std::string, TimelineAnnotation> &annotations,
                                        const std::optional<Scope> &scope, const std::vector<std::string> &topicWords);
// The daily goals of days in scope that match the topic words, by day key.
std::vector<MemoryNote> makeGoalNotes(const std::map<std::string, DailyGoal> &dailyGoals,
                                      const std::optional<Scope> &scope, const std::vector<std::string> &topicWords);

}  // namespace ZurevEdaveMac::MemorySearchEngine
