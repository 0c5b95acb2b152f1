#include "app/Presentation/DayPageBuilds.h"

#include "app/Capture/ActivityDayFiles.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"

namespace ZurevEdaveMac::DayPages {

using ZurevEdavePlatform::Date;

std::shared_ptr<const DayRead> readDay(const ZazarStore *store, ActivityStore *activity, Date day,
                                       std::shared_ptr<const DayRead> *last) {
    auto made = std::make_shared<DayRead>();
    DayRead &read = *made;
    SharedTimelineAnnotations annotations;
    if (store) {
        annotations = store->sharedTimelineAnnotations();
        const std::string key = ActivityDayFiles::dayKey(day);
        for (const ZazarEntry &entry : store->entries()) {
            if (entry.date == key) {
                read.entry = entry;
                break;
            }
        }
    }
    const DayTimelines::DayInputs *previous = last && *last ? (*last)->inputs.get() : nullptr;
    read.inputs = std::make_shared<const DayTimelines::DayInputs>(
        DayTimelines::inputs(activity, day, {}, std::move(annotations), previous));
    if (last) *last = made;
    return made;
}

std::shared_ptr<const ActivityTimeline> dayTimeline(const DayRead &read) {
    return DayTimelines::timeline(*read.inputs, {});
}

FusedDayStats dayStats(const DayRead &read) {
    const DayTimelines::DayInputs &inputs = *read.inputs;
    return ActivityFusionEngine::dayStats(ActivityDayFiles::dayKey(inputs.day), read.entry,
                                          DayTimelines::liveSessions(inputs), inputs.calendar);
}

}  // namespace ZurevEdaveMac::DayPages
