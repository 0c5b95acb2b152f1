#pragma once

// The local clock hour of instants read mostly in time order. Asking the
// calendar is the costly part of booking a day's sessions per hour, and
// thousands of sessions fall into 24 hours: the calendar is asked once per
// hour, not once per instant.

#include <optional>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class LocalClockHours {
public:
    struct Hour {
        ZurevEdavePlatform::Date start;
        ZurevEdavePlatform::Date end;  // an hour after start
        int hour = 0;                  // 0–23 on the local clock
    };

    explicit LocalClockHours(const ZurevEdavePlatform::Calendar &calendar) : calendar_(calendar) {}

    // The clock hour that holds `date`; nothing when the calendar cannot tell.
    std::optional<Hour> at(ZurevEdavePlatform::Date date);

private:
    const ZurevEdavePlatform::Calendar &calendar_;
    std::optional<Hour> known_;
};

}  // namespace ZurevEdaveMac
