#pragma once

// The codes of the AI tasks with their display properties. The analyses are
// assembled, stored and shown under these codes, so they sit beside the
// analysis-run records rather than with the AI connection.

#include <array>
#include <optional>
#include <string_view>

#include "app/Domain/AnalysisRun.h"

namespace ZurevEdaveMac {

enum class AITask {
    dailyOverview,
    memorySearch,
    timelineDigest,
    habitReview,
    analysisDaily,
    analysisWeekly,
};

inline constexpr std::array<AITask, 6> allAITasks = {
    AITask::dailyOverview, AITask::memorySearch,  AITask::timelineDigest,
    AITask::habitReview,   AITask::analysisDaily, AITask::analysisWeekly,
};

std::string_view toString(AITask task);
// Exact match of the case name: "weeklyReview" (a run kind) is no task.
std::optional<AITask> parseAITask(std::string_view text);

namespace AITasks {
std::string_view title(AITask task);
// The daily report and the periodic review.
bool isAnalysisSuiteTask(AITask task);
// The kind under which runs of the task are stored; dailyOverview and
// analysisDaily share one.
TavikTaskKind runKind(AITask task);
}  // namespace AITasks

}  // namespace ZurevEdaveMac
