#include "app/Views/WorkLearn/WorkLearnFigures.h"

#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "platform/Calendar.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

WorkLearnFigures WorkLearnFigures::make(const FusedDayStats &stats) {
    WorkLearnFigures figures;
    const std::size_t count = std::min(stats.categoryUsage.size(), categoryLimit);
    figures.categoryRows.assign(stats.categoryUsage.begin(), stats.categoryUsage.begin() + count);
    if (!figures.categoryRows.empty()) {
        QStringList conflicts;
        for (const std::string &conflict : stats.conflicts) conflicts << QString::fromStdString(conflict);
        figures.conflictsLine = conflicts.join(QLatin1Char(' '));
    }
    const QString unknown = QStringLiteral("未知");
    figures.pipelineValue =
        stats.pipelineTotal > 0 ? QString::fromStdString(ActivityFormatter::time(stats.pipelineTotal)) : unknown;
    figures.liveValue = stats.liveTotal > 0 ? QString::fromStdString(ActivityFormatter::time(stats.liveTotal)) : unknown;
    figures.browseValue =
        stats.browseUsage.empty() ? unknown : QStringLiteral("%1 个站点").arg(stats.browseUsage.size());
    return figures;
}

std::vector<ActivityTimelineItem> WorkLearnFigures::shownItems(const ActivityTimeline &timeline) {
    const std::size_t count = std::min(timeline.foldedItems.size(), itemLimit);
    return {timeline.foldedItems.begin(), timeline.foldedItems.begin() + static_cast<std::ptrdiff_t>(count)};
}

bool WorkLearnFigures::isMutedCategory(const std::string &category) {
    return category == "系统" || category == "未记录";
}

void WorkLearnFigures::toggleRun(std::set<std::string> &expanded, const std::string &runID) {
    if (!expanded.erase(runID)) expanded.insert(runID);
}

}  // namespace ZurevEdaveMac
