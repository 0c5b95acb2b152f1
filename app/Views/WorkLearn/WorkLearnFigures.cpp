#include "app/Views/WorkLearn/WorkLearnFigures.h"

#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "platform/Calendar.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace DayPages {

ActivityTimeline dayTimeline(const ZazarStore *store, ActivityStore *activity, Date day) {
    std::vector<ActivitySession> sessions;
    if (activity) sessions = activity->liveSessions(day);
    std::map<std::string, TimelineAnnotation> annotations;
    if (store) annotations = store->timelineAnnotations();
    return ActivityTimelineEngine::build(day, sessions, {}, {}, true, Calendar::current(), annotations);
}

QString headerDate(Date day) {
    return QString::fromStdString(ZurevEdavePlatform::DateFormat::formatSkeleton(
        day, "yMMMd", ZurevEdavePlatform::DateFormat::userLocaleId(), Calendar::current().timeZoneIdentifier()));
}

std::string activityKey(ActivityStore &activity) {
    std::string key = std::to_string(activity.sessions().size());
    if (!activity.sessions().empty()) key += "|" + activity.sessions().back().id.uuidString();
    if (const auto &running = activity.activeSession()) key += "|run:" + running->id.uuidString();
    key += activity.isTracking() ? "|on" : "|off";
    return key;
}

bool LiveRefreshGate::dueNow(const std::string &activityKey, Date now, double *wait) const {
    if (!key_ || !renderedAt_ || *key_ != activityKey) return true;
    const double elapsed = now.secondsSince2001() - renderedAt_->secondsSince2001();
    if (elapsed >= tickInterval || elapsed < 0) return true;
    if (wait) *wait = tickInterval - elapsed;
    return false;
}

void LiveRefreshGate::rendered(const std::string &activityKey, Date now) {
    key_ = activityKey;
    renderedAt_ = now;
}

}  // namespace DayPages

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
