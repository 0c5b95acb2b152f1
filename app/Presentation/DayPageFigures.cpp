#include "app/Presentation/DayPageFigures.h"

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "platform/Calendar.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace DayPages {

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

}  // namespace ZurevEdaveMac
