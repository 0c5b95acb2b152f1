#include "app/Domain/AITask.h"

#include "app/Models/RecordJson.h"

namespace ZurevEdaveMac {

namespace {

struct TaskRow {
    std::string_view name;
    std::string_view title;
    bool analysisSuite;
    TavikTaskKind runKind;
};

constexpr std::array<TaskRow, 6> taskTable = {{
    {"dailyOverview", "AI 本日整理", false, TavikTaskKind::dailyOverview},
    {"memorySearch", "AI 搜索", false, TavikTaskKind::memorySearch},
    {"timelineDigest", "AI 时间线整理", false, TavikTaskKind::timelineDigest},
    {"habitReview", "习惯回顾交流", false, TavikTaskKind::habitReview},
    {"analysisDaily", "每日总结", true, TavikTaskKind::dailyOverview},
    {"analysisWeekly", "本周规律", true, TavikTaskKind::weeklyReview},
}};

const TaskRow &row(AITask task) {
    return taskTable[static_cast<std::size_t>(task)];
}

}  // namespace

std::string_view toString(AITask task) {
    return row(task).name;
}
std::optional<AITask> parseAITask(std::string_view text) {
    return RecordJson::parseCase(allAITasks, text);
}

namespace AITasks {
std::string_view title(AITask task) {
    return row(task).title;
}
bool isAnalysisSuiteTask(AITask task) {
    return row(task).analysisSuite;
}
TavikTaskKind runKind(AITask task) {
    return row(task).runKind;
}
}  // namespace AITasks

}  // namespace ZurevEdaveMac
