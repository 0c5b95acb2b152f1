#include "app/Shell/PageLeave.h"

#include "app/Capture/ActivityStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Timeline/DayTimelines.h"

namespace ZurevEdaveMac::PageLeave {

void releaseCaches(AppServices &services) {
    if (services.activity != nullptr) services.activity->releaseDayStats();
    DayTimelines::releaseLatest();
}

}  // namespace ZurevEdaveMac::PageLeave
