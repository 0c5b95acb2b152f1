#include "app/Shell/PageLeave.h"

#include <sqlcipher/sqlite3.h>

#include "app/Capture/ActivityStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Storage/V2Store.h"
#include "app/Timeline/DayTimelines.h"

namespace ZurevEdaveMac::PageLeave {

void releaseCaches(AppServices &services) {
    if (services.activity != nullptr) services.activity->releaseDayStats();
    DayTimelines::releaseLatest();
    releaseFactStoreCache(services);
}

void releaseFactStoreCache(AppServices &services) {
    // The connection's clean pages, tens of MB after a year's reads; what is
    // read next comes from the file again.
    if (services.v2Store != nullptr && services.v2Store->db() != nullptr)
        sqlite3_db_release_memory(services.v2Store->db());
}

}  // namespace ZurevEdaveMac::PageLeave
