#pragma once

// The activity store as the ingestion store reads it. Owned by capture so
// the activity store implements it without knowing ingestion; the ingestion
// store holds it weakly: a store that is gone is simply not asked.

#include <optional>
#include <vector>

#include "app/Models/ActivitySession.h"
#include "app/Models/DailyCaptureRecord.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class IngestionActivitySource {
public:
    virtual ~IngestionActivitySource() = default;
    // Today's recorded time and top applications; nothing without sessions.
    virtual std::optional<ScreenTimeSnapshot> screenTimeSnapshot() = 0;
    // The Mac's sessions of the day containing `day`, the running one included.
    virtual std::vector<ActivitySession> liveSessions(ZurevEdavePlatform::Date day) = 0;
};

}  // namespace ZurevEdaveMac
